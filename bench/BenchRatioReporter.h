#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// Keeps each benchmark's time per iteration so a program can print ratios
// against its baseline at the end. With repetitions the mean stands for the
// runs.
class BenchRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            std::string name = run.run_name.str();
            if (mean || (run.run_type == Run::RT_Iteration && !means.count(name)))
                times[name] = run.GetAdjustedRealTime();
            if (mean)
                means.insert(name);
        }
    }

    std::map<std::string, double> times;
    std::set<std::string> means;
};

// Interleaved rounds. Google Benchmark runs benchmarks in the order they
// were registered, one after the other; registering every side once per
// round, in turn ("A/round:0", "B/round:0", "A/round:1", ...), makes the
// sides take turns, so that drift of the machine (other load, clock
// changes) touches them alike. The medians over the rounds are then
// compared.

// Makes a home of the benchmark's own under the temporary folder and points
// TERVIO_HOME at it; answers the folder, "" when it cannot be made.
inline std::string BenchMakeHome() {
    std::string home = (std::filesystem::temp_directory_path() / "tervio-bench-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return {};
    setenv("TERVIO_HOME", home.c_str(), 1);
    return home;
}

// The number of rounds: TERVIO_BENCH_ROUNDS when set, else `fallback`.
inline int BenchRounds(int fallback = 5) {
    const char* text = std::getenv("TERVIO_BENCH_ROUNDS");
    return std::max(1, text ? std::atoi(text) : fallback);
}

inline double BenchMedian(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct BenchSide {
    std::string name;
    std::function<void(benchmark::State&)> run;
};

// Registers each side once per round, sides in the given order within a
// round; `configure` sets what every registration shares (unit, time).
inline void
RegisterInterleavedRounds(const std::vector<BenchSide>& sides, int rounds,
                          const std::function<void(benchmark::internal::Benchmark*)>& configure) {
    for (int round = 0; round < rounds; ++round)
        for (const auto& side : sides)
            configure(benchmark::RegisterBenchmark(
                (side.name + "/round:" + std::to_string(round)).c_str(), side.run));
}

// The median time of each side over its rounds, by the side's name (the
// reporter's names without their "/round:" suffix).
inline std::map<std::string, double> BenchMediansByName(const BenchRatioReporter& reporter) {
    std::map<std::string, std::vector<double>> times;
    for (const auto& [name, time] : reporter.times)
        times[name.substr(0, name.rfind("/round:"))].push_back(time);
    std::map<std::string, double> medians;
    for (const auto& [name, values] : times)
        medians[name] = BenchMedian(values);
    return medians;
}
