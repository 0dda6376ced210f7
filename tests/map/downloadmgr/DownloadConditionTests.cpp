/*
 * Checks how a download condition derives its zoom levels from the base map and its tile estimate
 * from the base map, the edge shape and the levels. Levels are read back through levelsOf as a
 * plain vector, so that gtest can compare and print them. The estimate is compared with the static
 * count of the download map class instead of a fixed number, so the two have to agree whatever
 * that count is.
 */
#include <gtest/gtest.h>

#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "model/shape/TRMapRectangle.h"

namespace {

std::vector<int64_t> levelsOf(const KSIntegerSet& set) {
    std::vector<int64_t> levels;
    set.enumerateIntegersUsingBlock([&](int64_t level, bool*) { levels.push_back(level); });
    return levels;
}

} // namespace

TEST(TRTiledMapDownloadCondition, DefaultLevelsAreTenToSeventeenWithinTheBaseMap) {
    struct Case {
        int32_t minZoom, maxZoom;
        std::vector<int64_t> expected;
    } cases[] = {
        {0, 20, {10, 11, 12, 13, 14, 15, 16, 17}},
        {12, 15, {12, 13, 14, 15}},
        {0, 9, {}},
        {17, 22, {17}},
    };
    // The defaults are the overlap of the map's zooms with 10 to 17: 12-15 stays as it is, 17-22
    // leaves only 17, and 0-9 leaves an empty set, not a level moved into range.
    for (const Case& c : cases) {
        TRTiledMapDownloadCondition condition;
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setMinTileZoom(c.minZoom);
        map->setMaxTileZoom(c.maxZoom);
        condition.setBaseMap(map);
        condition.resetZoomLevelToDefault();
        EXPECT_EQ(levelsOf(condition.zoomLevels()), c.expected) << c.minZoom << "-" << c.maxZoom;
    }
}

TEST(TRTiledMapDownloadCondition, EstimateIsTheDownloadMapsCountInTheBaseMapsProjection) {
    TRTiledMapDownloadCondition condition;
    EXPECT_EQ(condition.estimatedTilesCount(), 0); // nothing prepared
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    auto shape = std::make_shared<TRMapRectangle>();
    shape->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30.05, 120.05}, {30.45, 120.45}}, TRCoordinateTypeReal});
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{8, 10});
    condition.setBaseMap(map);
    condition.setEdgeShape(shape);
    condition.setZoomLevels(levels.get());
    int64_t expected = TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
        shape.get(), levels.get(), map->projectionID());
    // Two zero counts would also be equal, so the comparison below needs a real count.
    EXPECT_GT(expected, 1);
    EXPECT_EQ(condition.estimatedTilesCount(), expected);
}
