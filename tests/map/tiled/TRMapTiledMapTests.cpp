/*
 * Checks what tiled maps have in common apart from building URLs: defaults, the mapping between
 * standard and tile zooms, display switches, hit tests, cache sizes and the texts shown in lists
 * and shares. Offline maps are checked for files they must refuse without changing them, and the
 * item registry for the class behind each stored type. Zoom results depend on the screen scale, so
 * the tests that check them fix it with a scoped object. Cache files are found by item ID, so the
 * tests that write them use different IDs.
 */
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Device.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

namespace {

using tervio::test::ScreenScale;

// Makes a file of an exact size without writing its contents. Opening the stream creates the file,
// which resize_file needs, and empties one left from an earlier call.
void writeFileOfSize(const std::string& path, uint64_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
}

// The corners go in as south-west, then north-east. A west value greater than the east one
// describes a region across the antimeridian.
std::shared_ptr<TRMapTiledMap> mapOverRegion(double south, double west, double north, double east) {
    auto map = std::make_shared<TRMapTiledMap>();
    map->setRecordBoundingRegionWithType(TRCoordinateRegion{{south, west}, {north, east}},
                                         TRCoordinateTypeReal);
    return map;
}

} // namespace

TEST(TRMapTiledMap, NewMapDefaults) {
    TRMapTiledMap map;
    EXPECT_EQ(map.tiledMapType(), 0);
    EXPECT_EQ(map.scale(), 1.0f);
    EXPECT_EQ(map.alpha(), 1.0f);
    EXPECT_EQ(map.tileWidth(), 256);
    EXPECT_EQ(map.tileHeight(), 256);
    EXPECT_EQ(map.backgroundColor(), KSColorNone);
    EXPECT_EQ(map.minTileZoom(), 0);
    EXPECT_EQ(map.maxTileZoom(), 20);
    EXPECT_EQ(map.projectionID(), 2u);
    EXPECT_EQ(map.tileFormatConversionForCache(), 0);
    EXPECT_FALSE(map.isSelectable());
    // Rendering from nearby levels is on in a new map, so its display mode does not start at zero.
    EXPECT_TRUE(map.isRenderFromNearbyLevelsEnbale());
    EXPECT_FALSE(map.isDrawBoundsEnable());
    EXPECT_EQ(map.recordBoundingRegion(), (TRCoordinateRegion{{-90, -180}, {90, 180}}));
    EXPECT_EQ(map.recordBoundingRegionType(), TRCoordinateTypeReal);
    EXPECT_EQ(map.calloutCoordinate().latlng.latitude, 0);
    EXPECT_EQ(map.tileDAO(), nullptr);
    EXPECT_EQ(map.validDuration(), 0);
    EXPECT_FALSE(map.invertYIndex());
}

TEST(TRMapTiledMap, UnknownProjectionsReadAsWebMercatorAndStay) {
    // 0 and 4326 are not accepted as projections and read as 13857; the other four come back as
    // stored.
    const std::pair<TRMapProjectionID, TRMapProjectionID> cases[] = {
        {0, 13857}, {4326, 13857}, {2, 2}, {3, 3}, {13857, 13857}, {14326, 14326}};
    for (auto [stored, read] : cases) {
        TRMapTiledMap map;
        map.setProjectionID(stored);
        EXPECT_EQ(map.projectionID(), read) << stored;
        // The second read shows that reading does not change the answer.
        EXPECT_EQ(map.projectionID(), read) << stored;
    }
}

