/*
 * Serves numbered test pages over a FakePlatform and keeps what they send back, so that a test can
 * steer a page and wait for the outcome. A GET of a page picks a scenario script from the shared
 * State and wraps it in HTML; the page then posts reports and a beacon, whose handlers store them
 * and wake the wait functions. The sign-on routes build on each other: refresh issues the access
 * token that the ticket route demands, and a ticket buys one session cookie. Handlers run on
 * server threads, so State is read and written under its mutex.
 */
#include "panel_server.hpp"

#include <condition_variable>
#include <set>

#include "trace.hpp"

namespace orvex::test {

namespace {

// The page's own helpers; "@LOAD@" becomes the load number. Kept in old-style JavaScript
// where it costs nothing, so that no engine feature decides what a test sees.
constexpr std::string_view kPageHead = R"JS(
(function () {
    "use strict";
    function has(name) { return Object.prototype.hasOwnProperty.call(window, name); }
    var first = {
        panel_url: has("__QV_PANEL_URL") ? window.__QV_PANEL_URL : null,
        boot_lang: has("__QV_BOOT_LANG") ? window.__QV_BOOT_LANG : null,
        shell: typeof window.__SHELL__,
        desktop: typeof window.__ORVEX_DESKTOP__,
        cookie: document.cookie,
        href: location.href,
        referrer: document.referrer
    };
    var seq = 0;
    function storage() {
        try { return window.localStorage.getItem("e2e"); } catch (e) { return "unavailable"; }
    }
    function settle(promise, ok, fail) {
        return Promise.resolve().then(function () { return promise(); }).then(ok, fail);
    }
    var e2e = {
        first: first,
        load: @LOAD@,
        report: function (kind, data) {
            var body = {
                kind: kind, load: e2e.load, seq: ++seq, href: location.href,
                cookie: document.cookie, storage: storage(), first: first,
                data: data === undefined ? null : data
            };
            return fetch("/e2e/report", {
                method: "POST", headers: {"Content-Type": "application/json"},
                body: JSON.stringify(body), keepalive: true, cache: "no-store"
            }).then(function () { return true; }, function () { return false; });
        },
        invoke: function (cmd, args) {
            return settle(function () { return window.__SHELL__.core.invoke(cmd, args); },
                function (value) { return {ok: true, value: value === undefined ? null : value}; },
                function (e) { return {ok: false, error: String(e && e.message !== undefined ? e.message : e)}; });
        },
        geolocation: function () {
            return new Promise(function (resolve) {
                if (!navigator.geolocation) return resolve({ok: false, code: -1, message: "absent"});
                navigator.geolocation.getCurrentPosition(
                    function () { resolve({ok: true}); },
                    function (e) { resolve({ok: false, code: e.code, message: e.message}); },
                    {timeout: 10000, maximumAge: 0});
            });
        },
        media: function (constraints) {
            return settle(function () { return navigator.mediaDevices.getUserMedia(constraints); },
                function (stream) {
                    stream.getTracks().forEach(function (t) { t.stop(); });
                    return {ok: true};
                },
                function (e) { return {ok: false, name: e && e.name, message: e && e.message}; });
        },
        camera: function () { return e2e.media({video: true}); },
        microphone: function () { return e2e.media({audio: true}); },
        notification: function () {
            return settle(function () { return Notification.requestPermission(); },
                function (r) { return {result: r}; },
                function (e) { return {result: "error", message: String(e)}; });
        },
        on_click: function (fn) {
            document.addEventListener("click", function once() {
                document.removeEventListener("click", once);
                fn();
            });
        },
        sleep: function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); },
        go: function (url) { location.assign(url); }
    };
    window.e2e = e2e;
    window.addEventListener("load", function () {
        fetch("/e2e/loaded?load=" + e2e.load, {method: "POST", keepalive: true, cache: "no-store"});
    });
    e2e.report("load");
})();
)JS";

// The div fills the whole viewport and the margin is zero, so a click at any point of the view
// lands on page content and reaches the document listener of e2e.on_click.
constexpr std::string_view kBody =
    "<body style=\"margin:0\"><div style=\"width:100vw;height:100vh\">e2e panel</div></body>";

// A scenario must not end its own script element.
std::string script_safe(std::string js) {
    // Each "</" becomes "<\/", which a JavaScript string reads as the same text but the HTML
    // parser does not take for an end tag: "</script>" turns into "<\/script>". The step of 3 is
    // the length of the replacement, so the search goes on behind it.
    for (size_t at = 0; (at = js.find("</", at)) != std::string::npos; at += 3)
        js.replace(at, 2, "<\\/");
    return js;
}

