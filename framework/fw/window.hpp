// A window: one native top-level window holding one webview.
//
// A `Window` is a handle: cheap to copy, safe to keep on any thread, and still valid after
// the window closed (every operation then fails with "window LABEL is closed"). Every
// operation below may be called from any thread unless it says "main thread only": it is
// carried to the main thread and the caller waits for its result (see fw/main_thread.hpp);
// on the main thread it runs at once. Sizes and positions are logical pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/result.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace fw {

namespace detail {
struct WindowCore;
struct WindowAccess;
}  // namespace detail

struct Monitor;       // fw/screen.hpp
class ResourceTable;  // fw/resources.hpp

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Position {
    int x = 0;
    int y = 0;
    bool operator==(const Position&) const = default;
};

// What a window's webview loads first: an external address, or a packaged page of the
// application's asset table (fw/assets.hpp), named by its path ("index.html").
class WindowAddress {
public:
    static WindowAddress external(std::string url) { return WindowAddress(false, std::move(url)); }
    static WindowAddress asset(std::string path) { return WindowAddress(true, std::move(path)); }
    bool is_asset() const { return asset_; }
    const std::string& value() const { return value_; }
    // The address the webview loads.
    std::string url() const;

private:
    WindowAddress(bool asset, std::string value) : asset_(asset), value_(std::move(value)) {}
    bool asset_;
    std::string value_;
};

// A script that runs at document start, before any script of the page, on every load.
struct InitScript {
    std::string source;
    bool main_frame_only = true;  // false: also in every frame inside the page
};

// The longest window title, in bytes. A title goes to the X server in one request, and Xlib
// ends the whole program when a request is longer than the server takes (16 MiB with big
// requests, 256 KiB without); no screen shows a title anywhere near this long.
inline constexpr std::size_t kMaxTitleBytes = 64 * 1024;

struct WindowOptions {
    // Unique among the open windows: ASCII letters, digits, "-", "_", "/" and ":".
    std::string label;
    WindowAddress address = WindowAddress::asset("index.html");
    // At most kMaxTitleBytes; a longer one fails the build.
    std::string title;
    Size inner_size{800, 600};  // also the restored size of a window opened maximized
    std::optional<Size> min_inner_size;
    bool maximized = false;
    bool fullscreen = false;
    bool visible = true;
    bool focused = true;  // takes the focus when it is shown
    bool decorations = true;
    bool resizable = true;
    bool center = false;
    // The framework's own handling of files dropped onto the window: when on, a drop of
    // files is reported as a `files_dropped` window event and the webview never sees it
    // (so WebKit does not open the dropped file). When off, the framework attaches nothing
    // to the webview's drag-and-drop signals: drags and drops are left to WebKit and the
    // page, which may handle them with the HTML drag-and-drop events.
    bool native_drag_drop = true;
    // Run after the framework's own page scripts, in this order.
    std::vector<InitScript> init_scripts;
};

struct WindowEvent {
    enum class Kind {
        focus_changed,  // `focused` tells which way
        files_dropped,  // `paths`: only with native_drag_drop on
        destroyed,      // the native window is gone; the last event of a window
    };
    Kind kind = Kind::focus_changed;
    bool focused = false;
    std::vector<std::string> paths;
};

class Window;
// Runs on the main thread.
using WindowEventHook = std::function<void(const Window&, const WindowEvent&)>;

class Window {
public:
    // Thread-safe, never fail.
    const std::string& label() const;
    bool is_open() const;
    // Which document the webview shows: a number of this window that changes whenever a new
    // document commits (and when the page's process ends), never while a load is pending.
    std::uint64_t document() const;

    Result<void> show();
    Result<void> hide();
    // Raises the window and gives it the keyboard focus (showing it if hidden).
    Result<void> focus();
    Result<void> close();
    Result<void> maximize();
    Result<void> unmaximize();
    Result<bool> is_maximized();
    // Maximizes a window that is not maximized, restores one that is.
    Result<void> toggle_maximize();
    Result<bool> is_minimized();
    Result<void> set_fullscreen(bool on);
    Result<bool> is_fullscreen();
    Result<void> set_decorations(bool on);
    Result<bool> is_decorated();
    Result<void> set_inner_size(Size size);
    Result<Size> inner_size();
    // The window with its frame, as the window manager placed it.
    Result<Size> outer_size();
    Result<Position> outer_position();
    // The top-left corner of the window's content on the screen.
    Result<Position> inner_position();
    Result<bool> is_resizable();
    // GTK maximizes only windows that can be resized.
    Result<bool> is_maximizable();
    // True for ordinary top-level windows, which the window manager can iconify.
    Result<bool> is_minimizable();
    // Whether the window's frame offers a close button.
    Result<bool> is_closable();
    // Whether the window takes input.
    Result<bool> is_enabled();
    // Whether the window manager keeps it above other windows.
    Result<bool> is_always_on_top();
    // Centres the window on the work area of its monitor.
    Result<void> center();
    // Fails for a title longer than kMaxTitleBytes, which is then not set.
    Result<void> set_title(const std::string& title);
    Result<std::string> title();
    Result<bool> is_focused();
    Result<bool> is_visible();
    Result<int> scale_factor();
    // The monitor that holds most of the window; none while it is on no monitor.
    Result<std::optional<Monitor>> current_monitor();  // fw/screen.hpp

    // The webview's current address; an error when it has none yet.
    Result<std::string> current_address();
    // Loads an absolute address in the webview (an error for text that is no URI).
    Result<void> navigate(const std::string& url);
    // Clears all website data of every kind and age (cookies, storage, caches) from the
    // webview's data manager, which all windows share. Returns once the request was made;
    // `done` runs on the main thread with the outcome once the data is gone.
    Result<void> clear_website_data(std::function<void(Result<void>)> done = {});
    // Runs fn with the native webview on the main thread, and waits for it.
    Result<void> run_with_native_webview(std::function<void(WebKitWebView*)> fn);

    // The objects that this window's page made and names by id (images, menus); another
    // window's page never sees them. Emptied when the window closes. Thread-safe.
    ResourceTable& resources();

    // Hooks on this window's events; thread-safe to add and remove, run on the main thread.
    std::uint64_t add_event_hook(WindowEventHook hook);
    void remove_event_hook(std::uint64_t id);

    // Main thread only; nullptr once the window is closed. For the framework's extensions.
    GtkWindow* native_window() const;
    WebKitWebView* native_webview() const;
    WebKitUserContentManager* user_content_manager() const;

    bool operator==(const Window& other) const { return core_ == other.core_; }

private:
    friend class Application;
    friend struct detail::WindowCore;
    friend struct detail::WindowAccess;
    explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}

    // Runs op on the main thread with the window's core, or fails when the window is closed.
    template <class F>
    auto with_core(F&& op);

    std::shared_ptr<detail::WindowCore> core_;
};

}  // namespace fw
