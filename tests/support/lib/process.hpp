// Starts a program as tests need it: an argument vector (never a shell), extra environment,
// captured standard output and error, and its exit status.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Variables to set (a value) or remove (nullopt) on top of the current environment.
    std::map<std::string, std::optional<std::string>> env;
    std::chrono::milliseconds timeout{60000};  // the child is killed after this
    // Standard input: this text, or /dev/null when none is given.
    std::optional<std::string> stdin_text;
    // The program prints a secret by design (a secret store's lookup): its output is not kept
    // for the suite's check that no output holds a secret (trace.hpp).
    bool prints_secret = false;
};

// The current environment with these variables set (a value) or removed (nullopt), as
// "NAME=value" texts for exec.
std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& changes);

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});

// Starts a program and returns at once; wait_process collects it.
struct RunningProcess {
    int pid = -1;
    int out_fd = -1;
    int err_fd = -1;
    bool prints_secret = false;  // from ProcessOptions
};
RunningProcess start_process(const std::vector<std::string>& argv, const ProcessOptions& opts = {});
ProcessResult wait_process(RunningProcess& p,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// A tool from tests/support/tools, by name.
std::string tool_path(const std::string& name);
// The testing build of the shell program.
std::string shell_testing_path();

}  // namespace orvex::test
