/*
 * Runs the online tile store against a local HTTP server and checks what it requests, what it
 * returns and what ends up in its cache. A direct tile request fetches at once; a preparation
 * queues the fetch on a shared queue, caches a good tile and reports through a callback. Tests
 * that need a job to stay queued hold the queue with a QueueGate; after a callback, most wait for
 * the queue to drain before they look at the outcome. Each caching test uses cache IDs of its own,
 * and ID 0 means no cache.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/net/LocalHTTPServer.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"
#include "map/tiles/TRTiledMapOnlineDAO.h"
#include "platform/Format.h"
#include "TileTestSupport.h"

using namespace tiles_test;
using tervio::test::HTTPAnswer;
using tervio::test::HTTPRequest;
using tervio::test::LocalHTTPServer;

namespace {

HTTPAnswer pngAnswer(const platform::Bytes& png) {
    HTTPAnswer a;
    a.headers.push_back({"Content-Type", "image/png"});
    a.body = asString(png);
    return a;
}

// The map keeps its default valid duration, which lets tiles be cached; a test that wants no
// caching sets it to 0. A missing URL is allowed, for the case in which no request can be built.
std::shared_ptr<TRMapOnlineTiledMap> onlineMap(const std::optional<std::string>& url) {
    auto map = std::make_shared<TRMapOnlineTiledMap>();
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    map->setProjectionID(13857);
    map->setUrl(url);
    return map;
}

std::optional<std::string> headerOf(const HTTPRequest& request, const std::string& name) {
    // Header names are compared without regard to case, as HTTP requires. A missing header gives
    // nullopt, which stays distinct from one with an empty value.
    for (const auto& [key, value] : request.headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return std::nullopt;
}

// Collects the callbacks of preparations.
struct Results {
    struct Result {
        KSError error;
        TRMapRect rect;
    };
    std::mutex mutex;
    std::vector<std::pair<int, Result>> calls;
    std::promise<void> first;
    // The returned function keeps a pointer to this object, so a Results must outlive the jobs it
    // was handed to. The tag tells which request's callback ran.
    TRTiledMapDAO::PrepareResult callback(int tag) {
        return [this, tag](const KSError& error, const TRMapRect& rect) {
            std::lock_guard guard(mutex);
            calls.push_back({tag, Result{error, rect}});
            // A promise can be set just once and throws on a second try, so further callbacks are
            // recorded without touching it. Tests find surplus calls through the size of the list.
            if (calls.size() == 1)
                first.set_value();
        };
    }
};

const TRMapRect kRectA = TRMapRectMake(1000, 2000, 300, 300);
const TRMapRect kRectB = TRMapRectMake(1500, 1800, 100, 100);

// A callback can set its promise while its job is still busy. Waiting for the whole queue lets the
// later reads of the results and the cache see the final state, without the mutex.
void drainOnlineQueue() {
    TRTiledMapOnlineDAO::sharedOnlineQueue()->waitUntilAllOperationsAreFinished();
}

} // namespace

// ---- Requests seen by the server ----

TEST(TRTiledMapOnlineDAO, RequestsCarryCredentialsRefererAndMethod) {
    LocalHTTPServer server([](const HTTPRequest&) { return pngAnswer(pngTile(4)); });
    auto store = TRTiledMapOnlineDAO::initWithCacheID(0);
    // A name with a password makes a Basic header, here with the Base64 form of u:p; a name alone
    // is sent as the whole header value.
    struct Case {
        const char* name;
        std::function<void(TRMapOnlineTiledMap&)> setUp;
        std::function<void(const HTTPRequest&)> check;
    } cases[] = {
        {"user and password",
         [](auto& m) {
             m.setAuthUserName("u");
             m.setAuthPassword("p");
         },
         [](const HTTPRequest& r) {
             EXPECT_EQ(headerOf(r, "Authorization"), "Basic dTpw");
             EXPECT_EQ(r.method, "GET");
         }},
        {"user alone", [](auto& m) { m.setAuthUserName("u"); },
         [](const HTTPRequest& r) { EXPECT_EQ(headerOf(r, "Authorization"), "u"); }},
        {"referer with zoom", [](auto& m) { m.setRequestReferer("http://ref.test/{z}/"); },
         [](const HTTPRequest& r) {
             EXPECT_EQ(headerOf(r, "Referer"), "http://ref.test/5/");
             EXPECT_FALSE(headerOf(r, "Authorization"));
         }},
        {"post", [](auto& m) { m.setRequestUsingPOST(true); },
         [](const HTTPRequest& r) {
             EXPECT_EQ(r.method, "POST");
             auto length = headerOf(r, "Content-Length");
             EXPECT_TRUE(!length || *length == "0") << *length;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = onlineMap(server.url("/{z}/{x}/{y}.png"));
        c.setUp(*map);
        // The server is shared by all cases and keeps its list of requests, so the count is taken
        // first and must grow by exactly one.
        size_t before = server.requests().size();
        KSError error;
        auto data = store->tileDataForMapTileZoomTileXTileY(map, 5, 3, 4, &error);
        ASSERT_TRUE(data) << error.description();
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().path, "/5/3/4.png");
        c.check(requests.back());
    }
}

TEST(TRTiledMapOnlineDAO, NoURLGivesCode3AndAFileTemplateFetchesNothing) {
    auto store = TRTiledMapOnlineDAO::initWithCacheID(0);
    KSError error;
    EXPECT_FALSE(store->tileDataForMapTileZoomTileXTileY(onlineMap(std::nullopt), 1, 0, 0, &error));
    EXPECT_EQ(error.domain(), "TRTiledMapDAOError");
    EXPECT_EQ(error.code(), 3);

    std::string folder = home("tiles");
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(folder + "/1/0", nullptr));
    // The tile exists where the template points, so the failure below is due to the scheme and not
    // to a missing file.
    ASSERT_TRUE(KSFileWriteContents(folder + "/1/0/0.png", pngTile(4)));
    error = KSError();
    auto local = onlineMap("file://" + folder + "/{z}/{x}/{y}.png");
    EXPECT_FALSE(store->tileDataForMapTileZoomTileXTileY(local, 1, 0, 0, &error));
    EXPECT_EQ(error.domain(), net::URLErrorDomain);

    // A map that builds no requests gets nothing.
    EXPECT_FALSE(store->tileDataForMapTileZoomTileXTileY(std::make_shared<TRMapTiledMap>(), 1, 0,
                                                         0, nullptr));
}

// ---- Preparation ----

TEST(TRTiledMapOnlineDAO, TwoRequestsOfAQueuedTileMakeOneFetchAndOneCallbackWithTheUnion) {
    LocalHTTPServer server([](const HTTPRequest&) { return pngAnswer(pngTile(8)); });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"));
    auto store = TRTiledMapOnlineDAO::initWithCacheID(301);
    ASSERT_TRUE(store->cache());
    EXPECT_TRUE(store->needPrepareTileDataForMapTileZoomTileXTileY(map, 12, 3000, 1500));
    Results results;
    {
        // The gate is given the queue's full width, because one free slot could start the first
        // request before the second joins it.
        QueueGate gate(store->dispatchQueue(), TRTiledMapOnlineDAO::sharedQueueWidth);
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, 12, 3000, 1500, kRectA,
                                                                       results.callback(1));
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, 12, 3000, 1500, kRectB,
                                                                       results.callback(2));
        EXPECT_EQ(store->pendingPreparationCount(), 1u);
    }
    results.first.get_future().wait();
    drainOnlineQueue();
    ASSERT_EQ(results.calls.size(), 1u);
    // The callback of the first request speaks for both; the second one's is dropped, so its area
    // is reported only through the joined rectangle.
    EXPECT_EQ(results.calls[0].first, 1);
    EXPECT_FALSE(results.calls[0].second.error);
    // A covers x 1000 to 1300 and y 2000 to 2300, B covers 1500 to 1600 and 1800 to 1900. Their
    // union starts at 1000, 1800 and is 1600 - 1000 = 600 wide and 2300 - 1800 = 500 high.
    EXPECT_EQ(results.calls[0].second.rect, TRMapRectMake(1000, 1800, 600, 500));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/12/3000/1500.png");
    EXPECT_FALSE(store->needPrepareTileDataForMapTileZoomTileXTileY(map, 12, 3000, 1500));
    EXPECT_EQ(store->preparedTileDataForMapTileZoomTileXTileY(map, 12, 3000, 1500, nullptr),
              pngTile(8));
    EXPECT_EQ(store->pendingPreparationCount(), 0u);
}

TEST(TRTiledMapOnlineDAO, AJobStartingSevenSecondsAfterQueuingGivesCode6AndWritesNothing) {
    LocalHTTPServer server([](const HTTPRequest&) { return pngAnswer(pngTile(8)); });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"));
    auto store = TRTiledMapOnlineDAO::initWithCacheID(302);
    ManualClock clock(1000);
    Results results;
    {
        QueueGate gate(store->dispatchQueue(), TRTiledMapOnlineDAO::sharedQueueWidth);
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, 3, 1, 2, kRectA,
                                                                       results.callback(1));
        // The tile was queued at 1000. The clock has to move while the gate still holds the job,
        // so that the job starts 1007 - 1000 = 7 seconds late without any real waiting.
        clock.set(1007);
    }
    results.first.get_future().wait();
    drainOnlineQueue();
    ASSERT_EQ(results.calls.size(), 1u);
    EXPECT_EQ(results.calls[0].second.error.domain(), "TRTiledMapDAOError");
    // Code 6 of this domain means a job that started too late; the download domain uses the same
    // number for a 404, so domain and code have to be compared together.
    EXPECT_EQ(results.calls[0].second.error.code(), 6);
    EXPECT_EQ(results.calls[0].second.rect, kRectA);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(store->cache()->tilesCount(), 0);
}

TEST(TRTiledMapOnlineDAO, ConversionAndUndecodableData) {
    platform::Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    LocalHTTPServer server([&](const HTTPRequest& r) {
        // Zoom 9 gets bytes that are no picture though typed image/png, so the failure comes from
        // decoding and not from the type.
        return pngAnswer(r.path.starts_with("/9/") ? garbage : pngTile(16));
    });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"));
    // A non-zero value makes the store re-encode tiles as JPEG with this quality before caching
    // them.
    map->setTileFormatConversionForCache(30);
    auto store = TRTiledMapOnlineDAO::initWithCacheID(303);
    // Results lives inside the lambda, so the queue is drained before it returns; at(0) throws if
    // no callback came.
    auto prepare = [&](int32_t z) {
        Results results;
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, z, 1, 1, kRectA,
                                                                       results.callback(1));
        results.first.get_future().wait();
        drainOnlineQueue();
        return results.calls.at(0).second.error;
    };
    EXPECT_FALSE(prepare(4));
    auto cached = store->preparedTileDataForMapTileZoomTileXTileY(map, 4, 1, 1, nullptr);
    ASSERT_TRUE(cached);
    ASSERT_GE(cached->size(), 2u);
    EXPECT_EQ((*cached)[0], 0xFF);
    EXPECT_EQ((*cached)[1], 0xD8);
    // The quantisation table libjpeg writes for quality 30 (its scaling of
    // the standard luminance table), read back by python.
    std::string tables = tervio::test::runPython(
        "import sys, binascii\n"
        "d = binascii.unhexlify(sys.stdin.read().strip())\n"
        "i = d.index(b'\\xff\\xdb')\n"
        "q = list(d[i + 5:i + 5 + 64])\n"
        "std = [16, 11, 12, 14, 12, 10, 16, 14]\n"
        "scale = 5000 // 30 if 30 < 50 else 200 - 2 * 30\n"
        "want = [min(255, max(1, (s * scale + 50) // 100)) for s in std]\n"
        "print(q[:8] == want)\n",
        hex(*cached));
    // For quality 30 the scale is 5000 // 30 = 166, so the first entry 16 becomes (16 * 166 + 50)
    // // 100 = 27. The values start 5 bytes after the marker begins: 2 for the marker, 2 for the
    // length and 1 for the table's precision and number.
    EXPECT_EQ(tables, "True\n");
    EXPECT_EQ(tervio::test::runCommand("printf '' >/dev/null").status, 0);

    KSError undecodable = prepare(9);
    EXPECT_EQ(undecodable.domain(), "TRTiledMapDAOError");
    EXPECT_EQ(undecodable.code(), 11);
    EXPECT_EQ(store->cache()->tilesCount(), 1);
}

TEST(TRTiledMapOnlineDAO, FailedFetchesReachTheCallbackAndLeaveTheCacheAlone) {
    LocalHTTPServer server([](const HTTPRequest&) {
        HTTPAnswer a;
        a.status = 404;
        return a;
    });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"));
    auto store = TRTiledMapOnlineDAO::initWithCacheID(304);
    Results results;
    store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, 2, 1, 1, kRectA,
                                                                   results.callback(1));
    results.first.get_future().wait();
    drainOnlineQueue();
    // The download error is passed on with its own domain and code instead of being wrapped in a
    // store error.
    EXPECT_EQ(results.calls.at(0).second.error.domain(), "TRDownloadMapTileError");
    EXPECT_EQ(results.calls.at(0).second.error.code(), 6);
    EXPECT_EQ(store->cache()->tilesCount(), 0);
}

// A network that answers every address with its sign-in page: such an
// answer fails its tile, whatever type it claims, and never reaches the
// cache (later views, offline too, would take it for the tile); a picture
// is cached as served. The cache file is read by python's sqlite3.
TEST(TRTiledMapOnlineDAO, AnswersThatAreNoPictureFailAndOnlyPicturesAreCached) {
    const std::string pngPath = home("served-tile.png");
    // Python builds an 8 by 8 RGB picture by hand: each chunk is length, type, data and a CRC over
    // type and data, and each row begins with filter byte 0.
    tervio::test::runPython("import struct, zlib, sys\n"
                            "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + "
                            "struct.pack('>I', zlib.crc32(t + d))\n"
                            "row = b'\\x00' + bytes([30, 160, 90]) * 8\n"
                            "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', "
                            "struct.pack('>IIBBBBB', 8, 8, 8, 2, 0, 0, 0)) + "
                            "chunk(b'IDAT', zlib.compress(row * 8)) + chunk(b'IEND', b'')\n"
                            "open(sys.stdin.read().strip(), 'wb').write(png)\n",
                            pngPath);
    const std::string png = tervio::test::readFile(pngPath);
    // Guards the cut-short case: 40 bytes hold the 8 byte signature, the 25 byte IHDR chunk and 7
    // bytes of the IDAT chunk, so the header is complete but no pixel data is there.
    ASSERT_GT(png.size(), 40u);
    const std::string page =
        "<!DOCTYPE html><html><head><title>Sign in</title></head><body><form action=\"/login\">"
        "Accept the terms to use the Wi-Fi</form></body></html>";
    struct Case {
        const char* name;
        int32_t x;
        const char* contentType;
        std::string body;
        const char* domain; // nullptr: no error
        int64_t code;
    };
    // The same page fails at two stages. Typed as HTML it is refused by the download with code 4;
    // typed as PNG it passes that and fails in the store with code 11.
    const std::vector<Case> cases = {
        {"a picture", 0, "image/png", png, nullptr, 0},
        {"a sign-in page", 1, "text/html; charset=utf-8", page, "TRDownloadMapTileError", 4},
        {"a sign-in page typed as a picture", 2, "image/png", page, "TRTiledMapDAOError", 11},
        {"a picture cut short", 3, "image/png", png.substr(0, 40), "TRTiledMapDAOError", 11},
    };
    LocalHTTPServer server([&](const HTTPRequest& request) {
        HTTPAnswer a;
        for (const Case& c : cases)
            if (request.path == KSFormat("/3/%d/2.png", c.x)) {
                a.headers.push_back({"Content-Type", c.contentType});
                a.body = c.body;
                return a;
            }
        a.status = 404;
        return a;
    });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"));
    // With conversion off the picture is stored byte for byte, which the hash comparison at the
    // end needs; undecodable answers have to be refused all the same.
    ASSERT_EQ(map->tileFormatConversionForCache(), 0);
    auto store = TRTiledMapOnlineDAO::initWithCacheID(308);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Results results;
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, 3, c.x, 2, kRectA,
                                                                       results.callback(1));
        results.first.get_future().wait();
        drainOnlineQueue();
        const KSError& error = results.calls.at(0).second.error;
        if (!c.domain) {
            EXPECT_FALSE(error) << error.description();
            EXPECT_FALSE(store->needPrepareTileDataForMapTileZoomTileXTileY(map, 3, c.x, 2));
            continue;
        }
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        // Nothing stands in for the tile: the next draw asks for it again.
        EXPECT_TRUE(store->needPrepareTileDataForMapTileZoomTileXTileY(map, 3, c.x, 2));
        EXPECT_FALSE(store->preparedTileDataForMapTileZoomTileXTileY(map, 3, c.x, 2, nullptr));
    }
    EXPECT_EQ(server.requests().size(), cases.size());
    const std::string rows = withSqlite(TRTiledMapCache::cacheFilePathOfID(308),
                                        "import hashlib\n"
                                        "for (d,) in db.execute('SELECT data FROM t_cached_data'):\n"
                                        "    print(hashlib.md5(d).hexdigest())\n");
    const std::string served = tervio::test::runPython(
        "import hashlib, sys\n"
        "print(hashlib.md5(open(sys.stdin.read().strip(), 'rb').read()).hexdigest())\n",
        pngPath);
    // One printed hash means one row, so this shows both that the picture was stored unchanged and
    // that the three failures left nothing.
    EXPECT_EQ(rows, served);
}

TEST(TRTiledMapOnlineDAO, WithoutCacheTilesAreReadWhenDrawn) {
    LocalHTTPServer server([](const HTTPRequest&) { return pngAnswer(pngTile(4)); });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"));
    auto store = TRTiledMapOnlineDAO::initWithCacheID(0);
    EXPECT_FALSE(store->cache());
    // Without a cache there is nowhere to keep a prepared tile, so none is asked for and the draw
    // call fetches the tile itself.
    EXPECT_FALSE(store->needPrepareTileDataForMapTileZoomTileXTileY(map, 1, 0, 0));
    Results results;
    store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, 1, 0, 0, kRectA,
                                                                   results.callback(1));
    ASSERT_EQ(results.calls.size(), 1u); // answered at once
    EXPECT_EQ(results.calls[0].second.error.code(), 4);
    EXPECT_EQ(store->preparedTileDataForMapTileZoomTileXTileY(map, 1, 0, 0, nullptr), pngTile(4));
    // A map that caches nothing reads through too, even with a cache.
    auto cached = TRTiledMapOnlineDAO::initWithCacheID(305);
    map->setValidDuration(0);
    EXPECT_FALSE(cached->needPrepareTileDataForMapTileZoomTileXTileY(map, 1, 0, 0));
    EXPECT_EQ(cached->preparedTileDataForMapTileZoomTileXTileY(map, 1, 0, 0, nullptr), pngTile(4));
}

TEST(TRTiledMapOnlineDAO, CancelledPreparationsCallNothingAndAreQueuedAgainLater) {
    LocalHTTPServer server([](const HTTPRequest&) { return pngAnswer(pngTile(4)); });
    auto map = onlineMap(server.url("/{z}/{x}/{y}.png"));
    auto store = TRTiledMapOnlineDAO::initWithCacheID(306);
    Results cancelled;
    {
        QueueGate gate(store->dispatchQueue(), TRTiledMapOnlineDAO::sharedQueueWidth);
        store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, 2, 1, 1, kRectA,
                                                                       cancelled.callback(1));
        // Cancelled while the gate still holds the job, so it cannot have started; the pending
        // count drops at once and not when the job would have run.
        store->cancelAllLoadings();
        EXPECT_EQ(store->pendingPreparationCount(), 0u);
    }
    drainOnlineQueue();
    EXPECT_TRUE(cancelled.calls.empty());
    Results again;
    store->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(map, 2, 1, 1, kRectB,
                                                                   again.callback(2));
    again.first.get_future().wait();
    EXPECT_FALSE(again.calls.at(0).second.error);
    // Just the second preparation reached the server, and the cancelled one did not keep it from
    // being queued.
    EXPECT_EQ(server.requests().size(), 1u);
}

// ---- Sizes ----

TEST(TRTiledMapOnlineDAO, AverageTileDataSizeByPixelWidthAndByCacheFile) {
    struct Case {
        uint32_t side;
        int64_t average;
    } cases[] = {{512, 43008}, {384, 18432}, {256, 12288}};
    // Each size gets a new cache with one tile, so that tile alone sets the pixel width and the
    // count stays too low for the file's own figure.
    uint64_t id = 320;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        auto store = TRTiledMapOnlineDAO::initWithCacheID(++id);
        store->cache()->appendTileDataXYZProjectionInvertY(pngTile(c.side), 0, 0, 1, 13857, false);
        EXPECT_EQ(store->tilePixelSize().width, c.side);
        EXPECT_EQ(store->averageTileDataSize(), c.average);
    }
    // Width 0 falls back to the 256 pixel figure, which a store without a cache gives as well.
    EXPECT_EQ(TRTiledMapDAO::averageTileDataSizeForPixelWidth(0), 12288);
    EXPECT_EQ(TRTiledMapOnlineDAO::initWithCacheID(0)->averageTileDataSize(), 12288);

    // 51 tiles in a file of exactly 2 MiB (512 pages of 4 KiB).
    std::string path = TRTiledMapCache::cacheFilePathOfID(340);
    ASSERT_TRUE(TRTiledMapCache::initWithCacheID(340));
    std::string pages = withSqlite(
        path, "for i in range(51):\n"
              "    db.execute('INSERT INTO t_cached_data VALUES (?, 0, 9, ?, 0)', (i, bytes(30000)))\n"
              "db.commit()\n"
              "db.execute('CREATE TABLE pad(b BLOB)')\n"
              "while db.execute('PRAGMA page_count').fetchone()[0] < 512:\n"
              "    db.execute('INSERT INTO pad VALUES (?)', (bytes(3000),))\n"
              "    db.commit()\n"
              "print(db.execute('PRAGMA page_count').fetchone()[0] * "
              "db.execute('PRAGMA page_size').fetchone()[0])");
    ASSERT_EQ(pages, "2097152\n");
    auto store = TRTiledMapOnlineDAO::initWithCacheID(340);
    EXPECT_EQ(store->preparedTilesCount(), 51);
    // 2097152 / 51 = 41120.6, cut to 41120. The tiles hold 30000 bytes each, so the figure comes
    // from the whole file, padding included.
    EXPECT_EQ(store->averageTileDataSize(), 41120);
    // 50 tiles are too few for the file's figure.
    store->cache()->removeCachedForXYZProjectionInvertY(0, 0, 9, 13857, false);
    EXPECT_EQ(store->averageTileDataSize(), 12288);
}
