// Starting outside programs (the speech engine, a downloaded installer, the desktop's opener):
// always from an argument vector, never through a shell, standard input inherited.
#pragma once

#include <string>
#include <vector>

#include "result.hpp"

namespace orvex {

// Where a started program's standard output and standard error go.
enum class ChildOutput { inherit, discard };

// Starts argv[0] (looked up on PATH when it holds no "/") and waits for it to end. True when it
// exited normally with status 0; the operating system's error text when it could not start.
Result<bool> run_to_end(const std::vector<std::string>& argv, ChildOutput output);

// Starts argv[0] like run_to_end but does not wait: the caller keeps no handle to the program.
// A detached thread collects its exit status so that no zombie stays behind.
Result<void> start_detached(const std::vector<std::string>& argv, ChildOutput output);

// The operating system's words for an errno value ("No such file or directory").
std::string os_error_text(int error);

}  // namespace orvex
