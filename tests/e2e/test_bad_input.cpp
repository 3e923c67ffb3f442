// Bad input from the panel page, end to end. Every shell command and a sample of the core
// plugins' commands is called with each of its arguments missing, null, of every other JSON
// type and as a 64 MiB string, and with the whole payload as raw bytes, as a JSON value that is
// no object and padded to 64 MiB; messages are forged past the page API straight to the
// script message handler. Every call settles with its documented answer or a clear error,
// forged messages are dropped, and over 10,000 bad calls the shell neither crashes nor keeps a
// file descriptor or a thread per call, and it goes on answering.
//
// Effects are kept out: shared sign-in is off (ORVEX_SHARED_SIGNIN=0), "which" and "spd-say"
// are fake programs, addresses of the window commands are refused or too long, the updater
// never gets a download, and the one command that navigates (orvex_signin_forget_here) is
// called last.
#include <dirent.h>

#include <mutex>
#include <set>

#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

// How a command reads an argument (the framework's argument reader).
enum class Kind {
    text,
    optional_text,
    number,
    optional_number,
    optional_count,
    count,
    text_list,
    any
};

// What the reader says it expected, in its type errors.
const char* expected_of(Kind k) {
    switch (k) {
        case Kind::text:
        case Kind::optional_text:
            return "a string";
        case Kind::number:
        case Kind::optional_number:
            return "a number";
        case Kind::optional_count:
        case Kind::count:
            return "an integer from 0 to 18446744073709551615";
        case Kind::text_list:
            return "an array of strings";
        case Kind::any:
            break;
    }
    return "a value";
}

// One answer as the page reports it: {ok, value} or {ok, error}, with texts over 4096
// characters shortened by the page (a value to {"$len": N}, an error to its first 4096).
struct Answer {
    bool ok = true;
    json value;        // the value, or the error text
    bool any = false;  // any value
    bool prefix = false;

    bool matches(const json& r) const {
        if (!r.is_object() || !r.contains("ok")) return false;
        if (r["ok"] != ok) return false;
        if (ok) return any || r["value"] == value;
        const std::string e = r.value("error", "");
        if (e.empty()) return false;
        return prefix ? e.starts_with(value.get<std::string>()) : e == value.get<std::string>();
    }
    std::string shown() const {
        return (ok       ? "ok "
                : prefix ? "error beginning "
                         : "error ") +
               (any ? std::string("(any)") : value.dump());
    }
};
Answer ok(json v = nullptr) { return {true, std::move(v)}; }
Answer ok_any() { return {true, nullptr, true}; }
Answer error(std::string text) { return {false, std::move(text)}; }
Answer error_beginning(std::string text) { return {false, std::move(text), false, true}; }

constexpr std::size_t kHuge = 64u << 20;  // the page's huge string: this many "a"
// A value the page puts in: the huge string, raw bytes, a deeply nested array, a lone surrogate.
json marker(const char* name) { return {{"$marker", name}}; }

struct Arg {
    const char* key;
    Kind kind;
    json good;                            // a value that the command takes
    std::optional<Answer> when_huge{};    // the answer when this argument is the huge string
    std::optional<Answer> when_absent{};  // the answer when an optional one is absent or null
};

struct Command {
    std::string name;
    std::vector<Arg> args;  // in the order the command reads them
    Answer answer;          // with every argument good, absent or null where that is allowed
};

