// Which arguments are the flags: whole, exact words anywhere on the command line.
#include <gtest/gtest.h>

#include <vector>

#include "shared_signin/flags.hpp"
#include "shared_signin/shared_dir.hpp"
#include "test_env.hpp"

namespace orvex::signin {
namespace {

class FlagWords : public test::IsolatedTest {};

std::optional<int> run(std::vector<const char*> argv) {
    return run_signin_flags(static_cast<int>(argv.size()), argv.data());
}

TEST_F(FlagWords, LookAlikesAreNotFlags) {
    for (const char* arg :
         {"--orvex-signout=1", "--ORVEX-SIGNOUT", "-orvex-signout", "--orvex-signou",
          "--orvex-signin-state=1", "--orvex-signin", " --orvex-signout", ""}) {
        SCOPED_TRACE(arg);
        EXPECT_EQ(run({"orvex-zuzave", arg}), std::nullopt);
    }
    EXPECT_EQ(run({"orvex-zuzave"}), std::nullopt);
    // Nothing was touched: no directory, no stamp.
    EXPECT_FALSE(std::filesystem::exists(signin_dir));
}

TEST_F(FlagWords, TheProgramNameCountsToo) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"--orvex-signout"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shared sign-in: signed out (no record)\n");
    EXPECT_GT(read_signed_out_at(signin_dir), 0);
}

}  // namespace
}  // namespace orvex::signin
