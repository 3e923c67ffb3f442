// The command channel in real WebKit: pages call through the page API, the authority refuses
// windows and pages it does not grant, the framework answers what no one handles and what is
// ill-typed, raw bytes reach the handler as bytes, answers come once from any thread, and a
// message without the process's key (from the page itself or from a foreign frame) gets no
// answer and reaches no handler.
#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "channel_fixture.hpp"
#include "fw/main_thread.hpp"
#include "stub_page.hpp"

namespace {

using namespace fwt;
using nlohmann::json;

std::mutex g_mu;
std::map<std::string, int> g_calls;    // command -> calls that reached the handler
json g_thread_answers;                 // what a second and third answer from a thread returned
std::optional<fw::Invocation> g_kept;  // the last "keep" call

int calls(const std::string& command) {
    std::lock_guard lock(g_mu);
    return g_calls[command];
}

bool handle(fw::Invocation& call) {
    {
        std::lock_guard lock(g_mu);
        ++g_calls[call.command()];
    }
    const std::string& c = call.command();
    if (c == "echo") {
        auto w = call.window();
        call.resolve({{"args", call.payload().json()},
                      {"args_text", call.payload().json().dump()},
                      {"window", w ? w->label() : "none"},
                      {"local", call.origin().is_local()},
                      {"address", call.origin().address()},
                      {"url", call.origin().url() ? call.origin().url()->serialize() : ""},
                      {"on_main", fw::is_main_thread()},
                      {"grants", call.grants().size()}});
        return true;
    }
    if (c == "read_args") {
        auto a = call.args();
        auto text = a.required_text("text");
        if (!text) return call.reject(text.error()), true;
        auto rate = a.optional_float("rate");
        if (!rate) return call.reject(rate.error()), true;
        auto total = a.optional_count("total");
        if (!total) return call.reject(total.error()), true;
        call.resolve(
            {{"text", *text}, {"rate", rate->value_or(1.0f)}, {"total", total->value_or(0)}});
        return true;
    }
    if (c == "bytes_sum") {
        if (!call.payload().is_bytes()) return call.reject("not bytes"), true;
        unsigned sum = 0;
        for (auto b : call.payload().bytes()) sum += b;
        call.resolve({{"len", call.payload().bytes().size()}, {"sum", sum}});
        return true;
    }
    if (c == "from_thread") {
        std::thread([r = call.take_responder()]() mutable {
            bool first = r.resolve("from a thread");
            bool again = r.resolve("again");
            bool late = r.reject("late");
            std::lock_guard lock(g_mu);
            g_thread_answers = {first, again, late};
        }).detach();
        return true;
    }
    if (c == "dropped") {
        // The task owns the call and ends without answering it.
        call.app().spawn_async([call = std::move(call)]() mutable { (void)call; });
        return true;
    }
    if (c == "keep") {
        // Answered at once; the call itself stays for the test to ask about later.
        call.resolve(call.from_shown_document());
        std::lock_guard lock(g_mu);
        g_kept.emplace(std::move(call));
        return true;
    }
    if (c == "in_task") {
        auto& app = call.app();
        app.spawn_async([call = std::move(call), &app]() mutable {
            auto job = app.spawn_blocking([] { return 42; });
            auto r = job.join();
            call.resolve({{"on_main", fw::is_main_thread()}, {"job", r ? *r : -1}});
        });
        return true;
    }
    return false;  // "unhandled" and the rest: the framework answers
}

TEST(Channel, AGrantedCallerGetsTheHandlersAnswer) {
    ScopedWindow own("main", own_page());
    auto r = invoke(own.w, "echo", "{a: 1, s: 'x', nested: {list: [true, null]}}");
    ASSERT_TRUE(r.contains("ok")) << r;
    EXPECT_EQ(r["ok"]["args"], json::parse(R"({"a":1,"s":"x","nested":{"list":[true,null]}})"));
    EXPECT_EQ(r["ok"]["window"], "main");
    EXPECT_EQ(r["ok"]["local"], true);
    EXPECT_EQ(r["ok"]["on_main"], true);
    EXPECT_EQ(r["ok"]["grants"], 1);
    // No arguments at all are an empty object.
    EXPECT_EQ(invoke(own.w, "echo")["ok"]["args"], json::object());

    ScopedWindow remote("private-remote", granted_page());
    r = invoke(remote.w, "echo", "{}");
    ASSERT_TRUE(r.contains("ok")) << r;
    EXPECT_EQ(r["ok"]["window"], "private-remote");
    EXPECT_EQ(r["ok"]["local"], false);
    EXPECT_EQ(r["ok"]["address"], g_servers->granted.origin() + "/page");
    EXPECT_EQ(r["ok"]["url"], g_servers->granted.origin() + "/page");
    // A same-document move is followed, in the parsed address too.
    ASSERT_TRUE(eval(remote.w, "history.pushState({}, '', '/page/moved?x=1#f'); 1"));
    r = invoke(remote.w, "echo");
    EXPECT_EQ(r["ok"]["address"], g_servers->granted.origin() + "/page/moved?x=1#f");
    EXPECT_EQ(r["ok"]["url"], g_servers->granted.origin() + "/page/moved?x=1#f");
}

// The calling page is read once for each address its window commits, not per call: a window
// that moves to another origin is judged by the new document, and so is one that comes back.
TEST(Channel, EachCommittedDocumentIsJudgedByItsOwnAddress) {
    ScopedWindow w("private-moving", granted_page());
    ASSERT_EQ(invoke(w.w, "echo")["ok"]["url"], g_servers->granted.origin() + "/page");
    auto go = [&](const std::string& address) {
        ASSERT_TRUE(w.w.navigate(address));
        ASSERT_TRUE(wait_loaded(w.w, address));
        ASSERT_TRUE(wait_until([&] {
            auto t = eval(w.w, "typeof window.__SHELL__", false, 2s);
            return t && *t == "\"object\"";
        }));
    };
    go(g_servers->foreign.origin() + "/page");
    EXPECT_EQ(invoke(w.w, "echo"), rejected("Command echo not allowed by ACL"));
    const std::string back = g_servers->granted.origin() + "/page?again";
    go(back);
    auto r = invoke(w.w, "echo");
    EXPECT_EQ(r["ok"]["address"], back);
    EXPECT_EQ(r["ok"]["url"], back);
}

// A grant that covers only some paths of an origin follows the document through its
// same-document moves: what was granted at one address is not kept for the next.
TEST(Channel, AGrantForSomePathsFollowsSameDocumentMoves) {
    g_servers->foreign.on_get(
        "/open/page", orvex::test::Reply::text(200, "<!doctype html><p>open</p>", "text/html"));
    ScopedWindow w("private-paths",
                   fw::WindowAddress::external(g_servers->foreign.origin() + "/open/page"));
    const json refused = rejected("Command echo not allowed by ACL");
    ASSERT_TRUE(invoke(w.w, "echo").contains("ok"));
    ASSERT_TRUE(eval(w.w, "history.pushState({}, '', '/closed'); 1"));
    EXPECT_EQ(invoke(w.w, "echo"), refused);
    ASSERT_TRUE(eval(w.w, "history.pushState({}, '', '/open/again'); 1"));
    EXPECT_TRUE(invoke(w.w, "echo").contains("ok"));
    ASSERT_TRUE(eval(w.w, "history.pushState({}, '', '/closed/too'); 1"));
    EXPECT_EQ(invoke(w.w, "echo"), refused);
}

TEST(Channel, CallersTheAuthorityDoesNotGrantAreRefusedBeforeAnyHandler) {
    ScopedWindow other("other", own_page());                  // label not granted
    ScopedWindow foreign("private-foreign", foreign_page());  // page not granted
    ScopedWindow own("main", own_page());
    struct Case {
        fw::Window w;
        const char* command;
    };
    const Case cases[] = {
        {other.w, "echo"},
        {foreign.w, "echo"},
        {own.w, "not_in_the_tables"},
        {own.w, "plugin:window|close"},  // a core command the tables do not grant
        {foreign.w, "plugin:app|version"},
    };
    int before = calls("echo") + calls("not_in_the_tables");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(invoke(c.w, c.command),
                  rejected(std::string("Command ") + c.command + " not allowed by ACL"));
    }
    EXPECT_EQ(calls("echo") + calls("not_in_the_tables"), before);
}

