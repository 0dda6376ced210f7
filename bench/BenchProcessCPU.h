#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatioReporter.h"

// CPU time beside wall time for sides whose work runs on several threads
// (a parse on a delivery queue, the store on the calling thread) or in a
// child process (a command-line anchor): the benchmark library's CPU column
// counts only the benchmark's own thread. A pass that waits shows as wall
// time well above CPU time.
class BenchProcessCPU {
public:
    // Who does the work: this process (all its threads) or the programs it ran.
    enum Whose { kThisProcess, kChildren };
    explicit BenchProcessCPU(Whose whose) : whose_(whose) {}

    void start() {
        cpuStart_ = cpuSeconds();
        wallStart_ = std::chrono::steady_clock::now();
    }
    void stop() {
        cpu_.push_back(cpuSeconds() - cpuStart_);
        wall_.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count());
    }
    // "label: wall 1234.5 ms, CPU 1200.1 ms (97%)" over the medians of the passes.
    void print(const std::string& label) const {
        if (wall_.empty())
            return;
        double wall = BenchMedian(wall_) * 1000;
        double cpu = BenchMedian(cpu_) * 1000;
        std::printf("  %s: wall %.1f ms, CPU %.1f ms (%.0f%% of wall)\n", label.c_str(), wall, cpu,
                    wall > 0 ? 100 * cpu / wall : 0.0);
    }

private:
    double cpuSeconds() const {
        rusage usage{};
        getrusage(whose_ == kThisProcess ? RUSAGE_SELF : RUSAGE_CHILDREN, &usage);
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }

    Whose whose_;
    double cpuStart_ = 0;
    std::chrono::steady_clock::time_point wallStart_;
    std::vector<double> cpu_;
    std::vector<double> wall_;
};
