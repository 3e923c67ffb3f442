// The command channel from the pages' side: which windows and pages the capability grants,
// what the framework itself answers (unknown commands, a missing plugin, bad arguments), the
// own-page guard on top of the grant, a second shell process started from the panel, a
// foreign frame that talks to the message handler directly, and an event of the shell
// reaching a page's listener.
#include <unistd.h>

#include "shell_test.hpp"

namespace orvex::e2e {
namespace {

namespace fs = std::filesystem;

// One call made by a scenario: the command, its arguments as a JavaScript expression (so that
// raw bytes can be sent too) and the settlement the page must see.
struct Call {
    std::string what;
    std::string command;
    std::string args_js;
    json expected;  // {ok, value} or {ok, error}; {ok, value_type} where only the type is fixed
};

std::string js(const json& args) { return args.dump(); }

json answered(const json& value) { return {{"ok", true}, {"value", value}}; }
json answered_with_a(const char* type) { return {{"ok", true}, {"value_type", type}}; }
json refused(const std::string& text) { return {{"ok", false}, {"error", text}}; }
json not_allowed(const std::string& command) {
    return refused("Command " + command + " not allowed by ACL");
}

// Goes on to the page named by the query parameter "then".
constexpr const char* kGoOn = "e2e.go(new URLSearchParams(location.search).get('then'));";

// Calls each command in turn, reports the settlements in order as kind, and then goes on to
// the page named by the query parameter "then", if there is one.
std::string invoke_each(const std::string& kind, const std::vector<Call>& calls) {
    std::string list = "[";
    for (const auto& c : calls) {
        list += '[';
        list += json(c.command).dump();
        list += ", function () { return ";
        list += c.args_js;
        list += "; }],";
    }
    list += ']';
    return "var calls = " + list + ";\n" + R"(
        var out = [];
        calls.reduce(function (p, c) {
            return p.then(function () {
                return e2e.invoke(c[0], c[1]()).then(function (r) { out.push(r); });
            });
        }, Promise.resolve()).then(function () {
            return e2e.report()" +
           json(kind).dump() + R"(, out);
        }).then(function () {
            var then = new URLSearchParams(location.search).get("then");
            if (then) e2e.go(then);
        });
    )";
}

void expect_settlements(const json& got, const std::vector<Call>& calls) {
    ASSERT_TRUE(got.is_array()) << got;
    ASSERT_EQ(got.size(), calls.size()) << got;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].what + " (" + calls[i].command + ")");
        const json& want = calls[i].expected;
        if (want.contains("value_type")) {
            EXPECT_EQ(got[i].value("ok", false), true) << got[i];
            EXPECT_EQ(got[i]["value"].type_name(), want["value_type"].get<std::string>()) << got[i];
        } else {
            EXPECT_EQ(got[i], want);
        }
    }
}

// The running copies of the shell's program in its process tree (a process that the shell
// started with its own program is one of them).
std::vector<int> shell_processes(const AppProcess& shell) {
    std::error_code ec;
    const auto program = fs::canonical(test::shell_testing_path(), ec);
    std::vector<int> out;
    for (int pid : shell.tree()) {
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program)
            out.push_back(pid);
    }
    return out;
}

