#include "app/startup/TRStopSignals.h"

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/log/KSFileLog.h"

sigset_t TRStopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void TRBlockStopSignals() {
    sigset_t set = TRStopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

extern "C" void TRBlockStopSignalsAtPreinit(int, char**, char**) {
    TRBlockStopSignals();
}

namespace {

// The blocked mask of a thread, from the "SigBlk:" line of its status.
bool stopSignalsBlockedByThreadStatus(const std::string& status) {
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("SigBlk:", 0) != 0)
            continue;
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        auto bit = [](int signal) { return 1ULL << (signal - 1); };
        return (mask & bit(SIGINT)) && (mask & bit(SIGTERM));
    }
    return false;
}

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

bool TRStopSignalsBlockedInEveryThread(std::string* unblocked) {
    bool all = true;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string status = readWhole(task.path() / "status");
        if (status.empty() || stopSignalsBlockedByThreadStatus(status))
            continue;
        all = false;
        if (unblocked) {
            std::string name = readWhole(task.path() / "comm");
            while (!name.empty() && name.back() == '\n')
                name.pop_back();
            *unblocked += task.path().filename().string() + " " + name + "\n";
        }
    }
    return all;
}

void TRTakeStopSignals(std::function<void(int signal)> onStop) {
    // Blocked here too, so a caller that forgot the early block still
    // leaves no window in this thread.
    TRBlockStopSignals();
    std::thread([onStop = std::move(onStop)] {
        // Looked at from here, off the caller's way (the window's first
        // frame waits for nothing of it); a signal that comes meanwhile
        // waits, blocked, for the sigwait below.
        std::string unblocked;
        if (!TRStopSignalsBlockedInEveryThread(&unblocked))
            KSLogError("Threads that do not block SIGINT and SIGTERM: %@", unblocked);
        sigset_t set = TRStopSignalSet();
        for (;;) {
            int received = 0;
            if (sigwait(&set, &received) != 0)
                continue;
            KSLog("Stop signal %d received", received);
            onStop(received);
        }
    }).detach();
}
