/*
 * Checks how a shared layer keeps its items and what its renderer paints from them. The first
 * three tests drive the layer directly, adding and removing lines and reading back order, count,
 * membership and bounds. The last one gives a layer and a set of highlighted IDs to a renderer,
 * draws one tile, and compares both the pixels and the calls that reached each shape. The tie goes
 * both ways: the layer lists the shape, and the shape carries the layer's ID while it is in.
 */
#include <gtest/gtest.h>

#include "map/render/TRMapRenderShareLayer.h"
#include "map/render_layers/RenderLayersTestSupport.h"
#include "support/GeometryTestSupport.h"

using namespace render_layers_test;
using platform::TileDriver;
using tervio::test::ScreenScale;

namespace {

std::shared_ptr<TRMapPolyline> sharedLine(uint64_t id, int16_t zOrder) {
    auto line = std::make_shared<TRMapPolyline>(
        layerListOf({px(10, 10), px(200, 200)}, TRCoordinateListGeometryLine));
    line->setItemID(id);
    line->setZOrder(zOrder);
    return line;
}

std::vector<uint64_t> sharedIDs(const TRMapRenderShareLayer& layer) {
    std::vector<uint64_t> ids;
    for (const auto& item : layer.allItems())
        ids.push_back(item->itemID());
    return ids;
}

} // namespace

TEST(SharedRenderLayer, ItemsStaySortedByZOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, int16_t>> added; // id, z-order
        std::vector<uint64_t> order;
    };
    // In the second case 10010 is added third but has z-order 1, so it moves to the front, while
    // 10011, 10012 and 10013 share z-order 2 and stay as they were added.
    const Case cases[] = {
        {"5, 1, 3", {{10005, 5}, {10001, 1}, {10003, 3}}, {10001, 10003, 10005}},
        {"equal z-orders keep their order", {{10011, 2}, {10012, 2}, {10010, 1}, {10013, 2}},
         {10010, 10011, 10012, 10013}},
        {"negative below zero", {{10020, 0}, {10021, -3}, {10022, 7}}, {10021, 10020, 10022}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRMapRenderShareLayer layer(51);
        std::vector<std::shared_ptr<TRMapItem>> items;
        for (auto [id, z] : c.added)
            items.push_back(sharedLine(id, z));
        layer.addItems(items);
        // Adding again changes nothing.
        layer.addItems({items.front()});
        EXPECT_EQ(sharedIDs(layer), c.order);
        EXPECT_EQ(layer.countOfItems(), c.order.size());
        for (const auto& item : items) {
            EXPECT_TRUE(layer.containsItem(item));
            auto shape = std::dynamic_pointer_cast<TRMapShape>(item);
            EXPECT_EQ(shape->renderShareLayerID(), 51u);
        }
        layer.removeItems({items.front()});
        EXPECT_FALSE(layer.containsItem(items.front()));
        // Leaving the layer puts the shape's layer ID back to 0, the value of a shape in no layer.
        EXPECT_EQ(std::dynamic_pointer_cast<TRMapShape>(items.front())->renderShareLayerID(), 0u);
    }
}

TEST(SharedRenderLayer, ItemsWithoutIDOrNilAreNeverAdded) {
    TRMapRenderShareLayer layer(51);
    auto noID = sharedLine(0, 0);
    layer.addItems({noID, nullptr});
    EXPECT_EQ(layer.countOfItems(), 0u);
    EXPECT_FALSE(layer.containsItem(noID));
    EXPECT_FALSE(layer.containsItem(nullptr));
    EXPECT_EQ(noID->renderShareLayerID(), 0u);
    layer.removeItems({nullptr});
}

