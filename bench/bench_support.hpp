// What the whole-program benchmarks share: order statistics, the goal lines of their reports,
// and the environment of a program that runs against the fake platform.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app_process.hpp"
#include "panel_server.hpp"

namespace orvex::bench {

// The value below which a share q (0 to 1) of the values lie, by the nearest rank; the median
// takes the mean of the two middle values of an even count.
inline double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

enum class Better { lower, higher };

// One line: ours / reference and whether it meets the goal (at most goal when lower is
// better, at least goal when higher is).
inline void print_goal(const char* what, double ours, double reference, double goal,
                       Better better = Better::lower) {
    if (ours <= 0 || reference <= 0) {
        std::printf("  %-44s no figures\n", what);
        return;
    }
    const double ratio = ours / reference;
    const bool met = better == Better::lower ? ratio <= goal : ratio >= goal;
    std::printf("  %-44s %.3f  (goal %s %.2f: %s)\n", what, ratio,
                better == Better::lower ? "<=" : ">=", goal, met ? "met" : "not met");
}

// The environment of a program run against server, with a home of its own (root/name) for its
// data and caches, kept across its runs.
inline test::EnvChanges program_env(const test::PanelServer& server,
                                    const std::filesystem::path& root, const std::string& name) {
    const auto home = root / name;
    std::filesystem::create_directories(home);
    test::EnvChanges env = test::shell_environment(server, home);
    env["HOME"] = home.string();
    env["GST_PLUGIN_PATH"] = std::nullopt;
    return env;
}

// The renderer settings that the shell gives its own web processes, for a reference program
// that should render the same way.
inline void use_shell_renderer_settings(test::EnvChanges& env) {
    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
        env[name].emplace(1, '1');
}

}  // namespace orvex::bench
