#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

// Where a benchmark keeps what it builds once and reuses run after run (a
// large store, a prepared home): the folder given by "--cache DIR" or
// TERVIO_BENCH_CACHE, else "tervio-bench-cache" under the temporary folder;
// never beside the benchmark's executable, which may sit in a read-only or
// shared tree. Answers `name` inside that folder (the folder made).
inline std::filesystem::path BenchCacheFolder(int argc, char** argv, const std::string& name) {
    namespace fs = std::filesystem;
    fs::path base;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--cache") == 0)
            base = argv[i + 1];
    if (base.empty())
        if (const char* given = std::getenv("TERVIO_BENCH_CACHE"); given && *given)
            base = given;
    if (base.empty())
        base = fs::temp_directory_path() / "tervio-bench-cache";
    std::error_code ec;
    base = fs::absolute(base, ec);
    fs::create_directories(base, ec);
    return base / name;
}
