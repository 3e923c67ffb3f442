/*
 * Collects an application's settings, turns them into a running GTK application and reports its
 * exit status. The builder's setters fill a Config; build() checks it, draws the channel key,
 * loads the extra certificate and hands the Config to the constructor. The constructor prepares
 * the command channel and the task pools and connects two signal handlers, which run() triggers:
 * startup creates the webview context, then activate calls the setup hook. Windows reach the
 * application through a shared AppShared, and exit handles through a shared ExitState. At the end
 * the loop is marked as over, the main queue closed and the pools shut down, in that order.
 */
#include "fw/application.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <thread>

#include "app_internal.hpp"
#include "base/semver.hpp"
#include "fw/main_thread.hpp"

namespace fw {

namespace detail {

// What an exit request needs, shared with every ExitHandle. `gtk_app` is only touched by work
// posted to the main thread, which runs only while the loop runs and so while it exists.
struct ExitState {
    // Goes from false to true once; the request that flips it is the one whose status counts.
    std::atomic<bool> requested{false};
    std::atomic<int> status{0};
    // Set by run() after the loop and again by the destructor, which covers an application that
    // was never run. It is not cleared, so later requests keep being refused.
    std::atomic<bool> loop_ended{false};
    GtkApplication* gtk_app = nullptr;
};

}  // namespace detail

// The first request fixes the status and later ones merely ask to quit again: after request(3) and
// then request(0), run() returns 3. The result is false when the loop has already ended or the
// quit could not be posted.
bool ExitHandle::request(int status) const {
    auto& s = *state_;
    if (s.loop_ended.load()) return false;
    bool expected = false;
    // A request that an earlier one already made is delivered all the same.
    if (s.requested.compare_exchange_strong(expected, true)) s.status.store(status);
    GApplication* gapp = G_APPLICATION(s.gtk_app);
    // On the main thread the quit is made directly, so it takes effect without waiting for a turn
    // of the queue; g_application_quit must not be called from other threads, which therefore post
    // it.
    if (is_main_thread()) {
        g_application_quit(gapp);
        return true;
    }
    // Refused once the loop has ended; then the posted work is dropped unrun.
    return post([gapp] { g_application_quit(gapp); });
}

// Ends the process without running destructors or atexit handlers. Since _Exit need not write out
// buffered stdio data, all output streams are flushed first.
void end_process_now(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

// The application's private state. What window and exit handles need sits behind shared pointers,
// because those handles may outlive the application; the rest goes with it.
struct Application::Impl {
    // Kept after construction: the startup and activate handlers, assets() and identity() still
    // read it, although the constructor has moved the authority, invoke handler and plugins out.
    std::unique_ptr<Builder::Config> config;
    std::shared_ptr<detail::AppShared> shared = std::make_shared<detail::AppShared>();
    Ref<GtkApplication> gtk_app;
    SignalConnection on_startup, on_activate;
    bool ran = false;
    // Makes run() return 1 when no exit request has set a status.
    bool setup_failed = false;
    std::shared_ptr<detail::ExitState> exit = std::make_shared<detail::ExitState>();

    mutable std::mutex state_mu;
    // Holds at most one value per type; the pointers are type-erased, so the type index is what
    // tells a caller what to cast back to.
    std::map<std::type_index, std::shared_ptr<void>> state;

    mutable std::mutex own_page_mu;
    OwnPageCheck own_page;

    std::unique_ptr<TaskPool> async_pool;
    std::unique_ptr<TaskPool> blocking_pool;
};

// ---- Builder ---------------------------------------------------------------------------

Application::Builder::Builder() : config_(std::make_unique<Config>()) {}
// The destructor and moves are defined here because unique_ptr needs the complete Config type to
// delete it.
Application::Builder::~Builder() = default;
Application::Builder::Builder(Builder&&) noexcept = default;
Application::Builder& Application::Builder::operator=(Builder&&) noexcept = default;

Application::Builder& Application::Builder::setup(SetupHook hook) {
    config_->setup = std::move(hook);
    return *this;
}
// Replaces the whole table, unlike page scripts, webview hooks and plugins, which add up over
// several calls.
Application::Builder& Application::Builder::assets(AssetTable table) {
    config_->assets = std::make_shared<AssetTable>(std::move(table));
    return *this;
}
Application::Builder& Application::Builder::page_script(InitScript script) {
    config_->page_scripts.push_back(std::move(script));
    return *this;
}
Application::Builder& Application::Builder::webview_hook(WebviewHook hook) {
    config_->webview_hooks.push_back(std::move(hook));
    return *this;
}
// Stores the path and hosts; the file is loaded in build(), so a bad one is reported there. A
// second call replaces the first.
Application::Builder& Application::Builder::trust_certificate(std::string pem_file,
                                                              std::vector<std::string> hosts) {
    config_->trusted_certificate.emplace(std::move(pem_file), std::move(hosts));
    return *this;
}
Application::Builder& Application::Builder::website_data_directories(std::string data_dir,
                                                                     std::string cache_dir) {
    config_->data_directories.emplace(std::move(data_dir), std::move(cache_dir));
    return *this;
}
Application::Builder& Application::Builder::name(std::string program_name,
                                                 std::string display_name) {
    config_->names.emplace(std::move(program_name), std::move(display_name));
    return *this;
}
// Keeps a view of the pixels, not a copy. The caller's bytes must stay in place and unchanged for
// as long as GTK may use the icon, which makes static data the natural source.
Application::Builder& Application::Builder::default_window_icon(std::span<const std::uint8_t> rgba,
                                                                int width, int height) {
    config_->icon_rgba = rgba;
    config_->icon_width = width;
    config_->icon_height = height;
    return *this;
}
Application::Builder& Application::Builder::exit_on_last_window_closed(bool on) {
    config_->exit_on_last_window_closed = on;
    return *this;
}

Application::Builder& Application::Builder::command_authority(CommandAuthority authority) {
    config_->authority.emplace(std::move(authority));
    return *this;
}
Application::Builder& Application::Builder::invoke_handler(InvokeHandler handler) {
    config_->invoke_handler = std::move(handler);
    return *this;
}
Application::Builder& Application::Builder::identity(AppIdentity identity) {
    config_->identity = std::move(identity);
    return *this;
}
// Takes the name and handler unchecked; build() rejects an empty name, one containing "|", or an
// empty handler.
Application::Builder& Application::Builder::plugin(std::string name, PluginHandler handler) {
    config_->plugins.emplace_back(std::move(name), std::move(handler));
    return *this;
}
Application::Builder& Application::Builder::task_threads(std::size_t async_threads,
                                                         std::size_t blocking_threads) {
    config_->async_threads = async_threads;
    config_->blocking_threads = blocking_threads;
    return *this;
}
Application::Builder& Application::Builder::devtools(bool on) {
    config_->devtools = on;
    return *this;
}

// Checks the settings before giving them away. Each error returns while the builder still owns its
// Config, so the caller can correct a setting and build again; success empties the builder, and a
// second build() then fails at the first test.
Result<std::unique_ptr<Application>> Application::Builder::build() {
    if (!config_) return err("the application builder was already used");
    auto& c = *config_;
    // An empty version means none was given and is accepted; any other must parse as a semantic
    // version.
    if (!c.identity.version.empty()) {
        if (auto v = parse_version(c.identity.version); !v)
            return err("the application version \"" + c.identity.version +
                       "\" is not a semantic version: " + v.error());
    }
    // "|" separates the plugin from its command, as in "plugin:menu|set_as_app_menu", so a name
    // containing it could not be told apart from the command.
    for (const auto& [name, handler] : c.plugins)
        if (name.empty() || name.find('|') != std::string::npos || !handler)
            return err("invalid plugin \"" + name +
                       "\": a name without \"|\" and a handler are needed");
    auto key = detail::draw_channel_key();
    if (!key) return err(key.error());
    c.channel_key = std::move(*key);
    // Four bytes per pixel: a 32 x 32 icon needs exactly 4096 bytes. The sides are tested for
    // being positive before the conversion to size_t, where a negative number would become a huge
    // one. No pixels at all means no icon and skips the check.
    if (!c.icon_rgba.empty() &&
        (c.icon_width <= 0 || c.icon_height <= 0 ||
         c.icon_rgba.size() != std::size_t(c.icon_width) * std::size_t(c.icon_height) * 4))
        return err("the default window icon is not width x height RGBA pixels");
    std::shared_ptr<detail::TlsTrust> tls;
    if (c.trusted_certificate) {
        auto loaded =
            detail::load_tls_trust(c.trusted_certificate->first, c.trusted_certificate->second);
        if (!loaded) return err(loaded.error());
        tls = std::move(*loaded);
    }
    std::unique_ptr<Application> app(new Application(std::move(config_)));
    // Set after construction, which is early enough: the startup handler is the first here to read
    // it, and that runs inside run().
    app->impl_->shared->tls = std::move(tls);
    return app;
}

// ---- Application -----------------------------------------------------------------------

namespace {

void set_default_icon(const Application::Builder::Config& c) {
    if (c.icon_rgba.empty()) return;
    // Describes rows of width x 4 bytes with alpha and 8 bits per channel. The pixbuf points at
    // the caller's pixels without copying them, and the null destroy function means it will not
    // free them.
    auto pixbuf = Ref<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(c.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, c.icon_width,
                                 c.icon_height, c.icon_width * 4, nullptr, nullptr));
    gtk_window_set_default_icon(pixbuf.get());
}

}  // namespace

Application::Application(std::unique_ptr<Builder::Config> config)
    : impl_(std::make_unique<Impl>()) {
    // Makes the constructing thread the main thread; run() refuses any other.
    detail::bind_main_thread();
    impl_->config = std::move(config);
    auto& c = *impl_->config;
    if (c.names) {
        g_set_prgname(c.names->first.c_str());
        g_set_application_name(c.names->second.c_str());
    }
    auto& shared = *impl_->shared;
    shared.page_scripts = c.page_scripts;
    shared.webview_hooks = c.webview_hooks;
    shared.exit_on_last_window_closed = c.exit_on_last_window_closed;

    auto channel = std::make_shared<detail::Channel>();
    channel->key = c.channel_key;
    channel->page_script = detail::page_api_script(c.channel_key);
    // Without an authority nothing is granted.
    channel->authority = std::make_shared<const CommandAuthority>(
        c.authority ? std::move(*c.authority) : CommandAuthority(AuthorityTables{}));
    // The optional still holds a moved-from authority, so it is emptied to keep anyone from using
    // it.
    c.authority.reset();
    channel->invoke_handler = std::move(c.invoke_handler);
    for (auto& [name, handler] : detail::core_plugins(c.devtools))
        channel->plugins[name] = std::move(handler);
    // Runs after the core plugins are entered, so a program's plugin replaces a core one of the
    // same name, and of two program plugins with one name the later stays.
    for (auto& [name, handler] : c.plugins) channel->plugins[name] = std::move(handler);
    c.plugins.clear();
    channel->app = this;
    channel->devtools = c.devtools;
    shared.channel = std::move(channel);

    // hardware_concurrency may return 0 when the count is unknown. The default pool then follows
    // the cores between 2 and 8: 1 core gives 2 threads, 6 give 6 and 32 give 8.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    impl_->async_pool = std::make_unique<TaskPool>(
        "fw-async", c.async_threads ? c.async_threads : std::clamp(cores, 2u, 8u));
    impl_->blocking_pool =
        std::make_unique<TaskPool>("fw-blocking", c.blocking_threads ? c.blocking_threads : 8);