TEST(Channel, TheFrameworkAnswersWhatNoOneHandles) {
    ScopedWindow own("main", own_page());
    EXPECT_EQ(invoke(own.w, "unhandled"), rejected("Command unhandled not found"));
    EXPECT_EQ(invoke(own.w, "plugin:tray|new"), rejected("plugin tray not found"));
    EXPECT_EQ(invoke(own.w, "plugin:window|set_title"),
              rejected("Command plugin:window|set_title not found"));
    EXPECT_EQ(calls("unhandled"), 1);  // it did reach the handler, which declined it

    // A name is matched whole, with any U+0000 in it: not cut to a granted command.
    int echoes = calls("echo");
    using namespace std::string_literals;
    EXPECT_EQ(invoke(own.w, "echo\0x"s), rejected("Command echo\0x not allowed by ACL"s));
    EXPECT_EQ(invoke(own.w, "unhandled\0"s), rejected("Command unhandled\0 not allowed by ACL"s));
    EXPECT_EQ(calls("echo"), echoes);
    // A message with a lone surrogate, which no JSON reader takes, is read member by member
    // and answered all the same.
    auto lone = eval(own.w, R"(
        const call = window.__SHELL__.core.invoke('unhandled\ud800', {}).then(() => 'ok', () => 'err');
        return await Promise.race([call, new Promise(r => setTimeout(() => r('pending'), 3000))]);)",
                     true);
    ASSERT_TRUE(lone) << lone.error();
    EXPECT_NE(*lone, "\"pending\"");
}

