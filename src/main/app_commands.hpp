// The commands that stand with the own-page guard: the two gate commands and the app-ready
// signal (only the panel page in the window "main"), and starting a further shell process.
#pragma once

#include <optional>
#include <string_view>

#include "fw/application.hpp"
#include "fw/invoke.hpp"
#include "fw/window.hpp"
#include "result.hpp"

namespace orvex {

// The window "main" that start-up made, kept as managed state. The label alone does not name
// it: once it has closed, no other window is ever taken for it.
struct StartupWindow {
    fw::Window window;
};

// The start-up window while it is open; none before start-up made it and once it has closed.
std::optional<fw::Window> startup_window(const fw::Application& app);

// True when the call comes from the panel page in the start-up window: the document that sent
// it was committed on an https address of the panel's host (any port, any path), it was sent
// from the window "main" that start-up made, and that window still shows this document. A load
// the window has only begun never counts. Never fails: every failure is false. Thread-safe.
bool is_own_page(const fw::Invocation& call);

// Show the caller's window (both gate commands are the same).
Result<void> orvex_gate_open(const fw::Invocation& call);
Result<void> orvex_gate_show(const fw::Invocation& call);

// The page's signal that it is up: the guard and nothing else.
Result<void> orvex_app_ready(const fw::Invocation& call);

// Starts this program again with the normalised address as its only argument.
Result<void> orvex_open_app_window(std::string_view url);

}  // namespace orvex
