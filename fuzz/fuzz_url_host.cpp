// The host parsers beneath the address parser, on their own: any host text of an address.
#include <string>

#include "base/url_text.hpp"
#include "fuzz_check.hpp"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when the text holds a NUL byte, as it is or percent-encoded. No host may hold one, and
// a parser that reads the text as a C string would stop there and accept what comes before.
bool holds_nul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return true;
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1))
        if (at + 2 < text.size() && hex_value(text[at + 1]) == 0 && hex_value(text[at + 2]) == 0)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = orvex::fuzz::as_text(data, size);

    if (const auto host = fw::url_text::parse_special_host(text)) {
        FUZZ_CHECK(!holds_nul(text));
        FUZZ_CHECK(!host->empty());
        for (char c : *host)
            FUZZ_CHECK(!(c >= 'A' && c <= 'Z') && static_cast<unsigned char>(c) > 0x20);
        // A serialised host reads back as itself.
        const auto again = fw::url_text::parse_special_host(*host);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(*again == *host);
    }
    if (const auto host = fw::url_text::parse_opaque_host(text)) {
        FUZZ_CHECK(text.find('\0') == std::string_view::npos);
        const auto again = fw::url_text::parse_opaque_host(*host);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(*again == *host);
    }
    return 0;
}