TEST(SharedRenderLayer, ShapesAcrossTheAntimeridianWidenTheLayer) {
    TRMapRenderShareLayer layer(51);
    const TRMapRect world = TRMapRectWorld;
    // Twice as wide and no higher: a shape crossing 180 degrees has a bounding rect that runs on
    // past the world's right edge into a second copy.
    const TRMapRect doubleWorld{{0, 0}, {2 * TRMapWorldLength, TRMapWorldLength}};
    auto across = [](uint64_t id) {
        // From 170 to -170 the short way is 20 degrees over the antimeridian; the assertion on r
        // below stops the test if the line is not taken that way.
        std::vector<TRLocationCoordinate> coords{{10, 170}, {12, -170}};
        auto line = std::make_shared<TRMapPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                coords.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
        line->setItemID(id);
        return line;
    };
    auto a = across(10001), b = across(10002);
    auto plain = sharedLine(10003, 0);
    TRMapRect r = a->boundingMapRect();
    ASSERT_GT(r.origin.x + r.size.width, TRMapWorldLength) << "fixture must cross";

    EXPECT_EQ(layer.boundingMapRectForProjection(TRMapProjectionIDWebMercator), world);
    layer.addItems({plain});
    EXPECT_FALSE(layer.containsCross180Items());
    EXPECT_EQ(layer.boundingMapRect(), world);
    layer.addItems({a});
    EXPECT_TRUE(layer.containsCross180Items());
    // Order matters: the flag is read before the rect is fetched, where it is set, and again
    // afterwards, where it is clear.
    EXPECT_TRUE(layer.isBoundingRegionChanged());
    EXPECT_EQ(layer.boundingMapRectForProjection(TRMapProjectionIDWebMercator), doubleWorld);
    EXPECT_FALSE(layer.isBoundingRegionChanged());
    // Longitudes from -180 to 540 span 720 degrees, the two worlds of doubleWorld.
    EXPECT_EQ(layer.recordBoundingRegion(), TRCoordinateRegionMake(-90, -180, 90, 540));
    layer.addItems({b});
    // Taking out one of two crossing lines must not narrow the layer, so a yes-or-no mark cleared
    // on removal would not do.
    layer.removeItems({a});
    // One crossing shape is left.
    EXPECT_EQ(layer.boundingMapRect(), doubleWorld);
    layer.removeItems({b});
    EXPECT_FALSE(layer.containsCross180Items());
    EXPECT_TRUE(layer.isBoundingRegionChanged());
    EXPECT_EQ(layer.boundingMapRect(), world);
    EXPECT_EQ(layer.recordBoundingRegion(), TRCoordinateRegionWholeEarth);
}

TEST(SharedRenderLayer, RendererDrawsInZOrderAndHighlightsPerItem) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ScreenScale screen(scale);
        auto layer = std::make_shared<TRMapRenderShareLayer>(51);
        // Added top first: the z-order, not the order of adding, decides.
        auto red = filledSquare(10001, 40, 40, 160, 160, KSColorMake(255, 0, 0, 100));
        red->setZOrder(5);
        auto blue = filledSquare(10002, 100, 100, 220, 220, KSColorMake(0, 0, 255, 100));
        blue->setZOrder(1);
        // Covers the whole tile, so any paint from it would show at (20, 20), where no other shape
        // lies.
        auto hidden = filledSquare(10003, 0, 0, 256, 256, KSColorMake(0, 255, 0, 100));
        hidden->setDisplayMode(TRShapeDisplayModeFill | 16);
        auto far = filledSquare(10004, 1000, 1000, 1100, 1100, KSColorMake(0, 255, 0, 100));
        layer->addItems({red, blue, hidden, far});
        LayerHighlights highlights;
        highlights.add(10002);
        auto render = std::make_shared<TRiOSRenderSharedRender>(layer, &highlights);
        TileDriver driver(1, scale);
        Pixels p(driver.drawTile({render}, kLayerTile));
        // (130, 130) lies in both squares, (200, 200) in the blue one alone.
        EXPECT_TRUE(isColour(p.at(130, 130), 255, 0, 0)) << "red above blue";
        // Blue is highlighted: its fill becomes the highlight colour.
        EXPECT_TRUE(isColour(p.at(200, 200), 255, 64, 255));
        EXPECT_EQ(p.at(20, 20).a, 0) << "nothing of the hidden shape";
        EXPECT_TRUE(hidden->calls().empty());
        EXPECT_TRUE(far->calls().empty()) << "culled before any path";
        ASSERT_EQ(red->calls().size(), 1u);
        // No colour passed means the shape paints with its own; the highlighted one gets the
        // replacement colour instead.
        EXPECT_EQ(red->calls()[0].fillColor, KSColorNone);
        ASSERT_EQ(blue->calls().size(), 1u);
        EXPECT_EQ(blue->calls()[0].lineColor, 0x64FF40FFu);
    }
}
