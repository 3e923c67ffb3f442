// The window "main" as the desktop and its first page see it: title by locale, maximized with
// its restored and minimum sizes, the two page globals set before the page's first script, and
// one window per shell process.
#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

constexpr const char* kPersianName = "\xd8\xb3\xd8\xb1\xd9\x88\xdb\x8c\xd9\x84";

struct LocaleCase {
    const char* what;
    EnvChanges env;
    const char* boot_lang;
    bool persian_title;
};

class WindowTest : public ShellTest {};

std::map<std::string, std::string> process_environment(int pid) {
    const std::string text = test::read_file("/proc/" + std::to_string(pid) + "/environ");
    std::map<std::string, std::string> env;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\0', at), text.size());
        const std::string kv = text.substr(at, end - at);
        if (auto eq = kv.find('='); eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        at = end + 1;
    }
    return env;
}

// The title and the boot language read the locale by different rules; these cases tell them
// apart (the C locale names the title's language but is no two-letter boot language, and
// LANGUAGE counts for the title only).
TEST_F(WindowTest, TitleAndBootLanguageFollowTheLocale) {
    const std::vector<LocaleCase> cases = {
        {"nothing set", {}, "", false},
        {"Persian LANG", {{"LANG", "fa_IR.UTF-8"}}, "fa", true},
        {"LC_ALL first, lower-cased", {{"LC_ALL", "EN_us"}, {"LANG", "fa_IR.UTF-8"}}, "en", false},
        {"C locale before Persian LANG",
         {{"LC_ALL", "C.UTF-8"}, {"LANG", "fa_IR.UTF-8"}},
         "fa",
         false},
        {"LANGUAGE decides the title only",
         {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}},
         "en",
         true},
        {"three-letter language", {{"LANG", "fil_PH"}}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear();
        EnvChanges env = c.env;
        env["ORVEX_SHARED_SIGNIN"] = "0";
        auto& shell = start_shell({}, env);
        auto window = wait_window(shell, [](const test::XWindow& w) { return w.maximized(); });
        ASSERT_TRUE(window) << "no maximized window";
        EXPECT_EQ(window->name, c.persian_title ? kPersianName : "Sorvil");
        auto load = wait_load();
        ASSERT_TRUE(load);
        EXPECT_EQ(load->at("first").at("boot_lang"), c.boot_lang);
        EXPECT_EQ(load->at("first").at("panel_url"), server.panel_address());
        shell.stop();
    }
}

// The init script runs before the page's own first script: the page's very first statement
// already sees both globals, the bridge and the framework's page API.
TEST_F(WindowTest, GlobalsAreSetBeforeThePagesFirstScriptOnEveryLoad) {
    server.set_script("second", "");
    server.set_script(R"(
        if (e2e.load === 1) e2e.go("/app/zuzave?standalone=1&e2e=second");
    )");
    auto& shell = start_shell({}, {{"ORVEX_SHARED_SIGNIN", "0"}, {"LANG", "de_DE.UTF-8"}});
    auto first = wait_load([](const json& r) { return r["load"] == 1; });
    auto second = wait_load([](const json& r) { return r["load"] == 2; });
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    for (const auto& r : {*first, *second}) {
        const auto& f = r.at("first");
        EXPECT_EQ(f.at("panel_url"), server.panel_address());
        EXPECT_EQ(f.at("boot_lang"), "de");
        EXPECT_EQ(f.at("shell"), "object");
        EXPECT_EQ(f.at("desktop"), "boolean");
    }
    EXPECT_EQ(first->at("href"), server.panel_address());
    EXPECT_EQ(second->at("href"), server.page_address("/app/zuzave?standalone=1", "second"));
    EXPECT_EQ(shell.err().find("Failed to setup app"), std::string::npos);
}

TEST_F(WindowTest, OpensMaximizedAndRestoresToItsOwnSize) {
    auto& shell = start_shell({}, {{"ORVEX_SHARED_SIGNIN", "0"}});
    auto window = wait_window(shell, [](const test::XWindow& w) { return w.maximized(); });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->min_width, 480);
    EXPECT_EQ(window->min_height, 360);
    EXPECT_GT(window->width, 1280);  // the virtual screen is 1920 x 1080
    ASSERT_TRUE(wait_load());

    ASSERT_TRUE(test::set_maximized(*window, false));
    auto restored = wait_window(shell, [](const test::XWindow& w) {
        return !w.has_state("_NET_WM_STATE_MAXIMIZED_VERT") && w.width == 1280 && w.height == 800;
    });
    EXPECT_TRUE(restored) << "not restored to 1280 x 800";
}

// The variables the framework's renderer reads are settled before WebKit starts, so its web
// processes inherit them: an absent one becomes "1", a present one keeps its value.
TEST_F(WindowTest, RendererSettingsReachTheWebProcesses) {
    auto& shell = start_shell({}, {{"ORVEX_SHARED_SIGNIN", "0"},
                                   {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt},
                                   {"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}});
    ASSERT_TRUE(wait_load());
    std::optional<std::map<std::string, std::string>> env;
    for (int pid : shell.tree()) {
        if (test::read_file("/proc/" + std::to_string(pid) + "/comm")
                .starts_with("WebKitWebProces"))
            env = process_environment(pid);
    }
    ASSERT_TRUE(env) << "no web process in the shell's process tree";
    EXPECT_EQ((*env)["WEBKIT_DISABLE_DMABUF_RENDERER"], "1");
    EXPECT_EQ((*env)["WEBKIT_DISABLE_COMPOSITING_MODE"], "0");
}

// Every shell process runs its own application and window: a second start never hands over
// to the first.
TEST_F(WindowTest, EachShellProcessOpensItsOwnWindow) {
    auto& a = start_shell();
    auto& b = start_shell();
    auto wa = wait_window(a);
    auto wb = wait_window(b);
    ASSERT_TRUE(wa);
    ASSERT_TRUE(wb);
    EXPECT_NE(wa->id, wb->id);
    ASSERT_TRUE(wait_until([&] { return load_reports() >= 2; }));
    EXPECT_TRUE(a.running());
    EXPECT_TRUE(b.running());
    EXPECT_EQ(test::windows_of(a.pid()).size(), 1u);
    EXPECT_EQ(test::windows_of(b.pid()).size(), 1u);
}

// The state flag needs no display: it answers and ends before any window could open.
TEST_F(WindowTest, StateFlagAnswersWithoutADisplay) {
    const EnvChanges no_display = {
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XAUTHORITY", std::nullopt}};
    auto r = run_shell({"--orvex-signin-state"}, no_display);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed out\n");

    store_record("user_e2e", "rt-e2e-stored-0123456789");
    r = run_shell({"https://localhost/app/zuzave", "--orvex-signin-state"}, no_display);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "shared sign-in: signed in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(server.platform().requests().empty());
}

}  // namespace
}  // namespace orvex::e2e
