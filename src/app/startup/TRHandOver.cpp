#include "app/startup/TRHandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Value.h"

namespace {

constexpr const char* kHandOverSocketName = "tervio.socket";
constexpr std::string_view kHandOverRequestWord = "hand-over/2";
// The request's line, once the sender is connected.
constexpr double kHandOverRequestSeconds = 5;
// The main loop takes a request up at once unless it is busy; the sender
// gives up after kTRHandOverWaitSeconds, so waiting longer helps no one.
constexpr double kHandOverTakeUpSeconds = kTRHandOverWaitSeconds + 5;
// The sender's confirmation: it answers at once while it waits.
constexpr double kHandOverConfirmSeconds = 2;
// After the confirmation the running program copies the files, which may
// be large: the sender waits for that longer.
constexpr double kHandOverAnswerSeconds = 300;
// An answer is one short line: it fits in any socket's buffer.
constexpr double kHandOverSendAnswerSeconds = 2;

using HandOverClock = std::chrono::steady_clock;

HandOverClock::time_point handOverDeadline(double seconds) {
    return HandOverClock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
}

int handOverMillisecondsLeft(HandOverClock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HandOverClock::now());
    return int(std::max<int64_t>(0, left.count()));
}

// ---- The running program's state, shared by its listener, its connection
// threads and its main loop. Lives as long as the process.

struct HandOverServer {
    std::mutex mutex;
    std::condition_variable slotFreed;
    bool stopping = false;
    int connections = 0;
    // Readable from the stop on: wakes every wait on a socket.
    int stopFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    TRHandOverHandler handler;
};

HandOverServer& handOverServer() {
    static auto* server = new HandOverServer;
    return *server;
}

// A stop signal sent but not yet taken by the thread that takes them counts
// as a stop already: the request came after it.
bool handOverStopSignalPending() {
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1;
}

bool handOverIsStopping() {
    HandOverServer& server = handOverServer();
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        if (server.stopping)
            return true;
    }
    return handOverStopSignalPending();
}

// What ended a wait.
enum class HandOverEvent { Ready, Stopping, Other, Late };

// Waits until the descriptor is ready for `events`, the stop begins,
// `other` (when not -1) becomes readable, or the deadline passes.
HandOverEvent handOverWait(int fd, short events, HandOverClock::time_point deadline,
                           int other = -1) {
    for (;;) {
        pollfd p[3] = {{fd, events, 0}, {handOverServer().stopFD, POLLIN, 0}, {other, POLLIN, 0}};
        int n = ::poll(p, other >= 0 ? 3 : 2, handOverMillisecondsLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return HandOverEvent::Late;
        if (p[1].revents)
            return HandOverEvent::Stopping;
        if (other >= 0 && p[2].revents)
            return HandOverEvent::Other;
        return HandOverEvent::Ready;
    }
}

// Client and server wait alike; the later start has no stop to wake it, so
// its waits take only the socket (the stop descriptor stays unreadable).
bool handOverWriteAll(int fd, const std::string& bytes, HandOverClock::time_point deadline) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, handOverMillisecondsLeft(deadline)) > 0)
                continue;
        }
        return false;
    }
    return true;
}

// One line without its end. Nil at the deadline, at the end of the stream
// before a line end, past the limit, or (when `stopped` is given) once the
// stop begins, which sets `*stopped`. Reads a byte at a time past what it
// needs never: the caller reads the next line from the same socket.
std::optional<std::string> handOverReadLine(int fd, HandOverClock::time_point deadline,
                                            size_t limit, bool* stopped = nullptr) {
    std::string line;
    char buffer[4096];
    for (;;) {
        // Peek, then take only up to the line's end.
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_PEEK);
        if (n > 0) {
            const char* end = static_cast<const char*>(std::memchr(buffer, '\n', size_t(n)));
            size_t take = end ? size_t(end - buffer) + 1 : size_t(n);
            ssize_t taken = ::recv(fd, buffer, take, 0);
            if (taken != ssize_t(take))
                return std::nullopt;
            line.append(buffer, end ? take - 1 : take);
            if (line.size() > limit)
                return std::nullopt;
            if (end)
                return line;
            continue;
        }
        if (n == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::nullopt;
        if (!stopped) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, handOverMillisecondsLeft(deadline)) > 0)
                continue;
            return std::nullopt;
        }
        HandOverEvent event = handOverWait(fd, POLLIN, deadline);
        if (event == HandOverEvent::Ready)
            continue;
        *stopped = event == HandOverEvent::Stopping;
        return std::nullopt;
    }
}

