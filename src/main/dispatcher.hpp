// The one handler of the page's calls to the shell's own commands (the framework has already
// checked each call against the command authority).
#pragma once

#include <string_view>
#include <vector>

#include "fw/application.hpp"
#include "fw/invoke.hpp"
#include "updater.hpp"

namespace orvex {

// Answers the shell's 17 commands (inline ones at once on the main thread, the others from
// a task) and returns true; any other name is left unanswered for the framework's
// "Command NAME not found" and returns false.
bool invoke_dispatcher(fw::Invocation& call);

// The exit request that the updater's exit thread is given: a handle that stays valid when
// the application is gone before the thread wakes, and then answers that it was not delivered.
RequestExit exit_request(const fw::Application& app);

// The names that invoke_dispatcher answers, in byte order.
std::vector<std::string_view> dispatcher_commands();

}  // namespace orvex
