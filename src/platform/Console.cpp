/*
 * Writes whole lines to standard error, or to a replacement sink when one is set, with one mutex
 * covering both the choice and the output.
 */
#include "platform/Console.h"

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex& consoleMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::function<void(const std::string&)>& consoleSink() {
    static auto* sink = new std::function<void(const std::string&)>();
    return *sink;
}
} // namespace

void consoleWriteLine(const std::string& line) {
    std::lock_guard lock(consoleMutex());
    if (consoleSink()) {
        // Runs with the mutex held, so a sink must not write console lines itself.
        consoleSink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void setConsoleSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(consoleMutex());
    consoleSink() = std::move(sink);
}

} // namespace platform
