// Window operations: each is carried to the main thread and refused once the window closed.
#include "fw/window.hpp"

#include <algorithm>

#include "app_internal.hpp"
#include "fw/main_thread.hpp"
#include "fw/screen.hpp"
#include "screen_internal.hpp"

namespace fw {

// Runs op on the main thread and hands back its result. Whether the window is still open is tested
// there, right before op, and not at the call: a window that closes while the call is on its way
// gives an error, and op can use c.window without a null check.
template <class F>
auto Window::with_core(F&& op) {
    using Out = std::invoke_result_t<F&, detail::WindowCore&>;
    // The closure holds the core itself and not the Window, so it does not depend on the handle it
    // was called through.
    auto core = core_;
    return run_on_main([core, op = std::forward<F>(op)]() mutable -> Out {
        if (!core->open.load() || !core->window)
            return err("window \"" + core->label + "\" is closed");
        return op(*core);
    });
}

namespace {

// Without a native window the state has no bits set, so the minimized, fullscreen and
// always-on-top queries answer false instead of failing.
GdkWindowState native_state(detail::WindowCore& c) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(c.window.get()));
    return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

// The window's frame as the window manager placed it, or its own size and position while
// it has no native window yet.
GdkRectangle frame_of(detail::WindowCore& c) {
    GtkWindow* w = c.window.get();
    GdkRectangle r{};
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    // Frame extents include the window manager's borders and title bar, which are there only once
    // the window is mapped.
    if (gw && gtk_widget_get_mapped(GTK_WIDGET(w))) {
        gdk_window_get_frame_extents(gw, &r);
    } else {
        gtk_window_get_position(w, &r.x, &r.y);
        gtk_window_get_size(w, &r.width, &r.height);
    }
    return r;
}

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the function that clear_website_data allocated, so it is freed on every way out.
    std::unique_ptr<std::function<void(Result<void>)>> done(
        static_cast<std::function<void(Result<void>)>*>(data));
    GErr error;
    gboolean ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                           result, error.out());
    // Calling an empty std::function throws, so a caller who passed none is simply not told.
    if (!*done) return;
    if (ok)
        (*done)({});
    else
        (*done)(err("clearing website data failed: " + error.message()));
}

}  // namespace

const std::string& Window::label() const { return core_->label; }
// These three read the core directly, without a trip to the main thread, and work on a closed
// window too. An answer of true can be out of date at once; the operations test again for
// themselves.
bool Window::is_open() const { return core_->open.load(); }
std::uint64_t Window::document() const { return core_->document.load(); }

Result<void> Window::show() {
    return with_core([](detail::WindowCore& c) -> Result<void> {
        gtk_widget_show(GTK_WIDGET(c.window.get()));
        return {};
    });
}

Result<void> Window::hide() {
    return with_core([](detail::WindowCore& c) -> Result<void> {
        gtk_widget_hide(GTK_WIDGET(c.window.get()));
        return {};
    });
}

Result<void> Window::focus() {
    return with_core([](detail::WindowCore& c) -> Result<void> {
        gtk_window_present(c.window.get());
        // Presenting only activates the window; the focus must also be on the webview for key
        // presses to reach the page.
        gtk_widget_grab_focus(GTK_WIDGET(c.webview.get()));
        return {};
    });
}

Result<void> Window::close() {
    return with_core([](detail::WindowCore& c) -> Result<void> {
        // Destroying runs on_destroyed, which drops the core's references.
        Ref<GtkWindow> keep = c.window;
        // The reference in keep holds the GtkWindow until this call has returned.
        gtk_widget_destroy(GTK_WIDGET(keep.get()));
        return {};
    });
}

Result<void> Window::maximize() {
    return with_core([](detail::WindowCore& c) -> Result<void> {
        gtk_window_maximize(c.window.get());
        return {};
    });
}

Result<void> Window::unmaximize() {
    return with_core([](detail::WindowCore& c) -> Result<void> {
        gtk_window_unmaximize(c.window.get());
        return {};
    });
}

Result<bool> Window::is_maximized() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return bool(gtk_window_is_maximized(c.window.get()));
    });
}

Result<void> Window::toggle_maximize() {
    return with_core([](detail::WindowCore& c) -> Result<void> {
        // GTK learns the new state only when the window manager reports it, so a second toggle
        // sent at once may still see the old state and ask for the same change again.
        if (gtk_window_is_maximized(c.window.get()))
            gtk_window_unmaximize(c.window.get());
        else
            gtk_window_maximize(c.window.get());
        return {};
    });
}

Result<bool> Window::is_minimized() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return (native_state(c) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

Result<void> Window::set_fullscreen(bool on) {
    return with_core([on](detail::WindowCore& c) -> Result<void> {
        // Only a request to the window manager: is_fullscreen reads the state GDK was told of, so
        // it can give the old answer for a moment.
        if (on)
            gtk_window_fullscreen(c.window.get());
        else
            gtk_window_unfullscreen(c.window.get());
        return {};
    });
}

Result<bool> Window::is_fullscreen() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return (native_state(c) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    });
}