TEST(Channel, MissingAndIllTypedArgumentsGiveTheInvalidArgumentErrors) {
    ScopedWindow own("main", own_page());
    const std::string bad = "invalid args `";
    struct Case {
        const char* args;
        json expected;
    };
    const Case cases[] = {
        {"{text: 'hi', rate: null, extra: {slot: 3}}",
         ok({{"text", "hi"}, {"rate", 1.0}, {"total", 0}})},
        {"{text: 'hi', rate: 0.5, total: 7}", ok({{"text", "hi"}, {"rate", 0.5}, {"total", 7}})},
        {"{}", rejected("invalid args `text` for command `read_args`: command read_args missing "
                        "required key text")},
        {"{text: null}",
         rejected(
             "invalid args `text` for command `read_args`: invalid type: null, expected a string")},
        {"{text: 5}", rejected("invalid args `text` for command `read_args`: invalid type: "
                               "integer, expected a string")},
        {"{text: 'a', rate: '1.0'}", rejected("invalid args `rate` for command `read_args`: "
                                              "invalid type: string, expected a number")},
        {"{text: 'a', total: -1}",
         rejected("invalid args `total` for command `read_args`: invalid value: negative integer, "
                  "expected an integer from 0 to 18446744073709551615")},
        {"{text: 'a', total: 2.5}",
         rejected("invalid args `total` for command `read_args`: invalid type: floating point "
                  "number, expected an integer from 0 to 18446744073709551615")},
        {"new Uint8Array([1, 2])",
         rejected("invalid args `text` for command `read_args`: the call carries raw bytes, not a "
                  "JSON object of named arguments")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(invoke(own.w, "read_args", c.args), c.expected);
    }
}

// Plain arguments travel as an object and the others as JSON text; either way the handler
// gets exactly what the parser makes of JSON.stringify(args), number kinds included.
TEST(Channel, ArgumentsArriveAsTheParserMakesThemOfTheirJsonText) {
    ScopedWindow own("main", own_page());
    const char* cases[] = {
        "{}",
        "{s: 'x', n: 1, neg: -1, f: 2.5, t: true, f2: false, z: null, zero: -0}",
        "{exact: 2 ** 53, above: 2 ** 53 + 2, big: 2 ** 60, top: 2 ** 64 - 2048, beyond: 2 ** 64, "
        "huge: 1e21,"
        " tiny: 5e-324, low: -(2 ** 63), below: -(2 ** 64), third: 1 / 3}",
        "{nul: 'a\\u0000b', controls: 'tab\\there\\nline\\r', persian: '\u0633\u0644\u0627\u0645', "
        "pair: '\\ud83d\\ude00'}",
        "{long: 'x'.repeat(1 << 20) + '\u00e9'}",
        "{constructor: 1, toString: 'x', hasOwnProperty: null, 2: 'b', 1: 'a', z: true}",
        // Strings this long send plain arguments as an object:
        "{pad: 'p'.repeat(4096), s: 'x', n: 1, neg: -1, f: 2.5, t: true, f2: false, z: null, zero: "
        "-0}",
        "{pad: 'p'.repeat(4096), exact: 2 ** 53, above: 2 ** 53 + 2, big: 2 ** 60, top: 2 ** 64 - "
        "2048,"
        " beyond: 2 ** 64, huge: 1e21, tiny: 5e-324, low: -(2 ** 63), below: -(2 ** 64), third: 1 "
        "/ 3}",
        "{pad: 'p'.repeat(4096), nul: 'a\\u0000b', controls: 'tab\\there\\nline\\r', pair: "
        "'\\ud83d\\ude00'}",
        // Long members, held as they came: whole past a U+0000, and past bytes beyond ASCII.
        "{held: 'x'.repeat(5000) + '\\u0000' + 'y'.repeat(10), s: 'x'}",
        "{held: '\u00e9'.repeat(3000) + '\\ud83d\\ude00' + '\u4e2d'.repeat(2000) + 'z'}",
        "JSON.parse('{\"__proto__\": \"own\", \"a\": 1}')",
        // The way of JSON text:
        "{'a\\u0000b': 1, 'tab\\tname': 2}",
        "{u: undefined, nan: NaN, inf: -Infinity}",
        "{get g() { return 'got'; }}",
        "{toJSON() { return {replaced: true}; }}",
        "Object.create({inherited: 1})",
        "{nested: {list: [1, 'a', null]}, date: new Date(0)}",
        // A Proxy is read through its traps, as JSON reads it.
        "new Proxy({a: 1, s: 'x'}, {})",
        "new Proxy({}, {})",
        "new Proxy([1, 'a'], {})",
        "{p: new Proxy({a: 1}, {})}",
        "new Proxy({pad: 'p'.repeat(4096), a: 1}, {})",
        "[1, 'a']",
        "'text'",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        // Both as texts, which keep what a value passed back to the page would lose: the
        // kind of a number (1 and 1.0) and a member named "__proto__".
        auto r = eval(own.w, std::string("const a = (") + args + R"();
            const sent = JSON.stringify(a);
            const answer = await window.__SHELL__.core.invoke('echo', a);
            return [sent, answer.args_text];)",
                      true);
        ASSERT_TRUE(r) << r.error();
        const json texts = json::parse(*r);
        EXPECT_EQ(texts[1], json::parse(texts[0].get<std::string>()).dump());
    }
    // A lone surrogate is not JSON text the parser takes, whichever way it would travel.
    for (const char* args : {"{lone: '\\ud800'}", "{lone: '\\udc00x', nested: {}}"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(invoke(own.w, "echo", args),
                  rejected("invalid args for command `echo`: the arguments are not valid JSON"));
    }
}

// Every call is answered: arguments that the page API cannot send reject at once in the page
// and reach no handler. (The web engine would never settle a message it cannot send.)
TEST(Channel, ArgumentsThatCannotBeSentRejectAtOnce) {
    ScopedWindow own("main", own_page());
    const int before = calls("echo");
    const struct {
        const char* args;
        const char* reason;  // the start of the reason after the common words
    } cases[] = {
        {"() => 1", "a function is no value that can be sent"},
        {"Symbol('s')", "a symbol is no value that can be sent"},
        {"10n", ""},
        {"{a: 10n}", ""},
        {"(() => { const o = {}; o.self = o; return o; })()", ""},
        {"(() => { const p = Proxy.revocable({a: 1}, {}); p.revoke(); return p.proxy; })()", ""},
        {"new Proxy({}, {ownKeys() { throw new Error('no keys'); }})", "no keys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = invoke(own.w, "echo", c.args, 2s);
        ASSERT_TRUE(r.contains("err")) << r;
        EXPECT_TRUE(r["err"].get<std::string>().starts_with(
            std::string("the arguments of echo cannot be sent: ") + c.reason))
            << r;
    }
    EXPECT_EQ(calls("echo"), before);
}

TEST(Channel, RawBytesReachTheHandlerAsBytes) {
    ScopedWindow own("main", own_page());
    EXPECT_EQ(invoke(own.w, "bytes_sum", "new Uint8Array([1, 2, 3, 250])"),
              ok({{"len", 4}, {"sum", 256}}));
    EXPECT_EQ(invoke(own.w, "bytes_sum", "new Uint8Array([7, 8]).buffer"),
              ok({{"len", 2}, {"sum", 15}}));
    // A view into a larger buffer sends its own bytes only.
    EXPECT_EQ(invoke(own.w, "bytes_sum", "new Uint8Array([9, 9, 1, 2]).subarray(2)"),
              ok({{"len", 2}, {"sum", 3}}));
    EXPECT_EQ(invoke(own.w, "bytes_sum", "new ArrayBuffer(0)"), ok({{"len", 0}, {"sum", 0}}));
    // Larger than one chunk of the page API's encoder.
    EXPECT_EQ(invoke(own.w, "bytes_sum", "new Uint8Array(100000).fill(1)"),
              ok({{"len", 100000}, {"sum", 100000}}));
}

TEST(Channel, AResponderAnswersOnceFromAnyThreadAndADroppedOneRejects) {
    ScopedWindow own("main", own_page());
    EXPECT_EQ(invoke(own.w, "from_thread"), ok("from a thread"));
    ASSERT_TRUE(wait_until([] {
        std::lock_guard lock(g_mu);
        return !g_thread_answers.is_null();
    }));
    {
        std::lock_guard lock(g_mu);
        EXPECT_EQ(g_thread_answers, json::parse("[true, false, false]"));
    }
    EXPECT_EQ(invoke(own.w, "dropped"), rejected("command `dropped` ended without an answer"));
    EXPECT_EQ(invoke(own.w, "in_task"), ok({{"on_main", false}, {"job", 42}}));
}

TEST(Channel, AMessageWithoutTheKeyGetsNoAnswerAndReachesNoHandler) {
    ScopedWindow own("main", own_page());
    int before = calls("echo");
    // The page posts to the handler itself, as a script that never saw the key would.
    auto r = eval(own.w, R"(
        const h = window.webkit.messageHandlers.fw_ipc;
        const tries = [{cmd: 'echo', args: '{}'}, {key: '', cmd: 'echo'},
                       {key: 'f'.repeat(64), cmd: 'echo', args: '{}'}, {key: 'short', cmd: 'echo'},
                       {key: 12, cmd: 'echo'}, 'echo', null,
                       JSON.stringify({key: 'f'.repeat(64), cmd: 'echo', args: '{}'}), '{"cmd": "echo"}'];
        const out = [];
        for (const m of tries) {
            const v = await Promise.race([h.postMessage(m),
                                          new Promise(r => setTimeout(() => r('pending'), 1000))]);
            out.push(v === undefined ? 'none' : v);
        }
        return out;)",
                  true, 20s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::parse(*r),
              json::parse(R"(["none","none","none","none","none","none","none","none","none"])"));
    EXPECT_EQ(calls("echo"), before);
    // The key is on no global of the page.
    auto globals =
        eval(own.w,
             "JSON.stringify(Object.getOwnPropertyNames(window).filter(n => n.includes('SHELL')))");
    ASSERT_TRUE(globals);
    EXPECT_EQ(*globals, R"("[\"__SHELL__\",\"__SHELL_EVENT__\"]")");
    // The page API itself still works.
    EXPECT_TRUE(invoke(own.w, "echo").contains("ok"));

    // Setters and getters a page puts on Object.prototype never see a message being made.
    auto trap = eval(own.w, R"(
        const seen = [];
        const names = ['key', 'cmd', 'args', 'bytes', 'plain'];
        for (const n of names)
          Object.defineProperty(Object.prototype, n, {configurable: true,
            set(v) { seen.push('set ' + n + ' ' + JSON.stringify(this)); },
            get() { seen.push('get ' + n); return undefined; }});
        let answer;
        try {
          await window.__SHELL__.core.invoke('echo', {a: 1});
          await window.__SHELL__.core.invoke('bytes_sum', new Uint8Array([1]));
          answer = 'answered';
        } catch (e) { answer = String(e); }
        for (const n of names) delete Object.prototype[n];
        return {answer, seen};)",
                     true);
    ASSERT_TRUE(trap) << trap.error();
    EXPECT_EQ(json::parse(*trap), json::parse(R"({"answer":"answered","seen":[]})"));
}

TEST(Channel, AFrameFromAnotherOriginHasNoPageApiAndGetsNothing) {
    // Lets the foreign server's certificate through once, as a top-level page.
    { ScopedWindow trust("private-trust", foreign_page()); }
    const std::string frame = R"(<!doctype html><script>
      (async () => {
        const report = {shell: typeof window.__SHELL__};
        try { report.parentShell = typeof parent.__SHELL__; } catch (e) { report.parentShell = 'blocked'; }
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fw_ipc;
        report.answers = [];
        if (h) {
          for (const m of [{cmd: 'echo', args: '{}'}, {key: 'a'.repeat(64), cmd: 'echo', args: '{}'}]) {
            const v = await Promise.race([h.postMessage(m), new Promise(r => setTimeout(() => r('pending'), 1000))]);
            report.answers.push(v === undefined ? 'none' : v);
          }
        }
        parent.postMessage({frameReport: report}, '*');
      })();
    </script>)";
    g_servers->foreign.on_get("/frame", orvex::test::Reply::text(200, frame, "text/html"));
    g_servers->granted.on_get(
        "/with-frame", orvex::test::Reply::text(
                           200,
                           "<!doctype html><script>window.__report = null;"
                           "addEventListener('message', e => { if (e.data && e.data.frameReport)"
                           " window.__report = e.data.frameReport; });</script>"
                           "<iframe src=\"" +
                               g_servers->foreign.origin() + "/frame\"></iframe>",
                           "text/html"));
    int before = calls("echo");
    ScopedWindow top("private-top",
                     fw::WindowAddress::external(g_servers->granted.origin() + "/with-frame"));
    json report;
    ASSERT_TRUE(wait_until(
        [&] {
            auto r = eval(top.w, "window.__report");
            if (!r || *r == "null") return false;
            report = json::parse(*r);
            return true;
        },
        20s));
    EXPECT_EQ(report["shell"], "undefined");
    EXPECT_EQ(report["parentShell"], "blocked");
    // WebKit offers the handler to every frame; without the key its messages are dropped.
    for (const auto& a : report["answers"]) EXPECT_EQ(a, "none");
    EXPECT_EQ(calls("echo"), before);
    // The top page itself is granted and served.
    EXPECT_TRUE(invoke(top.w, "echo").contains("ok"));
}

