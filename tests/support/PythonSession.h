#pragma once

#include <string>
#include <sys/types.h>

namespace tervio::test {

// One python3 process that runs many check programs, one after the other,
// so a test that checks many rounds starts python once instead of once
// per round. run() has runPython's contract: the program reads `input`
// from sys.stdin and answers what it printed. Each program runs in fresh
// globals that are cleared and collected after it, so nothing it opened
// (a database connection, a file) stays open into the next round.
// A program's exception is printed to standard error, as python would.
class PythonSession {
public:
    PythonSession();
    ~PythonSession();
    PythonSession(const PythonSession&) = delete;
    PythonSession& operator=(const PythonSession&) = delete;

    // "" when the process could not be started or has ended.
    std::string run(const std::string& program, const std::string& input = "");

private:
    bool sendAll(const std::string& bytes);
    bool receiveLine(std::string* line);
    bool receiveExactly(size_t count, std::string* bytes);
    void stop();

    pid_t pid_ = -1;
    int socket_ = -1;
    std::string pending_; // bytes received beyond the last answer read
};

// runPython's contract through one session that lives as long as the test
// program, for the many small checks of a suite (say, python3's sqlite3
// over the store after each step). Callers may be on any thread.
std::string runPythonInSharedSession(const std::string& program, const std::string& input = "");

} // namespace tervio::test
