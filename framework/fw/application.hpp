// The application: one GTK application and its event loop on the main thread, the webview
// context that all its windows share, the packaged pages, managed state and the windows.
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

#include "fw/assets.hpp"
#include "fw/result.hpp"
#include "fw/window.hpp"

namespace fw {

class Application {
public:
    // Runs once on the main thread when the event loop is ready, before any window exists.
    // A failure stops start-up: "Failed to setup app: " and the error go to standard error,
    // and run() returns 1.
    using SetupHook = std::function<Result<void>(Application&)>;
    // Runs on the main thread for every new webview before it loads anything and before the
    // window's own init scripts are added: the place for the framework's own message
    // handlers and page scripts.
    using WebviewHook = std::function<void(const Window&, WebKitWebView*, WebKitUserContentManager*)>;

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

private:
    struct Impl;
    explicit Application(std::unique_ptr<Builder::Config> config);
    bool manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state_erased(std::type_index type) const;

    std::unique_ptr<Impl> impl_;
};

}  // namespace fw
