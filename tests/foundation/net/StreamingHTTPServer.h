/*
 * An acceptor thread takes connections and starts a worker for each, which reads one request, logs
 * it, asks the handler and sends the answer. One mutex guards the request log, the worker list and
 * the flags for release and stop, and one condition variable wakes held workers for either flag.
 * Waits for input keep checking the stop flag, so the destructor can join the acceptor and then
 * the workers before it closes the listening socket.
 */
#pragma once

// An HTTP/1.1 server on 127.0.0.1 for the downloader tests: each connection
// is answered on a thread of its own, and an answer can stop after a part of
// its body and hold the connection open until the test releases it (a
// download caught in the middle) or the client goes away.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "HTTPTestSocket.h"

namespace tervio::test {

struct StreamingRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;

    // Names compare without regard to case, so "range" finds "Range". Of repeated fields the first
    // one wins.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [field, value] : headers) {
            if (field.size() == name.size() &&
                std::equal(field.begin(), field.end(), name.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return value;
        }
        return std::nullopt;
    }
};

struct StreamingAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When false, the client can tell the end of the body only by the connection closing.
    bool sendContentLength = true;
    // Sends this many bytes of the body, then waits for release() (or the
    // client's leaving) before the rest.
    std::optional<size_t> holdAfter;
    // Sends nothing at all and holds the connection open the same way.
    bool silent = false;
};

class StreamingHTTPServer {
public:
    using Handler = std::function<StreamingAnswer(const StreamingRequest&)>;

    explicit StreamingHTTPServer(Handler handler) : handler_(std::move(handler)) {
        // Listening comes before the thread starts, so port_ is set and url() works as soon as the
        // constructor returns.
        listener_ = net_test::listenOnLoopback(&port_);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~StreamingHTTPServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        // Joined before the worker list is taken: once the acceptor has ended, no further worker
        // can be added.
        acceptor_.join();
        // The threads are moved out so that the joins run without the mutex. Workers take it
        // themselves to see the stop flag, and would deadlock with a destructor that held it.
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& t : workers)
            t.join();
        ::close(listener_);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The order is that in which the workers finished reading, which may differ from the order of
    // connecting.
    std::vector<StreamingRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Lets every held answer send the rest of its body.
    void release() {
        {
            std::lock_guard lock(mutex_);
            // Never set back, so one call also lets answers that reach their hold later pass
            // without waiting.
            released_flag_ = true;
        }
        released_.notify_all();
    }

private:
    // Takes the mutex, so it must not be called, directly or through waitReadable(), by code that
    // already holds it.
    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    bool waitReadable(int fd) {
        return net_test::waitReadableWhile(fd, [this] { return !stopping(); });
    }

    void acceptLoop() {
        while (waitReadable(listener_)) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] {
                handle(client);
                ::close(client);
            });
        }
    }

    bool sendAll(int client, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            // A send may take only a part, hence the loop. MSG_NOSIGNAL makes a vanished client an
            // error return instead of a SIGPIPE that would end the test process.
            ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // Waits for release(); false when the server stops or the client left.
    bool holdUntilReleased(int client) {
        while (true) {
            {
                // The lock lasts only for this step of 20 milliseconds; between steps the socket
                // is polled without it. If both flags are set, stopping wins and the rest is not
                // sent.
                std::unique_lock lock(mutex_);
                if (released_.wait_for(lock, std::chrono::milliseconds(20),
                                       [this] { return released_flag_ || stopping_; }))
                    return !stopping_;
            }
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                // Peeking leaves extra bytes from the client in the socket; only a closed
                // connection or an error ends the hold.
                char byte;
                if (::recv(client, &byte, 1, MSG_PEEK) <= 0)
                    return false; // the client closed the connection
            }
        }
    }

    void handle(int client) {
        net_test::HTTPRequestHead requestHead;
        if (!net_test::readHTTPRequestHead(
                client, [this](int fd) { return waitReadable(fd); }, &requestHead))
            return;
        StreamingRequest request;
        request.method = std::move(requestHead.method);
        request.path = std::move(requestHead.path);
        request.headers = std::move(requestHead.headers);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // Called without the lock and possibly from several workers at once, so a handler with
        // state of its own has to guard it.
        StreamingAnswer answer = handler_(request);
        if (answer.silent) {
            // The result does not matter here: after a release, a stop or the client's leaving,
            // the worker closes the connection without an answer.
            holdUntilReleased(client);
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Status\r\n";
        for (const auto& [name, value] : answer.headers)
            head += name + ": " + value + "\r\n";
        // Gives the full body size even for a held answer, so the client knows that more is to
        // come.
        if (answer.sendContentLength)
            head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        // Capped at the body size, because substr() throws on a start past the end. A hold after
        // 1000 bytes of a 10-byte body sends all 10, waits, and then has nothing left to send.
        size_t first =
            answer.holdAfter ? std::min(*answer.holdAfter, answer.body.size()) : answer.body.size();
        if (!sendAll(client, head + answer.body.substr(0, first)))
            return;
        if (answer.holdAfter) {
            if (!holdUntilReleased(client))
                return;
            if (!sendAll(client, answer.body.substr(first)))
                return;
        }
        ::shutdown(client, SHUT_WR);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool released_flag_ = false;
    bool stopping_ = false;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::vector<StreamingRequest> requests_;
};

} // namespace tervio::test
