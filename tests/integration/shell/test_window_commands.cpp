// The window commands on real windows under a window manager: `orvex_window_ctl` on the
// caller's window, and `orvex_open_window` opening pages of the panel's host that local fake
// platforms serve over HTTPS (the panel on https://localhost:PORT, the same host on a second
// port, and 127.0.0.1 as a host of its own). The commands are called from the test thread, off
// the main thread, as the dispatcher's tasks call them.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fake_platform.hpp"
#include "gui_harness.hpp"
#include "main/app_commands.hpp"
#include "main/window_commands.hpp"
#include "platform.hpp"

namespace {

using namespace fwt;
using fw::Size;
using fw::Window;
using orvex::OpenWindowArgs;
using orvex::WindowCtlArgs;
using orvex::test::FakePlatform;
using orvex::test::RecordedRequest;
using orvex::test::Reply;

FakePlatform* g_panel = nullptr;  // the panel's platform
FakePlatform* g_other = nullptr;  // another server, on the panel's host name too

std::string panel_origin() { return "https://localhost:" + std::to_string(g_panel->port()); }
std::string other_origin() { return "https://localhost:" + std::to_string(g_other->port()); }

Reply page(const RecordedRequest& r) {
    return Reply::text(200, "<!doctype html><title>" + r.path + "</title><p>page</p>",
                       "text/html; charset=utf-8");
}

bool requested(FakePlatform& server, const std::string& path) {
    return !server.requests_to(path).empty();
}

// A window of the test's own, shown at its size; closed at the end of the test.
struct TestWindow {
    Window w;
    TestWindow(const std::string& label, const std::string& url, Size size = {640, 480},
               std::optional<Size> min_size = {})
        : w(open(label, url, size, min_size)) {}
    ~TestWindow() { (void)w.close(); }
    Window* operator->() { return &w; }

