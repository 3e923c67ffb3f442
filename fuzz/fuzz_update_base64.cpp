// The updater's chunk decoder: any bytes the page sends as "data".
#include <string>

#include "fuzz_check.hpp"
#include "updater.hpp"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Six bits per digit, most significant first, without padding.
std::string encode(std::string_view bytes) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char ch : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(ch);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 0x3F];
        }
        bits &= (1u << count) - 1;
    }
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = orvex::fuzz::as_text(data, size);
    const auto decoded = orvex::decode_base64_chunk(input);

    // The digits that carry data: alphabet bytes before the first "=", blanks passed over.
    std::string digits;
    bool bad = false;
    for (char c : input) {
        if (c == '=') break;
        if (is_blank(c)) continue;
        if (kAlphabet.find(c) == std::string_view::npos) {
            bad = true;
            break;
        }
        digits += c;
    }
    FUZZ_CHECK(decoded.has_value() == !bad);
    // The same into a buffer that still holds an earlier input's bytes.
    static std::string reused;
    FUZZ_CHECK(orvex::decode_base64_chunk_into(input, reused) == decoded.has_value());
    if (!decoded) return 0;
    FUZZ_CHECK(reused == *decoded);

    // Whole bytes only; the bits of a last, incomplete byte are dropped.
    FUZZ_CHECK(decoded->size() == digits.size() * 6 / 8);
    // Encoding the bytes again gives back every digit whose six bits all landed in a byte.
    const std::size_t whole = decoded->size() * 8 / 6;
    FUZZ_CHECK(encode(*decoded).compare(0, whole, digits, 0, whole) == 0);
    return 0;
}