Result<void> Window::set_decorations(bool on) {
    return with_core([on](detail::WindowCore& c) -> Result<void> {
        gtk_window_set_decorated(c.window.get(), on);
        return {};
    });
}

Result<bool> Window::is_decorated() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return bool(gtk_window_get_decorated(c.window.get()));
    });
}

Result<void> Window::set_inner_size(Size size) {
    return with_core([size](detail::WindowCore& c) -> Result<void> {
        // GTK accepts only positive sizes in a resize.
        if (size.width <= 0 || size.height <= 0) return err("invalid window size");
        // The size the window will end up with, as the minimum size still applies: with a minimum
        // of 400x300, asking for 200x500 gives 400x500. The configure-event handler waits for
        // exactly this size, so storing the raw 200x500 would leave the request pending for good
        // and make move_to_center reckon with a wrong width.
        Size will_have = size;
        if (c.min_size) {
            will_have.width = std::max(will_have.width, c.min_size->width);
            will_have.height = std::max(will_have.height, c.min_size->height);
        }
        c.requested_size = will_have;
        gtk_window_resize(c.window.get(), size.width, size.height);
        return {};
    });
}

Result<Size> Window::inner_size() {
    return with_core([](detail::WindowCore& c) -> Result<Size> {
        Size s;
        // The size without the window manager's frame. After set_inner_size it can still be the
        // old one until the configure event has come.
        gtk_window_get_size(c.window.get(), &s.width, &s.height);
        return s;
    });
}

Result<Size> Window::outer_size() {
    return with_core([](detail::WindowCore& c) -> Result<Size> {
        GdkRectangle r = frame_of(c);
        return Size{r.width, r.height};
    });
}

Result<Position> Window::outer_position() {
    return with_core([](detail::WindowCore& c) -> Result<Position> {
        GdkRectangle r = frame_of(c);
        return Position{r.x, r.y};
    });
}

Result<Position> Window::inner_position() {
    return with_core([](detail::WindowCore& c) -> Result<Position> {
        Position p;
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(c.window.get()));
        // The origin is the top left corner of the content on the screen, inside the frame. Before
        // the window is realized there is none, and GTK's own idea of the position has to do.
        if (gw && gtk_widget_get_realized(GTK_WIDGET(c.window.get())))
            gdk_window_get_origin(gw, &p.x, &p.y);
        else
            gtk_window_get_position(c.window.get(), &p.x, &p.y);
        return p;
    });
}

Result<bool> Window::is_resizable() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return bool(gtk_window_get_resizable(c.window.get()));
    });
}

// There is no separate setting for this: a window of fixed size counts as one that cannot be
// maximized.
Result<bool> Window::is_maximizable() { return is_resizable(); }

Result<bool> Window::is_minimizable() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        // Judged by the type hint alone: a window hinted as a dialog, for example, gives false.
        return gtk_window_get_type_hint(c.window.get()) == GDK_WINDOW_TYPE_HINT_NORMAL;
    });
}

Result<bool> Window::is_closable() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return bool(gtk_window_get_deletable(c.window.get()));
    });
}

Result<bool> Window::is_enabled() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return bool(gtk_widget_get_sensitive(GTK_WIDGET(c.window.get())));
    });
}

Result<bool> Window::is_always_on_top() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return (native_state(c) & GDK_WINDOW_STATE_ABOVE) != 0;
    });
}

Result<std::optional<Monitor>> Window::current_monitor() {
    return with_core([](detail::WindowCore& c) -> Result<std::optional<Monitor>> {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(c.window.get()));
        // No native window yet, or no monitor found, is an empty answer and not an error.
        if (!gw) return std::optional<Monitor>();
        GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
        if (!m) return std::optional<Monitor>();
        return std::optional<Monitor>(detail::monitor_of(m));
    });
}

namespace detail {

// Centres the window in the work area of its monitor. Used by Window::center and again by the
// configure-event handler once a pending size has arrived; call it on the main thread. Without a
// native window it does nothing and reports success.
Result<void> move_to_center(WindowCore& c) {
    GtkWindow* w = c.window.get();
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    if (!gw) return {};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
    if (!monitor) return err("the window is on no monitor");
    // The work area leaves out panels and docks, and its origin need not be 0,0 on a second
    // monitor or below a top panel.
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // A resize just asked for may not have reached the frame yet: centre the size it will
    // have. Frame and inner size are both read from the X server, so they agree with each
    // other even while a configure notice is still on its way to GTK.
    GdkRectangle frame = frame_of(c);
    int inner_x = 0, inner_y = 0, inner_w = 0, inner_h = 0;
    gdk_window_get_geometry(gw, &inner_x, &inner_y, &inner_w, &inner_h);
    // Adds the growth still to come to the frame. With a frame of 820x640 around 800x600 and
    // 1000x700 asked for, the frame becomes 1020x740; in a work area of 1920x1050 at 0,30 the
    // window goes to x = 900 / 2 = 450 and y = 30 + 310 / 2 = 185. A maximized window does not
    // take the requested size, so its frame is used as it is.
    if (c.requested_size && !gtk_window_is_maximized(w)) {
        frame.width += c.requested_size->width - inner_w;
        frame.height += c.requested_size->height - inner_h;
    }
    gtk_window_move(w, area.x + (area.width - frame.width) / 2,
                    area.y + (area.height - frame.height) / 2);
    return {};
}

}  // namespace detail

