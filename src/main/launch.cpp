#include "launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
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

        // A child starts with no blocked signals and the default SIGPIPE and SIGXFSZ, whatever
        // the shell has set for itself and its threads.
        posix_spawnattr_init(&attr_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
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
    for (const auto& a : argv) {
        if (a.find('\0') != std::string::npos) return err(kNulArgument);
    }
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

// A child that no one waits for any more is collected by a thread of its own once it ends.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] { wait_for(pid); }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child is still running; it only stays a zombie once it ends.
    }
}

// Waits up to `bound` for the child to end: its wait status, or nothing when it still runs.
// The child's pidfd turns readable when it ends; without pidfds (kernels before 5.3) the
// status is asked for in short steps.
std::optional<int> wait_within(pid_t pid, std::chrono::milliseconds bound) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + bound;
    auto left_ms = [&] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    };
    // Through syscall: this C library's header declares pidfd_open without C linkage.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ready{pidfd, POLLIN, 0};
        int n;
        do {
            n = ::poll(&ready, 1, left_ms());
        } while (n < 0 && errno == EINTR);
        ::close(pidfd);
        if (n <= 0) return std::nullopt;
        return wait_for(pid);
    }
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return -1;
        if (left_ms() == 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, left_ms())));
    }
}

}  // namespace

std::string os_error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

Result<bool> run_to_end(const std::vector<std::string>& argv, ChildOutput output,
                        std::chrono::milliseconds bound) {
    auto pid = spawn(argv, output);
    if (!pid) return err(pid.error());
    const auto status = wait_within(*pid, bound);
    if (!status) {
        reap_later(*pid);
        return false;
    }
    return *status >= 0 && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

Result<void> start_detached(const std::vector<std::string>& argv, ChildOutput output) {
    auto pid = spawn(argv, output);
    if (!pid) return err(pid.error());
    reap_later(*pid);
    return {};
}

}  // namespace orvex
