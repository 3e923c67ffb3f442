// The own-page guard: whether a call comes from the panel page in the start-up window, and the
// rule beneath it and beneath every address check of the shell, "an https page on the panel's
// host". The shell's commands and its sign-in side both stand on it; it stands on the framework
// and the platform alone.
#pragma once

#include <optional>
#include <string>

#include "base/url.hpp"
#include "fw/application.hpp"
#include "fw/invoke.hpp"
#include "fw/window.hpp"

namespace orvex {

// The window "main" that start-up made, kept as managed state. The label alone does not name
// it: once it has closed, no other window is ever taken for it.
struct StartupWindow {
    fw::Window window;
};

// The start-up window while it is open; none before start-up made it and once it has closed.
std::optional<fw::Window> startup_window(const fw::Application& app);

// The host of the built-in panel address in the address parser's normalised form; nothing when
// that address does not parse. The address is fixed for the process's life, so it is parsed
// once, on first use.
const std::optional<std::string>& panel_url_host();

// The panel-host rule: address is an https address and its host is, byte for byte in the
// parser's normalised form, panel_host (port, user, path, query and fragment are free). No
// panel host (an address that did not parse) matches nothing.
bool on_panel_host(const fw::Url& address, const std::optional<std::string>& panel_host);

// True when the call comes from the panel page in the start-up window: the document that sent
// it was committed on an https address of the panel's host (any port, any path), it was sent
// from the window "main" that start-up made, and that window still shows this document. A load
// the window has only begun never counts. Never fails: every failure is false. Thread-safe.
bool is_own_page(const fw::Invocation& call);

}  // namespace orvex
