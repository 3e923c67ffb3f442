#include "shared_signin/flags.hpp"

#include <cstdio>
#include <string_view>

#include "shared_signin/config.hpp"
#include "shared_signin/signout.hpp"

namespace orvex::signin {

namespace {

constexpr std::string_view kStateFlag = "--orvex-signin-state";
constexpr std::string_view kSignoutFlag = "--orvex-signout";

int report_state(SigninConfig& config) {
    auto loaded = load_shared_record(config.vault);
    const bool signed_in = loaded && loaded->has_value();
    std::printf("shared sign-in: %s\n", signed_in ? "signed in" : "signed out");
    return 0;
}

int sign_out(SigninConfig& config) {
    auto result = sign_out_everywhere(config);
    if (!result) {
        std::fprintf(stderr, "shared sign-in: sign-out failed (%s)\n",
                     result.error().text().c_str());
        return 2;
    }
    std::printf("shared sign-in: signed out (%s)\n", *result ? "record removed" : "no record");
    return 0;
}

}  // namespace

std::optional<int> run_signin_flags(int argc, const char* const* argv) {
    bool state = false, signout = false;
    // Every argument counts, the program name included, and only whole, exact matches.
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) continue;
        std::string_view arg = argv[i];
        state = state || arg == kStateFlag;
        signout = signout || arg == kSignoutFlag;
    }
    if (!state && !signout) return std::nullopt;

    SigninConfig config = make_signin_config();
    int status = state ? report_state(config) : sign_out(config);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

}  // namespace orvex::signin
