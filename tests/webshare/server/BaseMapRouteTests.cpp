// The pages' base map: the road map of the program's "BaseMaps.json",
// described at "/basemap.json" and served tile by tile at "/basemap.get"
// through the program's tile store and cache (a loopback tile server stands
// in for the template's server).

#include <chrono>
#include <future>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/net/StreamingHTTPServer.h"
#include "map/platform/TRBaseMapConfiguration.h"
#include "map/tiles/TRTiledMapCache.h"
#include "webshare/server/WebShareServerTestSupport.h"

namespace tervio::test {
namespace {

const std::string kBaseMapCredit = "\xC2\xA9 OpenStreetMap contributors";

// A picture of one pixel told apart by its text chunk: the share caches
// only answers that decode as pictures.
std::string baseMapTileBytes(int z, int x, int y) {
    KSImage pixel(1, 1, std::vector<uint8_t>{uint8_t(10 * z), 120, 200, 255});
    pixel.setAlphaInfo(KSImageAlphaNoneSkipLast);
    platform::Dictionary text;
    text["Comment"] = KSFormat("tile %d/%d/%d", z, x, y);
    auto png = KSImageCodecEncodePNG(pixel, text);
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// Serves "/{z}/{x}/{y}.png" with bytes of their own per tile; a tile with x
// of 7 is not there (404), and a request for y of 6 waits until the test
// opens the gate.
class BaseMapTileServer {
public:
    BaseMapTileServer()
        : gate_(opened_.get_future().share()),
          server_([this](const StreamingRequest& request) { return answer(request); }) {}
    ~BaseMapTileServer() { open(); }

    std::string urlTemplate() const { return server_.url("/{z}/{x}/{y}.png"); }
    void open() {
        std::call_once(openOnce_, [this] { opened_.set_value(); });
    }
    size_t requestsFor(const std::string& path) const {
        size_t count = 0;
        for (const auto& request : server_.requests())
            count += request.path == path;
        return count;
    }

private:
    StreamingAnswer answer(const StreamingRequest& request) {
        int z = -1, x = -1, y = -1;
        std::sscanf(request.path.c_str(), "/%d/%d/%d.png", &z, &x, &y);
        StreamingAnswer a;
        if (x == 7) {
            a.status = 404;
            return a;
        }
        if (y == 6)
            gate_.wait_for(std::chrono::seconds(20));
        a.headers = {{"Content-Type", "image/png"}};
        a.body = baseMapTileBytes(z, x, y);
        return a;
    }

    std::promise<void> opened_;
    std::once_flag openOnce_;
    std::shared_future<void> gate_;
    StreamingHTTPServer server_;
};

class BaseMapRouteTest : public WebShareServerTest {
protected:
    void writeBaseMaps(const std::string& text) {
        std::filesystem::create_directories(platform::paths::library());
        httptest::writeFile(TRBaseMapConfiguration::defaultPath(), text);
    }
    void nameTileServer() {
        writeBaseMaps("{ \"roadmap\": { \"url\": \"" + tiles_.urlTemplate() +
                      "\", \"attribution\": \"" + kBaseMapCredit + "\" } }");
    }

    BaseMapTileServer tiles_;
};

TEST_F(BaseMapRouteTest, TilesOfTheConfiguredRoadMapComeThroughTheTileStoreAndCache) {
    nameTileServer();
    nlohmann::json base = parsedByPython(get("/basemap.json").body);
    EXPECT_EQ(base["tiles"], "/basemap.get?z={z}&x={x}&y={y}");
    EXPECT_EQ(base["attribution"], kBaseMapCredit);
    EXPECT_TRUE(base["minZoom"].is_number_integer());
    EXPECT_GT(base["maxZoom"].get<int>(), 0);

    httptest::RawResponse tile = get("/basemap.get?z=3&x=2&y=5");
    ASSERT_EQ(tile.status, 200);
    EXPECT_EQ(tile.header("Content-Type"), "image/png");
    EXPECT_EQ(tile.body, baseMapTileBytes(3, 2, 5));
    EXPECT_EQ(tiles_.requestsFor("/3/2/5.png"), 1u);
    // Again from the tile cache, without asking the server.
    EXPECT_EQ(get("/basemap.get?z=3&x=2&y=5").body, baseMapTileBytes(3, 2, 5));
    EXPECT_EQ(tiles_.requestsFor("/3/2/5.png"), 1u);
    EXPECT_TRUE(std::filesystem::exists(TRTiledMapCache::cacheFilePathOfID(
        TRBaseMapConfiguration::cacheIDForLayerTypeURL(0, tiles_.urlTemplate()))));

    // A tile the server does not have, and tile numbers outside the zoom's
    // grid or no numbers: nothing, and the page shows its background.
    for (const char* target :
         {"/basemap.get?z=3&x=7&y=1", "/basemap.get?z=3&x=8&y=1", "/basemap.get?z=3&x=1&y=-1",
          "/basemap.get?z=31&x=0&y=0", "/basemap.get?z=a&x=0&y=0", "/basemap.get?x=0&y=0"})
        EXPECT_EQ(get(target).status, 404) << target;
}

// A tile server that is slow to answer holds none of the share's other
// requests back: the tile waits off the connection queue.
TEST_F(BaseMapRouteTest, ASlowTileServerHoldsNoOtherRequestBack) {
    nameTileServer();
    httptest::RawClient tileClient(port_, 30);
    ASSERT_TRUE(tileClient.send("GET /basemap.get?z=4&x=3&y=6 HTTP/1.1\r\nHost: t\r\n"
                                "Connection: close\r\n\r\n"));
    auto tile = std::async(std::launch::async, [&] { return tileClient.readResponse(); });
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(get("/app.css").status, 200);
        std::string category = json("operation=category&id=1");
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  0.5);
        EXPECT_EQ(category.rfind("{\"item\":{\"itemID\":1,", 0), 0u) << category;
    }
    EXPECT_NE(tile.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    tiles_.open();
    httptest::RawResponse r = tile.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, baseMapTileBytes(4, 3, 6));
}

// Without a base map (no file, or no road map in it) the description is
// empty and no tile is served.
TEST_F(BaseMapRouteTest, NoConfiguredRoadMapServesNothing) {
    writeBaseMaps("{ \"satellite\": { \"url\": \"" + tiles_.urlTemplate() + "\" } }");
    EXPECT_EQ(get("/basemap.json").body, "{}");
    EXPECT_EQ(get("/basemap.get?z=1&x=0&y=0").status, 404);
    EXPECT_EQ(tiles_.requestsFor("/1/0/0.png"), 0u);
}

} // namespace
} // namespace tervio::test
