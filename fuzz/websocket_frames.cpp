// Frames a WebSocket client sends, read by a real echo WebSocket of an HTTP
// server on 127.0.0.1. The first input byte picks the framing (odd: RFC
// 6455, even: the old 0x00 ... 0xFF framing); the rest is sent after the
// handshake, then the client stops sending. Oracle: what the server sends
// back is exactly what a reference reading of the same bytes expects (texts
// echoed, Pings answered with Pongs, a Close answered with a Close) or the
// start of it, and the server always closes the connection in the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "foundation/text/KSStringCore.h"
#include "http/core/HTTPConnection.h"
#include "http/core/HTTPServer.h"
#include "http/websocket/WebSocket.h"
#include "platform/Console.h"

namespace {

class FuzzEchoWebSocket : public WebSocket {
public:
    using WebSocket::WebSocket;

protected:
    void didReceiveMessage(const std::string& message) override { sendMessage(message); }
};

class FuzzEchoConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    std::shared_ptr<WebSocket> webSocketForURI(const std::string&) override {
        return WebSocket::initWithRequestSocket<FuzzEchoWebSocket>(request(), asyncSocket());
    }
};

uint16_t serverPort() {
    static uint16_t port = [] {
        platform::setConsoleSink([](const std::string&) {});
        static auto server = HTTPServer::create();
        server->setInterface(std::string("127.0.0.1"));
        server->setType(std::nullopt);
        server->setConnectionClass(HTTPConnectionClassOf<FuzzEchoConnection>());
        FUZZ_CHECK(server->start(nullptr));
        return server->listeningPort();
    }();
    return port;
}

std::string serverFrame(uint8_t first, std::string_view payload) {
    std::string frame(1, char(first));
    if (payload.size() <= 125) {
        frame += char(payload.size());
    } else {
        frame += char(126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    }
    frame += payload;
    return frame;
}

// What the echo WebSocket answers to the client's bytes in RFC 6455 framing.
std::string expectedRFC6455Answer(std::string_view in) {
    std::string out;
    size_t at = 0;
    for (;;) {
        if (in.size() - at < 2)
            return out;
        uint8_t first = uint8_t(in[at]);
        uint8_t second = uint8_t(in[at + 1]);
        uint8_t opcode = first & 0x0f;
        if ((opcode >= 3 && opcode <= 7) || (first & 0x7f) > 10)
            return out;
        bool masked = second & 0x80;
        size_t length = second & 0x7f;
        if (opcode >= 8 && length > 125)
            return out;
        at += 2;
        if (length == 127)
            return out;
        if (length == 126) {
            if (in.size() - at < 2)
                return out;
            length = (size_t(uint8_t(in[at])) << 8) | uint8_t(in[at + 1]);
            at += 2;
        }
        uint8_t mask[4] = {0, 0, 0, 0};
        if (masked) {
            if (in.size() - at < 4)
                return out;
            std::memcpy(mask, in.data() + at, 4);
            at += 4;
        }
        if (in.size() - at < length)
            return out;
        std::string payload(in.substr(at, length));
        at += length;
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = char(uint8_t(payload[i]) ^ mask[i % 4]);
        if (opcode == 1) {
            if (!KSString::isValidUTF8(payload))
                return out;
            out += serverFrame(0x81, payload);
        } else if (opcode == 9) {
            out += serverFrame(0x8a, payload);
        } else if (opcode == 8) {
            return out + serverFrame(0x88, payload.substr(0, payload.size() >= 2 ? 2 : 0));
        } else if (opcode != 10) {
            return out;
        }
    }
}

// The same for the old framing: 0x00, the text, 0xFF.
std::string expectedOldStyleAnswer(std::string_view in) {
    std::string out;
    size_t at = 0;
    while (at < in.size()) {
        if (uint8_t(in[at]) & 0x80)
            return out;
        size_t end = in.find('\xff', at + 1);
        if (end == std::string_view::npos || end - at - 1 > WebSocket::kMaxOldStyleMessageLength)
            return out;
        std::string_view text = in.substr(at + 1, end - at - 1);
        if (!KSString::isValidUTF8(text))
            return out;
        out += '\0';
        out += text;
        out += '\xff';
        at = end + 1;
    }
    return out;
}

// libFuzzer's timer interrupts blocking socket calls now and then (EINTR):
// an interrupted call is repeated, never read as the server's answer.
bool fuzzConnectRetrying(int fd, const sockaddr_in& addr) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return true;
    if (errno != EINTR)
        return false;
    // The connection goes on in the background: wait until it is made.
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, 10000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

ssize_t fuzzSendRetrying(int fd, const char* data, size_t size) {
    for (;;) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t fuzzRecvRetrying(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 70000)
        return 0;
    uint16_t port = serverPort();
    bool rfc6455 = data[0] & 1;
    std::string_view frames(reinterpret_cast<const char*>(data) + 1, size - 1);

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    FUZZ_CHECK(fd >= 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(fuzzConnectRetrying(fd, addr));

    std::string request = "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\n";
    if (rfc6455)
        request += "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    request += "\r\n";
    request += frames;
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = fuzzSendRetrying(fd, request.data() + sent, request.size() - sent);
        if (n <= 0)
            break; // the server may close before reading everything
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);

    std::string answer;
    bool closed = false;
    for (;;) {
        char buffer[65536];
        ssize_t got = fuzzRecvRetrying(fd, buffer, sizeof buffer);
        if (got <= 0) {
            closed = got == 0 || errno == ECONNRESET;
            break;
        }
        answer.append(buffer, size_t(got));
    }
    ::close(fd);
    FUZZ_CHECK(closed);

    // Even the handshake may be cut off when the input ends at once.
    size_t headerEnd = answer.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return 0;
    FUZZ_CHECK(answer.rfind("HTTP/1.1 101 ", 0) == 0);
    std::string echoed = answer.substr(headerEnd + 4);
    std::string expected = rfc6455 ? expectedRFC6455Answer(frames) : expectedOldStyleAnswer(frames);
    // The answers come in order and unchanged. The last ones may be cut
    // short: the client stops sending, and the socket layer closes on the
    // end of input without sending what was still queued (as it does on a
    // reset, when the server closes with input unread).
    FUZZ_CHECK(expected.compare(0, echoed.size(), echoed) == 0);
    return 0;
}
