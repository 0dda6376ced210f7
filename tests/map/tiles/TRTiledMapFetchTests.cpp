/*
 * Fetches single tiles from a local HTTP server and checks how each answer turns into data, an
 * error or neither. The helper fetch makes a new session and request for a URL, hands them to
 * downloadMapTileWithSessionRequest and returns both results together. Two time limits are in
 * play: the 6 seconds of the session and request, and the wait argument, which limits how long the
 * caller blocks. Rejected answers carry codes of TRDownloadMapTileError, while refused schemes
 * carry URL errors.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "TileTestSupport.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/net/LocalHTTPServer.h"
#include "map/tiles/TRTiledMapDownloadManager.h"

using namespace tiles_test;
using tervio::test::HTTPAnswer;
using tervio::test::HTTPRequest;
using tervio::test::LocalHTTPServer;

namespace {

std::shared_ptr<net::URLSession> tileSession() {
    auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.timeoutIntervalForRequest = 6;
    return net::URLSession::sessionWithConfigurationDelegateQueue(configuration, nullptr);
}

HTTPAnswer answer(int status, std::string contentType, std::string body) {
    HTTPAnswer a;
    a.status = status;
    // An empty type sends no Content-Type header at all, which is not the same as sending an empty
    // one.
    if (!contentType.empty())
        a.headers.push_back({"Content-Type", std::move(contentType)});
    a.body = std::move(body);
    return a;
}

struct Fetched {
    std::optional<platform::Bytes> data;
    KSError error;
};

// The default wait of 20 seconds is longer than the 6 second request time-out, so the wait limit
// comes into play just where a test shortens it.
Fetched fetch(const std::string& url, double wait = 20) {
    Fetched f;
    f.data = TRTiledMapDownloadManager::downloadMapTileWithSessionRequest(
        tileSession(), net::URLRequest(url, net::URLRequestCachePolicy::UseProtocolCachePolicy, 6),
        &f.error, wait);
    return f;
}

} // namespace

// Of the statuses here, 404 has code 6, the other 4xx have 7, and 503 and 600 have 8. With 200 the
// type matters: an image type passes even with bytes that are no picture, while HTML fails with 4.
TEST(TRDownloadMapTile, StatusesAndBodiesGiveTheirCodes) {
    const std::string png = asString(pngTile(4));
    struct Case {
        const char* name;
        HTTPAnswer served;
        bool tile;
        int64_t code; // 0: no error
        const char* description;
    } cases[] = {
        {"png", answer(200, "image/png", png), true, 0, nullptr},
        {"png as octet stream", answer(200, "application/octet-stream", png), true, 0, nullptr},
        {"image type, any bytes", answer(200, "image/webp", "RIFF....WEBP"), true, 0, nullptr},
        {"html with 200", answer(200, "text/html", "<html>no tile</html>"), false, 4, nullptr},
        {"404", answer(404, "text/plain", "gone"), false, 6, nullptr},
        {"403", answer(403, "text/plain", "no"), false, 7, "[403] forbidden"},
        {"418 without text", answer(418, "", "teapot"), false, 7,
         "[418] The server refused the tile request."},
        {"503", answer(503, "text/plain", "busy"), false, 8, "[503] service unavailable"},
        {"600", answer(600, "", ""), false, 8, nullptr},
        {"empty 200", answer(200, "image/png", ""), false, 0, nullptr},
        {"302 without place", answer(302, "", ""), false, 0, nullptr},
        {"700", answer(700, "", "x"), false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHTTPServer server([&](const HTTPRequest&) { return c.served; });
        Fetched f = fetch(server.url("/1/2/3.png"));
        EXPECT_EQ(f.data.has_value(), c.tile);
        if (c.tile) {
            EXPECT_EQ(asString(*f.data), c.served.body);
        }
        // Code 0 without a tile stands for a fetch that gives neither data nor error, as for an
        // empty body, a 302 without Location or status 700. Callers therefore have to test the
        // data, not just the error.
        if (c.code == 0) {
            EXPECT_FALSE(f.error) << f.error.description();
            continue;
        }
        EXPECT_EQ(f.error.domain(), "TRDownloadMapTileError");
        EXPECT_EQ(f.error.code(), c.code);
        EXPECT_FALSE(f.error.localizedFailureReason());
        // The description is the status in brackets and then a text for it; 418 gets a general
        // sentence instead of a text of its own.
        if (c.description) {
            EXPECT_EQ(f.error.localizedDescription(), c.description);
        }
    }
}

TEST(TRDownloadMapTile, ErrorsCarryTheTextsOfTheirKeys) {
    EXPECT_EQ(TRTiledMapDownloadManager::downloadMapTileErrorWithCode(6).localizedDescription(),
              "The server has no such tile.");
    EXPECT_EQ(TRTiledMapDownloadManager::downloadMapTileErrorWithCode(5).localizedDescription(),
              "The server did not answer in time.");
}

TEST(TRDownloadMapTile, SilenceBeyondTheLimitGivesCode5AndEndsTheTransfer) {
    std::atomic<int> served{0};
    LocalHTTPServer server([&](const HTTPRequest&) {
        HTTPAnswer a = answer(200, "image/png", asString(pngTile(4)));
        // Only the first request is left without an answer; the second one tests whether the
        // server is free again.
        a.silent = served.fetch_add(1) == 0;
        return a;
    });
    auto started = std::chrono::steady_clock::now();
    Fetched f = fetch(server.url("/silent.png"), 0.3);
    EXPECT_FALSE(f.data);
    EXPECT_EQ(f.error.domain(), "TRDownloadMapTileError");
    EXPECT_EQ(f.error.code(), 5);
    // Below the 6 second request time-out, so passing proves that the 0.3 second wait ended the
    // call.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The server answers one connection at a time: the next fetch gets
    // through within 3 s only when the first transfer was cancelled instead
    // of running on to its 6 s request time-out.
    Fetched next = fetch(server.url("/next.png"), 3);
    EXPECT_TRUE(next.data) << next.error.description();
}

TEST(TRDownloadMapTile, NoSessionNoRequestAndOtherSchemesFetchNothing) {
    KSError error;
    EXPECT_FALSE(TRTiledMapDownloadManager::downloadMapTileWithSessionRequest(
        nullptr, net::URLRequest("http://127.0.0.1/"), &error));
    EXPECT_EQ(error.code(), 1);
    EXPECT_FALSE(TRTiledMapDownloadManager::downloadMapTileWithSessionRequest(
        tileSession(), std::nullopt, &error));
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.domain(), "TRDownloadMapTileError");

    std::string local = home("tile.png");
    // The file exists and holds a picture, so the refusal comes from the scheme and not from a
    // failed read.
    ASSERT_TRUE(KSFileWriteContents(local, pngTile(4)));
    for (const std::string& url : std::vector<std::string>{"file://" + local, "FILE://" + local,
                                                           local, "ftp://127.0.0.1/x.png"}) {
        SCOPED_TRACE(url);
        Fetched f = fetch(url);
        EXPECT_FALSE(f.data);
        EXPECT_EQ(f.error.domain(), net::URLErrorDomain);
        EXPECT_EQ(f.error.code(), net::URLErrorUnsupportedURL);
    }
}

TEST(TRDownloadMapTile, RedirectsToOtherSchemesAreNotFollowed) {
    // The redirect target is a readable picture as well: following it would give data and fail the
    // test.
    std::string local = home("tile.png");
    ASSERT_TRUE(KSFileWriteContents(local, pngTile(4)));
    LocalHTTPServer server([&](const HTTPRequest&) {
        HTTPAnswer a = answer(302, "", "");
        a.headers.push_back({"Location", "file://" + local});
        return a;
    });
    Fetched f = fetch(server.url("/moved.png"));
    EXPECT_FALSE(f.data);
}
