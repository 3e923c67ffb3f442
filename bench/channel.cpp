// The shell's command channel against a bare script message handler with a reply in the same
// WebKit (echo_webview), both driven from a page of the fake platform:
//
//   round trip  orvex_app_ready through the page API, N calls in sequence (10,000), against
//               the same message posted to the echo handler; the median time of one call;
//   chunks      an installer of M MiB (64) sent in 1 MiB base64 chunks, orvex_update_begin
//               and then orvex_update_chunk for each, against the same strings posted to the
//               echo handler (answered with themselves, and answered with their length); the
//               throughput in MiB of installer per second.
//
//   channel [--rounds R] [--calls N] [--mib M]
//
// Every program starts once and keeps its page for the whole run. The page asks the driver
// for its next piece of work and reports what it measured; the programs take turns, round by
// round, in an order that rotates, after one unmeasured round each. Needs a display
// (bench/run wraps it in with-keyring and with-display).
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_process.hpp"
#include "bench_support.hpp"
#include "panel_server.hpp"
#include "process.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using orvex::bench::Better;
using orvex::bench::median;
using orvex::bench::print_goal;
using orvex::bench::quantile;
using orvex::test::AppProcess;
using orvex::test::PanelServer;

// The page of every program. "who" in its address says which program it is in: "shell"
// calls through the page API, the others post to the echo handler.
constexpr const char* kPage = R"JS(
var who = new URLSearchParams(location.search).get("who");
var shell = who === "shell";
var handlers = window.webkit && window.webkit.messageHandlers;
var echo = handlers && handlers.echo;
function invoke(cmd, args) { return window.__SHELL__.core.invoke(cmd, args); }

// What the page API posts for orvex_app_ready, so that the echo carries the same message.
var readyMessage = {key: "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                    cmd: "orvex_app_ready", args: "{}"};
function ready() { return shell ? invoke("orvex_app_ready", {}) : echo.postMessage(readyMessage); }
function readyAnswered(v) { return shell ? v === null : v && v.cmd === "orvex_app_ready"; }

// The page's clock counts whole milliseconds, far more than one call takes: calls are timed
// in groups, and a group's time divided by its calls is one sample of a call's time.
function roundTrip(task) {
    var samples = [];
    var i = 0;
    var start = performance.now(), groupStart = start;
    function next() {
        if (i === task.calls) {
            samples.sort(function (a, b) { return a - b; });
            var ms = performance.now() - start;
            return {median_us: samples[samples.length >> 1] * 1000, mean_us: ms * 1000 / task.calls,
                    samples: samples.length};
        }
        return ready().then(function (v) {
            if (!readyAnswered(v)) throw new Error("unexpected answer " + JSON.stringify(v));
            if (++i % task.group === 0) {
                var t = performance.now();
                samples.push((t - groupStart) / task.group);
                groupStart = t;
            }
            return next();
        });
    }
    return next();
}

var chunks = null;
function makeChunks(count, size) {
    chunks = [];
    var bytes = new Uint8Array(size);
    for (var c = 0; c < count; c++) {
        for (var at = 0; at < size; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(at + 65536, size)));
        var binary = "";
        for (var k = 0; k < size; k += 32768) binary += String.fromCharCode.apply(null, bytes.subarray(k, k + 32768));
        chunks.push(btoa(binary));
    }
}

function sendChunks(task) {
    if (!chunks || chunks.length !== task.count) makeChunks(task.count, task.size);
    var total = task.count * task.size;
    var begin = shell ? invoke("orvex_update_begin", {filename: "bench-installer.deb", total: total}) : Promise.resolve();
    var start, i = 0;
    function next(answer) {
        if (i === task.count) return answer;
        var data = chunks[i++];
        return (shell ? invoke("orvex_update_chunk", {data: data}) : echo.postMessage(data)).then(next);
    }
    return begin.then(function () {
        start = performance.now();
        return next();
    }).then(function (last) {
        var ms = performance.now() - start;
        var expected = shell ? total : who === "echo" ? chunks[task.count - 1] : chunks[task.count - 1].length;
        if (last !== expected) throw new Error("unexpected answer to the last chunk");
        return {ms: ms, mib: total / 1048576};
    });
}

