// The framework's address parser: any address a page navigates to or a command names.
#include <string>

#include "base/url.hpp"
#include "fuzz_check.hpp"

namespace {

bool has_ascii_upper(std::string_view text) {
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto url = fw::parse_url(orvex::fuzz::as_text(data, size));
    if (!url) return 0;

    FUZZ_CHECK(!url->scheme().empty() && !has_ascii_upper(url->scheme()));
    FUZZ_CHECK(fw::url_host(*url) == url->host());
    if (url->special()) {
        // Hosts and origins are compared as text, so a special address has exactly one form.
        FUZZ_CHECK(url->host().has_value() && !has_ascii_upper(*url->host()));
        FUZZ_CHECK(url->scheme() == "file" || !url->host()->empty());
        FUZZ_CHECK(!url->path().empty() && url->path()[0] == '/');
        FUZZ_CHECK(!url->port() || url->port() != fw::default_port(url->scheme()));
    }

    // The normalised text reads back as the same address.
    const std::string text = url->serialize();
    const auto again = fw::parse_url(text);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->serialize() == text);
    FUZZ_CHECK(again->host() == url->host());
    FUZZ_CHECK(again->port() == url->port());
    return 0;
}
