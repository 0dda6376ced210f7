#pragma once

#include <sys/types.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace tervio::test {

// The built program (TERVIO_TEST_PROGRAM) run as a child process with a home
// folder of its own and without a window (--headless, no display): its
// standard output is read line by line, its standard error goes to a file. A
// child still running when the object goes is killed.
class HeadlessProgram {
public:
    HeadlessProgram(std::string home, std::vector<std::string> arguments);
    ~HeadlessProgram();
    HeadlessProgram(const HeadlessProgram&) = delete;
    HeadlessProgram& operator=(const HeadlessProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next line of standard output, or nil at its end or after the time.
    std::optional<std::string> readLine(double timeoutSeconds);
    // Reads lines until "Ctrl-C stops"; the two share URLs it printed before.
    bool readShareURLs(double timeoutSeconds);
    const std::string& itemURL() const { return itemURL_; }
    const std::string& fileURL() const { return fileURL_; }
    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }

    void sendSignal(int signal);
    // The exit status once the child has ended within the time (-1 when a
    // signal ended it); nil when it still runs.
    std::optional<int> waitForExit(double timeoutSeconds);
    std::string standardError() const;

private:
    std::string home_;
    std::string stderrPath_;
    pid_t pid_ = -1;
    int stdoutFD_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    std::string itemURL_;
    std::string fileURL_;
    std::future<int> exit_;
    std::optional<int> status_;
};

// The program's item database file below a home folder.
std::string headlessDatabasePath(const std::string& home);
// The HTTP status of a GET of the URL (curl), or 0 when none came.
int headlessStatusOfGet(const std::string& url);

} // namespace tervio::test
