// The application: one GTK application and its event loop on the main thread, the webview
// context that all its windows share, the packaged pages, managed state, the windows, the
// command channel with its plugins, events, and the task pools.
//
// Every process runs its own application: the GTK application has no application id and
// is not unique, so a second process never hands over to a first one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/command_authority.hpp"
#include "fw/assets.hpp"
#include "fw/events.hpp"
#include "fw/invoke.hpp"
#include "fw/resources.hpp"
#include "fw/result.hpp"
#include "fw/tasks.hpp"
#include "fw/window.hpp"

namespace fw {

// The framework's own version, as "plugin:app|framework_version" reports it.
inline constexpr std::string_view kFrameworkVersion = "1.0.0";

// Who the application is, as the "app" plugin reports it to pages.
struct AppIdentity {
    std::string name;        // the product name
    std::string version;     // a semantic version ("1.2.0"); checked when building
    std::string identifier;  // reverse-DNS ("com.example.app")
};

namespace detail {
struct ExitState;
}

// Asks an application's event loop to end, and stays safe to keep and use after the loop
// has ended and the application is gone (a thread that outlives it holds one of these, never
// the application itself). Cheap to copy; thread-safe.
class ExitHandle {
public:
    // Asks for the exit as Application::request_exit does. False when the request cannot be
    // delivered any more: the event loop has ended (or the application is gone).
    bool request(int status) const;

private:
    friend class Application;
    explicit ExitHandle(std::shared_ptr<detail::ExitState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ExitState> state_;
};

// The framework's pre-exit clean-up (the standard streams are flushed), then the end of the
// process at once with status, without running the exit handlers: for a thread that finds
// the event loop already gone while the rest of the process may be tearing down.
[[noreturn]] void end_process_now(int status);

class Application {
public:
    // Runs once on the main thread when the event loop is ready, before any window exists.
    // A failure stops start-up: "Failed to setup app: " and the error go to standard error,
    // and run() returns 1.
    using SetupHook = std::function<Result<void>(Application&)>;
    // Runs on the main thread for every new webview before it loads anything and before the
    // window's own init scripts are added: the place for the framework's own message
    // handlers and page scripts.
    using WebviewHook =
        std::function<void(const Window&, WebKitWebView*, WebKitUserContentManager*)>;
    // The program's own test of whether a call comes from the application's own page.
    using OwnPageCheck = std::function<bool(Invocation& call)>;

    class Builder {
    public:
        Builder();
        ~Builder();
        Builder(Builder&&) noexcept;
        Builder& operator=(Builder&&) noexcept;

        Builder& setup(SetupHook hook);
        Builder& assets(AssetTable table);
        // A script of the framework's own, run in every window before the window's own.
        Builder& page_script(InitScript script);
        Builder& webview_hook(WebviewHook hook);
        // Trusts one more certificate for TLS, for these hosts only (host names or IP
        // addresses as they appear in addresses, without port): the PEM file's certificates
        // are accepted as the servers' own certificates and as the authority that issued
        // them. Every other host, and every other certificate, is checked as usual.
        Builder& trust_certificate(std::string pem_file, std::vector<std::string> hosts);
        // Where the shared webview context keeps persistent website data and caches; WebKit's
        // defaults (below the XDG data and cache folders, by program name) otherwise.
        Builder& website_data_directories(std::string data_dir, std::string cache_dir);
        // The program name (GLib's prgname, the windows' class) and its readable name.
        Builder& name(std::string program_name, std::string display_name);
        // The icon of windows that set none: 8-bit RGBA pixels, 4 bytes each, row by row.
        // The pixels are referred to, not copied: they must outlive the application.
        Builder& default_window_icon(std::span<const std::uint8_t> rgba, int width, int height);
        // On by default: the event loop ends when the last window closes. Off: it runs
        // until request_exit, with or without windows.
        Builder& exit_on_last_window_closed(bool on);

        // The authority that every command call is checked against before anything else.
        // Without one, every call is refused.
        Builder& command_authority(CommandAuthority authority);
        // The handler of the calls that are not "plugin:..." calls; without one they are all
        // answered "Command NAME not found".
        Builder& invoke_handler(InvokeHandler handler);
        Builder& identity(AppIdentity identity);
        // Adds a plugin, or replaces the plugin of that name (the core plugins path, event,
        // window, webview, app, resources, image and menu are there from the start).
        Builder& plugin(std::string name, PluginHandler handler);
        // Worker threads of the async pool (command tasks) and of the blocking pool (jobs
        // that wait); by default as many as the machine has cores (2 to 8) and 8.
        Builder& task_threads(std::size_t async_threads, std::size_t blocking_threads);
        // Off by default: "plugin:webview|internal_toggle_devtools" opens the web inspector
        // only when this is on.
        Builder& devtools(bool on);

