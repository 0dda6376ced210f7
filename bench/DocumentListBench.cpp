// The document list's read of a folder: documentListFromDirURL (entries with
// type, size and date, sorted folders first in a file browser's order)
// against the anchor, a std::filesystem walk that reads the same names,
// sizes and dates and sorts by name. Both read one folder of 5,000 files
// (TERVIO_BENCH_FILES to change) in the system temporary folder; the sides
// take turns over the rounds (5 unless TERVIO_BENCH_ROUNDS says otherwise)
// and the medians are compared at the end. The goal is within 3x.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchRatioReporter.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/text/KSURLExtension.h"

namespace fs = std::filesystem;

namespace {

const fs::path& documentListFolder() {
    static const fs::path folder = fs::temp_directory_path() / "tervio-bench-documentlist";
    return folder;
}

int documentListFileCount() {
    const char* text = std::getenv("TERVIO_BENCH_FILES");
    return std::max(1, text ? std::atoi(text) : 5000);
}

void makeDocumentListFolder(int files) {
    fs::remove_all(documentListFolder());
    fs::create_directories(documentListFolder());
    const char* extensions[] = {"gpx", "kml", "kmz", "csv", "jpg", "trz", "shp", "txt"};
    for (int i = 0; i < files; ++i)
        std::ofstream(documentListFolder() /
                      ("Survey " + std::to_string(i) + "." + extensions[i % 8]))
            << std::string(size_t(64 + i % 512), 'x');
}

struct AnchorEntry {
    std::string name;
    bool folder = false;
    uintmax_t size = 0;
    fs::file_time_type written;
};

void runDocumentList(benchmark::State& state) {
    const std::string url = KSURL::fileURLWithPath(documentListFolder().string());
    size_t count = 0;
    for (auto _ : state) {
        auto list = TRDocumentPickerViewController::documentListFromDirURL(url);
        count = list ? list->size() : 0;
        benchmark::DoNotOptimize(list);
    }
    state.counters["entries"] = double(count);
}

void runFilesystemWalk(benchmark::State& state) {
    size_t count = 0;
    for (auto _ : state) {
        std::vector<AnchorEntry> entries;
        std::error_code ec;
        for (fs::directory_iterator it(documentListFolder(), ec), end; !ec && it != end;
             it.increment(ec)) {
            AnchorEntry entry;
            entry.name = it->path().filename().string();
            if (entry.name.empty() || entry.name[0] == '.')
                continue;
            entry.folder = it->is_directory(ec);
            if (!entry.folder) {
                entry.size = it->file_size(ec);
                entry.written = it->last_write_time(ec);
            }
            entries.push_back(std::move(entry));
        }
        std::sort(entries.begin(), entries.end(), [](const AnchorEntry& a, const AnchorEntry& b) {
            return a.folder != b.folder ? a.folder : a.name < b.name;
        });
        count = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(count);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int rounds = BenchRounds();
    const int files = documentListFileCount();
    makeDocumentListFolder(files);
    RegisterInterleavedRounds(
        {{"BM_FilesystemWalk", runFilesystemWalk}, {"BM_DocumentListFromDirURL", runDocumentList}},
        rounds,
        [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    const double anchor = medians["BM_FilesystemWalk"];
    const double ours = medians["BM_DocumentListFromDirURL"];
    std::printf("\nOne folder of %d files, median of %d rounds:\n", files, rounds);
    std::printf("  std::filesystem walk   %9.3f ms\n", anchor);
    std::printf("  documentListFromDirURL %9.3f ms\n", ours);
    if (anchor > 0)
        std::printf("  ratio ours/walk        %9.2fx (goal: within 3x)\n", ours / anchor);
    fs::remove_all(documentListFolder());
    benchmark::Shutdown();
    return 0;
}
