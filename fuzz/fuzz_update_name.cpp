// The updater's file-name rules: any "filename" the page offers, and the kind read off it.
#include <string>

#include "fuzz_check.hpp"
#include "updater.hpp"

namespace {

bool is_kept(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// True when every byte of `part` occurs in `whole` in the same order.
bool is_subsequence(std::string_view part, std::string_view whole) {
    std::size_t at = 0;
    for (char c : part) {
        at = whole.find(c, at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = orvex::fuzz::as_text(data, size);
    const auto name = orvex::clean_installer_name(input);
    if (!name) return 0;

    // The name is joined to the download directory, so it must be one plain entry of it:
    // never empty, ".", ".." or anything with a separator, and within the length limit.
    FUZZ_CHECK(!name->empty() && name->size() <= 128);
    for (char c : *name) FUZZ_CHECK(is_kept(c));
    FUZZ_CHECK(name->front() != '.' && name->back() != '.');
    const auto slash = input.find_last_of("/\\");
    const auto last = slash == std::string_view::npos ? input : input.substr(slash + 1);
    FUZZ_CHECK(is_subsequence(*name, last));
    // A clean name stays as it is.
    FUZZ_CHECK(orvex::clean_installer_name(*name) == name);
    // The kind ignores letter case.
    FUZZ_CHECK(orvex::installer_kind(*name) ==
               orvex::installer_kind(orvex::fuzz::ascii_upper(*name)));
    return 0;
}