std::vector<std::string> command_line(int pid) {
    const std::string text = test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

bool has_kind_from(const json& r, const std::string& kind, const std::string& href_part) {
    return r.value("kind", "") == kind && r.value("href", "").find(href_part) != std::string::npos;
}

class CommandTest : public ShellTest {
protected:
    fs::path download(const std::string& name) const {
        return tmp_dir / ("orvex-update-" + std::to_string(::geteuid())) / name;
    }
    std::string port() const { return std::to_string(server.port()); }
};

// The panel page in the window "main": granted shell and core commands answer; core commands
// outside the default sets are refused; granted names without a handler or a plugin get the
// framework's not-found answers; bad arguments get its invalid-argument error, before the
// command does anything.
TEST_F(CommandTest, ThePanelPageInMainGetsEachCallsOwnAnswer) {
    const std::string invalid_url = "invalid args `url` for command `orvex_open_app_window`: ";
    const std::vector<Call> calls = {
        {"a granted shell command", "orvex_app_ready", "{}", answered(nullptr)},
        {"a gate command", "orvex_gate_show", "{}", answered(nullptr)},
        {"the other gate command", "orvex_gate_open", "{}", answered(nullptr)},
        {"a core command of the default set", "plugin:window|is_maximized", "{}",
         answered_with_a("boolean")},
        {"another one, with a known answer", "plugin:window|title", "{}", answered("Sorvil")},
        {"a core command outside the default sets", "plugin:window|set_title",
         js({{"title", "changed"}}), not_allowed("plugin:window|set_title")},
        {"closing is not granted either", "plugin:window|close", "{}",
         not_allowed("plugin:window|close")},
        {"nor are new webview windows", "plugin:webview|create_webview_window", "{}",
         not_allowed("plugin:webview|create_webview_window")},
        {"granted without a handler", "kelo_devtools", "{}",
         refused("Command kelo_devtools not found")},
        {"granted without a handler", "kelo_private_window", "{}",
         refused("Command kelo_private_window not found")},
        {"granted without a handler", "kelo_set_options", "{}",
         refused("Command kelo_set_options not found")},
        {"granted, the plugin is not built in", "plugin:tray|new", "{}",
         refused("plugin tray not found")},
        {"granted, the plugin is not built in", "plugin:tray|set_title", js({{"title", "x"}}),
         refused("plugin tray not found")},
        {"a missing argument", "orvex_open_app_window", "{}",
         refused(invalid_url + "command orvex_open_app_window missing required key url")},
        {"an argument of the wrong type", "orvex_open_app_window", js({{"url", 5}}),
         refused(invalid_url + "invalid type: integer, expected a string")},
        {"raw bytes where named arguments are read", "orvex_open_app_window",
         "new Uint8Array([104, 116])",
         refused(invalid_url + "the call carries raw bytes, not a JSON object of named arguments")},
        {"a rate given as text: nothing is spoken", "tts_speak",
         js({{"text", "hello"}, {"rate", "1.0"}}),
         refused("invalid args `rate` for command `tts_speak`: invalid type: string, expected a "
                 "number")},
        {"a negative total: no file is made", "orvex_update_begin",
         js({{"filename", "e2e.deb"}, {"total", -1}}),
         refused("invalid args `total` for command `orvex_update_begin`: invalid value: negative "
                 "integer, "
                 "expected an integer from 0 to 18446744073709551615")},
        {"a fractional total", "orvex_update_begin", js({{"filename", "e2e.deb"}, {"total", 2.5}}),
         refused("invalid args `total` for command `orvex_update_begin`: invalid type: floating "
                 "point number, "
                 "expected an integer from 0 to 18446744073709551615")},
        {"a missing argument of a task command", "orvex_window_ctl", "{}",
         refused("invalid args `op` for command `orvex_window_ctl`: "
                 "command orvex_window_ctl missing required key op")},
        {"not an absolute address", "orvex_open_app_window", js({{"url", "app/zuzave"}}),
         refused("bad address")},
        {"the panel's host over http", "orvex_open_app_window",
         js({{"url", "http://localhost:" + port() + "/app/zuzave"}}),
         refused("foreign host refused")},
        {"another host", "orvex_open_app_window",
         js({{"url", server.foreign_origin() + "/app/zuzave"}}), refused("foreign host refused")},
    };
    fake_program("spd-say");
    server.set_script("calls", invoke_each("answers", calls));
    auto& shell = start_shell({server.page_address(test::kPanelPathQuery, "calls")},
                              {{"ORVEX_SHARED_SIGNIN", "0"}});

    auto answers = wait_kind("answers");
    ASSERT_TRUE(answers) << "the page did not report";
    expect_settlements(answers->at("data"), calls);

    // What was refused did nothing: the window is there with its title, nothing was spoken,
    // no download file was made and no further shell was started.
    auto window = wait_window(shell);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->name, "Sorvil");
    EXPECT_TRUE(shell.running());
    EXPECT_TRUE(fake_program_calls("spd-say").empty());
    EXPECT_FALSE(fs::exists(download("e2e.deb")));
    EXPECT_EQ(shell_processes(shell).size(), 1u);
}