// Holds the webview's decision on a navigation to one address, so that the load stays pending
// for as long as the test needs: the webview already shows the new address, the old document
// still runs.
struct HeldLoad {
    std::string target;
    WebKitPolicyDecision* decision = nullptr;

    static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* d,
                              WebKitPolicyDecisionType type, gpointer data) {
        auto* held = static_cast<HeldLoad*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || held->decision) return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(d));
        if (held->target !=
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))
            return FALSE;
        held->decision = WEBKIT_POLICY_DECISION(g_object_ref(d));
        return TRUE;
    }
    // Lets the load go on (or drops it), on the main thread.
    void release(fw::Window& w, bool go_on) {
        (void)w.run_with_native_webview([&](WebKitWebView*) {
            if (!decision) return;
            go_on ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
            g_object_unref(decision);
            decision = nullptr;
        });
    }
};

// A document keeps its address across a change of the webview's address within its origin
// only: here the program sends a page that is not granted to a granted address whose origin
// differs in one part alone. While that load is pending, a call still comes from the old
// document, and is refused.
TEST(Channel, TheCallerIsTheDocumentThatIsThereNotAPageStillLoading) {
    const std::string granted = g_servers->granted.origin();  // https://127.0.0.1:PORT
    const std::string plain = "127.0.0.1:" + std::to_string(g_servers->granted.plain_http_port());
    const std::string port = std::to_string(g_servers->granted.port());
    struct Case {
        const char* differs_by;
        std::string leaving;      // a page the authority does not grant
        std::string destination;  // a granted address
        bool comes;               // whether the destination can load here
    };
    const Case cases[] = {
        {"host", "https://localhost:" + port + "/page", granted + "/slow", true},
        {"port", g_servers->foreign.origin() + "/page", granted + "/slow", true},
        {"scheme", "http://" + plain + "/page", "https://" + plain + "/slow", false},
    };
    g_servers->granted.on_get(
        "/slow", orvex::test::Reply::text(200, "<!doctype html><p>slow</p>", "text/html"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("differing by ") + c.differs_by);
        ScopedWindow leaving("private-leaving", fw::WindowAddress::external(c.leaving));
        HeldLoad held{c.destination};
        ASSERT_TRUE(leaving.w.run_with_native_webview([&](WebKitWebView* view) {
            g_signal_connect(view, "decide-policy", G_CALLBACK(HeldLoad::on_decide), &held);
        }));
        ASSERT_TRUE(leaving.w.navigate(c.destination));
        auto shown = leaving.w.current_address();
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, c.destination);
        EXPECT_EQ(invoke(leaving.w, "echo"), rejected("Command echo not allowed by ACL"));
        held.release(leaving.w, c.comes);
        // Once the granted page has come, its calls are granted.
        if (c.comes) {
            ASSERT_TRUE(wait_loaded(leaving.w, c.destination));
            EXPECT_TRUE(invoke(leaving.w, "echo").contains("ok"));
        }
        (void)leaving.w.run_with_native_webview(
            [&](WebKitWebView* view) { g_signal_handlers_disconnect_by_data(view, &held); });
    }
}

