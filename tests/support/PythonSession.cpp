/*
 * Talks to a single python3 child over a Unix stream socket pair, in length-prefixed blocks. The
 * constructor spawns the child with one socket end as its stdin and stdout; run() sends a whole
 * request, then reads a length line and that many bytes through pending_. When an exchange fails,
 * stop() closes the socket and reaps the child, and later runs answer an empty string. The session
 * has no lock of its own, so runPythonInSharedSession() puts its callers behind a mutex.
 */
#include "support/PythonSession.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tervio::test {

namespace {

// Each request is "<length>\n<program><length>\n<input>"; each answer
// "<length>\n<output>". The program sees the input as its standard input
// and writes its standard output into the answer.
constexpr const char* kSessionDriver = R"PY(
import gc, io, sys, traceback
requests, answers = sys.stdin.buffer, sys.stdout.buffer
own_stdin, own_stdout = sys.stdin, sys.stdout
def block():
    header = requests.readline()
    return None if not header else requests.read(int(header))
while True:
    program = block()
    data = block()
    if program is None or data is None:
        break
    captured = io.BytesIO()
    sys.stdin = io.TextIOWrapper(io.BytesIO(data), encoding='utf-8', errors='surrogateescape')
    sys.stdout = io.TextIOWrapper(captured, encoding='utf-8', errors='surrogateescape',
                                  write_through=True)
    scope = {'__name__': '__main__'}
    try:
        exec(compile(program.decode('utf-8'), '<check>', 'exec'), scope)
    except SystemExit:
        pass
    except BaseException:
        traceback.print_exc()
    finally:
        sys.stdout.flush()
        output = captured.getvalue()
        sys.stdout.detach()
        sys.stdin, sys.stdout = own_stdin, own_stdout
        scope.clear()
        gc.collect()
    answers.write(b'%d\n' % len(output) + output)
    answers.flush()
)PY";

} // namespace

PythonSession::PythonSession() {
    int pair[2];
    // Close-on-exec keeps the child from inheriting our end. If it held a copy, closing ours would
    // never show it an end of input. The dup2 copies on 0 and 1 lose the flag and survive the
    // exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"),
                    const_cast<char*>(kSessionDriver), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    // Our copy of the child's end is closed by now, so recv() reports the end of the stream once
    // the child exits.
    if (rc != 0) {
        ::close(pair[0]);
        return;
    }
    pid_ = pid;
    socket_ = pair[0];
}

PythonSession::~PythonSession() {
    stop();
}

void PythonSession::stop() {
    // Closing comes before waiting: the driver blocks in readline() until its input ends, so
    // waitpid() first would hang.
    if (socket_ >= 0)
        ::close(socket_); // the driver reads the end and leaves
    socket_ = -1;
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

bool PythonSession::sendAll(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to an ended child into an error return instead of a SIGPIPE
        // that kills the test program.
        ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

bool PythonSession::receiveExactly(size_t count, std::string* bytes) {
    char buffer[65536];
    while (pending_.size() < count) {
        ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending_.append(buffer, size_t(n));
    }
    bytes->assign(pending_, 0, count);
    pending_.erase(0, count);
    return true;
}

bool PythonSession::receiveLine(std::string* line) {
    char buffer[256];
    size_t end;
    // One recv() may bring more than the line: with "5\nhello" pending, line becomes "5" and
    // "hello" stays for receiveExactly().
    while ((end = pending_.find('\n')) == std::string::npos) {
        ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending_.append(buffer, size_t(n));
    }
    line->assign(pending_, 0, end);
    pending_.erase(0, end + 1);
    return true;
}

std::string PythonSession::run(const std::string& program, const std::string& input) {
    if (socket_ < 0)
        return "";
    // Sizes count bytes: program "print(1)" with empty input goes out as "8\nprint(1)0\n".
    std::string request = std::to_string(program.size()) + "\n" + program +
                          std::to_string(input.size()) + "\n" + input;
    std::string header, output;
    // The order matters: the length is parsed only after receiveLine() has filled header. A
    // failure midway leaves the stream position unknown, so the session ends.
    if (!sendAll(request) || !receiveLine(&header) ||
        !receiveExactly(std::strtoull(header.c_str(), nullptr, 10), &output)) {
        stop();
        return "";
    }
    return output;
}

std::string runPythonInSharedSession(const std::string& program, const std::string& input) {
    static std::mutex lock;
    static PythonSession session;
    // Held for the whole exchange, so one caller cannot read another's answer.
    std::lock_guard<std::mutex> hold(lock);
    return session.run(program, input);
}

} // namespace tervio::test