// Pages that the capability does not cover are refused in the window "main" itself, before any
// command runs: a page on a host outside the platform, and the panel's own host over http.
TEST_F(CommandTest, PagesOutsideTheCapabilityAreRefusedInMain) {
    std::vector<Call> calls;
    for (const char* command :
         {"orvex_app_ready", "orvex_gate_show", "orvex_gate_open", "tts_available", "kelo_devtools",
          "plugin:window|is_maximized", "plugin:app|version", "plugin:tray|new"}) {
        calls.push_back({"", command, "{}", not_allowed(command)});
    }
    calls.push_back({"", "orvex_open_app_window", js({{"url", server.panel_address()}}),
                     not_allowed("orvex_open_app_window")});
    server.set_script("go", kGoOn);
    server.set_script("refused", invoke_each("answers", calls));
    const std::string http_page = server.http_origin() + "/app/zuzave?standalone=1&e2e=refused";
    const std::string foreign_page =
        server.foreign_origin() +
        "/app/zuzave?standalone=1&e2e=refused&then=" + test::percent_encode(http_page);
    auto& shell = start_shell({server.page_address(test::kPanelPathQuery, "go") +
                               "&then=" + test::percent_encode(foreign_page)},
                              {{"ORVEX_SHARED_SIGNIN", "0"}});

    for (const auto& origin : {server.foreign_origin(), server.http_origin()}) {
        SCOPED_TRACE(origin);
        auto answers = server.wait_report(
            [&](const json& r) { return has_kind_from(r, "answers", origin + "/"); }, kWait);
        ASSERT_TRUE(answers) << "no answers from " << origin;
        EXPECT_EQ(answers->at("first").at("shell"),
                  "object");  // the page API is there, the grant is not
        expect_settlements(answers->at("data"), calls);
    }
    EXPECT_EQ(shell_processes(shell).size(), 1u);
}

// The own-page guard comes on top of the grant: windows under a granted label of their own
// may call granted commands but not the gate and app-ready commands, and a window under the
// default label of new windows is granted nothing, whatever page it shows.
TEST_F(CommandTest, TheGuardAnswersOnlyMainAndOtherLabelsGetTheirOwnRefusals) {
    const std::vector<Call> guarded = {
        {"", "orvex_app_ready", "{}", refused("ready: not the application's own page")},
        {"", "orvex_gate_show", "{}", refused("gate: not the application's own page")},
        {"", "orvex_gate_open", "{}", refused("gate: not the application's own page")},
        // The updater writes and runs programs for the panel page in "main" only.
        {"", "orvex_update_begin", js({{"filename", "e2e.deb"}}),
         refused("update: not the application's own page")},
        {"", "orvex_update_chunk", js({{"data", "QUJD"}}),
         refused("update: not the application's own page")},
        {"", "orvex_update_install", "{}", refused("update: not the application's own page")},
        {"", "plugin:app|version", "{}", answered("1.2.0")},
    };
    std::vector<Call> ungranted;
    for (const auto& c : guarded)
        ungranted.push_back({"", c.command, "{}", not_allowed(c.command)});
    ungranted.push_back({"", "tts_available", "{}", not_allowed("tts_available")});

    struct LabelCase {
        std::optional<std::string> label;  // as given to orvex_open_window
        std::string name;                  // in the window's page address
        const std::vector<Call>* calls;
    };
    const std::vector<LabelCase> cases = {
        {"private-e2e", "private-e2e", &guarded},
        {"orvex-battle-7", "orvex-battle-7", &guarded},
        {std::nullopt, "default-label", &ungranted},
    };
    std::vector<Call> opens;
    for (const auto& c : cases) {
        server.set_script(c.name, invoke_each("answers", *c.calls));
        json args = {
            {"url", server.page_address("/app/zuzave?standalone=1&window=" + c.name, c.name)}};
        if (c.label) args["label"] = *c.label;
        opens.push_back({c.name, "orvex_open_window", js(args), answered(nullptr)});
    }
    server.set_script("open", invoke_each("opened", opens));
    start_shell({server.page_address(test::kPanelPathQuery, "open")},
                {{"ORVEX_SHARED_SIGNIN", "0"}});

    auto opened = wait_kind("opened");
    ASSERT_TRUE(opened);
    expect_settlements(opened->at("data"), opens);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answers = server.wait_report(
            [&](const json& r) { return has_kind_from(r, "answers", "window=" + c.name + "&"); },
            kWait);
        ASSERT_TRUE(answers) << "no answers from the window";
        expect_settlements(answers->at("data"), *c.calls);
    }
    EXPECT_FALSE(fs::exists(download("e2e.deb").parent_path()));
}