Result<void> Window::center() {
    return with_core([](detail::WindowCore& c) -> Result<void> {
        GtkWindow* w = c.window.get();
        // A window not on screen yet has no frame to measure, so GTK is told to centre it when it
        // is mapped.
        if (!gtk_widget_get_window(GTK_WIDGET(w)) || !gtk_widget_get_mapped(GTK_WIDGET(w))) {
            gtk_window_set_position(w, GTK_WIN_POS_CENTER);
            return {};
        }
        auto moved = detail::move_to_center(c);
        // The window manager may apply a pending resize after the move, about a corner or
        // the middle as it likes: centre once more when the size has arrived.
        if (moved && c.requested_size) c.center_after_resize = true;
        return moved;
    });
}

Result<void> Window::set_title(const std::string& title) {
    // Needs no window, so it is tested before going to the main thread; a title that is too long
    // gives this error even when the window is closed. The result is false when the check failed.
    if (auto fault = detail::check_title(title); !fault) return fault;
    return with_core([title](detail::WindowCore& c) -> Result<void> {
        gtk_window_set_title(c.window.get(), title.c_str());
        return {};
    });
}

Result<std::string> Window::title() {
    return with_core([](detail::WindowCore& c) -> Result<std::string> {
        const char* t = gtk_window_get_title(c.window.get());
        // GTK gives null while no title is set, and a std::string must not be built from null.
        return std::string(t ? t : "");
    });
}

Result<bool> Window::is_focused() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return bool(gtk_window_is_active(c.window.get()));
    });
}

Result<bool> Window::is_visible() {
    return with_core([](detail::WindowCore& c) -> Result<bool> {
        return bool(gtk_widget_get_visible(GTK_WIDGET(c.window.get())));
    });
}

Result<int> Window::scale_factor() {
    return with_core([](detail::WindowCore& c) -> Result<int> {
        return gtk_widget_get_scale_factor(GTK_WIDGET(c.window.get()));
    });
}

Result<std::string> Window::current_address() {
    return with_core([](detail::WindowCore& c) -> Result<std::string> {
        const char* uri = webkit_web_view_get_uri(c.webview.get());
        // Null or empty until a first load has begun.
        if (!uri || !*uri) return err("the webview has no address yet");
        return std::string(uri);
    });
}

Result<void> Window::navigate(const std::string& url) {
    // Checks only that the address can be parsed.
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr))
        return err("invalid address: " + url);
    return with_core([url](detail::WindowCore& c) -> Result<void> {
        // Only starts the load: success here does not mean that the page arrived.
        webkit_web_view_load_uri(c.webview.get(), url.c_str());
        return {};
    });
}

// Reports in two ways: a closed window or a missing data manager comes back as the returned error,
// and done is then not called. Once clearing has begun, the outcome goes to done through
// on_cleared, later than this call returns.
Result<void> Window::clear_website_data(std::function<void(Result<void>)> done) {
    return with_core([done = std::move(done)](detail::WindowCore& c) mutable -> Result<void> {
        WebKitWebsiteDataManager* m = webkit_web_view_get_website_data_manager(c.webview.get());
        if (!m) return err("the webview has no website data manager");
        // The function moves to the heap because it must outlive this call; on_cleared deletes it.
        // A timespan of 0 means data of any age.
        webkit_website_data_manager_clear(m, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared,
                                          new std::function<void(Result<void>)>(std::move(done)));
        return {};
    });
}

Result<void> Window::run_with_native_webview(std::function<void(WebKitWebView*)> fn) {
    return with_core([fn = std::move(fn)](detail::WindowCore& c) -> Result<void> {
        // The pointer is borrowed: an fn that keeps it for later must take its own reference.
        fn(c.webview.get());
        return {};
    });
}

ResourceTable& Window::resources() { return core_->resources; }

// The id is the only way to remove the hook again, since std::function objects cannot be compared.
// The mutex lets hooks be added from any thread while emit copies the list.
std::uint64_t Window::add_event_hook(WindowEventHook hook) {
    std::lock_guard lock(core_->hooks_mu);
    std::uint64_t id = core_->next_hook++;
    core_->hooks.emplace_back(id, std::move(hook));
    return id;
}

void Window::remove_event_hook(std::uint64_t id) {
    std::lock_guard lock(core_->hooks_mu);
    // An id that is unknown or already removed changes nothing. An emit that has already copied
    // the list still runs the hook once more.
    std::erase_if(core_->hooks, [id](const auto& h) { return h.first == id; });
}

// Borrowed pointers, read without with_core: they become null when on_destroyed drops the
// references, so use them on the main thread and test them.
GtkWindow* Window::native_window() const { return core_->window.get(); }
WebKitWebView* Window::native_webview() const { return core_->webview.get(); }
WebKitUserContentManager* Window::user_content_manager() const { return core_->content.get(); }

}  // namespace fw