// With shared sign-in off and the fake programs on PATH.
std::vector<Command> commands() {
    const std::string foreign = "https://elsewhere.invalid/app/zuzave";
    return {
        {"tts_stop", {}, ok()},
        {"tts_speak",
         {{"text", Kind::text, " ", ok()},
          {"lang", Kind::optional_text, "fa-IR"},
          {"rate", Kind::optional_number, 1.0}},
         ok()},
        {"tts_available", {}, ok(true)},
        {"orvex_gate_open", {}, ok()},
        {"orvex_gate_show", {}, ok()},
        {"orvex_app_ready", {}, ok()},
        {"orvex_window_ctl",
         {{"op", Kind::text, "nope"},
          {"width", Kind::optional_number, 1},
          {"height", Kind::optional_number, 1}},
         error("orvex_window_ctl: unknown op")},
        {"orvex_open_window",
         {{"url", Kind::text, foreign, error("orvex_open_window: bad address")},
          {"width", Kind::optional_number, 100},
          {"height", Kind::optional_number, 100},
          {"label", Kind::optional_text, "private-bad"},
          {"title", Kind::optional_text, "t"}},
         error("orvex_open_window: foreign host refused")},
        {"orvex_signin_mint", {{"access", Kind::text, "at-e2e"}}, ok(false)},
        {"orvex_update_begin",
         {{"filename", Kind::text, "notes.txt", error("bad installer name")},
          {"total", Kind::optional_count, 5}},
         error("unsupported installer kind")},
        {"orvex_update_chunk", {{"data", Kind::text, "QQ=="}}, error("no download in progress")},
        {"orvex_signin_share", {{"ticket", Kind::text, "tk-e2e"}}, ok(false)},
        {"orvex_signin_state", {}, ok({{"signed_in", false}})},
        {"orvex_signin_forget", {}, ok(false)},
        {"orvex_update_install", {}, error("no download in progress")},
        {"orvex_open_app_window",
         {{"url", Kind::text, foreign, error("bad address")}},
         error("foreign host refused")},
        // orvex_signin_forget_here navigates the window: called on its own at the end.

        {"plugin:path|basename",
         {{"path", Kind::text, "/a/b.txt", ok({{"$len", kHuge}})},
          {"ext", Kind::optional_text, ".txt", ok("b.txt"), ok("b.txt")}},
         ok("b")},
        {"plugin:path|join", {{"paths", Kind::text_list, {"a", "b"}}}, ok("a/b")},
        {"plugin:window|monitor_from_point",
         {{"x", Kind::number, 0}, {"y", Kind::number, 0}},
         ok_any()},
        {"plugin:window|title",
         {{"label", Kind::optional_text, "main",
           error_beginning("plugin window: no window labelled \"aaaa")}},
         ok("Sorvil")},
        {"plugin:resources|close",
         {{"rid", Kind::count, 7}},
         error("plugin resources: no resource has the id 7")},
        {"plugin:event|emit",
         {{"event", Kind::text, "e2e-bad"}, {"payload", Kind::any, {{"a", 1}}}},
         ok()},
        {"plugin:event|listen",
         {{"event", Kind::text, "e2e-bad"}, {"handler", Kind::count, 7}},
         ok(7)},
        {"plugin:app|version", {}, ok_any()},
    };
}

struct Case {
    std::string what;
    std::string cmd;
    json args;  // markers inside are put in by the page
    Answer answer;
    bool huge = false;  // too slow to repeat 10,000 times
};

std::string invalid(const std::string& cmd, const std::string& key, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
}

// The answer to one argument's variant, by what the reader takes.
Answer answer_for(const Command& c, const Arg& a, const std::string& variant, const json& value) {
    auto type_error = [&](const std::string& kind) {
        return error(
            invalid(c.name, a.key, "invalid type: " + kind + ", expected " + expected_of(a.kind)));
    };
    const bool required = a.kind == Kind::text || a.kind == Kind::number || a.kind == Kind::count ||
                          a.kind == Kind::text_list;
    if (variant == "missing")
        return required ? error(invalid(c.name, a.key,
                                        "command " + c.name + " missing required key " + a.key))
                        : a.when_absent.value_or(c.answer);
    if (a.kind == Kind::any) return variant == "huge" && a.when_huge ? *a.when_huge : c.answer;
    if (variant == "null") return required ? type_error("null") : a.when_absent.value_or(c.answer);
    if (variant == "huge") {
        if (a.kind == Kind::text || a.kind == Kind::optional_text)
            return a.when_huge.value_or(c.answer);
        return type_error("string");
    }
    switch (a.kind) {
        case Kind::number:
        case Kind::optional_number:
            return value.is_number() ? c.answer : type_error(variant);
        case Kind::count:
        case Kind::optional_count:
            if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return c.answer;
            if (value.is_number_integer())
                return error(invalid(c.name, a.key,
                                     std::string("invalid value: negative integer, expected ") +
                                         expected_of(a.kind)));
            return type_error(variant);
        case Kind::text_list:
            if (value.is_array())
                return error(invalid(c.name, a.key,
                                     "invalid type: integer, expected a string in the array"));
            return type_error(variant);
        default:
            return type_error(variant);
    }
}

