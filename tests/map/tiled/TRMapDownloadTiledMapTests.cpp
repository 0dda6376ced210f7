/*
 * Checks how a download map is made from an online map, a shape and a set of zoom levels: what it
 * takes from each, and what it falls back to when one is missing. One helper supplies the source
 * map, so the expected numbers are to be read against its settings. The last test goes through the
 * item registry, where type and class must lead to each other once the classes are registered.
 */
#include <gtest/gtest.h>

#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/item/TRItemRegistry.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

// Zooms 2 to 17 leave room for narrowing. The z-order of 4 and the shown state are set so that a
// result which merely carried them over would fail.
std::shared_ptr<TRUserOnlineTiledMap> sourceMap() {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Topo"));
    online->setUrl(std::string("https://tiles.test/{z}/{x}/{y}.png"));
    online->setMinTileZoom(2);
    online->setMaxTileZoom(17);
    online->setAlpha(0.5f);
    online->setXOffset(12);
    online->setZOrder(4);
    online->setShowOnMap(true);
    return online;
}

} // namespace

TEST(TRMapDownloadTiledMap, MadeFromAnOnlineMapOverAShape) {
    auto online = sourceMap();
    auto shape = std::make_shared<TRUserRegion>();
    shape->setRecordBoundingRegionWithType(TRCoordinateRegionMake(47, 11, 48, 12),
                                           TRCoordinateTypeReal);
    // Level 0 lies below the source's minimum and 9 below its maximum, so the range becomes max(0,
    // 2) = 2 to min(9, 17) = 9.
    std::shared_ptr<KSIntegerSet> levels =
        KSIntegerSet::integerSetFromNumbers(std::vector<int>{0, 5, 6, 9});
    auto map = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(online, shape,
                                                                               levels.get());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeTRTiles);
    EXPECT_TRUE(map->isPaused());
    EXPECT_EQ(map->title(), KSFormat(platform::Bundle::main()->localizedStringForKeyValueTable(
                                         "DownloadMap_Default_Title", std::nullopt),
                                     std::string("Topo")));
    EXPECT_TRUE(map->subtitle());
    // The zoom range narrows to the levels, never widens.
    EXPECT_EQ(map->minTileZoom(), 2);
    EXPECT_EQ(map->maxTileZoom(), 9);
    // The set is kept as given: 0 still counts although the minimum zoom is 2.
    EXPECT_EQ(map->tileZoomLevels().count(), 4u);
    EXPECT_EQ(map->alpha(), 0.5f);
    EXPECT_EQ(map->xOffset(), 12);
    EXPECT_EQ(map->edgeShape(), shape);
    // The recorded region is the shape's grown to whole tiles of the
    // lowest zoom shown.
    EXPECT_EQ(map->recordBoundingRegionWithType(), map->boundingRegionWithTypeAtTileZoom(2));
    // A shape of 1 by 1 degree fills only a small part of a tile at zoom 2, so growing it must
    // change the region.
    EXPECT_NE(map->recordBoundingRegion(), shape->recordBoundingRegion());
    EXPECT_TRUE(map->isDrawBoundsEnable());
    EXPECT_TRUE(map->isMeticulousBoundaryEnable());
    EXPECT_FALSE(map->isShowOnMap());

    std::shared_ptr<TRMapOnlineTiledMap> copy = map->onlineTiledMap();
    ASSERT_TRUE(copy);
    // Compares pointers: the map holds an object of its own, whose z-order is -1 in place of the
    // source's 4.
    EXPECT_NE(copy, online);
    // The pointer has the base type, so the class object tells that the copy is a user map; the
    // cast at the end of the test relies on it.
    EXPECT_EQ(&copy->itemClass(), &TRUserOnlineTiledMap::classObject());
    EXPECT_EQ(copy->url(), online->url());
    EXPECT_EQ(copy->title(), online->title());
    EXPECT_EQ(copy->zOrder(), -1);
    EXPECT_EQ(copy->minTileZoom(), 2);
    // The copy is not shown on the map of its own.
    EXPECT_FALSE(std::dynamic_pointer_cast<TRUserOnlineTiledMap>(copy)->isShowOnMap());
}

// Only the source is required. Without levels its whole range of 2 to 17 stays and the level set
// is empty, and without a shape there is no edge shape.
TEST(TRMapDownloadTiledMap, WithoutLevelsOrSourceOrShape) {
    EXPECT_EQ(
        TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(nullptr, nullptr, nullptr),
        nullptr);
    auto map = TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(sourceMap(), nullptr,
                                                                               nullptr);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->minTileZoom(), 2);
    EXPECT_EQ(map->maxTileZoom(), 17);
    EXPECT_TRUE(map->tileZoomLevels().isEmpty());
    EXPECT_EQ(map->edgeShape(), nullptr);
}

TEST(TRMapDownloadTiledMap, StoredClassIsRegistered) {
    TRMapRegisterTiledMapItemClasses();
    EXPECT_EQ(TRItemClassOfType(TRItemTypeDownloadTiledMap),
              &TRUserDownloadTiledMap::classObject());
    EXPECT_EQ(TRItemTypeOfClass(TRUserDownloadTiledMap::classObject()), TRItemTypeDownloadTiledMap);
    auto made = std::dynamic_pointer_cast<TRUserDownloadTiledMap>(
        TRItemClassOfType(TRItemTypeDownloadTiledMap)->make());
    ASSERT_TRUE(made);
    // Made through the registry the map starts as stopped, whereas one made from an online map
    // starts paused.
    EXPECT_EQ(made->downloadStatus(), TRMapDownloadStatusStopped);
    EXPECT_EQ(made->tiledMapType(), TRTiledMapTypeTRTiles);
}