// A frame of another origin inside the panel page has no page API; it can reach WebKit's
// message handler, but without the process's key nothing it sends is answered or done. The
// panel page's own call afterwards shows what a call that gets through does.
TEST_F(CommandTest, AForeignFrameThatPostsToTheHandlerGetsNothingDone) {
    const std::string second_shell = server.page_address("/app/zuzave?standalone=1&from=frame");
    server.set_script("intruder", R"(
        var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.fw_ipc;
        var seen = {shell: typeof window.__SHELL__, handler: typeof h};
        try { seen.parent_shell = typeof window.parent.__SHELL__; } catch (e) { seen.parent_shell = "blocked"; }
        var guess = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
        var begin = JSON.stringify({filename: "intruder.deb"});
        var tries = [
            {cmd: "orvex_update_begin", args: begin},
            {key: "", cmd: "orvex_update_begin", args: begin},
            {key: guess, cmd: "orvex_update_begin", args: begin},
            {key: guess, cmd: "orvex_open_app_window", args: JSON.stringify({url: )" +
                                      json(second_shell).dump() + R"(})},
            {key: guess, cmd: "tts_speak", args: JSON.stringify({text: "intruder"})},
            {key: guess, cmd: "plugin:event|emit", args: JSON.stringify({event: "e2e-intruder", payload: 1})}
        ];
        var answers = [];
        tries.reduce(function (p, m) {
            return p.then(function () {
                if (!h) return;
                var sent;
                try { sent = h.postMessage(m); } catch (e) { answers.push("threw: " + e); return; }
                return Promise.race([sent, e2e.sleep(3000).then(function () { return "pending"; })])
                    .then(function (v) { answers.push(v === undefined ? "none" : v); },
                          function (e) { answers.push("rejected: " + e); });
            });
        }, Promise.resolve()).then(function () {
            return e2e.report("intruder", {seen: seen, answers: answers});
        }).then(function () { window.parent.postMessage("intruder-done", "*"); });
    )");
    server.set_script("embed", R"(
        var heard = [];
        window.__SHELL__.event.listen("e2e-intruder", function (e) { heard.push(e.payload); }).then(function () {
            window.addEventListener("message", function (ev) {
                if (ev.data !== "intruder-done") return;
                e2e.invoke("orvex_update_begin", {filename: "panel.deb"}).then(function (r) {
                    return e2e.sleep(500).then(function () { e2e.report("control", {begin: r, heard: heard}); });
                });
            });
            var frame = document.createElement("iframe");
            frame.src = )" + json(server.foreign_origin() + "/app/zuzave?e2e=intruder").dump() +
                                   R"(;
            document.documentElement.appendChild(frame);
        }, function (e) { e2e.report("listen-failed", String(e)); });
    )");
    // The window lets the foreign host's certificate through only once it has been a page of
    // its own, so the way to the panel page goes there first.
    server.set_script("go", kGoOn);
    const std::string embed = server.page_address(test::kPanelPathQuery, "embed");
    const std::string foreign =
        server.foreign_origin() + "/app/zuzave?e2e=go&then=" + test::percent_encode(embed);
    fake_program("spd-say");
    auto& shell = start_shell({server.page_address(test::kPanelPathQuery, "go") +
                               "&then=" + test::percent_encode(foreign)},
                              {{"ORVEX_SHARED_SIGNIN", "0"}});

    auto intruder = wait_kind("intruder");
    ASSERT_TRUE(intruder) << "the frame did not report";
    const json& data = intruder->at("data");
    EXPECT_EQ(data["seen"],
              json({{"shell", "undefined"}, {"handler", "object"}, {"parent_shell", "blocked"}}));
    EXPECT_EQ(data["answers"], json(std::vector<std::string>(6, "none")));

    auto control = wait_kind("control");
    ASSERT_TRUE(control) << "the panel page did not report";
    EXPECT_EQ(control->at("data").at("begin"), answered(download("panel.deb").string()));
    EXPECT_TRUE(fs::exists(download("panel.deb")));
    // The frame's messages came first and were each dropped at once, unanswered.
    EXPECT_FALSE(fs::exists(download("intruder.deb")));
    EXPECT_TRUE(fake_program_calls("spd-say").empty());
    EXPECT_EQ(control->at("data").at("heard"), json::array());
    EXPECT_EQ(shell_processes(shell).size(), 1u);
}

// orvex_open_app_window starts the shell's own program once more, on the address in its
// normalised form, and that shell opens its own window "main" on it.
TEST_F(CommandTest, OpenAppWindowStartsASecondShellOnTheAddress) {
    const std::string given =
        "https://LOCALHOST:" + port() + "/app/zuzave?standalone=1&from=app-window";
    const std::string normalised = server.page_address("/app/zuzave?standalone=1&from=app-window");
    server.set_script("open",
                      invoke_and_report("opened", "orvex_open_app_window", {{"url", given}}));
    auto& shell = start_shell({server.page_address(test::kPanelPathQuery, "open")},
                              {{"ORVEX_SHARED_SIGNIN", "0"}});

    auto opened = wait_kind("opened");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->at("data"), answered(nullptr));
    auto second = wait_load([&](const json& r) { return r["href"] == normalised; });
    ASSERT_TRUE(second) << "no page of a second shell";
    EXPECT_EQ(second->at("first").at("panel_url"), normalised);

    const auto processes = shell_processes(shell);
    ASSERT_EQ(processes.size(), 2u);
    const int other = processes[0] == shell.pid() ? processes[1] : processes[0];
    ASSERT_NE(other, shell.pid());
    const auto args = command_line(other);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(fs::canonical(args[0]), fs::canonical(test::shell_testing_path()));
    EXPECT_EQ(args[1], normalised);
    auto first_window = wait_window(shell);
    auto second_window =
        test::wait_window_of(other, kWait, [](const test::XWindow& w) { return !w.name.empty(); });
    ASSERT_TRUE(first_window);
    ASSERT_TRUE(second_window) << "the second shell shows no window";
    EXPECT_NE(first_window->id, second_window->id);
    EXPECT_EQ(test::windows_of(shell.pid()).size(), 1u);
}

