// The fixture of the end-to-end tests: a fake platform serving the panel page (PanelServer),
// the real keyring of the with-keyring session, and the shell's testing build started as a
// process of its own on the virtual display, with the case's own HOME and shared directory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_process.hpp"
#include "panel_server.hpp"
#include "process.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/vault.hpp"
#include "test_env.hpp"
#include "trace.hpp"
#include "x_windows.hpp"

namespace orvex::e2e {

using namespace std::chrono_literals;
using nlohmann::json;
using test::AppProcess;
using test::EnvChanges;
using test::PanelServer;
using test::Reply;

// How long a test waits for something that takes well under a second when the machine is
// idle: a shell start under Xvfb, a page load, a report. Generous, since the tests run in
// parallel with each other; never a timing assertion.
inline constexpr auto kWait = 45s;

inline constexpr const char* kSignedOutLine =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

class ShellTest : public test::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ASSERT_TRUE(vault.clear().ok());
    }

    void TearDown() override {
        for (auto& s : shells_) {
            s->stop();
            if (HasFailure()) {
                std::fprintf(stderr, "---- standard error of shell %d, started with %s ----\n%s\n",
                             s->pid(), arguments_text(*s).c_str(), s->err().c_str());
            }
        }
        shells_.clear();
        (void)vault.clear();
        IsolatedTest::TearDown();
    }

    // The environment of a shell run against server (the fixture's own by default); the fake
    // programs come first on PATH.
    EnvChanges shell_env(const PanelServer* against = nullptr) const {
        auto env = test::shell_environment(against ? *against : server, home);
        if (std::filesystem::exists(fake_bin())) {
            const char* path = std::getenv("PATH");
            env["PATH"] = fake_bin().string() + ":" + (path ? path : "/usr/bin:/bin");
        }
        return env;
    }

    // A program on the shell's PATH (for shells started afterwards) that records each call's
    // arguments and exits with status: a stand-in for spd-say, xdg-open and the like.
    void fake_program(const std::string& name, int status = 0) {
        std::filesystem::create_directories(fake_bin());
        const auto path = fake_bin() / name;
        const auto log = fake_bin() / (name + ".calls");
        // One line per call: the arguments, each followed by a NUL.
        test::write_file(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" +
                                   log.string() + "'\nprintf '\\n' >> '" + log.string() +
                                   "'\nexit " + std::to_string(status) + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // The argument lists of the calls of a fake program so far.
    std::vector<std::vector<std::string>> fake_program_calls(const std::string& name) const {
        std::vector<std::vector<std::string>> calls;
        const std::string text = test::read_file(fake_bin() / (name + ".calls"));
        std::vector<std::string> args;
        std::string arg;
        for (char c : text) {
            if (c == '\0') {
                args.push_back(std::move(arg));
                arg.clear();
            } else if (c == '\n' && arg.empty()) {
                calls.push_back(std::move(args));
                args.clear();
            } else {
                arg.push_back(c);
            }
        }
        return calls;
    }

    // A scenario that invokes one command through the page API and reports its settlement
    // ({ok, value} or {ok, error}) as kind.
    static std::string invoke_and_report(const std::string& kind, const std::string& command,
                                         const json& args = json::object()) {
        return "e2e.invoke(" + json(command).dump() + ", " + args.dump() +
               ").then(function (r) { e2e.report(" + json(kind).dump() + ", r); });";
    }

    // Starts the shell with these arguments (after the program name) and environment
    // changes on top of shell_env(); the fixture stops it at the end.
    AppProcess& start_shell(std::vector<std::string> args = {}, EnvChanges extra = {},
                            const PanelServer* against = nullptr) {
        auto env = shell_env(against);
        for (auto& [k, v] : extra) env[k] = v;
        args.insert(args.begin(), test::shell_testing_path());
        const auto dir = root / ("shell-" + std::to_string(shells_.size() + 1));
        shells_.push_back(
            std::make_unique<AppProcess>(args, test::AppOptions{.env = env, .log_dir = dir}));
        return *shells_.back();
    }

    // Runs the shell to its end (the flags), with the same environment as start_shell.
    test::ProcessResult run_shell(std::vector<std::string> args, EnvChanges extra = {}) {
        auto env = shell_env();
        for (auto& [k, v] : extra) env[k] = v;
        args.insert(args.begin(), test::shell_testing_path());
        return test::run_process(args, {.env = env, .timeout = 60s});
    }

    // Trusting the certificate authorities of both servers (each FakePlatform makes its own).
    EnvChanges trust_both(const PanelServer& other) const {
        const auto bundle = root / "ca-bundle.pem";
        test::write_file(
            bundle, test::read_file(server.trust_file()) + test::read_file(other.trust_file()));
        return {{"ORVEX_TEST_CA_FILE", bundle.string()}};
    }

    void store_record(const std::string& user_id, const std::string& refresh_token) {
        test::note_secret(refresh_token);
        auto rec = signin::SharedRecord::make(user_id, refresh_token);
        ASSERT_TRUE(rec);
        ASSERT_TRUE(vault.store(rec->to_json()).ok());
    }

    std::optional<signin::SharedRecord> stored_record() const {
        auto loaded = signin::load_shared_record(vault);
        if (!loaded) return std::nullopt;
        return *loaded;
    }

    // The first "load" report (on the fixture's server unless told) that pred accepts.
    std::optional<json> wait_load(const std::function<bool(const json&)>& pred = {},
                                  std::chrono::milliseconds timeout = kWait,
                                  const PanelServer* on = nullptr) const {
        return (on ? *on : server)
            .wait_report(
                [&](const json& r) { return r.value("kind", "") == "load" && (!pred || pred(r)); },
                timeout);
    }

    std::optional<json> wait_kind(const std::string& kind,
                                  std::chrono::milliseconds timeout = kWait,
                                  const PanelServer* on = nullptr) const {
        return (on ? *on : server)
            .wait_report([&](const json& r) { return r.value("kind", "") == kind; }, timeout);
    }

    std::size_t load_reports(const PanelServer* on = nullptr) const {
        std::size_t n = 0;
        for (const auto& r : (on ? *on : server).reports()) n += r.value("kind", "") == "load";
        return n;
    }

    // The shell's visible, titled window, once the window manager manages it.
    std::optional<test::XWindow> wait_window(
        const AppProcess& shell, const std::function<bool(const test::XWindow&)>& pred = {}) {
        return test::wait_window_of(shell.pid(), kWait, [&](const test::XWindow& w) {
            return !w.name.empty() && (!pred || pred(w));
        });
    }

    PanelServer server;
    signin::Vault vault;

private:
    std::filesystem::path fake_bin() const { return root / "bin"; }

    // The arguments after the program name, each as a JSON string, so that an empty or spaced
    // one shows: `["--orvex-signout"]`, or `no arguments`.
    static std::string arguments_text(const AppProcess& shell) {
        const auto& argv = shell.argv();
        if (argv.size() <= 1) return "no arguments";
        return json(std::vector<std::string>(argv.begin() + 1, argv.end())).dump();
    }

    std::vector<std::unique_ptr<AppProcess>> shells_;
};

// Polls pred until it holds or the time is up.
template <class P>
bool wait_until(P pred, std::chrono::milliseconds timeout = kWait) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A time for the shell to act on something that it must not act on: several of its 1.5-second
// watcher periods.
inline void let_the_watcher_tick() { std::this_thread::sleep_for(5s); }

}  // namespace orvex::e2e
