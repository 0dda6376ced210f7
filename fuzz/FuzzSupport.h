#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Helpers shared by the fuzz targets. Each target defines
// LLVMFuzzerTestOneInput; libFuzzer drives it in the fuzz build, and
// ReplayMain.cpp feeds it the seed corpus in the test build.
namespace tervio::fuzz {

// A scratch folder of the process, made on first use under the system's
// temporary folder and removed at exit. It is also the program's home
// (TERVIO_HOME), so nothing the library writes lands in the user's folders.
const std::string& scratchFolder();

// Writes the bytes to a file of that name in the scratch folder (replacing
// it) and answers its path.
std::string writeScratchFile(std::string_view name, const uint8_t* data, size_t size);

// The whole content of a file ("" when it cannot be read): oracles compare a
// file before and after a read-only use.
std::string readWholeFile(const std::string& path);

// A new, empty folder inside the scratch folder.
std::string freshFolder();

// Removes a file or a folder tree without following links.
void removeTree(const std::string& path);

// The oracle of readers given one input file in a fresh folder: the file
// still holds exactly the input and nothing else was left in the folder.
// Removes the folder afterwards.
void checkFolderHoldsOnlyTheUnchangedInput(const std::string& folder, const std::string& path,
                                           const uint8_t* data, size_t size);

// Reports a broken oracle and aborts, which both drivers count as a crash.
[[noreturn]] void oracleFailed(const char* file, int line, const char* condition);
// The same, showing two texts that should have been equal.
[[noreturn]] void textsDiffer(const char* file, int line, const char* condition, std::string_view a,
                              std::string_view b);

inline std::string_view textOf(std::string_view s) {
    return s;
}
template <typename T> std::string_view textOf(const std::optional<T>& s) {
    return s ? std::string_view(*s) : std::string_view("(nil)");
}

} // namespace tervio::fuzz

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::tervio::fuzz::oracleFailed(__FILE__, __LINE__, #condition);                          \
    } while (false)

// Two texts (or optional texts) that must be equal; both are shown when not.
#define FUZZ_CHECK_TEXT(a, b)                                                                      \
    do {                                                                                           \
        const auto& fuzzA = (a);                                                                   \
        const auto& fuzzB = (b);                                                                   \
        if (!(fuzzA == fuzzB))                                                                     \
            ::tervio::fuzz::textsDiffer(__FILE__, __LINE__, #a " == " #b,                          \
                                        ::tervio::fuzz::textOf(fuzzA),                             \
                                        ::tervio::fuzz::textOf(fuzzB));                            \
    } while (false)
