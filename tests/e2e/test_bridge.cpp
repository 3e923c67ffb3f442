// The bridge script in the real window: the page's speech messages answered through the
// speech commands and speech-dispatcher's client (a fake "spd-say" that records its
// arguments, found by the real "which"), and the scope guard bringing the window back from
// the site's root.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "page_steps.hpp"

namespace orvex::e2e {
namespace {

// The first executable of that name on this process's PATH.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

std::size_t lines_of(const std::filesystem::path& file) {
    return test::count_of(test::read_file(file), "\n");
}

// Pings the bridge and waits until a pong it sent would have arrived: message events are
// handled in the order they were posted, and the bridge's availability call is answered before
// the page's own two calls behind it. Then asks the bridge to speak, and once the test lets it
// go (step 1), speaks directly through "tts_speak".
constexpr const char* kSpeech = R"(
    var pongs = 0;
    window.addEventListener("message", function (ev) {
        if (ev.data && ev.data.type === "orvex.tts.pong") pongs++;
    });
    function marker() {
        var tag = "e2e.marker." + Math.random();
        return new Promise(function (resolve) {
            window.addEventListener("message", function seen(ev) {
                if (!ev.data || ev.data.type !== tag) return;
                window.removeEventListener("message", seen);
                resolve();
            });
            window.postMessage({type: tag}, "*");
        });
    }
    window.postMessage({type: "orvex.tts.ping"}, "*");
    var available = [];
    marker().then(function () {
        return e2e.invoke("tts_available", {});
    }).then(function (a) {
        available.push(a);
        return e2e.invoke("tts_available", {});
    }).then(function (b) {
        available.push(b);
        return e2e.sleep(300).then(marker);
    }).then(function () {
        return e2e.report("probed", {pongs: pongs, available: available});
    }).then(function () {
        window.postMessage({type: "orvex.tts.speak", text: "  hello there  ", lang: "en_US", rate: 1.5}, "*");
        return step(1);
    }).then(function () {
        return e2e.invoke("tts_speak", {text: "direct", rate: 0.5});
    }).then(function (r) {
        e2e.report("direct", r);
    });
)";

using Calls = std::vector<std::vector<std::string>>;

struct SpeechCase {
    const char* what;
    bool engine;             // a spd-say on the shell's PATH
    json probed;             // what the page saw of the ping and the two availability calls
    Calls after_speak;       // spd-say's calls once the bridge was asked to speak
    json direct;             // the settlement of the page's own tts_speak
    Calls after_direct;      // spd-say's calls after that
    std::size_t which_runs;  // in all: "tts_speak" asks for the engine on every call
};

class BridgeTest : public ShellTest {};

TEST_F(BridgeTest, SpeechMessagesAreAnsweredThroughTheEngineOnPath) {
    const std::string real_which = program_on_path("which");
    ASSERT_FALSE(real_which.empty()) << "no which on PATH";
    // "which" itself, counted: a wrapper before the real one that logs each call.
    const auto counting = root / "counting";
    const auto which_log = root / "which.log";
    std::filesystem::create_directories(counting);
    test::write_file(counting / "which", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                             which_log.string() + "'\nexec '" + real_which +
                                             "' \"$@\"\n");
    std::filesystem::permissions(counting / "which", std::filesystem::perms::owner_all);

    const Calls spoken = {{"-C"}, {"-r", "50", "-l", "en", "hello there"}};
    const std::vector<SpeechCase> cases = {
        {"spd-say on PATH",
         true,
         {{"pongs", 1}, {"available", {resolved(true), resolved(true)}}},
         spoken,
         resolved(nullptr),
         {{"-C"}, {"-r", "50", "-l", "en", "hello there"}, {"-C"}, {"-r", "-50", "direct"}},
         3},
        // PATH holds the counting "which" alone, so no spd-say can be found, whatever the
        // machine has installed.
        {"no spd-say on PATH",
         false,
         {{"pongs", 0}, {"available", {resolved(false), resolved(false)}}},
         {},
         rejected("no tts backend"),
         {},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear();
        std::filesystem::remove(which_log);
        PageSteps steps(server);
        server.set_script("speech", PageSteps::scenario(kSpeech));
        std::string path = counting.string();
        if (c.engine) {
            fake_program("spd-say");
            path += ":" + *shell_env().at("PATH");
        }
        auto& shell = start_shell({server.panel_address() + "&e2e=speech"},
                                  {{"ORVEX_SHARED_SIGNIN", "0"}, {"PATH", path}});

        auto probed = wait_kind("probed");
        ASSERT_TRUE(probed) << "the page did not report";
        EXPECT_EQ(probed->at("data"), c.probed);
        // The bridge's probe and the page's two calls share one run of "which".
        EXPECT_EQ(test::read_file(which_log), "spd-say\n");

        if (c.engine) {
            EXPECT_TRUE(wait_until(
                [&] { return fake_program_calls("spd-say").size() >= c.after_speak.size(); }));
            EXPECT_EQ(fake_program_calls("spd-say"), c.after_speak);
        }
        steps.allow(1);
        auto direct = wait_kind("direct");
        ASSERT_TRUE(direct);
        EXPECT_EQ(direct->at("data"), c.direct);
        if (c.engine) {
            EXPECT_TRUE(wait_until(
                [&] { return fake_program_calls("spd-say").size() >= c.after_direct.size(); }));
            EXPECT_EQ(fake_program_calls("spd-say"), c.after_direct);
        }
        EXPECT_EQ(lines_of(which_log), c.which_runs);
        shell.stop();
    }
}

// A speech engine that never returns from "-C" (a hung speech-dispatcher): the speech commands
// give the cancel run up after their bound and answer, the window goes on answering, and each
// hung run is collected by the shell once it ends, so that none stays a zombie.
TEST_F(BridgeTest, AHungEngineDoesNotFreezeTheWindow) {
    const auto hung_dir = root / "hung";
    const auto calls_log = root / "spd-say.calls";
    const auto pids_file = root / "hung.pids";
    std::filesystem::create_directories(hung_dir);
    test::write_file(hung_dir / "spd-say", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                               calls_log.string() +
                                               "'\n[ \"$1\" = -C ] || exit 0\necho $$ >> '" +
                                               pids_file.string() + "'\nexec sleep 600\n");
    std::filesystem::permissions(hung_dir / "spd-say", std::filesystem::perms::owner_all);
    PageSteps steps(server);
    server.set_script("hung",
                      PageSteps::calls(json::array({json::array(
                          {call("tts_speak", {{"text", "hello"}}), call("tts_stop"),
                           call("orvex_window_ctl", {{"op", "front"}}), call("tts_available")})})));
    auto& shell = start_shell(
        {server.panel_address() + "&e2e=hung"},
        {{"ORVEX_SHARED_SIGNIN", "0"}, {"PATH", hung_dir.string() + ":" + std::getenv("PATH")}});

    const json done = steps.run(1);
    EXPECT_EQ(done["answers"], json::array({resolved(nullptr), resolved(nullptr), resolved(nullptr),
                                            resolved(true)}));
    EXPECT_TRUE(wait_until([&] { return lines_of(calls_log) >= 3; }));
    EXPECT_EQ(test::read_file(calls_log), "-C\n-r 0 hello\n-C\n");

    std::istringstream lines(test::read_file(pids_file));
    std::vector<int> hung;
    for (int pid; lines >> pid;) hung.push_back(pid);
    ASSERT_EQ(hung.size(), 2u);
    for (int pid : hung) {
        SCOPED_TRACE(pid);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
        EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(proc); }))
            << "left a zombie: " << test::read_file(proc / "stat");
    }
    EXPECT_TRUE(shell.running());
}

