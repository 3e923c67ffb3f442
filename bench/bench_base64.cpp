// The updater's base64 decoder on the page's chunk size: 1 MiB of installer per chunk; its
// goal line judges the median of the repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "updater.hpp"

namespace {

std::string encode(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                           (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

void BM_DecodeChunk(benchmark::State& state) {
    std::mt19937 rng(7);
    std::string raw(1 << 20, '\0');
    for (auto& c : raw) c = static_cast<char>(rng());
    const std::string chunk = encode(raw);
    for (auto _ : state) {
        auto decoded = orvex::decode_base64_chunk(chunk);
        if (!decoded || decoded->size() != raw.size()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    // Decoded bytes per second: what the installer grows by.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(BM_DecodeChunk)->Unit(benchmark::kMillisecond);

// The console's report, keeping the median's decoded bytes per second.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    GoalReporter() : ConsoleReporter(OO_Tabular) {}  // no colours: bench/run keeps the report
    double median_bytes_per_second = 0;
    double single_bytes_per_second = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (found == run.counters.end()) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_bytes_per_second = found->second.value;
            if (run.run_type == Run::RT_Iteration) single_bytes_per_second = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double bps = reporter.median_bytes_per_second > 0 ? reporter.median_bytes_per_second
                                                            : reporter.single_bytes_per_second;
    const double gb_s = bps / 1e9;
    std::printf("  %-44s %.3f GB/s  (goal >= 2.50 GB/s: %s)\n", "base64 chunk decoder alone", gb_s,
                gb_s >= 2.5 ? "met" : "not met");
    return 0;
}
