// A desktop program under test as a running process: the shell (or a reference browser) in a
// process group of its own, with standard output and error going to files that a test may read
// at any time while it runs, and everything it started ended with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::test {

class PanelServer;

using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct AppOptions {
    // Variables to set (a value) or remove (nullopt) on top of the current environment.
    EnvChanges env;
    // Where "stdout" and "stderr" of this run are written; a fresh folder below the run's
    // temporary folder when empty.
    std::filesystem::path log_dir;
};

class AppProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts argv (argv[0] a path or a name on PATH) and returns at once. Throws
    // std::runtime_error when it cannot start.
    AppProcess(std::vector<std::string> argv, AppOptions opts = {});
    ~AppProcess();  // stop()
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    int pid() const { return pid_; }
    // What it was started with, the program first.
    const std::vector<std::string>& argv() const { return argv_; }
    // Just before the program was started.
    Clock::time_point started() const { return started_; }
    std::string out() const;
    std::string err() const;

    // False once the program has ended (it is then reaped).
    bool running();
    // Waits for the program to end: its exit status (128 + signal when killed), or nothing.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Ends the program's process group (SIGTERM, then SIGKILL after the grace time) and
    // gives the program's status. Later calls give the same status.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

    // Waits until standard error holds text; false on time-out or when the program ended
    // without writing it.
    bool wait_for_err(std::string_view text, std::chrono::milliseconds timeout);

    // The program's process tree: its process group and every descendant.
    std::vector<int> tree() const;

private:
    int pid_ = -1;
    std::vector<std::string> argv_;
    std::optional<int> status_;
    Clock::time_point started_;
    std::filesystem::path log_dir_;
    bool own_log_dir_ = false;
    bool traced_ = false;
};

// How many times text occurs in haystack.
std::size_t count_of(std::string_view haystack, std::string_view text);

// The sign-in log lines in a program's standard error, without their "[orvex-signin] " prefix.
std::vector<std::string> signin_log_lines(std::string_view err);

// Memory of a process tree at one moment, summed over its processes.
struct TreeMemory {
    std::uint64_t rss_kib = 0;  // resident set sizes
    std::uint64_t pss_kib = 0;  // proportional set sizes (shared pages divided among sharers)
    int processes = 0;
};
TreeMemory tree_memory(const std::vector<int>& pids);

// The folder of the fake capture devices' GStreamer plugin (a camera and a microphone), or
// nothing when the build had no GStreamer development files.
std::optional<std::string> fake_capture_devices_dir();

// The environment of one shell run against server: the platform origin and its certificate
// authority, the fake capture devices, XDG data, config and cache folders below home (so that
// website data never outlives the test case), and no locale variables.
EnvChanges shell_environment(const PanelServer& server, const std::filesystem::path& home);

}  // namespace orvex::test
