#pragma once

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
