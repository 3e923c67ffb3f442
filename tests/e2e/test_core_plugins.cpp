// The framework's image, menu and window plugins as pages in the real shell reach them: the
// capability's core default set grants them, and the plugins answer before the dispatcher
// would see the call. The capability grants them to every page of the platform's domain in
// every window of the shell, so a page acts on its own window and its own resources only.
#include "load_driver.hpp"
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

class CorePluginsTest : public ShellTest {};

json resolved(const json& value) { return {{"ok", true}, {"value", value}}; }
json rejected(const std::string& text) { return {{"ok", false}, {"error", text}}; }

const std::string kNotOwnMain = "a page may act on its own window only, not on \"main\"";

// The shell with the panel page in "main" and a second window, "private-s", that main's page
// opened on the panel's host and whose page then went on to a sub-domain of the platform.
class OwnWindowTest : public ShellTest {
protected:
    void open_two_windows() {
        shell_ = &start_shell({}, {{"ORVEX_SHARED_SIGNIN", "0"}});
        json report;
        main_load = pages.wait_next_load(0, &report);
        ASSERT_GT(main_load, 0);
        const std::string second = server.origin() + "/app/zuzave?standalone=1&window=s";
        ASSERT_EQ(pages.call(main_load, "orvex_open_window",
                             {{"url", second},
                              {"label", "private-s"},
                              {"title", "Second"},
                              {"width", 700},
                              {"height", 500}}),
                  resolved(nullptr));
        const int second_load = pages.wait_next_load(main_load, &report);
        ASSERT_GT(second_load, 0);
        ASSERT_EQ(report.at("href"), second);
        const std::string sub = server.subdomain_origin() + "/app/zuzave?standalone=1";
        pages.go(second_load, sub);
        sub_load = pages.wait_next_load(second_load, &report);
        ASSERT_GT(sub_load, 0);
        ASSERT_EQ(report.at("href"), sub);
    }

    std::optional<test::XWindow> titled(
        const std::string& title, const std::function<bool(const test::XWindow&)>& check = {}) {
        return wait_window(*shell_, [&](const test::XWindow& w) {
            return w.name == title && (!check || check(w));
        });
    }

    // Gives the window the focus and types into it as a user does.
    void type_into(const std::string& title, const std::vector<std::string>& keys) {
        auto w = titled(title);
        ASSERT_TRUE(w) << title;
        ASSERT_TRUE(test::activate(*w));
        // Raised now, so the click lands on its page.
        w = titled(title);
        ASSERT_TRUE(w && test::click_centre(*w));
        ASSERT_TRUE(test::type_keys(keys));
    }

    LoadDriver pages{server};
    int main_load = -1, sub_load = -1;

private:
    AppProcess* shell_ = nullptr;
};

// The page's keys as its document hears them, and a bounded wait for a list to grow.
constexpr const char* kHearKeys = R"JS(
    window.keys = [];
    document.addEventListener("keydown", function (e) { keys.push(e.key); }, true);
    window.grown = function (list, n) {
        var end = Date.now() + 20000;
        return (function poll() {
            if (list.length >= n || Date.now() > end) return Promise.resolve(list);
            return e2e.sleep(50).then(poll);
        })();
    };
    true
)JS";

// A menu of items without text whose single-key shortcuts spell what a user types; the ids of
// the activated items are kept in `activated`. Gives the menu's id.
constexpr const char* kKeyMenu = R"JS(
    window.activated = [];
    __SHELL__.event.listen("fw://menu-activated", function (e) { activated.push(e.payload.id + "@" + e.payload.window); })
        .then(function () {
            return Promise.all(["s", "e", "c", "r", "t", "Enter"].map(function (k) {
                return __SHELL__.core.invoke("plugin:menu|new", {kind: "item", text: "", id: "k-" + k, accelerator: k});
            }));
        }).then(function (items) {
            return __SHELL__.core.invoke("plugin:menu|new", {kind: "menu", items: items});
        })
)JS";

const std::vector<std::string> kSecret = {"s", "e", "c", "r", "e", "t", "Return"};