    // No application id: a unique application would hand a second process's start to the
    // first one over D-Bus; every process here runs its own windows.
    impl_->gtk_app =
        Ref<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
    shared.gtk_app = impl_->gtk_app.get();
    impl_->exit->gtk_app = impl_->gtk_app.get();

    // GApplication emits startup once, before activate, and GTK's own startup work runs ahead of
    // this handler. The context and icon can therefore rely on an initialised GTK, and the setup
    // hook on both of them.
    impl_->on_startup = connect_signal<void, GApplication*>(
        impl_->gtk_app.get(), "startup", [this](GApplication* gapp) {
            // Until setup opens a window nothing holds the application, and GApplication
            // would end the loop at once.
            g_application_hold(gapp);
            auto& shared = *impl_->shared;
            shared.startup_hold = true;
            shared.context = detail::make_web_context(*impl_->config, shared.tls);
            set_default_icon(*impl_->config);
            shared.started = true;
        });
    impl_->on_activate = connect_signal<void, GApplication*>(
        impl_->gtk_app.get(), "activate", [this](GApplication*) {
            // Taken out first: the hook can never run twice, whatever it does.
            auto hook = std::exchange(impl_->config->setup, nullptr);
            if (!hook) return;
            Result<void> result;
            // An exception must not unwind through GLib's C frames, so it becomes an error result
            // and takes the same path as a hook that returns one.
            try {
                result = hook(*this);
            } catch (const std::exception& e) {
                result = err(e.what());
            }
            if (!result) {
                std::fprintf(stderr, "Failed to setup app: %s\n", result.error().c_str());
                std::fflush(stderr);
                impl_->setup_failed = true;
                // If the hook had already requested another status, that one stays, because the
                // first request wins.
                request_exit(1);
            }
        });
}

