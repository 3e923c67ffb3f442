// The platform as the end-to-end tests meet it: a FakePlatform that serves a fake panel page,
// the sign-on session address and the sign-on API, and collects what the pages report.
//
// Hosts: the shell is pointed at origin() ("https://localhost:PORT"), so "localhost" is the
// panel host; foreign_origin() ("https://127.0.0.1:PORT") reaches the same server under a host
// that is not the panel's; subdomain_origin() ("https://sub.localhost:PORT") is another host of
// the platform's domain, which the shell's capability covers (GLib resolves every name below
// "localhost" to the loopback addresses).
//
// Pages. Every GET of a path given to add_page (the panel path "/app/zuzave" from the start)
// answers one HTML page whose first inline script records what the shell set before any page
// script ran, then runs a scenario script, and reports the page's load to "/e2e/loaded" (the
// load beacon). The scenario is the script registered under the page's query parameter "e2e",
// or the default script when it has none. Scenario scripts use the page object `e2e`:
//
//   e2e.first                 {panel_url, boot_lang, shell, desktop, cookie, href, referrer}
//                             as seen by the first script (panel_url/boot_lang null when unset)
//   e2e.load                  this page load's number (1 = the first page this server served)
//   e2e.report(kind, data)    posts {kind, load, seq, href, cookie, storage, first, data} to
//                             "/e2e/report" of the page's own origin; returns a promise
//   e2e.invoke(cmd, args)     __SHELL__.core.invoke, settled as {ok:true,value} | {ok:false,error}
//   e2e.geolocation()         {ok:true} | {ok:false, code, message}
//   e2e.camera(), e2e.microphone()   {ok:true} | {ok:false, name, message}
//   e2e.notification()        {result: "granted"|"denied"|"default"} (needs a user gesture)
//   e2e.on_click(fn)          runs fn at the next click into the page (a user gesture)
//   e2e.sleep(ms), e2e.go(url)
//
// Without a scenario each load reports once, as kind "load". The reports carry the page's
// own view; the server keeps them in arrival order.
//
// Sign-on: "/api/auth/refresh" rotates any refresh token, "/api/sso/ticket" mints a ticket for
// an access token that the refresh issued, "/api/sso/session" trades a minted ticket once for
// the session cookie (kSessionCookie) and redirects (302) to its `next`. Tests replace any of
// them through platform().
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.hpp"

namespace orvex::test {

inline constexpr std::string_view kPanelPath = "/app/zuzave";
inline constexpr std::string_view kPanelPathQuery = "/app/zuzave?standalone=1&sv=1.2.0.18";
inline constexpr std::string_view kSessionCookie = "e2e_session";

// The query parameters of a request target, percent-decoded ("+" stays "+").
std::map<std::string, std::string> query_params(std::string_view target);
std::string percent_decode(std::string_view text);
// Every byte but A-Z, a-z, 0-9 and - . _ ~ as %XX: a text that fits in one query value.
std::string percent_encode(std::string_view text);

class PanelServer {
public:
    using Clock = std::chrono::steady_clock;

    PanelServer();
    ~PanelServer();
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    FakePlatform& platform() { return *platform_; }
    const FakePlatform& platform() const { return *platform_; }
    int port() const { return platform_->port(); }
    const std::filesystem::path& ca_file() const { return platform_->ca_file(); }
    const std::filesystem::path& trust_file() const { return platform_->trust_file(); }

    std::string origin() const;            // https://localhost:PORT
    std::string foreign_origin() const;    // https://127.0.0.1:PORT
    std::string subdomain_origin() const;  // https://sub.localhost:PORT
    // http://localhost:PORT2: the same pages and reports over plain HTTP (opened at the first
    // call), for pages on the panel's host that are not https.
    std::string http_origin();
    std::string panel_address() const;  // origin() + kPanelPathQuery
    // A page address on this server: origin() + path and query, with "e2e=NAME" added when
    // a scenario name is given.
    std::string page_address(std::string_view path_query, std::string_view scenario = {}) const;

    // Serves the e2e page at this path too (GET, any host).
    void add_page(std::string path);
    // The scenario of pages without "e2e" in their query, and the named ones.
    void set_script(std::string js);
    void set_script(std::string name, std::string js);

    // Reports in arrival order.
    std::vector<nlohmann::json> reports() const;
    // The first report (in arrival order) that satisfies pred, waiting up to timeout for it.
    std::optional<nlohmann::json> wait_report(
        const std::function<bool(const nlohmann::json&)>& pred,
        std::chrono::milliseconds timeout) const;
    // Waits until there are at least n reports; the nth (1-based) or nothing.
    std::optional<nlohmann::json> wait_reports(std::size_t n,
                                               std::chrono::milliseconds timeout) const;

    // When each load beacon arrived, in order.
    std::vector<Clock::time_point> beacons() const;
    bool wait_beacons(std::size_t n, std::chrono::milliseconds timeout) const;

    // The pages and session addresses requested (GETs of pages and of "/api/sso/session"), in
    // order: the window's loads as the server saw them.
    std::vector<RecordedRequest> page_requests() const;

    // What the default sign-on routes issued, in order.
    std::vector<std::string> issued_refresh_tokens() const;
    std::vector<std::string> issued_access_tokens() const;
    std::vector<std::string> minted_tickets() const;
    // The cookie values that the session address set.
    std::vector<std::string> session_cookies() const;

    // Forgets reports, beacons and recorded requests (not the routes or scripts).
    void clear();

private:
    struct State;
    std::unique_ptr<FakePlatform> platform_;
    std::shared_ptr<State> state_;
};

}  // namespace orvex::test