TEST_F(OwnWindowTest, AnotherPagesShortcutsNeverTakeTheKeysTypedIntoMain) {
    open_two_windows();
    ASSERT_EQ(pages.eval(main_load, kHearKeys), resolved(true));
    ASSERT_EQ(pages.eval(sub_load, kHearKeys), resolved(true));
    const json made = pages.eval(sub_load, kKeyMenu);
    ASSERT_EQ(made.value("ok", false), true) << made;
    const json menu = made.at("value");

    const json not_own = rejected("plugin menu: " + kNotOwnMain);
    EXPECT_EQ(
        pages.call(sub_load, "plugin:menu|set_as_window_menu", {{"rid", menu}, {"label", "main"}}),
        not_own);
    EXPECT_EQ(pages.call(sub_load, "plugin:menu|popup", {{"rid", menu}, {"label", "main"}}),
              not_own);
    EXPECT_EQ(
        pages.call(sub_load, "plugin:menu|set_as_app_menu", {{"rid", menu}}),
        rejected("plugin menu: only the application's own page may set the menu of every window"));

    type_into("Sorvil", kSecret);
    EXPECT_EQ(pages.eval(main_load, "grown(keys, 7)"),
              resolved({"s", "e", "c", "r", "e", "t", "Enter"}));
    EXPECT_EQ(pages.eval(sub_load, "activated"), resolved(json::array()));
    EXPECT_EQ(pages.eval(sub_load, "keys"), resolved(json::array()));

    // On its own window the same menu takes the keys typed there, and only its page hears them.
    EXPECT_EQ(pages.call(sub_load, "plugin:menu|set_as_window_menu",
                         {{"rid", menu}, {"label", "private-s"}}),
              resolved(nullptr));
    type_into("Second", kSecret);
    EXPECT_EQ(pages.eval(sub_load, "grown(activated, 7)"),
              resolved({"k-s@private-s", "k-e@private-s", "k-c@private-s", "k-r@private-s",
                        "k-e@private-s", "k-t@private-s", "k-Enter@private-s"}));
    EXPECT_EQ(pages.eval(main_load, "keys.length"), resolved(7));
    // The application's menu is the own page's to set.
    const json own_menu = pages.call(main_load, "plugin:menu|new", {{"kind", "menu"}});
    ASSERT_EQ(own_menu.value("ok", false), true) << own_menu;
    EXPECT_EQ(pages.call(main_load, "plugin:menu|set_as_app_menu", {{"rid", own_menu.at("value")}}),
              resolved(nullptr));
}

// Every id from 0 to 60, as a page would scan them with `command`: what each page finds (id to
// answer) and the answers that are neither a find nor the unknown-id refusal `unknown` + id.
std::string scan(const std::string& command, const std::string& unknown) {
    return "(function () {"
           "  var found = {}, odd = [];"
           "  function from(rid) {"
           "    if (rid > 60) return Promise.resolve({found: found, odd: odd});"
           "    return e2e.invoke(" +
           json(command).dump() +
           ", {rid: rid}).then(function (r) {"
           "      if (r.ok) found[rid] = r.value;"
           "      else if (r.error !== " +
           json(unknown).dump() +
           " + rid) odd.push(r.error);"
           "      return from(rid + 1);"
           "    });"
           "  }"
           "  return from(0);"
           "})()";
}

