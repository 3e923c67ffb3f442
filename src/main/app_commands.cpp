#include "app_commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "base/url.hpp"
#include "launch.hpp"
#include "platform.hpp"

namespace orvex {

namespace {

// The host of the built-in panel address. The address is fixed for the process's life, so it
// is parsed once, on first use, rather than on every call.
const std::optional<std::string>& panel_url_host() {
    static const std::optional<std::string> host = []() -> std::optional<std::string> {
        auto panel = fw::parse_url(panel_address());
        if (!panel) return std::nullopt;
        return fw::url_host(*panel);
    }();
    return host;
}

Result<void> gate(const fw::Invocation& call) {
    auto caller = call.window();
    if (!caller) return err(caller.error());
    if (!is_own_page(call)) return err("gate: not the application's own page");
    return caller->show();
}

Result<std::string> current_exe() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return err(os_error_text(errno));
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace

std::optional<fw::Window> startup_window(const fw::Application& app) {
    auto kept = app.state<StartupWindow>();
    if (!kept || !kept->window.is_open()) return std::nullopt;
    return kept->window;
}

bool is_own_page(const fw::Invocation& call) {
    const auto& panel_host = panel_url_host();
    // The calling document's own address (parsed when it committed): the webview's current one
    // may already name a load that has only begun, while the document that sent the call still
    // runs.
    const fw::Url* page = call.origin().url();
    if (!panel_host || !page) return false;
    if (page->scheme() != "https") return false;
    auto host = fw::url_host(*page);
    if (!host || *host != *panel_host) return false;

    auto caller = call.window();
    if (!caller || caller->label() != "main" || !call.has_app()) return false;
    auto main = startup_window(call.app());
    return main && *main == *caller && call.from_shown_document();
}

Result<void> orvex_gate_open(const fw::Invocation& call) { return gate(call); }
Result<void> orvex_gate_show(const fw::Invocation& call) { return gate(call); }

Result<void> orvex_app_ready(const fw::Invocation& call) {
    if (auto caller = call.window(); !caller) return err(caller.error());
    if (!is_own_page(call)) return err("ready: not the application's own page");
    return {};
}

Result<void> orvex_open_app_window(std::string_view url) {
    const auto& panel_host = panel_url_host();
    if (!panel_host) return err("orvex_open_app_window: no panel address");
    auto parsed = fw::parse_url(url);
    if (!parsed) return err("bad address");
    auto host = fw::url_host(*parsed);
    if (parsed->scheme() != "https" || !host || *host != *panel_host) return err("foreign host refused");

    auto exe = current_exe();
    if (!exe) return err(exe.error());
    return start_detached({*exe, parsed->serialize()}, ChildOutput::inherit);
}

}  // namespace orvex
