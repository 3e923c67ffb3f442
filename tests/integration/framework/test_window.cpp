// Windows under a real display and window manager: packaged pages, init scripts, window
// operations from another thread, focus events, website data and navigation.
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "fw/assets.hpp"
#include "gui_harness.hpp"
#include "order_script.hpp"
#include "pages.hpp"
#include "stub_page.hpp"

namespace {

using namespace fwt;
using fw::Size;
using fw::Window;
using fw::WindowAddress;
using fw::WindowOptions;

// Exercises windows from a test thread, apart from the main thread that runs the hooks and native
// calls, and compares what pages, window getters and callbacks report. Most tests take a
// description from options(), adjust it, open it through ScopedWindow and read page state with
// eval, whose result is JSON text. Effects that depend on a page load or the window manager arrive
// later, so they are polled with wait_until. The tests share the one application that main()
// builds from the stub page's entries followed by those of pages(), so a label has to be freed
// before another test can use it.
fw::AssetTable all_pages() {
    auto entries = fw_test::stub_page().entries();
    auto pages = fw_test::pages();
    for (const auto& e : pages.entries()) entries.push_back(e);
    return fw::AssetTable(entries);
}

// The label doubles as the title. The 640 x 480 inner size is relied on by the tests:
// OperationsFromAnotherThread waits for exactly that size before it starts. Callers change the
// other fields on the returned value before opening.
WindowOptions options(const std::string& label, WindowAddress address) {
    WindowOptions o;
    o.label = label;
    o.address = std::move(address);
    o.title = label;
    o.inner_size = {640, 480};
    return o;
}

// Opens a window and waits for its page; closes it at the end of the test.
struct ScopedWindow {
    Window w;
    explicit ScopedWindow(WindowOptions o) : w(open(std::move(o))) {}
    // The result is dropped because a test may already have closed the window through another copy
    // of the handle, as the label test does with `old`.
    ~ScopedWindow() { (void)w.close(); }
    // A refused window becomes an exception, so a ScopedWindow that exists holds a handle from a
    // successful create_window. Tests that depend on a finished page load call wait_loaded
    // themselves.
    static Window open(WindowOptions o) {
        auto r = app().create_window(std::move(o));
        if (!r) throw std::runtime_error(r.error());
        return *r;
    }
};

TEST(InitScripts, RunBeforeThePageInTheTopFrameOnlyAndOnEveryLoad) {
    auto o = options("scripts", WindowAddress::asset("scripts.html"));
    // The flag after each script selects its frames: true for the top frame only, false for
    // subframes too. The expected value below checks both, with the frame seeing allFrames but not
    // topOnly.
    o.init_scripts = {
        {"window.__order = (window.__order || []).concat('window'); window.__top_only = true;",
         true},
        {"window.__all_frames = true;", false},
    };
    ScopedWindow sw(o);
    // This window's script appends 'window' to whatever window.__order holds, so
    // ["framework","window"] means the array already contained 'framework' when it ran. In the
    // opposite order 'window' would come first.
    auto expected = nlohmann::json::parse(
        R"({"page":{"order":["framework","window"],"topOnly":true},"frame":{"topOnly":false,"allFrames":true}})");
    // Both the page and its frame have reported.
    auto read = [&]() -> nlohmann::json {
        auto r =
            eval(sw.w, "({page: window.__page_saw || null, frame: window.__frame_saw || null})");
        // An eval that fails, for example while a page is being replaced, counts as "not reported
        // yet", so the polling goes on instead of ending the test.
        if (!r) return nullptr;
        auto j = nlohmann::json::parse(*r);
        return j["page"].is_null() || j["frame"].is_null() ? nullptr : j;
    };
    ASSERT_TRUE(wait_loaded(sw.w, "app://localhost/scripts.html"));
    ASSERT_TRUE(wait_until([&] { return !read().is_null(); }));
    EXPECT_EQ(read(), expected);

    // A second load runs them again.
    ASSERT_TRUE(
        eval(sw.w, "window.__page_saw = null; window.__frame_saw = null; location.reload(); 1"));
    // Both reports were set to null before the reload, so the values of the first load cannot
    // satisfy this wait. The order must again have two entries, not four: each load starts with a
    // fresh window object.
    ASSERT_TRUE(wait_until([&] { return !read().is_null(); }));
    EXPECT_EQ(read(), expected);
}

TEST(InitScripts, RunInADataPageBeforeItsOwnScript) {
    auto o =
        options("data-page", WindowAddress::external("data:text/html,<script>document.title = "
                                                     "(window.__marker || 'missing');</script>"));
    o.init_scripts = {{"window.__marker = 'init-first';", true}};
    ScopedWindow sw(o);
    ASSERT_TRUE(wait_until([&] {
        auto t = eval(sw.w, "document.title");
        // eval returns JSON text, so a string result is compared with its quotes included. A page
        // script that ran first would have left "missing" as the title.
        return t && *t == "\"init-first\"";
    })) << *eval(sw.w, "document.title");
}

TEST(AssetScheme, ServesPackagedPagesDecompressedAndAnswersOthersNotFound) {
    ScopedWindow sw(options("assets", WindowAddress::asset("index.html")));
    ASSERT_TRUE(wait_loaded(sw.w, "app://localhost/index.html"));
    // This script is a function body with await and return, unlike the plain expressions passed
    // elsewhere, and the final true argument goes with that form. The length is taken through
    // TextEncoder because it must count UTF-8 bytes, while body.length would count UTF-16 units.
    auto r = eval(sw.w, R"(
        const ok = await fetch('/index.html');
        const body = await ok.text();
        const missing = await fetch('/no-such-page.html');
        const utf8 = await fetch('/utf8.html');
        return {status: ok.status, length: new TextEncoder().encode(body).length,
                type: ok.headers.get('content-type'), start: body.slice(0, 15),
                missing: missing.status, utf8: utf8.headers.get('content-type')};
    )",
                  true);
    ASSERT_TRUE(r) << r.error();
    // 472 is the byte length of the unpacked index.html and has to change with that page. The 15
    // characters sliced from the start are exactly "<!doctype html>".
    EXPECT_EQ(nlohmann::json::parse(*r),
              nlohmann::json::parse(R"({"status":200,"length":472,"type":"text/html; charset=utf-8",
                  "start":"<!doctype html>","missing":404,"utf8":"text/html; charset=utf-8"})"));
    // The stub page has an empty body and runs nothing.
    EXPECT_EQ(*eval(sw.w, "[document.body.children.length, document.scripts.length]"), "[0,0]");
}

