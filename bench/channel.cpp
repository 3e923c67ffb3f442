// The shell's command channel against a bare script message handler with a reply in the same
// WebKit (echo_webview), both driven from a page of the fake platform:
//
//   round trip  orvex_app_ready through the page API, N calls in sequence per round (30,000),
//               against the same message (the page API's short-call JSON text) posted to a
//               bare handler that answers what the shell answers ('{"ok":null}', a few
//               bytes); the time of one call. A round's calls go in slices of 1,000, the
//               programs taking turns slice by slice;
//   chunks      an installer of M MiB (64) sent in 1 MiB base64 chunks, orvex_update_begin
//               and then orvex_update_chunk for each, with a listener of the progress event
//               as the real panel has, S times per round (3), against the same strings posted
//               to the bare handler, which reads each text and answers its length in a few
//               bytes ('{"ok":N}'); the throughput in MiB of installer per second. The
//               programs take turns installer by installer. The bare echo, which sends every
//               chunk back, is shown beside them without a goal.
//
// Beside each row: the UI process's CPU time (user and system, all its threads, read from the
// process's CPU-time clock before and after each task, to the microsecond) per call or per
// chunk over the measured rounds, and, without a goal, that of the program's web processes,
// where the page and its script run. The goals of the UI process's CPU time, like the others,
// are medians of the ratios within each round.
//
// Like with like: the machine's speed drifts over seconds (other work, frequency), so the
// programs take turns in short slices, and no program is measured in a quieter stretch than
// another. And no window lies under the pointer: the one that does gets GTK's tooltip query
// half a second after the pointer enters, whose last request stays pending in Xlib after its
// reply; until the X server next sends anything, every turn of that program's main loop
// reads its X socket once more, some 2 to 3 us per call that are no cost of its own. With all
// windows maximised on one screen, that was whichever window happened to map last.
//
//   channel [--rounds R] [--calls N] [--mib M] [--sends S]
//
// Every program starts afresh for each round: the same program runs faster or slower from one
// start to the next by as much as the differences to be measured (some 5 % seen here), for
// causes outside it, so each round has processes of its own and the
// median of the rounds' ratios takes several starts into account. In a round, each page first
// does unmeasured work (two slices and one installer), then the measured work. The page asks
// the driver for its next piece of work and reports what it measured; the programs take
// turns, slice by slice, in an order that rotates. Needs a display (bench/run wraps it in
// with-keyring and with-display).
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_process.hpp"
#include "bench_support.hpp"
#include "panel_server.hpp"
#include "process.hpp"
#include "test_env.hpp"
#include "x_windows.hpp"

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
var query = new URLSearchParams(location.search);
var who = query.get("who");
// Which start of the program this page belongs to (each round starts the programs afresh).
var life = query.get("life");
var shell = who === "shell";
var handlers = window.webkit && window.webkit.messageHandlers;
var echo = handlers && handlers.echo;
function invoke(cmd, args) { return window.__SHELL__.core.invoke(cmd, args); }

// What the page API posts for orvex_app_ready, a short call's JSON text, so that the bare
// handler gets the same message.
var readyMessage = '{"key":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",' +
                   '"cmd":"orvex_app_ready","args":"{}"}';
function ready() { return shell ? invoke("orvex_app_ready", {}) : echo.postMessage(readyMessage); }
function readyAnswered(v) { return shell ? v === null : v === '{"ok":null}'; }

// The real panel shows the installer's progress: the shell's page listens to its event.
var progressEvents = 0;
var listening = shell ? window.__SHELL__.event.listen("orvex://update-progress", function () {
    progressEvents++;
}) : Promise.resolve();

// The page's clock counts whole milliseconds, far more than one call takes: calls are timed
// in groups, and a group's time divided by its calls is one sample of a call's time. A group
// of 1,000 calls lasts about a tenth of a second, so the clock's step is about 1 us of a call
// (with groups of 100 it was 10 us, some 8 % of a call, and the medians moved in such steps).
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

function sendInstaller(task) {
    var total = task.count * task.size;
    var begin = shell ? invoke("orvex_update_begin", {filename: "bench-installer.deb", total: total}) : Promise.resolve();
    var i = 0;
    function next(answer) {
        if (i === task.count) return answer;
        var data = chunks[i++];
        return (shell ? invoke("orvex_update_chunk", {data: data}) : echo.postMessage(data)).then(next);
    }
    return begin.then(function () { return next(); }).then(function (last) {
        var data = chunks[task.count - 1];
        var expected = shell ? total : who === "echo" ? data : '{"ok":' + data.length + '}';
        if (last !== expected) throw new Error("unexpected answer to the last chunk");
    });
}

