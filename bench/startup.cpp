// Start-up of the whole program against WebKitGTK's own MiniBrowser on the same page: the time
// from starting the process until the panel page's load beacon reaches the fake platform, and
// the memory of the process tree (UI, web and network processes), sampled every 20 ms from the
// start until one second after the beacon: its peak, and its last sample ("after load").
//
//   startup [--runs N] [--minibrowser PATH]
//
// Four programs, alternated run by run: the MiniBrowser (maximised as soon as its window shows,
// as the shell's window is), the shell with shared sign-in off, and the shell with a stored
// shared record (the start-up hand-off: refresh, ticket, session address, panel) twice: with
// the testing build's CA file, which holds one certificate, and with its sign-on client given
// that certificate followed by the system's bundle, the size of what the shipped program's
// libcurl parses. Each program
// keeps its own data and cache folders across its runs; one unmeasured run of each comes first.
// Prints medians, and the ratios to the MiniBrowser taken within each run and their medians.
// Needs a display (bench/run wraps it in with-keyring and with-display).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_process.hpp"
#include "bench_support.hpp"
#include "panel_server.hpp"
#include "process.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/vault.hpp"
#include "test_env.hpp"
#include "x_windows.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvex::bench::median;
using orvex::bench::print_goal;
using orvex::test::AppProcess;
using orvex::test::EnvChanges;
using orvex::test::PanelServer;

constexpr const char* kDefaultMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

struct Program {
    std::string name;
    std::vector<std::string> argv;
    EnvChanges env;
    bool hand_off = false;
    bool maximise = false;  // ask the window manager to maximise its window once it shows
    // One value per measured run; a failed run leaves 0 in its place.
    std::vector<double> ms, rss_mib, pss_mib, after_pss_mib;
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> parts;
    int failures = 0;
};

struct Run {
    double ms = 0, rss_mib = 0, pss_mib = 0, after_pss_mib = 0;
    // After load, by process ("UI", or the process's name): PSS and private dirty, in MiB.
    std::map<std::string, std::pair<double, double>> parts;
};

// PSS and private dirty memory of each process of the tree, the program's own as "UI". A
// process that ends meanwhile is left out: reading its files then throws.
std::map<std::string, std::pair<double, double>> memory_by_process(const AppProcess& app) {
    std::map<std::string, std::pair<double, double>> out;
    for (int pid : app.tree()) {
        const std::string base = "/proc/" + std::to_string(pid);
        try {
            std::string name;
            if (pid == app.pid()) {
                name = "UI";
            } else if (std::ifstream comm(base + "/comm"); !std::getline(comm, name)) {
                continue;
            }
            double pss = 0, dirty = 0;
            std::ifstream rollup(base + "/smaps_rollup");
            for (std::string line; std::getline(rollup, line);) {
                std::istringstream fields(line);
                std::string key;
                double kib = 0;
                if (!(fields >> key >> kib)) continue;  // the first line names the range
                if (key == "Pss:") pss += kib / 1024;
                if (key == "Private_Dirty:") dirty += kib / 1024;
            }
            out[name].first += pss;
            out[name].second += dirty;
        } catch (const std::ios_base::failure&) {
        }
    }
    return out;
}