TEST(AssetScheme, TextIsReadAsUtf8) {
    ScopedWindow sw(options("utf8", WindowAddress::asset("utf8.html")));
    ASSERT_TRUE(wait_loaded(sw.w, "app://localhost/utf8.html"));
    EXPECT_EQ(*eval(sw.w, "document.characterSet"), "\"UTF-8\"");
    // The text holds characters outside ASCII, so decoding it with another character set would
    // change it even if the element were found.
    EXPECT_EQ(*eval(sw.w, "document.getElementById('t').textContent"), "\"سلام — ünïcödé\"");
}

TEST(Windows, LabelsAreUniqueAndFoundByName) {
    ScopedWindow a(options("one", WindowAddress::asset("index.html")));
    auto dup = app().create_window(options("one", WindowAddress::asset("index.html")));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error(), "a window with the label \"one\" already exists");
    for (std::string bad : {"", "has space", "naïve"}) {
        auto r = app().create_window(options(bad, WindowAddress::asset("index.html")));
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().find("invalid window label"), std::string::npos) << r.error();
    }
    ASSERT_TRUE(app().window("one"));
    EXPECT_EQ(app().window("one")->label(), "one");
    EXPECT_FALSE(app().window("two"));
    // One window in total shows that the duplicate and the three bad labels left nothing behind.
    // It also needs the windows of earlier tests to be closed by now.
    ASSERT_EQ(app().windows().size(), 1u);

    // Closing frees the label; the old handle then fails its operations.
    Window old = a.w;
    std::atomic<bool> destroyed = false;
    old.add_event_hook([&](const Window&, const fw::WindowEvent& e) {
        if (e.kind == fw::WindowEvent::Kind::destroyed) destroyed = true;
    });
    ASSERT_TRUE(old.close());
    // Read without waiting: the destroyed event has to reach the hook before close() returns. The
    // flag is atomic because the hook runs on another thread than this check.
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(old.is_open());
    EXPECT_FALSE(app().window("one"));
    auto gone = old.set_title("x");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "window \"one\" is closed");
    EXPECT_FALSE(old.current_address());
    ScopedWindow again(options("one", WindowAddress::asset("index.html")));
    // Handles compare by window, not by label: both are called "one", yet they differ.
    EXPECT_FALSE(again.w == old);
}

