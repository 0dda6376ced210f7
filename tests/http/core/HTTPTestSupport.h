/*
 * Gives tests a live server and a client that sees the exact bytes of each answer. A TestServer
 * starts listening in its constructor and keeps the port it got, which a RawClient then connects
 * to. The client sends text unchanged and gathers what comes back in one buffer, from which
 * readResponse cuts a single answer. Bytes past that answer stay buffered, so several answers on
 * one connection can be read in turn. The free functions write files, run Python programs through
 * the shell and read the process's memory use.
 */
#pragma once

// Servers on 127.0.0.1 (port 0) and a raw client for exact bytes, shared by
// the HTTP server tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/core/HTTPServer.h"
#include "http/core/responses/HTTPDataResponse.h"
#include "support/TestHome.h"

namespace httptest {

inline std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct RawResponse {
    int status = 0;
    std::string statusLine;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string rawHeader;
    // Stays false when the wait ends early, so status and headers can be filled in while the body
    // is still missing.
    bool complete = false;

    std::string header(const std::string& name) const {
        auto it = headers.find(lower(name));
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& name) const { return headers.count(lower(name)) > 0; }
};

// A blocking client socket to 127.0.0.1 with bounded waits.
class RawClient {
public:
    explicit RawClient(uint16_t port, double timeoutSeconds = 10) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{};
        // Whole seconds and the rest go into separate fields: 2.5 gives tv_sec 2 and tv_usec
        // 500000.
        tv.tv_sec = time_t(timeoutSeconds);
        tv.tv_usec = suseconds_t((timeoutSeconds - double(tv.tv_sec)) * 1e6);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Small sends leave at once instead of being gathered, so a request sent in pieces is not
        // held back on the client's side.
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is not reported here; callers learn of it through connected().
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    bool send(const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            // One call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the test process.
            ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // Bytes already received plus what arrives until `n` are there (or the
    // connection ends / the wait times out).
    bool fill(size_t n) {
        // The count is for the whole buffer, not for new bytes, and one read may bring more than
        // was asked for.
        while (buffer_.size() < n) {
            char chunk[65536];
            ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) {
                closedByPeer_ = got == 0 || errno == ECONNRESET;
                return false;
            }
            buffer_.append(chunk, size_t(got));
        }
        return true;
    }

    bool fillUntil(const std::string& marker, size_t* position) {
        for (;;) {
            // Searches from the front each time, so a marker split between two reads is still
            // found.
            size_t p = buffer_.find(marker);
            if (p != std::string::npos) {
                *position = p;
                return true;
            }
            // Asking for one byte more than is held forces at least one read.
            if (!fill(buffer_.size() + 1))
                return false;
        }
    }

    std::string take(size_t n) {
        std::string out = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return out;
    }

    // One response; `head` for an answer to HEAD (no body).
    RawResponse readResponse(bool head = false) {
        RawResponse r;
        size_t end = 0;
        if (!fillUntil("\r\n\r\n", &end))
            return r;
        // The four bytes of the blank line go with the header, leaving the buffer at the first
        // body byte.
        r.rawHeader = take(end + 4);
        size_t lineEnd = r.rawHeader.find("\r\n");
        r.statusLine = r.rawHeader.substr(0, lineEnd);
        // In "HTTP/1.1 200 OK" the code starts at offset 9; a line of 12 characters or fewer
        // leaves status at 0.
        if (r.statusLine.size() > 12)
            r.status = std::atoi(r.statusLine.c_str() + 9);
        size_t pos = lineEnd + 2;
        // The last two bytes are the blank line's CRLF, so the loop stops before them.
        while (pos < r.rawHeader.size() - 2) {
            size_t e = r.rawHeader.find("\r\n", pos);
            std::string line = r.rawHeader.substr(pos, e - pos);
            size_t colon = line.find(':');
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            // A repeated header name overwrites the earlier value; rawHeader still has both.
            r.headers[lower(line.substr(0, colon))] = value;
            pos = e + 2;
        }
        if (head) {
            r.complete = true;
            return r;
        }
        if (lower(r.header("Transfer-Encoding")) == "chunked") {
            for (;;) {
                size_t le = 0;
                if (!fillUntil("\r\n", &le))
                    return r;
                // Parsing stops at the first character that is no hex digit, so "1a\r\n" gives 26
                // and the line end does no harm.
                size_t size = std::stoul(take(le + 2), nullptr, 16);
                if (size == 0) {
                    if (!fillUntil("\r\n", &le))
                        return r;
                    take(le + 2);
                    break;
                }
                // Each chunk is followed by a CRLF that is not content. It must be taken too, or
                // the next size line would read as empty.
                if (!fill(size + 2))
                    return r;
                r.body += take(size);
                take(2);
            }
            r.complete = true;
            return r;
        }
        // Without a Content-Length the body counts as empty; nothing is read until the connection
        // closes.
        size_t length = r.hasHeader("Content-Length") ? std::stoul(r.header("Content-Length")) : 0;
        // On a short body the bytes that did arrive stay in the buffer, where pending() shows
        // them.
        if (!fill(length))
            return r;
        r.body = take(length);
        r.complete = true;
        return r;
    }