// Builds the page in the order that the scripts depend on: the helper script comes first and
// defines window.e2e, and the scenario follows in a script element of its own. A syntax error in a
// scenario therefore leaves the helpers and their "load" report working.
std::string page_html(int load, const std::string& scenario) {
    std::string head(kPageHead);
    // Replaces the first "@LOAD@" only, and 6 is the length of that marker. The helper text must
    // keep exactly one: with none, find gives npos and replace throws std::out_of_range.
    head.replace(head.find("@LOAD@"), 6, std::to_string(load));
    std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>e2e panel</title>"
        "<script>";
    html += head;
    html += "</script>";
    if (!scenario.empty()) {
        // The function wrapper keeps the scenario's variables out of the global scope and lets it
        // use return at its top level. The newline before the closing brace keeps a scenario that
        // ends in a // comment from swallowing it.
        html += "<script>\n(function () {\n\"use strict\";\n";
        html += script_safe(scenario);
        html += "\n})();\n</script>";
    }
    html += "</head>";
    html += kBody;
    html += "</html>";
    return html;
}

// Accepts both letter cases; -1 marks a character that is no hex digit, which percent_decode takes
// as the sign to leave the text alone.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The command errors that a page reported ({ok: false, error} at any depth), for the suite's
// trace: error texts that the shell gave the page.
void note_page_errors(const nlohmann::json& value) {
    // Ends the recursion at plain values. The discarded value that json() gives for an unreadable
    // body is neither object nor array, so it stops here too.
    if (!value.is_object() && !value.is_array()) return;
    // For an array, items() gives the indexes as names ("0", "1"), so the elements are searched
    // but never match "error" themselves. In {"data": {"ok": false, "error": "denied"}} the walk
    // goes through "data" and notes "denied".
    for (const auto& [name, v] : value.items()) {
        if (name == "error" && v.is_string()) {
            note_output("page-error", v.get<std::string>() + "\n");
        } else {
            note_page_errors(v);
        }
    }
}

// Keeps the webview from answering a repeated load out of its cache; such a load would get an old
// load number and script, and would be absent from page_requests.
Reply no_store(Reply r) {
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

}  // namespace

// Decodes in one pass and never fails: a "%" without two hex digits after it stays as it is, so
// "%41" gives "A" (4 * 16 + 1 = 65), while "%4" and "%zz" come out unchanged. Decoded text is not
// decoded again: "%2541" gives "%41".
std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop's own increment passes the "%".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: with a signed char, a byte above 127 would be negative and c >>
    // 4 would index before kHex. Byte 0xC3 gives 12 and 3, thus "%C3".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Splits before it decodes, so an encoded "&" or "=" stays inside its value. "/p?a=1&a=2&b" gives
