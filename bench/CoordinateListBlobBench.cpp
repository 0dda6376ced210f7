// Encoding and decoding a recorded track of one million 4D points (28 MB)
// to and from its stored blob, against memcpy of the same bytes. After the
// usual table it prints each blob case's time as a multiple of the memcpy
// times: into a new buffer (what producing a blob or a list costs at the
// least) and into a buffer already in use.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"

#include "geometry/coordlist/TRCoordinateList.h"

namespace {

constexpr uint32_t kPoints = 1'000'000;

const TRCoordinateList& track() {
    static const std::unique_ptr<TRCoordinateList> list = [] {
        auto l = std::make_unique<TRCoordinateList>(kPoints, TRCoordinateListDimension4D,
                                                    TRCoordinateListGeometryLine);
        for (uint32_t i = 0; i < kPoints; ++i)
            l->addCoordinateOfTypeAltitudeTimestamp(
                {30 + i * 1e-6, 110 + i * 2e-6}, TRCoordinateTypeReal, float(i % 500), 1.6e9 + i);
        return l;
    }();
    return *list;
}

const platform::Bytes& blob() {
    static const platform::Bytes bytes = track().encodedData();
    return bytes;
}

void BM_MemcpyNewBuffer(benchmark::State& state) {
    const platform::Bytes& source = blob();
    for (auto _ : state) {
        platform::Bytes copy(source.begin(), source.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * source.size()));
}

void BM_MemcpyWarmBuffer(benchmark::State& state) {
    const platform::Bytes& source = blob();
    platform::Bytes copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * source.size()));
}

void BM_EncodeTrack(benchmark::State& state) {
    const TRCoordinateList& list = track();
    size_t size = 0;
    for (auto _ : state) {
        platform::Bytes bytes = list.encodedData();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    if (size != blob().size())
        state.SkipWithError("blob size differs");
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

void BM_DecodeTrack(benchmark::State& state) {
    const platform::Bytes& bytes = blob();
    uint32_t count = 0;
    for (auto _ : state) {
        auto list = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
            bytes, TRCoordinateTypeReal, TRCoordinateListGeometryLine);
        count = list ? list->count() : 0;
        benchmark::DoNotOptimize(list.get());
        benchmark::ClobberMemory();
    }
    if (count != kPoints)
        state.SkipWithError("decoded count differs");
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

BENCHMARK(BM_MemcpyNewBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyWarmBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTrack)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto fresh = reporter.times.find("BM_MemcpyNewBuffer");
    auto warm = reporter.times.find("BM_MemcpyWarmBuffer");
    if (fresh == reporter.times.end() || warm == reporter.times.end() || fresh->second <= 0 ||
        warm->second <= 0)
        return 0;
    std::printf("\nBlob time / memcpy time (%u 4D points, %zu bytes):\n", kPoints, blob().size());
    std::printf("  %-16s %14s %14s\n", "", "new buffer", "warm buffer");
    for (const char* name : {"BM_EncodeTrack", "BM_DecodeTrack"}) {
        auto time = reporter.times.find(name);
        if (time != reporter.times.end())
            std::printf("  %-16s %13.2fx %13.2fx\n", name, time->second / fresh->second,
                        time->second / warm->second);
    }
    benchmark::Shutdown();
    return 0;
}
