// Tile scripts whose pattern matching would run for hours: the tile that
// asks for it fails at the script time limit, and meanwhile another map's
// tiles keep loading from a local server; a Lua map goes on with its other
// tiles.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "foundation/net/LocalHTTPServer.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapOnlineDAO.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "model/script/KSLUAScriptEvaluator.h"
#include "support/Sanitizers.h"

using tervio::test::HTTPAnswer;
using tervio::test::HTTPRequest;
using tervio::test::LocalHTTPServer;

namespace {

using Clock = std::chrono::steady_clock;

HTTPAnswer tileBytes(const HTTPRequest&) {
    HTTPAnswer answer;
    answer.headers.emplace_back("Content-Type", "image/png");
    answer.body = "tile bytes";
    return answer;
}

struct TileOutcome {
    bool loaded = false;
    Clock::time_point ended;
};

// Asks for one tile as a drawing thread does.
TileOutcome loadTile(TRTiledMapOnlineDAO& store, const std::shared_ptr<TRMapTiledMap>& map,
                     int32_t z, int32_t x, int32_t y) {
    KSError error;
    TileOutcome outcome;
    outcome.loaded = store.tileDataForMapTileZoomTileXTileY(map, z, x, y, &error).has_value();
    outcome.ended = Clock::now();
    return outcome;
}

struct LuaLimitForTest {
    explicit LuaLimitForTest(double seconds) {
        KSLUAScriptEvaluator::setTimeLimitForTesting(seconds);
    }
    ~LuaLimitForTest() { KSLUAScriptEvaluator::setTimeLimitForTesting(0); }
};

bool requested(const LocalHTTPServer& server, const std::string& path) {
    std::vector<HTTPRequest> requests = server.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const HTTPRequest& request) { return request.path == path; });
}

// The hostile map asks, for column 1, one backtracking call per row.
std::string hostileLuaMap(const std::string& base) {
    return "long = string.rep('a', 20000)\n"
           "local slow = {\n"
           "  function() return long:find('a-a-a-b') end,\n"
           "  function() return long:match('.-.-.-b') end,\n"
           "  function() for w in long:gmatch('a*a*a*c') do end end,\n"
           "  function() return long:gsub('a-a-a-d', 'x') end,\n"
           "}\n"
           "function getTileUrl(z, x, y)\n"
           "  if x == 1 then slow[y]() end\n"
           "  return string.format('" +
           base +
           "/hostile/%d/%d/%d.png', z, x, y)\n"
           "end\n";
}

} // namespace

TEST(TRTiledMapScriptLimits, LuaPatternsFailTheirTileWhileOtherTilesLoad) {
#if TERVIO_TEST_UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "the thread checker holds the deadline signal back while Lua matches";
#endif
    constexpr double kLimit = 0.3;
    LuaLimitForTest limit(kLimit);
    LocalHTTPServer server(tileBytes);
    const std::string base = server.url("");
    std::shared_ptr<TRMapTiledMap> hostile =
        TRUserOnlineTiledMap::initWithLUAScripts(hostileLuaMap(base));
    std::shared_ptr<TRMapTiledMap> other = TRUserOnlineTiledMap::initWithLUAScripts(
        "function getTileUrl(z, x, y) return string.format('" + base +
        "/other/%d/%d/%d.png', z, x, y) end");
    ASSERT_TRUE(hostile && other);
    auto store = TRTiledMapOnlineDAO::initWithCacheID(0);

    // Four drawing threads ask for the four hostile tiles at once; the map's
    // evaluator takes them one after the other.
    auto start = Clock::now();
    std::vector<std::future<TileOutcome>> slow;
    for (int32_t y = 1; y <= 4; ++y)
        slow.push_back(
            std::async(std::launch::async, [&, y] { return loadTile(*store, hostile, 3, 1, y); }));
    std::vector<TileOutcome> others;
    for (int32_t x = 0; x < 6; ++x)
        others.push_back(loadTile(*store, other, 3, x, 2));
    Clock::time_point lastSlow = start;
    for (auto& tile : slow) {
        TileOutcome outcome = tile.get();
        EXPECT_FALSE(outcome.loaded);
        lastSlow = std::max(lastSlow, outcome.ended);
    }
    EXPECT_LT(std::chrono::duration<double>(lastSlow - start).count(), 4 * kLimit + 1.5);
    for (const TileOutcome& tile : others) {
        EXPECT_TRUE(tile.loaded);
        EXPECT_LT(tile.ended, lastSlow); // loaded while the hostile tiles were still pending
    }
    EXPECT_FALSE(requested(server, "/hostile/3/1/1.png"));

    // The hostile map goes on: its other tiles load.
    EXPECT_TRUE(loadTile(*store, hostile, 3, 2, 1).loaded);
    EXPECT_TRUE(requested(server, "/hostile/3/2/1.png"));
}

namespace {

// The exit code of the JavaScript round below (its own process: the
// engine's time limit is fixed once the first context exists).
int hostileJavaScriptMapRound() {
    constexpr double kLimit = 0.2;
    if (!KSJavaScriptEvaluator::setTimeLimitForTesting(kLimit))
        return 2;
    LocalHTTPServer server(tileBytes);
    const std::string base = server.url("");
    std::shared_ptr<TRMapTiledMap> hostile = TRUserOnlineTiledMap::initWithJavaScripts(
        "var long = 'a'.repeat(5000);\n"
        "function getTileUrl(z, x, y) {\n"
        "  if (x == 1) /a*a*a*b/.test(long);\n"
        "  return '" +
        base + "/hostile/' + z + '/' + x + '/' + y + '.png';\n}\n");
    std::shared_ptr<TRMapTiledMap> other =
        TRUserOnlineTiledMap::initWithJavaScripts("function getTileUrl(z, x, y) { return '" + base +
                                                  "/other/' + z + '/' + x + '/' + y + '.png'; }\n");
    if (!hostile || !other)
        return 3;
    auto store = TRTiledMapOnlineDAO::initWithCacheID(0);
    // The map makes its evaluator at its first tile: a harmless one.
    if (!loadTile(*store, hostile, 3, 0, 1).loaded)
        return 4;
    auto start = Clock::now();
    auto slow = std::async(std::launch::async, [&] { return loadTile(*store, hostile, 3, 1, 1); });
    int loaded = 0;
    for (int32_t x = 0; x < 6; ++x)
        loaded += loadTile(*store, other, 3, x, 2).loaded;
    TileOutcome outcome = slow.get();
    double seconds = std::chrono::duration<double>(outcome.ended - start).count();
    // The match runs on: the hostile map's later tiles fail at once.
    auto next = Clock::now();
    bool failsAtOnce =
        !loadTile(*store, hostile, 3, 2, 1).loaded && Clock::now() - next < std::chrono::seconds(1);
    // Given up at twice the limit and a second more, not stopped by the engine.
    bool ok = !outcome.loaded && seconds > 2 * kLimit + 1 - 0.05 &&
              seconds < 2 * kLimit + 1 + 1.5 && loaded == 6 && failsAtOnce &&
              !requested(server, "/hostile/3/1/1.png");
    return ok ? 0 : 1;
}

} // namespace

TEST(TRTiledMapScriptLimits, JavaScriptRegularExpressionsFailTheirTileWhileOtherTilesLoad) {
#if TERVIO_TEST_UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "signals to compiled JavaScript wait forever under ThreadSanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The runaway match still runs when the round ends: leave at once.
    EXPECT_EXIT(std::_Exit(hostileJavaScriptMapRound()), testing::ExitedWithCode(0), "");
}
