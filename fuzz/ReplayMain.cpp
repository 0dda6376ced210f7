// Replays files through a fuzz target without libFuzzer: the test build
// (g++ with the sanitizers) runs every seed and reproducer this way, so a
// fault once found stays found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The same bound on one allocation as libFuzzer's default malloc limit: a
// parser asked by its input for more than this has a fault, not a big file.
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=2048:allocator_may_return_null=0";
}

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    } else {
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : inputsOf(argv[i])) {
            std::printf("replaying %s\n", file.c_str());
            std::fflush(stdout);
            auto bytes = readBytes(file);
            // A copy of exactly the input's size, so that reads past the end
            // are caught as they are under libFuzzer.
            std::vector<uint8_t> exact(bytes.begin(), bytes.end());
            static const uint8_t none = 0; // libFuzzer never passes a null pointer either
            LLVMFuzzerTestOneInput(exact.empty() ? &none : exact.data(), exact.size());
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "no input files\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