json good_args(const Command& c) {
    json args = json::object();
    for (const auto& a : c.args) args[a.key] = a.good;
    return args;
}

// The variants of every argument and of the whole payload, with their answers.
std::vector<Case> sweep_cases(const std::string& origin) {
    // Named by the reader's word for their JSON type; strings only for arguments that are
    // no text (a text argument takes any string, and its answer is the command's own).
    const std::vector<std::pair<std::string, json>> wrong = {
        {"null", nullptr},
        {"boolean", true},
        {"integer", 7},
        {"negative integer", -7},
        {"floating point number", 2.5},
        {"huge number", 1e308},
        {"string", "1.0"},
        {"array", json::array({1})},
        {"object", {{"a", 1}}},
    };
    std::vector<Case> cases;
    for (const Command& c : commands()) {
        for (const auto& a : c.args) {
            auto add = [&](const std::string& variant, std::optional<json> value,
                           bool huge = false) {
                json args = good_args(c);
                if (value)
                    args[a.key] = *value;
                else
                    args.erase(a.key);
                const std::string reader_word =
                    variant == "huge number" ? "floating point number" : variant;
                cases.push_back({c.name + " " + a.key + " " + variant, c.name, args,
                                 answer_for(c, a, reader_word, value.value_or(json())), huge});
            };
            add("missing", std::nullopt);
            for (const auto& [variant, value] : wrong) {
                const bool text = a.kind == Kind::text || a.kind == Kind::optional_text;
                if (variant == "string" && text) continue;
                add(variant, value);
            }
            add("huge", marker("huge"), true);
        }
        // The whole payload. The first argument read fails; a command that reads none answers.
        auto whole = [&](const std::string& what, json args, const std::string& reason) {
            Answer a =
                c.args.empty() ? c.answer : error(invalid(c.name, c.args.front().key, reason));
            cases.push_back({c.name + " " + what, c.name, std::move(args), a});
        };
        const std::string no_object = "the arguments are not a JSON object";
        whole("as raw bytes", marker("bytes"),
              "the call carries raw bytes, not a JSON object of named arguments");
        whole("as an array", json::array({1, 2}), no_object);
        whole("as a string", "text", no_object);
        whole("as a number", 5, no_object);
        json padded = good_args(c);
        padded["pad"] = marker("huge");
        cases.push_back({c.name + " padded to 64 MiB", c.name, padded, c.answer, true});
    }
    // Raw bytes of 64 MiB, for a command that reads arguments and one that reads none.
    cases.push_back(
        {"orvex_update_chunk as 64 MiB of raw bytes", "orvex_update_chunk", marker("huge_bytes"),
         error(invalid("orvex_update_chunk", "data",
                       "the call carries raw bytes, not a JSON object of named arguments")),
         true});
    cases.push_back({"orvex_update_install as 64 MiB of raw bytes", "orvex_update_install",
                     marker("huge_bytes"), error("no download in progress"), true});

    // Names that are no command, each answered with the name as sent: refused by the command
    // authority, which grants none of them, except the granted kelo_ names, which no one handles.
    using namespace std::string_literals;
    for (const std::string& name :
         {"TTS_STOP"s, "tts_stop "s, "tts_sto"s, "tts_stop\0"s, "plugin:nope|x"s, ""s})
        cases.push_back({"name " + json(name).dump(), name, json::object(),
                         error("Command " + name + " not allowed by ACL")});
    for (const std::string name : {"kelo_devtools", "kelo_set_options"})
        cases.push_back(
            {"name " + name, name, json::object(), error("Command " + name + " not found")});
    cases.push_back({"name plugin:tray|new", "plugin:tray|new", json::object(),
                     error("plugin tray not found")});

    // Values that only a page can make: nested as deep as the page's JSON writer goes, and a
    // lone surrogate, which the page's writer escapes and no JSON reader takes.
    cases.push_back({"emit of a payload nested 40000 deep",
                     "plugin:event|emit",
                     {{"event", "e2e-bad"}, {"payload", marker("deep")}},
                     ok(),
                     true});
    cases.push_back({"tts_speak text nested 40000 deep",
                     "tts_speak",
                     {{"text", marker("deep")}},
                     error(invalid("tts_speak", "text", "invalid type: array, expected a string")),
                     true});
    cases.push_back(
        {"tts_speak text a lone surrogate",
         "tts_speak",
         {{"text", marker("surrogate")}},
         error("invalid args for command `tts_speak`: the arguments are not valid JSON")});
    // A window on the panel's host, with a title that no display takes.
    cases.push_back({"orvex_open_window with a 64 MiB title on the panel's host",
                     "orvex_open_window",
                     {{"url", origin + "/app/zuzave?e2e=none"},
                      {"label", "private-bad"},
                      {"title", marker("huge")}},
                     error("window title too long: 67108864 bytes, at most 65536"),
                     true});
    cases.push_back({"monitor_from_point far outside",
                     "plugin:window|monitor_from_point",
                     {{"x", -1e308}, {"y", 1e308}},
                     ok(nullptr)});
    return cases;
}

