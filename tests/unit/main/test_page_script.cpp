// The page globals of the initialization scripts: the boot language and the quoting rule.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "main/page_script.hpp"
#include "process.hpp"
#include "test_env.hpp"

namespace orvex {
namespace {

using test::set_env;

constexpr const char* no = nullptr;

// One row of the boot language table. An empty expected string means that no variable gave a
// usable language.
struct BootCase {
    const char* what;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* language;
    const char* expected;
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.what; }

class BootLanguageTest : public test::IsolatedTest,
                         public ::testing::WithParamInterface<BootCase> {};

// LANGUAGE is set as well, although it must have no influence: the row that sets it alone expects
// an empty result.
TEST_P(BootLanguageTest, FirstTwoByteLanguage) {
    const auto& c = GetParam();
    set_env("LC_ALL", c.lc_all);
    set_env("LC_MESSAGES", c.lc_messages);
    set_env("LANG", c.lang);
    set_env("LANGUAGE", c.language);
    EXPECT_EQ(boot_language(), c.expected) << c.what;
}

// LC_ALL, LC_MESSAGES and LANG are tried in that order. Each value is cut at its first _ - . or @
// and lower-cased, and is taken if exactly two bytes remain; otherwise the next variable is tried.
// C.UTF-8 leaves c, one byte, so LANG's fa_IR decides. The Kelvin sign U+212A takes three bytes
// but lower-cases to a plain k, so with the O after it the result is ko. With nothing trimmed, "
// de" stays three bytes long and is passed over.
INSTANTIATE_TEST_SUITE_P(
    Locales, BootLanguageTest,
    ::testing::Values(BootCase{"nothing set", no, no, no, no, ""},
                      BootCase{"C.UTF-8 falls out by length", "C.UTF-8", no, "fa_IR.UTF-8", no,
                               "fa"},
                      BootCase{"POSIX falls out by length", "POSIX", no, no, no, ""},
                      BootCase{"lower-cased", "EN_us", no, no, no, "en"},
                      BootCase{"hyphen and at sign", "de-DE@euro", no, no, no, "de"},
                      BootCase{"at sign alone", "sr@latin", no, no, no, "sr"},
                      BootCase{"first separator of any kind", "en.UTF-8_x", no, no, no, "en"},
                      BootCase{"three letters", no, no, "fil_PH", no, ""},
                      BootCase{"empty LC_ALL", "", no, "pt_BR", no, "pt"},
                      BootCase{"LC_MESSAGES before LANG", no, "ja_JP", "fr_FR", no, "ja"},
                      BootCase{"LC_ALL before LC_MESSAGES", "ko_KR", "ja_JP", no, no, "ko"},
                      BootCase{"LANGUAGE not read", no, no, no, "fa", ""},
                      BootCase{"non-UTF-8 skipped", "fa\xff", no, "ar_EG", no, "ar"},
                      BootCase{"nothing trimmed", " de", no, "it_IT", no, "it"},
                      // Full lower-casing: U+0130 becomes i and a combining dot (3 bytes); a simple
                      // mapping would have made "ix" of this.
                      BootCase{"full lower-casing", "\u0130x_TR", no, "de_DE", no, "de"},
                      BootCase{"measured after lower-casing", "\u212aO_XX", no, no, no, "ko"},
                      BootCase{"two bytes, not two letters", "\u00c4_X", no, no, no, "\u00e4"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A text and the exact JavaScript literal expected for it, enclosing quotes included.
struct QuoteCase {
    std::string text;
    std::string literal;
};

// The table every quoting test draws from.
const std::vector<QuoteCase>& quote_cases() {
    static const std::vector<QuoteCase> cases = {
        {"", R"("")"},
        {"plain text, with space", R"("plain text, with space")"},
        {"it's", R"("it's")"},
        {R"(https://kelo.orvex.ir/a"b\c?q="x")", R"("https://kelo.orvex.ir/a\"b\\c?q=\"x\"")"},
        {"\t\r\n", R"("\t\r\n")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {std::string("\0", 1), R"("\0")"},
        {std::string("\0"
                     "1",
                     2),
         R"("\u{0}1")"},  // not the octal escape \01
        {std::string("\0"
                     "9",
                     2),
         R"("\u{0}9")"},
        {"\x01\x1f\x7f\u0085\x0b", R"("\u{1}\u{1f}\u{7f}\u{85}\u{b}")"},
        {"e\u0301", R"("e\u{301}")"},  // combining acute (Mn)
        {"\u09be", R"("\u{9be}")"},    // spacing mark that extends (Mc)
        {"\u20dd", R"("\u{20dd}")"},   // enclosing circle (Me)
        {"\u200d\u200e\ufeff\u00ad", R"("\u{200d}\u{200e}\u{feff}\u{ad}")"},  // Cf
        {"a\u2028b\u2029c", R"("a\u{2028}b\u{2029}c")"},                      // Zl, Zp
        {"a b\u00a0c\u3000", R"("a b\u{a0}c\u{3000}")"},                // Zs but the plain space
        {"\ue000\U000f0000", R"("\u{e000}\u{f0000}")"},                 // Co
        {"\ufdd0\uffff\U0010ffff", R"("\u{fdd0}\u{ffff}\u{10ffff}")"},  // Cn
        {"\U0001f600\U00010348", "\"\U0001f600\U00010348\""},           // astral, unchanged
        {"\u0633\u0631\u0648\u06cc\u0644 \u00e9", "\"\u0633\u0631\u0648\u06cc\u0644 \u00e9\""},
        {"\ufffd", "\"\ufffd\""},
        {"'`${x}</script>", R"("'`${x}</script>")"},
    };
    return cases;
}

TEST(QuoteJsString, Table) {
    for (const auto& c : quote_cases()) {
        EXPECT_EQ(quote_js_string(c.text), c.literal) << c.literal;
    }
}

// Each bad part becomes U+FFFD, and the good characters around it are kept and escaped as usual.
TEST(QuoteJsString, IllFormedUtf8BecomesReplacementCharacters) {
    const std::string fffd = "\ufffd";
    // The b is added separately because a hex escape in C++ takes in all hex digits after it, so
    // \xffb would be a single escape.
    EXPECT_EQ(quote_js_string(std::string("a\xff") + "b"), "\"a" + fffd + "b\"");
    // A cut-off lead byte cannot take the quote or backslash after it into its sequence.
    EXPECT_EQ(quote_js_string("\xe2\""), "\"" + fffd + "\\\"\"");
    // D8 opens a two-byte sequence, but a backslash cannot continue it. If the backslash were
    // swallowed or left single, the literal's closing quote could end up escaped.
    EXPECT_EQ(quote_js_string("\xd8\\"), "\"" + fffd + "\\\\\"");
    EXPECT_EQ(quote_js_string("x\xd8"), "\"x" + fffd + "\"");
    // An encoded surrogate and an overlong slash: one replacement per maximal bad subpart.
    EXPECT_EQ(quote_js_string("\xed\xa0\x80"), "\"" + fffd + fffd + fffd + "\"");
    // C0 starts no valid sequence and AF alone is a stray continuation byte, so there are two
    // replacements. In the line above, ED admits only 80 to 9F next, so A0 breaks it off and all
    // three bytes are replaced singly.
    EXPECT_EQ(quote_js_string("\xc0\xaf"), "\"" + fffd + fffd + "\"");
}

class QuoteJsStringInEngine : public test::IsolatedTest {};

// The literals read back, in a strict-mode script, as exactly the texts they came from.
TEST_F(QuoteJsStringInEngine, LiteralsEvaluateToTheirText) {
    // The directive counts only as the first statement. In strict mode an octal escape is a syntax
    // error, so a literal such as "\01" would fail the whole script.
    std::string script = "'use strict';\nconst texts = [\n";
    // The comma after the last literal adds no element to a JavaScript array, so the element count
    // still equals the number of rows.
    for (const auto& c : quote_cases()) script += quote_js_string(c.text) + ",\n";
    // The texts come back as arrays of byte values, so the comparison does not depend on how JSON
    // escapes control characters or marks.
    script +=
        "];\nprocess.stdout.write(JSON.stringify(texts.map((t) => "
        "Array.from(Buffer.from(t, 'utf8')))));\n";
    const auto path = tmp_dir / "literals.js";
    test::write_file(path, script);

    const auto result = test::run_process({"node", path.string()});
    // A literal that does not parse makes node exit with an error before it prints anything, so
    // its message is shown here instead of a JSON parse failure.
    ASSERT_EQ(result.status, 0) << result.err;
    const auto seen = nlohmann::json::parse(result.out);
    // Equal sizes are required first because the loop uses one index for both lists.
    ASSERT_EQ(seen.size(), quote_cases().size());
    for (size_t i = 0; i < seen.size(); ++i) {
        const auto& text = quote_cases()[i].text;
        // Building from the chars turns each into a value from 0 to 255, as the script reports
        // them: byte C3 is 195 on both sides.
        EXPECT_EQ(seen[i].get<std::vector<std::uint8_t>>(),
                  std::vector<std::uint8_t>(text.begin(), text.end()))
            << quote_cases()[i].literal;
    }
}

// The whole text is compared, down to the order of the assignments and the final newline. Without
// a boot language the second global is still set, to an empty string. In the second call the
// address ends in a quote and a backslash, and each gains a backslash.
TEST(InitScriptPrefix, MainWindowSetsBothGlobals) {
    EXPECT_EQ(init_script_prefix("https://kelo.orvex.ir/app/zuzave?standalone=1&sv=1.2.0.18", "fa"),
              "window.__QV_PANEL_URL=\"https://kelo.orvex.ir/app/zuzave?standalone=1&sv=1.2.0.18\";"
              "\nwindow.__QV_BOOT_LANG=\"fa\";\n");
    EXPECT_EQ(init_script_prefix(R"(https://kelo.orvex.ir/"\)", ""),
              "window.__QV_PANEL_URL=\"https://kelo.orvex.ir/\\\"\\\\\";"
              "\nwindow.__QV_BOOT_LANG=\"\";\n");
}

// The line feed in the address must come out as the two characters \n, since a raw one inside a
// double-quoted literal is a syntax error and would stop the script. No boot language line
// follows.
TEST(InitScriptPrefix, NewWindowSetsOnlyThePanelAddress) {
    EXPECT_EQ(new_window_script_prefix("https://kelo.orvex.ir/a\nb"),
              "window.__QV_PANEL_URL=\"https://kelo.orvex.ir/a\\nb\";\n");
}

}  // namespace
}  // namespace orvex
