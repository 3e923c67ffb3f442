// The window title's choice between the Persian and the Latin name, from the locale variables.
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <string>

#include "main/display_name.hpp"
#include "test_env.hpp"

namespace orvex {
namespace {

using test::set_env;

// Neither FF nor FE can occur in well-formed UTF-8, so the whole value counts as unreadable
// although it starts with fa.
constexpr const char* kNotUtf8 = "fa\xff\xfe";  // would be Persian if it were read

// One row of the locale table: the values given to the four variables and the form expected from
// them. A null pointer is used where a variable is to be unset, and an empty string where it is to
// be set but empty; the two have rows of their own.
struct LocaleCase {
    const char* what;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* language;
    bool persian;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LocaleCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.what; }

class DisplayNameTest : public test::IsolatedTest,
                        public ::testing::WithParamInterface<LocaleCase> {};

// All four variables are written in each case, the unset ones too, so that no value from the
// environment of the test run can take part in the choice.
TEST_P(DisplayNameTest, ChoosesTheFormFromTheLocale) {
    const auto& c = GetParam();
    set_env("LC_ALL", c.lc_all);
    set_env("LC_MESSAGES", c.lc_messages);
    set_env("LANG", c.lang);
    set_env("LANGUAGE", c.language);
    EXPECT_EQ(display_name_for_locale(), c.persian ? kDisplayNamePersian : kDisplayNameLatin)
        << c.what;
}

constexpr const char* no = nullptr;

// The rows pin a choice in two steps. The first of LC_ALL, LC_MESSAGES and LANG that is valid
// UTF-8 and not blank gives the locale. Unless there is none, or it is C or POSIX, the first
// non-blank entry of LANGUAGE then replaces it: LANG en_US.UTF-8 with LANGUAGE fa:en gives
// Persian, but LANG C with LANGUAGE fa gives Latin. Cases are named by index because GoogleTest
// allows no spaces or punctuation in a parameter name.
INSTANTIATE_TEST_SUITE_P(
    Locales, DisplayNameTest,
    ::testing::Values(
        LocaleCase{"nothing set", no, no, no, no, false},
        LocaleCase{"LANG only", no, no, "fa_IR.UTF-8", no, true},
        LocaleCase{"LC_ALL before LANG", "en_US.UTF-8", no, "fa_IR.UTF-8", no, false},
        LocaleCase{"LC_MESSAGES before LANG", no, "fa_IR", "en_US", no, true},
        LocaleCase{"LC_ALL before LC_MESSAGES", "en_US", "fa_IR", no, no, false},
        LocaleCase{"empty LC_ALL passed over", "", no, "fa", no, true},
        LocaleCase{"blank LC_ALL passed over", "   ", no, "fa", no, true},
        LocaleCase{"Unicode blank passed over", "\t\u00a0\u3000\u2028", no, "fa", no, true},
        LocaleCase{"locale trimmed of Unicode space", "\u2003fa_IR\u00a0\n", no, "en", no, true},
        LocaleCase{"inner space is kept", "f a", no, no, no, false},
        LocaleCase{"non-UTF-8 LC_ALL is unset", kNotUtf8, no, "fa", no, true},
        LocaleCase{"non-UTF-8 LANG is unset", no, no, kNotUtf8, no, false},
        LocaleCase{"FA", "FA", no, no, no, true}, LocaleCase{"Fa-IR", "Fa-IR", no, no, no, true},
        LocaleCase{"fa@latin", "fa@latin", no, no, no, true},
        LocaleCase{"per", "per", no, no, no, true},
        LocaleCase{"pes_AF", "pes_AF", no, no, no, true},
        LocaleCase{"prs", "prs", no, no, no, true}, LocaleCase{"-fa", "-fa", no, no, no, false},
        LocaleCase{"far", "far", no, no, no, false},
        LocaleCase{"persian", "persian", no, no, no, false},
        LocaleCase{"LANGUAGE's first entry decides", no, no, "en_US.UTF-8", "fa:en", true},
        LocaleCase{"later LANGUAGE entries ignored", no, no, "fa_IR.UTF-8", "en_US:fa", false},
        LocaleCase{"blank LANGUAGE entries skipped", no, no, "en_US", " \u00a0: fa_IR :en", true},
        LocaleCase{"LANGUAGE of colons and spaces", no, no, "fa_IR", " : :: ", true},
        LocaleCase{"empty LANGUAGE", no, no, "fa_IR", "", true},
        LocaleCase{"non-UTF-8 LANGUAGE is unset", no, no, "fa_IR", "en\xff", true},
        LocaleCase{"C", "C", no, no, "fa", false},
        LocaleCase{"POSIX", "POSIX", no, no, "fa", false},
        LocaleCase{"C.UTF-8", "C.UTF-8", no, no, "fa", false},
        LocaleCase{"C after trimming", " C.UTF-8\t", no, no, "fa", false},
        LocaleCase{"C found via LANG", no, no, "C", "fa", false},
        LocaleCase{"lower-case c is a locale", "c", no, no, "fa", true},
        LocaleCase{"lower-case posix is a locale", "posix", no, no, "fa", true},
        LocaleCase{"C_ is no C locale", "C_X", no, no, "fa", true},
        LocaleCase{"no locale: LANGUAGE unread", no, no, no, "fa", false},
        LocaleCase{"blank locales: LANGUAGE unread", "", " ", "\t", "fa", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct PersianCase {
    const char* value;
    bool persian;
};

// The value is trimmed, cut at the first of _ . @ and -, and compared whole with fa, fas, per, pes
// and prs, ignoring ASCII case. So Pes-AF gives pes and matches, en_FA gives en and does not, and
// _fa has an empty first part. An inner space is no separator, which leaves "fa x" uncut and
// unmatched.
TEST(IsPersianLocale, FirstSubtagNamesPersian) {
    const PersianCase cases[] = {
        {"fa", true},       {"fas", true},
        {"per", true},      {"pes", true},
        {"prs", true},      {"FA_ir", true},
        {"fA.UTF-8", true}, {"PRS@x", true},
        {"Pes-AF", true},   {" \u3000fa_IR ", true},
        {"fa_", true},      {"fa.@-_", true},
        {"", false},        {" \t ", false},
        {"f", false},       {"far", false},
        {"fass", false},    {"pe", false},
        {"_fa", false},     {".fa", false},
        {"@fa", false},     {"-fa", false},
        {"persian", false}, {"fa x", false},
        {"en_FA", false},   {"\uff26\uff21", false} /* fullwidth FA: only ASCII folds */,
        {"fa\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_persian_locale(c.value), c.persian) << '"' << c.value << '"';
    }
}

// An Arabic letter takes at least two bytes in UTF-8, so five letters in ten bytes means exactly
// two each. That rules out the presentation forms, which take three.
TEST(DisplayNameForms, PersianFormIsFiveArabicLettersInTenBytes) {
    ASSERT_EQ(kDisplayNamePersian.size(), 10u);
    // U8_NEXT works on unsigned bytes; read as signed char, the bytes from 80 up would be
    // negative.
    const auto* s = reinterpret_cast<const uint8_t*>(kDisplayNamePersian.data());
    const auto length = static_cast<int32_t>(kDisplayNamePersian.size());
    int letters = 0;
    // The header has no increment because U8_NEXT itself moves i past each character it reads.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence, which has no script or letter
        // property to ask for.
        ASSERT_GE(c, 0);
        UErrorCode status = U_ZERO_ERROR;
        // The status is set afresh for each character, since ICU functions do nothing when handed
        // one that already holds a failure.
        EXPECT_EQ(uscript_getScript(c, &status), USCRIPT_ARABIC) << std::hex << c;
        // The script alone is not enough: marks and other signs can be Arabic too without being
        // letters.
        EXPECT_TRUE(u_isalpha(c)) << std::hex << c;
        ++letters;
    }
    EXPECT_EQ(letters, 5);
    EXPECT_EQ(kDisplayNameLatin, "Sorvil");
}

}  // namespace
}  // namespace orvex
