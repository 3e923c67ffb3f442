/*
 * Runs child programs for the tests and collects their output and exit status. start_process wires
 * up the three standard streams and spawns the child; wait_process then reads both outputs until
 * they close, kills the child at the deadline and reaps it. Each started process needs one
 * wait_process call, which also closes the descriptors; run_process does both.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "trace.hpp"

extern char** environ;

namespace orvex::test {

namespace {

// An in-memory file holding the text, positioned at its start: the child reads it at its own
// pace and nothing has to feed a pipe while the parent waits for output.
int stdin_file(const std::string& text) {
    int fd = ::memfd_create("stdin", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    // A write may take only part of the text, so the loop goes on from where it stopped.
    // Afterwards the offset is set back to 0, since the child shares it and would otherwise start
    // at the end.
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write the standard input");
        }
        done += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

// The changes win over the inherited variables, and an entry without a value removes its variable.
// The map leaves one entry for each name.
std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Splits at the first "=", so "A=b=c" is the name "A" with the value "b=c".
        const auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : changes) {
        if (v) {
            env[k] = *v;
        } else {
            env.erase(k);
        }
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// argv needs at least one entry, the program, which is looked up in PATH when it has no slash.
RunningProcess start_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
    int in_fd = opts.stdin_text ? stdin_file(*opts.stdin_text) : -1;
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        if (in_fd >= 0) ::close(in_fd);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in_fd >= 0) {
        // The copy made by dup2 loses the close-on-exec flag, while the original descriptors close
        // by themselves in the child.
        posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    } else {
        // Gives the child an immediate end of input, not the test runner's own standard input.
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Must live until the spawn, because envp only points into these strings.
    auto env_strings = merged_environment(opts.env);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its write ends, or the pipes would never report their end to
    // wait_process.
    if (in_fd >= 0) ::close(in_fd);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // posix_spawnp returns the error number and does not promise to set errno.
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    return {pid, out_pipe[0], err_pipe[0], opts.prints_secret};
}

ProcessResult wait_process(RunningProcess& p, std::chrono::milliseconds timeout) {
    ProcessResult r;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false;
    // Both pipes are read in turn as data comes, so the child cannot block on a full one while the
    // other is awaited.
    while (p.out_fd >= 0 || p.err_fd >= 0) {
        pollfd fds[2];
        int n = 0;
        if (p.out_fd >= 0) fds[n++] = {p.out_fd, POLLIN, 0};
        if (p.err_fd >= 0) fds[n++] = {p.err_fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Killed once; the loop then keeps polling in rounds of up to a second to collect what
            // is left in the pipes.
            if (!killed) ::kill(p.pid, SIGKILL);
            killed = true;
            left = std::chrono::milliseconds(1000);
        }
        // After a time-out or an interrupted poll the remaining time is worked out anew from the
        // fixed deadline.
        if (::poll(fds, n, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the
            // descriptor is retired.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            bool is_out = fds[i].fd == p.out_fd;
            if (got <= 0) {
                ::close(fds[i].fd);
                (is_out ? p.out_fd : p.err_fd) = -1;
            } else {
                (is_out ? r.out : r.err).append(buf, static_cast<size_t>(got));
            }
        }
    }
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);
    // Follows the shell's convention: exit code 3 gives 3, and a child ended by SIGKILL gives 128
    // + 9 = 137.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    // Output marked as secret goes to the caller but not into the trace.
    if (!p.prints_secret) {
        note_output("process-stdout", r.out);
        note_output("process-stderr", r.err);
    }
    return r;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
    auto p = start_process(argv, opts);
    return wait_process(p, opts.timeout);
}

// Only joins the two parts; nothing checks here that the tool exists.
std::string tool_path(const std::string& name) {
    return std::string(ORVEX_TEST_TOOLS_DIR) + "/" + name;
}
std::string shell_testing_path() { return ORVEX_SHELL_TESTING_BIN; }

}  // namespace orvex::test
