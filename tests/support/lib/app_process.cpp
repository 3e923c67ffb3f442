/*
 * Runs a program in a process group of its own and watches it through waitpid and /proc. The
 * constructor spawns it with both output streams going to files, and out() and err() read those
 * files afresh on each call. The program's pid is also its group id, so stop() signals the negated
 * pid to reach the whole group. running() is the one place that reaps the program and stores its
 * status; wait_exit(), stop() and wait_for_err() poll through it. The free functions pick apart
 * captured output, add up memory and build the environment for a run.
 */
#include "app_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "panel_server.hpp"
#include "process.hpp"
#include "test_env.hpp"
#include "trace.hpp"

namespace orvex::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct ProcStat {
    int pid = 0, ppid = 0, pgrp = 0;
};

// /proc/PID/stat: "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
std::optional<ProcStat> read_stat(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last parenthesis ends comm, whatever the name holds: "42 (a (b) c) S 7 42" leaves " S 7
    // 42", so ppid is 7 and pgrp 42. A file that could not be opened gives empty text and so no
    // result.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    ProcStat s;
    s.pid = pid;
    if (!(rest >> state >> s.ppid >> s.pgrp)) return std::nullopt;
    return s;
}

std::vector<ProcStat> all_processes() {
    std::vector<ProcStat> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Names such as "self" convert to 0, and a name with trailing letters leaves *end set;
        // both are skipped, so just the numeric process folders remain.
        if (pid <= 0 || *end) continue;
        if (auto s = read_stat(static_cast<int>(pid))) out.push_back(*s);
    }
    ::closedir(d);
    return out;
}

}  // namespace

AppProcess::AppProcess(std::vector<std::string> argv, AppOptions opts) {
    if (argv.empty()) throw std::runtime_error("AppProcess: no program");
    log_dir_ = opts.log_dir;
    if (log_dir_.empty()) {
        // mkdtemp writes the chosen name over the X characters, so it needs a buffer it may
        // change.
        std::string templ = run_tmp_dir() + "/app.XXXXXX";
        if (!::mkdtemp(templ.data())) throw std::runtime_error("AppProcess: no log folder");
        log_dir_ = templ;
        // Marks the folder for removal in the destructor; a folder given by the caller is left in
        // place.
        own_log_dir_ = true;
    }
    fs::create_directories(log_dir_);
    const std::string out_path = (log_dir_ / "stdout").string();
    const std::string err_path = (log_dir_ / "stderr").string();

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC drops what an earlier run left in the same folder. O_APPEND puts each write at the
    // current end of the file.
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own: stop() ends the program and every helper process it started, and
    // nothing else.
    posix_spawnattr_setpgroup(&attr, 0);
    // Blocked and ignored signals are inherited across a spawn. A test process that ignores
    // SIGPIPE, as FakePlatform makes it do, would otherwise pass that on, and a blocked SIGTERM
    // would make stop() wait out its whole grace time.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Each attribute set above takes effect only when its flag is given here.
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // These arrays hold pointers into argv and env_strings, so neither may be changed or moved
    // until the spawn has returned; argv is moved into argv_ only after that.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    auto env_strings = merged_environment(opts.env);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    started_ = Clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    pid_ = pid;
    argv_ = std::move(argv);
}

AppProcess::~AppProcess() {
    // Has to come before the folder is removed, because stop() still hands the two output files to
    // the trace.
    stop();
    if (own_log_dir_) {
        std::error_code ec;
        fs::remove_all(log_dir_, ec);
    }
}

std::string AppProcess::out() const { return read_file(log_dir_ / "stdout"); }
std::string AppProcess::err() const { return read_file(log_dir_ / "stderr"); }

