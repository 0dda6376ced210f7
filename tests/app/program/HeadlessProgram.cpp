/*
 * Runs the program as a child process without a display and lets a test read its output, signal it
 * and wait for its end. The constructor spawns it with standard output on a pipe and standard
 * error in a file, and a separate thread waits for it to exit. Reading goes through one buffer,
 * from which readLine cuts whole lines and readShareURLs picks two addresses. If the start fails,
 * no process ID is stored, and signalling and waiting then do nothing.
 */
#include "app/program/HeadlessProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/TestHome.h"

// POSIX defines this variable but leaves its declaration to the program that uses it.
extern char** environ;

namespace tervio::test {

namespace {

std::string programPath() {
    const char* path = std::getenv("TERVIO_TEST_PROGRAM");
    return path ? path : "";
}

// The test's environment with the child's own home and no display: on a
// desktop the program would otherwise open its window.
std::vector<std::string> childEnvironment(const std::string& home) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // The compared lengths include the equals sign, so only these exact names are dropped: a
        // variable that merely begins with DISPLAY stays.
        if (std::strncmp(*entry, "TERVIO_HOME=", 12) != 0 &&
            std::strncmp(*entry, "DISPLAY=", 8) != 0 &&
            std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
            environment.emplace_back(*entry);
    }
    // The inherited value was left out above, so the child finds this variable once and cannot
    // pick up the test's own home.
    environment.push_back("TERVIO_HOME=" + home);
    return environment;
}

// The pointers lead into the strings themselves, so the vector must outlive them and stay
// unchanged. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

HeadlessProgram::HeadlessProgram(std::string home, std::vector<std::string> arguments)
    : home_(std::move(home)) {
    // Counts the runs of this test process, so each child writes to a standard error file of its
    // own.
    static int runs = 0;
    stderrPath_ = testHome() + "/program-stderr-" + std::to_string(++runs) + ".txt";
    int pipeFDs[2];
    // Close-on-exec keeps both pipe ends out of other children, where a stray write end would hold
    // back the end of the output. The copy made by dup2 below loses the flag, so this child keeps
    // its standard output.
    if (pipe2(pipeFDs, O_CLOEXEC) != 0)
        return;
    // Told to stay headless as well: the toolkit may find a display by
    // other ways than the variables.
    std::vector<std::string> argv{programPath(), "--headless"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = childEnvironment(home_);
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> environmentPointers = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child starts with no signal blocked, whatever this thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // Returns an error number instead of setting errno; 0 means the child was started.
    int failed = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                             environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child has its own copy. If the parent kept this end open, reading would never reach the
    // end of the output after the child is gone.
    close(pipeFDs[1]);
    if (failed != 0) {
        close(pipeFDs[0]);
        return;
    }
    pid_ = pid;
    stdoutFD_ = pipeFDs[0];
    // The wait for the child's end runs on a thread of its own, so a test
    // can bound it in time without polling.
    exit_ = std::async(std::launch::async, [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The exit code for a normal end, so exit(3) gives 3; a child ended by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
}

HeadlessProgram::~HeadlessProgram() {
    // A timeout of 0 only looks. A child still running is killed and then waited for, so no
    // process outlives the object.
    if (pid_ > 0 && !waitForExit(0)) {
        kill(pid_, SIGKILL);
        exit_.wait();
    }
    if (stdoutFD_ >= 0)
        close(stdoutFD_);
}

std::optional<std::string> HeadlessProgram::readLine(double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    while (true) {
        // The buffer is searched before the clock is looked at, so a line already received is
        // returned even when the time is up. From "a\nb" the call returns "a" and keeps "b" until
        // its newline arrives.
        if (size_t newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            lines_.push_back(line);
            return line;
        }
        if (stdoutFD_ < 0)
            return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{stdoutFD_, POLLIN, 0};
        // A timeout or an interruption goes back to the top, where the deadline decides whether to
        // wait again.
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = read(stdoutFD_, buffer, sizeof buffer);
        // At the end of the output or on an error the pipe is closed and marked with -1; the next
        // pass then returns nothing instead of polling.
        if (got <= 0) {
            close(stdoutFD_);
            stdoutFD_ = -1;
            continue;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

bool HeadlessProgram::readShareURLs(double timeoutSeconds) {
    auto start = std::chrono::steady_clock::now();
    while (true) {
        double spent =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // All lines share one time limit: with 10 seconds allowed and 4 spent, the next line gets
        // 6.
        std::optional<std::string> line = readLine(timeoutSeconds - spent);
        if (!line)
            return false;
        // Searching backwards from position 0 matches only at the start of the line; the prefix is
        // 12 characters long, and the address is the rest.
        if (line->rfind("Item share: ", 0) == 0)
            itemURL_ = line->substr(12);
        else if (line->rfind("File share: ", 0) == 0)
            fileURL_ = line->substr(12);
        else if (*line == "Ctrl-C stops")
            return !itemURL_.empty() && !fileURL_.empty();
    }
}

void HeadlessProgram::sendSignal(int signal) {
    // Once the exit status is known the child has been reaped and its number may belong to another
    // process, so nothing is sent.
    if (pid_ > 0 && !status_)
        kill(pid_, signal);
}

std::optional<int> HeadlessProgram::waitForExit(double timeoutSeconds) {
    if (status_ || pid_ <= 0)
        return status_;
    auto wait = std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
    if (exit_.wait_for(wait) != std::future_status::ready)
        return std::nullopt;
    // A future gives its value only once, so the status is stored and later calls return it from
    // there.
    status_ = exit_.get();
    return status_;
}

std::string HeadlessProgram::standardError() const {
    return readFile(stderrPath_);
}

std::string headlessDatabasePath(const std::string& home) {
    return home + "/Library/com.kesora.tervio/database/data.sdb";
}

int headlessStatusOfGet(const std::string& url) {
    // The body is thrown away and only the status code is printed, such as 404. Without an answer
    // curl prints 000, which becomes 0. The quoting keeps characters like & in the address from
    // the shell.
    CommandResult result =
        runCommand("curl -s -o /dev/null --max-time 20 -w '%{http_code}' " + shellQuoted(url));
    return std::atoi(result.output.c_str());
}

} // namespace tervio::test
