// Zipping and unzipping a folder of mixed files with KSZipArchive, against
// the zip and unzip tools and python's zipfile on the same folder. Every
// side runs as a fresh process (this program runs ours when called with
// "zip" or "unzip"), the sides take turns round by round, and the medians
// of the rounds are compared.
//
//   TERVIO_ZIP_BENCH_MB=212 TERVIO_BENCH_ROUNDS=7 build/bench/bench/bench_ZipArchiveBench
//
// The folder (TERVIO_ZIP_BENCH_MB megabytes, 32 by default) holds files of
// 1 KiB to 1 MiB: random bytes, text-like lines, and files half zeros and
// half random, in nested folders; it is made once in the system temporary
// folder and removed at the end. Each archive made is checked with python's
// zipfile (testzip, names and contents), and so is what each side extracts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"

#include "foundation/zip/KSZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Unset, not a number, zero and negative all give the fallback, as atol answers 0 for text that
// does not start with a number.
long environmentNumber(const char* name, long fallback) {
    const char* v = std::getenv(name);
    long n = v ? std::atol(v) : 0;
    return n > 0 ? n : fallback;
}

uint64_t folderMegabytes() {
    return uint64_t(environmentNumber("TERVIO_ZIP_BENCH_MB", 32));
}

// One fixed path, emptied by makeSource and removed at the end of main, so only one run at a time
// can use it.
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

std::string randomBytes(std::mt19937_64& random, size_t size) {
    std::string bytes(size, '\0');
    // Fills eight bytes a turn; the last turn copies only what is left. For a size of 13 the
    // second turn copies 5 bytes.
    for (size_t i = 0; i < size; i += 8) {
        uint64_t r = random();
        std::memcpy(&bytes[i], &r, std::min<size_t>(8, size - i));
    }
    return bytes;
}

std::string textBytes(std::mt19937_64& random, size_t size) {
    static const char* words[] = {"placemark",     "track",       "waypoint", "polygon",
                                  "altitude",      "category",    "12.3456",  "-98.7654",
                                  "<coordinates>", "</Placemark>"};
    std::string text;
    // The loop can pass `size` by at most 13 bytes, the longest word and its separator after size
    // - 1, so the text never has to grow its buffer.
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random() % 10];
        // One separator in eight on average is a line break.
        text += (random() % 8 == 0) ? '\n' : ' ';
    }
    // Cuts the overshoot, possibly inside a word, so that the file has exactly the size drawn for
    // it.
    text.resize(size);
    return text;
}

// Files of 1 KiB to 1 MiB (spread evenly over the powers of two), taking
// turns: incompressible, text-like twice, half zeros and half random.
void makeSource() {
    // Clears everything in the work folder, the python script and the tool's archive included, so
    // both may only be made after this.
    fs::remove_all(workFolder());
    uint64_t total = folderMegabytes() << 20;
    // A fixed seed, so that runs with the same folder size zip the same names, sizes and bytes.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> exponent(10.0, 20.0);
    uint64_t done = 0;
    for (int n = 0; done < total; ++n) {
        // The exponent is drawn evenly, not the size, so small files are as frequent as large
        // ones: 10 gives 1024 bytes, 13.5 gives 11585, and just under 20 nearly 1 MiB.
        size_t size = size_t(std::pow(2.0, exponent(random)));
        std::string bytes;
        switch (n % 4) {
        case 0:
            bytes = randomBytes(random, size);
            break;
        case 3:
            // The random half takes the odd byte: 1025 bytes become 512 zeros and 513 random ones.
            bytes = std::string(size / 2, '\0') + randomBytes(random, size - size / 2);
            break;
        default:
            bytes = textBytes(random, size);
        }
        char name[64];
        // Spreads the files over nested folders by their number, which also keeps the names
        // unique: file 40 becomes f03/s0/file00040.dat.
        std::snprintf(name, sizeof name, "f%02d/s%d/file%05d.dat", n % 37, n % 5, n);
        writeBytes(sourceFolder() / name, bytes);
        // The last file may pass the total, by less than 1 MiB.
        done += size;
    }
}

// Called at the start of each benchmark run, but the folder is made only on the first. Making it
// again would delete the archives the later sides and checks need.
void ensureSource() {
    static bool made = false;
    if (!made) {
        makeSource();
        made = true;
    }
}

// For the shell. The path must not hold a single quote itself, which would end the quoting early.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Answers the raw status of std::system; callers only compare it with 0, which means that the
// command ran and succeeded.
int shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Set by main before the benchmarks run. The commands read it when they are built, not when the
// sides are registered.
fs::path& selfPath() {
    static fs::path self;
    return self;
}