bool AppProcess::running() {
    // Once reaped, the pid must not be waited for again, so the stored status answers from here
    // on.
    if (status_) return false;
    int ws = 0;
    const pid_t r = ::waitpid(pid_, &ws, WNOHANG);
    if (r == pid_) {
        // An exit code is kept as it is, and a signal is added to 128: SIGKILL (9) gives 137.
        status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        return false;
    }
    return r == 0;
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (running()) {
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

int AppProcess::stop(std::chrono::milliseconds grace) {
    // Negating a pid of -1 would address process 1, and 0 would address the test's own group.
    if (pid_ <= 0) return -1;
    if (running()) {
        ::kill(-pid_, SIGTERM);
        if (!wait_exit(grace)) {
            ::kill(-pid_, SIGKILL);
            wait_exit(5000ms);
        }
    }
    // Helpers that outlived the program (its web processes) go with it.
    ::kill(-pid_, SIGKILL);
    // Notes the output files once, although the destructor calls stop() again after a test has
    // done so.
    if (!traced_) {
        traced_ = true;
        note_output_file("app-stdout", log_dir_ / "stdout");
        note_output_file("app-stderr", log_dir_ / "stderr");
    }
    return status_.value_or(-1);
}

bool AppProcess::wait_for_err(std::string_view text, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (err().find(text) != std::string::npos) return true;
        // The program may write the text and end between the read above and this check, so the
        // file is read once more before giving up.
        if (!running() || Clock::now() >= end) return err().find(text) != std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<int> AppProcess::tree() const {
    const auto procs = all_processes();
    std::set<int> members;
    for (const auto& p : procs) {
        if (p.pid == pid_ || p.pgrp == pid_) members.insert(p.pid);
    }
    // Descendants that moved to a group or session of their own.
    for (bool grew = true; grew;) {
        // One pass is not enough, as a child may be listed before its parent. Passes over the same
        // snapshot repeat until one adds nothing.
        grew = false;
        for (const auto& p : procs) {
            if (!members.count(p.pid) && members.count(p.ppid))
                grew = members.insert(p.pid).second || grew;
        }
    }
    return {members.begin(), members.end()};
}

std::size_t count_of(std::string_view haystack, std::string_view text) {
    // An empty text matches everywhere and would never move the search forward.
    if (text.empty()) return 0;
    std::size_t n = 0;
    // The search resumes after the whole match, so overlaps are not counted: "aa" occurs once in
    // "aaa".
    for (auto at = haystack.find(text); at != std::string_view::npos;
         at = haystack.find(text, at + text.size()))
        ++n;
    return n;
}

std::vector<std::string> signin_log_lines(std::string_view err) {
    constexpr std::string_view prefix = "[orvex-signin] ";
    std::vector<std::string> out;
    while (!err.empty()) {
        const auto nl = err.find('\n');
        const std::string_view line = err.substr(0, nl);
        if (line.starts_with(prefix)) out.emplace_back(line.substr(prefix.size()));
        // A last line without a newline has been handled by now, since substr with npos takes the
        // rest.
        if (nl == std::string_view::npos) break;
        err.remove_prefix(nl + 1);
    }
    return out;
}

TreeMemory tree_memory(const std::vector<int>& pids) {
    TreeMemory m;
    // statm counts in pages: with 4096-byte pages this is 4, and 250 resident pages make 1000 KiB.
    const long page_kib = ::sysconf(_SC_PAGESIZE) / 1024;
    for (int pid : pids) {
        const std::string base = "/proc/" + std::to_string(pid);
        // A process that ends meanwhile is left out: reading its files then throws.
        try {
            std::ifstream statm(base + "/statm");
            std::uint64_t size = 0, resident = 0;
            if (!(statm >> size >> resident)) continue;
            std::uint64_t pss = 0;
            std::ifstream rollup(base + "/smaps_rollup");
            std::string key;
            std::uint64_t value = 0;
            std::string unit;
            std::string line;
            while (std::getline(rollup, line)) {
                std::istringstream ls(line);
                // The address line at the top of smaps_rollup fails to parse as name, number and
                // unit, and is passed over. Without a "Pss:" line the process still counts, with a
                // pss of 0.
                if (ls >> key >> value >> unit && key == "Pss:") {
                    pss = value;
                    break;
                }
            }
            m.rss_kib += resident * static_cast<std::uint64_t>(page_kib);
            m.pss_kib += pss;
            ++m.processes;
        } catch (const std::ios_base::failure&) {
        }
    }
    return m;
}

std::optional<std::string> fake_capture_devices_dir() {
    const std::string dir = ORVEX_TEST_GST_PLUGIN_DIR;
    if (dir.empty()) return std::nullopt;
    return dir;
}

EnvChanges shell_environment(const PanelServer& server, const fs::path& home) {
    EnvChanges env{
        {"ORVEX_TEST_PLATFORM_ORIGIN", server.origin()},
        {"ORVEX_TEST_CA_FILE", server.trust_file().string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"LANGUAGE", std::nullopt},
        {"LC_ALL", std::nullopt},
        {"LC_MESSAGES", std::nullopt},
        {"LANG", std::nullopt},
        {"ORVEX_SHARED_SIGNIN", std::nullopt},
    };
    // Without a plugin folder the variable is left out of the changes, neither set nor removed.
    if (auto dir = fake_capture_devices_dir()) env["GST_PLUGIN_PATH"] = *dir;
    return env;
}

}  // namespace orvex::test
