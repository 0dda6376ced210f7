#include "app/startup/TRHandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Value.h"

namespace {

constexpr const char* kHandOverSocketName = "tervio.socket";
// A request names files and links; a line longer than this is no request.
constexpr size_t kHandOverLineLimit = 64 * 1024 * 1024;
// The request's line, once the sender is connected.
constexpr double kHandOverRequestSeconds = 5;
// The sender's confirmation: it answers at once while it waits.
constexpr double kHandOverConfirmSeconds = 2;
// After the confirmation the running program copies the files, which may
// be large: the sender waits for that longer.
constexpr double kHandOverAnswerSeconds = 300;

using HandOverClock = std::chrono::steady_clock;

HandOverClock::time_point handOverDeadline(double seconds) {
    return HandOverClock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
}

int handOverMillisecondsLeft(HandOverClock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HandOverClock::now());
    return int(std::max<int64_t>(0, left.count()));
}

// Waits for the descriptor to become ready for `events` until the deadline.
bool handOverWait(int fd, short events, HandOverClock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, handOverMillisecondsLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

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
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            handOverWait(fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

// One line without its end; nil at the deadline, at the end of the stream
// before a line end, or past the limit.
std::optional<std::string> handOverReadLine(int fd, HandOverClock::time_point deadline,
                                            size_t limit) {
    std::string line;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            const char* end = static_cast<const char*>(std::memchr(buffer, '\n', size_t(n)));
            line.append(buffer, end ? size_t(end - buffer) : size_t(n));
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
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && handOverWait(fd, POLLIN, deadline))
            continue;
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

std::optional<std::vector<std::string>> handOverStrings(const platform::Value& value) {
    if (value.isNull())
        return std::vector<std::string>();
    if (!value.isArray())
        return std::nullopt;
    std::vector<std::string> strings;
    for (const platform::Value& entry : value.array()) {
        if (!entry.isString())
            return std::nullopt;
        strings.push_back(entry.string());
    }
    return strings;
}

platform::Value handOverArray(const std::vector<std::string>& strings) {
    platform::Array array;
    for (const std::string& s : strings)
        array.push_back(platform::Value(s));
    return platform::Value(std::move(array));
}

// Takes requests one after another; each is acted on by the main queue.
void handOverServe(int listener, const TRHandOverHandler& handler) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno != EINTR && errno != ECONNABORTED) {
                KSLogError("Cannot take a hand-over: %s", std::strerror(errno));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        std::optional<std::string> line =
            handOverReadLine(fd, handOverDeadline(kHandOverRequestSeconds), kHandOverLineLimit);
        std::optional<TRHandOverRequest> request =
            line ? TRHandOverRequest::fromJSON(*line) : std::nullopt;
        if (!request) {
            KSLogError("A hand-over request that cannot be read is dropped");
            ::close(fd);
            continue;
        }
        KSDispatchAsyncOnMainThread([fd, request = std::move(*request), handler] {
            // The sender may have given up while the program was busy or
            // stopped: act only on its word that it still waits.
            auto deadline = handOverDeadline(kHandOverConfirmSeconds);
            if (!handOverWriteAll(fd, "?\n", deadline) ||
                handOverReadLine(fd, deadline, 16) != std::optional<std::string>("go")) {
                KSLog("A hand-over whose sender no longer waits is dropped");
                ::close(fd);
                return;
            }
            TRHandOverAnswer answer = handler(request);
            if (!handOverWriteAll(fd, answer.toJSON() + "\n",
                                  handOverDeadline(kHandOverConfirmSeconds)))
                KSLogError("The answer to a hand-over could not be sent");
            ::close(fd);
        });
    }
}

TRHandOverAnswer handOverFailure(const std::string& message) {
    return TRHandOverAnswer{false, message};
}

} // namespace

std::string TRHandOverRequest::toJSON() const {
    platform::Dictionary d;
    d["paths"] = handOverArray(paths);
    d["links"] = handOverArray(links);
    if (sourceApplication)
        d["sourceApplication"] = platform::Value(*sourceApplication);
    return platform::Value(std::move(d)).toJSON();
}

std::optional<TRHandOverRequest> TRHandOverRequest::fromJSON(std::string_view text) {
    std::optional<platform::Value> value = platform::Value::fromJSON(text);
    if (!value || !value->isDictionary())
        return std::nullopt;
    auto paths = handOverStrings((*value)["paths"]);
    auto links = handOverStrings((*value)["links"]);
    const platform::Value& source = (*value)["sourceApplication"];
    if (!paths || !links || !(source.isNull() || source.isString()))
        return std::nullopt;
    TRHandOverRequest request;
    request.paths = std::move(*paths);
    request.links = std::move(*links);
    if (source.isString())
        request.sourceApplication = source.string();
    return request;
}

std::string TRHandOverAnswer::toJSON() const {
    platform::Dictionary d;
    d["handed"] = platform::Value(handed);
    d["message"] = platform::Value(message);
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
    ok = ok && ::listen(fd, 16) == 0;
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
    // The listener lives as long as the process.
    std::thread([fd, handler = std::move(handler)] { handOverServe(fd, handler); }).detach();
    return true;
}

TRHandOverAnswer TRHandOverToRunningProgram(const TRHandOverRequest& request, double waitSeconds) {
    const std::string home = platform::paths::home();
    auto deadline = handOverDeadline(waitSeconds);
    sockaddr_un address;
    int folder = -1;
    std::string failure;
    if (!handOverAddress(&address, &folder, &failure))
        return handOverFailure(failure);
    int fd = -1;
    // The running program makes its socket just after it takes the home:
    // a start right after it may come before the socket is there.
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        int code = errno;
        ::close(fd);
        fd = -1;
        bool later = code == ENOENT || code == ECONNREFUSED || code == EAGAIN;
        if (!later || handOverMillisecondsLeft(deadline) == 0) {
            failure = KSFormat("cannot reach the program running on the home folder %@: %s", home,
                               std::strerror(code));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (folder >= 0)
        ::close(folder);
    if (fd < 0)
        return handOverFailure(failure.empty() ? std::string("cannot make a socket") : failure);
    TRHandOverAnswer answer;
    if (!handOverWriteAll(fd, request.toJSON() + "\n", deadline) ||
        handOverReadLine(fd, deadline, 16) != std::optional<std::string>("?")) {
        answer = handOverFailure(KSFormat(
            "the program running on the home folder %@ did not answer within %.0f s; nothing "
            "was handed over to it",
            home, waitSeconds));
    } else if (!handOverWriteAll(fd, "go\n", handOverDeadline(kHandOverConfirmSeconds))) {
        answer = handOverFailure("the running program ended before it took the files and links");
    } else {
        std::optional<std::string> line =
            handOverReadLine(fd, handOverDeadline(kHandOverAnswerSeconds), kHandOverLineLimit);
        std::optional<TRHandOverAnswer> taken =
            line ? TRHandOverAnswer::fromJSON(*line) : std::nullopt;
        answer = taken ? *taken
                       : handOverFailure("the running program did not say whether it took the "
                                         "files and links");
    }
    ::close(fd);
    return answer;
}