TEST(TRMapTiledMap, ZoomMappingFollowsScreenAndUserDelta) {
    TRMapTiledMap map;
    // A delta of 1 has no net effect at screen scale 2, but moves standard zoom 15 to tile zoom 16
    // at scale 1. The value 99 passes through unchanged in both directions.
    map.setUserZoomDelta(1);
    {
        ScreenScale scale(2);
        EXPECT_EQ(map.tileZoomForStandardZoom(15), 15);
        EXPECT_EQ(map.standardZoomForTileZoom(15), 15);
        EXPECT_EQ(map.tileZoomForStandardZoom(99), 99);
    }
    {
        ScreenScale scale(1);
        EXPECT_EQ(map.tileZoomForStandardZoom(15), 16);
        EXPECT_EQ(map.standardZoomForTileZoom(16), 15);
        EXPECT_EQ(map.tileZoomForStandardZoom(99), 99);
        EXPECT_EQ(map.standardZoomForTileZoom(99), 99);

        // The range is given as first and last value: 3 to 5 becomes 4 to 6, and the reverse
        // mapping must bring back exactly 3 to 5.
        auto zooms = KSIntegerSet::integerSetFromRange({3, 5});
        auto tiles = map.tileZoomsForStandardZooms(zooms.get());
        ASSERT_TRUE(tiles);
        EXPECT_EQ(tiles->firstInteger(), 4);
        EXPECT_EQ(tiles->lastInteger(), 6);
        auto back = map.standardZoomsForTileZooms(tiles.get());
        EXPECT_EQ(back->firstInteger(), 3);
        EXPECT_EQ(back->lastInteger(), 5);
        // No set in means no set out, rather than an empty one.
        EXPECT_EQ(map.tileZoomsForStandardZooms(nullptr), nullptr);

        // The limits are tile zooms, but the question is asked in standard zooms. With the shift
        // of 1, tile zooms 10 to 12 answer to standard zooms 9 to 11, so 8 and 12 fall just
        // outside and give the null rect.
        map.setMinTileZoom(10);
        map.setMaxTileZoom(12);
        EXPECT_TRUE(TRMapRectIsNull(map.boundingMapRectForStandardZoom(8)));
        EXPECT_FALSE(TRMapRectIsNull(map.boundingMapRectForStandardZoom(9)));
        EXPECT_FALSE(TRMapRectIsNull(map.boundingMapRectForStandardZoom(11)));
        EXPECT_TRUE(TRMapRectIsNull(map.boundingMapRectForStandardZoom(12)));
    }
}

TEST(TRMapTiledMap, UserZoomDeltaStaysWithinTheSettingsRange) {
    // Under-zoom reads 4^delta tiles per grid tile: a delta of 8 would read
    // 65,536 tiles for every tile drawn.
    ScreenScale scale(1);
    // At scale 1 the tile zoom is 10 plus the kept delta, so 8 is cut to 2 and gives 12, and -9 is
    // cut to -2 and gives 8. The two INT32 extremes show that the limit is applied before the
    // value enters any sum.
    struct Case {
        int32_t given, kept, tileZoomAt10;
    } cases[] = {
        {0, 0, 10},   {-2, -2, 8},  {2, 2, 12},        {3, 2, 12},
        {8, 2, 12},   {-9, -2, 8},  {INT32_MAX, 2, 12}, {INT32_MIN, -2, 8},
    };
    for (const Case& c : cases) {
        TRMapTiledMap map;
        map.setUserZoomDelta(c.given);
        EXPECT_EQ(map.userZoomDelta(), c.kept) << c.given;
        EXPECT_EQ(map.tileZoomForStandardZoom(10), c.tileZoomAt10) << c.given;
        // The reverse mapping has to use the kept delta as well, or the way back would not end at
        // 10.
        EXPECT_EQ(map.standardZoomForTileZoom(c.tileZoomAt10), 10) << c.given;
    }
}

TEST(TRMapTiledMap, ImageOverlaysAndWorldLayersKeepTheZoom) {
    // Screen scale and user delta both influence an ordinary map's mapping. Setting both here
    // shows that neither moves the levels of these two classes.
    ScreenScale scale(2);
    TRMapImageOverlay overlay;
    overlay.setUserZoomDelta(3);
    EXPECT_EQ(overlay.tileZoomForStandardZoom(15), 15);
    EXPECT_EQ(overlay.standardZoomForTileZoom(15), 15);
    TRMapWorldLayer world;
    world.setUserZoomDelta(3);
    EXPECT_EQ(world.tileZoomForStandardZoom(7), 7);
    EXPECT_TRUE(world.canReplaceMapContent());
    EXPECT_EQ(world.tileDAO(), nullptr);
    // The world layer covers the whole world whatever projection is asked for.
    EXPECT_EQ(world.boundingMapRect(), TRMapRectWorld);
    EXPECT_EQ(world.boundingMapRectForProjection(14326), TRMapRectWorld);
}

TEST(TRMapTiledMap, CacheSizeCountsFilesFromFifteenKibibytes) {
    TRMapTiledMap map;
    // Without an item ID the map has no cache to measure, so the size is 0.
    EXPECT_EQ(map.cacheSize(), 0u);
    map.setItemID(10077);
    EXPECT_FALSE(map.cacheFileExists());
    std::string path = TRTiledMapCache::cacheFilePathOfID(10077);
    // One byte below 15 * 1024 = 15360, the file exists but its size reads as 0. From 15360 on the
    // real size is given.
    writeFileOfSize(path, 15359);
    EXPECT_TRUE(map.cacheFileExists());
    EXPECT_EQ(map.cacheSize(), 0u);
    writeFileOfSize(path, 15360);
    EXPECT_EQ(map.cacheSize(), 15360u);
}