// A title past the bound would make Xlib end the program; it is refused instead.
TEST(Windows, ATitleBeyondTheBoundIsRefusedAndNothingIsChanged) {
    const std::string longest(fw::kMaxTitleBytes, 't');
    auto o = options("titled", WindowAddress::asset("index.html"));
    // One byte past the bound: 65536 + 1 gives the 65537 in the message.
    o.title = longest + "t";
    auto refused = app().create_window(o);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "window title too long: 65537 bytes, at most 65536");
    EXPECT_FALSE(app().window("titled"));

    // Exactly 65536 bytes is still accepted, so the bound is inclusive. Reusing the same options
    // also shows that the refused attempt did not keep the label.
    o.title = longest;
    ScopedWindow sw(o);
    EXPECT_EQ(*sw.w.title(), longest);
    // 64 << 20 is 67108864 bytes. The refusal must leave the previous title in place, which the
    // next read checks.
    auto again = sw.w.set_title(std::string(64 << 20, 'x'));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "window title too long: 67108864 bytes, at most 65536");
    EXPECT_EQ(*sw.w.title(), longest);
    EXPECT_TRUE(sw.w.set_title("short"));
    EXPECT_EQ(*sw.w.title(), "short");
}

TEST(Windows, OperationsFromAnotherThread) {
    // Without this the rest would prove nothing about calls that cross threads.
    ASSERT_FALSE(fw::is_main_thread());
    auto o = options("ops", WindowAddress::asset("index.html"));
    o.min_inner_size = Size{480, 360};
    ScopedWindow sw(o);
    Window& w = sw.w;
    ASSERT_TRUE(wait_until([&] {
        return w.is_visible().value() && w.inner_size().value() == Size{640, 480};
    }));

    ASSERT_TRUE(w.set_title("Another title"));
    EXPECT_EQ(*w.title(), "Another title");

    ASSERT_TRUE(w.set_inner_size({900, 700}));
    EXPECT_TRUE(wait_until([&] {
        return *w.inner_size() == Size{900, 700};
    })) << w.inner_size()->width;
    // Below the minimum: held at the minimum.
    ASSERT_TRUE(w.set_inner_size({100, 100}));
    EXPECT_TRUE(wait_until([&] {
        return *w.inner_size() == Size{480, 360};
    })) << w.inner_size()->width;

    ASSERT_TRUE(w.set_inner_size({800, 600}));
    ASSERT_TRUE(wait_until([&] { return *w.inner_size() == Size{800, 600}; }));
    ASSERT_TRUE(w.center());
    EXPECT_TRUE(wait_until([&] {
        auto p = *w.outer_position();
        auto s = *w.outer_size();
        // The arithmetic assumes a 1920 x 1080 display and uses the outer size, frame included. An
        // outer width of 800 gives x = (1920 - 800) / 2 = 560, and 2 pixels either way are
        // tolerated.
        return std::abs(p.x - (1920 - s.width) / 2) <= 2 &&
               std::abs(p.y - (1080 - s.height) / 2) <= 2;
    })) << w.outer_position()->x
        << "," << w.outer_position()->y;
    // Centred right after a resize below the minimum: centred for the size it is held at.
    ASSERT_TRUE(w.set_inner_size({100, 100}));
    // Called without waiting for the resize, so the position must come from the size the window
    // will be held at. With an outer width of 480, x is 720; centring for the requested 100 would
    // give 910, and for the earlier 800 it would give 560.
    ASSERT_TRUE(w.center());
    EXPECT_TRUE(wait_until([&] {
        auto p = *w.outer_position();
        auto s = *w.outer_size();
        return *w.inner_size() == Size{480, 360} && std::abs(p.x - (1920 - s.width) / 2) <= 2 &&
               std::abs(p.y - (1080 - s.height) / 2) <= 2;
    })) << w.outer_position()->x
        << "," << w.outer_position()->y << " " << w.outer_size()->width << "x"
        << w.outer_size()->height << " inner " << w.inner_size()->width;
    // Gives the window a known size to return to, which the check after unmaximize() compares
    // against.
    ASSERT_TRUE(w.set_inner_size({800, 600}));
    ASSERT_TRUE(wait_until([&] { return *w.inner_size() == Size{800, 600}; }));

    ASSERT_TRUE(w.maximize());
    EXPECT_TRUE(wait_until([&] { return *w.is_maximized(); }));
    EXPECT_GT(w.inner_size()->width, 1800);
    ASSERT_TRUE(w.maximize());  // no toggle
    // A fixed sleep, because the test looks for a change that must not happen: wait_until would
    // succeed at once on the state that is already there.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(*w.is_maximized());
    ASSERT_TRUE(w.unmaximize());
    EXPECT_TRUE(wait_until([&] {
        return !*w.is_maximized() && *w.inner_size() == Size{800, 600};
    }));

    ASSERT_TRUE(w.set_fullscreen(true));
    EXPECT_TRUE(wait_until([&] {
        return *w.is_fullscreen() && *w.inner_size() == Size{1920, 1080};
    }));
    ASSERT_TRUE(w.set_fullscreen(false));
    EXPECT_TRUE(wait_until([&] { return !*w.is_fullscreen(); }));

    ASSERT_TRUE(w.set_decorations(false));
    // Decorations and visibility are read straight after the call, with no polling, so these
    // getters must reflect the change as soon as the setter returns.
    EXPECT_FALSE(*w.is_decorated());
    ASSERT_TRUE(w.set_decorations(true));
    EXPECT_TRUE(*w.is_decorated());

    ASSERT_TRUE(w.hide());
    EXPECT_FALSE(*w.is_visible());
    ASSERT_TRUE(w.show());
    EXPECT_TRUE(*w.is_visible());
    EXPECT_FALSE(*w.is_minimized());
    EXPECT_EQ(*w.scale_factor(), 1);
}

