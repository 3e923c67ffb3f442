// The updater's chunk path on the page's chunk size, 1 MiB of installer per chunk: the base64
// decoder alone, whose goal line judges the median of its repetitions, and without a goal the
// whole of orvex_update_chunk (decode, the file's checks, the write, the progress payload) into
// a download directory of its own, the shell's own share of what a chunk costs its UI process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "test_env.hpp"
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

// 64 chunks to a download, begun anew (untimed) before every 64th: the same name each time,
// as a page that downloads again.
void BM_UpdateChunk(benchmark::State& state) {
    constexpr int kChunksPerDownload = 64;
    std::mt19937 rng(11);
    std::string raw(1 << 20, '\0');
    for (auto& c : raw) c = static_cast<char>(rng());
    const std::string chunk = encode(raw);
    const std::filesystem::path dir = std::filesystem::path(orvex::test::run_tmp_dir()) /
                                      ("bench-update-chunk." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    orvex::test::set_env("TMPDIR", dir.c_str());
    orvex::UpdateSlot slot;
    std::size_t events = 0;
    const orvex::EmitEvent emit = [&events](const std::string&, const std::string& payload) {
        events += payload.size();
    };
    int sent = 0;
    for (auto _ : state) {
        if (sent++ % kChunksPerDownload == 0) {
            state.PauseTiming();
            const auto begun = orvex::orvex_update_begin(
                slot, "bench-installer.deb", std::uint64_t{kChunksPerDownload} * raw.size());
            if (!begun) state.SkipWithError(begun.error().c_str());
            state.ResumeTiming();
        }
        const auto received = orvex::orvex_update_chunk(slot, chunk, emit);
        if (!received) state.SkipWithError(received.error().c_str());
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(raw.size()));
    orvex::test::set_env("TMPDIR", orvex::test::run_tmp_dir().c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
// Three downloads per repetition: enough chunks for a steady figure without writing
// gigabytes to the disk.
BENCHMARK(BM_UpdateChunk)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->Iterations(192);

// The console's report, keeping the median's decoded bytes per second.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    GoalReporter() : ConsoleReporter(OO_Tabular) {}  // no colours: bench/run keeps the report
    double median_bytes_per_second = 0;
    double single_bytes_per_second = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_name.function_name != "BM_DecodeChunk") continue;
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
