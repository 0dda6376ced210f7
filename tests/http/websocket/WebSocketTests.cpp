/*
 * Exercises a WebSocket server with hand-built bytes sent through RawClient and with python's
 * websockets library. EchoConnection decides which paths become WebSockets and EchoWebSocket
 * returns each text, so an echo proves that a frame was read, unmasked and delivered. clientFrame
 * and readServerFrame play the client's half: frames to the server are masked, those coming back
 * are not. The handshake answer has to be read before any frame, since both arrive on the same
 * stream. Some checks call functions of WebSocket directly, with no server.
 */
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/core/HTTPConnection.h"
#include "http/core/HTTPServer.h"
#include "http/core/HTTPTestSupport.h"
#include "http/websocket/WebSocket.h"
#include "platform/Console.h"
#include "platform/NotificationCenter.h"

using httptest::RawClient;
using httptest::TestServer;

namespace {

// Echoes every text; "big" is answered with 70,000 bytes.
class EchoWebSocket : public WebSocket {
public:
    using WebSocket::WebSocket;

protected:
    // 70,000 is more than the 65,535 a 16-bit length can hold, so this answer needs the 64-bit
    // form. A short request asks for it because the server closes on incoming frames of that form.
    void didReceiveMessage(const std::string& message) override {
        sendMessage(message == "big" ? std::string(70000, 'x') : message);
    }
};

// Upgrades requests for "/echo" to an echo WebSocket.
class EchoConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;

    // Only the start of the path is compared, so "/echo/demo" is accepted as well. For other paths
    // the null result leaves the request without a WebSocket, and it is answered with 404.
    std::shared_ptr<WebSocket> webSocketForURI(const std::string& path) override {
        if (path.rfind("/echo", 0) != 0)
            return nullptr;
        return WebSocket::initWithRequestSocket<EchoWebSocket>(request(), asyncSocket());
    }
};

// Waits for the next "WebSocketDidDie" of any WebSocket.
class WebSocketDeathWatch {
public:
    // Observing starts here, so the watch has to exist before the connection whose end it waits
    // for. The members are already initialised when this body runs, so a notification may arrive
    // at once.
    WebSocketDeathWatch() {
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            WebSocketDidDieNotification, nullptr, [this](const platform::Notification&) {
                std::lock_guard lock(mutex_);
                // A promise can be set only once and throws the second time. The flag lets later
                // deaths pass, and the lock keeps two notifications on different threads from both
                // seeing it unset.
                if (!fired_) {
                    fired_ = true;
                    died_.set_value();
                }
            });
    }
    // The observer captures this, so it is removed before the members it uses are destroyed.
    ~WebSocketDeathWatch() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

    // Gives up after ten seconds and returns false, so a missing notification fails the test and
    // does not hang it.
    bool wait() { return future_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

private:
    std::mutex mutex_;
    bool fired_ = false;
    std::promise<void> died_;
    // Must stay below died_: members are initialised in the order of their declaration, and this
    // one is taken from the promise.
    std::future<void> future_ = died_.get_future();
    platform::NotificationCenter::Token token_ = 0;
};

// Each extra header must bring its own line end. The last "\r\n" added here is the blank line that
// closes the headers, and it is right for an empty extraHeaders too.
std::string upgradeRequest(const std::string& path, const std::string& extraHeaders) {
    return "GET " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
           "Connection: Upgrade\r\n" +
           extraHeaders + "\r\n";
}

// The example key of the WebSocket standard, so the accept value expected for it does not come
// from the code under test.
const char* kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";

