// The window commands as the page calls them, read from the real windows on the virtual
// display (1920 x 1080, with a window manager): `orvex_window_ctl` on the page's own window,
// and `orvex_open_window` opening further windows on the panel's host.
#include <algorithm>

#include "page_steps.hpp"

namespace orvex::e2e {
namespace {

using WindowCheck = std::function<bool(const test::XWindow&)>;

WindowCheck sized(int width, int height) {
    return [=](const test::XWindow& w) {
        return w.width == width && w.height == height && !w.maximized() &&
               !w.has_state("_NET_WM_STATE_FULLSCREEN");
    };
}
bool maximized(const test::XWindow& w) { return w.maximized(); }
bool fullscreen(const test::XWindow& w) { return w.has_state("_NET_WM_STATE_FULLSCREEN"); }

std::string describe(const std::optional<test::XWindow>& w) {
    if (!w) return "no window";
    std::string s = w->name + " " + std::to_string(w->width) + "x" + std::to_string(w->height);
    for (const auto& st : w->state) s += " " + st;
    return s;
}

struct CtlStep {
    const char* what;
    json calls;
    json answers;
    WindowCheck check;  // the window once the calls are answered
    bool stays;         // ... and for a while after (the ops that must be no toggles)
};

class WindowCommandsTest : public ShellTest {
protected:
    std::optional<test::XWindow> titled(const AppProcess& shell, const std::string& title,
                                        const WindowCheck& check = {}) {
        return wait_window(
            shell, [&](const test::XWindow& w) { return w.name == title && (!check || check(w)); });
    }

    // The window keeps to check for a second: time for the window manager to carry out a
    // request that the command must not have made.
    bool keeps(const AppProcess& shell, const std::string& title, const WindowCheck& check) {
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < end) {
            bool seen = false;
            for (const auto& w : test::windows_of(shell.pid())) {
                if (w.name != title) continue;
                if (!check(w)) return false;
                seen = true;
            }
            if (!seen) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
};

TEST_F(WindowCommandsTest, CtlFromThePageSetsTheRealWindow) {
    const json unknown = rejected("orvex_window_ctl: unknown op");
    const std::vector<CtlStep> steps = {
        // The window "main" opens maximized. Each call waits until the window manager has
        // carried out the one before, so that a toggle would show.
        {"maximize on a maximized window",
         json::parse(R"([{"op":"maximize"}])"),
         {resolved(nullptr)},
         maximized,
         true},
        {"fullscreen",
         json::parse(R"([{"op":"fullscreen"}])"),
         {resolved(nullptr)},
         fullscreen,
         false},
        {"fullscreen on a fullscreen window",
         json::parse(R"([{"op":"fullscreen"}])"),
         {resolved(nullptr)},
         fullscreen,
         true},
        {"size without values leaves both states",
         json::parse(R"([{"op":"size"}])"),
         {resolved(nullptr)},
         sized(1280, 800),
         false},
        // Bounded to 320 x 240, then held at the window's own minimum.
        {"size with small values",
         json::parse(R"([{"op":"size","width":100,"height":100}])"),
         {resolved(nullptr)},
         sized(480, 360),
         false},
        {"size with huge values",
         json::parse(R"([{"op":"size","width":10000,"height":5000}])"),
         {resolved(nullptr)},
         sized(7680, 4320),
         false},
        {"an unknown op and one in capitals",
         json::parse(R"([{"op":"resize"},{"op":"SIZE","width":900}])"),
         {unknown, unknown},
         sized(7680, 4320),
         true},
    };
    json plan = json::array();
    for (const auto& s : steps) {
        json calls = json::array();
        for (const auto& args : s.calls) calls.push_back(call("orvex_window_ctl", args));
        plan.push_back(calls);
    }
    PageSteps page_steps(server);
    server.set_script("ctl", PageSteps::calls(plan));
    auto& shell =
        start_shell({server.panel_address() + "&e2e=ctl"}, {{"ORVEX_SHARED_SIGNIN", "0"}});
    ASSERT_TRUE(titled(shell, "Sorvil", maximized)) << "the window did not open maximized";
    ASSERT_TRUE(wait_load());

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        SCOPED_TRACE(s.what);
        const int n = static_cast<int>(i + 1);
        EXPECT_EQ(page_steps.run(n)["answers"], s.answers);
        auto w = titled(shell, "Sorvil", s.check);
        EXPECT_TRUE(w) << describe(titled(shell, "Sorvil"));
        if (w && s.stays) {
            EXPECT_TRUE(keeps(shell, "Sorvil", s.check)) << describe(titled(shell, "Sorvil"));
        }
    }
}

// The opener calls `orvex_open_window` in steps; the pages of the windows it opens report what
// their first script saw, their focus, and (in the game window) every command's answer.
constexpr const char* kOpener = R"(
    var origin = location.origin;
    step(1).then(function () {
        return e2e.invoke("orvex_open_window", {url: origin + "/app/zuzave?e2e=second", label: "private-e2e",
                                                title: "Second window", width: 700, height: 500});
    }).then(function (r) {
        return e2e.report("opened", r);
    }).then(function () {
        return step(3);
    }).then(function () {
        return e2e.invoke("orvex_window_ctl", {op: "front"});
    }).then(function () {
        function focused(tries) {
            if (document.hasFocus() || tries === 0) return Promise.resolve(document.hasFocus());
            return e2e.sleep(100).then(function () { return focused(tries - 1); });
        }
        return focused(100);
    }).then(function (focused) {
        return e2e.report("front", focused);
    }).then(function () {
        return e2e.invoke("orvex_open_window", {url: origin + "/app/zuzave?e2e=other", label: "private-e2e",
                                                title: "Other title", width: 900, height: 900});
    }).then(function (r) {
        return e2e.report("reopened", r);
    }).then(function () {
        return step(4);
    }).then(function () {
        return e2e.invoke("orvex_open_window", {url: origin + "/app/zuzave?e2e=game", title: "Game"});
    }).then(function (r) {
        return e2e.report("game-opened", r);
    });
)";

constexpr const char* kSecond = R"(
    window.addEventListener("focus", function () { e2e.report("focus"); });
    step(2).then(function () {
        return e2e.invoke("orvex_window_ctl", {op: "size", width: 100, height: 100});
    }).then(function (r) {
        return e2e.report("second-size", r);
    });
)";