TEST_F(OwnWindowTest, APageFindsAndClosesOnlyItsOwnResources) {
    open_two_windows();
    const json mine = pages.call(main_load, "plugin:menu|new",
                                 {{"kind", "item"}, {"id", "mine"}, {"text", "Main item"}});
    const json theirs = pages.call(sub_load, "plugin:menu|new",
                                   {{"kind", "item"}, {"id", "theirs"}, {"text", "Sub item"}});
    ASSERT_EQ(mine.value("ok", false), true) << mine;
    ASSERT_EQ(theirs.value("ok", false), true) << theirs;
    const std::string main_rid = mine.at("value").dump(), sub_rid = theirs.at("value").dump();
    ASSERT_LE(mine.at("value").get<int>(), 60);
    ASSERT_LE(theirs.at("value").get<int>(), 60);

    const std::string text_scan = scan("plugin:menu|text", "plugin menu: no resource has the id ");
    EXPECT_EQ(pages.eval(sub_load, text_scan),
              resolved({{"found", {{sub_rid, "Sub item"}}}, {"odd", json::array()}}));
    EXPECT_EQ(pages.eval(main_load, text_scan),
              resolved({{"found", {{main_rid, "Main item"}}}, {"odd", json::array()}}));
    EXPECT_EQ(pages.eval(sub_load, scan("plugin:resources|close",
                                        "plugin resources: no resource has the id ")),
              resolved({{"found", {{sub_rid, nullptr}}}, {"odd", json::array()}}));

    // Main's item is still there for main's page, which closes it itself.
    EXPECT_EQ(pages.call(main_load, "plugin:menu|text", {{"rid", mine.at("value")}}),
              resolved("Main item"));
    EXPECT_EQ(pages.call(main_load, "plugin:resources|close", {{"rid", mine.at("value")}}),
              resolved(nullptr));
    EXPECT_EQ(pages.call(main_load, "plugin:menu|text", {{"rid", mine.at("value")}}),
              rejected("plugin menu: no resource has the id " + main_rid));
}

TEST_F(OwnWindowTest, AnotherPageCannotToggleMainsMaximizedState) {
    open_two_windows();
    ASSERT_TRUE(titled("Sorvil", [](const test::XWindow& w) { return w.maximized(); }));
    EXPECT_EQ(pages.call(sub_load, "plugin:window|internal_toggle_maximize", {{"label", "main"}}),
              rejected("plugin window: " + kNotOwnMain));
    // Time for the window manager to carry out a request that must not have been made.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(titled("Sorvil", [](const test::XWindow& w) { return w.maximized(); }));
    // Queries of another window stay.
    EXPECT_EQ(pages.call(sub_load, "plugin:window|is_maximized", {{"label", "main"}}),
              resolved(true));

    // The page's own window, by its label or without one.
    EXPECT_EQ(
        pages.call(sub_load, "plugin:window|internal_toggle_maximize", {{"label", "private-s"}}),
        resolved(nullptr));
    EXPECT_TRUE(titled("Second", [](const test::XWindow& w) { return w.maximized(); }));
    EXPECT_EQ(pages.call(sub_load, "plugin:window|internal_toggle_maximize"), resolved(nullptr));
    EXPECT_TRUE(titled("Second", [](const test::XWindow& w) { return !w.maximized(); }));
    EXPECT_TRUE(titled("Sorvil", [](const test::XWindow& w) { return w.maximized(); }));
}

TEST_F(CorePluginsTest, ThePanelPageReachesTheImageAndMenuPlugins) {
    server.set_script(R"(
        var got = {};
        e2e.invoke("plugin:image|new", {rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1}).then(function (image) {
            return e2e.invoke("plugin:image|size", {rid: image.value});
        }).then(function (size) {
            got.size = size;
            return e2e.invoke("plugin:menu|create_default", {});
        }).then(function (menu) {
            got.menu = menu.ok;
            return e2e.invoke("plugin:menu|set_as_window_menu", {rid: menu.value});
        }).then(function (bar) {
            got.bar = bar;
            return e2e.invoke("plugin:menu|set_as_help_menu_for_nsapp", {rid: 1});
        }).then(function (mac) {
            got.mac = mac;
            e2e.report("plugins", got);
        });
    )");
    auto& shell = start_shell({}, {{"ORVEX_SHARED_SIGNIN", "0"}});
    auto report = wait_kind("plugins");
    ASSERT_TRUE(report) << shell.err();
    const json& got = report->at("data");
    EXPECT_EQ(got["size"], json::parse(R"({"ok":true,"value":{"width":2,"height":1}})"));
    EXPECT_EQ(got["menu"], true);
    EXPECT_EQ(got["bar"], json::parse(R"({"ok":true,"value":null})"));
    EXPECT_EQ(
        got["mac"],
        json::parse(
            R"({"ok":false,"error":"plugin menu: set_as_help_menu_for_nsapp is not supported on this platform"})"));
}

}  // namespace
}  // namespace orvex::e2e
