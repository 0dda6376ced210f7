// LB encoding and decoding of one million 64-bit integers against two
// anchors on the same values: a plain zigzag LEB128 varint loop (the usual
// variable-length form of signed integers, 7 bits a byte, its reader
// checking the buffer's end as ours does) and a memcpy of the raw values.
//
// Values: "mixed" spreads magnitudes over every width from 1 to 9 encoded
// bytes, both signs; "small" keeps to one encoded byte (-110 to 110).
//
// The sides run interleaved, round by round, and the ratios printed at the
// end are those of the medians over the rounds (5 unless
// TERVIO_BENCH_ROUNDS says otherwise). LB must not be slower than the plain
// varint: both are one pass over the bytes, and LB needs fewer of them.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"

#include "foundation/data/KSByteOrder.h"

namespace {

constexpr size_t kCount = 1'000'000;
// Room for the longest form of either encoding (9 LB bytes, 10 varint bytes).
constexpr size_t kMaxBytes = 10;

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

// ---- The plain varint ----

size_t varintEncode(uint8_t* p, int64_t v) {
    uint64_t z = (uint64_t(v) << 1) ^ uint64_t(v >> 63);
    size_t n = 0;
    while (z >= 0x80) {
        p[n++] = uint8_t(z) | 0x80;
        z >>= 7;
    }
    p[n++] = uint8_t(z);
    return n;
}

// False when the value runs past the end or past 10 bytes.
bool varintDecode(const uint8_t* buffer, uint64_t length, uint64_t* offset, int64_t* v) {
    uint64_t z = 0;
    for (unsigned shift = 0; shift < 70 && *offset < length; shift += 7) {
        uint8_t b = buffer[(*offset)++];
        z |= uint64_t(b & 0x7F) << (shift & 63);
        if (!(b & 0x80)) {
            *v = int64_t(z >> 1) ^ -int64_t(z & 1);
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> lbEncoded(const std::vector<int64_t>& v) {
    std::vector<uint8_t> buffer(v.size() * kMaxBytes);
    uint64_t offset = 0;
    for (int64_t x : v)
        KSAppendLBEncodedInt(buffer.data(), &offset, x);
    buffer.resize(offset);
    return buffer;
}

std::vector<uint8_t> varintEncoded(const std::vector<int64_t>& v) {
    std::vector<uint8_t> buffer(v.size() * kMaxBytes);
    size_t offset = 0;
    for (int64_t x : v)
        offset += varintEncode(buffer.data() + offset, x);
    buffer.resize(offset);
    return buffer;
}

// ---- Sides ----

void memcpyValues(benchmark::State& state) {
    const auto& v = values(false);
    std::vector<int64_t> out(v.size());
    for (auto _ : state) {
        std::memcpy(out.data(), v.data(), v.size() * sizeof(int64_t));
        benchmark::ClobberMemory();
    }
}

void lbEncode(benchmark::State& state, bool small) {
    const auto& v = values(small);
    std::vector<uint8_t> buffer(v.size() * kMaxBytes);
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

void varintEncodeAll(benchmark::State& state, bool small) {
    const auto& v = values(small);
    std::vector<uint8_t> buffer(v.size() * kMaxBytes);
    size_t offset = 0;
    for (auto _ : state) {
        offset = 0;
        for (int64_t x : v)
            offset += varintEncode(buffer.data() + offset, x);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes/value"] = double(offset) / double(v.size());
}

void lbDecode(benchmark::State& state, bool small) {
    const auto& v = values(small);
    const std::vector<uint8_t> buffer = lbEncoded(v);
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

void varintDecodeAll(benchmark::State& state, bool small) {
    const auto& v = values(small);
    const std::vector<uint8_t> buffer = varintEncoded(v);
    std::vector<int64_t> out(v.size());
    for (auto _ : state) {
        uint64_t offset = 0;
        for (auto& x : out)
            varintDecode(buffer.data(), buffer.size(), &offset, &x);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != v)
        state.SkipWithError("decoded values differ");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    values(false);
    values(true);

    std::vector<BenchSide> sides = {{"memcpy", memcpyValues}};
    for (bool small : {false, true}) {
        std::string kind = small ? "small" : "mixed";
        sides.push_back({"encode " + kind + "/varint",
                         [small](benchmark::State& s) { varintEncodeAll(s, small); }});
        sides.push_back(
            {"encode " + kind + "/LB", [small](benchmark::State& s) { lbEncode(s, small); }});
        sides.push_back({"decode " + kind + "/varint",
                         [small](benchmark::State& s) { varintDecodeAll(s, small); }});
        sides.push_back(
            {"decode " + kind + "/LB", [small](benchmark::State& s) { lbDecode(s, small); }});
    }
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->MinTime(0.2);
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto medians = BenchMediansByName(reporter);
    double memcpyTime = medians["memcpy"];
    if (!(memcpyTime > 0)) {
        benchmark::Shutdown();
        return 0;
    }
    std::printf("\n%zu integers, medians of %d rounds (memcpy %.3f ms)\n", kCount, rounds,
                memcpyTime);
    std::printf("  %-14s %10s %10s %14s %14s\n", "", "LB ms", "varint ms", "LB / varint",
                "LB / memcpy");
    for (const char* work : {"encode mixed", "encode small", "decode mixed", "decode small"}) {
        double lb = medians[std::string(work) + "/LB"];
        double varint = medians[std::string(work) + "/varint"];
        if (!(varint > 0))
            continue;
        std::printf("  %-14s %10.3f %10.3f %13.2fx %13.2fx\n", work, lb, varint, lb / varint,
                    lb / memcpyTime);
    }
    benchmark::Shutdown();
    return 0;
}