    static Window open(const std::string& label, const std::string& url, Size size,
                       std::optional<Size> min_size) {
        fw::WindowOptions o;
        o.label = label;
        o.title = label;
        o.address = fw::WindowAddress::external(url);
        o.inner_size = size;
        o.min_inner_size = min_size;
        auto r = app().create_window(std::move(o));
        if (!r) throw std::runtime_error(r.error());
        Window w = *r;
        if (!wait_until([&] { return *w.is_visible() && *w.inner_size() == size; }))
            throw std::runtime_error("window " + label + " did not show");
        return w;
    }
};

// Closes the window of that label at the end of a test, however it was opened.
struct Closing {
    std::string label;
    ~Closing() {
        if (auto w = app().window(label)) (void)w->close();
    }
};

fw::Result<void> ctl(Window w, std::string op, std::optional<double> width = {},
                     std::optional<double> height = {}) {
    return orvex::orvex_window_ctl(w, {std::move(op), width, height});
}

bool has_size(Window& w, Size s) { return w.inner_size().value() == s; }

bool centred(Window& w) {
    auto p = *w.outer_position();
    auto s = *w.outer_size();
    return std::abs(p.x - (1920 - s.width) / 2) <= 2 && std::abs(p.y - (1080 - s.height) / 2) <= 2;
}

// ---- orvex_window_ctl ----

// The window ends at that inner size, centred on the screen, neither maximized nor fullscreen.
::testing::AssertionResult settles_at(Window& w, Size size) {
    if (wait_until([&] {
            return has_size(w, size) && !*w.is_maximized() && !*w.is_fullscreen() && centred(w);
        }))
        return ::testing::AssertionSuccess();
    auto s = *w.inner_size();
    auto p = *w.outer_position();
    auto o = *w.outer_size();
    return ::testing::AssertionFailure()
           << "inner " << s.width << "x" << s.height << ", outer " << o.width << "x" << o.height
           << " at " << p.x << "," << p.y << (*w.is_maximized() ? ", maximized" : "")
           << (*w.is_fullscreen() ? ", fullscreen" : "");
}

TEST(WindowCtlSize, DefaultSizeCentredAndOutOfEveryFullScreenState) {
    TestWindow t("ctl-size", "about:blank");
    Window& w = t.w;
    ASSERT_TRUE(ctl(w, "size"));
    EXPECT_TRUE(settles_at(w, {1280, 800}));

    // From a maximized window.
    ASSERT_TRUE(w.set_inner_size({700, 500}));
    ASSERT_TRUE(wait_until([&] { return has_size(w, {700, 500}); }));
    ASSERT_TRUE(w.maximize());
    ASSERT_TRUE(wait_until([&] { return *w.is_maximized(); }));
    ASSERT_TRUE(ctl(w, "size"));
    EXPECT_TRUE(settles_at(w, {1280, 800}));

    // From a fullscreen one, given a size.
    ASSERT_TRUE(w.set_fullscreen(true));
    ASSERT_TRUE(wait_until([&] { return *w.is_fullscreen() && has_size(w, {1920, 1080}); }));
    ASSERT_TRUE(ctl(w, "size", 1000, 600));
    EXPECT_TRUE(settles_at(w, {1000, 600}));

    // As the window "main" goes: opened maximized, then made fullscreen by its page.
    ASSERT_TRUE(w.maximize());
    ASSERT_TRUE(wait_until([&] { return *w.is_maximized(); }));
    ASSERT_TRUE(ctl(w, "fullscreen"));
    ASSERT_TRUE(wait_until([&] { return *w.is_fullscreen() && has_size(w, {1920, 1080}); }));
    ASSERT_TRUE(ctl(w, "size", 900, 700));
    EXPECT_TRUE(settles_at(w, {900, 700}));
}

TEST(WindowCtlSize, ClampsToTheBounds) {
    TestWindow t("ctl-clamp", "about:blank");
    Window& w = t.w;
    ASSERT_TRUE(ctl(w, "size", 100, 100));
    EXPECT_TRUE(wait_until([&] {
        return has_size(w, {320, 240});
    })) << w.inner_size()->width
        << "x" << w.inner_size()->height;
    // JSON carries no NaN, but one must never reach the conversion to whole pixels.
    ASSERT_TRUE(ctl(w, "size", std::nan(""), 500));
    EXPECT_TRUE(wait_until([&] {
        return has_size(w, {320, 500});
    })) << w.inner_size()->width
        << "x" << w.inner_size()->height;
    // Beyond the display, which the window manager allows.
    ASSERT_TRUE(ctl(w, "size", 10000, 5000));
    EXPECT_TRUE(wait_until([&] {
        return has_size(w, {7680, 4320});
    })) << w.inner_size()->width
        << "x" << w.inner_size()->height;
}

TEST(WindowCtlSize, AWindowsMinimumHoldsAndTheCallStillEnds) {
    // As the window "main", which cannot shrink below 480 x 360: the size is held at the
    // minimum, and the call does not wait for a size the window never takes.
    TestWindow t("ctl-min", "about:blank", {640, 480}, Size{480, 360});
    Window& w = t.w;
    ASSERT_TRUE(ctl(w, "size", 100, 100));
    EXPECT_TRUE(wait_until([&] {
        return has_size(w, {480, 360});
    })) << w.inner_size()->width
        << "x" << w.inner_size()->height;
}

TEST(WindowCtl, UnknownOpsAreRejectedAndTouchNothing) {
    TestWindow t("ctl-unknown", "about:blank");
    Window& w = t.w;
    for (std::string op : {"SIZE", "Size", "size ", "", "resize", "close\n", "toggle"}) {
        auto r = ctl(w, op, 1000, 700);
        ASSERT_FALSE(r) << op;
        EXPECT_EQ(r.error(), "orvex_window_ctl: unknown op") << op;
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(w.is_open());
    EXPECT_TRUE(has_size(w, {640, 480}));
    EXPECT_FALSE(*w.is_maximized());
}

TEST(WindowCtl, FrameMaximizeAndFullscreenAreNoToggles) {
    TestWindow t("ctl-states", "about:blank");
    Window& w = t.w;
    ASSERT_TRUE(ctl(w, "frameless"));
    EXPECT_FALSE(*w.is_decorated());
    ASSERT_TRUE(ctl(w, "frameless"));
    EXPECT_FALSE(*w.is_decorated());
    ASSERT_TRUE(ctl(w, "framed"));
    EXPECT_TRUE(*w.is_decorated());

    ASSERT_TRUE(ctl(w, "maximize"));
    ASSERT_TRUE(wait_until([&] { return *w.is_maximized(); }));
    ASSERT_TRUE(ctl(w, "maximize"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(*w.is_maximized());

    ASSERT_TRUE(ctl(w, "fullscreen"));
    ASSERT_TRUE(wait_until([&] { return *w.is_fullscreen(); }));
    ASSERT_TRUE(ctl(w, "fullscreen"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(*w.is_fullscreen());
    EXPECT_TRUE(has_size(w, {1920, 1080}));
}

TEST(WindowCtl, FrontShowsAndFocuses) {
    TestWindow a("ctl-front-a", "about:blank");
    TestWindow b("ctl-front-b", "about:blank");
    ASSERT_TRUE(wait_until([&] { return *b->is_focused(); }));
    ASSERT_TRUE(a->hide());
    ASSERT_TRUE(ctl(a.w, "front"));
    EXPECT_TRUE(*a->is_visible());
    EXPECT_TRUE(wait_until([&] { return *a->is_focused(); }));
    EXPECT_FALSE(*b->is_focused());
}

TEST(WindowCtl, CloseClosesAndAClosedWindowFailsWithTheFrameworksText) {
    TestWindow t("ctl-close", "about:blank");
    ASSERT_TRUE(ctl(t.w, "close"));
    EXPECT_FALSE(t->is_open());
    EXPECT_FALSE(app().window("ctl-close"));
    const std::string closed = "window \"ctl-close\" is closed";
    for (std::string op :
         {"size", "close", "front", "framed", "frameless", "maximize", "fullscreen"}) {
        auto r = ctl(t.w, op);
        ASSERT_FALSE(r) << op;
        EXPECT_EQ(r.error(), closed) << op;
    }
    // The op is checked first.
    EXPECT_EQ(ctl(t.w, "SIZE").error(), "orvex_window_ctl: unknown op");
}

// ---- orvex_open_window ----

fw::Result<void> open(OpenWindowArgs args) { return orvex::orvex_open_window(app(), args); }

TEST(OpenWindow, RefusesOtherSchemesHostsAndNonAddresses) {
    const auto before = app().windows().size();
    const std::string port = std::to_string(g_panel->port());
    struct Case {
        std::string url, error;
    } cases[] = {
        {"http://localhost:" + port + "/app/zuzave/plain",
         "orvex_open_window: foreign host refused"},
        {"https://127.0.0.1:" + port + "/app/zuzave/by-ip",
         "orvex_open_window: foreign host refused"},
        {"https://sub.localhost:" + port + "/app/zuzave/sub",
         "orvex_open_window: foreign host refused"},
        {"not a url", "orvex_open_window: bad address"},
        {"/app/zuzave/relative", "orvex_open_window: bad address"},
    };
    for (const auto& c : cases) {
        auto r = open({.url = c.url, .label = "refused"});
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(r.error(), c.error) << c.url;
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(app().windows().size(), before);
    EXPECT_FALSE(app().window("refused"));
    EXPECT_FALSE(requested(*g_panel, "/app/zuzave/by-ip"));
    EXPECT_FALSE(requested(*g_panel, "/app/zuzave/plain"));
}

TEST(OpenWindow, NewWindowWithBoundedSizeDefaultTitleAndTheBridge) {
    Closing closing{"MyGame2"};
    const std::string port = std::to_string(g_panel->port());
    ASSERT_TRUE(open({.url = "HTTPS://LOCALHOST:" + port + "/app/zuzave/x/../game?id=1",
                      .width = 100,
                      .height = 100,
                      .label = "My Game #2"}));
    auto w = app().window("MyGame2");
    ASSERT_TRUE(w);
    const std::string address = panel_origin() + "/app/zuzave/game?id=1";
    ASSERT_TRUE(wait_loaded(*w, address)) << w->current_address().value();
    EXPECT_EQ(g_panel->requests_to("/app/zuzave/game").at(0).target, "/app/zuzave/game?id=1");
    EXPECT_TRUE(wait_until([&] {
        return has_size(*w, {480, 360});
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
    EXPECT_EQ(*w->title(), orvex::default_window_title());
    EXPECT_TRUE(wait_until([&] { return *w->is_focused(); }));

    auto globals = eval(*w,
                        "[window.__QV_PANEL_URL, '__QV_BOOT_LANG' in window, "
                        "window.__ORVEX_DESKTOP__ === true]");
    ASSERT_TRUE(globals) << globals.error();
    EXPECT_EQ(nlohmann::json::parse(*globals),
              nlohmann::json::array({orvex::panel_address(), false, true}));
    EXPECT_EQ(orvex::panel_address().rfind(panel_origin() + "/app/zuzave?", 0), 0u);
}

TEST(OpenWindow, DefaultLabelDefaultSizeAndAnEmptyTitle) {
    Closing closing{"orvex-game"};
    ASSERT_TRUE(open({.url = panel_origin() + "/app/zuzave/untitled", .title = ""}));
    auto w = app().window("orvex-game");
    ASSERT_TRUE(w);
    ASSERT_TRUE(wait_loaded(*w, panel_origin() + "/app/zuzave/untitled"));
    EXPECT_TRUE(wait_until([&] {
        return has_size(*w, {1280, 800});
    })) << w->inner_size()->width
        << "x" << w->inner_size()->height;
    EXPECT_EQ(*w->title(), "");
}

TEST(OpenWindow, ThePanelHostOnAnotherPortIsAccepted) {
    Closing closing{"orvex-battle-1"};
    const std::string url = other_origin() + "/app/zuzave/battle";
    ASSERT_TRUE(open({.url = url, .label = "orvex-battle-1", .title = "Battle"}));
    auto w = app().window("orvex-battle-1");
    ASSERT_TRUE(w);
    ASSERT_TRUE(wait_loaded(*w, url));
    EXPECT_TRUE(requested(*g_other, "/app/zuzave/battle"));
    EXPECT_EQ(*w->title(), "Battle");
}

// "main" is the window that start-up made: shown and focused while it is open; once it has
// closed, the label is refused, also while another window carries it, and nothing is built.
TEST(OpenWindow, MainIsTheStartupWindowAndNoOther) {
    const OpenWindowArgs to_main{.url = panel_origin() + "/app/zuzave/elsewhere",
                                 .width = 500,
                                 .height = 400,
                                 .label = "main",
                                 .title = "Another"};
    {
        TestWindow main("main", orvex::panel_address(), {900, 600});
        ASSERT_TRUE(app().manage(orvex::StartupWindow{main.w}));
        ASSERT_TRUE(wait_loaded(main.w, orvex::panel_address()));
        TestWindow other("focus-thief", "about:blank");
        ASSERT_TRUE(wait_until([&] { return *other->is_focused(); }));
        ASSERT_TRUE(main->hide());
        const auto before = app().windows().size();

        ASSERT_TRUE(open(to_main));
        EXPECT_TRUE(*main->is_visible());
        EXPECT_TRUE(wait_until([&] { return *main->is_focused(); }));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(app().windows().size(), before);
        EXPECT_EQ(*main->current_address(), orvex::panel_address());
        EXPECT_TRUE(has_size(main.w, {900, 600}));
        EXPECT_EQ(*main->title(), "main");
    }
    const std::string gone = "orvex_open_window: the main window is closed";
    const auto before = app().windows().size();
    auto refused = open(to_main);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), gone);
    EXPECT_FALSE(app().window("main"));
    EXPECT_EQ(app().windows().size(), before);

    // Another window under the name is not the start-up window either: left as it is.
    TestWindow second("main", "about:blank");
    TestWindow other("focus-thief", "about:blank");
    ASSERT_TRUE(wait_until([&] { return *other->is_focused(); }));
    ASSERT_TRUE(second->hide());
    refused = open(to_main);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), gone);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(*second->is_visible());
    EXPECT_FALSE(requested(*g_panel, "/app/zuzave/elsewhere"));
}

}  // namespace

int main(int argc, char** argv) {
    FakePlatform panel, other;
    for (FakePlatform* p : {&panel, &other}) p->set_fallback(page);
    g_panel = &panel;
    g_other = &other;
    // The panel address is read from here, by the commands and by the tests alike.
    ::setenv("ORVEX_TEST_PLATFORM_ORIGIN", panel_origin().c_str(), 1);

    // Both servers' authorities in one file.
    const auto trusted = panel.dir() / "trusted.pem";
    {
        std::ofstream out(trusted);
        for (FakePlatform* p : {&panel, &other}) out << std::ifstream(p->ca_file()).rdbuf();
    }
    fw::Application::Builder builder;
    builder.trust_certificate(trusted.string(), {"localhost", "127.0.0.1"});
    return fwt::run_gui_tests(argc, argv, std::move(builder));
}
