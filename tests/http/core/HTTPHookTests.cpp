// The order of the hooks, the conflict rule, bodies in pieces and chunks,
// and that the hooks of one server never run at the same time.

#include <filesystem>
#include <random>
#include <thread>

#include "HTTPTestSupport.h"
#include "RecordingConnection.h"

using namespace httptest;

namespace {

// Events of hooks that get a method or path are matched by their beginning, as in "response POST
// /up?x=1"; the other two are matched whole. The conflict question and "die" do not count, since a
// refused request has them too.
bool recordedBodyOrResponseHook(const std::vector<std::string>& events) {
    return std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e == "prepare" || e == "finishBody" || e.rfind("response", 0) == 0 ||
               e.rfind("expects", 0) == 0 || e.rfind("supports", 0) == 0;
    });
}

// The same seed gives the same bytes in each run, so a failure can be repeated. The bytes take any
// value, line ends and zeros included, which a body must carry unchanged.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen() & 0xff);
    return s;
}

} // namespace

TEST(HTTPHooks, AskedInTheirOrderForARequestWithABody) {
    auto record = std::make_shared<HookRecord>();
    TestServer server(std::nullopt, RecordingConnection::classWithRecord(record));
    RawClient client(server.port);
    client.send("POST /up?x=1 HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
    RawResponse r = client.readResponse();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok 5");
    std::vector<std::string> expected = {"conflict POST /up?x=1", "expects POST",
                                         "supports POST",         "prepare",
                                         "finishBody",            "response POST /up?x=1"};
    // The list is compared whole, so an extra or repeated hook fails too. This has to come before
    // the second request, which adds events of its own.
    EXPECT_EQ(record->snapshot(), expected);

    // A POST of length 0: prepared with 0 and finished without a read.
    client.send("POST /empty HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(client.readResponse().body, "ok 0");
    // The fields of the record are filled on the server's side, so reading them directly needs its
    // mutex.
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->preparedSizes, (std::vector<uint64_t>{5, 0}));
}

TEST(HTTPHooks, ConflictIsRefusedRightAfterTheHeader) {
    struct Case {
        const char* name;
        std::string contentLength;
    };
    // The second length is no number at all, yet 406 is expected and not 400: the conflict
    // question comes before the length is judged.
    for (const Case& c : {Case{"100 MB announced", "104857600"}, Case{"unreadable length", "x"}}) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<HookRecord>();
        TestServer server(std::nullopt, RecordingConnection::classWithRecord(record));
        RawClient client(server.port);
        // Only the header is sent: the answer must come without any body.
        client.send("POST /conflict/upload HTTP/1.1\r\nContent-Length: " + c.contentLength +
                    "\r\n\r\n");
        RawResponse r = client.readResponse();
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, 406);
        EXPECT_EQ(r.header("Content-Length"), "0");
        // The client may still send the body it announced, and those bytes could be taken for a
        // next request. Closing the connection rules that out.
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_TRUE(client.waitClosed());
        // Waiting for the end of the connection first makes sure that a hook called late would be
        // in the list checked below.
        ASSERT_TRUE(record->waitFor("die"));
        auto events = record->snapshot();
        EXPECT_EQ(events.front(), "conflict POST /conflict/upload");
        EXPECT_FALSE(recordedBodyOrResponseHook(events));
    }
}

TEST(HTTPHooks, ConflictIsAskedEvenForUnsupportedMethodsAndByCurl) {
    auto record = std::make_shared<HookRecord>();
    TestServer server(std::nullopt, RecordingConnection::classWithRecord(record));
    // curl streams a large body behind an "Expect: 100-continue"; the
    // answer comes before any of it.
    std::string file = tervio::test::testHome() + "/big.bin";
    writeFile(file, "");
    std::filesystem::resize_file(file, 100u << 20); // sparse: nothing written to disk
    // By itself -T would send a PUT; -X turns it into a POST while the file is still streamed as
    // the body. The answer's body is discarded, so the output is just the status code.
    auto result = tervio::test::runCommand(
        "curl -s -o /dev/null -w '%{http_code}' --max-time 30 -X POST -T " +
        tervio::test::shellQuoted(file) + " " + server.url("/conflict/big"));
    EXPECT_EQ(result.output, "406");
    ASSERT_TRUE(record->waitFor("die"));
    EXPECT_FALSE(recordedBodyOrResponseHook(record->snapshot()));
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->body, "");
}

