// LB encoding and decoding of one million 64-bit integers, against a plain
// memcpy of the same values. After the usual table it prints each LB case's
// time as a multiple of the memcpy time.
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"

#include "foundation/data/KSByteOrder.h"

namespace {

constexpr size_t kCount = 1'000'000;

// "mixed": magnitudes spread over every width from 1 to 9 encoded bytes,
// both signs. "small": values of one encoded byte (-110 to 110).
const std::vector<int64_t>& values(bool small) {
    static const auto make = [](bool smallValues) {
        std::mt19937_64 random(42);
        std::vector<int64_t> v(kCount);
        for (auto& x : v) {
            if (smallValues) {
                x = int64_t(random() % 221) - 110;
            } else {
                uint64_t magnitude = random() >> (random() % 64);
                x = (random() & 1) ? -int64_t(magnitude >> 1) : int64_t(magnitude >> 1);
            }
        }
        return v;
    };
    static const std::vector<int64_t> mixed = make(false), tiny = make(true);
    return small ? tiny : mixed;
}

std::vector<uint8_t> encoded(const std::vector<int64_t>& v) {
    std::vector<uint8_t> buffer(v.size() * 9 + 16);
    uint64_t offset = 0;
    for (int64_t x : v)
        KSAppendLBEncodedInt(buffer.data(), &offset, x);
    buffer.resize(offset);
    return buffer;
}

void BM_Memcpy(benchmark::State& state) {
    const auto& v = values(false);
    std::vector<int64_t> out(v.size());
    for (auto _ : state) {
        std::memcpy(out.data(), v.data(), v.size() * sizeof(int64_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * v.size() * sizeof(int64_t)));
}

void BM_LBEncode(benchmark::State& state, bool small) {
    const auto& v = values(small);
    std::vector<uint8_t> buffer(v.size() * 9 + 16);
    uint64_t offset = 0;
    for (auto _ : state) {
        offset = 0;
        for (int64_t x : v)
            KSAppendLBEncodedInt(buffer.data(), &offset, x);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes/value"] = double(offset) / double(v.size());
}

void BM_LBDecode(benchmark::State& state, bool small) {
    const auto& v = values(small);
    const std::vector<uint8_t> buffer = encoded(v);
    std::vector<int64_t> out(v.size());
    for (auto _ : state) {
        uint64_t offset = 0;
        for (auto& x : out)
            KSScanLBEncodedInt(buffer.data(), buffer.size(), &offset, &x);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != v)
        state.SkipWithError("decoded values differ");
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LBEncode, mixed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LBEncode, small, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LBDecode, mixed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LBDecode, small, true)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto memcpyTime = reporter.times.find("BM_Memcpy");
    if (memcpyTime == reporter.times.end() || memcpyTime->second <= 0)
        return 0;
    std::printf("\nLB time / memcpy time (%zu integers):\n", kCount);
    for (const auto& [name, time] : reporter.times)
        if (name != "BM_Memcpy")
            std::printf("  %-22s %8.2fx\n", name.c_str(), time / memcpyTime->second);
    benchmark::Shutdown();
    return 0;
}