// Every load of the panel sends the window to the site's root; the guard sends it back to the
// start address three times, and leaves the fourth landing within 15 s where it is.
TEST_F(BridgeTest, TheRootOfTheSiteSendsTheWindowBackThreeTimes) {
    server.add_page("/");
    server.set_script("bounce", R"(e2e.go("/");)");
    server.set_script(R"(
        if (location.pathname === "/") window.addEventListener("load", function () {
            e2e.sleep(1000).then(function () {
                e2e.report("stayed", {bounce: JSON.parse(sessionStorage.getItem("orvex.scope.bounce"))});
            });
        });
    )");
    const std::string start = server.panel_address() + "&e2e=bounce";
    const std::string start_target = start.substr(server.origin().size());
    start_shell({start}, {{"ORVEX_SHARED_SIGNIN", "0"}});

    auto stayed = wait_kind("stayed");
    ASSERT_TRUE(stayed) << "the window never stayed on the root";
    EXPECT_EQ(stayed->at("href"), server.origin() + "/");
    EXPECT_EQ(stayed->at("load"), 8);
    EXPECT_EQ(stayed->at("data")["bounce"]["n"], 3);

    std::vector<std::string> landings;
    for (const auto& r : server.page_requests()) landings.push_back(r.target);
    const std::vector<std::string> expected = {start_target, "/", start_target, "/",
                                               start_target, "/", start_target, "/"};
    EXPECT_EQ(landings, expected);
}

}  // namespace
}  // namespace orvex::e2e
