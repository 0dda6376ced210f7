#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"

// For sides whose one iteration is a whole pass over their data: runs them
// in interleaved rounds, one timed pass each in milliseconds of real time,
// and prints our side's median against the anchor's as a ratio.

// Whether the flag (e.g. "--large", the size quoted in closing notes) is
// among the arguments left after the benchmark library took its own.
inline bool BenchHasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    return false;
}

// Single quotes around a shell word, for sides that run a program.
inline std::string BenchShellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The median time (ms) of each side over `rounds`, by side name.
inline std::map<std::string, double> RunWholePassRounds(const std::vector<BenchSide>& sides,
                                                        int rounds) {
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return BenchMediansByName(reporter);
}

// Whole-pass rounds run again until they agree: every round of every side
// within `tolerance` (0.2: 20 %) of its side's median, or `attempts` sets of
// rounds were run. The medians are those of the last set.
struct BenchAgreedRounds {
    std::map<std::string, double> medians;
    int attempts = 0;
    bool agreed = false;
    double largestDeviation = 0; // of the last set, as a fraction of the median

    // One line saying whether the rounds agreed, and after how many sets.
    void print(double tolerance) const {
        if (agreed)
            std::printf("  rounds agree within %.0f %% (largest deviation %.1f %%, set %d)\n",
                        tolerance * 100, largestDeviation * 100, attempts);
        else
            std::printf("  rounds did NOT agree within %.0f %% after %d sets (largest deviation "
                        "%.1f %%): the ratio is not settled\n",
                        tolerance * 100, attempts, largestDeviation * 100);
    }
};

inline BenchAgreedRounds RunWholePassRoundsUntilAgreed(const std::vector<BenchSide>& sides,
                                                       int rounds, double tolerance, int attempts) {
    BenchAgreedRounds result;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
            b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        });
        BenchRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::ClearRegisteredBenchmarks();
        result.medians = BenchMediansByName(reporter);
        result.attempts = attempt;
        result.largestDeviation = 0;
        bool complete = true;
        for (const auto& side : sides) {
            auto median = result.medians.find(side.name);
            complete = complete && median != result.medians.end() && median->second > 0;
        }
        for (const auto& [name, time] : reporter.times) {
            auto median = result.medians.find(name.substr(0, name.rfind("/round:")));
            if (median != result.medians.end() && median->second > 0)
                result.largestDeviation = std::max(
                    result.largestDeviation, std::fabs(time - median->second) / median->second);
        }
        result.agreed = complete && result.largestDeviation <= tolerance;
        if (result.agreed || !complete)
            break;
    }
    return result;
}

// Prints `heading`, then both medians (labelled by the part of the side's
// name after its last '/') and ours / anchor; nothing when a side failed.
inline void PrintWholePassRatio(const std::map<std::string, double>& medians,
                                const std::string& heading, int rounds, const std::string& ours,
                                const std::string& anchor, double goal) {
    auto o = medians.find(ours);
    auto a = medians.find(anchor);
    if (o == medians.end() || a == medians.end() || a->second <= 0)
        return;
    auto label = [](const std::string& name) { return name.substr(name.rfind('/') + 1); };
    std::printf(
        "\n%s (medians of %d rounds, ms):\n  %s %9.2f   %s %9.2f   ratio %.2fx (goal %.2fx)\n",
        heading.c_str(), rounds, label(ours).c_str(), o->second, label(anchor).c_str(), a->second,
        o->second / a->second, goal);
}

// Our side against the anchor, where one iteration of a side is one call of
// its pass: runs them in interleaved rounds and prints the ratio under
// `heading`.
inline void RunTwoSidedWholePass(const std::string& ours,
                                 const std::function<void(benchmark::State&)>& oursPass,
                                 const std::string& anchor,
                                 const std::function<void(benchmark::State&)>& anchorPass,
                                 int rounds, const std::string& heading, double goal) {
    auto loop = [](std::function<void(benchmark::State&)> pass) {
        return [pass](benchmark::State& s) {
            for (auto _ : s)
                pass(s);
        };
    };
    auto medians = RunWholePassRounds({{ours, loop(oursPass)}, {anchor, loop(anchorPass)}}, rounds);
    PrintWholePassRatio(medians, heading, rounds, ours, anchor, goal);
}
