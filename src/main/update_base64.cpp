// The updater's chunk decoder: standard base64 in one pass over a mebibyte of installer.
//
// One lookup table, indexed by two digits at once (the first in the low byte), holds the 12
// bits of each pair; a pair with a byte that is no digit (a blank, the padding, anything
// outside the alphabet) has kBadPair set instead, so a plain group of four is two loads, one
// shift and one OR from its 24 bits, and one test of the OR of its pairs sends the group to
// the byte-by-byte path, which skips blanks, stops at the padding and refuses the rest. The
// table is 128 KiB, but the pairs of digits fill only about 15 KiB of it, which stays cached
// while a chunk is decoded; a table per place in the pair would double that and fall out of
// the first-level cache. Where the processor has AVX2, runs of 32 plain digits go through
// run_avx2 first; it gives the same bytes and leaves anything else to the paths above.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVEX_BASE64_AVX2 1
#endif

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

using PairTable = std::array<std::uint16_t, 65536>;

// Made on the first decode rather than by the compiler: 65536 entries are more steps than
// compilers take at compile time.
const PairTable& pair_table() {
    static const PairTable table = [] {
        PairTable t{};
        for (int first = 0; first < 256; ++first) {
            for (int second = 0; second < 256; ++second) {
                const bool digits = kValues[first] < 64 && kValues[second] < 64;
                t[first | second << 8] =
                    digits ? static_cast<std::uint16_t>(kValues[first] << 6 | kValues[second])
                           : kBadPair;
            }
        }
        return t;
    }();
    return table;
}

// The two bytes at p as a table index, the first in the low byte.
inline unsigned pair_index(const unsigned char* p) { return p[0] | unsigned{p[1]} << 8; }

// Writes `bytes` (at most 8) of the big-endian number `bits`, whose top byte is at bit
// 8 * bytes - 1, as one store of eight bytes: the bytes past `bytes` are left for the next
// write or the final size to replace.
inline void put_bytes(char* w, std::uint64_t bits, int bytes) {
    const std::uint64_t big_endian = __builtin_bswap64(bits << (64 - 8 * bytes));
    std::memcpy(w, &big_endian, 8);
}

#ifdef ORVEX_BASE64_AVX2
// Where the processor has AVX2: 32 digits at a time (translated and checked by nibble
// lookups, packed by multiply-adds and shuffles), into 24 bytes written as one store of 32,
// for as long as 32 bytes of input remain and all of them are digits. Leaves p and w where it
// stopped; the caller goes on with the scalar path from there. One call runs the whole
// stretch, so that the tables stay in registers rather than being loaded again per block.
__attribute__((target("avx2"))) void run_avx2(const unsigned char*& p, const unsigned char* end,
                                              char*& w) {
    // Per nibble: the classes of bytes each low and each high nibble may belong to; a byte is
    // a digit when its two nibbles share a class.
    const __m256i lut_lo =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What to add to a digit, by its high nibble ('/' on its own), to get its value.
    const __m256i lut_roll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask_2f = _mm256_set1_epi8(0x2f);
    const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
    const __m256i merge_twelves = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    while (end - p >= 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask_2f);
        const __m256i lo_nibbles = _mm256_and_si256(in, mask_2f);
        const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
        const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
        if (!_mm256_testz_si256(lo, hi)) return;
        const __m256i is_slash = _mm256_cmpeq_epi8(in, mask_2f);
        const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
        const __m256i values = _mm256_add_epi8(in, roll);
        // Pairs of six bits into twelve, pairs of twelve into 24, then the three bytes of every
        // group, most significant first, side by side.
        const __m256i twelve = _mm256_maddubs_epi16(values, merge_pairs);
        const __m256i groups = _mm256_madd_epi16(twelve, merge_twelves);
        const __m256i bytes = _mm256_shuffle_epi8(groups, order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w),
                            _mm256_permutevar8x32_epi32(bytes, lanes));
        w += 24;
        p += 32;
    }
}

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

bool decode_base64_chunk_into(std::string_view data, std::string& out) {
    const PairTable& pairs = pair_table();
    // Room for every whole group, a last partial one, and the spare bytes of put_bytes and of
    // run_avx2 (which may write 32 bytes where the output so far is at most three quarters
    // of the input read, with 32 bytes of input still to come). Every byte up to the final
    // size is written below, so only what the buffer grows by is cleared.
    out.resize(3 * (data.size() / 4) + 32);
    char* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const auto* end = p + data.size();
    std::uint32_t bits = 0;
    int bit_count = 0;
    while (p < end) {
        if (bit_count == 0) {
            // Eight or four groups at a time while the digits are plain alphabet, then one.
#ifdef ORVEX_BASE64_AVX2
            if (has_avx2()) run_avx2(p, end, w);
#endif
            while (end - p >= 16) {
                std::uint64_t x, y;
                std::memcpy(&x, p, 8);
                std::memcpy(&y, p + 8, 8);
                // Little-endian loads: the lowest 16 bits are the first two bytes.
                if constexpr (std::endian::native == std::endian::big) {
                    x = __builtin_bswap64(x);
                    y = __builtin_bswap64(y);
                }
                const std::uint32_t a0 = pairs[x & 0xFFFF], a1 = pairs[(x >> 16) & 0xFFFF],
                                    b0 = pairs[(x >> 32) & 0xFFFF], b1 = pairs[x >> 48],
                                    c0 = pairs[y & 0xFFFF], c1 = pairs[(y >> 16) & 0xFFFF],
                                    d0 = pairs[(y >> 32) & 0xFFFF], d1 = pairs[y >> 48];
                if ((a0 | a1 | b0 | b1 | c0 | c1 | d0 | d1) & kBadPair) break;
                put_bytes(w, std::uint64_t{a0} << 36 | std::uint64_t{a1} << 24 | b0 << 12 | b1, 6);
                put_bytes(w + 6, std::uint64_t{c0} << 36 | std::uint64_t{c1} << 24 | d0 << 12 | d1,
                          6);
                w += 12;
                p += 16;
            }
            if (end - p >= 4) {
                const std::uint64_t high = pairs[pair_index(p)], low = pairs[pair_index(p + 2)];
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
        if (value == kBad) return false;
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            *w++ = static_cast<char>((bits >> bit_count) & 0xFF);
            bits &= (1u << bit_count) - 1;
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return true;
}

std::optional<std::string> decode_base64_chunk(std::string_view data) {
    std::string out;
    if (!decode_base64_chunk_into(data, out)) return std::nullopt;
    return out;
}

}  // namespace orvex