TEST(TRMapTiledMap, SubtitleForList) {
    TRMapTiledMap map;
    map.setTiledMapType(TRTiledMapTypeMBTiles);
    EXPECT_EQ(map.subtitleForList(), map.stringForTiledMapFormatType());
    map.setItemID(10078);
    // 2 MiB is well above the 15360-byte threshold, so the size becomes part of the subtitle.
    writeFileOfSize(TRTiledMapCache::cacheFilePathOfID(10078), 2 * 1024 * 1024);
    std::string subtitle = map.subtitleForList().value_or("");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The size text between the brackets is left open.
    EXPECT_EQ(subtitle.rfind(map.stringForTiledMapFormatType() + " - (", 0), 0u) << subtitle;
    EXPECT_EQ(subtitle.back(), ')');
    // A subtitle of the map's own takes the place of the generated one.
    map.setSubtitle("own");
    EXPECT_EQ(map.subtitleForList(), "own");
}

TEST(TRMapTiledMap, TypeNames) {
    // The type numbers have gaps. Values between or beyond the known ones, such as 7 and 201, must
    // fall back to the unknown key.
    const std::pair<TRTiledMapType, const char*> cases[] = {
        {0, "TiledMap_Type_Unknown"},     {1, "TiledMap_Type_iOS"},
        {2, "TiledMap_Type_iOS5"},        {3, "TiledMap_Type_MBTiles"},
        {4, "TiledMap_Type_RMaps"},       {5, "TiledMap_Type_NaviComputer"},
        {6, "TiledMap_Type_OSMDriod"},    {10, "TiledMap_Type_Image"},
        {100, "TiledMap_Type_OnlineURL"}, {101, "TiledMap_Type_OnlineJS"},
        {102, "TiledMap_Type_OnlineLUA"}, {200, "TiledMap_Type_TRTiles"},
        {7, "TiledMap_Type_Unknown"},     {201, "TiledMap_Type_Unknown"},
    };
    for (auto [type, key] : cases)
        EXPECT_STREQ(TRTiledMapTypeNameKey(type), key) << type;
    TRMapTiledMap map;
    map.setTiledMapType(TRTiledMapTypeMBTiles);
    EXPECT_EQ(map.stringForTiledMapFormatType(), "MBTiles");
}

TEST(TRMapTiledMap, DisplayBits) {
    TRMapTiledMap map;
    // Starts from zero because a new map already has one of these switches on.
    map.setDisplayMode(0);
    map.setLocalModeEnbale(true);
    map.setDrawBoundsEnbale(true);
    map.setMeticulousBoundaryEnbale(true);
    map.setInvertColorModeEnbale(true);
    map.setRenderFromNearbyLevelsEnbale(true);
    // Five switches fill the five lowest bits: 1 + 2 + 4 + 8 + 16 = 31. Turning two off takes away
    // 10, the bits 2 and 8, and leaves 21.
    EXPECT_EQ(map.displayMode(), 31u);
    EXPECT_EQ(map.safeDisplayMode(), 31u);
    map.setDrawBoundsEnbale(false);
    map.setInvertColorModeEnbale(false);
    EXPECT_EQ(map.displayMode(), 21u);
    EXPECT_TRUE(map.isLocalModeEnable());
    EXPECT_FALSE(map.isDrawBoundsEnable());
    EXPECT_TRUE(map.isMeticulousBoundaryEnable());
    EXPECT_FALSE(map.isInvertColorModeEnbale());
    map.setSelectable(true);
    EXPECT_TRUE(map.isSelectable());
    EXPECT_EQ(map.safeDisplayMode(), map.displayMode());
}

