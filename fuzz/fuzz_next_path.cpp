// The sign-on return target: any start address, typed, pasted or given on the command line.
#include <string>

#include "fuzz_check.hpp"
#include "shared_signin/url/signon_url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address = orvex::fuzz::as_text(data, size);
    const std::string next = orvex::signin::next_path(address);

    FUZZ_CHECK(!next.empty() && next[0] == '/');
    // Nothing is made up: past its one leading "/", the result is a part of the address.
    FUZZ_CHECK(next == "/" || address.find(next) != std::string_view::npos ||
               address.find(std::string_view(next).substr(1)) != std::string_view::npos);

    // The platform sends the page on to this target, and a browser reads a reference that
    // starts with two slashes or backslashes (tabs and line breaks removed first) as naming
    // another host. The target must stay on the platform's origin.
    std::string as_read;
    for (char c : next)
        if (c != '\t' && c != '\n' && c != '\r') as_read += c;
    FUZZ_CHECK(as_read.size() < 2 || (as_read[1] != '/' && as_read[1] != '\\'));
    return 0;
}