TEST(Windows, OpenMaximizedWithARestoredSize) {
    auto o = options("maximized", WindowAddress::asset("index.html"));
    // Hidden by the maximized state at first; this is the size the window must take once it is
    // unmaximized.
    o.inner_size = {1280, 800};
    o.min_inner_size = Size{480, 360};
    o.maximized = true;
    ScopedWindow sw(o);
    ASSERT_TRUE(
        wait_until([&] { return *sw.w.is_maximized() && sw.w.inner_size()->width > 1800; }));
    ASSERT_TRUE(sw.w.unmaximize());
    EXPECT_TRUE(wait_until([&] {
        return *sw.w.inner_size() == Size{1280, 800};
    })) << sw.w.inner_size()->width
        << "x" << sw.w.inner_size()->height;
}

TEST(Windows, FocusEventsReachTheHookOnTheMainThread) {
    ScopedWindow a(options("focus-a", WindowAddress::asset("index.html")));
    ScopedWindow b(options("focus-b", WindowAddress::asset("index.html")));
    std::mutex mu;
    std::vector<bool> seen;
    bool off_main = false;
    a.w.add_event_hook([&](const Window& w, const fw::WindowEvent& e) {
        if (e.kind != fw::WindowEvent::Kind::focus_changed) return;
        // The hook appends on the main thread while saw() reads on the test thread, so both take
        // this lock.
        std::lock_guard lock(mu);
        if (!fw::is_main_thread() || w.label() != "focus-a") off_main = true;
        seen.push_back(e.focused);
    });
    auto saw = [&](bool focused) {
        return wait_until([&] {
            std::lock_guard lock(mu);
            // Only the latest event counts, so focus changes from opening the two windows do not
            // disturb the result.
            return !seen.empty() && seen.back() == focused;
        });
    };
    // Focus starts on the other window so that focusing `a` is a real change and produces an
    // event. Focusing `b` again later is what makes `a` report false.
    ASSERT_TRUE(b.w.focus());
    ASSERT_TRUE(wait_until([&] { return *b.w.is_focused(); }));
    ASSERT_TRUE(a.w.focus());
    EXPECT_TRUE(saw(true));
    EXPECT_TRUE(*a.w.is_focused());
    ASSERT_TRUE(b.w.focus());
    EXPECT_TRUE(saw(false));
    EXPECT_FALSE(off_main);
}