// Works whether or not run() was called, so it repeats the steps run() takes after the loop.
Application::~Application() {
    if (!impl_) return;
    impl_->exit->loop_ended.store(true);
    // Windows still open (the loop ended by request) go with the application.
    for (auto& w : windows()) (void)w.close();
    detail::close_main_queue();
    // Tasks still running may use the application: they end before it does. Work they hand
    // to the main thread now fails at once instead of waiting.
    impl_->async_pool->shutdown();
    impl_->blocking_pool->shutdown();
    // Both handlers capture this, so they are cut off before the members they use are destroyed.
    impl_->on_startup.disconnect();
    impl_->on_activate.disconnect();
}

// Runs the loop once and blocks until it ends. An explicit exit status comes first, then 1 for a
// failed setup, then GApplication's own status; a call from the wrong thread or a second call
// returns 1 without starting anything.
int Application::run() {
    if (!is_main_thread()) {
        std::fputs("fw: Application::run must be called on the thread that built it\n", stderr);
        return 1;
    }
    if (impl_->ran) {
        std::fputs("fw: Application::run was called twice\n", stderr);
        return 1;
    }
    impl_->ran = true;
    // No arguments: the program's own command line is not GApplication's to parse.
    int status = g_application_run(G_APPLICATION(impl_->gtk_app.get()), 0, nullptr);
    impl_->exit->loop_ended.store(true);
    // Nothing can reach the main thread any more: release every waiting thread now.
    detail::close_main_queue();
    for (auto& w : windows()) (void)w.close();
    if (impl_->exit->requested.load()) return impl_->exit->status.load();
    if (impl_->setup_failed) return 1;
    return status;
}