// A call knows whether its window still shows the document that sent it: not once another
// document has come, even on the same address.
TEST(Channel, ACallKnowsWhetherItsDocumentIsStillShown) {
    ScopedWindow w("private-kept", granted_page());
    EXPECT_EQ(invoke(w.w, "keep"), ok(true));
    auto kept_shown = [] {
        std::lock_guard lock(g_mu);
        return g_kept && g_kept->from_shown_document();
    };
    EXPECT_TRUE(kept_shown());
    // A same-document move keeps the document.
    ASSERT_TRUE(eval(w.w, "history.pushState({}, '', '/page/moved'); 1"));
    EXPECT_TRUE(kept_shown());
    ASSERT_TRUE(w.w.navigate(g_servers->granted.origin() + "/page"));
    ASSERT_TRUE(wait_loaded(w.w, g_servers->granted.origin() + "/page"));
    EXPECT_FALSE(kept_shown());
    EXPECT_EQ(invoke(w.w, "keep"), ok(true));
    EXPECT_TRUE(kept_shown());
    (void)w.w.close();
    EXPECT_FALSE(kept_shown());
    std::lock_guard lock(g_mu);
    g_kept.reset();
}

}  // namespace

int main(int argc, char** argv) {
    return fwt::run_channel_tests(argc, argv, [](fwt::Servers& servers) {
        fw::Application::Builder b;
        b.assets(fw_test::stub_page())
            .command_authority(fwt::test_authority(
                {servers.granted.origin(),
                 "https://127.0.0.1:" + std::to_string(servers.granted.plain_http_port()),
                 servers.foreign.origin() + "/open/*"},
                {"echo", "read_args", "bytes_sum", "from_thread", "dropped", "in_task", "keep",
                 "unhandled", "plugin:tray|new", "plugin:image|new", "plugin:menu|new",
                 "plugin:window|set_title", "plugin:app|version"}))
            .invoke_handler(handle);
        return b;
    });
}