TEST(TRMapTiledMap, HitTest) {
    auto map = mapOverRegion(-10, -10, 10, 10);
    TRMapRect bounds = map->boundingMapRectForProjection(13857);
    // The rects below are all derived from these bounds, so a null rect has to stop the test here.
    ASSERT_FALSE(TRMapRectIsNull(bounds));
    TRMapPoint centre{TRMapRectGetMidX(bounds), TRMapRectGetMidY(bounds)};
    TRMapRect inside{{centre.x - 10, centre.y - 10}, {20, 20}};

    // The query lies inside the map, so only the interact mode of 2 in the options can cause the
    // refusal.
    platform::Dictionary snap{{TRMapItemInteractModeKey, platform::Value(uint8_t(2))}};
    EXPECT_FALSE(map->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, 13857, nullptr, &snap));

    // Inside the bounds the joint is the query's centre.
    TRMapPoint joint{-1, -1};
    EXPECT_TRUE(map->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, 13857, &joint, nullptr));
    EXPECT_DOUBLE_EQ(joint.x, centre.x);
    EXPECT_DOUBLE_EQ(joint.y, centre.y);

    // A query holding the whole map joins at the map's centre.
    TRMapRect around{{bounds.origin.x - 100, bounds.origin.y - 100},
                     {bounds.size.width + 200, bounds.size.height + 200}};
    EXPECT_TRUE(map->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        around, 1, 13857, &joint, nullptr));
    EXPECT_DOUBLE_EQ(joint.x, centre.x);

    // A query over the west edge joins on the edge.
    TRMapRect west{{bounds.origin.x - 10, centre.y - 10}, {20, 20}};
    EXPECT_TRUE(map->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        west, 1, 13857, &joint, nullptr));
    EXPECT_NEAR(joint.x, bounds.origin.x, 1e-6);

    TRMapRect away{{bounds.origin.x - 1000, bounds.origin.y - 1000}, {10, 10}};
    EXPECT_FALSE(map->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        away, 1, 13857, nullptr, nullptr));
}

TEST(TRMapTiledMap, HitTestAcrossTheAntimeridian) {
    // The region runs from 170 east across the antimeridian to -170.
    auto map = mapOverRegion(-10, 170, 10, -170);
    TRMapRect bounds = map->boundingMapRectForProjection(13857);
    ASSERT_FALSE(TRMapRectIsNull(bounds));
    // Just east of the seam, at the map-point world's west edge.
    TRMapRect query{{5, TRMapRectGetMidY(bounds) - 5}, {10, 10}};
    EXPECT_TRUE(map->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        query, 1, 13857, nullptr, nullptr));
}

TEST(TRMapTiledMap, ThumbnailsFromTheStore) {
    TRMapTiledMap map;
    EXPECT_EQ(map.contentThumbnailForSize(30, 30), nullptr);
    EXPECT_FALSE(map.contentThumbnailShouldLoadFromDB());
    // Either of two conditions asks for the stored thumbnail: a GIS layer ID, or a bounding region
    // of invalid type. The ID goes back to 0 first so that the second is tested alone.
    map.setGISLayerID(5);
    EXPECT_TRUE(map.contentThumbnailShouldLoadFromDB());
    map.setGISLayerID(0);
    map.setRecordBoundingRegionWithType(TRCoordinateRegion{{0, 0}, {1, 1}},
                                        TRCoordinateTypeInvalid);
    EXPECT_TRUE(map.contentThumbnailShouldLoadFromDB());
}

TEST(TRMapTiledMap, ShareTexts) {
    TRMapTiledMap map;
    map.setTitle("Topo");
    map.setTiledMapType(TRTiledMapTypeMBTiles);
    map.setMinTileZoom(3);
    map.setMaxTileZoom(14);
    auto rows = map.propertiesForShare();
    // Three rows for type and zoom limits are followed by four for the bounds, beginning with
    // North.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Map Type", "MBTiles"}));
    EXPECT_EQ(rows[2].second, "14");
    EXPECT_EQ(rows[3].first, "North");
    EXPECT_EQ(map.formatedSimpleDescription(), "Topo\nMBTiles, Zoom Levels: 3 ~ 14");
    // South 10 lies above north 5, so the region is not usable and the four bounds rows drop out:
    // 7 - 4 = 3.
    map.setRecordBoundingRegionWithType(TRCoordinateRegion{{10, 0}, {5, 1}}, TRCoordinateTypeReal);
    EXPECT_EQ(map.propertiesForShare().size(), 3u);

    TRMapOnlineTiledMap online;
    online.setTiledMapType(TRTiledMapTypeOnlineURL);
    online.setUrl("http://t/{z}?a<b");
    online.setInvertYIndex(true);
    online.setServerPartsWithString("a,b");
    auto onlineRows = online.propertiesForShare();
    // An online map adds three rows after the common seven: inverted rows, server parts and the
    // URL.
    ASSERT_EQ(onlineRows.size(), 10u);
    EXPECT_EQ(onlineRows[7], (std::pair<std::string, std::string>{"Inverted Rows", "Enabled"}));
    EXPECT_EQ(onlineRows[8].second, "a, b");
    // The URL goes into HTML, so its < has to be escaped or it would start a tag.
    EXPECT_EQ(onlineRows[9].second,
              "<div style=\"magin:20px; padding:20px;background-color: rgb(232, 255, 228);"
              "max-width: 400px;\">http://t/{z}?a&lt;b</div>");
}

