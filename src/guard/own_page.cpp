#include "guard/own_page.hpp"

#include "platform.hpp"

namespace orvex {

std::optional<fw::Window> startup_window(const fw::Application& app) {
    auto kept = app.state<StartupWindow>();
    if (!kept || !kept->window.is_open()) return std::nullopt;
    return kept->window;
}

const std::optional<std::string>& panel_url_host() {
    static const std::optional<std::string> host = []() -> std::optional<std::string> {
        auto panel = fw::parse_url(panel_address());
        if (!panel) return std::nullopt;
        return fw::url_host(*panel);
    }();
    return host;
}

bool on_panel_host(const fw::Url& address, const std::optional<std::string>& panel_host) {
    if (!panel_host || address.scheme() != "https") return false;
    auto host = fw::url_host(address);
    return host && *host == *panel_host;
}

bool is_own_page(const fw::Invocation& call) {
    // The calling document's own address (parsed when it committed): the webview's current one
    // may already name a load that has only begun, while the document that sent the call still
    // runs.
    const fw::Url* page = call.origin().url();
    if (!page || !on_panel_host(*page, panel_url_host())) return false;

    auto caller = call.window();
    if (!caller || caller->label() != "main" || !call.has_app()) return false;
    auto main = startup_window(call.app());
    return main && *main == *caller && call.from_shown_document();
}

}  // namespace orvex
