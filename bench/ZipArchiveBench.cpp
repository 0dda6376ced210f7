// Zipping and unzipping a folder of mixed files with KSZipArchive, against
// the zip and unzip tools on the same folder.
//
//   TERVIO_ZIP_BENCH_MB=200 build/bench/bench/bench_ZipArchiveBench
//
// The folder (TERVIO_ZIP_BENCH_MB megabytes, 200 by default) holds text-like
// files, random bytes, runs of zeros and many small files; it is made once in
// the system temporary folder and removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "foundation/zip/KSZipArchive.h"

namespace fs = std::filesystem;

namespace {

uint64_t folderMegabytes() {
    const char* v = std::getenv("TERVIO_ZIP_BENCH_MB");
    long mb = v ? std::atol(v) : 200;
    return uint64_t(mb > 0 ? mb : 200);
}

const fs::path& workFolder() {
    static const fs::path folder = fs::temp_directory_path() / "tervio-zip-bench";
    return folder;
}

fs::path sourceFolder() {
    return workFolder() / "source";
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A quarter each: text-like lines, random bytes, zeros, small files.
void makeSource() {
    fs::remove_all(workFolder());
    uint64_t total = folderMegabytes() << 20;
    uint64_t quarter = total / 4;
    std::mt19937_64 random(42);
    const char* words[] = {"placemark", "track",   "waypoint", "polygon",       "altitude",
                           "category",  "12.3456", "-98.7654", "<coordinates>", "</Placemark>"};
    constexpr uint64_t kFileSize = 8 << 20;
    int n = 0;
    for (uint64_t done = 0; done < quarter; done += kFileSize, ++n) {
        std::string text;
        text.reserve(kFileSize);
        while (text.size() < kFileSize) {
            text += words[random() % 10];
            text += (random() % 8 == 0) ? '\n' : ' ';
        }
        writeBytes(sourceFolder() / "text" / ("doc" + std::to_string(n) + ".kml"), text);
    }
    for (uint64_t done = 0; done < quarter; done += kFileSize, ++n) {
        std::string bytes(kFileSize, '\0');
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            uint64_t r = random();
            std::memcpy(&bytes[i], &r, 8);
        }
        writeBytes(sourceFolder() / "photos" / ("img" + std::to_string(n) + ".jpg"), bytes);
    }
    writeBytes(sourceFolder() / "db" / "data.sdb", std::string(quarter, '\0'));
    constexpr uint64_t kSmall = 16 << 10;
    for (uint64_t done = 0; done < quarter; done += kSmall, ++n) {
        std::string bytes(kSmall, char('a' + n % 26));
        writeBytes(sourceFolder() / "item" / std::to_string(n % 64) /
                       ("f" + std::to_string(n) + ".dat"),
                   bytes);
    }
}

void ensureSource() {
    static bool made = false;
    if (!made) {
        makeSource();
        made = true;
    }
}

int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::map<std::string, double>& secondsByName() {
    static std::map<std::string, double> times;
    return times;
}

template <typename F> void timed(benchmark::State& state, const std::string& name, F&& body) {
    double best = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = body();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!ok)
            state.SkipWithError("the operation failed");
        best = std::min(best, seconds);
    }
    secondsByName()[name] = best;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folderMegabytes() << 20));
}

void BM_ZipFolderKSZipArchive(benchmark::State& state) {
    ensureSource();
    fs::path zip = workFolder() / "ours.zip";
    timed(state, "zip ours", [&] {
        fs::remove(zip);
        return KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
            sourceFolder().string(), zip.string(), "", false, -1, nullptr, nullptr, nullptr);
    });
    state.counters["archive_MB"] = double(fs::file_size(zip)) / (1 << 20);
}

void BM_ZipFolderZipTool(benchmark::State& state) {
    ensureSource();
    fs::path zip = workFolder() / "tool.zip";
    timed(state, "zip tool", [&] {
        fs::remove(zip);
        return shell("cd '" + sourceFolder().string() + "' && zip -qr '" + zip.string() + "' .") ==
               0;
    });
    state.counters["archive_MB"] = double(fs::file_size(zip)) / (1 << 20);
}

void BM_UnzipKSZipArchive(benchmark::State& state) {
    ensureSource();
    fs::path zip = workFolder() / "tool.zip";
    if (!fs::exists(zip))
        shell("cd '" + sourceFolder().string() + "' && zip -qr '" + zip.string() + "' .");
    fs::path out = workFolder() / "out-ours";
    timed(state, "unzip ours", [&] {
        fs::remove_all(out);
        return KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
            zip.string(), "", out.string(), nullptr, nullptr, nullptr);
    });
    fs::remove_all(out);
}

void BM_UnzipUnzipTool(benchmark::State& state) {
    ensureSource();
    fs::path zip = workFolder() / "tool.zip";
    if (!fs::exists(zip))
        shell("cd '" + sourceFolder().string() + "' && zip -qr '" + zip.string() + "' .");
    fs::path out = workFolder() / "out-tool";
    timed(state, "unzip tool", [&] {
        fs::remove_all(out);
        return shell("unzip -q '" + zip.string() + "' -d '" + out.string() + "'") == 0;
    });
    fs::remove_all(out);
}

BENCHMARK(BM_ZipFolderKSZipArchive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZipFolderZipTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UnzipKSZipArchive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UnzipUnzipTool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& t = secondsByName();
    std::printf("\nfolder: %llu MB of mixed files (best of the runs)\n",
                static_cast<unsigned long long>(folderMegabytes()));
    for (const char* op : {"zip", "unzip"}) {
        std::string ours = std::string(op) + " ours", tool = std::string(op) + " tool";
        if (t.count(ours) && t.count(tool))
            std::printf("%-5s  KSZipArchive %.3f s   %s tool %.3f s   ratio ours/tool %.2f\n", op,
                        t[ours], op, t[tool], t[ours] / t[tool]);
    }
    fs::remove_all(workFolder());
    return 0;
}
