#pragma once

// Sockets of the tests' own servers: a listener on 127.0.0.1, waiting for
// input while the server runs, a loop that takes one connection at a time,
// and reading an HTTP request's head.

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace net_test {

// A listening socket on 127.0.0.1 at a port the system chooses.
inline int listenOnLoopback(int* port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return listener;
}

// Waits until fd can be read; false when the server stops first or poll fails.
inline bool waitReadableWhile(int fd, const std::function<bool()>& running) {
    while (running()) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r > 0)
            return true;
        if (r < 0)
            return false;
    }
    return false;
}

// Takes the connections of a listener on 127.0.0.1 one at a time on a thread
// of its own, hands each to `session` and closes it afterwards. Its owner
// declares it after everything `session` uses, so it starts last and stops
// (joining its thread) first.
class SerialAcceptLoop {
public:
    explicit SerialAcceptLoop(std::function<void(int client)> session)
        : session_(std::move(session)) {
        listener_ = listenOnLoopback(&port_);
        thread_ = std::thread([this] { serve(); });
    }

    ~SerialAcceptLoop() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    SerialAcceptLoop(const SerialAcceptLoop&) = delete;
    SerialAcceptLoop& operator=(const SerialAcceptLoop&) = delete;

    int port() const { return port_; }
    bool stopping() const { return stopping_; }
    // Waits until fd can be read; false when the loop stops first.
    bool waitReadable(int fd) const {
        return waitReadableWhile(fd, [this] { return !stopping_; });
    }

private:
    void serve() {
        while (waitReadable(listener_)) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            session_(client);
            ::close(client);
        }
    }

    std::function<void(int)> session_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_; // last: starts once the fields above exist
};

struct HTTPRequestHead {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Reads up to the blank line ending the head; false when the client leaves
// or `waitReadable` gives up first.
inline bool readHTTPRequestHead(int client, const std::function<bool(int)>& waitReadable,
                                HTTPRequestHead* head) {
    std::string raw;
    char buffer[4096];
    while (raw.find("\r\n\r\n") == std::string::npos) {
        if (!waitReadable(client))
            return false;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        raw.append(buffer, size_t(n));
    }
    size_t lineEnd = raw.find("\r\n");
    std::string line = raw.substr(0, lineEnd);
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    head->method = line.substr(0, sp1);
    head->path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd + 2;
    while (pos < raw.size()) {
        size_t end = raw.find("\r\n", pos);
        if (end == pos || end == std::string::npos)
            break;
        std::string header = raw.substr(pos, end - pos);
        size_t colon = header.find(':');
        if (colon != std::string::npos) {
            size_t v = header.find_first_not_of(' ', colon + 1);
            head->headers.emplace_back(header.substr(0, colon),
                                       v == std::string::npos ? "" : header.substr(v));
        }
        pos = end + 2;
    }
    return true;
}

} // namespace net_test