// a = "1" and b = "": the first of equal names wins, and a name without "=" gets an empty value.
std::map<std::string, std::string> query_params(std::string_view target) {
    std::map<std::string, std::string> out;
    const auto q = target.find('?');
    if (q == std::string_view::npos) return out;
    std::string_view rest = target.substr(q + 1);
    // Drops a fragment if there is one; without "#", find gives npos and substr keeps the whole
    // rest.
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        out.try_emplace(
            percent_decode(pair.substr(0, eq)),
            eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

// What the handlers and the test's thread share. Anything that adds a report or beacon must notify
// `changed` afterwards, or a waiting test sleeps until its time-out.
struct PanelServer::State {
    mutable std::mutex mu;
    mutable std::condition_variable changed;
    std::set<std::string> pages;
    std::string default_script;
    std::map<std::string, std::string> scripts;
    // Counts the page loads of all paths together; clear() leaves it running, so a load number is
    // never given twice.
    int loads = 0;
    std::vector<nlohmann::json> reports;
    std::vector<Clock::time_point> beacons;
    // These lists only grow. Their sizes number the next value, so removing an entry would make
    // the routes issue the same value again.
    std::vector<std::string> refresh_tokens, access_tokens, tickets, cookies;
    // Tickets already traded for a cookie; they also stay in `tickets`, which tells a used ticket
    // from a new one.
    std::set<std::string> used_tickets;
};

// The platform is already serving when the routes are added. The handlers capture the shared State
// and not `this`, so each holds its own reference to what it uses.
PanelServer::PanelServer()
    : platform_(std::make_unique<FakePlatform>()), state_(std::make_shared<State>()) {
    auto st = state_;
    add_page(std::string(kPanelPath));

    platform_->on_post("/e2e/report", [st](const RecordedRequest& req) {
        auto body = req.json();
        note_page_errors(body);
        {
            std::lock_guard lock(st->mu);
            // A body that is not JSON is still stored, as {"kind": "unreadable"}, so that it
            // counts in wait_reports and shows up in a failing test.
            st->reports.push_back(body.is_discarded() ? nlohmann::json{{"kind", "unreadable"}}
                                                      : body);
        }
        st->changed.notify_all();
        return no_store(Reply::text(204, ""));
    });
    platform_->on_post("/e2e/loaded", [st](const RecordedRequest&) {
        // Taken before the lock, so that time spent waiting for the mutex does not count towards
        // the arrival time.
        const auto now = Clock::now();
        {
            std::lock_guard lock(st->mu);
            st->beacons.push_back(now);
        }
        st->changed.notify_all();
        return no_store(Reply::text(204, ""));
    });

    platform_->on_post("/api/auth/refresh", [st](const RecordedRequest& req) {
        auto body = req.json();
        // The type checks come first because operator[] on a JSON value of another kind throws.
        // The token's value is not compared with anything; any string is accepted.
        if (!body.is_object() || !body.contains("refreshToken") ||
            !body["refreshToken"].is_string())
            return Reply::json({{"error", "no token"}}, 400);
        std::lock_guard lock(st->mu);
        // Both lists grow together under one lock, so the same index holds the pair of one
        // refresh; the first call gives number 1.
        const auto n = std::to_string(st->refresh_tokens.size() + 1);
        st->refresh_tokens.push_back("rt-e2e-rotated-" + n + "-0123456789abcdef");
        st->access_tokens.push_back("at-e2e-" + n);
        return Reply::json(
            {{"token", st->access_tokens.back()}, {"refreshToken", st->refresh_tokens.back()}});
    });
    platform_->on_post("/api/sso/ticket", [st](const RecordedRequest& req) {
        std::lock_guard lock(st->mu);
        const std::string auth = req.header("Authorization");
        bool known = false;
        // The header must match "Bearer " and an issued token exactly. Every token issued so far
        // is accepted, also after later refreshes.
        for (const auto& t : st->access_tokens) known = known || auth == "Bearer " + t;
        if (!known) return Reply::json({{"error", "unknown token"}}, 401);
        st->tickets.push_back("tk-e2e-" + std::to_string(st->tickets.size() + 1) +
                              "-0123456789abcdef");
        return Reply::json({{"ticket", st->tickets.back()}});
    });
    platform_->on_get("/api/sso/session", [st](const RecordedRequest& req) {
        auto params = query_params(req.target);
        std::lock_guard lock(st->mu);
        // A missing parameter is created here as an empty string, which equals no minted ticket
        // and so ends in the 403.
        const std::string& ticket = params["ticket"];
        bool minted = false;
        for (const auto& t : st->tickets) minted = minted || t == ticket;
        // The order matters: only a minted ticket reaches insert, whose second is false when the
        // ticket was there already. Check and marking happen under one lock, so of two
        // simultaneous requests with the same ticket just one gets a cookie.
        if (!minted || !st->used_tickets.insert(ticket).second)
            return no_store(Reply::text(403, "unknown or used ticket"));
        st->cookies.push_back("s-" + std::to_string(st->cookies.size() + 1));
        Reply r = Reply::text(302, "");
        // `next` arrives percent-decoded and goes into the header as it is; without it the
        // redirect leads to "/".
        r.headers.emplace_back("Location", params.count("next") ? params["next"] : "/");
        r.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" +
                                                 st->cookies.back() +
                                                 "; Path=/; Secure; SameSite=Lax");
        return no_store(r);
    });
}

// Waits for the server's threads before any member is destroyed.
PanelServer::~PanelServer() { platform_->stop(); }

std::string PanelServer::origin() const { return "https://localhost:" + std::to_string(port()); }
std::string PanelServer::foreign_origin() const {
    return "https://127.0.0.1:" + std::to_string(port());
}
std::string PanelServer::subdomain_origin() const {
    return "https://sub.localhost:" + std::to_string(port());
}
std::string PanelServer::http_origin() {
    return "http://localhost:" + std::to_string(platform_->plain_http_port());
}
std::string PanelServer::panel_address() const { return origin() + std::string(kPanelPathQuery); }

// Adds the name with the separator that fits: "/a" becomes "/a?e2e=x", and "/a?b=1" becomes
// "/a?b=1&e2e=x". The name is not encoded here, so one with special characters must go through
// percent_encode first.
std::string PanelServer::page_address(std::string_view path_query,
                                      std::string_view scenario) const {
    std::string out = origin() + std::string(path_query);
    if (!scenario.empty()) {
        out += path_query.find('?') == std::string_view::npos ? "?" : "&";
        out += "e2e=";
        out += scenario;
    }
    return out;
}

void PanelServer::add_page(std::string path) {
    {
        std::lock_guard lock(state_->mu);
        // Noted before the route exists, so that page_requests knows the path by the time it can
        // be served. The lock ends before the call into the platform.
        state_->pages.insert(path);
    }
    auto st = state_;
    platform_->on_get(path, [st](const RecordedRequest& req) {
        auto params = query_params(req.target);
        std::string scenario;
        int load = 0;
        {
            std::lock_guard lock(st->mu);
            load = ++st->loads;
            auto it = params.find("e2e");
            // An "e2e" name that is not registered leaves the scenario empty and does not fall
            // back to the default script. Scripts are looked up at each request, so set_script
            // affects the next load and not a page already open.
            if (it == params.end()) {
                scenario = st->default_script;
            } else if (auto s = st->scripts.find(it->second); s != st->scripts.end()) {
                scenario = s->second;
            }
        }
        return no_store(Reply::text(200, page_html(load, scenario), "text/html; charset=utf-8"));
    });
}

void PanelServer::set_script(std::string js) {
    std::lock_guard lock(state_->mu);
    state_->default_script = std::move(js);
}

void PanelServer::set_script(std::string name, std::string js) {
    std::lock_guard lock(state_->mu);
    state_->scripts[std::move(name)] = std::move(js);
}

std::vector<nlohmann::json> PanelServer::reports() const {
    std::lock_guard lock(state_->mu);
    return state_->reports;
}

std::optional<nlohmann::json> PanelServer::wait_report(
    const std::function<bool(const nlohmann::json&)>& pred,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mu);
    std::optional<nlohmann::json> found;
    // Looks through all reports from the start at each wake-up, so one that came before the call
    // counts as well. pred runs with the mutex held: it must not call other methods of this object
    // that lock it, or it would deadlock.
    state_->changed.wait_for(lock, timeout, [&] {
        for (const auto& r : state_->reports) {
            if (pred(r)) {
                // A copy, because the list may be cleared or moved in memory once the lock is
                // gone.
                found = r;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<nlohmann::json> PanelServer::wait_reports(std::size_t n,
                                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mu);
    // With n = 0 the wait succeeds at once, and the second test keeps reports[n - 1] from indexing
    // before the start.
    if (!state_->changed.wait_for(lock, timeout, [&] { return state_->reports.size() >= n; }) ||
        n == 0)
        return std::nullopt;
    return state_->reports[n - 1];
}

std::vector<PanelServer::Clock::time_point> PanelServer::beacons() const {
    std::lock_guard lock(state_->mu);
    return state_->beacons;
}

bool PanelServer::wait_beacons(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mu);
    // Counts the beacons since the last clear(), including those that came before this call.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->beacons.size() >= n; });
}

std::vector<RecordedRequest> PanelServer::page_requests() const {
    std::set<std::string> pages;
    {
        std::lock_guard lock(state_->mu);
        // Copied so that the mutex is free while the platform's log is fetched and filtered.
        pages = state_->pages;
    }
    std::vector<RecordedRequest> out;
    for (auto& r : platform_->requests()) {
        // Paths compare without their query, so a page counts whatever its scenario. Session
        // requests count even when they were refused.
        if (r.method == "GET" && (pages.count(r.path) || r.path == "/api/sso/session"))
            out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> PanelServer::issued_refresh_tokens() const {
    std::lock_guard lock(state_->mu);
    return state_->refresh_tokens;
}
std::vector<std::string> PanelServer::issued_access_tokens() const {
    std::lock_guard lock(state_->mu);
    return state_->access_tokens;
}
std::vector<std::string> PanelServer::minted_tickets() const {
    std::lock_guard lock(state_->mu);
    return state_->tickets;
}
std::vector<std::string> PanelServer::session_cookies() const {
    std::lock_guard lock(state_->mu);
    return state_->cookies;
}

// Issued tokens, tickets and cookies stay, so a sign-on begun before the call can still finish.
// wait_reports and wait_beacons count from zero again. The two steps do not share one lock, so a
// request arriving in between can leave its report but lose its log entry.
void PanelServer::clear() {
    {
        std::lock_guard lock(state_->mu);
        state_->reports.clear();
        state_->beacons.clear();
    }
    platform_->clear_requests();
}

}  // namespace orvex::test