bool Application::setup_failed() const { return impl_->setup_failed; }

void Application::request_exit(int status) { (void)exit_handle().request(status); }

ExitHandle Application::exit_handle() const { return ExitHandle(impl_->exit); }

// Does not replace: when a value of this type is already held, it stays and the result is false.
bool Application::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(impl_->state_mu);
    return impl_->state.emplace(type, std::move(value)).second;
}

// Returns a shared pointer, so the value stays alive for the caller after the lock is released;
// null when the type was never managed.
std::shared_ptr<void> Application::state_erased(std::type_index type) const {
    std::lock_guard lock(impl_->state_mu);
    auto it = impl_->state.find(type);
    return it == impl_->state.end() ? nullptr : it->second;
}

// Can be called from other threads, since the building itself is passed to the main thread. The
// lambda holds its own reference to the shared part and is mutable so that the options can be
// moved on.
Result<Window> Application::create_window(WindowOptions options) {
    auto shared = impl_->shared;
    return run_on_main([shared, options = std::move(options)]() mutable -> Result<Window> {
        return detail::build_window(shared, std::move(options));
    });
}

std::optional<Window> Application::window(std::string_view label) const {
    if (auto core = impl_->shared->find(label)) return core->handle();
    return std::nullopt;
}

// Copies the list under the lock and makes the handles after it. Callers such as the closing loops
// walk a snapshot, so a window that leaves the list meanwhile does not upset them.
std::vector<Window> Application::windows() const {
    std::vector<std::shared_ptr<detail::WindowCore>> cores;
    {
        std::lock_guard lock(impl_->shared->mu);
        cores = impl_->shared->windows;
    }
    std::vector<Window> out;
    for (auto& c : cores) out.push_back(c->handle());
    return out;
}