// The page's side: forged messages first, then the sweep, then the same calls again and again
// (without the huge ones) up to the bulk count, then the last command, which navigates. The
// test opens each phase through "/e2e/go".
constexpr const char* kScenario = R"JS(
var CASES = @CASES@;
var BULK = @BULK@;
var HUGE_LEN = @HUGE@;
var huge;
function hugeString() { return huge || (huge = "a".repeat(HUGE_LEN)); }
function deep() { var v = 0; for (var i = 0; i < 40000; i++) v = [v]; return v; }
var MARKERS = {
    huge: hugeString,
    bytes: function () { return new Uint8Array([1, 2, 3]); },
    huge_bytes: function () { return new Uint8Array(HUGE_LEN); },
    deep: deep,
    surrogate: function () { return "\ud800"; }
};
function make(v) {
    if (Array.isArray(v)) return v.map(make);
    if (v && typeof v === "object") {
        if (typeof v.$marker === "string") return MARKERS[v.$marker]();
        var out = {};
        for (var k in v) out[k] = make(v[k]);
        return out;
    }
    return v;
}
function within(promise, ms, late) {
    return Promise.race([promise, new Promise(function (r) { setTimeout(function () { r(late); }, ms); })]);
}
// A settled call as reported, long texts shortened.
function call(c) {
    return within(e2e.invoke(c.cmd, make(c.args)), 120000, {pending: true}).then(function (r) {
        if (r.ok && typeof r.value === "string" && r.value.length > 4096) r.value = {$len: r.value.length};
        if (!r.ok && typeof r.error === "string" && r.error.length > 4096) r.error = r.error.slice(0, 4096);
        return r;
    });
}
function phase(name) {
    return fetch("/e2e/go?phase=" + name, {cache: "no-store"}).then(function (r) {
        return r.status === 200 ? true : e2e.sleep(100).then(function () { return phase(name); });
    });
}