function loop() {
    fetch("/bench/next?who=" + encodeURIComponent(who), {cache: "no-store"}).then(function (r) {
        return r.json();
    }).then(function (task) {
        if (task.stop) return;
        var work;
        try {
            work = task.mode === "roundtrip" ? roundTrip(task) : sendChunks(task);
        } catch (e) {
            work = Promise.reject(e);
        }
        return Promise.resolve(work).then(function (result) {
            return {who: who, id: task.id, result: result};
        }, function (e) {
            return {who: who, id: task.id, error: String(e && e.message || e)};
        }).then(function (data) { return e2e.report("result", data); }).then(loop);
    });
}
loop();
)JS";

// Hands each page its work one piece at a time: a page's request for its next task is held
// until the driver gives it one, or stops.
class TaskGate {
public:
    void give(const std::string& who, json task) {
        {
            std::lock_guard lock(mu_);
            queue_[who].push_back(std::move(task));
        }
        changed_.notify_all();
    }
    json next(const std::string& who) {
        std::unique_lock lock(mu_);
        changed_.wait_for(lock, 30min, [&] { return stopping_ || !queue_[who].empty(); });
        if (stopping_ || queue_[who].empty()) return {{"stop", true}};
        json task = std::move(queue_[who].front());
        queue_[who].pop_front();
        return task;
    }
    void stop() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::map<std::string, std::deque<json>> queue_;
    bool stopping_ = false;
};

struct Program {
    std::string name;
    std::string who;
    bool round_trip = true;
    std::unique_ptr<AppProcess> process;
    std::vector<double> median_us, mean_us, mib_s;
};

class Driver {
public:
    Driver(TaskGate& gate, PanelServer& server) : gate_(gate), server_(server) {}

    // Gives who the task and waits for the page's result.
    std::optional<json> run(Program& p, json task) {
        task["id"] = ++id_;
        gate_.give(p.who, task);
        auto report = server_.wait_report(
            [&](const json& r) {
                return r.value("kind", "") == "result" && r["data"].value("id", 0) == id_;
            },
            10min);
        if (!report) {
            std::fprintf(stderr, "channel: %s: no result\n%s\n", p.name.c_str(),
                         p.process->err().c_str());
            return std::nullopt;
        }
        const json& data = report->at("data");
        if (data.contains("error")) {
            std::fprintf(stderr, "channel: %s: %s\n", p.name.c_str(), data["error"].dump().c_str());
            return std::nullopt;
        }
        return data["result"];
    }

private:
    TaskGate& gate_;
    PanelServer& server_;
    int id_ = 0;
};

