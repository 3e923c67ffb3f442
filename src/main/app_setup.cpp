#include "app_setup.hpp"

#include <optional>

#include "app_commands.hpp"
#include "base/url.hpp"
#include "bridge_script.hpp"
#include "media_policy.hpp"
#include "page_script.hpp"
#include "signin/handoff.hpp"
#include "signin/watcher.hpp"
#include "updater.hpp"

namespace orvex {

namespace {

bool starts_with_http(const std::string& text) { return text.compare(0, 4, "http") == 0; }

}  // namespace

std::string main_window_script(const std::string& start_address, const std::string& boot_lang) {
    return init_script_prefix(start_address, boot_lang) + bridge_script();
}

fw::Result<void> app_setup(HookEnv env, fw::Application& app) {
    (void)app.manage_in_place<UpdateSlot>();
    // What reaches every window (the application menu) answers the own page alone.
    app.set_own_page_check([](fw::Invocation& call) { return is_own_page(call); });

    // Before the window exists, so that it opens signed in when another program of the user
    // already is.
    std::string first_address = start_shared_session(env.start_address).value_or(env.start_address);

    fw::WindowAddress address = fw::WindowAddress::asset("index.html");
    if (starts_with_http(first_address)) {
        auto parsed = fw::parse_url(first_address);
        if (!parsed) return fw::err("invalid start address: " + parsed.error());
        address = fw::WindowAddress::external(first_address);
    }

    fw::WindowOptions options;
    options.label = "main";
    options.address = std::move(address);
    options.title = std::move(env.display_name);
    options.inner_size = {1280, 800};
    options.min_inner_size = fw::Size{480, 360};
    options.maximized = true;
    options.visible = true;
    // Drops are the page's own business (it takes files for the chat).
    options.native_drag_drop = false;
    options.init_scripts.push_back({main_window_script(env.start_address, boot_language()), true});

    auto window = app.create_window(std::move(options));
    if (!window) return fw::err(window.error());
    (void)app.manage(StartupWindow{*window});

    (void)window->run_with_native_webview(enable_media_capture);
    if (starts_with_http(env.start_address)) {
        std::optional<std::string> host;
        if (auto parsed = fw::parse_url(env.start_address)) host = fw::url_host(*parsed);
        (void)window->run_with_native_webview(
            [host](WebKitWebView* view) { connect_permission_request(host, view); });
    }

    register_signed_out_checks(*window, env.start_address);
    return {};
}

}  // namespace orvex
