// The updater's chunk decoder: standard base64 in one pass over a mebibyte of installer.
//
// One lookup table, indexed by two digits at once (the first in the low byte), holds the 12
// bits of each pair; a pair with a byte that is no digit (a blank, the padding, anything
// outside the alphabet) has kBadPair set instead, so a plain group of four is two loads, one
// shift and one OR from its 24 bits, and one test of the OR of its pairs sends the group to
// the byte-by-byte path, which skips blanks, stops at the padding and refuses the rest. The
// table is 128 KiB, but the pairs of digits fill only about 15 KiB of it, which stays cached
// while a chunk is decoded; a table per place in the pair would double that and fall out of
// the first-level cache.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "updater.hpp"

namespace orvex {

namespace {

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

// A pair's 12 bits are at most 0x0FFF.
constexpr std::uint16_t kBadPair = 0x8000;

constexpr std::array<std::uint16_t, 65536> make_pairs() {
    std::array<std::uint16_t, 65536> t{};
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const bool digits = kValues[first] < 64 && kValues[second] < 64;
            t[first | second << 8] =
                digits ? static_cast<std::uint16_t>(kValues[first] << 6 | kValues[second])
                       : kBadPair;
        }
    }
    return t;
}
constexpr auto kPairs = make_pairs();

// The two bytes at p as a table index, the first in the low byte.
inline unsigned pair_index(const unsigned char* p) { return p[0] | unsigned{p[1]} << 8; }

// Writes `bytes` (at most 8) of the big-endian number `bits`, whose top byte is at bit
// 8 * bytes - 1, as one store of eight bytes: the bytes past `bytes` are left for the next
// write or the final size to replace.
inline void put_bytes(char* w, std::uint64_t bits, int bytes) {
    const std::uint64_t big_endian = __builtin_bswap64(bits << (64 - 8 * bytes));
    std::memcpy(w, &big_endian, 8);
}

}  // namespace

std::optional<std::string> decode_base64_chunk(std::string_view data) {
    // Room for every whole group, a last partial one, and the spare bytes of put_bytes.
    std::string out(3 * (data.size() / 4) + 8, '\0');
    char* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const auto* end = p + data.size();
    std::uint32_t bits = 0;
    int bit_count = 0;
    while (p < end) {
        if (bit_count == 0) {
            // Four groups at a time while the digits are plain alphabet, then one.
            while (end - p >= 16) {
                std::uint64_t x, y;
                std::memcpy(&x, p, 8);
                std::memcpy(&y, p + 8, 8);
                // Little-endian loads: the lowest 16 bits are the first two bytes.
                if constexpr (std::endian::native == std::endian::big) {
                    x = __builtin_bswap64(x);
                    y = __builtin_bswap64(y);
                }
                const std::uint32_t a0 = kPairs[x & 0xFFFF], a1 = kPairs[(x >> 16) & 0xFFFF],
                                    b0 = kPairs[(x >> 32) & 0xFFFF], b1 = kPairs[x >> 48],
                                    c0 = kPairs[y & 0xFFFF], c1 = kPairs[(y >> 16) & 0xFFFF],
                                    d0 = kPairs[(y >> 32) & 0xFFFF], d1 = kPairs[y >> 48];
                if ((a0 | a1 | b0 | b1 | c0 | c1 | d0 | d1) & kBadPair) break;
                put_bytes(w, std::uint64_t{a0} << 36 | std::uint64_t{a1} << 24 | b0 << 12 | b1, 6);
                put_bytes(w + 6, std::uint64_t{c0} << 36 | std::uint64_t{c1} << 24 | d0 << 12 | d1,
                          6);
                w += 12;
                p += 16;
            }
            if (end - p >= 4) {
                const std::uint64_t high = kPairs[pair_index(p)], low = kPairs[pair_index(p + 2)];
                if (!((high | low) & kBadPair)) {
                    put_bytes(w, high << 12 | low, 3);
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
