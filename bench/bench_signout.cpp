// Signing out everywhere with a stored record: lock, keyring read, the platform's log-out over
// loopback HTTPS, keyring clear and the stamp. Runs inside the test runner's keyring session.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fake_platform.hpp"
#include "shared_signin/config.hpp"
#include "shared_signin/record.hpp"
#include "shared_signin/signout.hpp"

namespace {

void BM_SignOutEverywhere(benchmark::State& state) {
    orvex::test::FakePlatform platform;
    platform.on_post("/api/auth/logout", orvex::test::Reply::json({{"ok", true}}));
    ::setenv("ORVEX_TEST_PLATFORM_ORIGIN", platform.origin().c_str(), 1);
    ::setenv("ORVEX_TEST_CA_FILE", platform.ca_file().c_str(), 1);

    auto config = orvex::signin::make_signin_config();
    config.dir = platform.dir() / "signin";
    const auto record = orvex::signin::SharedRecord::make("user_bench", "rt-bench-refresh-token");
    if (!record) {
        state.SkipWithError("record not made");
        return;
    }
    const std::string text = record->to_json();

    for (auto _ : state) {
        state.PauseTiming();
        if (!config.vault.store(text).ok()) state.SkipWithError("record not stored");
        state.ResumeTiming();
        auto result = orvex::signin::sign_out_everywhere(config);
        if (!result || !*result) state.SkipWithError("sign-out failed");
    }
    (void)config.vault.clear();
}
BENCHMARK(BM_SignOutEverywhere)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
