/*
 * Checks what a shape renderer passes to the shapes it draws, when it skips them, and what ends up
 * in the pixels. Tests of arguments and culling wrap a real shape class in a recorder that keeps
 * its draw calls and paints nothing, call the renderer for one tile, and look at the record. An
 * empty record means the shape was culled or hidden. The pixel tests use real shapes and a tile
 * driver instead. Sizes depend on the screen scale, so tests that compare them create a
 * ScreenScale before drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/platform/TileDriver.h"
#include "map/renderers/RendererTestSupport.h"
#include "map/render/TRiOSShapeRender.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapTrackPath.h"
#include "support/GeometryTestSupport.h"

using namespace renderers_test;
using platform::MapTile;
using platform::TileDriver;
using tervio::test::ScreenScale;

namespace {

// One call of a shape's draw, as the renderer made it.
struct ShapeDrawCall {
    platform::Rect drawRect;
    // In map units: points times screen scale over zoom scale.
    double lineWidth;
    // KSColorNone leaves the shape its own colour; a real colour replaces it.
    KSColor lineColor;
    KSColor fillColor;
    TRShapeRenderMode renderMode;
    double zoomFactor;
};

// A shape of any kind that records its draw calls and draws nothing.
template <class Base> class Recording : public Base {
public:
    using Base::Base;
    bool drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        platform::GraphicsContext* context, const platform::Rect& drawRect, double lineWidth,
        KSColor lineColor, KSColor fillColor, TRShapeRenderMode renderMode,
        double zoomFactor) const override {
        (void)context;
        std::lock_guard lock(mutex_);
        calls_.push_back({drawRect, lineWidth, lineColor, fillColor, renderMode, zoomFactor});
        return true;
    }
    std::vector<ShapeDrawCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Both members are mutable because the draw method is const yet has to write its record.
    mutable std::mutex mutex_;
    mutable std::vector<ShapeDrawCall> calls_;
};

// Has no lock, so it suits only tests whose drawing runs on their own thread; the sets are filled
// before the renderer is called.
class HighlightSet : public TRiOSMapEffectManager {
public:
    std::set<uint64_t> ids;
    bool isItemOfIDHighlighted(uint64_t itemID) const override { return ids.count(itemID) != 0; }
    uint64_t countOfHighlightedItems() const override { return ids.size(); }
};

std::shared_ptr<TRCoordinateList> listOf(const std::vector<TRMapPoint>& points, uint8_t geometry) {
    std::vector<TRLocationCoordinate> coords;
    for (auto p : points)
        coords.push_back(TRCoordinateForMapPoint(p));
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        coords.data(), TRCoordinateTypeReal, geometry, uint32_t(coords.size()));
}

template <class Shape>
std::shared_ptr<Recording<Shape>> recorded(const std::vector<TRMapPoint>& points,
                                           uint8_t geometry = TRCoordinateListGeometryLine) {
    auto shape = std::make_shared<Recording<Shape>>();
    shape->setCoordinateList(listOf(points, geometry));
    return shape;
}

// Points along the closed outline a -> b -> c, n in all.
std::vector<TRMapPoint> triangleOf(TRMapPoint a, TRMapPoint b, TRMapPoint c, int n) {
    std::vector<TRMapPoint> corners{a, b, c};
    std::vector<TRMapPoint> out;
    for (int i = 0; i < n; ++i) {
        // t runs from 0 up to but not including 3: its whole part picks the side and its fraction
        // the place on it. With n = 6, i = 3 gives t = 1.5, the middle of b to c. The start is not
        // repeated at the end, and b and c themselves appear only when n is a multiple of 3.
        double t = 3.0 * i / n;
        int k = int(t);
        double u = t - k;
        TRMapPoint p = corners[k], q = corners[(k + 1) % 3];
        out.push_back({p.x + (q.x - p.x) * u, p.y + (q.y - p.y) * u});
    }
    return out;
}

// A tile of zoom 12 near the middle of the world.
const MapTile kShapeTile{2048, 1400, 12};
// Has to match the tile's zoom: at this scale one tile spans 256 pixels. Level 20 has scale 1 and
// each level down halves it, so level 12 is 1/256.
const double kTileScale = TRZoomScaleForZoomLevel(12);

// A horizontal line across the tile at a height (pixels; may lie outside).
std::vector<TRMapPoint> acrossTileAt(double py) {
    // Both ends lie 100 pixels beyond the tile's sides, so the line's ends stay out of the
    // picture.
    return {mapPointAtPixel(kShapeTile, -100, py), mapPointAtPixel(kShapeTile, 356, py)};
}

} // namespace

TEST(ShapeRender, LineWidthInMapUnits) {
    struct Case {
        const char* name;
        double screenScale;
        double lineWidth;
        double zoomScale;
        bool track;
        int32_t status;
        double expected; // map units
    };
    // The factor is screen scale over zoom scale: the first case gives 4 * 2 / 0.25 = 32. A width
    // of 0 stands for 6 points times the same factor, for polylines and tracks alike, so screen 2
    // at 1/64 gives 6 * 128.
    const Case cases[] = {
        {"width 4 at zoom scale 0.25, screen 2", 2, 4, 0.25, false, 0, 32},
        {"width 4 at zoom scale 0.25, screen 1", 1, 4, 0.25, false, 0, 16},
        {"width 0: road width, screen 1", 1, 0, 0.25, false, 0, 6 * 4},
        {"width 0: road width, screen 2", 2, 0, 1.0 / 64, false, 0, 6 * 128},
        {"recording track of width 0 at zoom 20", 2, 0, 1, true, TRTrackPathStatusRecording, 12},
        {"paused track of width 0 at zoom 20", 1, 0, 1, true, TRTrackPathStatusStopped, 6},
        {"finished track of width 2", 1, 2, 1, true, TRTrackPathStatusFinished, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenScale screen(c.screenScale);
        int64_t level = TRZoomLevelForZoomScale(c.zoomScale);
        // Half the tiles of the level in both directions, so the tile starts at the middle of the
        // world. Zoom scale 0.25 is level 18, where the index is 2^17.
        MapTile tile{int32_t(1 << (level - 1)), int32_t(1 << (level - 1)), int32_t(level)};
        TRMapRect rect = TileDriver::mapRectForTile(tile);
        std::vector<TRMapPoint> points{mapPointAtPixel(tile, 10, 128), mapPointAtPixel(tile, 240, 128)};
        std::shared_ptr<TRMapShape> shape;
        // shape is held by its base type, which has no calls(); this function keeps the recorder's
        // own type in reach.
        std::function<std::vector<ShapeDrawCall>()> calls;
        if (c.track) {
            auto t = recorded<TRMapTrackPath>(points);
            t->setStatus(c.status);
            calls = [t] { return t->calls(); };
            shape = t;
        } else {
            auto l = recorded<TRMapPolyline>(points);
            calls = [l] { return l->calls(); };
            shape = l;
        }
        shape->setLineWidth(c.lineWidth);
        TRiOSShapeRender render(shape);
        auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
        render.drawMapRectZoomScaleInContext(rect, c.zoomScale, *context);
        auto got = calls();
        ASSERT_EQ(got.size(), 1u);
        double f = c.screenScale / c.zoomScale;
        EXPECT_DOUBLE_EQ(got[0].lineWidth, c.expected);
        EXPECT_GE(got[0].lineWidth, c.track && c.lineWidth == 0 ? 3 * f : 0);
        EXPECT_DOUBLE_EQ(got[0].zoomFactor, f);
        EXPECT_EQ(got[0].renderMode, TRShapeRenderModeMap);
        // The drawing rect is that of the whole shape, not of the tile.
        EXPECT_EQ(got[0].drawRect, render.rectForMapRect(shape->boundingMapRect()));
    }
}

TEST(ShapeRender, HighlightColoursAndHiddenShapes) {
    struct Case {
        const char* name;
        bool highlighted;
        TRMapItemDisplayMode mode;
        KSColor ownFill;
        size_t calls;
        KSColor stroke;
        KSColor fill;
    };
    const auto F = TRShapeDisplayModeStroke | TRShapeDisplayModeFill;
    // The alpha of a highlighted fill rises by 10 and stops at 100: 0 gives 0x0A, 40 gives 0x32,
    // and 95 gives 0x64 rather than 105. The stroke takes 0x64 whatever the fill is.
    const Case cases[] = {
        {"plain", false, F, 0x32FF0000, 1, KSColorNone, KSColorNone},
        {"highlighted, fill alpha 95", true, F, 0x5F00FF00, 1, 0x64FF40FF, 0x64FF40FF},
        {"highlighted, fill alpha 0", true, F, 0x0000FF00, 1, 0x64FF40FF, 0x0AFF40FF},
        {"highlighted, fill alpha 40", true, F, 0x2800FF00, 1, 0x64FF40FF, 0x32FF40FF},
        {"highlighted, no fill colour", true, F, KSColorNone, 1, 0x64FF40FF, KSColorNone},
        {"highlighted, fill bit off", true, TRShapeDisplayModeStroke, 0x5F00FF00, 1, 0x64FF40FF,
         KSColorNone},
        {"bit 16", false, F | TRShapeDisplayModeNotOnMap, 0x32FF0000, 0, 0, 0},
        {"bit 16, highlighted", true, F | TRShapeDisplayModeNotOnMap, 0x32FF0000, 0, 0, 0},
    };
    for (double screenScale : {1.0, 2.0}) {
        ScreenScale screen(screenScale);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto shape = recorded<TRMapPolygon>(
                {mapPointAtPixel(kShapeTile, 20, 20), mapPointAtPixel(kShapeTile, 200, 30),
                 mapPointAtPixel(kShapeTile, 100, 200)},
                TRCoordinateListGeometryPolygon);
            shape->setItemID(10042);
            shape->setDisplayMode(c.mode);
            shape->setFillColor(c.ownFill);
            HighlightSet highlights;
            if (c.highlighted)
                highlights.ids.insert(10042);
            // A second, unrelated ID keeps the set from being empty, so the plain case is decided
            // by the shape's own ID and not by a count of 0.
            highlights.ids.insert(7);
            TRiOSShapeRender render(shape, &highlights);
            auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
            render.drawMapRectZoomScaleInContext(TileDriver::mapRectForTile(kShapeTile), kTileScale,
                                                 *context);
            auto got = shape->calls();
            ASSERT_EQ(got.size(), c.calls);
            // Hidden shapes have no call to look into, so the colours in their rows are not
            // compared.
            if (got.empty())
                continue;
            EXPECT_EQ(got[0].lineColor, c.stroke);
            EXPECT_EQ(got[0].fillColor, c.fill);
        }
    }
}

TEST(ShapeRender, WithoutEffectManagerNothingIsHighlighted) {
    auto shape = recorded<TRMapPolyline>(acrossTileAt(128));
    shape->setItemID(10042);
    HighlightSet highlights;
    highlights.ids.insert(10042);
    // No manager is given, so the ID in the set has no effect until setEffectManager() connects
    // it; the second draw shows that the renderer asks again at each draw.
    TRiOSShapeRender render(shape);
    auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
    TRMapRect rect = TileDriver::mapRectForTile(kShapeTile);
    render.drawMapRectZoomScaleInContext(rect, kTileScale, *context);
    render.setEffectManager(&highlights);
    render.drawMapRectZoomScaleInContext(rect, kTileScale, *context);
    auto got = shape->calls();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].lineColor, KSColorNone);
    EXPECT_EQ(got[1].lineColor, TRShapeHighlightStrokeColor);
}

TEST(ShapeRender, CullingByExactTestOrBoundingRect) {
    ScreenScale screen(1);
    TRMapRect tile = TileDriver::mapRectForTile(kShapeTile);
    double S = tile.size.width;
    // Positions in tile sizes from the tile's origin: the tile itself covers 0 to 1 both ways.
    auto at = [&](double x, double y) { return TRMapPoint{tile.origin.x + x * S, tile.origin.y + y * S}; };
    // A triangle beside the tile whose bounding rect covers it: its long
    // side runs from (-1, -3) to (3, 1) tile sizes, the tile lies outside.
    struct Case {
        const char* name;
        int points;
        size_t calls;
    };
    // The triangle's long side obeys y = x - 2, so the tile's nearest corner (1, 0) is still
    // outside. 50 points are tested exactly and give no draw; with 51 only the rects are compared,
    // they overlap, and the shape is drawn.
    for (const Case& c : {Case{"50 points: exact test", 50, 0}, Case{"51 points: rect test", 51, 1}}) {
        SCOPED_TRACE(c.name);
        auto polygon = recorded<TRMapPolygon>(triangleOf(at(-1, -3), at(3, -3), at(3, 1), c.points),
                                              TRCoordinateListGeometryPolygon);
        polygon->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
        // The outcome hangs on the exact number of points, so the list must not have dropped or
        // added one.
        ASSERT_EQ(polygon->pointCount(), uint64_t(c.points));
        ASSERT_TRUE(TRMapRectIntersectsRect(polygon->boundingMapRect(), tile));
        TRiOSShapeRender render(polygon);
        auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
        render.drawMapRectZoomScaleInContext(tile, kTileScale, *context);
        EXPECT_EQ(polygon->calls().size(), c.calls);
    }
    // A circle meets the tile by its bounding rect alone.
    auto circle = std::make_shared<Recording<TRMapCircle>>(
        TRCoordinate2D{TRCoordinateForMapPoint(at(2.2, 2.2)), TRCoordinateTypeReal},
        TRMetersPerMapPointAtLatitude(TRCoordinateForMapPoint(at(2.2, 2.2)).latitude) * S * 1.5);
    // Its rect runs from about 0.7 to 3.7 tile sizes and overlaps the tile, yet the centre is
    // about 1.70 from the tile's corner (1, 1), more than the radius of 1.5. The circle is drawn
    // all the same.
    ASSERT_TRUE(TRMapRectIntersectsRect(circle->boundingMapRect(), tile));
    TRiOSShapeRender render(circle);
    auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
    render.drawMapRectZoomScaleInContext(tile, kTileScale, *context);
    EXPECT_EQ(circle->calls().size(), 1u);
}

TEST(ShapeRender, LineBesideTheTileReachesItWithinItsWidth) {
    // Width 8 screen points: 8 pixels at screen scale 1, 16 at 2.
    struct Case {
        const char* name;
        double screenScale;
        double pixelsBelow; // distance of the line below the tile's bottom edge
        size_t calls;
    };
    // Half the width is 4 pixels at screen 1 and 8 at screen 2, so 3 and 7 still touch the tile.
    // 20 and 40 lie beyond even the full widths of 8 and 16.
    const Case cases[] = {
        {"screen 1, less than half the width out", 1, 3, 1},
        {"screen 2, less than half the width out", 2, 7, 1},
        {"screen 1, beyond the width", 1, 20, 0},
        {"screen 2, beyond the width", 2, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenScale screen(c.screenScale);
        auto line = recorded<TRMapPolyline>(acrossTileAt(256 + c.pixelsBelow));
        line->setLineWidth(8);
        TRiOSShapeRender render(line);
        auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
        render.drawMapRectZoomScaleInContext(TileDriver::mapRectForTile(kShapeTile), kTileScale,
                                             *context);
        EXPECT_EQ(line->calls().size(), c.calls);
    }
}

TEST(ShapeRender, PixelsOfARealLineAtBothScreenScales) {
    for (double screenScale : {1.0, 2.0}) {
        SCOPED_TRACE(screenScale);
        ScreenScale screen(screenScale);
        // Width 6 points: 6 or 12 pixels; a line 2 pixels below the tile
        // still paints its top rows.
        auto line = std::make_shared<TRMapPolyline>(listOf(acrossTileAt(128), TRCoordinateListGeometryLine));
        line->setLineWidth(6);
        line->setLineColor(0x640000FF); // red
        auto beside = std::make_shared<TRMapPolyline>(listOf(acrossTileAt(258), TRCoordinateListGeometryLine));
        beside->setLineWidth(6);
        beside->setLineColor(0x64FF0000); // blue
        TileDriver driver(1, screenScale);
        Pixels px(driver.drawTile({std::make_shared<TRiOSShapeRender>(line),
                                   std::make_shared<TRiOSShapeRender>(beside)},
                                  kShapeTile));
        double half = 3 * screenScale;
        RGBA centre = px.at(128, 128);
        EXPECT_EQ(centre.r, 255);
        EXPECT_EQ(centre.a, 255);
        // Probes keep clear of the edge rows. At screen 1 the lower edge is at 131, so row 129 is
        // painted and row 132 empty; at screen 2 the edge is at 134, with rows 132 and 135.
        EXPECT_EQ(px.at(128, int(128 + half - 1.5)).r, 255);
        EXPECT_EQ(px.at(128, int(128 + half + 1.5)).a, 0);
        EXPECT_EQ(px.at(128, int(128 - half - 2)).a, 0);
        // The line outside: only the rows within half its width of it.
        EXPECT_EQ(px.at(128, 255).b, 255);
        // The upper edge of this line is at 255 or 252, so rows 253 and 250 stay empty.
        EXPECT_EQ(px.at(128, int(258 - half - 2)).a, 0);
    }
}

TEST(ShapeRender, TextOverlayFontSizeAndWidths) {
    struct Case {
        const char* name;
        double screenScale;
        bool autoFont;
        float textScale;
        double zoomScale;
        double fontSize;
        double lineWidth;
    };
    // Text scale 2 is 28 points at zoom level 19 (zoom scale 0.5) in map
    // units at every zoom; the box outline keeps its screen width.
    const Case cases[] = {
        {"auto font, screen 1", 1, true, 2, 0.5, 0, 3 * 2},
        {"text scale 2, screen 1, level 19", 1, false, 2, 0.5, 28 * 2, 3 * 2},
        {"text scale 2, screen 2, level 19", 2, false, 2, 0.5, 28 * 4, 3 * 4},
        {"text scale 2, screen 2, level 15", 2, false, 2, 1.0 / 32, 28 * 4, 3 * 64},
        {"text scale 1, screen 1, level 21", 1, false, 1, 2, 14 * 2, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenScale screen(c.screenScale);
        auto overlay = std::make_shared<TRMapTextOverlay>(
            TRCoordinateRegion{{10, 20}, {10.001, 20.002}}, TRLocationCoordinate{9.999, 19.999},
            TRCoordinateTypeReal);
        overlay->setEnableAutoAdjustFontSize(c.autoFont);
        overlay->setTextScale(c.textScale);
        overlay->setLineWidth(3);
        overlay->setEditing(true);
        TRiOSTextOverlayRender render(overlay);
        auto a = render.drawArgumentsAtZoomScale(c.zoomScale);
        // The font follows 14 * text scale * screen scale / 0.5, with the divisor fixed at level
        // 19's scale: text scale 2 on screen 2 gives 112 at both level 19 and level 15. Automatic
        // sizing passes 0.
        EXPECT_DOUBLE_EQ(a.fontSize, c.fontSize);
        // The outline divides by the zoom scale of the draw instead: 3 * 2 / (1/32) = 192 at level
        // 15.
        EXPECT_DOUBLE_EQ(a.lineWidth, c.lineWidth);
        EXPECT_DOUBLE_EQ(a.arrowHeadGapDistance, 15 * c.screenScale / c.zoomScale);
        EXPECT_TRUE(a.isEditing);
        EXPECT_EQ(a.drawRect, render.rectForMapRect(overlay->boundingMapRect()));
    }
}

TEST(ShapeRender, TextOverlayDrawsIntoEveryTileItCovers) {
    ScreenScale screen(1);
    auto overlay = std::make_shared<TRMapTextOverlay>(
        TRCoordinateRegion{{10, 20}, {10.02, 20.03}}, TRLocationCoordinate{10.01, 20.015},
        TRCoordinateTypeReal);
    overlay->setText("Camp");
    overlay->setEnableAutoAdjustFontSize(false);
    overlay->setTextScale(1);
    auto render = std::make_shared<TRiOSTextOverlayRender>(overlay);
    // Zoom 16 tiles around the box's centre and one far away.
    TRMapPoint centre = TRMapPointForCoordinate({10.01, 20.015});
    // The world is 2^28 map points wide, so a tile of zoom 16 measures 2^12 = 4096.
    double tileSize = std::ldexp(1.0, 28 - 16);
    MapTile inside{int32_t(centre.x / tileSize), int32_t(centre.y / tileSize), 16};
    // 40 tiles east is about 0.22 degrees, well past the box's edge 0.015 degrees from its centre.
    MapTile far{inside.x + 40, inside.y, 16};
    TileDriver driver(2, 1);
    auto bitmaps = driver.drawTiles({render}, {inside, far});
    auto inked = [](const Pixels& p) {
        size_t n = 0;
        // Steps through the alpha bytes, one in four starting at 3, so pixels of any colour count.
        for (size_t i = 3; i < p.bytes.size(); i += 4)
            n += p.bytes[i] != 0;
        return n;
    };
    EXPECT_GT(inked(Pixels(bitmaps[0])), 100u);
    EXPECT_EQ(inked(Pixels(bitmaps[1])), 0u);
}