// The socket's address. A home whose path is too long for an address is
// reached through its open folder's entry in /proc, which the kernel
// follows like the folder itself; `folder` is then that folder (else -1)
// and must stay open while the address is used.
bool handOverAddress(sockaddr_un* address, int* folder, std::string* failure) {
    *folder = -1;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::string path = TRHandOverSocketPath();
    if (path.size() >= sizeof address->sun_path) {
        std::string home = platform::paths::home();
        *folder = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*folder < 0) {
            *failure = KSFormat("cannot open the home folder %@: %s", home, std::strerror(errno));
            return false;
        }
        path = KSFormat("/proc/self/fd/%d/%s", *folder, kHandOverSocketName);
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// ---- The request's words

bool handOverByteStaysPlain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

void handOverAppendEncoded(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : value) {
        if (handOverByteStaysPlain(c)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

int handOverHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::string> handOverDecoded(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '%') {
            if (i + 2 >= value.size())
                return std::nullopt;
            int high = handOverHexDigit(value[i + 1]);
            int low = handOverHexDigit(value[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += char(high * 16 + low);
            i += 2;
        } else if (handOverByteStaysPlain(c)) {
            out += char(c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// ---- The running program's end of one connection

std::string handOverNotTakenMessage() {
    return KSFormat("the program running on the home folder %@ is stopping: the files and links "
                    "were not taken; start it again once it has ended",
                    platform::paths::home());
}

void handOverSendAnswer(int fd, const TRHandOverAnswer& answer) {
    if (!handOverWriteAll(fd, answer.toJSON() + "\n", handOverDeadline(kHandOverSendAnswerSeconds)))
        KSLogError("The answer to a hand-over could not be sent");
}

void handOverAnswerNotTaken(int fd) {
    KSLog("A hand-over that came during the stop was not taken");
    handOverSendAnswer(fd, {false, handOverNotTakenMessage()});
}

// Removes copies nobody will open.
void handOverDiscard(const TRHandOverReceived& received) {
    for (const auto& copy : received.copies)
        ::unlink(KSURL::path(copy.second).c_str());
}

// A signal from the main loop to a connection's thread.
struct HandOverMainStep {
    enum class State { Waiting, Running, Done, Abandoned };
    State state = State::Waiting; // under the server's mutex
    TRHandOverAnswer answer;
    int readyFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~HandOverMainStep() {
        if (readyFD >= 0)
            ::close(readyFD);
    }
    void signal() const {
        uint64_t one = 1;
        (void)!::write(readyFD, &one, sizeof one);
    }
};

// Waits until the main loop has run its step, the stop begins (a step not
// yet begun is then abandoned; one running is waited for), the sender hangs
// up (when `sender` is given), or the deadline passes (the step is
// abandoned). Answers whether the step ran.
bool handOverAwaitMainStep(HandOverMainStep& step, int sender, HandOverClock::time_point deadline,
                           bool* stopped) {
    HandOverServer& server = handOverServer();
    int watched = sender >= 0 ? sender : step.readyFD;
    for (;;) {
        HandOverEvent event = handOverWait(watched, POLLIN, deadline, step.readyFD);
        std::unique_lock<std::mutex> lock(server.mutex);
        if (step.state == HandOverMainStep::State::Done)
            return true;
        if (step.state == HandOverMainStep::State::Running) {
            // The main loop is at it: it ends soon, whatever the stop or
            // the time.
            lock.unlock();
            pollfd p{step.readyFD, POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            continue;
        }
        if (event == HandOverEvent::Other)
            continue;
        step.state = HandOverMainStep::State::Abandoned;
        *stopped = event == HandOverEvent::Stopping;
        return false;
    }
}

std::shared_ptr<HandOverMainStep> handOverPostMainStep(std::function<TRHandOverAnswer()> work) {
    auto step = std::make_shared<HandOverMainStep>();
    KSDispatchAsyncOnMainThread([step, work = std::move(work)] {
        HandOverServer& server = handOverServer();
        {
            std::lock_guard<std::mutex> lock(server.mutex);
            if (server.stopping || step->state == HandOverMainStep::State::Abandoned) {
                step->state = HandOverMainStep::State::Abandoned;
                step->signal();
                return;
            }
            step->state = HandOverMainStep::State::Running;
        }
        TRHandOverAnswer answer = work ? work() : TRHandOverAnswer{true, ""};
        {
            std::lock_guard<std::mutex> lock(server.mutex);
            step->answer = std::move(answer);
            step->state = HandOverMainStep::State::Done;
        }
        step->signal();
    });
    return step;
}

void handOverDropGoneSender() {
    KSLog("A hand-over whose sender no longer waits is dropped");
}

// One connection, from its request to its answer, on a thread of its own.
void handOverServeConnection(int fd) {
    HandOverServer& server = handOverServer();
    bool stopped = false;
    std::optional<std::string> line = handOverReadLine(
        fd, handOverDeadline(kHandOverRequestSeconds), kTRHandOverLineLimit, &stopped);
    if (stopped)
        return handOverAnswerNotTaken(fd);
    if (!line) {
        KSLogError("A hand-over request that did not come whole in time is dropped");
        return;
    }
    std::string why;
    std::optional<TRHandOverRequest> request = TRHandOverRequest::fromLine(*line, &why);
    if (!request) {
        KSLogError("A hand-over request that cannot be read is refused: %@", why);
        return handOverSendAnswer(fd,
                                  {false, "the running program cannot read the request: " + why});
    }
    if (handOverIsStopping())
        return handOverAnswerNotTaken(fd);

    // Acted on only once the main loop runs: a program that was stopped
    // or busy meanwhile asks a sender that has gone.
    auto takenUp = handOverPostMainStep(nullptr);
    if (!handOverAwaitMainStep(*takenUp, fd, handOverDeadline(kHandOverTakeUpSeconds), &stopped))
        return stopped ? handOverAnswerNotTaken(fd) : handOverDropGoneSender();
    auto confirmDeadline = handOverDeadline(kHandOverConfirmSeconds);
    if (!handOverWriteAll(fd, "?\n", confirmDeadline))
        return handOverDropGoneSender();
    std::optional<std::string> go = handOverReadLine(fd, confirmDeadline, 16, &stopped);
    if (stopped || (go == std::optional<std::string>("go") && handOverIsStopping()))
        return handOverAnswerNotTaken(fd);
    if (go != std::optional<std::string>("go"))
        return handOverDropGoneSender();

    TRHandOverReceived received;
    if (server.handler.receive)
        received = server.handler.receive(*request, handOverIsStopping);
    if (handOverIsStopping()) {
        handOverDiscard(received);
        return handOverAnswerNotTaken(fd);
    }
    auto opened = handOverPostMainStep([request = *request, received] {
        HandOverServer& server = handOverServer();
        return server.handler.open ? server.handler.open(request, received)
                                   : TRHandOverAnswer{false, "nothing opens files and links"};
    });
    if (!handOverAwaitMainStep(*opened, -1, handOverDeadline(kHandOverAnswerSeconds), &stopped)) {
        handOverDiscard(received);
        if (stopped)
            return handOverAnswerNotTaken(fd);
        return handOverSendAnswer(
            fd, {false, "the running program was busy too long; nothing was opened"});
    }
    handOverSendAnswer(fd, opened->answer);
}

void handOverStartConnection(int fd) {
    HandOverServer& server = handOverServer();
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        ++server.connections;
    }
    auto end = [fd] {
        ::close(fd);
        HandOverServer& server = handOverServer();
        std::lock_guard<std::mutex> lock(server.mutex);
        --server.connections;
        server.slotFreed.notify_all();
    };
    try {
        std::thread([fd, end] {
            handOverServeConnection(fd);
            end();
        }).detach();
    } catch (const std::system_error& error) {
        KSLogError("Cannot take a hand-over: %s", error.what());
        end();
    }
}

// Takes connections while there is room for them; after the stop, answers
// each at once that nothing is taken.
void handOverListen(int listener) {
    HandOverServer& server = handOverServer();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(server.mutex);
            server.slotFreed.wait(lock, [&] {
                return server.stopping || server.connections < kTRHandOverConnectionLimit;
            });
        }
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0)
            continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
                KSLogError("Cannot take a hand-over: %s", std::strerror(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        if (handOverIsStopping()) {
            handOverAnswerNotTaken(fd);
            ::close(fd);
            continue;
        }
        handOverStartConnection(fd);
    }
}

TRHandOverAnswer handOverFailure(const std::string& message) {
    return TRHandOverAnswer{false, message};
}

} // namespace

// ---- The request and the answer

std::string TRHandOverRequest::toLine() const {
    std::string line(kHandOverRequestWord);
    if (sourceApplication) {
        line += " from=";
        handOverAppendEncoded(line, *sourceApplication);
    }
    for (const std::string& path : paths) {
        line += " path=";
        handOverAppendEncoded(line, path);
    }
    for (const std::string& link : links) {
        line += " link=";
        handOverAppendEncoded(line, link);
    }
    return line;
}

std::optional<TRHandOverRequest> TRHandOverRequest::fromLine(std::string_view line,
                                                             std::string* why) {
    auto refuse = [why](const std::string& reason) -> std::optional<TRHandOverRequest> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (line.size() > kTRHandOverLineLimit)
        return refuse("the request is too long");
    size_t at = line.find(' ');
    if (line.substr(0, at) != kHandOverRequestWord)
        return refuse("the request is not a hand-over of this program");
    TRHandOverRequest request;
    size_t entries = 0;
    while (at != std::string_view::npos) {
        size_t start = at + 1;
        at = line.find(' ', start);
        std::string_view word = line.substr(start, at == std::string_view::npos ? at : at - start);
        size_t equals = word.find('=');
        if (equals == std::string_view::npos)
            return refuse("a word of the request is not a value");
        std::string_view key = word.substr(0, equals);
        std::optional<std::string> value = handOverDecoded(word.substr(equals + 1));
        if (!value)
            return refuse("a value of the request is not percent-encoded");
        if (value->find('\0') != std::string::npos)
            return refuse("a value of the request holds a NUL");
        if (key == "from") {
            if (request.sourceApplication)
                return refuse("the request names two senders");
            request.sourceApplication = KSString::stringByReplacingInvalidUTF8(*value);
            continue;
        }
        if (key != "path" && key != "link")
            return refuse("the request holds an unknown word");
        if (++entries > kTRHandOverEntryLimit)
            return refuse(KSFormat("the request names more than %d files and links",
                                   int(kTRHandOverEntryLimit)));
        if (key == "path") {
            if (value->empty() || value->front() != '/')
                return refuse("a path of the request is not absolute");
            request.paths.push_back(std::move(*value));
        } else {
            if (value->empty())
                return refuse("a link of the request is empty");
            request.links.push_back(KSString::stringByReplacingInvalidUTF8(*value));
        }
    }
    return request;
}

std::string TRHandOverAnswer::toJSON() const {
    platform::Dictionary d;
    d["handed"] = platform::Value(handed);
    d["message"] = platform::Value(KSString::stringByReplacingInvalidUTF8(message));
    return platform::Value(std::move(d)).toJSON();
}

std::optional<TRHandOverAnswer> TRHandOverAnswer::fromJSON(std::string_view text) {
    std::optional<platform::Value> value = platform::Value::fromJSON(text);
    if (!value || !value->isDictionary())
        return std::nullopt;
    const platform::Value& handed = (*value)["handed"];
    const platform::Value& message = (*value)["message"];
    if (!handed.isBoolNumber() || !(message.isNull() || message.isString()))
        return std::nullopt;
    return TRHandOverAnswer{handed.boolValue(), message.isString() ? message.string() : ""};
}

// ---- The running program's end

std::string TRHandOverSocketPath() {
    return platform::paths::join(platform::paths::home(), kHandOverSocketName);
}

bool TRHandOverStartListening(TRHandOverHandler handler, std::string* failure) {
    sockaddr_un address;
    int folder = -1;
    if (!handOverAddress(&address, &folder, failure))
        return false;
    // Only the home's holder listens: a socket here is one a dead program
    // left.
    ::unlink(TRHandOverSocketPath().c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    int code = errno;
    if (ok)
        ::chmod(TRHandOverSocketPath().c_str(), 0600);
    ok = ok && ::listen(fd, 64) == 0;
    code = ok ? 0 : (code ? code : errno);
    if (folder >= 0)
        ::close(folder);
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        *failure = KSFormat("cannot make the socket %@ for later starts: %s",
                            TRHandOverSocketPath(), std::strerror(code));
        return false;
    }
    {
        HandOverServer& server = handOverServer();
        std::lock_guard<std::mutex> lock(server.mutex);
        server.handler = std::move(handler);
    }
    // The listener lives as long as the process.
    std::thread([fd] { handOverListen(fd); }).detach();
    return true;
}

void TRHandOverStopTaking() {
    HandOverServer& server = handOverServer();
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        if (server.stopping)
            return;
        server.stopping = true;
        server.slotFreed.notify_all();
    }
    uint64_t one = 1;
    (void)!::write(server.stopFD, &one, sizeof one);
    KSLog("Hand-overs are no longer taken");
}

void TRHandOverAwaitAnswers(double seconds) {
    HandOverServer& server = handOverServer();
    std::unique_lock<std::mutex> lock(server.mutex);
    server.slotFreed.wait_for(lock, std::chrono::milliseconds(int64_t(seconds * 1000)),
                              [&] { return server.connections == 0; });
}

// ---- The later start's end

namespace {

// Connects to the running program's socket, trying again while it is not
// there yet (a start right after the program's own) until the deadline.
int handOverConnect(HandOverClock::time_point deadline, std::string* failure) {
    const std::string home = platform::paths::home();
    sockaddr_un address;
    int folder = -1;
    if (!handOverAddress(&address, &folder, failure))
        return -1;
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            *failure = KSFormat("cannot make a socket: %s", std::strerror(errno));
            break;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        int code = errno;
        ::close(fd);
        fd = -1;
        bool later = code == ENOENT || code == ECONNREFUSED || code == EAGAIN;
        if (!later || handOverMillisecondsLeft(deadline) == 0) {
            *failure = KSFormat("cannot reach the program running on the home folder %@: %s", home,
                                std::strerror(code));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (folder >= 0)
        ::close(folder);
    return fd;
}

TRHandOverAnswer handOverReadAnswer(int fd, HandOverClock::time_point deadline) {
    std::optional<std::string> line = handOverReadLine(fd, deadline, kTRHandOverLineLimit);
    std::optional<TRHandOverAnswer> taken = line ? TRHandOverAnswer::fromJSON(*line) : std::nullopt;
    return taken ? *taken
                 : handOverFailure(
                       "the running program did not say whether it took the files and links");
}

} // namespace

TRHandOverAnswer TRHandOverToRunningProgram(const TRHandOverRequest& request, double waitSeconds) {
    const std::string home = platform::paths::home();
    if (request.paths.size() + request.links.size() > kTRHandOverEntryLimit)
        return handOverFailure(KSFormat("too many files and links to hand over at once: at most "
                                        "%d; nothing was handed over",
                                        int(kTRHandOverEntryLimit)));
    std::string line = request.toLine();
    if (line.size() > kTRHandOverLineLimit)
        return handOverFailure("the files' and links' names are too long to hand over at once; "
                               "nothing was handed over");
    auto deadline = handOverDeadline(waitSeconds);
    std::string failure;
    int fd = handOverConnect(deadline, &failure);
    if (fd < 0)
        return handOverFailure(failure);
    // A program that refuses at once (it is stopping) may close before the
    // request is all written: its answer is read all the same.
    (void)handOverWriteAll(fd, line + "\n", deadline);
    std::optional<std::string> first = handOverReadLine(fd, deadline, kTRHandOverLineLimit);
    TRHandOverAnswer answer;
    if (!first) {
        answer = handOverFailure(KSFormat(
            "the program running on the home folder %@ did not answer within %.0f s; nothing "
            "was handed over to it",
            home, waitSeconds));
    } else if (*first != "?") {
        std::optional<TRHandOverAnswer> refused = TRHandOverAnswer::fromJSON(*first);
        answer =
            refused ? *refused : handOverFailure("the running program answered what is no answer");
    } else {
        (void)handOverWriteAll(fd, "go\n", handOverDeadline(kHandOverConfirmSeconds));
        answer = handOverReadAnswer(fd, handOverDeadline(kHandOverAnswerSeconds));
    }
    ::close(fd);
    return answer;
}
