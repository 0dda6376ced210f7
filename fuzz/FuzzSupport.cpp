/*
 * Keeps the files of a fuzz process under one temporary folder and ends the process when a check
 * fails. The first call of scratchFolder makes the folder and points TERVIO_HOME at it, so it has
 * to come before library code that looks up its home. Failures print to stderr and abort, which
 * skips exit handlers, so the scratch folder stays on disk after a failed run.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tervio::fuzz {

namespace {

std::string makeScratchFolder() {
    // mkdtemp overwrites the six X's in place, so the pattern needs a writable buffer and
    // afterwards holds the real folder name.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/tervio-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("tervio fuzz: mkdtemp");
        std::abort();
    }
    setenv("TERVIO_HOME", pattern.c_str(), 1);
    return pattern;
}

} // namespace

const std::string& scratchFolder() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string* folder = [] {
        auto* path = new std::string(makeScratchFolder());
        // A handler for atexit cannot capture, so it asks for the folder again; by then the static
        // is set and no second folder is made.
        std::atexit([] { removeTree(scratchFolder()); });
        return path;
    }();
    return *folder;
}

// The name may lead into a subfolder, as "f-abc123/x" does, but that folder must already exist
// because the stream creates none.
std::string writeScratchFile(std::string_view name, const uint8_t* data, size_t size) {
    std::string path = scratchFolder() + "/" + std::string(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    // Closing first flushes the buffer, so a write that fails only then still shows in the test
    // below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "tervio fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string freshFolder() {
    std::string pattern = scratchFolder() + "/f-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("tervio fuzz: mkdtemp");
        std::abort();
    }
    return pattern;
}

void removeTree(const std::string& path) {
    // With the error code a failed removal is ignored instead of throwing, which matters inside
    // the exit handler.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void checkFolderHoldsOnlyTheUnchangedInput(const std::string& folder, const std::string& path,
                                           const uint8_t* data, size_t size) {
    FUZZ_CHECK(readWholeFile(path) == std::string(reinterpret_cast<const char*>(data), size));
    // The count does not descend: the input alone gives 1, and one side file or subfolder makes it
    // 2.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    FUZZ_CHECK(entries == 1);
    removeTree(folder);
}

void oracleFailed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: fuzz oracle failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

void textsDiffer(const char* file, int line, const char* condition, std::string_view a,
                 std::string_view b) {
    std::fprintf(stderr, "%s:%d: fuzz oracle failed: %s\n  left:  \"%.*s\"\n  right: \"%.*s\"\n",
                 file, line, condition, int(a.size()), a.data(), int(b.size()), b.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace tervio::fuzz
