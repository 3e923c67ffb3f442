// What the application, its windows and its webview context share inside the framework.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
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
    // The command channel.
    std::optional<CommandAuthority> authority;
    InvokeHandler invoke_handler;
    AppIdentity identity;
    std::vector<std::pair<std::string, PluginHandler>> plugins;
    std::size_t async_threads = 0;     // 0: the default
    std::size_t blocking_threads = 0;  // 0: the default
    bool devtools = false;
    std::string channel_key;  // drawn by build()
};

namespace detail {

// WebKit's own boxed types, each released by its own unref.
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;

// The command channel as the application set it up; shared by every window.
struct Channel {
    std::string key;          // the process's random key, in hex
    std::string page_script;  // the page API with the key filled in
    std::shared_ptr<const CommandAuthority> authority;
    InvokeHandler invoke_handler;
    std::map<std::string, PluginHandler, std::less<>> plugins;
    Application* app = nullptr;
    bool devtools = false;

    // The program's own event listeners.
    std::mutex listeners_mu;
    std::map<std::uint64_t, std::pair<std::string, EventListener>> listeners;
    std::uint64_t next_listener = 1;
};

// One webview's page as the channel sees it. Main thread only.
struct PageState {
    // The address of the document that can send messages now: the committed one, followed
    // through same-document changes, and not moved while a new load is only provisional
    // (the old document still runs then, under the address it is leaving).
    std::string address;
    // The same address as the calls of the document carry it: decided local or remote, and
    // parsed, once each time the address is set (set_page_address), never per call.
    CallOrigin origin = CallOrigin::remote({});
    // What the authority granted this address's calls, by command: a page that calls the same
    // command again is not matched against every grant again. The authority's answer depends
    // only on the command, the window and the address, so it goes with the address. Refusals
    // are not kept, so there is at most one entry per command the authority knows.
    std::map<std::string, Grants, std::less<>> granted;
    bool provisional = false;
    // Event name to this document's handler ids; emptied when a new document commits.
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;
};

// One extra certificate that TLS accepts for a few hosts.
struct TlsTrust {
    std::vector<Ref<GTlsCertificate>> certificates;
    std::vector<std::string> hosts;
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
    std::shared_ptr<Channel> channel;
    bool exit_on_last_window_closed = true;
    bool startup_hold = false;  // the hold that keeps the loop up until a window exists
    // Gives a new window the application's menu ("plugin:menu|set_as_app_menu"), when one
    // was set; runs before the window is shown.
    std::function<void(WindowCore&)> app_menu;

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
    // The window's one child: the menu bar, when a page gave the window a menu, above the
    // webview. Owned by the window.
    GtkBox* layout = nullptr;
    std::vector<SignalConnection> signals;
    // The inner size last asked for, until the window manager has applied it.
    std::optional<Size> requested_size;
    // The minimum inner size given when the window was built: GTK holds a smaller asked-for
    // size at it, so that is the size the window will have.
    std::optional<Size> min_size;
    // A centring asked for while a resize was on its way, done again once it has arrived.
    bool center_after_resize = false;
    PageState page;
    // What the page made and names by id; emptied when the window closes.
    ResourceTable resources;
    // Counts the documents this webview has shown (fw::Window::document).
    std::atomic<std::uint64_t> document{0};

    std::mutex hooks_mu;
    std::vector<std::pair<std::uint64_t, WindowEventHook>> hooks;
    std::uint64_t next_hook = 1;

    Window handle() { return Window(shared_from_this()); }
    // Main thread: runs the hooks (added ones may not run for the event in flight).
    void emit(const WindowEvent& event);
    // Main thread: the native window was destroyed.
    void on_destroyed();
};

// Main thread: moves the window to the middle of its monitor's work area.
Result<void> move_to_center(WindowCore& c);

// The framework's own way into a window handle.
struct WindowAccess {
    static const std::shared_ptr<WindowCore>& core(const Window& w) { return w.core_; }
};

// Builds the window on the main thread.
Result<Window> build_window(const std::shared_ptr<AppShared>& app, WindowOptions options);
// A title's fault, when it is longer than kMaxTitleBytes.
Result<void> check_title(const std::string& title);
// Puts a script into every page of a webview, at the document's start.
void add_init_script(WebKitUserContentManager* content, const InitScript& script);

// The shared webview context: the asset scheme, TLS settings and data directories.
Result<std::shared_ptr<TlsTrust>> load_tls_trust(const std::string& pem_file,
                                                 std::vector<std::string> hosts);
Ref<WebKitWebContext> make_web_context(const Application::Builder::Config& config,
                                       const std::shared_ptr<TlsTrust>& tls);
// Lets a page load through when its server's certificate was issued by the trusted
// certificate for one of its hosts; the handlers go into `signals`.
void attach_tls_trust(WebKitWebView* view, std::shared_ptr<TlsTrust> tls,
                      std::vector<SignalConnection>& signals);

// Files dropped onto the webview become a window event and never reach WebKit.
void attach_drop_handler(WindowCore& core);

// The command channel (src/channel.cpp).
// 32 bytes from the system's random source, in hex.
Result<std::string> draw_channel_key();
std::string page_api_script(const std::string& key);
// Adds the page API script and the message handler to a new webview, and follows its page.
void attach_channel(WindowCore& core, const std::shared_ptr<Channel>& channel);
// Events (events.cpp). An event's payload as the pages receive it: compact, with ill-formed
// UTF-8 replaced, since the text must be a script's literal in the page.
std::string payload_text(const nlohmann::json& payload);
// Main thread: sends the event to the listening pages and then to the program's listeners.
void deliver_event(AppShared& app, const Event& event);
// Application::emit and emit_to (a target), and emit_json_text; Application::listen and
// unlisten.
Result<void> emit_event(const std::shared_ptr<AppShared>& app, std::string_view event,
                        nlohmann::json payload, std::optional<std::string> target);
Result<void> emit_event_text(const std::shared_ptr<AppShared>& app, std::string_view event,
                             std::string payload_json);
std::uint64_t add_listener(AppShared& app, std::string event, EventListener listener);
void remove_listener(AppShared& app, std::uint64_t id);

// The core plugins (src/plugins/), by name.
std::vector<std::pair<std::string, PluginHandler>> core_plugins(bool devtools);

}  // namespace detail
}  // namespace fw
