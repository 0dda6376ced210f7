/*
 * Runs KSURLConnection and URLSession against a local HTTP server and checks what a caller gets to
 * see: events, errors, lengths and the response. The request path selects the server's answer
 * through routes(), and for connections a recording delegate keeps the callbacks as strings such
 * as "data:8" or "finish", so a whole transfer is compared as one ordered list. Asynchronous
 * transfers end on their own time, so the tests wait for the end event or poll a condition before
 * they compare. Where a test expects silence after the end, it sleeps a little longer to let a
 * stray event show up.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "LocalHTTPServer.h"
#include "RecordingDelegate.h"
#include "foundation/net/KSURLConnection.h"
#include "foundation/net/URLSession.h"

using tervio::test::eventually;
using tervio::test::HTTPAnswer;
using tervio::test::HTTPRequest;
using tervio::test::LocalHTTPServer;
using tervio::test::RecordingDelegate;

namespace {

// Picks the answer by exact path, or by prefix for "/files/". A path without a branch gets the
// default HTTPAnswer. Body sizes and delays here are repeated as numbers in the tests, so a change
// must be made in both places.
HTTPAnswer routes(const HTTPRequest& request) {
    HTTPAnswer answer;
    if (request.path == "/doc.xml") {
        answer.headers = {{"Content-Type", "text/xml; charset=utf-8"},
                          {"Content-Disposition", "attachment; filename=\"track 1.gpx\""}};
        answer.body = std::string(200000, 'x');
    } else if (request.path == "/missing") {
        answer.status = 404;
        answer.body = "not here";
    } else if (request.path == "/slow") {
        answer.delayMilliseconds = 1500;
        answer.body = "late";
    } else if (request.path == "/silent") {
        answer.silent = true;
    } else if (request.path == "/nolength") {
        answer.sendContentLength = false;
        answer.body = "streamed";
    } else if (request.path == "/redirect") {
        answer.status = 302;
        // The target has an escaped space and a query, so the redirect test can tell the final
        // address, which keeps both, from the suggested file name, which is decoded and drops the
        // query.
        answer.headers = {{"Location", "/files/a%20b.txt?x=1"}};
    } else if (request.path.starts_with("/files/")) {
        answer.body = "file";
    }
    return answer;
}

// A port nothing listens on.
int closedPort() {
    // The port is left at zero, so bind lets the kernel choose a free one and getsockname reads it
    // back. The socket never listens and is closed before returning, so a connection to that port
    // is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

// The single "data:200000" event shows that the body is gathered before the delegate hears of it,
// however many reads the transfer took. The file name comes from the Content-Disposition header,
// not from "doc.xml" in the address.
TEST(KSURLConnection, DeliversTheWholeBodyInOnePieceWithTheResponse) {
    LocalHTTPServer server(routes);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection =
        KSURLConnection::connectionWithURLTimeoutDelegate(server.url("/doc.xml"), 10, delegate);
    EXPECT_EQ(connection->delegateQueue()->name(), "com.kesora.queue.KSURLConnection");
    connection->start();
    ASSERT_TRUE(delegate->waitForEnd());
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"data:200000", "finish"}));
    EXPECT_EQ(connection->expectedContentLength(), 200000);
    EXPECT_EQ(connection->receivedContentLength(), 200000);
    auto response = connection->response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(response->MIMEType(), "text/xml");
    EXPECT_EQ(response->textEncodingName(), "utf-8");
    EXPECT_EQ(connection->suggestedFileName(), "track 1.gpx");
    // The status may change to ended only after the finish callback has returned, so it is polled
    // instead of read once.
    EXPECT_TRUE(
        eventually([&] { return connection->connectionStatus() == KSConnectionStatusEnded; }));
}

TEST(KSURLConnection, TimeoutsBeyondAnyClockStillTransfer) {
    // Time-outs too large for the clock's ticks (or curl's milliseconds)
    // are cut to the largest wait instead of overflowing.
    LocalHTTPServer server(routes);
    // 1e300 is finite but far beyond a 64-bit count, while infinity has no integer value at all;
    // both have to survive the conversion to a wait.
    for (double timeout : {1e300, std::numeric_limits<double>::infinity()}) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto connection = KSURLConnection::connectionWithURLTimeoutDelegate(server.url("/doc.xml"),
                                                                            timeout, delegate);
        connection->start();
        ASSERT_TRUE(delegate->waitForEnd());
        EXPECT_EQ(delegate->events(), (std::vector<std::string>{"data:200000", "finish"}));
    }
}

// A connection is used up by its first run: starting it again fails with code 4 through the new
// delegate. The clone starts fresh with the same address and fetches the 4 bytes of "file". The
// server counts two requests, so the failed start never reached it.
TEST(KSURLConnection, RunsOnceAsynchronouslyButItsCloneRunsAgain) {
    LocalHTTPServer server(routes);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection =
        KSURLConnection::connectionWithURLTimeoutDelegate(server.url("/files/x"), 10, delegate);
    connection->start();
    ASSERT_TRUE(delegate->waitForEnd());
    ASSERT_TRUE(
        eventually([&] { return connection->connectionStatus() == KSConnectionStatusEnded; }));

    auto second = std::make_shared<RecordingDelegate>();
    connection->setDelegate(second);
    connection->start();
    ASSERT_TRUE(second->waitForEnd());
    EXPECT_EQ(second->events(), (std::vector<std::string>{"fail:KSConnectionErrorDomain:4"}));
    EXPECT_EQ(connection->error().code(), KSConnectionErrorNoSource);

    auto clone = connection->cloneConnect();
    ASSERT_TRUE(clone);
    auto third = std::make_shared<RecordingDelegate>();
    clone->setDelegate(third);
    clone->start();
    ASSERT_TRUE(third->waitForEnd());
    EXPECT_EQ(third->events(), (std::vector<std::string>{"data:4", "finish"}));
    EXPECT_EQ(server.requests().size(), 2u);
}

// To the delegate a 404 is an ordinary finish, with the 8 bytes of "not here" as data. Callers who
// care must look at the status code themselves.
TEST(KSURLConnection, AnHTTPErrorStatusStillDeliversItsBody) {
    LocalHTTPServer server(routes);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection =
        KSURLConnection::connectionWithURLTimeoutDelegate(server.url("/missing"), 10, delegate);
    connection->start();
    ASSERT_TRUE(delegate->waitForEnd());
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"data:8", "finish"}));
    EXPECT_EQ(connection->response()->statusCode(), 404);
}

TEST(KSURLConnection, TransportFailuresArriveInTheURLErrorDomain) {
    struct Case {
        std::string url;
        double timeout;
        int64_t code;
    };
    LocalHTTPServer server(routes);
    // One row each for a refused connection, a server that accepts but never answers within the 1
    // second time-out, and a scheme the loader does not handle.
    std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", 5,
         net::URLErrorCannotConnectToHost},
        {server.url("/silent"), 1, net::URLErrorTimedOut},
        {"gopher://127.0.0.1/", 5, net::URLErrorUnsupportedURL},
    };
    for (const auto& c : cases) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto connection =
            KSURLConnection::connectionWithURLTimeoutDelegate(c.url, c.timeout, delegate);
        connection->start();
        ASSERT_TRUE(delegate->waitForEnd(20)) << c.url;
        EXPECT_EQ(delegate->events(),
                  (std::vector<std::string>{"fail:NSURLErrorDomain:" + std::to_string(c.code)}))
            << c.url;
        // The error carries the address exactly as the caller gave it.
        EXPECT_EQ(delegate->error().userInfo()->at(net::URLErrorFailingURLStringKey).string(),
                  c.url);
    }
}

TEST(KSURLConnection, CancelDuringTheTransferReportsOnlyTheCancel) {
    LocalHTTPServer server(routes);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection =
        KSURLConnection::connectionWithURLTimeoutDelegate(server.url("/slow"), 10, delegate);
    connection->start();
    // Waiting until the server has the request makes sure the cancel meets a running transfer and
    // not one that has yet to begin. The answer is held back for 1500 ms, which leaves time for
    // it.
    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
    EXPECT_TRUE(connection->cancel());
    ASSERT_TRUE(delegate->waitForEnd());
    // An extra data, finish or fail event would have to arrive in this pause to be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"cancel"}));
}

// The second start does not queue or get ignored: it ends the running transfer, and the delegate
// hears one failure with code 3. The sleep of 1800 ms outlasts the 1500 ms delay of "/slow", so
// the late answer would show up in the list if it were still delivered.
TEST(KSURLConnection, StartingItWhileBusyEndsTheTransferWithCodeThree) {
    LocalHTTPServer server(routes);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection =
        KSURLConnection::connectionWithURLTimeoutDelegate(server.url("/slow"), 10, delegate);
    connection->start();
    connection->start();
    ASSERT_TRUE(delegate->waitForEnd());
    std::this_thread::sleep_for(std::chrono::milliseconds(1800)); // the slow answer comes and goes
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"fail:KSConnectionErrorDomain:3"}));
}

// The synchronous call returns the body directly and leaves the delegate without events. After a
// redirect the response describes the final address, not the one asked for.
TEST(KSURLConnection, SynchronousDataFollowsRedirectsAndKeepsTheResponse) {
    LocalHTTPServer server(routes);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection =
        KSURLConnection::connectionWithURLTimeoutDelegate(server.url("/redirect"), 10, delegate);
    KSError error;
    auto data = connection->synchronousData(&error);
    ASSERT_TRUE(data) << error.description();
    EXPECT_EQ(std::string(data->begin(), data->end()), "file");
    EXPECT_EQ(connection->response()->url(), server.url("/files/a%20b.txt?x=1"));
    EXPECT_EQ(connection->suggestedFileName(), "a b.txt");
    EXPECT_EQ(connection->receivedContentLength(), 4);
    EXPECT_EQ(connection->connectionStatus(), KSConnectionStatusEnded);
    EXPECT_TRUE(delegate->events().empty());

    auto unknownLength =
        KSURLConnection::connectionWithURLTimeoutDelegate(server.url("/nolength"), 10, nullptr);
    data = unknownLength->synchronousData(&error);
    ASSERT_TRUE(data);
    // Without a Content-Length header the expected length is -1, and the body is still returned
    // whole.
    EXPECT_EQ(unknownLength->expectedContentLength(), -1);
    EXPECT_EQ(std::string(data->begin(), data->end()), "streamed");

    auto refused = KSURLConnection::connectionWithURLTimeoutDelegate(
        "http://127.0.0.1:" + std::to_string(closedPort()) + "/", 5, nullptr);
    // On failure there is no data, the error is filled in and the received length stays 0.
    EXPECT_FALSE(refused->synchronousData(&error));
    EXPECT_EQ(error.domain(), net::URLErrorDomain);
    EXPECT_EQ(refused->receivedContentLength(), 0);
}

TEST(URLSession, StreamingTasksSendHeadersAndCanRefuseTheResponse) {
    LocalHTTPServer server(routes);
    auto session = net::URLSession::sessionWithConfigurationDelegateQueue(
        net::URLSessionConfiguration::defaultSessionConfiguration(), nullptr);
    net::URLRequest request(server.url("/doc.xml"));
    request.setValueForHTTPHeaderField("bytes=5000-", "Range");
    // Guards the values below, which the callbacks write while the test thread polls them.
    std::mutex mutex;
    size_t received = 0;
    std::optional<KSError> completed;
    auto task = session->dataTaskWithRequestCallbacks(
        request, {[&](const net::URLResponseRef& response) {
                      // The server ignores the Range header and sends the full body, so the length
                      // stays 200000. The header itself is checked afterwards in the recorded
                      // request.
                      EXPECT_EQ(response->expectedContentLength(), 200000);
                      return net::URLSessionResponseDisposition::Allow;
                  },
                  [&](std::span<const uint8_t> data) {
                      std::lock_guard lock(mutex);
                      received += data.size();
                  },
                  [&](const KSError& error) {
                      std::lock_guard lock(mutex);
                      completed = error;
                  }});
    task->resume();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return completed.has_value();
    }));
    EXPECT_FALSE(*completed);
    EXPECT_EQ(received, 200000u);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    bool sawRange = false;
    for (const auto& [name, value] : requests[0].headers)
        sawRange = sawRange || (name == "Range" && value == "bytes=5000-");
    EXPECT_TRUE(sawRange);

    // Cleared so that the next wait sees the end of the second task and not the first one's
    // result.
    completed.reset();
    // Refusing the response ends the task with the cancelled error, so the completion still runs.
    // The data callback can be null here because no body is accepted.
    auto refused = session->dataTaskWithRequestCallbacks(
        request,
        {[](const net::URLResponseRef&) { return net::URLSessionResponseDisposition::Cancel; },
         nullptr,
         [&](const KSError& error) {
             std::lock_guard lock(mutex);
             completed = error;
         }});
    refused->resume();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return completed.has_value();
    }));
    EXPECT_EQ(completed->code(), net::URLErrorCancelled);

    session->invalidateAndCancel();
    // Once invalidated, the session hands out no new task but a null pointer.
    EXPECT_EQ(session->dataTaskWithRequestCallbacks(request, {}), nullptr);
}

// A body kept in memory stops at the session's maximum: a hostile server
// cannot fill memory through a task that waits for the whole body.
TEST(URLSession, BodyBeyondTheMaximumEndsTheTask) {
    LocalHTTPServer server(routes);
    // The body is 200000 bytes: a limit of 100000 is too small, 200000 fits exactly and must pass,
    // and 0 sets no limit.
    for (uint64_t limit : {uint64_t(100000), uint64_t(200000), uint64_t(0)}) {
        SCOPED_TRACE(limit);
        auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
        configuration.maximumBodyLength = limit;
        auto session =
            net::URLSession::sessionWithConfigurationDelegateQueue(configuration, nullptr);
        std::mutex mutex;
        std::optional<KSError> completed;
        size_t bodyLength = 0;
        auto task = session->dataTaskWithRequestCompletionHandler(
            net::URLRequest(server.url("/doc.xml")),
            [&](const std::shared_ptr<const platform::Bytes>& body, const net::URLResponseRef&,
                const KSError& error) {
                std::lock_guard lock(mutex);
                bodyLength = body ? body->size() : 0;
                completed = error;
            });
        task->resume();
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return completed.has_value();
        }));
        if (limit == 100000) {
            EXPECT_EQ(completed->code(), net::URLErrorDataLengthExceedsMaximum);
            EXPECT_EQ(completed->domain(), net::URLErrorDomain);
            // The part received before the limit is not handed out; the handler gets no body or an
            // empty one.
            EXPECT_EQ(bodyLength, 0u);
        } else {
            EXPECT_FALSE(*completed);
            EXPECT_EQ(bodyLength, 200000u);
        }
    }
}
