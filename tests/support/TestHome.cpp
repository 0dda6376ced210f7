/*
 * Gives tests their paths, file helpers and child processes. The paths come from environment
 * variables read at each call, so they follow the home set for the running test. Both process
 * runners go through capture(), which collects what a shell command prints and turns its wait
 * status into an exit code.
 */
#include "support/TestHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace tervio::test {

std::string testHome() {
    const char* h = std::getenv("TERVIO_HOME");
    return h ? h : "";
}

std::string testSourcePath(const std::string& relative) {
    const char* dir = std::getenv("TERVIO_TEST_SOURCE_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "TERVIO_TEST_SOURCE_DIR is not set: run the tests through ctest\n");
        std::abort();
    }
    return std::string(dir) + "/" + relative;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string writeFileMakingFolders(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}

namespace {

CommandResult capture(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    // A shell that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // For it's the result is 'it'\''s': the quoted part closes, an escaped quote follows, and a
    // new quoted part opens.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandResult runCommand(const std::string& command) {
    return capture(command + " 2>&1");
}

std::string runPython(const std::string& program, const std::string& input) {
    static int counter = 0;
    // The counter keeps the files of several calls in one test apart.
    std::string base = testHome() + "/python-check-" + std::to_string(++counter);
    std::ofstream(base + ".py", std::ios::binary) << program;
    std::ofstream(base + ".in", std::ios::binary) << input;
    return capture("python3 '" + base + ".py' < '" + base + ".in'").output;
}

} // namespace tervio::test