std::optional<Run> run_once(Program& p, PanelServer& server, const orvex::signin::Vault& vault) {
    if (p.hand_off) {
        // The hand-off rotates the record at every start; keep one stored whatever happened.
        auto loaded = orvex::signin::load_shared_record(vault);
        if (!loaded || !loaded->has_value()) {
            auto rec =
                orvex::signin::SharedRecord::make("user_bench", "rt-bench-stored-0123456789");
            if (!rec || !vault.store(rec->to_json()).ok()) return std::nullopt;
        }
    } else {
        (void)vault.clear();
    }
    server.clear();
    AppProcess app(p.argv, {.env = p.env});
    orvex::test::TreeMemory peak, last;
    std::optional<std::chrono::steady_clock::time_point> beacon;
    const auto give_up = app.started() + 60s;
    bool maximised = !p.maximise;
    for (;;) {
        const auto m = orvex::test::tree_memory(app.tree());
        peak.rss_kib = std::max(peak.rss_kib, m.rss_kib);
        peak.pss_kib = std::max(peak.pss_kib, m.pss_kib);
        last = m;
        if (!maximised) {
            auto windows = orvex::test::windows_of(app.pid());
            if (!windows.empty()) maximised = orvex::test::set_maximized(windows.front(), true);
        }
        if (!beacon) {
            if (server.wait_beacons(1, 20ms)) beacon = server.beacons().front();
        } else {
            std::this_thread::sleep_for(20ms);
            if (std::chrono::steady_clock::now() > *beacon + 1s) break;
        }
        if (std::chrono::steady_clock::now() > give_up || !app.running()) break;
    }
    auto parts = memory_by_process(app);
    const bool signed_in =
        !p.hand_off || !server.platform().requests_to("/api/sso/session").empty();
    app.stop();
    if (!beacon || !signed_in) {
        std::fprintf(stderr, "startup: %s: %s\n%s\n", p.name.c_str(),
                     beacon ? "no hand-off" : "no load beacon", app.err().c_str());
        return std::nullopt;
    }
    return Run{std::chrono::duration<double, std::milli>(*beacon - app.started()).count(),
               static_cast<double>(peak.rss_kib) / 1024.0,
               static_cast<double>(peak.pss_kib) / 1024.0,
               static_cast<double>(last.pss_kib) / 1024.0, std::move(parts)};
}

// The CA file of the system-size row: the test's authority, then every certificate of the
// system's bundle. Gives the number of certificates it holds, 0 when it could not be written.
int write_system_size_ca(const fs::path& test_ca, const fs::path& out) {
    std::ifstream a(test_ca), b(kSystemBundle);
    std::ofstream o(out);
    if (!a || !b || !o) return 0;
    o << a.rdbuf() << "\n" << b.rdbuf();
    o.close();
    std::ifstream check(out);
    int count = 0;
    for (std::string line; std::getline(check, line);)
        if (line.starts_with("-----BEGIN CERTIFICATE-----")) ++count;
    return o ? count : 0;
}

// The ratios ours / reference of the runs that both measured.
std::vector<double> run_ratios(const std::vector<double>& ours, const std::vector<double>& ref) {
    std::vector<double> out;
    for (size_t i = 0; i < std::min(ours.size(), ref.size()); ++i)
        if (ours[i] > 0 && ref[i] > 0) out.push_back(ours[i] / ref[i]);
    return out;
}