// The shell's own event, the updater's progress, reaches the page's listener after each chunk.
TEST_F(CommandTest, TheShellsEventsReachThePagesListener) {
    server.set_script("progress", R"(
        var events = [];
        var answers = {};
        function until(done, ms) {
            return done() || ms <= 0 ? Promise.resolve() : e2e.sleep(50).then(function () { return until(done, ms - 50); });
        }
        window.__SHELL__.event.listen("orvex://update-progress", function (e) {
            events.push({event: e.event, payload: e.payload});
        }).then(function () {
            return e2e.invoke("orvex_update_begin", {filename: "e2e-update.deb", total: 4});
        }).then(function (r) {
            answers.begin = r;
            return e2e.invoke("orvex_update_chunk", {data: "QUJD"});
        }).then(function (r) {
            answers.first = r;
            return e2e.invoke("orvex_update_chunk", {data: "RA=="});
        }).then(function (r) {
            answers.second = r;
            return until(function () { return events.length >= 2; }, 20000);
        }).then(function () {
            e2e.report("progress", {answers: answers, events: events});
        });
    )");
    start_shell({server.page_address(test::kPanelPathQuery, "progress")},
                {{"ORVEX_SHARED_SIGNIN", "0"}});

    auto progress = wait_kind("progress");
    ASSERT_TRUE(progress);
    const json& data = progress->at("data");
    EXPECT_EQ(data["answers"], json({{"begin", answered(download("e2e-update.deb").string())},
                                     {"first", answered(3)},
                                     {"second", answered(4)}}));
    EXPECT_EQ(data["events"], json::parse(R"([
        {"event": "orvex://update-progress", "payload": {"received": 3, "total": 4, "percent": 75}},
        {"event": "orvex://update-progress", "payload": {"received": 4, "total": 4, "percent": 100}}
    ])"));
    EXPECT_EQ(test::read_file(download("e2e-update.deb")), "ABCD");
}

}  // namespace
}  // namespace orvex::e2e