TEST(HTTPHooks, ChunkedUploadArrivesInPiecesOfAtMost256KB) {
    auto record = std::make_shared<HookRecord>();
    TestServer server(std::nullopt, RecordingConnection::classWithRecord(record));
    // 1,500,000 bytes are more than five pieces of 262144 (1,310,720), so at least six are needed.
    std::string contents = randomBytes(1500000, 7);
    std::string file = tervio::test::testHome() + "/chunked.bin";
    writeFile(file, contents);
    // The empty "Expect:" keeps curl from waiting for a 100 answer, and --data-binary sends the
    // file without touching its line ends.
    auto result = tervio::test::runCommand(
        "curl -s --max-time 30 -H 'Transfer-Encoding: chunked' -H 'Expect:' --data-binary @" +
        tervio::test::shellQuoted(file) + " " + server.url("/chunked"));
    EXPECT_EQ(result.output, "ok 1500000");
    std::lock_guard lock(record->mutex);
    ASSERT_EQ(record->preparedSizes.size(), 1u);
    // A chunked body has no length in advance, and the largest value tells the hook so.
    EXPECT_EQ(record->preparedSizes[0], UINT64_MAX);
    EXPECT_TRUE(record->body == contents);
    // Without this the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(record->pieceSizes.empty());
    for (size_t size : record->pieceSizes)
        EXPECT_LE(size, 262144u);
}

TEST(HTTPHooks, ChunkedBodiesByteForByte) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string received;
    };
    // The size beyond 64 bits has 17 hex digits and equals 2^64, one more than fits. In the last
    // case "ab" has already been handed on when "c" stands where the line end must be, so the
    // answer is 400 although two bytes were received.
    std::vector<Case> cases = {
        {"extension and trailer", "5;ext=1\r\nhello\r\n0\r\nX-Trailer: y\r\n\r\n", 200, "hello"},
        {"upper-case hex and blanks", "  A\r\n0123456789\r\n0\r\n\r\n", 200, "0123456789"},
        {"no size", "zz\r\nhello\r\n0\r\n\r\n", 400, ""},
        {"size beyond 64 bits", "10000000000000000\r\n", 400, ""},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", 400, "ab"},
    };
    // A new record and server for each case keep the bytes of one body out of the next comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_shared<HookRecord>();
        TestServer server(std::nullopt, RecordingConnection::classWithRecord(record));
        RawClient client(server.port);
        client.send("POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body);
        RawResponse r = client.readResponse();
        EXPECT_EQ(r.status, c.status);
        std::lock_guard lock(record->mutex);
        EXPECT_EQ(record->body, c.received);
    }
}

TEST(HTTPHooks, LargeFixedBodyArrivesInPiecesOfAtMost256KB) {
    auto record = std::make_shared<HookRecord>();
    TestServer server(std::nullopt, RecordingConnection::classWithRecord(record));
    // At least four pieces are needed for this length, so the limit is tested on bodies with a
    // Content-Length too.
    std::string contents = randomBytes(1000000, 3);
    RawClient client(server.port);
    client.send("PUT /fixed HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n" + contents);
    EXPECT_EQ(client.readResponse().body, "ok 1000000");
    std::lock_guard lock(record->mutex);
    EXPECT_TRUE(record->body == contents);
    for (size_t size : record->pieceSizes)
        EXPECT_LE(size, 262144u);
}

TEST(HTTPHooks, HooksOfOneServerNeverOverlap) {
    auto record = std::make_shared<HookRecord>();
    TestServer server(std::nullopt, RecordingConnection::classWithRecord(record));
    constexpr int kClients = 50;
    constexpr int kRequests = 20;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        // The number t is copied because the loop goes on changing it. The other locals are used
        // by reference, which holds because the threads are joined before the function ends.
        threads.emplace_back([&, t] {
            RawClient client(server.port, 20);
            for (int i = 0; i < kRequests; ++i) {
                // Lengths run from 0 to 68 and grow by one with each request of a client, so an
                // answer that belongs to the request before or after is noticed.
                std::string body = std::string(size_t(t + i), 'b');
                // A client that cannot send gives up quietly; its missing answers then show in the
                // total.
                if (!client.send("POST /r HTTP/1.1\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body))
                    return;
                RawResponse r = client.readResponse();
                if (r.status == 200 && r.body == "ok " + std::to_string(body.size()))
                    answered++;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // All 1000 requests must have been answered, or finding no overlap would say little.
    EXPECT_EQ(answered.load(), kClients * kRequests);
    EXPECT_EQ(record->requests.load(), kClients * kRequests);
    EXPECT_FALSE(record->overlapped.load());
}
