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

// The host of the built-in panel address, parsed afresh for every call.
std::optional<std::string> panel_url_host() {
    auto panel = fw::parse_url(panel_address());
    if (!panel) return std::nullopt;
    return fw::url_host(*panel);
}

Result<void> gate(fw::Window& caller) {
    if (!is_own_page(caller)) return err("gate: not the application's own page");
    return caller.show();
}

Result<std::string> current_exe() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return err(os_error_text(errno));
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace

bool is_own_page(fw::Window& caller) {
    auto panel_host = panel_url_host();
    // Asked for every caller, before its label is looked at.
    auto address = caller.current_address();
    if (!address) return false;
    auto current = fw::parse_url(*address);
    if (!panel_host || !current) return false;
    if (current->scheme() != "https") return false;
    auto host = fw::url_host(*current);
    if (!host || *host != *panel_host) return false;
    return caller.label() == "main";
}

Result<void> orvex_gate_open(fw::Window& caller) { return gate(caller); }
Result<void> orvex_gate_show(fw::Window& caller) { return gate(caller); }

Result<void> orvex_app_ready(fw::Window& caller) {
    if (!is_own_page(caller)) return err("ready: not the application's own page");
    return {};
}

Result<void> orvex_open_app_window(std::string_view url) {
    auto panel_host = panel_url_host();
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
