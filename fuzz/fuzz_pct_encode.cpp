// Percent-encoding of the ticket and the return target in the session address.
#include <string>

#include "fuzz_check.hpp"
#include "shared_signin/url/signon_url.hpp"

namespace {

bool is_unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int upper_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = orvex::fuzz::as_text(data, size);
    const std::string encoded = orvex::signin::pct_encode(text);

    // Only unreserved bytes and %XX with upper-case hex, and decoding gives the text back, so
    // no byte of the value can end the query member or start another.
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (is_unreserved(c)) {
            decoded += c;
            continue;
        }
        FUZZ_CHECK(c == '%' && i + 2 < encoded.size());
        const int high = upper_hex_value(encoded[i + 1]);
        const int low = upper_hex_value(encoded[i + 2]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        FUZZ_CHECK(!is_unreserved(static_cast<char>(byte)));
        decoded += static_cast<char>(byte);
        i += 2;
    }
    FUZZ_CHECK(decoded == text);
    return 0;
}
