/*
 * Checks the map GIS layer, its user-made variant and the feature record on their own, with no
 * store or map behind them. Layers are built in place, copied into one another with setWithLayer
 * and asked about geometry and classes. The last test goes through the item class registry
 * instead.
 */
#include <gtest/gtest.h>

#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemRegistry.h"

TEST(TRUserGISLayer, GeometryTypeOfItemTypes) {
    struct Case {
        uint64_t itemType;
        TRMapGISLayerGeometryType geoType;
    };
    // Item types 2, 3 and 4 give geometry types 1, 2 and 3; the rest, including the neighbours 1
    // and 5, give 0.
    const Case cases[] = {{2, 1}, {3, 2}, {4, 3}, {0, 0}, {1, 0}, {5, 0}, {10, 0}, {70, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TRUserGISLayer::geometryTypeSupportsItemType(c.itemType), c.geoType)
            << c.itemType;
}

TEST(TRUserGISLayer, CopyingAFlagOnlyDifferenceAnswersYes) {
    TRUserGISLayer layer, other;
    // Two fresh layers are equal, so the copy answers false; after the flag is copied, repeating
    // the call finds no difference and answers false again.
    EXPECT_FALSE(layer.setWithLayer(other));
    other.setShowOnMap(true);
    EXPECT_TRUE(layer.setWithLayer(other));
    EXPECT_TRUE(layer.isShowOnMap());
    EXPECT_FALSE(layer.setWithLayer(other));
    // A plain map layer has no flag to copy.
    TRMapGISLayer plain;
    EXPECT_FALSE(layer.setWithLayer(plain));
    EXPECT_TRUE(layer.isShowOnMap());
}

TEST(TRMapGISLayer, SettingsCopyAnswersOnlyForWhatShowsOnTheMap) {
    TRMapGISLayer layer, other;
    EXPECT_EQ(layer.minZoom(), 0);
    EXPECT_EQ(layer.maxZoom(), 25);
    other.setAssociatedClassID(10007);
    // A false answer does not mean nothing was copied: the class id has moved over, but it alone
    // asks for no redraw.
    EXPECT_FALSE(layer.setWithLayer(other));
    EXPECT_EQ(layer.associatedClassID(), 10007u);
    other.setZOrder(3);
    other.setTitle(std::string("Wells"));
    EXPECT_TRUE(layer.setWithLayer(other));
    EXPECT_EQ(layer.zOrder(), 3);
    EXPECT_TRUE(layer.isBoundingRegionChanged());
    EXPECT_EQ(layer.title(), std::optional<std::string>("Wells"));
}

TEST(TRMapGISLayer, ClassKindsFitTheGeometry) {
    TRMapGISLayer layer;
    // The geometry is still unset here, so the class type is refused.
    EXPECT_FALSE(layer.canBeAssociatedWithClassType(1));
    layer.setGeoType(TRMapGISLayerGeometryTypeSurface);
    EXPECT_TRUE(layer.canBeAssociatedWithClassType(3));
    EXPECT_TRUE(layer.canBeAssociatedWithClassType(4));
    EXPECT_FALSE(layer.canBeAssociatedWithClassType(2));
    EXPECT_EQ(TRMapGISLayer::titleOfGeometryType(0), std::nullopt);
    EXPECT_TRUE(TRMapGISLayer::titleOfGeometryType(2));
    // No features are read yet.
    EXPECT_EQ(layer.countOfFeatures(), 0u);
    EXPECT_TRUE(TRMapRectIsNull(layer.boundingMapRectForFeatureOfID(10001)));
}

TEST(TRMapGISFeature, ValidOnlyWithIdAndRect) {
    EXPECT_FALSE(TRMapGISFeature().isValid());
    // A rect of zero size is still valid, since a point has no extent; with the same rect, id 0
    // makes the feature invalid.
    TRMapGISFeature point(10001, TRMapRect{{5, 6}, {0, 0}});
    EXPECT_TRUE(point.isValid());
    TRMapGISFeature copy;
    copy.setWithFeature(point);
    EXPECT_EQ(copy.itemID(), 10001u);
    EXPECT_FALSE(TRMapGISFeature(0, TRMapRect{{5, 6}, {0, 0}}).isValid());
}

TEST(TRUserGISLayer, RegisteredForItsType) {
    // Registration has to come before the lookup by type below.
    TRMapRegisterTiledMapItemClasses();
    EXPECT_EQ(TRItemClassOfType(TRItemTypeGISLayer), &TRUserGISLayer::classObject());
    std::shared_ptr<TRItem> made = TRItemClassOfType(TRItemTypeGISLayer)->make();
    auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(made);
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->isShowOnMap());
}
