/*
 * Checks what a download map reports while its tiles arrive: the progress number, the shape that
 * shades the finished part, the list texts and the recorded region. The tests share one square of
 * ten by ten level-17 tiles, so tile counts and pixel positions can be worked out by hand.
 * mapWithStore gives a map an empty file, prepareForDownload has to run before the store can be
 * used, and tiles or counts then go in through the map's downloadDAO. The progress shape follows
 * the store only when sychronizeProgressShape is called.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TileDriver.h"
#include "map/render/TRiOSShapeRender.h"
#include "map/renderers/RendererTestSupport.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicsContext.h"
#include "store/format/TRMeasurementFormatter.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

namespace {

constexpr TRMapProjectionID kMercator = 13857;
constexpr double kTile = 2048; // a level-17 tile in map points
// The region: level-17 columns 100 to 109 and rows 200 to 209, a little
// inside their borders.
constexpr double kX0 = 100 * kTile, kY0 = 200 * kTile;

// Turns a position in map points into latitude and longitude, so the regions can be laid out on
// the tile grid.
TRLocationCoordinate coordinateAt(double x, double y) {
    return TRCoordinateOfTypeForMapPointInProjection(kMercator, 0, TRCoordinateTypeReal, x, y);
}

// The corners are drawn in by one map point, 1/2048 of a tile. The square then meets its 10 * 10 =
// 100 tiles and rounding does not make it touch the neighbours, which the expected count of 100
// depends on.
std::shared_ptr<TRMapPolygon> plainSquareRegion() {
    std::vector<TRLocationCoordinate> ring{coordinateAt(kX0 + 1, kY0 + 1),
                                           coordinateAt(kX0 + 10 * kTile - 1, kY0 + 1),
                                           coordinateAt(kX0 + 10 * kTile - 1, kY0 + 10 * kTile - 1),
                                           coordinateAt(kX0 + 1, kY0 + 10 * kTile - 1)};
    auto list = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, uint32_t(ring.size()));
    return std::make_shared<TRMapPolygon>(list);
}

// Goes through the encoded form, so the shape carries the style that TRDownloadRegionShapeCreate
// gives a region; the two variants below are built without it.
std::shared_ptr<TRMapShape> squareRegion() {
    return TRDownloadRegionShapeCreate(TRDownloadRegionShapePolygon,
                                       *plainSquareRegion()->encodedCoordinatesData(),
                                       TRCoordinateTypeReal);
}

// The square's outline alone, without the fill of a region.
std::shared_ptr<TRMapShape> outlineSquareRegion() {
    auto polygon = plainSquareRegion();
    polygon->setDisplayMode(TRShapeDisplayModeStroke);
    return polygon;
}

// The same square as a plain rectangle (an outline) by its recorded corners.
std::shared_ptr<TRMapShape> plainRectangleRegion() {
    // Map point y grows southwards, so the south-west corner, which comes first, has the larger y
    // (the bottom of row 209), and the north-east corner has the smaller one.
    auto rectangle = std::make_shared<TRMapRectangle>();
    rectangle->setRecordBoundingRegionWithType(TRCoordinateRegionWithType{
        {coordinateAt(kX0 + 1, kY0 + 10 * kTile - 1), coordinateAt(kX0 + 10 * kTile - 1, kY0 + 1)},
        TRCoordinateTypeReal});
    return rectangle;
}

// Makes a map for level 17 alone whose store is a file in the test home. Each test passes its own
// name, so they do not share a store. The shape may be null.
std::shared_ptr<TRUserDownloadTiledMap> mapWithStore(const std::string& name,
                                                     std::shared_ptr<TRMapShape> shape) {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Topo"));
    online->setProjectionID(kMercator);
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{17});
    auto map = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(
        online, std::move(shape), levels.get());
    std::string path = tervio::test::testHome() + "/" + name;
    // Opening the stream creates the file, or empties one left by an earlier run, and the
    // temporary closes it at the end of the statement. The map then starts without stored tiles.
    std::ofstream(path).flush();
    map->setFilePath(path);
    return map;
}

// Expected texts are looked up by the same keys at run time, so the comparisons do not depend on
// the language of the run.
std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

struct Pixels {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    // Drawn in the progress fill (green over white), not left white.
    bool filled(int x, int y) const {
        // Four bytes a pixel, rows from the top without padding: in an image 100 wide, x 20, y 3
        // starts at byte (3 * 100 + 20) * 4 = 1280.
        const uint8_t* p = &rgba[(size_t(y) * width + size_t(x)) * 4];
        // White has 255 in each channel and fails the tests for red and blue. Green laid over
        // white keeps green high and lowers the other two.
        return p[0] < 200 && p[1] > 240 && p[2] < 200;
    }
};

// Draws the shape into a 100 by 100 image. The region is ten tiles wide and high, so column 100 +
// c covers x from 10c to 10c + 10, and rows from 200 on go the same way in y.
Pixels draw(const TRMapShape& shape) {
    auto context = platform::GraphicsContext::makeImageContext({100, 100}, true, 1.0);
    // A white ground is painted first, so a pixel the shape does not touch stays white and reads
    // as not filled.
    context->setFillColor(platform::Color{1, 1, 1, 1});
    context->fillRect({0, 0, 100, 100});
    // No colours are passed in, so green in the result comes from the shape itself.
    EXPECT_TRUE(shape.drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        context.get(), {0, 0, 100, 100}, 1, KSColorNone, KSColorNone, TRShapeRenderModeMap, 1));
    auto bitmap = context->finishBitmap();
    Pixels pixels;
    pixels.width = bitmap->width();
    pixels.rgba.resize(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(pixels.rgba.data());
    return pixels;
}

// The current projection is a global that outlives a test. It is set before each test and put back
// afterwards, which gtest also does when an ASSERT ends the test body early.
class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = TRCurrentMapProjectionID.load();
        TRCurrentMapProjectionID.store(kMercator);
    }
    void TearDown() override { TRCurrentMapProjectionID.store(saved_); }

private:
    TRMapProjectionID saved_ = 0;
};

} // namespace

TEST_F(ProgressTest, ProgressIsTheSettledShareBelowOneUntilFinished) {
    auto map = mapWithStore("progress.trtiles", squareRegion());
    EXPECT_EQ(map->downloadProgress(), -1); // no store prepared: no expected count
    ASSERT_TRUE(map->prepareForDownload());
    auto dao = map->downloadDAO();
    ASSERT_TRUE(dao);
    // Preparing the store records how many tiles the region needs, here 10 columns by 10 rows.
    ASSERT_EQ(dao->downloadInfo().expectedTilesCount, 100);
    struct Case {
        int64_t expected, downloaded, failed;
        float progress;
    };
    // Failed tiles count as settled: (30 + 20) / 100 is 0.5. A share of 1 or more is held at 0.99,
    // as for 99 + 1 and for 60 + 50, where more tiles are settled than expected. An expected count
    // of 0 gives -1, which also avoids a division by zero.
    const Case cases[] = {
        {100, 0, 0, 0},      {100, 30, 20, 0.5f},  {100, 98, 1, 0.99f},
        {100, 99, 1, 0.99f}, {100, 60, 50, 0.99f}, {0, 10, 0, -1},
    };
    for (const Case& c : cases) {
        TRTiledMapDownloadInfo info = dao->downloadInfo();
        info.expectedTilesCount = c.expected;
        info.downloadedTilesCount = c.downloaded;
        info.failedTilesCount = c.failed;
        // The counts are written through the store and the progress is read through the map, so
        // the map has to pick up each change.
        ASSERT_TRUE(dao->updateDownloadInfo(info, nullptr));
        EXPECT_FLOAT_EQ(map->downloadProgress(), c.progress)
            << c.expected << " " << c.downloaded << " " << c.failed;
    }
    // The last case left an expected count of 0, which gave -1. The finished status alone now
    // makes it 1, whatever the counts say.
    map->setDownloadStatus(TRMapDownloadStatusFinished);
    EXPECT_EQ(map->downloadProgress(), 1);
}

TEST_F(ProgressTest, TheShapeFillsTheRowsUpToTheLastStoredTile) {
    auto map = mapWithStore("shape.trtiles", squareRegion());
    ASSERT_TRUE(map->prepareForDownload());
    // Preparing the store does not create the shape; it appears with the first synchronisation
    // after a tile is stored.
    EXPECT_FALSE(map->progressShape());
    auto dao = map->downloadDAO();
    ASSERT_TRUE(
        dao->insertTileDataOfPathForMap(platform::Bytes{1, 2}, {104, 205, 17}, map, nullptr));
    // The first call creates the shape and answers its whole bounds, since nothing of it has been
    // drawn yet.
    TRMapRect first = map->sychronizeProgressShape();
    auto shape = map->progressShape();
    ASSERT_TRUE(shape);
    EXPECT_EQ(first, shape->boundingMapRect());
    EXPECT_EQ(shape->lastTilePath(), (TRTilePath{104, 205, 17}));
    EXPECT_EQ(shape->lineColor(), 0x50136e1eu);
    EXPECT_EQ(shape->fillColor(), 0x280cff00u);
    EXPECT_FALSE(shape->isSelectable());

    // 10 pixels a tile: rows above row 205 (y < 50) filled, row 205 up to
    // and including column 104 (x < 50) filled, the rest not.
    Pixels pixels = draw(*shape);
    struct Probe {
        int x, y;
        bool filled;
    };
    // Pixel 45, 55 lies in column 104, row 205, the stored tile itself, and 55, 55 lies one column
    // further in the same row. Pixel 20, 65 is to the left of the tile but one row below, so it
    // stays white.
    const Probe probes[] = {{20, 20, true},  {80, 45, true},  {45, 55, true}, {55, 55, false},
                            {20, 65, false}, {80, 90, false}, {5, 5, true},   {95, 52, false}};
    for (const Probe& p : probes)
        EXPECT_EQ(pixels.filled(p.x, p.y), p.filled) << p.x << "," << p.y;

    // The next tile moves the shape on and answers that tile's rect.
    ASSERT_TRUE(dao->insertTileDataOfPathForMap(platform::Bytes{3}, {102, 207, 17}, map, nullptr));
    // The shape obtained earlier is updated in place, so the same pointer is drawn again below.
    TRMapRect next = map->sychronizeProgressShape();
    EXPECT_EQ(next, TRMapRectForTile(17, 102, 207));
    pixels = draw(*shape);
    // Pixel 80, 65 is column 108, row 206, a tile that was not stored. It is filled because the
    // fill follows the position of the last tile and not the set of stored ones. In row 207 it
    // ends after column 102, so x 25 is filled and x 35 is not.
    EXPECT_TRUE(pixels.filled(80, 65));
    EXPECT_TRUE(pixels.filled(25, 75));
    EXPECT_FALSE(pixels.filled(35, 75));

    // Finished: the whole region.
    map->setDownloadStatus(TRMapDownloadStatusFinished);
    // Once finished, the rest of the region changes at one stroke, so the answer is the whole
    // bounds again and not one tile. Pixel 80, 90 was white before.
    EXPECT_EQ(map->sychronizeProgressShape(), shape->boundingMapRect());
    EXPECT_TRUE(shape->completed());
    pixels = draw(*shape);
    EXPECT_TRUE(pixels.filled(80, 90));
    EXPECT_TRUE(pixels.filled(50, 50));
}

TEST_F(ProgressTest, WithoutShapeOrStoreThereIsNothingToShow) {
    // This map has a file but no region. Preparing it fails, no progress shape comes into being,
    // and the rect answered is the null rect.
    auto noShape = mapWithStore("noshape.trtiles", nullptr);
    EXPECT_TRUE(TRMapRectIsNull(noShape->sychronizeProgressShape()));
    EXPECT_FALSE(noShape->progressShape());
    EXPECT_FALSE(noShape->prepareForDownload());
    EXPECT_FALSE(TRMapDownloadTiledMapProgressShape::shapeWithEdgeShapeLastTilePathTileProjectionID(
        nullptr, {1, 1, 1}, kMercator));

    // Here the region is present and the path is taken away. Without a store the map answers with
    // defaults: empty counts, a progress of -1 and a null rect. The clean-up call at the end only
    // has to return.
    auto noPath = mapWithStore("nopath.trtiles", squareRegion());
    noPath->setFilePath(std::nullopt);
    EXPECT_FALSE(noPath->downloadDAO());
    EXPECT_FALSE(noPath->isReadyForDownload());
    EXPECT_FALSE(noPath->prepareForDownload());
    EXPECT_EQ(noPath->downloadInfoInDAO(), TRTiledMapDownloadInfo{});
    EXPECT_EQ(noPath->downloadProgress(), -1);
    EXPECT_TRUE(TRMapRectIsNull(noPath->sychronizeProgressShape()));
    noPath->cleanAllDownloadInfos();
}

TEST_F(ProgressTest, ListTextsFollowTheStatus) {
    auto map = mapWithStore("texts.trtiles", squareRegion());
    struct Case {
        int32_t status;
        std::optional<std::string> text;
    };
    // Status 3 has no text of its own and must give no value at all, not some other status text.
    const Case cases[] = {{0, localized("TiledMap_Download_Status_Stopped")},
                          {1, localized("TiledMap_Download_Status_Downloading")},
                          {2, localized("TiledMap_Download_Status_Paused")},
                          {5, localized("TiledMap_Download_Status_Finished")},
                          {3, std::nullopt}};
    for (const Case& c : cases) {
        map->setDownloadStatus(c.status);
        EXPECT_EQ(map->downloadStatusDescription(), c.text) << c.status;
    }
    EXPECT_EQ(map->stringForTiledMapFormatType(), localized("TiledMap_Type_DownloadTiles"));

    // An own subtitle, with the file's size once it has one.
    map->setSubtitle(std::string("Alps"));
    map->setDownloadStatus(TRMapDownloadStatusPaused);
    ASSERT_TRUE(map->prepareForDownload());
    // mapWithStore leaves the file empty and preparing the store writes to it. The subtitle shows
    // a size only when there is one, so this has to hold first.
    ASSERT_GT(map->fileSize(), 0u);
    EXPECT_EQ(map->subtitleForList(), "Alps - " + TRStringFromDataSize(map->fileSize()));

    map->setSubtitle(std::string());
    auto dao = map->downloadDAO();
    // One tile of 2048 bytes out of the 100 expected: the text below therefore shows the size of
    // 2048 bytes and 1 percent.
    ASSERT_TRUE(
        dao->insertTileDataOfPathForMap(platform::Bytes(2048, 7), {101, 201, 17}, map, nullptr));
    std::string sizeText =
        KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(2048, 1, 0)
            .value_or("");
    // While the download is unfinished the size shown is that of the stored tile data. Once
    // finished, the text changes to the map type and the size of the whole file, which is larger
    // by what the store itself takes up.
    EXPECT_EQ(map->subtitleForList(),
              KSFormat("%@ - (%@ 1%%)", localized("TiledMap_Download_Status_Paused"), sizeText));
    map->setDownloadStatus(TRMapDownloadStatusFinished);
    EXPECT_EQ(map->subtitleForList(),
              KSFormat("%@ - %@", localized("TiledMap_Type_DownloadTiles"),
                       KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(
                           map->fileSize(), 1, 0)
                           .value_or("")));
}

TEST_F(ProgressTest, TheRecordedRegionCoversWholeTilesOfTheLowestLevel) {
    auto shape = squareRegion();
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setProjectionID(kMercator);
    // At level 12 a tile spans 32 level-17 tiles, so columns 100 to 109 and rows 200 to 209 all
    // fall into column 3, row 6. Alignment to level 17 would give a much smaller area, so the two
    // levels cannot be mistaken for each other.
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{12, 17});
    auto map = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(online, shape,
                                                                               levels.get());
    EXPECT_EQ(map->minTileZoom(), 12);
    int32_t standard = map->standardZoomForTileZoom(12);
    TRMapRect expected =
        TRMapRectAlignedToTiles(standard, shape->boundingMapRectForProjection(kMercator));
    TRMapRect recorded = TRMapRectForCoordinateRegionInProjection(
        map->recordBoundingRegionType(), kMercator, 0, map->recordBoundingRegion());
    // The recorded region is kept as coordinates, so converting it back may be off by a fraction;
    // one map point is allowed.
    EXPECT_NEAR(recorded.origin.x, expected.origin.x, 1);
    EXPECT_NEAR(recorded.origin.y, expected.origin.y, 1);
    EXPECT_NEAR(recorded.size.width, expected.size.width, 1);
    EXPECT_NEAR(recorded.size.height, expected.size.height, 1);
    // The map's bounds follow the region shape itself.
    EXPECT_EQ(map->boundingMapRectForProjection(kMercator),
              shape->boundingMapRectForProjection(kMercator));
}

// The map draws the shape tile by tile, each tile asking the shape whether
// it reaches it: a tile wholly inside the region meets no outline, yet the
// shape's fill covers it just as it covers the tiles on the outline.
TEST_F(ProgressTest, TilesInsideTheRegionAreFilledLikeThoseOnItsOutline) {
    tervio::test::ScreenScale screen(1);
    platform::TileDriver driver(1, 1);
    struct Case {
        const char* name;
        std::shared_ptr<TRMapShape> region;
        bool completed;
        platform::MapTile inside;
        bool filled;
    };
    // The inside tiles lie away from the square's border, so no outline passes through them. Two
    // regions have no fill of their own and must still be shaded. With the last tile in row 205,
    // row 203 is above it and filled, row 207 below it and empty.
    const Case cases[] = {
        {"region style, finished", squareRegion(), true, {105, 205, 17}, true},
        {"outline polygon, finished", outlineSquareRegion(), true, {105, 205, 17}, true},
        {"plain rectangle, finished", plainRectangleRegion(), true, {104, 206, 17}, true},
        {"outline, above the last row", outlineSquareRegion(), false, {106, 203, 17}, true},
        {"outline, below the last row", outlineSquareRegion(), false, {106, 207, 17}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The finished cases pass -1, -1, 0, which is no real tile. Their fill can therefore come
        // only from the completed flag set below, not from a last position.
        auto shape =
            TRMapDownloadTiledMapProgressShape::shapeWithEdgeShapeLastTilePathTileProjectionID(
                c.region, c.completed ? TRTilePath{-1, -1, 0} : TRTilePath{104, 205, 17},
                kMercator);
        ASSERT_TRUE(shape);
        shape->setCompleted(c.completed);
        platform::TileDriver::Renderers renderers{std::make_shared<TRiOSShapeRender>(shape)};
        // A tile on the outline in the first row, filled whatever the progress.
        renderers_test::Pixels edge(driver.drawTile(renderers, {100, 200, 17}));
        renderers_test::Pixels inside(driver.drawTile(renderers, c.inside));
        // Column 100, row 200 is the top left tile, with the outline along its left and upper
        // border. The middle of the tile is away from that line and gives the plain fill colour as
        // reference.
        renderers_test::RGBA fill = edge.at(128, 128);
        // Without this, a reference that came out empty would equal an empty inside tile and the
        // comparison below would prove nothing.
        ASSERT_GT(fill.a, 0);
        ASSERT_GT(fill.g, fill.r);
        // The centre and two points near opposite corners show that the fill covers the tile and
        // not just a part of it. An unfilled tile has to be fully transparent, so its alpha is
        // compared with 0.
        for (auto [x, y] : {std::pair{128, 128}, std::pair{8, 8}, std::pair{248, 248}}) {
            renderers_test::RGBA probe = inside.at(x, y);
            EXPECT_EQ(probe.a, c.filled ? fill.a : 0) << x << "," << y;
            EXPECT_EQ(probe.g, c.filled ? fill.g : 0) << x << "," << y;
        }
    }
}