async function forge() {
    var h = window.webkit.messageHandlers.fw_ipc;
    var hits = 0;
    await window.__SHELL__.event.listen("forged", function () { hits++; });
    var key = "f".repeat(64), cmd = "plugin:event|emit", args = JSON.stringify({event: "forged"});
    var deepObject = {key: key, cmd: cmd, args: args}; for (var i = 0; i < 1000; i++) deepObject = {key: key, inner: deepObject};
    var forged = [
        ["no key", {cmd: cmd, args: args}],
        ["empty key", {key: "", cmd: cmd, args: args}],
        ["wrong key", {key: key, cmd: cmd, args: args}],
        ["key as a number", {key: 12, cmd: cmd, args: args}],
        ["key as an object", {key: {}, cmd: cmd, args: args}],
        ["key as an array", {key: [key], cmd: cmd, args: args}],
        ["key as null", {key: null, cmd: null, args: null}],
        ["huge key", {key: hugeString(), cmd: cmd, args: args}],
        ["huge command", {key: key, cmd: hugeString()}],
        ["huge args", {key: key, cmd: cmd, args: JSON.stringify({event: "forged", payload: hugeString()})}],
        ["huge bytes", {key: key, cmd: cmd, bytes: hugeString()}],
        ["args as an object", {key: key, cmd: cmd, args: {event: "forged"}}],
        ["a string", cmd], ["a huge string", hugeString()], ["a number", 5], ["true", true], ["null", null],
        ["an array", [key, cmd, args]], ["nested 1000 deep", deepObject]
    ];
    var out = {};
    for (var f of forged) {
        var r;
        try {
            r = await within(h.postMessage(f[1]), 30000, "pending");
            r = r === undefined ? "dropped" : r === "pending" ? r : "answered " + String(r).slice(0, 200);
        } catch (e) {
            r = "refused by the page's engine";
        }
        out[f[0]] = r;
    }
    var before = hits;
    await e2e.invoke(cmd, {event: "forged"});
    for (var i = 0; i < 100 && hits === before; i++) await e2e.sleep(100);
    return {answers: out, hits_before: before, hits_after: hits};
}

async function load1() {
    await phase("forge");
    await e2e.report("forged", await forge());
    var results = [];
    for (var i = 0; i < CASES.length; i++) results.push(await call(CASES[i]));
    await e2e.report("swept", results);

    await phase("bulk");
    var light = [];
    for (var i = 0; i < CASES.length; i++) if (!CASES[i].huge) light.push(i);
    var calls = 0, changed = [];
    var first = results.map(function (r) { return JSON.stringify(r); });
    while (calls < BULK) {
        var i = light[calls % light.length];
        var r = JSON.stringify(await call(CASES[i]));
        calls++;
        if (r !== first[i] && changed.length < 20) changed.push({i: i, was: first[i], now: r});
    }
    await e2e.report("bulk", {calls: calls, changed: changed});

    await phase("last");
    await e2e.report("after", {available: await call({cmd: "tts_available", args: {}}),
                               version: await call({cmd: "plugin:app|version", args: {}})});
    // Answers neither: the window goes back to the panel address and this page is gone.
    e2e.invoke("orvex_signin_forget_here", new Uint8Array([1, 2, 3]));
}

(async function () {
    if (e2e.load === 1) return load1();
    if (e2e.load === 2) return e2e.invoke("orvex_signin_forget_here", {pad: hugeString()});
    await e2e.report("again", await call({cmd: "orvex_signin_state", args: []}));
})();
)JS";

// The phases the page waits for, opened by the test.
class Gate {
public:
    explicit Gate(test::FakePlatform& p) {
        p.on_get("/e2e/go", [this](const test::RecordedRequest& req) {
            std::lock_guard lock(mu_);
            return test::Reply::text(
                open_.count(test::query_params(req.target)["phase"]) ? 200 : 204, "");
        });
    }
    void open(const std::string& phase) {
        std::lock_guard lock(mu_);
        open_.insert(phase);
    }

private:
    std::mutex mu_;
    std::set<std::string> open_;
};

