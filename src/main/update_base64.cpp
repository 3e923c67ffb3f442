// The updater's chunk decoder: standard base64 in one pass over a mebibyte of installer.
//
// Four lookup tables, one per place in a group of four digits, hold each digit's six bits
// already shifted to that place, so a plain group is four loads and three ORs away from its
// 24 bits. A byte that is no digit (a blank, the padding, anything outside the alphabet) has
// kNotDigit set in every table, so one test of the OR sends the group to the byte-by-byte
// path, which skips blanks, stops at the padding and refuses the rest.
#include <array>
#include <cstdint>
#include <cstring>

#include "updater.hpp"

namespace orvex {

namespace {

constexpr std::uint32_t kNotDigit = 1u << 24;

// What each byte is to the byte-by-byte path: its value (0 to 63), a blank to skip, the
// padding that ends the data, or a byte outside the alphabet.
constexpr std::uint8_t kBlank = 64, kPad = 65, kBad = 255;

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kBad;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0' + 52);
    t['+'] = 62;
    t['/'] = 63;
    for (unsigned char c : {'\t', '\n', '\r', ' '}) t[c] = kBlank;
    t['='] = kPad;
    return t;
}
constexpr auto kValues = make_values();

// The digit's bits at place `place` of its group (0 the first, the highest six bits).
constexpr std::array<std::uint32_t, 256> make_placed(int place) {
    std::array<std::uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = kValues[c] < 64 ? std::uint32_t{kValues[c]} << (18 - 6 * place) : kNotDigit;
    }
    return t;
}
constexpr auto kPlace0 = make_placed(0);
constexpr auto kPlace1 = make_placed(1);
constexpr auto kPlace2 = make_placed(2);
constexpr auto kPlace3 = make_placed(3);

// The 24 bits of the group at p, or kNotDigit set when one of its bytes is no digit.
inline std::uint32_t group_at(const unsigned char* p) {
    return kPlace0[p[0]] | kPlace1[p[1]] | kPlace2[p[2]] | kPlace3[p[3]];
}

// Writes the group's three bytes, most significant first, and one byte more that the next
// write or the final size replaces: one store instead of three.
inline void put_group(char* w, std::uint32_t bits) {
    const std::uint32_t big_endian = __builtin_bswap32(bits << 8);
    std::memcpy(w, &big_endian, 4);
}

}  // namespace

std::optional<std::string> decode_base64_chunk(std::string_view data) {
    // Room for every whole group, a last partial one, and the extra byte of put_group.
    std::string out(3 * (data.size() / 4) + 4, '\0');
    char* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const auto* end = p + data.size();
    std::uint32_t bits = 0;
    int bit_count = 0;
    while (p < end) {
        if (bit_count == 0) {
            // Four groups at a time while the digits are plain alphabet, then one.
            while (end - p >= 16) {
                const std::uint32_t a = group_at(p), b = group_at(p + 4), c = group_at(p + 8),
                                    d = group_at(p + 12);
                if ((a | b | c | d) & kNotDigit) break;
                put_group(w, a);
                put_group(w + 3, b);
                put_group(w + 6, c);
                put_group(w + 9, d);
                w += 12;
                p += 16;
            }
            if (end - p >= 4) {
                const std::uint32_t a = group_at(p);
                if (!(a & kNotDigit)) {
                    put_group(w, a);
                    w += 3;
                    p += 4;
                    continue;
                }
            }
            if (p == end) break;
        }
        const std::uint8_t value = kValues[*p++];
        if (value == kBlank) continue;
        if (value == kPad) break;  // padding ends the data, whatever follows it
        if (value == kBad) return std::nullopt;
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            *w++ = static_cast<char>((bits >> bit_count) & 0xFF);
            bits &= (1u << bit_count) - 1;
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

}  // namespace orvex
