// Ordered dictionaries built key by key, every key then set again (which
// replaces its value in place) and looked up, against the same steps on a
// plain insertion-ordered map made of a vector of pairs and a hash map from
// key to position. Two shapes: one large dictionary of 20,000 keys, where
// set-or-update must not walk the entries, and 20,000 small ones of five
// keys (the shape of XML attributes), where the dictionary walks its few
// keys instead of hashing them. Goal: within 3x of the plain map in both;
// each of our entries is a shared pair object, which the plain map has not.
//
// The sides run interleaved, round by round, and the ratios printed at the
// end are those of the medians over the rounds (5 unless
// TERVIO_BENCH_ROUNDS says otherwise).
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"

#include "foundation/collections/KSOrderedDictionary.h"

namespace {

constexpr size_t kLargeKeys = 20'000;
constexpr size_t kSmallDictionaries = 20'000;
constexpr size_t kSmallKeys = 5;

const std::vector<std::string>& largeKeys() {
    static const std::vector<std::string> made = [] {
        std::vector<std::string> keys;
        for (size_t i = 0; i < kLargeKeys; ++i)
            keys.push_back("field-" + std::to_string(i));
        std::shuffle(keys.begin(), keys.end(), std::mt19937_64(7));
        return keys;
    }();
    return made;
}

const std::vector<std::string>& smallKeys() {
    static const std::vector<std::string> made = {"id", "lat", "lon", "ele", "time"};
    return made;
}

// The plain insertion-ordered map.
class PlainOrderedMap {
public:
    void set(const std::string& key, int64_t value) {
        auto [it, added] = positions_.try_emplace(key, entries_.size());
        if (added)
            entries_.emplace_back(key, value);
        else
            entries_[it->second].second = value;
    }
    int64_t get(const std::string& key) const {
        auto it = positions_.find(key);
        return it == positions_.end() ? 0 : entries_[it->second].second;
    }
    int64_t firstValue() const { return entries_.front().second; }

private:
    std::vector<std::pair<std::string, int64_t>> entries_;
    std::unordered_map<std::string, size_t> positions_;
};

// Small maps walk their few keys, as the dictionary does below its index.
class PlainSmallMap {
public:
    void set(const std::string& key, int64_t value) {
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        }
        entries_.emplace_back(key, value);
    }
    int64_t get(const std::string& key) const {
        for (const auto& entry : entries_)
            if (entry.first == key)
                return entry.second;
        return 0;
    }
    int64_t firstValue() const { return entries_.front().second; }

private:
    std::vector<std::pair<std::string, int64_t>> entries_;
};

using Dictionary = KSMutableOrderedDictionary<std::string, int64_t>;

// Build, set every key again, look every key up; answers a checksum.
template <typename Map, typename Set, typename Get>
int64_t buildUpdateRead(const std::vector<std::string>& keys, Map& map, Set set, Get get) {
    int64_t n = 0;
    for (const auto& key : keys)
        set(map, key, n++);
    for (const auto& key : keys)
        set(map, key, n++);
    int64_t sum = 0;
    for (const auto& key : keys)
        sum += get(map, key);
    return sum;
}

const auto setPlain = [](auto& m, const std::string& k, int64_t v) { m.set(k, v); };
const auto getPlain = [](const auto& m, const std::string& k) { return m.get(k); };
const auto setOurs = [](Dictionary& d, const std::string& k, int64_t v) {
    d.setObjectForKey(v, k);
};
const auto getOurs = [](const Dictionary& d, const std::string& k) {
    return d.objectForKey(k).value_or(0);
};

int64_t plainLarge() {
    PlainOrderedMap map;
    return buildUpdateRead(largeKeys(), map, setPlain, getPlain) + map.firstValue();
}

int64_t oursLarge() {
    Dictionary d;
    return buildUpdateRead(largeKeys(), d, setOurs, getOurs) + *d.valueAtIndex(0);
}

int64_t plainSmall() {
    int64_t sum = 0;
    for (size_t i = 0; i < kSmallDictionaries; ++i) {
        PlainSmallMap map;
        sum += buildUpdateRead(smallKeys(), map, setPlain, getPlain) + map.firstValue();
    }
    return sum;
}

int64_t oursSmall() {
    int64_t sum = 0;
    for (size_t i = 0; i < kSmallDictionaries; ++i) {
        Dictionary d;
        sum += buildUpdateRead(smallKeys(), d, setOurs, getOurs) + *d.valueAtIndex(0);
    }
    return sum;
}

template <int64_t (*Round)()> void side(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Round());
}

void printRatio(const char* what, double plainTime, double ourTime) {
    if (plainTime > 0 && ourTime > 0)
        std::printf("  %-34s plain %8.3f ms  ours %8.3f ms  ratio %6.2fx (goal: within 3x)\n", what,
                    plainTime, ourTime, ourTime / plainTime);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    if (plainLarge() != oursLarge() || plainSmall() != oursSmall()) {
        std::fprintf(stderr, "the two sides read back different sums\n");
        return 1;
    }
    RegisterInterleavedRounds({{"plain large", side<plainLarge>},
                               {"ordered dictionary large", side<oursLarge>},
                               {"plain small", side<plainSmall>},
                               {"ordered dictionary small", side<oursSmall>}},
                              rounds, [](benchmark::internal::Benchmark* b) {
                                  b->Unit(benchmark::kMillisecond)->MinTime(0.3);
                              });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto medians = BenchMediansByName(reporter);
    std::printf("\nBuild, set again and look up every key, medians of %d rounds\n", rounds);
    printRatio("one dictionary of 20,000 keys", medians["plain large"],
               medians["ordered dictionary large"]);
    printRatio("20,000 dictionaries of 5 keys", medians["plain small"],
               medians["ordered dictionary small"]);
    benchmark::Shutdown();
    return 0;
}
