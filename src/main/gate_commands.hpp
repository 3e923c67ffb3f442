// The commands that are the own-page guard and nothing more: the two gate commands and the
// app-ready signal (only the panel page in the window "main").
#pragma once

#include "fw/invoke.hpp"
#include "result.hpp"

namespace orvex {

// Show the caller's window (both gate commands are the same).
Result<void> orvex_gate_open(const fw::Invocation& call);
Result<void> orvex_gate_show(const fw::Invocation& call);

// The page's signal that it is up: the guard and nothing else.
Result<void> orvex_app_ready(const fw::Invocation& call);

}  // namespace orvex
