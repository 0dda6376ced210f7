#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the connection tests: a plain
// socket thread that answers each request with what the test's handler
// returns, one connection at a time, and closes the connection afterwards.

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "HTTPTestSocket.h"

namespace tervio::test {

struct HTTPRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct HTTPAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool sendContentLength = true;
    // Waits before the answer (in steps, so the server can stop meanwhile).
    int delayMilliseconds = 0;
    // Never answers; the connection stays open until the client goes.
    bool silent = false;
};

class LocalHTTPServer {
public:
    using Handler = std::function<HTTPAnswer(const HTTPRequest&)>;

    explicit LocalHTTPServer(Handler handler) : handler_(std::move(handler)) {}

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(loop_.port()) + path;
    }

    std::vector<HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    bool waitReadable(int fd) { return loop_.waitReadable(fd); }

    void handle(int client) {
        net_test::HTTPRequestHead requestHead;
        if (!net_test::readHTTPRequestHead(
                client, [this](int fd) { return waitReadable(fd); }, &requestHead))
            return;
        HTTPRequest request;
        request.method = std::move(requestHead.method);
        request.path = std::move(requestHead.path);
        request.headers = std::move(requestHead.headers);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        HTTPAnswer answer = handler_(request);
        if (answer.silent) {
            char buffer[4096];
            while (waitReadable(client) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            return;
        }
        for (int waited = 0; waited < answer.delayMilliseconds && !loop_.stopping(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Status\r\n";
        for (const auto& [name, value] : answer.headers)
            out += name + ": " + value + "\r\n";
        if (answer.sendContentLength)
            out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += answer.body;
        size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
        ::shutdown(client, SHUT_WR);
    }

    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> requests_;
    net_test::SerialAcceptLoop loop_{[this](int client) { handle(client); }}; // last
};

// A server answering every request with one JSON body, for the services
// whose answer a test chooses; it counts what it was asked.
class LocalJSONServer {
public:
    explicit LocalJSONServer(std::string body)
        : body_(std::move(body)), server_([this](const HTTPRequest&) {
              HTTPAnswer answer;
              answer.headers.push_back({"Content-Type", "application/json"});
              answer.body = body_;
              return answer;
          }) {}
    std::string url(const std::string& path) const { return server_.url(path); }
    std::vector<HTTPRequest> requests() const { return server_.requests(); }

private:
    std::string body_;
    LocalHTTPServer server_; // last: it starts after the body is set
};

} // namespace tervio::test