const AssetTable& Application::assets() const { return *impl_->config->assets; }
const AppIdentity& Application::identity() const { return impl_->config->identity; }

void Application::set_own_page_check(OwnPageCheck check) {
    std::lock_guard lock(impl_->own_page_mu);
    impl_->own_page = std::move(check);
}

// Calls a copy of the check outside the lock, so the check may itself call set_own_page_check
// without deadlocking. With no check set, no page counts as the application's own.
bool Application::is_own_page(Invocation& call) const {
    OwnPageCheck check;
    {
        std::lock_guard lock(impl_->own_page_mu);
        check = impl_->own_page;
    }
    return check && check(call);
}

Result<void> Application::emit(std::string_view event, nlohmann::json payload) {
    return detail::emit_event(impl_->shared, event, std::move(payload), std::nullopt);
}

Result<void> Application::emit_to(std::string_view label, std::string_view event,
                                  nlohmann::json payload) {
    return detail::emit_event(impl_->shared, event, std::move(payload), std::string(label));
}

Result<void> Application::emit_json_text(std::string_view event, std::string payload_json) {
    return detail::emit_event_text(impl_->shared, event, std::move(payload_json));
}

std::uint64_t Application::listen(std::string event, EventListener listener) {
    return detail::add_listener(*impl_->shared, std::move(event), std::move(listener));
}

void Application::unlisten(std::uint64_t id) { detail::remove_listener(*impl_->shared, id); }

bool Application::spawn_async(Task task) { return impl_->async_pool->spawn(std::move(task)); }
TaskPool& Application::async_pool() { return *impl_->async_pool; }
TaskPool& Application::blocking_pool() { return *impl_->blocking_pool; }

namespace detail {

// Gives the hold back at most once, as the flag is cleared first. When the application is to
// outlive its last window the hold is kept on purpose, and the loop runs on without windows until
// an exit request.
void AppShared::release_startup_hold() {
    if (!startup_hold || !exit_on_last_window_closed) return;
    startup_hold = false;
    g_application_release(G_APPLICATION(gtk_app));
}

// Returns an owning pointer, so the window's core stays valid after the lock is released even if
// it is removed from the list.
std::shared_ptr<WindowCore> AppShared::find(std::string_view label) const {
    std::lock_guard lock(mu);
    for (auto& w : windows)
        if (w->label == label) return w;
    return nullptr;
}

// Compares by address, not by label; a core that is not in the list changes nothing.
void AppShared::remove(const WindowCore* core) {
    std::lock_guard lock(mu);
    std::erase_if(windows, [&](const auto& w) { return w.get() == core; });
}

}  // namespace detail
}  // namespace fw