// A client frame: FIN and opcode, masked with a fixed key.
std::string clientFrame(uint8_t firstByte, const std::string& payload) {
    // The first byte is passed in whole, so tests can also build frames that are not allowed. 0x81
    // is a final text frame, 0x88 a Close and 0x89 a Ping.
    std::string frame(1, char(firstByte));
    const uint8_t mask[4] = {0x37, 0xfa, 0x21, 0x3d};
    if (payload.size() <= 125) {
        // 0x80 marks the frame as masked, and the low seven bits hold the length: five bytes give
        // 0x85.
        frame += char(0x80 | payload.size());
    } else {
        // 126 announces a 16-bit length, high byte first: 300 is sent as 0x01, 0x2C. Payloads must
        // stay below 65,536 bytes, or the upper bits of the length are lost.
        frame += char(0x80 | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    // The four mask bytes repeat over the payload. The receiver applies the same XOR again to get
    // the text back.
    for (size_t i = 0; i < payload.size(); ++i)
        frame += char(uint8_t(payload[i]) ^ mask[i % 4]);
    return frame;
}

// Reads one unmasked server frame (7- or 16-bit length).
bool readServerFrame(RawClient& client, uint8_t* firstByte, std::string* payload) {
    // Each part is waited for before it is taken, because a frame may arrive in pieces. On false
    // the payload is left unset, though the first byte may already be written. A test using this
    // must not ask for "big", whose 64-bit length is not read here.
    if (!client.fill(2))
        return false;
    std::string head = client.take(2);
    *firstByte = uint8_t(head[0]);
    size_t length = uint8_t(head[1]) & 0x7f;
    if (length == 126) {
        if (!client.fill(2))
            return false;
        std::string extended = client.take(2);
        // The casts to uint8_t matter where char is signed: a length byte of 0x80 or more would
        // otherwise turn negative and spoil the sum.
        length = (size_t(uint8_t(extended[0])) << 8) | uint8_t(extended[1]);
    }
    if (!client.fill(length))
        return false;
    *payload = client.take(length);
    return true;
}

HTTPConnectionClass echoConnections() {
    return HTTPConnectionClassOf<EchoConnection>();
}

} // namespace

// Both headers have to agree. Upgrade must be the word websocket in any case, not merely start
// with it, while Connection may be a list that contains upgrade.
TEST(WebSocketTest, UpgradeRequestsAreToldByTheirHeaders) {
    struct Case {
        // A null pointer here or in connection leaves that header out of the request.
        const char* upgrade;
        const char* connection;
        bool isUpgrade;
    } cases[] = {
        {"WebSocket", "Upgrade", true},     {"websocket", "keep-alive, Upgrade", true},
        {"WEBSOCKET", "upgrade", true},     {"websocket2", "Upgrade", false},
        {"websocket", "keep-alive", false}, {nullptr, "Upgrade", false},
        {"websocket", nullptr, false},
    };
    for (const auto& c : cases) {
        HTTPMessage request = HTTPMessage::initEmptyRequest();
        std::string text = "GET /x HTTP/1.1\r\n";
        if (c.upgrade)
            text += std::string("Upgrade: ") + c.upgrade + "\r\n";
        if (c.connection)
            text += std::string("Connection: ") + c.connection + "\r\n";
        text += "\r\n";
        ASSERT_TRUE(request.appendData(platform::Bytes(text.begin(), text.end())));
        EXPECT_EQ(WebSocket::isWebSocketRequest(request), c.isUpgrade) << text;
    }
}

TEST(WebSocketTest, HandshakeAnswersTheSampleKey) {
    EXPECT_EQ(WebSocket::acceptValueForKey(kSampleKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // No shared folder is given, so the server has only its WebSocket paths to offer.
    TestServer server(std::nullopt, echoConnections());
    RawClient client(server.port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(upgradeRequest(
        "/echo", std::string("Sec-WebSocket-Key: ") + kSampleKey + "\r\nOrigin: http://a.b\r\n")));
    httptest::RawResponse answer = client.readResponse(true);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 101 Web Socket Protocol Handshake");
    EXPECT_EQ(answer.header("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(answer.header("Upgrade"), "WebSocket");
    EXPECT_EQ(answer.header("Connection"), "Upgrade");
    EXPECT_EQ(answer.header("WebSocket-Origin"), "http://a.b");
    // Built from the Host header and the path of the request. No port appears because the Host
    // sent has none.
    EXPECT_EQ(answer.header("WebSocket-Location"), "ws://127.0.0.1/echo");
}

// Exact frames: a text is echoed, a Ping answered with a Pong of the same
// payload, a Close with a Close repeating the status code, after which the
// server closes the connection.
TEST(WebSocketTest, PingIsAnsweredWithPongAndCloseWithClose) {
    TestServer server(std::nullopt, echoConnections());
    // Made before the client connects, so the death of this WebSocket cannot be missed.
    WebSocketDeathWatch death;
    RawClient client(server.port);
    ASSERT_TRUE(client.send(
        upgradeRequest("/echo", std::string("Sec-WebSocket-Key: ") + kSampleKey + "\r\n")));
    ASSERT_EQ(client.readResponse(true).status, 101);

    uint8_t first = 0;
    std::string payload;
    ASSERT_TRUE(client.send(clientFrame(0x81, "hello")));
    ASSERT_TRUE(readServerFrame(client, &first, &payload));
    EXPECT_EQ(first, 0x81);
    EXPECT_EQ(payload, "hello");

    ASSERT_TRUE(client.send(clientFrame(0x89, "are you there")));
    ASSERT_TRUE(readServerFrame(client, &first, &payload));
    // 0x8A is a final Pong, the answer to the Ping's 0x89.
    EXPECT_EQ(first, 0x8A);
    EXPECT_EQ(payload, "are you there");

    // The connection is still open after the Ping.
    ASSERT_TRUE(client.send(clientFrame(0x81, std::string(300, 'q'))));
    // 300 bytes are past the 125 of the short form, so the 16-bit length is used in both
    // directions.
    ASSERT_TRUE(readServerFrame(client, &first, &payload));
    EXPECT_EQ(payload, std::string(300, 'q'));

    // The two bytes 0x03, 0xE8 are the status 1000, a normal end. The answer repeats these two
    // alone, without the reason "bye".
    ASSERT_TRUE(client.send(clientFrame(0x88, std::string("\x03\xe8", 2) + "bye")));
    ASSERT_TRUE(readServerFrame(client, &first, &payload));
    EXPECT_EQ(first, 0x88);
    EXPECT_EQ(payload, std::string("\x03\xe8", 2));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(death.wait());
}

// The server is shared while each case opens its own connection, so a closed client must not keep
// the next one from being served.
TEST(WebSocketTest, FramesItDoesNotReadCloseTheConnection) {
    struct Case {
        const char* name;
        // In the first case 0xFF is the mask bit plus 127, which announces a 64-bit length; eight
        // length bytes and four mask bytes follow. 0xC1 is a text frame with one reserved bit set.
        // The Ping of 126 bytes is one over the limit for control frames.
        std::string frame;
    } cases[] = {
        {"64-bit length", std::string("\x81\xff", 2) + std::string(8, '\0') + "xxxx"},
        {"reserved opcode 3", clientFrame(0x83, "x")},
        {"reserved bit set", clientFrame(0xC1, "x")},
        {"reserved control opcode", clientFrame(0x8B, "x")},
        {"binary frame", clientFrame(0x82, "x")},
        {"text that is not UTF-8", clientFrame(0x81, "\xff\xfe")},
        {"Ping longer than 125 bytes", clientFrame(0x89, std::string(126, 'p'))},
    };
    TestServer server(std::nullopt, echoConnections());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.port);
        ASSERT_TRUE(client.send(
            upgradeRequest("/echo", std::string("Sec-WebSocket-Key: ") + kSampleKey + "\r\n")));
        ASSERT_EQ(client.readResponse(true).status, 101);
        ASSERT_TRUE(client.send(c.frame));
        EXPECT_TRUE(client.waitClosed());
        // The connection ends without a Close frame or any other byte.
        EXPECT_EQ(client.pending(), "");
    }
}

// The draft's own example: two keys with blanks, an 8-byte body, and the
// 16-byte answer; then text in the old framing (0x00 ... 0xFF).
TEST(WebSocketTest, Draft76HandshakeAndOldFraming) {
    TestServer server(std::nullopt, echoConnections());
    RawClient client(server.port);
    // Each key stands for its digits read as one number, divided by its count of blanks. Key1
    // gives 4146546015 / 5 = 829309203 and Key2 gives 1299853100 / 5 = 259970620. The double
    // blanks inside the keys therefore count and must not be tidied away. The eight bytes after
    // the blank line are the body that goes into the answer.
    ASSERT_TRUE(client.send("GET /echo/demo HTTP/1.1\r\nHost: example.com\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\n"
                            "Sec-WebSocket-Protocol: sample\r\nUpgrade: WebSocket\r\n"
                            "Sec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
                            "Origin: http://example.com\r\n\r\n^n:ds[4U"));
    httptest::RawResponse answer = client.readResponse(true);
    EXPECT_EQ(answer.status, 101);
    EXPECT_EQ(answer.header("Sec-WebSocket-Origin"), "http://example.com");
    EXPECT_EQ(answer.header("Sec-WebSocket-Location"), "ws://example.com/echo/demo");
    EXPECT_FALSE(answer.hasHeader("Sec-WebSocket-Accept"));
    // The 16 bytes follow the headers and are not part of the response read above, so they are
    // taken separately.
    ASSERT_TRUE(client.fill(16));
    EXPECT_EQ(client.take(16), "8jKS'y:G*Co,Wxa-");

    // The length 7 is given because the text starts with a zero byte, which would otherwise end it
    // at once: one opening byte, five letters and one closing byte.
    ASSERT_TRUE(client.send(std::string("\x00hello\xff", 7)));
    ASSERT_TRUE(client.fill(7));
    EXPECT_EQ(client.take(7), std::string("\x00hello\xff", 7));
    // A set high bit in the first byte closes.
    ASSERT_TRUE(client.send(std::string("\x80\x01", 2)));
    EXPECT_TRUE(client.waitClosed());
}

TEST(WebSocketTest, Draft76KeysWithoutBlanksAreRefused) {
    // Without a blank there would be nothing to divide by, so no answer can be formed.
    EXPECT_FALSE(WebSocket::version76Response("123456", "1 2", platform::Bytes(8, 'a')));
    // Thirty nines make a number too large for 64 bits, so this key is refused although it has a
    // blank.
    EXPECT_FALSE(
        WebSocket::version76Response(std::string(30, '9') + " ", "1 2", platform::Bytes(8, 'a')));
    // The smallest usable form: "1 2" is 12 with one blank, "3 4" is 34 with one blank.
    EXPECT_TRUE(WebSocket::version76Response("1 2", "3 4", platform::Bytes(8, 'a')));

    platform::setConsoleSink([](const std::string&) {});
    TestServer server(std::nullopt, echoConnections());
    RawClient client(server.port);
    ASSERT_TRUE(client.send("GET /echo HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\n"
                            "Upgrade: WebSocket\r\nSec-WebSocket-Key1: 12345\r\n"
                            "Sec-WebSocket-Key2: 1 2\r\n\r\n12345678"));
    EXPECT_TRUE(client.waitClosed());
    // A refused key ends the connection without even a status line.
    EXPECT_EQ(client.pending(), "");
}

// Connections that do not offer WebSockets answer an upgrade with 404 and
// serve the next request.
TEST(WebSocketTest, UpgradeToABaseConnectionIs404) {
    // The empty class stands for connections that know no WebSockets. EchoConnection does know
    // them but returns null for "/chat", and both must answer alike.
    for (HTTPConnectionClass connections : {HTTPConnectionClass(), echoConnections()}) {
        TestServer server(std::nullopt, connections);
        RawClient client(server.port);
        ASSERT_TRUE(client.send("GET /chat HTTP/1.1\r\nHost: h\r\nUpgrade: WEBSOCKET\r\n"
                                "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: " +
                                std::string(kSampleKey) + "\r\n\r\n"));
        EXPECT_EQ(client.readResponse().status, 404);
        // Sent on the same client, so an answer proves that the refused upgrade left the
        // connection in use for plain HTTP.
        ASSERT_TRUE(client.send("GET /other HTTP/1.1\r\nHost: h\r\n\r\n"));
        EXPECT_EQ(client.readResponse().status, 404);
        EXPECT_EQ(server.server->numberOfWebSocketConnections(), 0u);
    }
}

// An independent client: python3-websockets.
TEST(WebSocketTest, PythonWebsocketsClientTalksToAnEchoSocket) {
    std::string python = httptest::systemPythonWith("websockets");
    ASSERT_FALSE(python.empty()) << "python3-websockets is missing (scripts/packages-test.txt)";
    TestServer server(std::nullopt, echoConnections());
    // The text of 100 accented letters is 200 bytes in UTF-8, so its frame needs the 16-bit
    // length. "big" brings a 64-bit length from the server, which the client reads. The second
    // connection sends 70,000 bytes the other way, where the server closes. Each wait has its own
    // limit of ten seconds inside a total of 60.
    std::string program = R"PY(
import asyncio, websockets

URI = 'ws://127.0.0.1:PORT/echo'

async def talk():
    async with websockets.connect(URI, max_size=None, open_timeout=10, close_timeout=10) as ws:
        await ws.send('hello')
        print('echo5', await asyncio.wait_for(ws.recv(), 10) == 'hello')
        text = '\u00e9' * 100
        await ws.send(text)
        print('echo200', await asyncio.wait_for(ws.recv(), 10) == text)
        await ws.send('big')
        big = await asyncio.wait_for(ws.recv(), 10)
        print('big', len(big), big == 'x' * 70000)
        pong = await ws.ping(b'ping-data')
        await asyncio.wait_for(pong, 10)
        print('pong', True)
        await ws.close()
        print('close', ws.close_code)
    async with websockets.connect(URI, max_size=None, open_timeout=10, close_timeout=10) as ws:
        await ws.send('y' * 70000)
        try:
            await asyncio.wait_for(ws.recv(), 10)
            print('long', 'answered')
        except websockets.ConnectionClosed as closed:
            print('long', 'closed', closed.code)

asyncio.run(asyncio.wait_for(talk(), 60))
)PY";
    // Runs once the server has its port, and replaces the four letters of the first PORT, the one
    // in the URI.
    program.replace(program.find("PORT"), 4, std::to_string(server.port));
    auto result = httptest::runPythonWith(python, program);
    // 1000 is the status of an orderly close. 1006 is what the client reports when the connection
    // ends without a Close frame, which is how the server answers the long frame.
    EXPECT_EQ(result.output, "echo5 True\necho200 True\nbig 70000 True\npong True\nclose 1000\n"
                             "long closed 1006\n");
}
