// What the application, its windows and its webview context share inside the framework.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fw/application.hpp"
#include "fw/gobject.hpp"

namespace fw {

// The builder's settings, taken over whole by the application.
struct Application::Builder::Config {
    SetupHook setup;
    std::shared_ptr<const AssetTable> assets = std::make_shared<AssetTable>();
    std::vector<InitScript> page_scripts;
    std::vector<WebviewHook> webview_hooks;
    std::optional<std::pair<std::string, std::vector<std::string>>> trusted_certificate;
    std::optional<std::pair<std::string, std::string>> data_directories;
    std::optional<std::pair<std::string, std::string>> names;
    std::span<const std::uint8_t> icon_rgba;
    int icon_width = 0;
    int icon_height = 0;
    bool exit_on_last_window_closed = true;
};

namespace detail {

// One extra certificate that TLS accepts for a few hosts.
struct TlsTrust {
    std::vector<Ref<GTlsCertificate>> certificates;
    std::vector<std::string> hosts;
    // (host, certificate PEM) pairs already let through after an error, so that a failure
    // that persists is shown instead of reloading for ever. Main thread only.
    std::set<std::pair<std::string, std::string>> allowed;

    bool covers(const std::string& host) const;
};

// The application's part that windows need; shared, so a window handle kept by another
// thread never points at a destroyed application.
struct AppShared {
    mutable std::mutex mu;
    std::vector<std::shared_ptr<WindowCore>> windows;  // open windows, oldest first

    // Main thread only.
    GtkApplication* gtk_app = nullptr;
    bool started = false;  // GTK is initialised and the context exists
    Ref<WebKitWebContext> context;
    std::vector<InitScript> page_scripts;
    std::vector<Application::WebviewHook> webview_hooks;
    std::shared_ptr<TlsTrust> tls;
    bool exit_on_last_window_closed = true;
    bool startup_hold = false;  // the hold that keeps the loop up until a window exists

    void release_startup_hold();
    std::shared_ptr<WindowCore> find(std::string_view label) const;
    void remove(const WindowCore* core);
};

struct WindowCore : std::enable_shared_from_this<WindowCore> {
    std::string label;
    std::weak_ptr<AppShared> app;
    std::atomic<bool> open{true};

    // Main thread only.
    Ref<GtkWindow> window;
    Ref<WebKitWebView> webview;
    Ref<WebKitUserContentManager> content;
    std::vector<SignalConnection> signals;
    // The inner size last asked for, until the window manager has applied it.
    std::optional<Size> requested_size;

    std::mutex hooks_mu;
    std::vector<std::pair<std::uint64_t, WindowEventHook>> hooks;
    std::uint64_t next_hook = 1;

    Window handle() { return Window(shared_from_this()); }
    // Main thread: runs the hooks (added ones may not run for the event in flight).
    void emit(const WindowEvent& event);
    // Main thread: the native window was destroyed.
    void on_destroyed();
};

// Builds the window on the main thread.
Result<Window> build_window(const std::shared_ptr<AppShared>& app, WindowOptions options);

// The shared webview context: the asset scheme, TLS settings and data directories.
Result<std::shared_ptr<TlsTrust>> load_tls_trust(const std::string& pem_file,
                                                 std::vector<std::string> hosts);
Ref<WebKitWebContext> make_web_context(const Application::Builder::Config& config,
                                       const std::shared_ptr<TlsTrust>& tls);
// Lets a page load through when its server's certificate was issued by the trusted
// certificate for one of its hosts.
SignalConnection attach_tls_trust(WebKitWebView* view, std::shared_ptr<TlsTrust> tls);

// Files dropped onto the webview become a window event and never reach WebKit.
void attach_drop_handler(WindowCore& core);

}  // namespace detail
}  // namespace fw
