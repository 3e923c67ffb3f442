#include "secret_service.hpp"

#include <signal.h>

#include <string>
#include <thread>

#include "process.hpp"

namespace orvex::test {

namespace {

constexpr const char* kName = "org.freedesktop.secrets";

ProcessResult bus_call(std::vector<std::string> args) {
    std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {.timeout = std::chrono::seconds(10)});
}

template <class P>
bool poll_until(P pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

std::optional<int> secret_service_pid() {
    auto r = bus_call({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID",
                       std::string("string:") + kName});
    const auto at = r.out.find("uint32 ");
    if (r.status != 0 || at == std::string::npos) return std::nullopt;
    const int pid = std::atoi(r.out.c_str() + at + 7);
    return pid > 0 ? std::optional<int>(pid) : std::nullopt;
}

bool secret_service_answers() {
    // The question with-keyring asks before it hands over to a test.
    return bus_call({std::string("--dest=") + kName, "/org/freedesktop/secrets",
                     "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Service",
                     "string:Collections"})
               .status == 0;
}

bool kill_secret_service(std::chrono::milliseconds timeout) {
    const auto pid = secret_service_pid();
    if (!pid || ::kill(*pid, SIGKILL) != 0) return false;
    // Its process may linger as a zombie that nobody reaps; the name leaving the bus is what
    // the shell sees.
    return poll_until([] { return !secret_service_pid(); }, timeout);
}

bool start_secret_service(std::chrono::milliseconds timeout) {
    // As with-keyring starts it: the password on standard input unlocks the login keyring that
    // the first daemon made in XDG_DATA_HOME. The daemon goes to the background by itself.
    auto r = run_process({"gnome-keyring-daemon", "--unlock", "--components=secrets"},
                         {.timeout = timeout, .stdin_text = "test\n"});
    if (r.status != 0) return false;
    return poll_until(secret_service_answers, timeout);
}

bool lock_login_collection() {
    auto r = bus_call({std::string("--dest=") + kName, "/org/freedesktop/secrets",
                       "org.freedesktop.Secret.Service.Lock",
                       "array:objpath:/org/freedesktop/secrets/collection/login"});
    return r.status == 0 &&
           r.out.find("/org/freedesktop/secrets/collection/login") != std::string::npos;
}

bool unlock_login_collection(std::chrono::milliseconds timeout) {
    return kill_secret_service(timeout) && start_secret_service(timeout);
}

StoppedSecretService::StoppedSecretService() {
    const auto pid = secret_service_pid();
    if (pid && ::kill(*pid, SIGSTOP) == 0) pid_ = *pid;
}

StoppedSecretService::~StoppedSecretService() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace orvex::test
