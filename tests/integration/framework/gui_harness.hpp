// A GoogleTest run inside one real framework application: GTK can be set up once per
// process, so the tests run on a thread of their own while the main thread runs the event
// loop, and reach GTK only through the framework (which is what most of them test). A
// watchdog ends a run that hangs.
#pragma once

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "fw/application.hpp"
#include "fw/main_thread.hpp"

namespace fwt {

using namespace std::chrono_literals;

inline fw::Application* g_app = nullptr;

inline fw::Application& app() { return *g_app; }

// Polls pred (on the calling thread) until it holds or the time is up.
template <class P>
bool wait_until(P pred, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return pred();
}

namespace detail {
using Promise = std::promise<fw::Result<std::string>>;

inline void finish_js(GObject* source, GAsyncResult* result, gpointer data, bool async_fn) {
    std::unique_ptr<Promise> p(static_cast<Promise*>(data));
    GError* error = nullptr;
    JSCValue* value = async_fn ? webkit_web_view_call_async_javascript_function_finish(
                                     WEBKIT_WEB_VIEW(source), result, &error)
                               : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (!value) {
        p->set_value(fw::err(error ? error->message : "no value"));
        if (error) g_error_free(error);
        return;
    }
    gchar* json = jsc_value_to_json(value, 0);
    p->set_value(std::string(json ? json : "undefined"));
    g_free(json);
    g_object_unref(value);
}
}  // namespace detail

// Runs a script in the window's top frame and gives its value as JSON. With `async_body`,
// the script is the body of an async function (it may await and must return).
inline fw::Result<std::string> eval(fw::Window w, const std::string& script,
                                    bool async_body = false,
                                    std::chrono::milliseconds timeout = 10s) {
    auto promise = new detail::Promise;
    auto future = promise->get_future();
    auto started = w.run_with_native_webview([&](WebKitWebView* view) {
        if (async_body)
            webkit_web_view_call_async_javascript_function(
                view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                [](GObject* s, GAsyncResult* r, gpointer d) { detail::finish_js(s, r, d, true); },
                promise);
        else
            webkit_web_view_evaluate_javascript(
                view, script.c_str(), -1, nullptr, nullptr, nullptr,
                [](GObject* s, GAsyncResult* r, gpointer d) { detail::finish_js(s, r, d, false); },
                promise);
    });
    if (!started) {
        delete promise;
        return fw::err(started.error());
    }
    if (future.wait_for(timeout) != std::future_status::ready) return fw::err("script timed out");
    return future.get();
}

// Waits until the window's document has loaded completely at an address it reports.
inline bool wait_loaded(fw::Window w, const std::string& address = {},
                        std::chrono::milliseconds timeout = 15s) {
    return wait_until(
        [&] {
            // The webview reports a new address as soon as the load starts, while the old
            // document is still there: ask the document itself.
            auto r = eval(w, "[location.href, document.readyState]", false, 2s);
            if (!r) return false;
            auto j = nlohmann::json::parse(*r);
            return (address.empty() || j[0] == address) && j[1] == "complete";
        },
        timeout);
}

// The main of a GUI test program: builds the application from `builder` (adding the setup
// hook that starts the tests) and runs it; the tests' result is the exit status.
inline int run_gui_tests(int argc, char** argv, fw::Application::Builder builder,
                         std::chrono::seconds watchdog = 240s) {
    ::testing::InitGoogleTest(&argc, argv);
    // As the shell does before GTK starts: no DMA-BUF renderer, no compositing mode, which
    // a virtual display cannot back.
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    std::thread([watchdog] {
        std::this_thread::sleep_for(watchdog);
        std::fputs("watchdog: the test program hung; ending it\n", stderr);
        std::_Exit(124);
    }).detach();
    builder.exit_on_last_window_closed(false).setup([](fw::Application& a) -> fw::Result<void> {
        g_app = &a;
        std::thread([&a] { a.request_exit(RUN_ALL_TESTS()); }).detach();
        return {};
    });
    auto built = builder.build();
    if (!built) {
        std::fprintf(stderr, "cannot build the application: %s\n", built.error().c_str());
        return 2;
    }
    return (*built)->run();
}

}  // namespace fwt
