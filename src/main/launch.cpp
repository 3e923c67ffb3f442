#include "launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace orvex {

namespace {

// The spawn attributes and file actions of one start, released however the start ends.
class SpawnSetup {
public:
    explicit SpawnSetup(ChildOutput output) {
        posix_spawn_file_actions_init(&actions_);
        if (output == ChildOutput::discard) {
            posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        // Descriptors that a library opened without close-on-exec stay with the shell.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

        // A child starts with no blocked signals and the default SIGPIPE, whatever the shell's
        // threads have set for themselves.
        posix_spawnattr_init(&attr_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

Result<pid_t> spawn(const std::vector<std::string>& argv, ChildOutput output) {
    if (argv.empty()) return err(os_error_text(EINVAL));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup(output);
    pid_t pid = -1;
    const int rc =
        ::posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
    if (rc != 0) return err(os_error_text(rc));
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

std::string os_error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

Result<bool> run_to_end(const std::vector<std::string>& argv, ChildOutput output) {
    auto pid = spawn(argv, output);
    if (!pid) return err(pid.error());
    const int status = wait_for(*pid);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Result<void> start_detached(const std::vector<std::string>& argv, ChildOutput output) {
    auto pid = spawn(argv, output);
    if (!pid) return err(pid.error());
    try {
        std::thread([child = *pid] { wait_for(child); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is still running; it only stays a zombie once it ends.
    }
    return {};
}

}  // namespace orvex