std::vector<double> measured(std::vector<double> v) {
    std::erase(v, 0.0);
    return v;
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
        std::fprintf(stderr,
                     "startup: needs a display (run it inside tests/support/with-display)\n");
        return 64;
    }
    if (!fs::exists(minibrowser)) {
        std::fprintf(stderr, "startup: no MiniBrowser at %s\n", minibrowser.c_str());
        return 64;
    }

    PanelServer server;
    orvex::signin::Vault vault;
    const fs::path root =
        fs::path(orvex::test::run_tmp_dir()) / ("startup-bench." + std::to_string(::getpid()));
    fs::create_directories(root);

    // Each program has a home of its own for its data and caches, kept across its runs.
    auto env_for = [&](const std::string& name) {
        return orvex::bench::program_env(server, root, name);
    };
    std::vector<Program> programs;
    {
        Program mb{"MiniBrowser (maximised)",
                   {minibrowser, "--ignore-tls-errors", server.panel_address()},
                   env_for("minibrowser")};
        orvex::bench::use_shell_renderer_settings(mb.env);
        mb.maximise = true;
        programs.push_back(std::move(mb));
    }
    {
        Program off{
            "shell, shared sign-in off", {orvex::test::shell_testing_path()}, env_for("shell-off")};
        off.env["ORVEX_SHARED_SIGNIN"] = "0";
        programs.push_back(std::move(off));
    }
    {
        Program on{"shell, hand-off, 1-cert CA",
                   {orvex::test::shell_testing_path()},
                   env_for("shell-handoff")};
        on.hand_off = true;
        programs.push_back(std::move(on));
    }
    const fs::path system_ca = root / "ca-system-size.pem";
    const int certificates = write_system_size_ca(server.ca_file(), system_ca);
    if (certificates < 2) {
        std::fprintf(stderr, "startup: could not write a CA file from %s\n", kSystemBundle);
        return 1;
    }
    {
        Program on{"shell, hand-off, system-size CA",
                   {orvex::test::shell_testing_path()},
                   env_for("shell-handoff-system-ca")};
        on.hand_off = true;
        // For the sign-on client only: the webview of the shipped program trusts no extra
        // authority, and the testing build's webview keeps every certificate of its CA file
        // for the whole run (some 5 MiB of the UI process for the system's bundle).
        on.env["ORVEX_TEST_SIGNON_CA_FILE"].emplace(system_ca.native());
        programs.push_back(std::move(on));
    }

    std::printf("start-up until the panel's load beacon; peak memory of the process tree\n");
    std::printf(
        "%d runs each, alternated, after one unmeasured run each; the system-size CA file\n"
        "holds %d certificates\n\n",
        runs, certificates);
    for (auto& p : programs) {
        if (!run_once(p, server, vault)) ++p.failures;
    }
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < programs.size(); ++k) {
            // Rotate the order so that no program always follows the same one.
            auto& p = programs[(k + static_cast<size_t>(i)) % programs.size()];
            const auto r = run_once(p, server, vault);
            if (!r) ++p.failures;
            const Run got = r.value_or(Run{});
            p.ms.push_back(got.ms);
            p.rss_mib.push_back(got.rss_mib);
            p.pss_mib.push_back(got.pss_mib);
            p.after_pss_mib.push_back(got.after_pss_mib);
            for (const auto& [name, m] : got.parts) {
                p.parts[name].first.push_back(m.first);
                p.parts[name].second.push_back(m.second);
            }
        }
    }
    (void)vault.clear();

    std::printf("%-34s %5s %9s %9s %9s %9s %9s %9s\n", "program", "runs", "median ms", "min ms",
                "max ms", "peak RSS", "peak PSS", "PSS after");
    for (const auto& p : programs) {
        const auto ms = measured(p.ms);
        const auto [lo, hi] = ms.empty() ? std::pair{0.0, 0.0}
                                         : std::pair{*std::min_element(ms.begin(), ms.end()),
                                                     *std::max_element(ms.begin(), ms.end())};
        std::printf("%-34s %5zu %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f%s\n", p.name.c_str(), ms.size(),
                    median(ms), lo, hi, median(measured(p.rss_mib)), median(measured(p.pss_mib)),
                    median(measured(p.after_pss_mib)),
                    p.failures ? (" (" + std::to_string(p.failures) + " failed)").c_str() : "");
    }
    std::printf("  (memory in MiB, medians; \"PSS after\": one second after the load beacon)\n");
    std::printf("\nafter load by process: PSS / private dirty, MiB (medians)\n");
    for (const auto& p : programs) {
        std::printf("  %-34s", p.name.c_str());
        for (const auto& [name, m] : p.parts)
            std::printf("  %s %.1f / %.1f", name.c_str(), median(m.first), median(m.second));
        std::printf("\n");
    }
    const auto& mb = programs[0];
    const auto& off = programs[1];
    const auto& one_cert = programs[2];
    const auto& system = programs[3];
    auto ratio = [&](const char* what, const std::vector<double>& ours,
                     const std::vector<double>& ref,
                     double goal) { print_goal(what, median(run_ratios(ours, ref)), 1, goal); };
    auto shown = [&](const char* what, const std::vector<double>& ours,
                     const std::vector<double>& ref) {
        std::printf("  %-44s %.3f\n", what, median(run_ratios(ours, ref)));
    };
    std::printf("\nratios to the MiniBrowser (medians of the runs' ratios)\n");
    ratio("start-up, shared sign-in off", off.ms, mb.ms, 0.90);
    ratio("start-up, hand-off, system-size CA file", system.ms, mb.ms, 1.10);
    shown("start-up, hand-off, 1-cert CA file (no goal)", one_cert.ms, mb.ms);
    ratio("PSS after load, sign-in off", off.after_pss_mib, mb.after_pss_mib, 1.02);
    ratio("PSS after load, hand-off, system-size CA", system.after_pss_mib, mb.after_pss_mib, 1.03);
    shown("PSS after load, hand-off, 1-cert CA (no goal)", one_cert.after_pss_mib,
          mb.after_pss_mib);
    shown("peak PSS, sign-in off (no goal)", off.pss_mib, mb.pss_mib);
    shown("peak PSS, hand-off, system-size CA (no goal)", system.pss_mib, mb.pss_mib);
    shown("peak RSS, sign-in off (no goal)", off.rss_mib, mb.rss_mib);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
