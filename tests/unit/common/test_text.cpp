// The text module that the sign-in library and the shell share: the cases that each of their
// former copies handled, one table a rule.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text.hpp"

namespace orvex::text {
namespace {

using namespace std::string_view_literals;

struct ValidCase {
    std::string_view bytes;
    bool valid;      // Nul::allowed (stored secrets, HOME, the stamp, environment values)
    bool attribute;  // Nul::refused (a secret's attributes)
};

TEST(Text, ValidUtf8) {
    const ValidCase cases[] = {
        {""sv, true, true},
        {"plain"sv, true, true},
        {"a\0b"sv, true, false},  // a NUL is a character, but not of a D-Bus string
        {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"sv, true, true},
        {"\xC2\x80"sv, true, true},        // lowest two-byte form
        {"\xC1\xBF"sv, false, false},      // overlong two-byte
        {"\xE0\x9F\xBF"sv, false, false},  // overlong three-byte
        {"\xE0\xA0\x80"sv, true, true},
        {"\xED\x9F\xBF"sv, true, true},        // U+D7FF
        {"\xED\xA0\x80"sv, false, false},      // a surrogate
        {"\xEF\xBF\xBF"sv, true, true},        // U+FFFF, a noncharacter, is still text
        {"\xF0\x8F\xBF\xBF"sv, false, false},  // overlong four-byte
        {"\xF4\x8F\xBF\xBF"sv, true, true},    // U+10FFFF
        {"\xF4\x90\x80\x80"sv, false, false},  // past U+10FFFF
        {"\xF5\x80\x80\x80"sv, false, false},
        {"\xE2\x82"sv, false, false},  // cut short
        {"\x80"sv, false, false},      // a lone continuation byte
        {"\xFF"sv, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(is_valid_utf8(c.bytes, Nul::allowed), c.valid);
        EXPECT_EQ(is_valid_utf8(c.bytes, Nul::refused), c.attribute);
    }
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                       0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    // Neighbours of the set, and characters that look blank but are not White_Space.
    for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x167F, 0x1FFF, 0x200B,
                       0x2027, 0x202A, 0x2060, 0x180E, 0xFEFF, 0x2FFF, 0x3001}) {
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_FALSE(is_white_space(kInvalid));
}

struct TrimCase {
    std::string_view in;
    std::string_view strict;
    std::string_view overlong_too;
};

TEST(Text, TrimWhiteSpace) {
    const TrimCase cases[] = {
        {""sv, ""sv, ""sv},
        {" \t\n"sv, ""sv, ""sv},
        {" 12 "sv, "12"sv, "12"sv},
        {"a b"sv, "a b"sv, "a b"sv},  // inner white space stays
        // U+00A0, U+3000, U+2028 and U+0085 at either end
        {"\xC2\xA0x\xE3\x80\x80"sv, "x"sv, "x"sv},
        {"\xE2\x80\xA8x\xC2\x85"sv, "x"sv, "x"sv},
        // A zero-width space and a BOM are not white space.
        {"\xE2\x80\x8Bx\xEF\xBB\xBF"sv, "\xE2\x80\x8Bx\xEF\xBB\xBF"sv,
         "\xE2\x80\x8Bx\xEF\xBB\xBF"sv},
        // Ill-formed bytes are never removed, and stop the trim where they stand.
        {" \xFF "sv, "\xFF"sv, "\xFF"sv},
        {"\x80 x \x80"sv, "\x80 x \x80"sv, "\x80 x \x80"sv},
        {"x\xE3\x80"sv, "x\xE3\x80"sv, "x\xE3\x80"sv},  // U+3000 cut short
        // Overlong forms of a space, a tab and U+0085: only the return target's reading trims them.
        {"\xC0\xA0x\xC0\xA0"sv, "\xC0\xA0x\xC0\xA0"sv, "x"sv},
        {"x\xE0\x80\x89"sv, "x\xE0\x80\x89"sv, "x"sv},
        {"\xF0\x80\x82\x85x"sv, "\xF0\x80\x82\x85x"sv, "x"sv},
        // An encoded surrogate is not white space in either reading.
        {"\xED\xA0\x80x"sv, "\xED\xA0\x80x"sv, "\xED\xA0\x80x"sv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(trim_white_space(c.in), c.strict);
        EXPECT_EQ(trim_white_space(c.in, Forms::overlong_too), c.overlong_too);
        EXPECT_EQ(trim_white_space(c.in, Forms::strict), c.strict);
    }
}

TEST(Text, BlankMeansOnlyWhiteSpace) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\xE3\x80\x80\xC2\xA0"));
    EXPECT_FALSE(is_blank(" x "));
    EXPECT_FALSE(is_blank(" \xFF "));
    EXPECT_FALSE(is_blank("\xC0\xA0"));  // an overlong space is not a space
}

TEST(Text, LossyReplacesEachMaximalIllFormedPart) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ok \xD8\xB3"sv, "ok \xD8\xB3"sv},
        {"a\xFF"
         "b"sv,
         "a\xEF\xBF\xBD"
         "b"sv},
        {"\xE2\x82"
         "x"sv,
         "\xEF\xBF\xBD"
         "x"sv},  // a cut-short sequence is one replacement
        {"\xED\xA0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},  // a surrogate: three
        {"\xF4\x90\x80\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"a\0b"sv, "a\0b"sv},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(in)));
        EXPECT_EQ(lossy(in), out);
    }
}

TEST(Text, NextAndAppendRoundTrip) {
    std::string out;
    for (char32_t c : {0x41, 0x7FF, 0x800, 0xFFFD, 0x10000, 0x10FFFF}) append(out, c);
    std::size_t pos = 0;
    for (char32_t c : {0x41, 0x7FF, 0x800, 0xFFFD, 0x10000, 0x10FFFF}) EXPECT_EQ(next(out, pos), c);
    EXPECT_EQ(pos, out.size());
    // An ill-formed start is stepped over as far as it could still have been well-formed.
    pos = 0;
    EXPECT_EQ(next("\xF0\x9F\x98"
                   "x"sv,
                   pos),
              kInvalid);
    EXPECT_EQ(pos, 3u);
}

}  // namespace
}  // namespace orvex::text