std::size_t entries(const std::string& dir) {
    std::size_t n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

struct Usage {
    std::size_t fds = 0, threads = 0;
};
Usage usage_of(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    return {entries(proc + "/fd"), entries(proc + "/task")};
}

class BadInputTest : public ShellTest {};

TEST_F(BadInputTest, EveryCallSettlesForgedMessagesAreDroppedAndTheShellHoldsUp) {
    constexpr int kBulk = 10000;
    // Enough for what a WebKit IPC connection or a GLib worker may open or end meanwhile,
    // far below one per call.
    constexpr std::size_t kSlack = 8;

    const auto cases = sweep_cases(server.origin());
    json table = json::array();
    for (const auto& c : cases)
        table.push_back({{"cmd", c.cmd}, {"args", c.args}, {"huge", c.huge}});
    std::string script = kScenario;
    script.replace(script.find("@CASES@"), 7, table.dump());
    script.replace(script.find("@BULK@"), 6, std::to_string(kBulk));
    script.replace(script.find("@HUGE@"), 6, std::to_string(kHuge));
    server.set_script(script);
    Gate gate(server.platform());
    fake_program("which");
    fake_program("spd-say");
    auto& shell = start_shell({}, {{"ORVEX_SHARED_SIGNIN", "0"}});

    gate.open("forge");
    auto forged = wait_kind("forged", 3min);
    ASSERT_TRUE(forged) << "the forged messages did not all settle";
    for (const auto& [what, answer] : forged->at("data").at("answers").items()) {
        // A message the page's engine cannot even send never reaches the shell either.
        if (what == "nested 1000 deep" && answer == "refused by the page's engine") continue;
        EXPECT_EQ(answer, "dropped") << what;
    }
    EXPECT_EQ(forged->at("data").at("hits_before"), 0)
        << "a forged emit reached the page's listener";
    EXPECT_GE(forged->at("data").at("hits_after"), 1) << "the real emit never arrived";

    auto swept = wait_kind("swept", 8min);
    ASSERT_TRUE(swept) << "the sweep did not end; the shell "
                       << (shell.running() ? "runs" : "has ended");
    const json& results = swept->at("data");
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(cases[i].answer.matches(results[i]))
            << cases[i].what << ": expected " << cases[i].answer.shown() << ", got "
            << results[i].dump();
    ASSERT_TRUE(shell.running());
    EXPECT_EQ(test::windows_of(shell.pid()).size(), 1u) << "a window was opened";
    // Only the huge text was spoken, cut to 400 characters.
    std::vector<std::vector<std::string>> spoken;
    for (const auto& c : fake_program_calls("spd-say"))
        if (c != std::vector<std::string>{"-C"}) spoken.push_back(c);
    EXPECT_EQ(
        spoken,
        (std::vector<std::vector<std::string>>{{"-r", "0", "-l", "fa", std::string(400, 'a')}}));

    const Usage before = usage_of(shell.pid());
    const auto bulk_start = std::chrono::steady_clock::now();
    gate.open("bulk");
    auto bulk = wait_kind("bulk", 10min);
    ASSERT_TRUE(bulk) << "the bulk calls did not end; the shell "
                      << (shell.running() ? "runs" : "has ended");
    const Usage after = usage_of(shell.pid());
    const auto bulk_time =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - bulk_start).count();
    EXPECT_EQ(bulk->at("data").at("calls"), kBulk);
    EXPECT_EQ(bulk->at("data").at("changed"), json::array())
        << "answers changed over the repeated calls";
    std::printf(
        "[ figures  ] %zu forged messages, %zu sweep calls, %d repeated calls in %.0f s; "
        "file descriptors %zu -> %zu, threads %zu -> %zu\n",
        forged->at("data").at("answers").size(), cases.size(), kBulk, bulk_time, before.fds,
        after.fds, before.threads, after.threads);
    EXPECT_LE(after.fds, before.fds + kSlack);
    EXPECT_LE(after.threads, before.threads + kSlack);

    gate.open("last");
    auto last = wait_kind("after");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->at("data").at("available"), json({{"ok", true}, {"value", true}}));
    EXPECT_EQ(last->at("data").at("version").at("ok"), true);
    // orvex_signin_forget_here reads no argument: raw bytes, then a 64 MiB payload, each send
    // the window back to the panel address, whose page answers once more.
    auto again = wait_kind("again", 3min);
    ASSERT_TRUE(again) << "the window did not come back to the panel twice";
    EXPECT_EQ(again->at("data"), json({{"ok", true}, {"value", {{"signed_in", false}}}}));
    EXPECT_EQ(test::count_of(shell.err(), "[orvex-signin] forget: this app clears its cookies now"),
              2u);
    EXPECT_TRUE(shell.running());
}

}  // namespace
}  // namespace orvex::e2e