// The python side and the checks, written once into the work folder.
fs::path pythonScript() {
    // Needs the work folder already made by makeSource, which would delete a script written
    // earlier.
    fs::path script = workFolder() / "zipbench.py";
    // Folder names end in "/" in what walk yields. check-zip compares names without that slash and
    // reads contents for files only; a failed assert ends python with a nonzero status, which
    // python() turns into false.
    if (!fs::exists(script))
        writeBytes(script, R"(import filecmp, os, sys, zipfile
def walk(src):
    for d, dirs, files in os.walk(src):
        dirs.sort()
        rel = os.path.relpath(d, src)
        if rel != '.':
            yield d, rel + '/'
        for f in sorted(files):
            yield os.path.join(d, f), f if rel == '.' else os.path.join(rel, f)
command = sys.argv[1]
if command == 'zip':
    with zipfile.ZipFile(sys.argv[3], 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for path, name in walk(sys.argv[2]):
            z.write(path, name)
elif command == 'unzip':
    zipfile.ZipFile(sys.argv[2]).extractall(sys.argv[3])
elif command == 'check-zip':
    src, archive = sys.argv[2], sys.argv[3]
    z = zipfile.ZipFile(archive)
    assert z.testzip() is None, 'testzip failed'
    wanted = {name: path for path, name in walk(src)}
    assert set(n.rstrip('/') for n in z.namelist()) == set(n.rstrip('/') for n in wanted), 'names differ'
    for name, path in wanted.items():
        if not name.endswith('/'):
            assert z.read(name) == open(path, 'rb').read(), name
elif command == 'check-tree':
    src, out = sys.argv[2], sys.argv[3]
    for path, name in walk(src):
        other = os.path.join(out, name)
        if name.endswith('/'):
            assert os.path.isdir(other), name
        else:
            assert filecmp.cmp(path, other, shallow=False), name
)");
    return script;
}

bool python(const std::string& arguments) {
    return shell("python3 " + quoted(pythonScript()) + " " + arguments) == 0;
}

// Wall time of the whole command, the start of the shell and of the process included, alike for
// each side. -1 stands for a failed command, as no real time is negative.
double timedRun(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    int status = shell(command);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

// One side of an operation: the command that writes `output`, the check of
// what it wrote (after its first round) and how the output is cleared.
struct ProcessSide {
    // "operation/tool". The part before the slash decides the output's suffix in benchSide, and
    // printRatio finds the medians by the full name.
    std::string name;
    // Called anew for each pass to build the command line. That happens before timedRun starts its
    // clock, so an archive or script made on the way is not timed.
    std::function<std::string(const fs::path& output)> command;
    std::function<bool(const fs::path& output)> check;
    std::function<void(const fs::path& output)> clear;
};

BenchSide benchSide(const ProcessSide& side) {
    // Captures a copy of the side: the lists that main loops over are gone by the time the
    // benchmarks run.
    return {side.name, [side](benchmark::State& state) {
                ensureSource();
                // One set for all sides and rounds, as they share this lambda's body.
                static std::set<std::string> checked;
                // zip adds ".zip" to a name without it.
                std::string file = side.name;
                // A slash would name a subfolder. "zip/zip-r" becomes "zip-zip-r.zip", while
                // "unzip/ours" becomes the folder name "unzip-ours".
                std::replace(file.begin(), file.end(), '/', '-');
                fs::path output = workFolder() / (file + (file.starts_with("zip") ? ".zip" : ""));
                for (auto _ : state) {
                    // Needed before each pass: zip would update an archive it finds, and unzip
                    // would ask before overwriting files.
                    side.clear(output);
                    double seconds = timedRun(side.command(output));
                    if (seconds < 0) {
                        state.SkipWithError((side.name + " failed").c_str());
                        return;
                    }
                    // The registration asks for manual time, so only these seconds count and the
                    // clearing above does not.
                    state.SetIterationTime(seconds);
                }
                // insert reports true only the first time a name is added, so the slow check runs
                // once per side. A failed pass has returned above, without using up that one
                // check.
                if (checked.insert(side.name).second && !side.check(output))
                    state.SkipWithError((side.name + ": wrong output").c_str());
                state.SetBytesProcessed(int64_t(folderMegabytes() << 20));
            }};
}

std::string source() {
    return quoted(sourceFolder());
}

// Made with the zip tool on first use and then shared, so that all unzip sides read the same
// archive.
fs::path toolArchive() {
    fs::path zip = workFolder() / "tool.zip";
    if (!fs::exists(zip))
        shell("cd " + source() + " && zip -qr " + quoted(zip) + " .");
    return zip;
}

// An archive made by ours holds the source, and extracts to it with ours
// and with unzip.
bool checkOurArchive(const fs::path& zip) {
    if (!python("check-zip " + source() + " " + quoted(zip)))
        return false;
    fs::path tree = workFolder() / "extracted";
    bool ok = true;
    for (const std::string& command :
         {quoted(selfPath()) + " unzip " + quoted(zip) + " " + quoted(tree),
          "unzip -q " + quoted(zip) + " -d " + quoted(tree)}) {
        // Emptied before each extraction, so that files left by ours cannot make unzip's result
        // look complete.
        fs::remove_all(tree);
        // Once one step has failed, the && skips the remaining commands and checks.
        ok = ok && shell(command) == 0 && python("check-tree " + source() + " " + quoted(tree));
    }
    fs::remove_all(tree);
    return ok;
}

std::vector<ProcessSide> zipSides() {
    auto checkArchive = [](const fs::path& out) {
        return python("check-zip " + source() + " " + quoted(out));
    };
    auto clear = [](const fs::path& out) { fs::remove(out); };
    return {
        {"zip/ours",
         [](const fs::path& out) {
             // This program again: main sees the "zip" argument and goes to runOurSide without
             // starting a benchmark.
             return quoted(selfPath()) + " zip " + source() + " " + quoted(out);
         },
         checkOurArchive, clear},
        {"zip/zip-r",
         [](const fs::path& out) { return "cd " + source() + " && zip -qr " + quoted(out) + " ."; },
         checkArchive, clear},
        {"zip/python",
         [](const fs::path& out) {
             return "python3 " + quoted(pythonScript()) + " zip " + source() + " " + quoted(out);
         },
         checkArchive, clear},
    };
}

std::vector<ProcessSide> unzipSides() {
    auto checkTree = [](const fs::path& out) {
        return python("check-tree " + source() + " " + quoted(out));
    };
    auto clear = [](const fs::path& out) { fs::remove_all(out); };
    return {
        {"unzip/ours",
         [](const fs::path& out) {
             // toolArchive() makes the archive if it is not there yet, while the command is being
             // built and so outside the timing.
             return quoted(selfPath()) + " unzip " + quoted(toolArchive()) + " " + quoted(out);
         },
         checkTree, clear},
        {"unzip/unzip",
         [](const fs::path& out) {
             return "unzip -q " + quoted(toolArchive()) + " -d " + quoted(out);
         },
         checkTree, clear},
        {"unzip/python",
         [](const fs::path& out) {
             return "python3 " + quoted(pythonScript()) + " unzip " + quoted(toolArchive()) + " " +
                    quoted(out);
         },
         checkTree, clear},
    };
}

// Our side of a round, in a process of its own.
int runOurSide(const std::string& command, const std::string& from, const std::string& to) {
    // Stays false for any other command, so the exit status is 1, which timedRun reports as a
    // failed pass.
    bool ok = false;
    if (command == "zip")
        ok = KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
            from, to, "", false, -1, nullptr, nullptr, nullptr);
    else if (command == "unzip")
        ok = KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
            from, "", to, nullptr, nullptr, nullptr);
    return ok ? 0 : 1;
}

