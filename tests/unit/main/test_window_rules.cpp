// The rules of the window commands that need no window: sizes, labels, the default title,
// which addresses may open, and what a new window is built with.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "guard/own_page.hpp"
#include "main/bridge_script.hpp"
#include "main/window_commands.hpp"

namespace orvex {
namespace {

constexpr auto none = std::nullopt;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct SizeCase {
    const char* what;
    std::optional<double> width, height;
    fw::Size resized;     // orvex_window_ctl "size"
    fw::Size new_window;  // orvex_open_window
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

class SizeRuleTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeRuleTest, DefaultsThenLowerThenUpperBound) {
    const auto& c = GetParam();
    EXPECT_EQ(bounded_size(resize_rule, c.width, c.height), c.resized);
    EXPECT_EQ(bounded_size(new_window_rule, c.width, c.height), c.new_window);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeRuleTest,
    ::testing::Values(
        SizeCase{"defaults", none, none, {1280, 800}, {1280, 800}},
        SizeCase{"one given", 1000, none, {1000, 800}, {1000, 800}},
        SizeCase{"too small", 100, 100, {320, 240}, {480, 360}},
        SizeCase{"too large", 10000, 5000, {7680, 4320}, {7680, 4320}},
        SizeCase{"on the bounds", 320, 4320, {320, 4320}, {480, 4320}},
        SizeCase{"between the two lower bounds", 400, 300, {400, 300}, {480, 360}},
        SizeCase{"negative and zero", -5, 0, {320, 240}, {480, 360}},
        SizeCase{"fractions round to whole pixels", 1000.4, 700.5, {1000, 701}, {1000, 701}},
        SizeCase{"NaN is below every bound", nan, nan, {320, 240}, {480, 360}},
        SizeCase{"infinities", inf, -inf, {7680, 240}, {7680, 360}}));

struct LabelCase {
    const char* what;
    std::optional<std::string> label;
    std::string expected;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }

class LabelRuleTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelRuleTest, KeepsAsciiLettersDigitsHyphensUnderscores) {
    EXPECT_EQ(window_label(GetParam().label), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, LabelRuleTest,
    ::testing::Values(
        LabelCase{"not given", none, "orvex-game"}, LabelCase{"empty", "", "orvex-game"},
        LabelCase{"kept as it is", "orvex-battle-7_b", "orvex-battle-7_b"},
        LabelCase{"spaces and punctuation dropped", "My Game #2", "MyGame2"},
        LabelCase{"only punctuation", " #!/:.", "orvex-game"},
        LabelCase{"framework's own label characters are dropped too", "a/b:c", "abc"},
        LabelCase{"non-ASCII letters dropped", "\u0628\u0627\u0632\u06cc game\u00e9", "game"},
        LabelCase{"60 letters keep the first 48", std::string(48, 'a') + std::string(12, 'b'),
                  std::string(48, 'a')},
        LabelCase{"48 kept, dropped ones not counted",
                  std::string(1, '#').append(47, 'x').append("!yz"), std::string(47, 'x') + "y"}));

TEST(DefaultWindowTitle, FiveLettersInTenBytes) {
    const std::string& t = default_window_title();
    EXPECT_EQ(t.size(), 10u);
    // Five two-byte characters of the Arabic block (U+0600 to U+06FF: lead bytes D8 to DB).
    for (std::size_t i = 0; i < t.size(); i += 2) {
        const auto lead = static_cast<unsigned char>(t[i]);
        const auto next = static_cast<unsigned char>(t[i + 1]);
        EXPECT_TRUE(lead >= 0xd8 && lead <= 0xdb) << i;
        EXPECT_EQ(next & 0xc0, 0x80) << i;
    }
    EXPECT_EQ(t, "\u0627\u0631\u0648\u06a9\u0633");
}

TEST(WindowBuildErrorText, IsTheFrameworksOwnAndNeverEmpty) {
    EXPECT_EQ(window_build_error_text("a window with the label \"x\" already exists"),
              "a window with the label \"x\" already exists");
    EXPECT_FALSE(window_build_error_text("").empty());
}

struct AddressCase {
    const char* url;
    const char* outcome;  // the normalised address, or the rejection
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.url; }

class WindowAddressTest : public ::testing::TestWithParam<AddressCase> {};

constexpr const char* panel = "https://kelo.orvex.ir/app/zuzave?standalone=1&sv=1.2.0.18";

TEST_P(WindowAddressTest, HttpsOnThePanelHostOnly) {
    const auto& c = GetParam();
    auto r = checked_window_address(c.url, panel);
    EXPECT_EQ(r ? r->serialize() : r.error(), c.outcome);
}

constexpr const char* foreign = "orvex_open_window: foreign host refused";
constexpr const char* bad = "orvex_open_window: bad address";

INSTANTIATE_TEST_SUITE_P(
    Addresses, WindowAddressTest,
    ::testing::Values(AddressCase{"https://kelo.orvex.ir/app/battle?id=3",
                                  "https://kelo.orvex.ir/app/battle?id=3"},
                      AddressCase{"HTTPS://KELO.orvex.IR:443/a/../b", "https://kelo.orvex.ir/b"},
                      AddressCase{"https://kelo.orvex.ir:8443/", "https://kelo.orvex.ir:8443/"},
                      AddressCase{"http://kelo.orvex.ir/app/battle", foreign},
                      AddressCase{"wss://kelo.orvex.ir/", foreign},
                      AddressCase{"https://www.orvex.ir/", foreign},
                      AddressCase{"https://kelo.orvex.ir.evil.example/", foreign},
                      AddressCase{"https://sub.kelo.orvex.ir/", foreign},
                      AddressCase{"data:text/html,hi", foreign}, AddressCase{"not a url", bad},
                      AddressCase{"/app/battle", bad}, AddressCase{"", bad}));

// The rule that the guard, the start address and both window openers share; one thing varies
// a row.
TEST(PanelHostRule, HttpsOnTheSameHostOnly) {
    const std::optional<std::string> kelo = "kelo.orvex.ir";
    const std::pair<const char*, bool> cases[] = {
        {"https://kelo.orvex.ir/app/zuzave", true},
        {"https://kelo.orvex.ir:8443/x?y#z", true},  // port, path, query and fragment are free
        {"https://user:pw@kelo.orvex.ir/", true},
        {"HTTPS://KELO.ORVEX.IR/", true},  // compared in the parser's normalised form
        {"http://kelo.orvex.ir/", false},
        {"wss://kelo.orvex.ir/", false},
        {"https://sub.kelo.orvex.ir/", false},
        {"https://kelo.orvex.ir.evil.example/", false},
        {"https://www.orvex.ir/", false},
    };
    for (const auto& [address, expected] : cases) {
        auto url = fw::parse_url(address);
        ASSERT_TRUE(url) << address;
        EXPECT_EQ(on_panel_host(*url, kelo), expected) << address;
    }
    auto page = fw::parse_url("https://kelo.orvex.ir/");
    ASSERT_TRUE(page);
    EXPECT_FALSE(on_panel_host(*page, std::nullopt));  // no panel host matches nothing
}

TEST(WindowAddress, AnUnreadablePanelAddressRefusesEverything) {
    auto r = checked_window_address("https://kelo.orvex.ir/", "no address");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "orvex_open_window: no panel address");
}

TEST(NewWindowOptions, TitleSizeAddressAndTheOneScript) {
    auto url = fw::parse_url("HTTPS://kelo.orvex.ir/app/x/../battle");
    ASSERT_TRUE(url);
    const std::string panel_with_quote = "https://kelo.orvex.ir/app/zuzave?q=\"x\"";

    auto o = new_window_options({.url = "ignored", .width = 100, .height = 100}, "game", *url,
                                panel_with_quote);
    EXPECT_EQ(o.label, "game");
    EXPECT_FALSE(o.address.is_asset());
    EXPECT_EQ(o.address.value(), "https://kelo.orvex.ir/app/battle");
    EXPECT_EQ(o.title, default_window_title());
    EXPECT_EQ(o.inner_size, (fw::Size{480, 360}));
    EXPECT_TRUE(o.focused);
    ASSERT_EQ(o.init_scripts.size(), 1u);
    EXPECT_TRUE(o.init_scripts[0].main_frame_only);
    EXPECT_EQ(o.init_scripts[0].source,
              "window.__QV_PANEL_URL=\"https://kelo.orvex.ir/app/zuzave?q=\\\"x\\\"\";\n" +
                  bridge_script());

    // An empty title stays empty.
    auto untitled = new_window_options({.title = ""}, "game", *url, panel_with_quote);
    EXPECT_EQ(untitled.title, "");
    EXPECT_EQ(untitled.inner_size, (fw::Size{1280, 800}));
    EXPECT_EQ(new_window_options({.title = "Battle"}, "game", *url, panel).title, "Battle");
}

}  // namespace
}  // namespace orvex
