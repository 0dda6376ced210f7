#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestHome.h"

namespace tervio::test {

// The threads of a running process that leave SIGINT or SIGTERM open, one
// "id name mask" a line, read from /proc by python3, then "waiting N": the
// number of threads waiting in sigwait (the system call rt_sigtimedwait,
// which opens the signals it waits for while it waits). A stop signal may
// be handed to any thread listed, whose default action ends the process
// without its stop; a sound program answers "waiting 1" alone.
inline std::string threadsNotBlockingStopSignals(pid_t pid) {
    return runPython(R"(import os, signal, sys
pid = sys.stdin.read().strip()
wanted = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))
waiting = 0
for tid in sorted(os.listdir('/proc/%s/task' % pid), key=int):
    folder = '/proc/%s/task/%s/' % (pid, tid)
    try:
        status = open(folder + 'status').read()
        name = open(folder + 'comm').read().strip()
        call = open(folder + 'syscall').read().split()[0]
    except (OSError, IndexError):
        continue
    if call == '128':
        waiting += 1
        continue
    line = [l for l in status.splitlines() if l.startswith('SigBlk:')][0]
    mask = int(line.split()[1], 16)
    if mask & wanted != wanted:
        print(tid, name, '%x' % mask)
print('waiting', waiting)
)",
                     std::to_string(pid));
}

// Whether a thread of the running process has this name.
inline bool processHasThreadNamed(pid_t pid, const std::string& name) {
    std::error_code ec;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(folder, ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name)
            return true;
    }
    return false;
}

// While it lives, the programs a test starts preload the library of
// tests/support/EarlyThreadLibrary.c, whose constructor starts a thread
// ("early-thread") before their main() runs: what JavaScriptCore does in a
// build without the sanitizers. The library's path comes from the test
// environment (TERVIO_TEST_EARLY_THREAD_LIBRARY).
class ProgramsStartWithAnEarlyThread {
public:
    static constexpr const char* threadName = "early-thread";
    ProgramsStartWithAnEarlyThread() {
        const char* library = std::getenv("TERVIO_TEST_EARLY_THREAD_LIBRARY");
        if (library && std::filesystem::exists(library)) {
            available_ = true;
            setenv("LD_PRELOAD", library, 1);
        }
    }
    ~ProgramsStartWithAnEarlyThread() {
        if (available_)
            unsetenv("LD_PRELOAD");
    }
    ProgramsStartWithAnEarlyThread(const ProgramsStartWithAnEarlyThread&) = delete;
    ProgramsStartWithAnEarlyThread& operator=(const ProgramsStartWithAnEarlyThread&) = delete;
    bool available() const { return available_; }

private:
    bool available_ = false;
};

} // namespace tervio::test
