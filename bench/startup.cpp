// Start-up of the whole program against WebKitGTK's own MiniBrowser on the same page: the time
// from starting the process until the panel page's load beacon reaches the fake platform, and
// the peak memory of the process tree (UI, web and network processes), sampled every 20 ms
// from the start until one second after the beacon.
//
//   startup [--runs N] [--minibrowser PATH]
//
// Three programs, alternated run by run: the MiniBrowser, the shell with shared sign-in off,
// and the shell with a stored shared record (the start-up hand-off: refresh, ticket, session
// address, panel). Each program keeps its own data and cache folders across its runs; one
// unmeasured run of each comes first. Prints medians and the ratios to the MiniBrowser. Needs a
// display (bench/run wraps it in with-keyring and with-display).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app_process.hpp"
#include "bench_support.hpp"
#include "panel_server.hpp"
#include "process.hpp"
#include "record.hpp"
#include "test_env.hpp"
#include "vault.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvex::test::AppProcess;
using orvex::test::EnvChanges;
using orvex::test::PanelServer;
using orvex::bench::median;
using orvex::bench::print_goal;

constexpr const char* kDefaultMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

struct Program {
    std::string name;
    std::vector<std::string> argv;
    EnvChanges env;
    bool hand_off = false;
    std::vector<double> ms, rss_mib, pss_mib;
    int failures = 0;
};

struct Run {
    double ms = 0, rss_mib = 0, pss_mib = 0;
};

std::optional<Run> run_once(Program& p, PanelServer& server, const orvex::signin::Vault& vault) {
    if (p.hand_off) {
        // The hand-off rotates the record at every start; keep one stored whatever happened.
        auto loaded = orvex::signin::load_shared_record(vault);
        if (!loaded || !loaded->has_value()) {
            auto rec = orvex::signin::SharedRecord::make("user_bench", "rt-bench-stored-0123456789");
            if (!rec || !vault.store(rec->to_json()).ok()) return std::nullopt;
        }
    } else {
        (void)vault.clear();
    }
    server.clear();
    AppProcess app(p.argv, {.env = p.env});
    orvex::test::TreeMemory peak;
    std::optional<std::chrono::steady_clock::time_point> beacon;
    const auto give_up = app.started() + 60s;
    for (;;) {
        const auto m = orvex::test::tree_memory(app.tree());
        peak.rss_kib = std::max(peak.rss_kib, m.rss_kib);
        peak.pss_kib = std::max(peak.pss_kib, m.pss_kib);
        if (!beacon) {
            if (server.wait_beacons(1, 20ms)) beacon = server.beacons().front();
        } else {
            std::this_thread::sleep_for(20ms);
            if (std::chrono::steady_clock::now() > *beacon + 1s) break;
        }
        if (std::chrono::steady_clock::now() > give_up || !app.running()) break;
    }
    const bool signed_in = !p.hand_off || !server.platform().requests_to("/api/sso/session").empty();
    app.stop();
    if (!beacon || !signed_in) {
        std::fprintf(stderr, "startup: %s: %s\n%s\n", p.name.c_str(),
                     beacon ? "no hand-off" : "no load beacon", app.err().c_str());
        return std::nullopt;
    }
    return Run{std::chrono::duration<double, std::milli>(*beacon - app.started()).count(),
               static_cast<double>(peak.rss_kib) / 1024.0, static_cast<double>(peak.pss_kib) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::string minibrowser = kDefaultMiniBrowser;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--minibrowser" && i + 1 < argc) {
            minibrowser = argv[++i];
        } else {
            std::fprintf(stderr, "usage: startup [--runs N] [--minibrowser PATH]\n");
            return 64;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup: needs a display (run it inside tests/support/with-display)\n");
        return 64;
    }
    if (!fs::exists(minibrowser)) {
        std::fprintf(stderr, "startup: no MiniBrowser at %s\n", minibrowser.c_str());
        return 64;
    }

    PanelServer server;
    orvex::signin::Vault vault;
    const fs::path root = fs::path(orvex::test::run_tmp_dir()) / ("startup-bench." + std::to_string(::getpid()));
    fs::create_directories(root);

    // Each program has a home of its own for its data and caches, kept across its runs.
    auto env_for = [&](const std::string& name) { return orvex::bench::program_env(server, root, name); };
    std::vector<Program> programs;
    {
        Program mb{"MiniBrowser", {minibrowser, "--ignore-tls-errors", server.panel_address()}, env_for("minibrowser")};
        orvex::bench::use_shell_renderer_settings(mb.env);
        programs.push_back(std::move(mb));
    }
    {
        Program off{"shell, shared sign-in off", {orvex::test::shell_testing_path()}, env_for("shell-off")};
        off.env["ORVEX_SHARED_SIGNIN"] = "0";
        programs.push_back(std::move(off));
    }
    {
        Program on{"shell, stored record (hand-off)", {orvex::test::shell_testing_path()}, env_for("shell-handoff")};
        on.hand_off = true;
        programs.push_back(std::move(on));
    }

    std::printf("start-up until the panel's load beacon; peak memory of the process tree\n");
    std::printf("%d runs each, alternated, after one unmeasured run each\n\n", runs);
    for (auto& p : programs) {
        if (!run_once(p, server, vault)) ++p.failures;
    }
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < programs.size(); ++k) {
            // Rotate the order so that no program always follows the same one.
            auto& p = programs[(k + static_cast<size_t>(i)) % programs.size()];
            if (auto r = run_once(p, server, vault)) {
                p.ms.push_back(r->ms);
                p.rss_mib.push_back(r->rss_mib);
                p.pss_mib.push_back(r->pss_mib);
            } else {
                ++p.failures;
            }
        }
    }
    (void)vault.clear();

    std::printf("%-34s %5s %10s %10s %10s %12s %12s\n", "program", "runs", "median ms", "min ms", "max ms",
                "peak RSS MiB", "peak PSS MiB");
    for (const auto& p : programs) {
        const auto [lo, hi] = p.ms.empty() ? std::pair{0.0, 0.0}
                                           : std::pair{*std::min_element(p.ms.begin(), p.ms.end()),
                                                       *std::max_element(p.ms.begin(), p.ms.end())};
        std::printf("%-34s %5zu %10.1f %10.1f %10.1f %12.1f %12.1f%s\n", p.name.c_str(), p.ms.size(), median(p.ms), lo,
                    hi, median(p.rss_mib), median(p.pss_mib),
                    p.failures ? (" (" + std::to_string(p.failures) + " failed)").c_str() : "");
    }
    const auto& mb = programs[0];
    const auto& off = programs[1];
    const auto& on = programs[2];
    std::printf("\nratios to the MiniBrowser (medians)\n");
    print_goal("time, shared sign-in off", median(off.ms), median(mb.ms), 1.10);
    print_goal("time, hand-off", median(on.ms), median(mb.ms), 1.25);
    print_goal("peak RSS, shared sign-in off", median(off.rss_mib), median(mb.rss_mib), 1.10);
    print_goal("peak RSS, hand-off", median(on.rss_mib), median(mb.rss_mib), 1.10);
    print_goal("peak PSS, shared sign-in off", median(off.pss_mib), median(mb.pss_mib), 1.10);
    print_goal("peak PSS, hand-off", median(on.pss_mib), median(mb.pss_mib), 1.10);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
