// Serving the opening page per request: lookup, decompression and policy
// completion, against a plain copy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "configuracao.hpp"
#include "shell/serve.hpp"

namespace korvena {
// Declared in the named namespace on purpose: inside the anonymous one it would be a different
// function, local to this file.
const shell::AssetTable& tabela_de_ativos();
}

namespace {

// Decides only the word printed by Summarize; a missed target does not change the exit status.
constexpr double target_microseconds = 50.0;

void CopyBaseline(benchmark::State& state) {
    // Looked up once outside the loop, so that only the copy is timed.
    const std::string page = korvena::tabela_de_ativos().lookup("/index.html").value_or("");
    std::vector<char> into(page.size());
    for (auto _ : state) {
        std::memcpy(into.data(), page.data(), page.size());
        // These two calls make the copied bytes count as used; without them the compiler could
        // drop the memcpy.
        benchmark::DoNotOptimize(into.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
// The function's name becomes the benchmark's name, and Summarize finds the baseline and
// ServeIndex by it, so a rename has to be made there too.
BENCHMARK(CopyBaseline);

void LookupIndex(benchmark::State& state) {
    for (auto _ : state) {
        auto body = korvena::tabela_de_ativos().lookup("/index.html");
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(LookupIndex);

void ServeIndex(benchmark::State& state) {
    // Built once, so that wrapping the function is not part of each request's time.
    const shell::NonceSource nonce = shell::system_random_u64;
    for (auto _ : state) {
        auto response = shell::serve_local(korvena::tabela_de_ativos(), "/index.html", korvena::POLITICA_CONTEUDO, nonce);
        // ReportRuns leaves out runs marked with an error, so a failure cannot pass for a fast
        // answer.
        if (!response) state.SkipWithError("serving failed");
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(ServeIndex);

void ServeUnknownPath(benchmark::State& state) {
    // Three misses before the opening page answers.
    const shell::NonceSource nonce = shell::system_random_u64;
    for (auto _ : state) {
        auto response = shell::serve_local(korvena::tabela_de_ativos(), "/pos-login", korvena::POLITICA_CONTEUDO, nonce);
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(ServeUnknownPath);

// Prints the usual table, then each benchmark per request and as a multiple of the baseline.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so logs stay readable.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Means and medians over repetitions arrive as runs of another type and are skipped.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            // Nanoseconds per reported unit: milliseconds have the multiplier 1e3, which gives
            // 1e6; nanoseconds give 1.
            const double to_ns = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // A repeated benchmark overwrites its entry, so the last repetition counts.
            times_[run.benchmark_name()] = {run.GetAdjustedRealTime() * to_ns, run.GetAdjustedCPUTime() * to_ns};
        }
    }

    // Wall time counts other load on the machine too; CPU time is this process's own work.
    void Summarize() const {
        const auto baseline = times_.find("CopyBaseline");
        // A filter can leave the baseline out, and without it there is nothing to divide by.
        if (baseline == times_.end()) return;
        const Times& base = baseline->second;
        std::printf("\nper request, wall and CPU (baseline: copy of the page, %.1f ns / %.1f ns)\n", base.wall_ns,
                    base.cpu_ns);
        // The map lists the names alphabetically. With a baseline of 1500 ns, a time of 30000 ns
        // prints as 30.00 us and 20.0x.
        for (const auto& [name, time] : times_) {
            if (name == "CopyBaseline") continue;
            std::printf("  %-18s %8.2f us %8.1fx baseline | %8.2f us %8.1fx baseline\n", name.c_str(),
                        time.wall_ns / 1000.0, time.wall_ns / base.wall_ns, time.cpu_ns / 1000.0,
                        time.cpu_ns / base.cpu_ns);
        }
        const auto serve = times_.find("ServeIndex");
        if (serve != times_.end()) {
            const double wall_us = serve->second.wall_ns / 1000.0;
            std::printf("serving /index.html: %.2f us per request (wall), target under %.0f us: %s\n", wall_us,
                        target_microseconds, wall_us < target_microseconds ? "met" : "MISSED");
        }
    }

private:
    struct Times {
        double wall_ns = 0;
        double cpu_ns = 0;
    };
    std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, during which ReportRuns collects the times.
    reporter.Summarize();
    benchmark::Shutdown();
    return 0;
}
