// The commands that stand with the own-page guard: the two gate commands and the app-ready
// signal (only the panel page in the window "main"), and starting a further shell process.
#pragma once

#include <string_view>

#include "fw/window.hpp"
#include "result.hpp"

namespace orvex {

// True when the caller is the window "main" showing an https page on the panel's host (any
// port, any path). Never fails: every failure is false.
bool is_own_page(fw::Window& caller);

// Shows the caller's window (both gate commands are the same).
Result<void> orvex_gate_open(fw::Window& caller);
Result<void> orvex_gate_show(fw::Window& caller);

// The page's signal that it is up: the guard and nothing else.
Result<void> orvex_app_ready(fw::Window& caller);

// Starts this program again with the normalised address as its only argument.
Result<void> orvex_open_app_window(std::string_view url);

}  // namespace orvex
