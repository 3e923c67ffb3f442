// Starting outside programs (the speech engine, a downloaded installer, the desktop's opener):
// always from an argument vector, never through a shell, standard input inherited.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "result.hpp"

namespace orvex {

// Where a started program's standard output and standard error go.
enum class ChildOutput { inherit, discard };

// Starts argv[0] (looked up on PATH when it holds no "/") and waits for it to end, for at most
// `bound`. True when it exited normally with status 0 within the bound; false when it failed or
// is still running then (it is left to run and collected later by a thread of its own, so that
// no zombie stays behind); the operating system's error text when it could not start.
Result<bool> run_to_end(const std::vector<std::string>& argv, ChildOutput output,
                        std::chrono::milliseconds bound);

// Every start fails with kNulArgument when an argument holds U+0000: no program can be given
// such an argument, and cutting it there would hand over another text than the one asked for.
inline constexpr const char* kNulArgument = "a program argument cannot hold U+0000 (NUL)";

// Starts argv[0] like run_to_end but does not wait: the caller keeps no handle to the program.
// A detached thread collects its exit status so that no zombie stays behind.
Result<void> start_detached(const std::vector<std::string>& argv, ChildOutput output);

// The operating system's words for an errno value ("No such file or directory").
std::string os_error_text(int error);

}  // namespace orvex