TEST(Windows, NavigateAndCurrentAddress) {
    ScopedWindow sw(options("nav", WindowAddress::asset("index.html")));
    ASSERT_TRUE(wait_loaded(sw.w, "app://localhost/index.html"));
    ASSERT_TRUE(sw.w.navigate(fw::asset_url("storage.html")));
    EXPECT_TRUE(wait_loaded(sw.w, "app://localhost/storage.html"));
    EXPECT_EQ(*eval(sw.w, "document.title"), "\"storage\"");
    auto bad = sw.w.navigate("not an address");
    ASSERT_FALSE(bad);
    // A refused address leaves the page where the last successful navigation put it.
    EXPECT_EQ(*sw.w.current_address(), "app://localhost/storage.html");
}

TEST(Windows, ClearWebsiteDataRemovesStorage) {
    ScopedWindow sw(options("storage", WindowAddress::asset("storage.html")));
    ASSERT_TRUE(wait_loaded(sw.w, "app://localhost/storage.html"));
    ASSERT_TRUE(eval(sw.w, "localStorage.setItem('k', 'v'); 1"));
    // Kept across a load while nothing clears it.
    ASSERT_TRUE(eval(sw.w, "location.reload(); 1"));
    ASSERT_TRUE(wait_until([&] {
        auto r = eval(sw.w, "localStorage.getItem('k')");
        return r && *r == "\"v\"";
    }));

    std::promise<fw::Result<void>> cleared;
    bool on_main = false;
    ASSERT_TRUE(sw.w.clear_website_data([&](fw::Result<void> r) {
        // Stored before set_value, so the test thread sees it once the future is ready.
        on_main = fw::is_main_thread();
        cleared.set_value(std::move(r));
    }));
    // The callback may already have run by now; the promise keeps its result for a future taken
    // later.
    auto f = cleared.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(f.get());
    EXPECT_TRUE(on_main);
    ASSERT_TRUE(sw.w.navigate(fw::asset_url("storage.html")));
    EXPECT_TRUE(wait_until([&] {
        auto r = eval(sw.w, "localStorage.getItem('k')");
        // getItem gives null for a missing key, which arrives as the text "null". A failed eval is
        // an empty result instead and is polled again.
        return r && *r == "null";
    }));
}

