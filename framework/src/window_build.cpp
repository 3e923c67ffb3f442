// Building a window: the native window, its webview with the page scripts, its signals.
#include <algorithm>

#include "app_internal.hpp"
#include "fw/assets.hpp"
#include "fw/main_thread.hpp"

namespace fw {

// For an asset value_ is turned into an address of the asset scheme; otherwise it is used as it
// stands.
std::string WindowAddress::url() const { return asset_ ? asset_url(value_) : value_; }

namespace detail {
namespace {

// The test is for ASCII and does not depend on the locale: "main/settings-2" passes, while "my
// window" fails on the space and an empty label fails outright.
bool valid_label(const std::string& label) {
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '/' || c == ':';
    });
}

void apply_geometry(GtkWindow* w, const WindowOptions& o) {
    gtk_window_set_title(w, o.title.c_str());
    // GTK reads -1 as "no default size", so anything below 1 is raised to 1.
    gtk_window_set_default_size(w, std::max(1, o.inner_size.width),
                                std::max(1, o.inner_size.height));
    if (o.min_inner_size) {
        GdkGeometry g{};
        g.min_width = o.min_inner_size->width;
        g.min_height = o.min_inner_size->height;
        gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(w, o.decorations);
    gtk_window_set_resizable(w, o.resizable);
    gtk_window_set_focus_on_map(w, o.focused);
    if (o.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    // Before the window is mapped these set its first state; the default size stays its
    // restored size.
    if (o.maximized) gtk_window_maximize(w);
    if (o.fullscreen) gtk_window_fullscreen(w);
}

void connect_window_signals(WindowCore& core) {
    // The core stores these connections itself, so handlers holding a shared_ptr would keep it
    // alive in a cycle. It must already be owned by a shared_ptr, or the weak pointer is empty and
    // the handlers do nothing.
    std::weak_ptr<WindowCore> weak = core.weak_from_this();
    core.signals.push_back(connect_signal<void, GObject*, GParamSpec*>(
        core.window.get(), "notify::is-active", [weak](GObject* obj, GParamSpec*) {
            if (auto c = weak.lock()) {
                WindowEvent e;
                e.kind = WindowEvent::Kind::focus_changed;
                e.focused = gtk_window_is_active(GTK_WINDOW(obj));
                c->emit(e);
            }
        }));
    // Once the window manager applied the asked-for size, the window's own size is right.
    // Before GTK's own handler, which ends the emission.
    core.signals.push_back(connect_signal<gboolean, GtkWidget*, GdkEventConfigure*>(
        core.window.get(), "configure-event", [weak](GtkWidget* w, GdkEventConfigure*) -> gboolean {
            auto c = weak.lock();
            if (!c || !c->requested_size) return FALSE;
            Size now;
            gtk_window_get_size(GTK_WINDOW(w), &now.width, &now.height);
            // A configure event also comes for a mere move or a step on the way; the request stays
            // pending until the sizes match.
            if (now != *c->requested_size) return FALSE;
            c->requested_size.reset();
            if (c->center_after_resize) {
                // Cleared before the move, which brings a configure event of its own, so the
                // window is centred just once more.
                c->center_after_resize = false;
                (void)move_to_center(*c);
            }
            return FALSE;
        }));
    core.signals.push_back(
        connect_signal<void, GtkWidget*>(core.window.get(), "destroy", [weak](GtkWidget*) {
            if (auto c = weak.lock()) c->on_destroyed();
        }));
}

}  // namespace

// Scripts are injected at document start, before the page's own scripts run, and only into
// documents that load after this call.
void add_init_script(WebKitUserContentManager* content, const InitScript& script) {
    UserScriptPtr s(
        webkit_user_script_new(script.source.c_str(),
                               script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                      : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, s.get());
}

Result<void> check_title(const std::string& title) {
    // Counts bytes and not characters: an "é" in UTF-8 counts as two.
    if (title.size() <= kMaxTitleBytes) return {};
    return err("window title too long: " + std::to_string(title.size()) + " bytes, at most " +
               std::to_string(kMaxTitleBytes));
}

// Creates the window, connects it, registers it and starts its first load. The options are checked
// before anything native is made, so a refused title or label leaves nothing behind.
Result<Window> build_window(const std::shared_ptr<AppShared>& app, WindowOptions o) {
    if (!app->started) return err("the application is not running");
    if (auto title = check_title(o.title); !title) return Err{title.error()};
    if (!valid_label(o.label))
        return err("invalid window label \"" + o.label +
                   "\": use ASCII letters, digits, \"-\", \"_\", \"/\" and \":\"");
    if (app->find(o.label))
        return err("a window with the label \"" + o.label + "\" already exists");

    auto core = std::make_shared<WindowCore>();
    core->label = o.label;
    core->app = app;
    // GTK keeps the first reference to a toplevel window for itself, so the core takes another;
    // the content manager's constructor gives its reference to the caller, so that one is adopted.
    core->window = Ref<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    if (!core->window) return err("cannot create the native window");
    core->content = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    core->webview = Ref<WebKitWebView>::retain(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->context.get(),
                                     "user-content-manager", core->content.get(), nullptr)));
    if (!core->webview) return err("cannot create the webview");

    GtkWindow* w = core->window.get();
    core->layout = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // Packed from the end and expanding, so the webview fills what is left below widgets packed
    // from the start.
    gtk_box_pack_end(core->layout, GTK_WIDGET(core->webview.get()), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(core->layout));
    apply_geometry(w, o);
    // Kept because set_inner_size needs the minimum to foretell the resulting size.
    core->min_size = o.min_inner_size;
    if (app->app_menu) app->app_menu(*core);

    // The framework's scripts and handlers come first, the page API before all, then the
    // window's own scripts.
    Window handle = core->handle();
    attach_channel(*core, app->channel);
    for (const auto& s : app->page_scripts) add_init_script(core->content.get(), s);
    for (const auto& hook : app->webview_hooks)
        hook(handle, core->webview.get(), core->content.get());
    for (const auto& s : o.init_scripts) add_init_script(core->content.get(), s);

    connect_window_signals(*core);
    if (app->tls) attach_tls_trust(core->webview.get(), app->tls, core->signals);
    if (o.native_drag_drop) attach_drop_handler(*core);

    {
        std::lock_guard lock(app->mu);
        app->windows.push_back(core);
    }
    gtk_window_set_application(w, app->gtk_app);
    // The window now holds the application; the hold kept until the first window goes.
    app->release_startup_hold();

    // Comes after the scripts and signal handlers are in place: a script added later would miss
    // this first document, and a TLS failure could go unhandled.
    webkit_web_view_load_uri(core->webview.get(), o.address.url().c_str());
    // Shown even when the window stays hidden, so that Window::show later has only the window
    // itself to show.
    gtk_widget_show(GTK_WIDGET(core->webview.get()));
    gtk_widget_show(GTK_WIDGET(core->layout));
    if (o.visible) {
        if (o.focused)
            gtk_window_present(w);
        else
            gtk_widget_show(GTK_WIDGET(w));
    }
    return handle;
}

// Copies the hooks under the lock and runs them without it, so a hook may add or remove hooks
// without a deadlock. Such a change counts from the next event on.
void WindowCore::emit(const WindowEvent& event) {
    std::vector<WindowEventHook> run;
    {
        std::lock_guard lock(hooks_mu);
        for (auto& [id, hook] : hooks) run.push_back(hook);
    }
    Window self = handle();
    for (auto& hook : run) hook(self, event);
}

void WindowCore::on_destroyed() {
    // The exchange lets the teardown run once only, and from here on with_core refuses new
    // operations.
    if (!open.exchange(false)) return;
    auto self = shared_from_this();  // the registry may hold the last other reference
    // Removed before the event goes out, so hooks find the application already without this
    // window.
    if (auto a = app.lock()) a->remove(this);
    WindowEvent e;
    e.kind = WindowEvent::Kind::destroyed;
    // Sent while the hooks and native references are still there; both are dropped below.
    emit(e);
    {
        std::lock_guard lock(hooks_mu);
        // A hook may hold a Window, and through it this core; dropping the hooks breaks that
        // cycle.
        hooks.clear();
    }
    // The page's images and menus go with its webview (a menu on show elsewhere stays there).
    resources.clear();
    // The handlers disconnect themselves with their objects; the objects go now.
    signals.clear();
    webview.reset();
    content.reset();
    // A plain pointer: the box belongs to the window's widget tree.
    layout = nullptr;
    window.reset();
}

}  // namespace detail
}  // namespace fw
