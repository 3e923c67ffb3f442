// The cost of taking and releasing the shared lock when nobody else holds it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared_signin/lock.hpp"

static void BM_AcquireRelease(benchmark::State& state) {
    std::string dir =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench-lock";
    for (auto _ : state) {
        auto lock = orvex::signin::acquire_lock(dir, std::chrono::milliseconds(3000));
        if (!lock) state.SkipWithError("lock not taken");
        lock->release();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AcquireRelease)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
