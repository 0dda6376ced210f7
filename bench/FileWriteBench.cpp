// The cost of durable file replacement: KSFileWriteContents (new content in
// a hidden sibling, synced, renamed over the file, folder synced) against the
// anchor, the same temporary-file-and-rename steps without any sync. Both
// replace the same file with the same bytes; each round writes it
// TERVIO_BENCH_WRITES times (20 by default) per side and size, the sides
// interleaved so that drift of the machine touches them alike. The ratio
// printed at the end is that of the medians over the rounds (5 unless
// TERVIO_BENCH_ROUNDS says otherwise). The folder is made in the system
// temporary folder, on the disk the tests use, and removed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchRatioReporter.h"
#include "foundation/files/KSFileUtilities.h"

namespace fs = std::filesystem;

namespace {

const fs::path& workFolder() {
    static const fs::path folder = fs::temp_directory_path() / "tervio-bench-filewrite";
    return folder;
}

int writesPerRound() {
    const char* text = std::getenv("TERVIO_BENCH_WRITES");
    return std::max(1, text ? std::atoi(text) : 20);
}

platform::Bytes content(size_t size) {
    platform::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 31 + i / 977) & 0xff);
    return bytes;
}

// The anchor: what an atomic replacement does when it skips the syncs.
bool writeWithoutSync(const std::string& path, const platform::Bytes& data) {
    std::string temp = path + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = platform::writeAllBytes(fd, data.data(), data.size());
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

void runWrites(benchmark::State& state, size_t size, bool synced) {
    const platform::Bytes data = content(size);
    const std::string path =
        (workFolder() / ((synced ? "synced-" : "plain-") + std::to_string(size))).string();
    const int writes = writesPerRound();
    for (auto _ : state) {
        for (int i = 0; i < writes; ++i) {
            bool ok = synced ? KSFileWriteContents(path, data) : writeWithoutSync(path, data);
            if (!ok) {
                state.SkipWithError("the write failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * writes * int64_t(size));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    fs::remove_all(workFolder());
    fs::create_directories(workFolder());
    const std::vector<size_t> sizes = {4096, 1 << 20};
    std::vector<BenchSide> sides;
    for (size_t size : sizes) {
        sides.push_back({"BM_RenameWithoutSync/" + std::to_string(size),
                         [size](benchmark::State& s) { runWrites(s, size, false); }});
        sides.push_back({"BM_KSFileWriteContents/" + std::to_string(size),
                         [size](benchmark::State& s) { runWrites(s, size, true); }});
    }
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto medians = BenchMediansByName(reporter);
    int writes = writesPerRound();
    std::printf("\nAtomic replacement of one file, %d writes per round, median of %d rounds:\n",
                writes, rounds);
    for (size_t size : sizes) {
        double plainMs = medians["BM_RenameWithoutSync/" + std::to_string(size)] / writes;
        double syncedMs = medians["BM_KSFileWriteContents/" + std::to_string(size)] / writes;
        if (!(plainMs > 0))
            continue;
        std::printf("  %8zu bytes: synced %8.3f ms/write, without sync %8.3f ms/write, "
                    "ratio synced/without %7.1fx\n",
                    size, syncedMs, plainMs, syncedMs / plainMs);
    }
    fs::remove_all(workFolder());
    benchmark::Shutdown();
    return 0;
}
