// One million numeric typed values built, copied and read back, against the
// same loop on a plain struct holding the same raw type, intent and 8 bytes.
// The values cycle through int32, int64, uint32, float and double, and are
// read back as numbers (doubles). Goal: within 3x of the plain struct; both
// keep the bytes inline, so the gap is the value's checks and its branches.
//
// The sides run interleaved, round by round, and the ratio printed at the end
// is that of the medians over the rounds (5 unless TERVIO_BENCH_ROUNDS says
// otherwise).
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"

#include "foundation/values/DTValue.h"

namespace {

constexpr size_t kCount = 1'000'000;

struct Input {
    uint8_t kind; // 0 int32, 1 int64, 2 uint32, 3 float, 4 double
    int64_t integer;
    double real;
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> made = [] {
        std::mt19937_64 random(7);
        std::vector<Input> v(kCount);
        for (size_t i = 0; i < kCount; ++i) {
            int64_t r = int64_t(random() >> 34);
            v[i] = Input{uint8_t(i % 5), r - (int64_t(1) << 29), double(r) / 1024.0};
        }
        return v;
    }();
    return made;
}

// ---- The plain struct: the same raw type, intent and bytes.

struct PlainNumber {
    uint8_t type;
    uint16_t intent;
    uint64_t length;
    uint8_t bytes[8];
};

template <typename T> PlainNumber plain(T v, uint8_t type, uint16_t intent) {
    PlainNumber p{type, intent, sizeof v, {}};
    std::memcpy(p.bytes, &v, sizeof v);
    return p;
}

template <typename T> T loadPlain(const PlainNumber& p) {
    T v;
    std::memcpy(&v, p.bytes, sizeof v);
    return v;
}

double plainNumber(const PlainNumber& p) {
    switch (p.type) {
    case DTValueRawTypeInt32:
        return loadPlain<int32_t>(p);
    case DTValueRawTypeInt64:
        return double(loadPlain<int64_t>(p));
    case DTValueRawTypeUInt32:
        return loadPlain<uint32_t>(p);
    case DTValueRawTypeFloat:
        return loadPlain<float>(p);
    case DTValueRawTypeDouble:
        return loadPlain<double>(p);
    default:
        return 0;
    }
}

PlainNumber makePlain(const Input& in) {
    switch (in.kind) {
    case 0:
        return plain(int32_t(in.integer), DTValueRawTypeInt32, 1);
    case 1:
        return plain(in.integer, DTValueRawTypeInt64, 1);
    case 2:
        return plain(uint32_t(in.integer), DTValueRawTypeUInt32, 1);
    case 3:
        return plain(float(in.real), DTValueRawTypeFloat, 3);
    default:
        return plain(in.real, DTValueRawTypeDouble, 3);
    }
}

DTValue makeValue(const Input& in) {
    switch (in.kind) {
    case 0:
        return DTValue::int32ValueOf(int32_t(in.integer));
    case 1:
        return DTValue::int64ValueOf(in.integer);
    case 2:
        return DTValue::uint32ValueOf(uint32_t(in.integer));
    case 3:
        return DTValue::floatValueOf(float(in.real));
    default:
        return DTValue::doubleValueOf(in.real);
    }
}

// ---- Sides: build, copy, read back. Each side keeps its two vectors for
// the whole program, touched once before timing: the first touch of fresh
// memory costs far more than the loops and would hide them.

template <typename T> struct Buffers { std::vector<T> built, copied; };

template <typename T, typename Make, typename Read>
double buildCopyRead(Buffers<T>& buffers, Make make, Read read) {
    buffers.built.clear();
    for (const Input& i : inputs())
        buffers.built.push_back(make(i));
    buffers.copied = buffers.built;
    double sum = 0;
    for (const T& v : buffers.copied)
        sum += read(v);
    return sum;
}

Buffers<PlainNumber> plainBuffers;
Buffers<DTValue> valueBuffers;

double plainRound() {
    return buildCopyRead(plainBuffers, makePlain, plainNumber);
}

double valueRound() {
    return buildCopyRead(valueBuffers, makeValue,
                         [](const DTValue& v) { return v.numberValueWithDefaultValue(0); });
}

void plainStructs(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(plainRound());
}

void typedValues(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(valueRound());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    inputs();
    plainBuffers.built.reserve(kCount);
    valueBuffers.built.reserve(kCount);
    if (plainRound() != valueRound()) {
        std::fprintf(stderr, "the two sides read back different sums\n");
        return 1;
    }
    RegisterInterleavedRounds(
        {{"plain struct", plainStructs}, {"DTValue", typedValues}}, rounds,
        [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.3); });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto medians = BenchMediansByName(reporter);
    double plainTime = medians["plain struct"], valueTime = medians["DTValue"];
    if (plainTime > 0 && valueTime > 0) {
        std::printf("\n%zu numeric values built, copied and read back, medians of %d rounds\n",
                    kCount, rounds);
        std::printf("  plain struct %8.3f ms\n  DTValue      %8.3f ms\n  ratio        %8.2fx "
                    "(goal: within 3x)\n",
                    plainTime, valueTime, valueTime / plainTime);
    }
    benchmark::Shutdown();
    return 0;
}
