// The application's life as a whole process sees it: setup, exit status, the end of the loop
// with the last window, GTK without a display, and threads still waiting when the loop ends.
// Each case runs this program again as a probe, since a process runs one application only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "fw/application.hpp"
#include "fw/main_thread.hpp"
#include "process.hpp"

namespace {

using namespace std::chrono_literals;

// ---- probes: each builds one application and prints what it saw --------------------------

fw::WindowOptions main_window() {
    fw::WindowOptions o;
    o.label = "main";
    // A data URL carries the whole page in the address, so the probe needs neither a server nor
    // bundled assets.
    o.address = fw::WindowAddress::external("data:text/html,<title>probe</title>");
    o.inner_size = {400, 300};
    return o;
}

// Polls up to 400 times, 25 ms apart, so it gives up after about ten seconds. An error from
// is_visible() counts as "not yet". It sleeps on the calling thread, so the probes call it from
// their worker and leave the main thread to the event loop.
bool wait_visible(fw::Window w) {
    for (int i = 0; i < 400; ++i) {
        if (auto v = w.is_visible(); v && *v) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// Runs one named scenario and returns the status for the process. Setup hooks run inside run(), so
// a failing one still reaches the prints below it; 2 is kept for an unknown name or a failed
// build.
int run_probe(const std::string& name) {
    // Ends a stuck probe after 60 s, before the 90 s limit its parent sets, so the failure shows
    // up as status 124 with a line on stderr.
    std::thread([] {
        std::this_thread::sleep_for(60s);
        std::fputs("probe watchdog\n", stderr);
        std::_Exit(124);
    }).detach();

    // Static, so the captureless setup lambda can count in it.
    static std::atomic<int> setup_calls = 0;
    fw::Application::Builder b;
    // Lives outside the hooks, which only start it: setup has to return before the loop can serve
    // the worker's calls.
    std::thread worker;
    if (name == "exit-status") {
        b.setup([&worker](fw::Application& app) -> fw::Result<void> {
            auto w = app.create_window(main_window());
            if (!w) return fw::err(w.error());
            worker = std::thread([&app, w = *w] {
                std::printf("main visible: %d\n", wait_visible(w));
                app.request_exit(7);
                app.request_exit(9);  // the first request wins
            });
            return {};
        });
    } else if (name == "setup-fails") {
        b.setup([](fw::Application&) -> fw::Result<void> {
            ++setup_calls;
            return fw::err("no window today");
        });
    } else if (name == "hold-then-last-window") {
        b.setup([&worker](fw::Application& app) -> fw::Result<void> {
            worker = std::thread([&app] {
                // Leaves the loop running for a while with no window, which must not count as the
                // last one having closed.
                std::this_thread::sleep_for(300ms);
                std::printf("alive without a window: %d\n", bool(fw::run_on_main([] {})));
                auto w = app.create_window(main_window());
                std::printf("window built: %d\n", bool(w) && wait_visible(*w));
                // No exit is requested in this probe: closing the only window is what has to end
                // run(), with status 0.
                if (w) (void)w->close();
            });
            return {};
        });
    } else if (name == "queue-closes") {
        b.setup([&worker](fw::Application& app) -> fw::Result<void> {
            worker = std::thread([&app] {
                app.request_exit(3);
                // Keeps queueing 1 ms jobs after the exit request, so that the loop is likely to
                // end while this thread waits on one. The refusal is the only way out; if a call
                // were never released, the join below would hang until the watchdog fires.
                for (;;) {
                    auto r = fw::run_on_main([] { std::this_thread::sleep_for(1ms); });
                    if (!r) {
                        std::printf("run_on_main refused: %s\n", r.error().c_str());
                        return;
                    }
                }
            });
            return {};
        });
    } else {
        std::fprintf(stderr, "unknown probe %s\n", name.c_str());
        return 2;
    }

    auto app = b.build();
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().c_str());
        return 2;
    }
    int status = (*app)->run();
    std::printf("run returned %d\n", status);
    std::printf("setup calls: %d\n", setup_calls.load());
    std::printf("post after the end: %d\n", fw::post([] {}));
    // The worker holds a reference to the application and may still be running, so it is joined
    // while the application exists. Destroying a joinable std::thread would also terminate the
    // process. With a failed setup no worker was started.
    if (worker.joinable()) worker.join();
    std::fflush(stdout);
    return status;
}

// ---- tests: run the probes ------------------------------------------------------------------

std::string self() { return std::filesystem::read_symlink("/proc/self/exe"); }

orvex::test::ProcessResult probe(const std::string& name, orvex::test::ProcessOptions opts = {}) {
    // Replaces whatever timeout the caller put in opts.
    opts.timeout = 90s;
    return orvex::test::run_process({self(), "--probe", name}, opts);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Application, RequestExitEndsRunWithItsStatus) {
    auto r = probe("exit-status");
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_TRUE(has(r.out, "main visible: 1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "run returned 7\n")) << r.out;
    EXPECT_TRUE(has(r.out, "post after the end: 0\n")) << r.out;
}

TEST(Application, EveryProcessRunsItsOwnWindow) {
    // Two at once, both with a window "main": neither hands over to the other.
    auto a = orvex::test::start_process({self(), "--probe", "exit-status"});
    // Started before the first is waited for, so that the two runs can overlap.
    auto b = orvex::test::start_process({self(), "--probe", "exit-status"});
    auto ra = orvex::test::wait_process(a, 90s);
    auto rb = orvex::test::wait_process(b, 90s);
    for (const auto* r : {&ra, &rb}) {
        EXPECT_EQ(r->status, 7) << r->err;
        EXPECT_TRUE(has(r->out, "main visible: 1\n")) << r->out;
    }
}

TEST(Application, AFailedSetupStopsStartUp) {
    auto r = probe("setup-fails");
    // Status 1 comes from run() itself; a failed build would have given 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "Failed to setup app: no window today\n")) << r.err;
    EXPECT_TRUE(has(r.out, "setup calls: 1\n")) << r.out;
}

TEST(Application, RunsUntilTheLastWindowCloses) {
    auto r = probe("hold-then-last-window");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "alive without a window: 1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "window built: 1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "run returned 0\n")) << r.out;
}

TEST(Application, WaitingThreadsAreReleasedWhenTheLoopEnds) {
    auto r = probe("queue-closes");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.out, "run_on_main refused: the event loop is not running\n")) << r.out;
}

TEST(Application, NoDisplayIsReportedInGtksOwnWords) {
    orvex::test::ProcessOptions opts;
    opts.env["DISPLAY"] = std::nullopt;
    opts.env["WAYLAND_DISPLAY"] = std::nullopt;
    // Holds GTK to the X11 backend, so that it fails on the display and tries no other.
    opts.env["GDK_BACKEND"] = "x11";
    auto r = probe("exit-status", opts);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.err, "cannot open display")) << r.err;
    // The process ends before run_probe can print what run() returned.
    EXPECT_FALSE(has(r.out, "run returned")) << r.out;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before GoogleTest is initialised: a child started by probe() must run its scenario
    // and never the tests, which would start further children.
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) {
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
        return run_probe(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