function sendChunks(task) {
    if (!chunks || chunks.length !== task.count) makeChunks(task.count, task.size);
    var sent = 0, start;
    function again() {
        if (sent === task.sends) return;
        sent++;
        return sendInstaller(task).then(again);
    }
    return listening.then(function () {
        start = performance.now();
        return again();
    }).then(function () {
        return {ms: performance.now() - start, mib: task.sends * task.count * task.size / 1048576,
                chunks: task.sends * task.count, progress_events: progressEvents};
    });
}

function loop() {
    fetch("/bench/next?who=" + encodeURIComponent(who) + "&life=" + encodeURIComponent(life),
          {cache: "no-store"}).then(function (r) {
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
// until the driver gives it one, or stops, or retires the page. Pages are named by who and
// life: a page of an earlier start may still hold a request, which must not take the work of
// the page after it.
class TaskGate {
public:
    static std::string page(const std::string& who, const std::string& life) {
        return who + "/" + life;
    }
    void give(const std::string& who, json task) {
        {
            std::lock_guard lock(mu_);
            queue_[who].push_back(std::move(task));
        }
        changed_.notify_all();
    }
    json next(const std::string& who) {
        std::unique_lock lock(mu_);
        changed_.wait_for(lock, 30min, [&] {
            return stopping_ || retired_.contains(who) || !queue_[who].empty();
        });
        if (stopping_ || retired_.contains(who) || queue_[who].empty()) return {{"stop", true}};
        json task = std::move(queue_[who].front());
        queue_[who].pop_front();
        return task;
    }
    void retire(const std::string& who) {
        {
            std::lock_guard lock(mu_);
            retired_.insert(who);
        }
        changed_.notify_all();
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
    std::set<std::string> retired_;
    bool stopping_ = false;
};

// The CPU time (user and system, all threads) that process pid has used so far, in
// microseconds, from its CPU-time clock; -1 when it cannot be read.
double cpu_us(int pid) {
    clockid_t clock{};
    timespec t{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The CPU time of the program's web processes so far (they run the page and its script).
double web_us(const AppProcess& app) {
    double sum = 0;
    for (int pid : app.tree()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (pid == app.pid() || !std::getline(comm, name) || !name.starts_with("WebKitWebProces"))
            continue;
        if (const double t = cpu_us(pid); t > 0) sum += t;
    }
    return sum;
}

// What one kind of task gave a program over the measured rounds: one value per round, the CPU
// time per call of each round, and the CPU time and calls summed.
struct Figures {
    std::vector<double> per_round;
    std::vector<double> cpu_us_per_round;  // the round's CPU time per call
    double cpu_total_us = 0, web_total_us = 0;
    long long calls = 0;
    double cpu_us() const { return calls > 0 ? cpu_total_us / static_cast<double>(calls) : 0; }
    double web_us() const { return calls > 0 ? web_total_us / static_cast<double>(calls) : 0; }
    void add_cpu(double round_us, double round_web_us, long long round_calls) {
        cpu_total_us += round_us;
        web_total_us += round_web_us;
        calls += round_calls;
        if (round_calls > 0)
            cpu_us_per_round.push_back(round_us / static_cast<double>(round_calls));
    }
};

// What one round gave a program, summed over its slices or installers.
struct RoundSum {
    std::vector<double> slice_us_per_call;
    double ms = 0, mib = 0, cpu_us = 0, web_us = 0;
    long long calls = 0;
};

struct Program {
    std::string name;
    std::string who;
    bool round_trip = true;
    std::vector<std::string> argv;
    orvex::test::EnvChanges env;
    std::unique_ptr<AppProcess> process;  // this round's
    int life = 0;                         // which round's start it is
    Figures median_us, mean_us, mib_s;
};

class Driver {
public:
    Driver(TaskGate& gate, PanelServer& server) : gate_(gate), server_(server) {}

    // Gives who the task and waits for the page's result; cpu is the UI process's CPU time
    // meanwhile, web that of its web processes, in microseconds.
    std::optional<json> run(Program& p, json task, double& cpu, double& web) {
        task["id"] = ++id_;
        const double web_before = web_us(*p.process);
        const double before = cpu_us(p.process->pid());
        gate_.give(TaskGate::page(p.who, std::to_string(p.life)), task);
        auto report = server_.wait_report(
            [&](const json& r) {
                return r.value("kind", "") == "result" && r["data"].value("id", 0) == id_;
            },
            10min);
        const double after = cpu_us(p.process->pid());
        cpu = before < 0 || after < 0 ? 0 : after - before;
        web = web_us(*p.process) - web_before;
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

void print_spread(const char* unit, const Program& p, const Figures& f, const char* per) {
    const auto& v = f.per_round;
    const auto [lo, hi] =
        v.empty() ? std::pair{0.0, 0.0} : std::pair{quantile(v, 0), quantile(v, 1)};
    std::printf("  %-34s %6zu %10.1f %9.1f %9.1f %-8s", p.name.c_str(), v.size(), median(v), lo, hi,
                unit);
    if (per) std::printf(" %10.1f us %s; web process %.1f us", f.cpu_us(), per, f.web_us());
    std::printf("\n");
}

// The ratios ours / reference of the rounds that both measured.
std::vector<double> round_ratios(const std::vector<double>& ours, const std::vector<double>& ref) {
    std::vector<double> out;
    for (size_t i = 0; i < std::min(ours.size(), ref.size()); ++i)
        if (ref[i] > 0) out.push_back(ours[i] / ref[i]);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, calls = 30000, mib = 64, sends = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--calls" && i + 1 < argc) {
            calls = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--mib" && i + 1 < argc) {
            mib = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--sends" && i + 1 < argc) {
            sends = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: channel [--rounds R] [--calls N] [--mib M] [--sends S]\n");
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
        auto query = orvex::test::query_params(req.target);
        auto reply =
            orvex::test::Reply::json(gate.next(TaskGate::page(query["who"], query["life"])));
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
    });
    const fs::path root =
        fs::path(orvex::test::run_tmp_dir()) / ("channel-bench." + std::to_string(::getpid()));
    fs::create_directories(root / "tmp");

    auto page = [&](const std::string& who) {
        return server.page_address(orvex::test::kPanelPathQuery, "channel") + "&who=" + who;
    };
    // Before any window shows, so that none ever lies under the pointer (see the top).
    orvex::test::PointerParking parking;
    if (!parking.parked())
        std::fprintf(stderr, "channel: the pointer could not be moved off the programs' windows\n");
    std::vector<Program> programs;
    {
        auto env = orvex::bench::program_env(server, root, "shell");
        env["ORVEX_SHARED_SIGNIN"] = "0";
        env["TMPDIR"] = (root / "tmp").string();  // where the installer is written
        programs.push_back(
            {"shell (page API, orvex_*)", "shell", true,
             std::vector<std::string>{orvex::test::shell_testing_path(), page("shell")}, env});
    }
    for (const std::string reply : {"shell", "echo"}) {
        auto env = orvex::bench::program_env(server, root, reply == "shell" ? "bare" : "echo");
        orvex::bench::use_shell_renderer_settings(env);
        const std::string who = reply == "shell" ? "bare" : "echo";
        programs.push_back(
            {reply == "shell" ? "bare handler, the shell's answers" : "bare echo (no goal)", who,
             reply == "shell",
             std::vector<std::string>{ORVEX_BENCH_ECHO_WEBVIEW, "--reply", reply, page(who)}, env});
    }

    Driver driver(gate, server);
    const int slice = std::min(calls, 1000);
    const int slices = std::max(1, calls / slice);
    calls = slices * slice;
    const json round_trip = {{"mode", "roundtrip"}, {"calls", slice}, {"group", slice}};
    const json chunks = {{"mode", "chunks"}, {"count", mib}, {"size", 1 << 20}, {"sends", 1}};
    int failures = 0;
    long long progress_events = 0;
    std::printf("command channel against a bare script message handler in the same WebKit\n");
    std::printf("%d rounds, each with programs started afresh and warmed up\n\n", rounds);
    // Turn t of a round: every program once, in an order that moves on by one each turn, so
    // that no program always follows the same one.
    auto in_turn = [&](int t, size_t k) -> Program& {
        return programs[(k + static_cast<size_t>(t)) % programs.size()];
    };
    // Slices of calls and installers, the programs taking turns; what the pages measured is
    // added to sums, when given.
    long long heard = 0;  // by this round's shell page so far
    auto take_turns = [&](int round, int slice_count, int send_count,
                          std::map<std::string, RoundSum>* sums) {
        for (int t = 0; t < slice_count && failures == 0; ++t) {
            for (size_t k = 0; k < programs.size() && failures == 0; ++k) {
                auto& p = in_turn(t + round, k);
                if (!p.round_trip) continue;
                double cpu = 0, web = 0;
                auto r = driver.run(p, round_trip, cpu, web);
                if (!r) {
                    ++failures;
                    break;
                }
                if (!sums) continue;
                auto& sum = (*sums)[p.who];
                sum.slice_us_per_call.push_back(r->at("mean_us").get<double>());
                sum.cpu_us += cpu;
                sum.web_us += web;
                sum.calls += slice;
            }
        }
        for (int t = 0; t < send_count && failures == 0; ++t) {
            for (size_t k = 0; k < programs.size() && failures == 0; ++k) {
                auto& p = in_turn(t + round, k);
                double cpu = 0, web = 0;
                auto c = driver.run(p, chunks, cpu, web);
                if (!c) {
                    ++failures;
                    break;
                }
                if (p.who == "shell") heard = c->at("progress_events").get<long long>();
                if (!sums) continue;
                auto& sum = (*sums)[p.who + " chunks"];
                sum.ms += c->at("ms").get<double>();
                sum.mib += c->at("mib").get<double>();
                sum.cpu_us += cpu;
                sum.web_us += web;
                sum.calls += c->at("chunks").get<long long>();
            }
        }
    };
    for (int round = 0; round < rounds && failures == 0; ++round) {
        for (auto& p : programs) {
            p.life = round;
            auto argv = p.argv;
            argv.back() += "&life=" + std::to_string(round);  // the page's address
            p.process = std::make_unique<AppProcess>(argv, orvex::test::AppOptions{.env = p.env});
        }
        std::map<std::string, RoundSum> sums;
        take_turns(round, 2, 1, nullptr);
        take_turns(round, slices, sends, &sums);
        for (auto& p : programs) {
            p.process->stop();
            gate.retire(TaskGate::page(p.who, std::to_string(p.life)));
        }
        progress_events += heard;
        heard = 0;
        if (failures > 0) break;
        for (auto& p : programs) {
            if (p.round_trip) {
                const auto& sum = sums[p.who];
                p.median_us.per_round.push_back(median(sum.slice_us_per_call));
                // Every slice holds as many calls: the round's mean call is the slices' mean.
                const auto& slices_us = sum.slice_us_per_call;
                p.mean_us.per_round.push_back(
                    std::accumulate(slices_us.begin(), slices_us.end(), 0.0) /
                    static_cast<double>(slices_us.size()));
                p.median_us.add_cpu(sum.cpu_us, sum.web_us, sum.calls);
            }
            const auto& c = sums[p.who + " chunks"];
            p.mib_s.per_round.push_back(c.mib / (c.ms / 1000.0));
            p.mib_s.add_cpu(c.cpu_us, c.web_us, c.calls);
        }
    }
    gate.stop();

    std::printf(
        "round trip of one call, %d calls in sequence per round, in slices of %d;\n"
        "the UI process's CPU time per call over all measured rounds\n",
        calls, slice);
    std::printf("  %-34s %6s %10s %9s %9s\n", "program", "rounds", "median", "min", "max");
    for (const auto& p : programs) {
        if (p.round_trip) print_spread("us/call", p, p.median_us, "CPU per call");
    }
    for (const auto& p : programs) {
        if (p.round_trip) print_spread("us/call", p, p.mean_us, nullptr);
    }
    std::printf(
        "  (first rows: the round's median slice, by its mean call; then the round's mean call)\n");
    std::printf(
        "\n%d MiB installer in 1 MiB base64 chunks, %d times per round; the UI process's\n"
        "CPU time per chunk over all measured rounds\n",
        mib, sends);
    std::printf("  %-34s %6s %10s %9s %9s\n", "program", "rounds", "median", "min", "max");
    for (const auto& p : programs) print_spread("MiB/s", p, p.mib_s, "CPU per chunk");
    std::printf("  progress events the shell's page heard in all: %lld\n", progress_events);

    const auto& shell = programs[0];
    const auto& bare = programs[1];
    // Within each round too: a round that other work on the machine disturbed moves one ratio
    // of several, where it would move a sum over all rounds.
    auto cpu_ratio_goal = [](const char* what, const Figures& ours, const Figures& ref,
                             double goal) {
        print_goal(what, median(round_ratios(ours.cpu_us_per_round, ref.cpu_us_per_round)), 1,
                   goal);
    };
    std::printf(
        "\nthe shell against the bare handler with the same answers (median of the rounds' "
        "ratios)\n");
    print_goal("round trip, median call, wall clock",
               median(round_ratios(shell.median_us.per_round, bare.median_us.per_round)), 1, 1.10);
    print_goal("round trip, mean call, wall clock",
               median(round_ratios(shell.mean_us.per_round, bare.mean_us.per_round)), 1, 1.10);
    cpu_ratio_goal("UI process CPU per trivial call", shell.median_us, bare.median_us, 1.05);
    std::printf("  %-44s %+.1f us (over all rounds)\n", "  the shell's own",
                shell.median_us.cpu_us() - bare.median_us.cpu_us());
    print_goal("installer throughput, progress listener",
               median(round_ratios(shell.mib_s.per_round, bare.mib_s.per_round)), 1, 0.90,
               Better::higher);
    cpu_ratio_goal("UI process CPU per 1 MiB chunk", shell.mib_s, bare.mib_s, 1.10);

    std::error_code ec;
    fs::remove_all(root, ec);
    return failures == 0 ? 0 : 1;
}
