// The one handler of the page's calls to the shell's own commands (the framework has already
// checked each call against the command authority).
#pragma once

#include "fw/invoke.hpp"

namespace orvex {

// Answers the shell's 17 commands (inline ones at once on the main thread, the others from
// a task) and returns true; any other name is left unanswered for the framework's
// "Command NAME not found" and returns false.
bool invoke_dispatcher(fw::Invocation& call);

}  // namespace orvex
