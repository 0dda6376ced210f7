// Encoding and decoding a recorded track of one million 4D points (28 MB)
// to and from its stored blob, against memcpy of the same bytes, the
// anchor: into a new buffer (what producing a blob or a list costs at the
// least) and into a buffer already in use. The sides take turns in every
// round, so that drift of the machine touches them alike; after the usual
// table it prints each blob case's median time over the rounds (5 unless
// TERVIO_BENCH_ROUNDS says otherwise) as a multiple of the memcpy medians.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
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

void memcpyNewBuffer(benchmark::State& state) {
    const platform::Bytes& source = blob();
    for (auto _ : state) {
        platform::Bytes copy(source.begin(), source.end());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * source.size()));
}

void memcpyWarmBuffer(benchmark::State& state) {
    const platform::Bytes& source = blob();
    platform::Bytes copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * source.size()));
}

void encodeTrack(benchmark::State& state) {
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

void decodeTrack(benchmark::State& state) {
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

constexpr const char* kNewBufferAnchor = "BM_MemcpyNewBuffer";
constexpr const char* kWarmBufferAnchor = "BM_MemcpyWarmBuffer";
const std::vector<BenchSide> kSides = {
    {kNewBufferAnchor, memcpyNewBuffer},
    {kWarmBufferAnchor, memcpyWarmBuffer},
    {"BM_EncodeTrack", encodeTrack},
    {"BM_DecodeTrack", decodeTrack},
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    // Made before the first round, so that no round times making them.
    blob();
    RegisterInterleavedRounds(kSides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->MinTime(0.2);
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto medians = BenchMediansByName(reporter);
    double freshTime = medians[kNewBufferAnchor], warmTime = medians[kWarmBufferAnchor];
    if (!(freshTime > 0) || !(warmTime > 0)) {
        benchmark::Shutdown();
        return 0;
    }
    std::printf("\nBlob time / memcpy time (%u 4D points, %zu bytes; medians of %d rounds: "
                "memcpy %.2f ms new, %.2f ms warm):\n",
                kPoints, blob().size(), rounds, freshTime, warmTime);
    std::printf("  %-16s %10s %14s %14s\n", "", "ms", "new buffer", "warm buffer");
    for (const char* name : {"BM_EncodeTrack", "BM_DecodeTrack"}) {
        double t = medians[name];
        if (!(t > 0))
            continue;
        std::printf("  %-16s %10.2f %13.2fx %13.2fx\n", name, t, t / freshTime, t / warmTime);
    }
    benchmark::Shutdown();
    return 0;
}
