#pragma once

// A connection of a test's own to a running program's hand-over socket
// (the home's "tervio.socket"), speaking its protocol directly, as a stuck
// script or a sender that changed its mind would.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/Format.h"

namespace tervio::test {

// A percent-encoded value of a request: every byte but letters, digits and
// "-._~/:" as %XX (written here apart from the program's own encoder).
inline std::string handOverRawEncoded(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || std::strchr("-._~/:", c))
            out += char(c);
        else
            out += KSFormat("%%%02X", int(c));
    }
    return out;
}

inline std::string handOverRawRequestOfPaths(const std::vector<std::string>& paths) {
    std::string line = "hand-over/2";
    for (const std::string& path : paths)
        line += " path=" + handOverRawEncoded(path);
    return line + "\n";
}

// A connection of the test's own to the program's socket.
class HandOverRawClient {
public:
    explicit HandOverRawClient(const std::string& home) {
        // Reached through the open home folder: a test home's path may be
        // too long for a socket address.
        int folder = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = KSFormat("/proc/self/fd/%d/tervio.socket", folder);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 &&
            ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        ::close(folder);
    }
    ~HandOverRawClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HandOverRawClient(const HandOverRawClient&) = delete;
    HandOverRawClient& operator=(const HandOverRawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    // The next line, or nil at the end of the stream or after the time.
    std::optional<std::string> readLine(double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
        for (;;) {
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, size_t(n));
        }
    }

private:
    int fd_ = -1;
    std::string pending_;
};

} // namespace tervio::test
