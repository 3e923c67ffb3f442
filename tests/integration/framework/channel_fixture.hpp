// What the command-channel tests share: two real HTTPS servers on 127.0.0.1 (one whose pages
// the test authority grants, one foreign), that authority, windows opened on them, and
// calls made through the page API exactly as a page makes them.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/command_authority.hpp"
#include "fake_platform.hpp"
#include "fw/application.hpp"
#include "gui_harness.hpp"

namespace fwt {

struct Servers {
    orvex::test::FakePlatform granted, foreign;
    std::filesystem::path trust_file;  // both servers' authorities

    Servers() {
        trust_file = granted.dir() / "both-authorities.pem";
        std::ofstream out(trust_file);
        out << std::ifstream(granted.ca_file()).rdbuf() << std::ifstream(foreign.ca_file()).rdbuf();
        const std::string page = "<!doctype html><title>page</title><p>page</p>";
        granted.on_get("/page", orvex::test::Reply::text(200, page, "text/html"));
        foreign.on_get("/page", orvex::test::Reply::text(200, page, "text/html"));
    }
};

inline Servers* g_servers = nullptr;

// The windows "main" and "private-*", on the application's own pages or the granted server's,
// may call the given commands; nothing else is granted.
inline fw::CommandAuthority test_authority(const std::vector<std::string>& granted_origins,
                                           const std::vector<std::string>& commands) {
    auto glob = [](const char* text) { return std::move(fw::Glob::compile(text).value()); };
    std::vector<fw::ResolvedCommand> grants = {
        {fw::LocalContext{}, {glob("main"), glob("private-*")}, {}, std::nullopt},
    };
    for (const auto& origin : granted_origins) {
        auto remote = fw::UrlPattern::compile(origin);
        if (!remote) throw std::runtime_error(remote.error());
        grants.push_back(
            {fw::RemoteContext{*remote}, {glob("main"), glob("private-*")}, {}, std::nullopt});
    }
    fw::AuthorityTables t;
    for (const auto& c : commands) t.allowed_commands[c] = grants;
    t.has_app_manifest = true;
    return fw::CommandAuthority(std::move(t));
}
inline fw::CommandAuthority test_authority(const std::string& granted_origin,
                                           const std::vector<std::string>& commands) {
    return test_authority(std::vector<std::string>{granted_origin}, commands);
}

// A window for one test, closed at its end; open() waits for the page and its page API.
struct ScopedWindow {
    fw::Window w;
    ScopedWindow(const std::string& label, fw::WindowAddress address, fw::WindowOptions o = {})
        : w(open(label, std::move(address), std::move(o))) {}
    ~ScopedWindow() { (void)w.close(); }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;

    static fw::Window open(const std::string& label, fw::WindowAddress address,
                           fw::WindowOptions o) {
        o.label = label;
        o.title = label;
        o.address = std::move(address);
        auto r = app().create_window(std::move(o));
        if (!r) throw std::runtime_error(r.error());
        if (!wait_loaded(*r) || !wait_until([&] {
                auto t = eval(*r, "typeof window.__SHELL__", false, 2s);
                return t && *t == "\"object\"";
            }))
            throw std::runtime_error("the page of " + label + " did not load");
        return *r;
    }
};

inline fw::WindowAddress granted_page() {
    return fw::WindowAddress::external(g_servers->granted.origin() + "/page");
}
inline fw::WindowAddress foreign_page() {
    return fw::WindowAddress::external(g_servers->foreign.origin() + "/page");
}
inline fw::WindowAddress own_page() { return fw::WindowAddress::asset("index.html"); }

// Calls `__SHELL__.core.invoke(cmd, ARGS)` in the window, ARGS being a script expression.
// Gives {"ok": value}, {"err": text}, or {"pending": true} when no answer came in `wait`.
inline nlohmann::json invoke(fw::Window w, const std::string& cmd,
                             const std::string& args_js = "{}",
                             std::chrono::milliseconds wait = 5s) {
    std::string script = "const call = window.__SHELL__.core.invoke(" + nlohmann::json(cmd).dump() +
                         ", " + args_js +
                         ");"
                         "return await Promise.race([call.then(v => ({ok: v === undefined ? null : "
                         "v}), e => ({err: e})),"
                         "  new Promise(r => setTimeout(() => r({pending: true}), " +
                         std::to_string(wait.count()) + "))]);";
    auto r = eval(w, script, true, wait + 5s);
    if (!r) return {{"script_error", r.error()}};
    return nlohmann::json::parse(*r);
}

// Starts listening in the page; the handler keeps every payload in window.__got[NAME].
inline nlohmann::json listen(fw::Window w, const std::string& name) {
    auto n = nlohmann::json(name).dump();
    auto r =
        eval(w,
             "window.__got = window.__got || {}; window.__stop = window.__stop || {};"
             "window.__got[" +
                 n +
                 "] = [];"
                 "try { window.__stop[" +
                 n + "] = await window.__SHELL__.event.listen(" + n + ", e => window.__got[" + n +
                 "].push(e.payload)); return 'listening'; }"
                 " catch (e) { return {err: e}; }",
             true);
    return r ? nlohmann::json::parse(*r) : nlohmann::json(r.error());
}

inline nlohmann::json got(fw::Window w, const std::string& name) {
    auto r = eval(w, "(window.__got || {})[" + nlohmann::json(name).dump() + "] || null");
    return r ? nlohmann::json::parse(*r) : nlohmann::json();
}

inline bool arrives(fw::Window w, const std::string& name, const nlohmann::json& expected) {
    return wait_until([&] { return got(w, name) == expected; });
}

inline nlohmann::json ok(nlohmann::json v) { return {{"ok", std::move(v)}}; }
inline nlohmann::json rejected(const std::string& text) { return {{"err", text}}; }

// The shared main of the channel tests: the servers, trust in them, and the application that
// `make` builds knowing the servers.
inline int run_channel_tests(int argc, char** argv,
                             const std::function<fw::Application::Builder(Servers&)>& make) {
    Servers servers;
    g_servers = &servers;
    fw::Application::Builder builder = make(servers);
    builder.trust_certificate(servers.trust_file.string(), {"127.0.0.1", "localhost"});
    int status = run_gui_tests(argc, argv, std::move(builder));
    g_servers = nullptr;
    return status;
}

}  // namespace fwt