constexpr const char* kGame = R"(
    var names = COMMANDS;
    Promise.all(names.map(function (name) { return e2e.invoke(name, {}); })).then(function (answers) {
        var out = {};
        names.forEach(function (name, i) { out[name] = answers[i]; });
        return e2e.report("game", out);
    });
)";

TEST_F(WindowCommandsTest, OpenWindowFromThePage) {
    PageSteps page_steps(server);
    const std::vector<std::string> commands = {"tts_stop",
                                               "tts_speak",
                                               "tts_available",
                                               "orvex_gate_open",
                                               "orvex_gate_show",
                                               "orvex_app_ready",
                                               "orvex_window_ctl",
                                               "orvex_open_window",
                                               "orvex_signin_mint",
                                               "orvex_update_begin",
                                               "orvex_update_chunk",
                                               "orvex_signin_share",
                                               "orvex_signin_state",
                                               "orvex_signin_forget",
                                               "orvex_update_install",
                                               "orvex_open_app_window",
                                               "orvex_signin_forget_here",
                                               "kelo_devtools",
                                               "kelo_private_window",
                                               "kelo_set_options",
                                               "plugin:event|listen",
                                               "plugin:window|close"};
    server.set_script("opener", PageSteps::scenario(kOpener));
    server.set_script("second", PageSteps::scenario(kSecond));
    server.set_script("game", "var COMMANDS = " + json(commands).dump() + ";\n" + kGame);
    // A start address of its own: the new windows get the built-in panel address instead.
    const std::string start = server.panel_address() + "&e2e=opener";
    auto& shell = start_shell({start}, {{"ORVEX_SHARED_SIGNIN", "0"}, {"LANG", "de_DE.UTF-8"}});
    ASSERT_TRUE(titled(shell, "Sorvil"));
    auto main_load = wait_load(
        [](const json& r) { return r["href"].get<std::string>().ends_with("e2e=opener"); });
    ASSERT_TRUE(main_load);
    EXPECT_EQ(main_load->at("first")["panel_url"], start);
    EXPECT_EQ(main_load->at("first")["boot_lang"], "de");

    // A new window with the given label, title and size, on the panel's host.
    page_steps.allow(1);
    auto opened = wait_kind("opened");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->at("data"), resolved(nullptr));
    EXPECT_TRUE(titled(shell, "Second window", sized(700, 500)))
        << describe(titled(shell, "Second window"));
    auto second = wait_load(
        [](const json& r) { return r["href"].get<std::string>().ends_with("e2e=second"); });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->at("first")["panel_url"], server.panel_address());
    EXPECT_TRUE(second->at("first")["boot_lang"].is_null()) << second->at("first");
    EXPECT_EQ(second->at("first")["desktop"], "boolean");

    // Its page may call the window commands: the label "private-e2e" is granted.
    page_steps.allow(2);
    auto second_size = wait_kind("second-size");
    ASSERT_TRUE(second_size);
    EXPECT_EQ(second_size->at("data"), resolved(nullptr));
    EXPECT_TRUE(titled(shell, "Second window", sized(320, 240)))
        << describe(titled(shell, "Second window"));

    // The same label again, once the main window has the focus: the existing window comes to
    // the front and keeps its page, title and size.
    page_steps.allow(3);
    auto front = wait_kind("front");
    ASSERT_TRUE(front);
    ASSERT_EQ(front->at("data"), true) << "the main window did not get the focus";
    auto reopened = wait_kind("reopened");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->at("data"), resolved(nullptr));
    const auto focus_after_front = [&] {
        bool after = false;
        for (const auto& r : server.reports()) {
            if (r.value("kind", "") == "front") after = true;
            if (after && r.value("kind", "") == "focus") return true;
        }
        return false;
    };
    EXPECT_TRUE(wait_until(focus_after_front)) << "the second window did not come to the front";
    EXPECT_TRUE(keeps(shell, "Second window", sized(320, 240)));
    std::vector<std::string> titles;
    for (const auto& w : test::windows_of(shell.pid())) titles.push_back(w.name);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Second window", "Sorvil"}));
    for (const auto& r : server.page_requests())
        EXPECT_EQ(r.target.find("e2e=other"), std::string::npos);

    // Without a label the window is "orvex-game": it carries the bridge, but its page is
    // granted no command at all.
    page_steps.allow(4);
    auto game_opened = wait_kind("game-opened");
    ASSERT_TRUE(game_opened);
    EXPECT_EQ(game_opened->at("data"), resolved(nullptr));
    EXPECT_TRUE(titled(shell, "Game", sized(1280, 800))) << describe(titled(shell, "Game"));
    auto game = wait_kind("game");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->at("first")["desktop"], "boolean");
    EXPECT_EQ(game->at("first")["panel_url"], server.panel_address());
    for (const auto& name : commands) {
        EXPECT_EQ(game->at("data")[name], rejected("Command " + name + " not allowed by ACL"))
            << name;
    }
    titles.clear();
    for (const auto& w : test::windows_of(shell.pid())) titles.push_back(w.name);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Game", "Second window", "Sorvil"}));
}

