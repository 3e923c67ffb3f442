/*
 * Compiles label patterns into tokens and matches whole labels against them. Pattern and label go
 * through the same UTF-8 decoding, so matching compares code points, not bytes. The token list is
 * built once in compile and then read by matches, which walks it beside the label and remembers
 * the last star to fall back to.
 */
#include "base/glob.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace fw {
namespace {

// Decodes UTF-8; a byte that starts no valid sequence becomes a value above the Unicode
// range of its own, so it matches only itself, "?" or "*".
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the length: 0xC3 starts two bytes, while a stray
        // continuation byte such as 0x80 gets 0 and counts as invalid.
        int len = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // Checking the length here keeps text[i + k] inside the text when a sequence is cut short.
        bool valid = len > 0 && i + len <= text.size();
        for (int k = 1; valid && k < len; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if ((c >> 6) != 0x2) valid = false;
            // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 =
            // 0xE9.
            cp = cp << 6 | (c & 0x3F);
        }
        if (!valid) {
            out.push_back(0x110000 + b);
            // One byte is consumed, so a broken sequence does not swallow what follows: C3 then
            // "a" gives 0x1100C3 and "a".
            ++i;
        } else {
            out.push_back(cp);
            i += len;
        }
    }
    return out;
}

enum class Kind { literal, any_one, any_run, set };

struct Token {
    explicit Token(Kind k, char32_t c = 0) : kind(k), ch(c) {}
    Kind kind;
    char32_t ch;                                        // literal
    bool negated = false;                               // set
    std::vector<std::pair<char32_t, char32_t>> ranges;  // set, inclusive
};

bool token_matches(const Token& t, char32_t c) {
    switch (t.kind) {
        case Kind::literal:
            return t.ch == c;
        case Kind::any_one:
            return true;
        case Kind::set: {
            bool in = false;
            for (auto [lo, hi] : t.ranges) in = in || (c >= lo && c <= hi);
            // Negation flips the result: for "[!a-c]", "b" is in the range and so fails.
            return in != t.negated;
        }
        // A star takes a varying number of characters, so matches handles it before calling here.
        case Kind::any_run:
            break;
    }
    return false;
}

}  // namespace

struct Glob::Compiled {
    std::string text;
    std::vector<Token> tokens;
};

orvex::Result<Glob> Glob::compile(std::string_view pattern) {
    auto compiled = std::make_shared<Compiled>();
    compiled->text = std::string(pattern);
    auto cps = code_points(pattern);
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (c == '*') {
            // Runs of stars mean the same as one.
            if (compiled->tokens.empty() || compiled->tokens.back().kind != Kind::any_run)
                compiled->tokens.emplace_back(Kind::any_run);
        } else if (c == '?') {
            compiled->tokens.emplace_back(Kind::any_one);
        } else if (c == '[') {
            Token set(Kind::set);
            size_t j = i + 1;
            if (j < cps.size() && cps[j] == '!') set.negated = true, ++j;
            size_t first = j;
            // A "]" right after the opening (or after "!") belongs to the class.
            while (j < cps.size() && (cps[j] != ']' || j == first)) {
                // A "-" just before the closing "]" is an ordinary member: "[a-]" holds "a" and
                // "-".
                if (j + 2 < cps.size() && cps[j + 1] == '-' && cps[j + 2] != ']') {
                    char32_t lo = cps[j], hi = cps[j + 2];
                    // A reversed range is accepted, so "[z-a]" means "[a-z]".
                    if (lo > hi) std::swap(lo, hi);
                    set.ranges.emplace_back(lo, hi);
                    j += 3;
                } else {
                    set.ranges.emplace_back(cps[j], cps[j]);
                    ++j;
                }
            }
            // "[]" and "[!]" end up here too, because their "]" was taken as a member.
            if (j >= cps.size())
                return orvex::Err{"label pattern \"" + compiled->text + "\": unclosed ["};
            compiled->tokens.push_back(std::move(set));
            // Leaves i on the closing "]"; the loop's own increment steps past it.
            i = j;
        } else {
            compiled->tokens.emplace_back(Kind::literal, c);
        }
    }
    return Glob(std::move(compiled));
}

const std::string& Glob::text() const { return compiled_->text; }

bool Glob::matches(std::string_view label) const {
    // Linear backtracking over the last star: every other token takes exactly one character.
    const auto& tokens = compiled_->tokens;
    auto text = code_points(label);
    size_t t = 0, p = 0;
    // star is the index of the last star token, SIZE_MAX before one is seen; star_text is where in
    // the label its run currently ends.
    size_t star = SIZE_MAX, star_text = 0;
    while (t < text.size()) {
        if (p < tokens.size() && tokens[p].kind == Kind::any_run) {
            star = p++;
            star_text = t;
        } else if (p < tokens.size() && token_matches(tokens[p], text[t])) {
            ++p;
            ++t;
        } else if (star != SIZE_MAX) {
            // Lets the star take one more character and retries the tokens after it. For "*ab" on
            // "aab", "b" fails at position 1, so matching restarts there with "a" and succeeds.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < tokens.size() && tokens[p].kind == Kind::any_run) ++p;
    // The label is used up, so any token left over would need a character that is not there.
    return p == tokens.size();
}

}  // namespace fw