        // Creates the application on the calling thread, which becomes the main thread.
        // Needs no display; GTK itself is initialised by run().
        Result<std::unique_ptr<Application>> build();

        struct Config;  // the framework's own

    private:
        std::unique_ptr<Config> config_;
    };

    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Main thread only, once: runs the event loop (GTK initialises here and, when it cannot
    // open a display, ends the process with its own message). Returns the exit status: the
    // one given to request_exit, 1 after a failed setup hook, else 0.
    int run();
    // True once the setup hook has failed (run() then returns 1).
    bool setup_failed() const;
    // Ends the event loop; run() then returns status. The first request wins. Thread-safe.
    void request_exit(int status);
    // The same request as a handle that outlives the application. Thread-safe.
    ExitHandle exit_handle() const;

    // Managed state: one value per type, for the life of the application. Registering a type
    // that is already managed keeps the old value and answers false. Thread-safe; the values
    // themselves must be safe for the threads that use them.
    template <class T>
    bool manage(T value) {
        return manage_erased(typeid(T), std::make_shared<T>(std::move(value)));
    }
    template <class T, class... Args>
    bool manage_in_place(Args&&... args) {
        return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
    }
    // The managed value of type T, or nullptr. Thread-safe.
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }

    // Builds a window and starts loading its address. Refuses a label that an open window
    // has. Thread-safe.
    Result<Window> create_window(WindowOptions options);
    // The open window with this label. Thread-safe.
    std::optional<Window> window(std::string_view label) const;
    // The open windows, oldest first. Thread-safe.
    std::vector<Window> windows() const;

    const AssetTable& assets() const;
    const AppIdentity& identity() const;

    // Some core commands reach beyond the caller's own window ("plugin:menu|set_as_app_menu"
    // sets the menu bar of every window): they answer only the application's own page, as
    // the program tells it, usually from its setup hook; until it is set, no call is the own
    // page's. Thread-safe.
    void set_own_page_check(OwnPageCheck check);
    // The program's answer for this call; false without a check. Thread-safe; the check runs
    // on the calling thread.
    bool is_own_page(Invocation& call) const;

    // Events. `emit` sends the event to every page that listens for its name in every
    // window and to the program's listeners; `emit_to` to the pages of the window with that
    // label only (and to the program's listeners, which see the target). Delivery happens on
    // the main thread, after the call returns. An error for an invalid event name or once
    // the event loop has ended. Thread-safe.
    Result<void> emit(std::string_view event, nlohmann::json payload);
    Result<void> emit_to(std::string_view label, std::string_view event, nlohmann::json payload);
    // `emit` with the payload given as one JSON text, which the pages receive exactly as
    // written: for payloads whose member order is part of their form (a JSON value here
    // orders members by name). The text is the program's own, never a page's; one that is
    // not a single JSON value is refused with an error. The program's listeners see the
    // text in `Event::payload_text` and its parsed value in `Event::payload`. Thread-safe.
    Result<void> emit_json_text(std::string_view event, std::string payload_json);
    // A listener in the program for one event name; runs on the main thread. Thread-safe.
    std::uint64_t listen(std::string event, EventListener listener);
    void unlisten(std::uint64_t id);

    // Tasks: the async pool runs command tasks; the blocking pool runs jobs that wait (its
    // Job can be joined from a task). Neither ever runs on the main thread. Thread-safe.
    bool spawn_async(Task task);
    template <class F>
    auto spawn_blocking(F&& job) {
        return blocking_pool().submit(std::forward<F>(job));
    }
    TaskPool& async_pool();
    TaskPool& blocking_pool();

private:
    struct Impl;
    explicit Application(std::unique_ptr<Builder::Config> config);
    bool manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state_erased(std::type_index type) const;

    std::unique_ptr<Impl> impl_;
};

template <class T>
Result<std::shared_ptr<T>> Invocation::state() const {
    if (!has_app())
        return err(error_text::state_not_managed(command(), detail::readable_type_name(typeid(T))));
    auto value = app().template state<T>();
    if (!value)
        return err(error_text::state_not_managed(command(), detail::readable_type_name(typeid(T))));
    return value;
}

}  // namespace fw