// "main" is the window that start-up made. While it is open, another window's page that asks
// for "main" brings it to the front; once it has closed, the call is refused and no second
// "main" is built.
TEST_F(WindowCommandsTest, NoPageBuildsASecondMain) {
    PageSteps page_steps(server);
    const std::string private_page =
        server.page_address("/app/zuzave?standalone=1&window=private", "private");
    const json to_main = {
        {"url", server.page_address("/app/zuzave?standalone=1&window=second-main")},
        {"label", "main"}};
    const json none = json::array();
    server.set_script("main",
                      PageSteps::calls(json::array(
                          {json::array({call("orvex_open_window",
                                             {{"url", private_page}, {"label", "private-s"}})}),
                           none, json::array({call("orvex_window_ctl", {{"op", "close"}})})})));
    server.set_script(
        "private",
        PageSteps::calls(json::array({none, json::array({call("orvex_open_window", to_main)}), none,
                                      json::array({call("orvex_open_window", to_main)})})));
    auto& shell = start_shell({server.panel_address() + "&window=main&e2e=main"},
                              {{"ORVEX_SHARED_SIGNIN", "0"}});
    ASSERT_TRUE(titled(shell, "Sorvil"));
    auto run = [&](int n, const std::string& which) {
        page_steps.allow(n);
        auto r = server.wait_report(
            [&](const json& r) {
                return r.value("kind", "") == "step" && r["data"]["n"] == n &&
                       r.value("href", "").find("window=" + which + "&") != std::string::npos;
            },
            kWait);
        EXPECT_TRUE(r) << which << " step " << n << " did not report";
        return r ? r->at("data").at("answers") : json();
    };
    EXPECT_EQ(run(1, "main"), json::array({resolved(nullptr)}));
    ASSERT_TRUE(wait_load([](const json& r) {
        return r.value("href", "").find("window=private&") != std::string::npos;
    }));
    // The control: "main" is there, and is shown; nothing new is built.
    EXPECT_EQ(run(2, "private"), json::array({resolved(nullptr)}));
    EXPECT_EQ(test::windows_of(shell.pid()).size(), 2u);

    page_steps.allow(3);
    ASSERT_TRUE(wait_until([&] { return test::windows_of(shell.pid()).size() == 1; }))
        << "main did not close";
    EXPECT_EQ(run(4, "private"),
              json::array({rejected("orvex_open_window: the main window is closed")}));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(test::windows_of(shell.pid()).size(), 1u);
    EXPECT_TRUE(shell.running());
    for (const auto& r : server.page_requests())
        EXPECT_EQ(r.target.find("window=second-main"), std::string::npos);
}

}  // namespace
}  // namespace orvex::e2e