void printRatio(const std::map<std::string, double>& medians, const std::string& operation,
                const std::string& anchor) {
    auto ours = medians.find(operation + "/ours");
    auto other = medians.find(operation + "/" + anchor);
    // A side that failed or was filtered out has no median; its line is then left out instead of
    // dividing by zero.
    if (ours == medians.end() || other == medians.end() || other->second <= 0)
        return;
    // Below 1 ours is faster: 500 ms against 400 ms gives 1.25.
    std::printf("%-5s  ours %8.1f ms   %-6s %8.1f ms   ratio ours/%s %.2f\n", operation.c_str(),
                ours->second, anchor.c_str(), other->second, anchor.c_str(),
                ours->second / other->second);
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the benchmark library starts: in this mode the process is a single pass of
    // our side, timed from outside.
    if (argc == 4 && (std::strcmp(argv[1], "zip") == 0 || std::strcmp(argv[1], "unzip") == 0))
        return runOurSide(argv[1], argv[2], argv[3]);
    // The absolute path of the running program, so that the child commands work however the
    // program was called.
    selfPath() = fs::canonical("/proc/self/exe");
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds(5);
    auto configure = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    };
    // Each operation is registered on its own, so the sides take turns within zip and within
    // unzip, and the two are not mixed.
    for (const auto& sides : {zipSides(), unzipSides()}) {
        std::vector<BenchSide> registered;
        for (const auto& side : sides)
            registered.push_back(benchSide(side));
        RegisterInterleavedRounds(registered, rounds, configure);
    }
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto medians = BenchMediansByName(reporter);
    std::printf("\nfolder: %llu MB of mixed files; medians of %d rounds, each side a fresh "
                "process\n",
                static_cast<unsigned long long>(folderMegabytes()), rounds);
    printRatio(medians, "zip", "zip-r");
    printRatio(medians, "zip", "python");
    printRatio(medians, "unzip", "unzip");
    printRatio(medians, "unzip", "python");
    fs::remove_all(workFolder());
    return 0;
}
