// What the connection refuses or accepts of a request, byte for byte.

#include <filesystem>
#include <future>
#include <thread>

#include "HTTPTestSupport.h"
#include "RecordingConnection.h"
#include "platform/Clock.h"

using namespace httptest;

namespace {

// Several tests call this. An existing folder is accepted, so it does not matter which of them
// runs first.
std::string makeRequestsRoot() {
    std::string root = tervio::test::testHome() + "/requests-root";
    std::filesystem::create_directories(root);
    writeFile(root + "/a.txt", "hello");
    return root;
}

// One request as raw bytes with the status it must get and whether the server then closes. An
// empty string in the last field is not the same as nil: it expects the header to be missing or
// empty.
struct RequestCase {
    const char* name;
    std::string request;
    int status;
    bool closes;
    // The answer's "Connection" header; nil: not looked at.
    const char* connection = nullptr;
};

} // namespace

// Each row has a connection of its own, so one that ends in a close cannot spoil the next.
TEST(HTTPRequests, AnswersAndClosesAsTheRulesSay) {
    TestServer base(makeRequestsRoot());
    // A length must be plain digits that fit 64 bits. 18446744073709551616 is 2 to the power of
    // 64; wrapped around it would be 0 and pass for an empty body. The 404 rows show that a
    // missing file alone does not end a connection: the version and the Connection header decide
    // that.
    std::vector<RequestCase> cases = {
        {"GET with Content-Length 0", "GET /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
         200, false},
        {"GET with Content-Length 5",
         "GET /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 400, true},
        {"POST without length", "POST /a.txt HTTP/1.1\r\nHost: x\r\n\r\n", 400, true},
        {"POST with -1 (all bits set would mean chunked)",
         "POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\nabc", 400, true},
        {"POST with +5", "POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\nhello", 400,
         true},
        {"POST with 5x", "POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 5x\r\n\r\nhello", 400,
         true},
        {"POST with a length beyond 64 bits",
         "POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 18446744073709551616\r\n\r\n", 400,
         true},
        {"DELETE on the base connection", "DELETE /a.txt HTTP/1.1\r\nHost: x\r\n\r\n", 405, true},
        {"malformed header line", "GET /a.txt HTTP/1.1\r\nno colon here\r\n\r\n", 400, true},
        {"HTTP/1.0 without Keep-Alive", "GET /a.txt HTTP/1.0\r\n\r\n", 200, true, "close"},
        {"HTTP/1.0 with Keep-Alive", "GET /a.txt HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 200,
         false, "keep-alive"},
        {"HTTP/1.0 with keep-alive, not found",
         "GET /none.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 404, false, "keep-alive"},
        {"HTTP/1.0 without Keep-Alive, not found", "GET /none.txt HTTP/1.0\r\n\r\n", 404, true,
         "close"},
        {"HTTP/1.1 without close", "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n", 200, false, ""},
        {"HTTP/1.1 with close", "GET /a.txt HTTP/1.1\r\nConnection: close\r\n\r\n", 200, true,
         "close"},
        {"blank lines before the request line", "\r\n\r\nGET /a.txt HTTP/1.1\r\n\r\n", 200, false},
        {"WebSocket upgrade on the base connection",
         "GET /a.txt HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         404, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(base.port, 5);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(c.request));
        RawResponse r = client.readResponse();
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200)
            EXPECT_EQ(r.body, "hello");
        // Errors carry no body but say so, which lets a client find the end of the answer on a
        // connection that stays open.
        if (c.status >= 400)
            EXPECT_EQ(r.header("Content-Length"), "0");
        if (c.connection)
            EXPECT_EQ(r.header("Connection"), c.connection);
        // A 400 or 405 has to announce the close before it happens. The closing rows with status
        // 200 or 404 have their header checked through the table instead.
        if (c.closes) {
            if (c.status == 400 || c.status == 405)
                EXPECT_EQ(r.header("Connection"), "close");
            EXPECT_TRUE(client.waitClosed());
        } else {
            // Still open: a second request on it is answered.
            ASSERT_TRUE(client.send("GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
            // Bytes left over from the first request would be read as the start of this one, so
            // the 200 also shows that the first was consumed exactly.
            RawResponse again = client.readResponse();
            EXPECT_TRUE(again.complete);
            EXPECT_EQ(again.status, 200);
        }
    }
}

// The refusal waits for the body. If the 505 left "abc" unread, those bytes would run into the
// next request line.
TEST(HTTPRequests, UnsupportedVersionIsAnsweredAfterItsBodyAndKeepsTheConnection) {
    // Shared between the test and the server's connections, which fill it in; that is why the body
    // is read under the record's lock.
    auto record = std::make_shared<HookRecord>();
    TestServer server(std::nullopt, RecordingConnection::classWithRecord(record));
    RawClient client(server.port, 5);
    ASSERT_TRUE(client.send("POST /v HTTP/1.2\r\nContent-Length: 3\r\n\r\nabc"));
    RawResponse r = client.readResponse();
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.status, 505);
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_FALSE(r.hasHeader("Connection"));
    EXPECT_TRUE(record->has("finishBody"));
    {
        std::lock_guard lock(record->mutex);
        EXPECT_EQ(record->body, "abc");
    }
    // The same socket serves the next request.
    ASSERT_TRUE(client.send("GET /next HTTP/1.1\r\n\r\n"));
    RawResponse next = client.readResponse();
    EXPECT_EQ(next.status, 200);
    // The 0 shows that the three bytes of the refused request were not carried over into this one.
    EXPECT_EQ(next.body, "ok 0");
}

// Covers both limits from both sides: 100 lines and 8190 bytes pass, one more of either ends the
// connection without a status line.
TEST(HTTPRequests, OversizedHeadersAreCutWithoutAnswer) {
    TestServer base(makeRequestsRoot());
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string manyLines = "GET /a.txt HTTP/1.1\r\n";
    // With the request line these make 101 lines, one above the limit.
    for (int i = 0; i < 100; ++i)
        manyLines += "X-Line: " + std::to_string(i) + "\r\n";
    // "X-Long: ", the letters and CRLF make 8191 bytes.
    std::string longLine =
        "GET /a.txt HTTP/1.1\r\nX-Long: " + std::string(8191 - 8 - 2, 'a') + "\r\n";
    std::vector<Case> cases = {
        {"101 header lines without the empty line", manyLines},
        {"a header line of 8191 bytes", longLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(base.port, 5);
        client.send(c.bytes);
        // Waiting for the close first means that nothing more can arrive, so an empty buffer then
        // proves that no answer was sent.
        EXPECT_TRUE(client.waitClosed());
        EXPECT_EQ(client.pending(), "");
    }
    // 100 lines and a line of 8190 bytes are still fine.
    std::string fine = "GET /a.txt HTTP/1.1\r\n";
    // The request line, these 98 and the long line below make exactly 100. The empty line that
    // ends the header does not push it over the limit.
    for (int i = 0; i < 98; ++i)
        fine += "X-Line: " + std::to_string(i) + "\r\n";
    std::string longest = "X-Long: ";
    // The name, colon and space already take 8 bytes and CRLF takes 2, so 8180 letters fill the
    // line up to 8190.
    longest += std::string(8190 - longest.size() - 2, 'b') + "\r\n";
    fine += longest + "\r\n";
    RawClient client(base.port, 5);
    client.send(fine);
    EXPECT_EQ(client.readResponse().status, 200);
}

TEST(HTTPRequests, HeaderMustCompleteWithinItsTimeOut) {
    // The whole header gets one minute: a client that sends a line now and
    // then is cut once the minute is over, although each line came in time.
    std::atomic<double> now{1000};
    platform::setMonotonicClockForTesting([&] { return now.load(); });
    TestServer base(makeRequestsRoot());
    RawClient client(base.port, 10);
    ASSERT_TRUE(client.send("GET /a.txt HTTP/1.1\r\n"));
    ASSERT_TRUE(client.send("X-One: 1\r\n"));
    // Nothing answered yet: the header is incomplete.
    EXPECT_TRUE(client.staysOpenFor(0.2));
    // The short wait above gives the server time to take the first lines while the clock still
    // reads 1000. The next line then arrives with a tenth of a second of the minute left.
    now = 1059.9; // 59.9 s after the header began
    ASSERT_TRUE(client.send("X-Two: 2\r\n"));
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.waitClosed());
    // Measured on the real clock. If the new line had started a fresh period for the header, the
    // connection would stay open far longer than five seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(client.pending(), "");
    platform::setMonotonicClockForTesting({});
}

// The idle limit is counted from the last byte received, not from the start of the body.
TEST(HTTPRequests, BodyTimesOutOnlyWhenNoByteComes) {
    auto record = std::make_shared<HookRecord>();
    HTTPTimeouts timeouts;
    timeouts.bodyIdle = 0.4;
    TestServer server(std::nullopt, RecordingConnection::classWithRecord(record), timeouts);

    // A slow upload: each byte comes well within the idle time, the whole
    // body takes several times as long, and it is answered.
    {
        RawClient client(server.port, 5);
        ASSERT_TRUE(client.send("POST /slow HTTP/1.1\r\nContent-Length: 8\r\n\r\n"));
        // Eight pauses of 0.1 s take 0.8 s, twice the limit of 0.4 s, so a limit on the whole body
        // would cut this upload about halfway.
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(client.send("x"));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        RawResponse r = client.readResponse();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "ok 8");
    }
    // A stalled upload is cut without an answer.
    {
        RawClient client(server.port, 5);
        // Two of the eight promised bytes arrive and then nothing more, while the client keeps its
        // side open.
        ASSERT_TRUE(client.send("POST /stall HTTP/1.1\r\nContent-Length: 8\r\n\r\nxy"));
        EXPECT_TRUE(client.waitClosed());
        EXPECT_EQ(client.pending(), "");
    }
}

TEST(HTTPRequests, ConnectionsBeyondTheLimitAreClosed) {
    std::string root = makeRequestsRoot();
    auto made = HTTPServer::create();
    // Set before the server goes to TestServer, so the limit already holds for the first client.
    made->setMaximumConnections(3);
    TestServer base(root, {}, {}, made);
    // Held by pointer so that one client can be ended below while the others stay open.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(base.port, 5));
        // Each is served, so it counts as open.
        clients.back()->send("GET /a.txt HTTP/1.1\r\n\r\n");
        EXPECT_EQ(clients.back()->readResponse().status, 200);
    }
    EXPECT_EQ(base.server->numberOfHTTPConnections(), 3u);
    // The fourth client may still manage to connect, so the check is that it is closed without an
    // answer, not that connecting fails.
    RawClient extra(base.port, 5);
    extra.send("GET /a.txt HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(extra.waitClosed());
    EXPECT_EQ(extra.pending(), "");
    // Once one closes, a new client is served again.
    std::promise<void> died;
    // A promise can be set only once and throws the second time. Other connections may die while
    // this observer is registered, so only the first death is passed on.
    std::atomic<bool> once{false};
    // Only its address is used, as the key under which the observer is removed again.
    int owner = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        HTTPConnectionDidDieNotification, nullptr,
        [&](const platform::Notification&) {
            if (!once.exchange(true))
                died.set_value();
        },
        &owner);
    // The observer is already in place here, so the death cannot be missed.
    clients.front().reset();
    EXPECT_EQ(died.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The observer refers to locals of this test and must be gone before they are.
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(&owner);
    // The notification was awaited first, so the count has settled: two of the three are left, and
    // the refused client was never added.
    EXPECT_EQ(base.server->numberOfHTTPConnections(), 2u);
    RawClient later(base.port, 5);
    later.send("GET /a.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(later.readResponse().status, 200);
}

TEST(HTTPRequests, DefaultLimitIsSixtyFourConnections) {
    EXPECT_EQ(HTTPServer::create()->maximumConnections(), 64u);
    // The minute used by the header time-out test is the second of these values, so a change here
    // has to be made there too.
    HTTPTimeouts defaults;
    EXPECT_EQ(defaults.headerLine, 30);
    EXPECT_EQ(defaults.header, 60);
    EXPECT_EQ(defaults.bodyIdle, 120);
}