TEST(TRMapTiledMap, FieldsReadWhileEdited) {
    // Render threads read while the main thread edits; the thread checker
    // run of this test must stay silent.
    auto map = std::make_shared<TRMapOnlineTiledMap>();
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    map->setProjectionID(13857);
    std::atomic<bool> stop{false};
    // The results are thrown away because only the concurrent access matters. The thread uses stop
    // by reference, and destroying a thread that is still joinable ends the program, so nothing
    // before the join may leave the test early.
    std::thread reader([&] {
        while (!stop.load()) {
            (void)map->tileURLForTileZoomTileXTileY(3, 1, 1);
            (void)map->alpha();
            (void)map->safeDisplayMode();
        }
    });
    for (int i = 0; i < 500; ++i) {
        // The last round has i = 499, which is odd, so the final URL is the one with host a.
        map->setUrl(i % 2 ? "http://a/{z}" : "http://b/{x}");
        map->setAlpha(float(i % 10) / 10);
        map->setDrawBoundsEnbale(i % 2);
        map->setServerPartsWithString("a b");
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(map->url(), "http://a/{z}");
}

TEST(TRMapOfflineTiledMap, FilesThatDoNotOpen) {
    EXPECT_EQ(
        TRMapOfflineTiledMap::initWithSqliteFilePath(tervio::test::testHome() + "/none.mbtiles"),
        nullptr);
    // A database no store recognises.
    std::string path = tervio::test::testHome() + "/other.mbtiles";
    {
        // The inner block ends the database object before the file is measured and probed.
        KSSqliteDatabase db(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t(a)"));
    }
    // The size is taken before probing, so that tables added by a failed attempt would show up as
    // growth.
    uint64_t size = std::filesystem::file_size(path);
    EXPECT_EQ(TRMapOfflineTiledMap::initWithSqliteFilePath(path), nullptr);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    // Not a database at all: probing leaves the file alone.
    std::string text = tervio::test::testHome() + "/text.sqlite";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // probe reads the file.
    std::ofstream(text) << "plain text";
    EXPECT_EQ(TRMapOfflineTiledMap::initWithSqliteFilePath(text), nullptr);
    EXPECT_EQ(tervio::test::readFile(text), "plain text");
    EXPECT_EQ(TRMapOfflineTiledMap::offlineTiledMapDAOClassOfType(TRTiledMapTypeOnlineURL),
              nullptr);
}

TEST(TRMapOfflineTiledMap, FilePathDropsTheStore) {
    TRMapOfflineTiledMap map;
    // Nothing exists at this path. The path itself is kept, while the size, store and zoom delta
    // fall back to their empty values.
    map.setFilePath("/nowhere/a.mbtiles");
    EXPECT_EQ(map.filePath(), "/nowhere/a.mbtiles");
    EXPECT_EQ(map.fileSize(), 0u);
    EXPECT_EQ(map.tileDAO(), nullptr);
    EXPECT_EQ(map.extraQueryZoomDelta(), 0);
}

TEST(TRMapTiledMapRegistry, StoredClassesAreRegistered) {
    TRMapRegisterTiledMapItemClasses();
    // Registering twice must leave the same mapping as registering once.
    TRMapRegisterTiledMapItemClasses();
    EXPECT_EQ(TRItemClassOfType(TRItemTypeImageOverlay), &TRUserImageOverlay::classObject());
    EXPECT_EQ(TRItemClassOfType(TRItemTypeOfflineTiledMap), &TRUserOfflineTiledMap::classObject());
    EXPECT_EQ(TRItemClassOfType(TRItemTypeOnlineTiledMap), &TRUserOnlineTiledMap::classObject());
    EXPECT_EQ(TRItemClassOfType(TRItemTypeMultiLayerTiledMap),
              &TRUserMultiLayerTiledMap::classObject());
    EXPECT_EQ(TRItemTypeOfClass(TRUserMultiLayerTiledMap::classObject()), 42u);
    // The item is made through the registry alone; the cast then proves that the concrete class is
    // the online one.
    std::shared_ptr<TRItem> made = TRItemClassOfType(TRItemTypeOnlineTiledMap)->make();
    auto online = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(made);
    ASSERT_TRUE(online);
    EXPECT_FALSE(online->isShowOnMap());
    online->setShowOnMap(true);
    EXPECT_TRUE(online->isShowOnMap());

    TRUserMultiLayerTiledMap multi;
    multi.setLayers({online});
    ASSERT_EQ(multi.layers().size(), 1u);
    // The layer list keeps the very object it was given, not a copy.
    EXPECT_EQ(multi.layers()[0], online);
}
