/*
 * Checks what TRiOSGISLayerRender paints by drawing tiles and reading their pixels back. A test
 * fills a layer, through the store or directly in memory, and may register a feature class under
 * one fixed ID, to which the layer is then linked. The layer is reloaded, the render is built on
 * it, and a TileDriver draws the render into a tile. The styles use strong, pure colours, so the
 * colour of a pixel tells which style painted it. The list of classes is shared by the whole
 * process, so a class has to be removed before another takes its ID.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "map/gis/GISLayerTestSupport.h"
#include "map/render/TRiOSGISLayerRender.h"
#include "map/render_layers/RenderLayersTestSupport.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserImage.h"
#include "support/GeometryTestSupport.h"

using namespace render_layers_test;
using platform::MapTile;
using platform::TileDriver;
using tervio::test::GISLayerStoreTest;
using tervio::test::ScreenScale;

namespace {

// Shared by the classes of these tests, so two of them must not be registered at once. A test that
// adds a new class in each pass of a loop removes the old one at the end of the pass.
constexpr uint64_t kGISClassID = 2000001;

// What a box of a tile's pixels holds.
struct GISBox {
    int pixels = 0;   // any alpha
    int red = 0;      // the full style's tint
    int maxAlpha = 0; // of the untinted ones
};

// Both edges belong to the box, so the default half of 24 covers 49 x 49 pixels: round (40, 40) it
// runs from 16 to 64.
GISBox gisBoxAt(const Pixels& p, int cx, int cy, int half = 24) {
    GISBox box;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            RGBA c = p.at(x, y);
            if (c.a <= 0)
                continue;
            ++box.pixels;
            // Only nearly opaque red counts as tint. A blended edge pixel of a red icon goes to
            // the other branch, so maxAlpha says something about an untinted icon only where red
            // is 0.
            if (c.r > 200 && c.g < 40 && c.b < 40 && c.a > 200)
                ++box.red;
            else
                box.maxAlpha = std::max(box.maxAlpha, c.a);
        }
    return box;
}

class GISLayerRenderTest : public GISLayerStoreTest {
protected:
    void TearDown() override {
        // Runs after a failed test too, so a class cannot leak into the next test. A test that has
        // no class left also gets here, so removing an unknown ID has to do no harm.
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(kGISClassID);
        GISLayerStoreTest::TearDown();
    }

    // A feature class known to the map's class list.
    std::shared_ptr<TRUserFeatureClass> addClass(const TRStyleDictionary& base, bool withRule) {
        auto k = std::make_shared<TRUserFeatureClass>();
        // Set before the class is handed to the manager, since layers refer to the class, and
        // TearDown removes it, by this ID alone.
        k->setItemID(kGISClassID);
        k->baseStyleValues() = base;
        if (withRule) {
            // A rule without condition never applies, but makes the
            // class's styles conditional.
            k->rules().push_back(std::make_shared<TRUserFeatureClassRule>());
        }
        TRUserFeatureClassManager::sharedManager().addFeatureClass(k);
        return k;
    }

    static TRLocationCoordinate at(double x, double y, const MapTile& tile) {
        return TRCoordinateForMapPoint(mapPointAtPixel(tile, x, y));
    }

    // Places of the tile of zoom 12 as coordinates of the store.
    static TRLocationCoordinate at(double x, double y) { return at(x, y, kLayerTile); }

    static std::shared_ptr<TRiOSGISLayerRender> renderOf(const std::shared_ptr<TRUserGISLayer>& layer,
                                                         const TRiOSMapEffectManager* effects = nullptr) {
        // Loads the stored features before the render is made, so members for the store are added
        // before calling this. The effects are passed on as a raw pointer: the caller keeps them
        // alive while the render draws. Null stands for no highlights.
        layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, false);
        return std::make_shared<TRiOSGISLayerRender>(layer, effects);
    }
};

TRStyleDictionary redIcons() {
    TRStyleDictionary s;
    s.setBooleanStyleForID(true, TRFeatureStyleIDPlaceIconDisplay);
    s.setFloatStyleForID(1, TRFeatureStyleIDPlaceIconAlpha);
    s.setFloatStyleForID(1, TRFeatureStyleIDPlaceScale);
    s.setBooleanStyleForID(false, TRFeatureStyleIDPlaceScaleWithMap);
    // The last argument is the opacity from 0 to 100, so this red is fully opaque and passes the
    // red check of gisBoxAt.
    s.setColorStyleForID(KSColorMake(255, 0, 0, 100), TRFeatureStyleIDPlaceIconColor);
    s.setIntStyleForID(0, TRFeatureStyleIDPlaceIconColorBlendMode);
    s.setBooleanStyleForID(false, TRFeatureStyleIDPlaceLabelDisplay);
    return s;
}

// Fill mode 1 paints the inside blue, 0 leaves it transparent; the black outline is drawn either
// way. Outline, fill and highlight can thus be told apart at a single pixel.
TRStyleDictionary bluePolygons(int32_t fillMode) {
    TRStyleDictionary s;
    s.setIntStyleForID(1, TRFeatureStyleIDShapeStrokeMode);
    s.setColorStyleForID(KSColorMake(0, 0, 0, 100), TRFeatureStyleIDShapeStrokeColor);
    s.setFloatStyleForID(1, TRFeatureStyleIDShapeStrokeAlpha);
    s.setFloatStyleForID(4, TRFeatureStyleIDShapeStrokeWidth);
    s.setIntStyleForID(fillMode, TRFeatureStyleIDShapeFillMode);
    s.setColorStyleForID(KSColorMake(0, 0, 255, 100), TRFeatureStyleIDShapeFillColor);
    s.setFloatStyleForID(1, TRFeatureStyleIDShapeFillAlpha);
    s.setBooleanStyleForID(false, TRFeatureStyleIDShapeLabelDisplay);
    return s;
}

} // namespace

TEST_F(GISLayerRenderTest, ZoomRangeOfTheLayer) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    addClass(redIcons(), false);
    layer->setAssociatedClassID(kGISClassID);
    layer->setMaxZoom(15);
    layer->setMinZoom(10);
    // The same place in tiles of several zooms.
    TRMapPoint place = mapPointAtPixel(kLayerTile, 128, 128);
    addPoint(layer, TRCoordinateForMapPoint(place).latitude, TRCoordinateForMapPoint(place).longitude);
    // One render serves all the cases, so the zoom limits have to be checked at each draw and not
    // once when the render is made.
    auto render = renderOf(layer);
    struct Case {
        double screenScale;
        int32_t zoom;
        bool drawn;
    };
    // Both limits are inclusive: zooms 10 and 15 draw, 9 and 16 do not. At screen scale 2 the
    // upper limit lies one tile zoom higher: 16 counts as 15 and draws, 17 counts as 16 and does
    // not.
    for (Case c : {Case{1, 15, true}, Case{1, 16, false}, Case{1, 10, true}, Case{1, 9, false},
                   Case{2, 16, true}, Case{2, 17, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.screenScale << " zoom " << c.zoom);
        ScreenScale screen(c.screenScale);
        // A tile's side is the world's length divided by 2 to the power of the zoom. Cutting place
        // / side down to an integer gives the tile that holds the place.
        double side = TRMapWorldLength / double(1 << c.zoom);
        MapTile tile{int32_t(place.x / side), int32_t(place.y / side), c.zoom};
        TileDriver driver(1, c.screenScale);
        Pixels p(driver.drawTile({render}, tile));
        // Any non-zero byte will do, because the icon falls on different parts of the tile at
        // different zooms.
        bool any = std::any_of(p.bytes.begin(), p.bytes.end(), [](uint8_t b) { return b != 0; });
        EXPECT_EQ(any, c.drawn);
    }
}

TEST_F(GISLayerRenderTest, GeometryTypesWithoutADrawing) {
    // 0 and 4 lie just outside the types 1 to 3 that have a style.
    EXPECT_EQ(TRiOSGISLayerRender::simpleStyleForGeoType(0), nullptr);
    EXPECT_EQ(TRiOSGISLayerRender::simpleStyleForGeoType(4), nullptr);
    // Each type's style is built once and shared.
    EXPECT_EQ(TRiOSGISLayerRender::simpleStyleForGeoType(1),
              TRiOSGISLayerRender::simpleStyleForGeoType(1));
    EXPECT_FLOAT_EQ(TRiOSGISLayerRender::simpleStyleForGeoType(1)->floatStyleForID(113), 0.4f);
    EXPECT_EQ(TRiOSGISLayerRender::simpleStyleForGeoType(2)->colorStyleForID(211), 0x64000000u);
    EXPECT_EQ(TRiOSGISLayerRender::simpleStyleForGeoType(3)->intStyleForID(320), 0);

    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    addPoint(layer, at(128, 128).latitude, at(128, 128).longitude);
    auto render = renderOf(layer);
    TileDriver driver(1, 1);
    Pixels drawn(driver.drawTile({render}, kLayerTile));
    EXPECT_GT(gisBoxAt(drawn, 128, 128).pixels, 0);
    // The render exists already when the type changes, so it has to look at the type at each draw.
    // The drawing before shows that the point is there, so the empty one now comes from the type
    // alone.
    layer->setGeoType(TRMapGISLayerGeometryTypeUndefined);
    Pixels none(driver.drawTile({render}, kLayerTile));
    EXPECT_EQ(gisBoxAt(none, 128, 128).pixels, 0);
}

TEST_F(GISLayerRenderTest, ManyPointsInOneTileGetFullThenCheapStylesThenNone) {
    ScreenScale screen(1);
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    addClass(redIcons(), true);
    layer->setAssociatedClassID(kGISClassID);
    // One stored member far away sets up the layer's map; the others are
    // features in memory, in this order.
    addPoint(layer, -60, -100);
    // The order matters: renderOf loads the layer from the store, while the loop below puts its
    // features into the layer only.
    auto render = renderOf(layer);
    struct Spot {
        int first, last; // feature indexes
        int x, y;        // tile pixel
    };
    // The features next to a limit have places of their own, so a limit that is off by one changes
    // a box that is checked. Indexes 0 to 2046 get the full style (2047 features), 2047 to 9022
    // the cheap one (6976), and the last 977 nothing. The places are at least 88 pixels apart, so
    // their boxes of 49 do not touch.
    const Spot spots[] = {
        {0, 2045, 40, 40},       // full style
        {2046, 2046, 40, 200},   // the last in full style
        {2047, 2047, 128, 40},   // the first in the cheap style
        {2048, 9021, 128, 200},  // cheap
        {9022, 9022, 216, 40},   // the last drawn
        {9023, 9999, 216, 200},  // not drawn
    };
    for (const Spot& s : spots) {
        for (int i = s.first; i <= s.last; ++i) {
            auto point = std::make_shared<TRUserPlacemark>();
            point->setItemID(5000000 + uint64_t(i));
            TRLocationCoordinate c = at(s.x, s.y);
            point->setRecordCoordinateRecordType({c.latitude, c.longitude}, TRCoordinateTypeReal);
            layer->updateFeatureOfItemIDFromMapItem(point->itemID(), point);
        }
    }
    // 10000 from the loop and the stored one.
    ASSERT_EQ(layer->countOfFeatures(), 10001u);
    TileDriver driver(1, 1);
    Pixels p(driver.drawTile({render}, kLayerTile));
    GISBox lastFull = gisBoxAt(p, 40, 200), firstCheap = gisBoxAt(p, 128, 40),
           lastDrawn = gisBoxAt(p, 216, 40), undrawn = gisBoxAt(p, 216, 200);
    EXPECT_GT(gisBoxAt(p, 40, 40).red, 20);
    EXPECT_GT(lastFull.red, 20);
    // The cheap style of a class with conditional styles: the default icon
    // untinted at 40 %.
    EXPECT_EQ(firstCheap.red, 0);
    // 40 % of 255 is 102. The alpha is read only at places with a single feature, because
    // translucent icons lying on each other add up, and (128, 200) holds thousands.
    EXPECT_NEAR(firstCheap.maxAlpha, 102, 6);
    EXPECT_GT(lastDrawn.pixels, 20);
    EXPECT_NEAR(lastDrawn.maxAlpha, 102, 6);
    EXPECT_EQ(undrawn.pixels, 0);
}

TEST_F(GISLayerRenderTest, ClassWithoutConditionalStylesKeepsItsBaseStyleForTheCheapOnes) {
    ScreenScale screen(1);
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    addClass(redIcons(), false);
    layer->setAssociatedClassID(kGISClassID);
    addPoint(layer, -60, -100);
    auto render = renderOf(layer);
    // Indexes 2047 to 2099, 53 points, lie past the limit of the full style and have a place of
    // their own.
    for (int i = 0; i < 2100; ++i) {
        auto point = std::make_shared<TRUserPlacemark>();
        point->setItemID(5000000 + uint64_t(i));
        TRLocationCoordinate c = i < 2047 ? at(40, 40) : at(128, 128);
        point->setRecordCoordinateRecordType({c.latitude, c.longitude}, TRCoordinateTypeReal);
        layer->updateFeatureOfItemIDFromMapItem(point->itemID(), point);
    }
    TileDriver driver(1, 1);
    Pixels p(driver.drawTile({render}, kLayerTile));
    EXPECT_GT(gisBoxAt(p, 40, 40).red, 20);
    // Still red: a class without rules has one style for all its features, so the cheap ones can
    // use it. With a rule, as in the test above, they fall back to the default icon.
    EXPECT_GT(gisBoxAt(p, 128, 128).red, 20);
}

TEST_F(GISLayerRenderTest, HighlightedPolygonsComeLastInTheHighlightColour) {
    for (int32_t fillMode : {1, 0}) {
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "fill mode " << fillMode << " scale " << scale);
            ScreenScale screen(scale);
            auto layer = addLayer(TRMapGISLayerGeometryTypeSurface);
            addClass(bluePolygons(fillMode), false);
            layer->setAssociatedClassID(kGISClassID);
            auto first = addPolygon(layer, {at(40, 40), at(160, 40), at(160, 160), at(40, 160)});
            auto second = addPolygon(layer, {at(100, 100), at(220, 100), at(220, 220), at(100, 220)});
            LayerHighlights highlights;
            highlights.add(first->itemID());
            auto render = renderOf(layer, &highlights);
            TileDriver driver(1, scale);
            Pixels p(driver.drawTile({render}, kLayerTile));
            // The first square covers 40 to 160, the second 100 to 220. So (130, 130) lies in
            // both, (40, 70) on the west edge of the first only, and (200, 200) in the second
            // only.
            RGBA overlap = p.at(130, 130), outline = p.at(40, 70), other = p.at(200, 200);
            if (fillMode == 1) {
                // Drawn after the second although stored before it.
                EXPECT_TRUE(isColour(overlap, 255, 64, 255));
                EXPECT_TRUE(isColour(other, 0, 0, 255));
            } else {
                // The highlight recolours what the style draws and adds nothing: without a fill
                // the inside stays empty for the highlighted polygon too.
                EXPECT_EQ(overlap.a, 0);
                EXPECT_EQ(other.a, 0);
            }
            EXPECT_TRUE(isColour(outline, 255, 64, 255));
            EXPECT_TRUE(isColour(p.at(220, 160), 0, 0, 0)) << "the other keeps its outline";
            // The next pass adds a class with other styles under the same ID, so this one has to
            // go first.
            TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(kGISClassID);
        }
    }
}

TEST_F(GISLayerRenderTest, LabelsOnlyWhenTheClassMayShowThem) {
    ScreenScale screen(1);
    auto layer = addLayer(TRMapGISLayerGeometryTypeSurface);
    auto polygon = std::make_shared<TRUserPolygon>(
        listOf({at(28, 28), at(228, 28), at(228, 228), at(28, 228)}, TRCoordinateListGeometryPolygon));
    polygon->setTitle(std::string("WWWW"));
    addMember(polygon, layer);
    std::vector<int> textPixels;
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        // Unfilled and with a black outline, so red in the tile can only be the text of the label.
        TRStyleDictionary style = bluePolygons(0);
        style.setBooleanStyleForID(shown, TRFeatureStyleIDShapeLabelDisplay);
        style.setTextStyleForID(std::string("[:name]"), TRFeatureStyleIDShapeLabelText);
        style.setColorStyleForID(KSColorMake(255, 0, 0, 100), TRFeatureStyleIDShapeLabelColor);
        style.setFloatStyleForID(2, TRFeatureStyleIDShapeLabelSize);
        addClass(style, false);
        // The layer stays the same in both passes but the class is new, so it is linked again
        // before the render is built.
        layer->setAssociatedClassID(kGISClassID);
        auto render = renderOf(layer);
        TileDriver driver(1, 1);
        Pixels p(driver.drawTile({render}, kLayerTile));
        int red = 0;
        // The counted box lies round the polygon's centre (128, 128) and well clear of its outline
        // at 28 and 228.
        for (int y = 90; y < 166; ++y)
            for (int x = 40; x < 216; ++x)
                if (isColour(p.at(x, y), 255, 0, 0, 40))
                    ++red;
        textPixels.push_back(red);
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(kGISClassID);
    }
    EXPECT_EQ(textPixels[0], 0);
    EXPECT_GT(textPixels[1], 30);
}

TEST_F(GISLayerRenderTest, HighlightedPointsAreTintedInTheHighlightHue) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ScreenScale screen(scale);
        auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
        TRStyleDictionary style = redIcons();
        // White has equal channels, so this tint cannot pass the magenta check below. The top byte
        // 0x64 is 100, full opacity.
        style.setColorStyleForID(0x64FFFFFF, TRFeatureStyleIDPlaceIconColor);
        addClass(style, false);
        layer->setAssociatedClassID(kGISClassID);
        auto plain = addPoint(layer, at(64, 128).latitude, at(64, 128).longitude);
        auto lit = addPoint(layer, at(192, 128).latitude, at(192, 128).longitude);
        LayerHighlights highlights;
        highlights.add(lit->itemID());
        auto render = renderOf(layer, &highlights);
        TileDriver driver(1, scale);
        Pixels p(driver.drawTile({render}, kLayerTile));
        auto magenta = [&](int cx, int cy) {
            int n = 0;
            for (int y = cy - 40; y <= cy + 40; ++y)
                for (int x = cx - 40; x <= cx + 40; ++x) {
                    RGBA c = p.at(x, y);
                    // Red and blue both have to exceed green by more than 40. The highlight colour
                    // of the polygons, 255, 64, 255, does so by 191, while grey, white and pure
                    // red fail.
                    if (c.a > 100 && c.r > c.g + 40 && c.b > c.g + 40)
                        ++n;
                }
            return n;
        };
        EXPECT_GT(magenta(192, 128), 20);
        // The boxes run from 24 to 104 and from 152 to 232, so pixels of the lit icon are not
        // counted for the plain one.
        EXPECT_EQ(magenta(64, 128), 0);
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(kGISClassID);
    }
}