TEST(Windows, RunWithNativeWebview) {
    ScopedWindow sw(options("native", WindowAddress::asset("index.html")));
    WebKitWebView* seen = nullptr;
    bool on_main = false;
    ASSERT_TRUE(sw.w.run_with_native_webview([&](WebKitWebView* v) {
        seen = v;
        on_main = fw::is_main_thread();
    }));
    // Both variables are plain locals read right after the call, so a call from another thread
    // must return only after the function has run on the main thread.
    EXPECT_NE(seen, nullptr);
    EXPECT_TRUE(on_main);
    // On the main thread it runs before the call returns.
    auto nested = fw::run_on_main([&] {
        bool ran = false;
        (void)sw.w.run_with_native_webview([&](WebKitWebView*) { ran = true; });
        // Had the inner call merely queued its function, this would still be false.
        return ran;
    });
    EXPECT_TRUE(*nested);
}

TEST(MainThread, RunOnMainAndPost) {
    EXPECT_FALSE(fw::is_main_thread());
    // Gives 42 only when the function runs on the main thread, and 0 otherwise, so the returned
    // value proves the place as well as the transport.
    auto r = fw::run_on_main([] { return fw::is_main_thread() ? 41 + 1 : 0; });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 42);
    // A function that itself returns a Result is not wrapped a second time: its error is the error
    // of run_on_main.
    auto failing = fw::run_on_main([]() -> fw::Result<int> { return fw::err("no"); });
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error(), "no");

    // On the main thread, run_on_main runs at once and post only queues.
    auto order = fw::run_on_main([] {
        std::vector<std::string> steps;
        (void)fw::run_on_main([&] { steps.push_back("invoked"); });
        fw::post([] {});
        bool posted_ran = false;
        fw::post([&posted_ran] { posted_ran = true; });
        steps.push_back(posted_ran ? "posted-early" : "queued");
        return steps;
    });
    EXPECT_EQ(*order, (std::vector<std::string>{"invoked", "queued"}));

    // Work posted from one thread runs in order.
    std::mutex mu;
    std::vector<int> got;
    // Each task copies i, since the loop has moved on by the time it runs, but refers to mu and
    // got, which must outlive the tasks.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(fw::post([&, i] {
            std::lock_guard lock(mu);
            got.push_back(i);
        }));
    // Works as a barrier: it queues behind the posted tasks and returns after it has run, so got
    // is complete.
    ASSERT_TRUE(fw::run_on_main([] {}));  // after the fifty
    std::lock_guard lock(mu);
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
}

// The mutex makes this type neither copyable nor movable, which is why it is managed with
// manage_in_place. Threads that change n hold mu.
struct Counter {
    std::mutex mu;
    int n = 0;
};

TEST(ManagedState, OneValuePerTypeFromAnyThread) {
    EXPECT_TRUE(app().manage(std::string("first")));
    // Values are keyed by type, so a second string is refused and the first stays. A type that was
    // not managed, such as double, gives a null pointer.
    EXPECT_FALSE(app().manage(std::string("second")));
    ASSERT_NE(app().state<std::string>(), nullptr);
    EXPECT_EQ(*app().state<std::string>(), "first");
    EXPECT_EQ(app().state<double>(), nullptr);

    EXPECT_TRUE(app().manage_in_place<Counter>());
    auto on_main = fw::run_on_main([] { return app().state<Counter>(); });
    ASSERT_TRUE(on_main);
    EXPECT_EQ(on_main->get(), app().state<Counter>().get());
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([] {
            for (int k = 0; k < 1000; ++k) {
                auto c = app().state<Counter>();
                // Four threads add 1000 each; without the lock, increments could be lost and the
                // total fall short of 4000.
                std::lock_guard lock(c->mu);
                ++c->n;
            }
        });
    // Joining first is what allows n to be read below without the lock.
    for (auto& t : ts) t.join();
    EXPECT_EQ(app().state<Counter>()->n, 4000);
}

}  // namespace

int main(int argc, char** argv) {
    fw::Application::Builder b;
    // The script is set on the application, not on one window, so it also applies to windows whose
    // options name no init scripts.
    b.assets(all_pages()).page_script({std::string(fw_test::order_script()), true});
    return fwt::run_gui_tests(argc, argv, std::move(b));
}