void print_spread(const char* unit, const Program& p, const std::vector<double>& v) {
    const auto [lo, hi] =
        v.empty() ? std::pair{0.0, 0.0} : std::pair{quantile(v, 0), quantile(v, 1)};
    std::printf("  %-36s %6zu %12.1f %10.1f %10.1f %s\n", p.name.c_str(), v.size(), median(v), lo,
                hi, unit);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, calls = 10000, mib = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--calls" && i + 1 < argc) {
            calls = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--mib" && i + 1 < argc) {
            mib = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: channel [--rounds R] [--calls N] [--mib M]\n");
            return 64;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "channel: needs a display (run it inside tests/support/with-display)\n");
        return 64;
    }

    TaskGate gate;  // outlives the server, whose stop waits for the requests it holds
    PanelServer server;
    server.set_script("channel", kPage);
    server.platform().on_get("/bench/next", [&gate](const orvex::test::RecordedRequest& req) {
        auto reply =
            orvex::test::Reply::json(gate.next(orvex::test::query_params(req.target)["who"]));
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
    });
    const fs::path root =
        fs::path(orvex::test::run_tmp_dir()) / ("channel-bench." + std::to_string(::getpid()));
    fs::create_directories(root / "tmp");

    auto page = [&](const std::string& who) {
        return server.page_address(orvex::test::kPanelPathQuery, "channel") + "&who=" + who;
    };
    std::vector<Program> programs;
    {
        auto env = orvex::bench::program_env(server, root, "shell");
        env["ORVEX_SHARED_SIGNIN"] = "0";
        env["TMPDIR"] = (root / "tmp").string();  // where the installer is written
        Program p{"shell (page API, orvex_*)", "shell"};
        p.process = std::make_unique<AppProcess>(
            std::vector<std::string>{orvex::test::shell_testing_path(), page("shell")},
            orvex::test::AppOptions{.env = env});
        programs.push_back(std::move(p));
    }
    for (const std::string reply : {"echo", "length"}) {
        auto env = orvex::bench::program_env(server, root, reply);
        orvex::bench::use_shell_renderer_settings(env);
        Program p{reply == "echo" ? "bare echo" : "bare handler, answers the length", reply,
                  reply == "echo"};
        p.process = std::make_unique<AppProcess>(
            std::vector<std::string>{ORVEX_BENCH_ECHO_WEBVIEW, "--reply", reply, page(reply)},
            orvex::test::AppOptions{.env = env});
        programs.push_back(std::move(p));
    }

    Driver driver(gate, server);
    const json round_trip = {
        {"mode", "roundtrip"}, {"calls", calls}, {"group", std::min(calls, 100)}};
    const json chunks = {{"mode", "chunks"}, {"count", mib}, {"size", 1 << 20}};
    int failures = 0;
    std::printf("command channel against a bare script message handler in the same WebKit\n");
    std::printf("%d rounds each, alternated, after one unmeasured round each\n\n", rounds);
    for (int round = -1; round < rounds && failures == 0; ++round) {
        for (size_t k = 0; k < programs.size() && failures == 0; ++k) {
            // Rotate the order so that no program always follows the same one.
            auto& p = programs[(k + static_cast<size_t>(round + 1)) % programs.size()];
            if (p.round_trip) {
                auto r = driver.run(p, round_trip);
                if (!r) {
                    ++failures;
                    break;
                }
                if (round >= 0) {
                    p.median_us.push_back(r->at("median_us").get<double>());
                    p.mean_us.push_back(r->at("mean_us").get<double>());
                }
            }
            auto c = driver.run(p, chunks);
            if (!c) {
                ++failures;
                break;
            }
            if (round >= 0)
                p.mib_s.push_back(c->at("mib").get<double>() /
                                  (c->at("ms").get<double>() / 1000.0));
        }
    }
    gate.stop();

    std::printf("round trip of one call, %d calls in sequence per round, timed in groups of %d\n",
                calls, round_trip["group"].get<int>());
    std::printf("  %-36s %6s %12s %10s %10s\n", "program", "rounds", "median", "min", "max");
    for (const auto& p : programs) {
        if (p.round_trip) print_spread("us, the round's median call", p, p.median_us);
    }
    for (const auto& p : programs) {
        if (p.round_trip) print_spread("us, the round's mean call", p, p.mean_us);
    }
    std::printf("\n%d MiB installer in 1 MiB base64 chunks\n", mib);
    std::printf("  %-36s %6s %12s %10s %10s\n", "program", "rounds", "median", "min", "max");
    for (const auto& p : programs) print_spread("MiB/s", p, p.mib_s);

    const auto& shell = programs[0];
    const auto& echo = programs[1];
    const auto& length = programs[2];
    std::printf("\nthe shell against the bare echo (medians)\n");
    print_goal("round trip, median call", median(shell.median_us), median(echo.median_us), 1.15);
    print_goal("round trip, mean call", median(shell.mean_us), median(echo.mean_us), 1.15);
    print_goal("chunk throughput", median(shell.mib_s), median(echo.mib_s), 0.8, Better::higher);
    // No goal: a handler that reads its message's text, as every real one must, and answers in
    // a few bytes, as the shell does.
    std::printf("  %-44s %.3f\n", "chunk throughput, against length answers",
                median(length.mib_s) > 0 ? median(shell.mib_s) / median(length.mib_s) : 0.0);

    for (auto& p : programs) p.process->stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return failures == 0 ? 0 : 1;
}
