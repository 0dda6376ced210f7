#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace record_test {

// The built program (TERVIO_TEST_PROGRAM) with "--record ..." as a child
// process in a home folder of its own: its standard output read line by
// line, its standard error to a file. A child still running when the object
// goes is killed.
class RecordingChild {
public:
    RecordingChild(const std::string& home, const std::vector<std::string>& arguments,
                   const std::string& stderrPath) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        const char* program = std::getenv("TERVIO_TEST_PROGRAM");
        std::vector<std::string> argv{program ? program : "", "--record"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TERVIO_HOME=", 12) != 0)
                env.emplace_back(*e);
        env.push_back("TERVIO_HOME=" + home);
        std::vector<char*> argp = pointers(argv);
        std::vector<char*> envp = pointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, argp.data(), envp.data()) !=
            0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~RecordingChild() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    RecordingChild(const RecordingChild&) = delete;
    RecordingChild& operator=(const RecordingChild&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line, or nil at the end of the output or after the time.
    std::optional<std::string> readLine(double timeoutSeconds) {
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::microseconds(int64_t(timeoutSeconds * 1e6));
        for (;;) {
            if (size_t newline = pending_.find('\n'); newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                lines_.push_back(line);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || fd_ < 0)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                close(fd_);
                fd_ = -1;
                if (!pending_.empty()) {
                    lines_.push_back(pending_);
                    pending_.clear();
                    return lines_.back();
                }
                return std::nullopt;
            }
            pending_.append(buffer, size_t(n));
        }
    }
    // Reads until a line starts with the text; answers it.
    std::optional<std::string> readUntil(const std::string& prefix, double timeoutSeconds) {
        while (auto line = readLine(timeoutSeconds))
            if (line->starts_with(prefix))
                return line;
        return std::nullopt;
    }
    // Reads whatever comes until the time is up.
    void readFor(double seconds) {
        auto end =
            std::chrono::steady_clock::now() + std::chrono::microseconds(int64_t(seconds * 1e6));
        for (;;) {
            double left =
                std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !readLine(left))
                return;
        }
    }
    void sendSignal(int signal) {
        if (pid_ > 0 && !status_)
            kill(pid_, signal);
    }
    // The exit status (-1 when a signal ended it) once the child ended and
    // its output was read to the end.
    std::optional<int> waitForExit(double timeoutSeconds) {
        while (readLine(timeoutSeconds)) {
        }
        if (!status_ && pid_ > 0) {
            int raw = 0;
            if (waitpid(pid_, &raw, 0) == pid_)
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        return status_;
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (auto& text : texts)
            result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    std::optional<int> status_;
};

// "Stored point N: lat lng time" and "Restored point N: ..." lines (the
// prefix up to N): the points by number (a later line of the same number
// replaces the earlier).
inline std::vector<std::string> pointsOf(const std::vector<std::string>& lines,
                                         const std::string& prefix) {
    std::vector<std::string> points;
    for (const std::string& line : lines) {
        if (!line.starts_with(prefix))
            continue;
        size_t colon = line.find(": ");
        size_t number = std::stoul(line.substr(prefix.size(), colon - prefix.size()));
        points.resize(number);
        points[number - 1] = line.substr(colon + 2);
    }
    return points;
}

// The track recovery store of a child's home.
inline std::string recoveryStorePath(const std::string& home) {
    return home + "/Library/com.kesora.tervio/database/track_recovery.sdb";
}

} // namespace record_test