    // YES once the server has closed the connection (within the wait).
    bool waitClosed() {
        for (;;) {
            char c;
            ssize_t got = ::recv(fd_, &c, 1, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET))
                return true;
            if (got < 0)
                return false; // timed out: still open
            // Bytes that arrive before the close are kept, so they can still be read or inspected
            // afterwards.
            buffer_ += c;
        }
    }

    // YES when nothing arrives and the connection stays open for `seconds`.
    bool staysOpenFor(double seconds) {
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, int(seconds * 1000));
        // A close also makes the socket readable, so both data and a close give false. Bytes
        // already in the buffer are not considered.
        return ready == 0;
    }

    const std::string& pending() const { return buffer_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
    std::string buffer_;
};

// A server on 127.0.0.1 with any free port, stopped at the end of the test.
struct TestServer {
    std::shared_ptr<HTTPServer> server;
    uint16_t port = 0;

    explicit TestServer(std::optional<std::string> documentRoot = std::nullopt,
                        HTTPConnectionClass connectionClass = {}, HTTPTimeouts timeouts = {},
                        std::shared_ptr<HTTPServer> made = nullptr) {
        // A server made by the caller gets the same settings as a new one, so they replace what it
        // had.
        server = made ? made : HTTPServer::create();
        server->setInterface(std::string("127.0.0.1"));
        server->setType(std::nullopt);
        server->setDocumentRoot(documentRoot);
        if (connectionClass)
            server->setConnectionClass(connectionClass);
        server->setTimeouts(timeouts);
        KSError error;
        // A failed start is reported but does not stop the test, which goes on with whatever port
        // is read next.
        EXPECT_TRUE(server->start(&error)) << error.description();
        port = server->listeningPort();
    }
    ~TestServer() {
        if (server)
            server->stop();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

inline void writeFile(const std::string& path, const std::string& contents) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << contents;
}

// The machine's own python3 (with requests and websockets from its
// packages); empty when it lacks the module.
inline std::string systemPythonWith(const std::string& module) {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        auto r = tervio::test::runCommand(std::string(candidate) + " -c 'import " + module + "'");
        if (r.status == 0)
            return candidate;
    }
    return {};
}

// Runs a python program with the given interpreter; its output.
inline tervio::test::CommandResult runPythonWith(const std::string& python,
                                                 const std::string& program) {
    // Numbers the scripts so that no two runs in this process share a file.
    static std::atomic<int> counter{0};
    std::string path = tervio::test::testHome() + "/py-" + std::to_string(++counter) + ".py";
    writeFile(path, program);
    return tervio::test::runCommand(python + " " + tervio::test::shellQuoted(path));
}

// The process's resident memory in bytes, from /proc (0 when unknown).
inline uint64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line gives kilobytes: a value of 2048 becomes 2097152 bytes. The number parser skips
        // the leading blanks and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

} // namespace httptest
