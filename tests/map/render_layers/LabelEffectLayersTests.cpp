/*
 * Checks the layer that draws labels and the layer that draws a glow round chosen shapes. Most
 * label tests ask the render for its label elements for one tile and compare their texts, places
 * and order; the others draw the tile and read pixels. The glow tests use lines that record how
 * they were drawn, so the widths and colours handed to a shape are compared as well as the
 * resulting pixels. Screen points become map points by a factor that depends on the screen scale,
 * so a test sets the ScreenScale before it asks for that factor.
 */
#include <gtest/gtest.h>

#include "map/manager/TRMapViewManager.h"
#include "map/render/TRMapRenderShareLayer.h"
#include "map/render/TRiOSDrawRenderElements.h"
#include "map/render/TRiOSDrawTextRenderElement.h"
#include "map/render/TRiOSLabelEffectLayerRender.h"
#include "map/render_layers/RenderLayersTestSupport.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Dispatch.h"
#include "store/format/TRMeasurementFormatter.h"
#include "support/GeometryTestSupport.h"
#include "support/RecordingMapViewManager.h"

using namespace render_layers_test;
using platform::TileDriver;
using tervio::test::ScreenScale;

namespace {

// Scale and rect have to describe the same tile, the one of zoom 12 to which the pixel helpers
// refer. Change one and the other has to follow.
const double kLabelScale = TRZoomScaleForZoomLevel(12);
const TRMapRect kLabelTileRect = TileDriver::mapRectForTile(kLayerTile);

std::shared_ptr<Recorded<TRMapPolygon>> labelled(uint64_t id, double x0, double y0, double x1,
                                                 double y1, bool filled, const char* title) {
    auto shape = recordedShape<TRMapPolygon>(id, squarePixels(x0, y0, x1, y1),
                                             TRCoordinateListGeometryPolygon);
    // The outline and label bits are set in both cases. The fill bit decides where the label goes:
    // to the centre with it, to the north edge without it.
    shape->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeLabel |
                          (filled ? TRShapeDisplayModeFill : 0));
    shape->setTitle(std::string(title));
    return shape;
}

std::vector<std::string> textsOf(const TRiOSDrawTextRenderElementList& labels) {
    std::vector<std::string> texts;
    for (const auto& l : labels)
        texts.push_back(l->textOrExpression().value_or("<none>"));
    return texts;
}

// The main map in measuring mode with a line or area measured by taps.
class MeasuringMap {
public:
    // Type 0 measures a line and type 1 an area, as the tests below use them.
    explicit MeasuringMap(int8_t type) {
        map_ = map_test::makeRecordingMap(screen_, true);
        map_->setMapMode(2);
        map_->setCurrentMeasuringType(type);
    }
    // The order counts: the measuring mode is left first, then work still queued on the main run
    // loop is run while map_ exists. Last the main map is unset, so that a later test does not
    // find this one.
    ~MeasuringMap() {
        map_->setMapMode(0);
        platform::RunLoop::drainMain();
        TRMapViewManager::setMainMapViewManager(nullptr);
    }
    // Runs the queued work after each point, so that one point is dealt with before the next
    // comes. Points add to those of earlier calls: two taps followed by a call with one more give
    // an item of three points. Callers check the result for null.
    std::shared_ptr<TRMapPolyline> tap(const std::vector<TRMapPoint>& points) {
        for (auto p : points) {
            map_->handleAddMeasurePointAtCoordinate(TRCoordinateForMapPoint(p));
            platform::RunLoop::drainMain();
        }
        return map_->currentMeasureItem();
    }
    map_test::RecordingMapViewManager& map() { return *map_; }

private:
    // Declared before map_, which is built with it. Members are destroyed in reverse order, so the
    // screen outlives the map.
    map_test::RecordingMapScreen screen_;
    std::shared_ptr<map_test::RecordingMapViewManager> map_;
};

} // namespace

TEST(LabelLayer, LabelCentrePoints) {
    auto filled = labelled(10001, 40, 60, 120, 100, true, "A");
    auto open = labelled(10002, 40, 60, 120, 100, false, "B");
    auto line = recordedShape<TRMapPolyline>(10003, {px(0, 0), px(100, 50), px(200, 0)},
                                             TRCoordinateListGeometryLine);
    auto rectangle = std::make_shared<TRMapRectangle>(
        TRCoordinateRegion{TRCoordinateForMapPoint(px(40, 100)), TRCoordinateForMapPoint(px(120, 60))},
        TRCoordinateTypeReal);
    rectangle->setDisplayMode(TRShapeDisplayModeStroke);
    auto place = std::make_shared<TRMapAnnotation>(TRCoordinateForMapPoint(px(10, 20)),
                                                   TRCoordinateTypeReal, 30);
    struct Case {
        const char* name;
        const TRMapItem* item;
        TRMapPoint expected;
        double angle;
    };
    // The shapes span 40 to 120 by 60 to 100, so the centre is (80, 80) and the middle of the
    // north edge (80, 60). The two legs of the line are equally long, so its middle is the vertex
    // (100, 50), and the angle is that of the first leg.
    const Case cases[] = {
        {"filled polygon: centre", filled.get(), px(80, 80), 0},
        {"unfilled polygon: middle of the north edge", open.get(), px(80, 60), 0},
        {"unfilled rectangle: north edge too", rectangle.get(), px(80, 60), 0},
        {"open line: on the line", line.get(), px(100, 50),
         TRMapPointAngleToNearPoint(px(0, 0), px(100, 50))},
        {"point item: its place", place.get(), px(10, 20), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that no case expects, so an angle of 0 has to be written by the call.
        double angle = -1;
        TRMapPoint p =
            TRiOSLabelLayerRender::labelCenterPointForMapItemZoomScaleRotate(*c.item, kLabelScale, &angle);
        EXPECT_NEAR(p.x, c.expected.x, 1);
        EXPECT_NEAR(p.y, c.expected.y, 1);
        EXPECT_NEAR(angle, c.angle, 1e-6);
    }
}

TEST(LabelLayer, OneLabelPerShapeThinnedInSetOrder) {
    auto layer = std::make_shared<TRMapLabelLayer>();
    auto first = labelled(10001, 40, 40, 120, 120, true, "First");
    // The same centre: refused behind the first.
    auto second = labelled(10002, 60, 60, 100, 100, true, "Second");
    auto third = labelled(10003, 150, 150, 250, 250, true, "Third");
    auto unlabelled = labelled(10004, 150, 20, 250, 60, true, "Hidden");
    unlabelled->setDisplayMode(TRShapeDisplayModeFill);
    auto untitled = labelled(10005, 20, 200, 60, 240, true, "");
    // Two tiles away: outside the 3 x 3 tiles around the tile.
    auto far = labelled(10006, 600, 600, 700, 700, true, "Far");
    // One tile away: its label is offered, it may reach into the tile.
    auto near = labelled(10007, 300, 100, 340, 140, true, "Near");
    // The order of adding decides who wins a place: First and Second are both centred on (80, 80),
    // and only the earlier one gets its label.
    for (const auto& s : std::vector<std::shared_ptr<TRMapItem>>{first, second, third, unlabelled,
                                                                 untitled, far, near})
        layer->addMapItem(s);
    EXPECT_EQ(layer->existsMapItem(first), first);
    // Adding an item that is already there must not list it twice; the count stays at seven.
    layer->addMapItem(first);
    EXPECT_EQ(layer->mapItems().size(), 7u);
    TRiOSLabelLayerRender render(layer);
    // With tiles of 256 pixels, the 3 x 3 tiles reach from -256 to 512. Near starts at 300 and is
    // offered, Far starts at 600 and is not. Hidden has a title but lacks the label bit.
    auto labels = render.labelsInMapRectAtZoomScale(kLabelTileRect, kLabelScale);
    EXPECT_EQ(textsOf(labels), (std::vector<std::string>{"First", "Third", "Near"}));
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0]->featureID(), 10001u);
    EXPECT_EQ(labels[0]->color(), TRMapShapeDefaultLabelColor);
    EXPECT_EQ(labels[0]->alignment(), TRiOSDrawTextRenderElement::alignmentCentre);

    // Removing the first lets the second through.
    layer->removeMapItem(first);
    EXPECT_EQ(layer->existsMapItem(first), nullptr);
    // The same render is asked again, so it has to work from the items the layer holds now.
    labels = render.labelsInMapRectAtZoomScale(kLabelTileRect, kLabelScale);
    EXPECT_EQ(textsOf(labels), (std::vector<std::string>{"Second", "Third", "Near"}));
}

TEST(LabelLayer, LabelsAreDrawnInTheTile) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ScreenScale screen(scale);
        auto layer = std::make_shared<TRMapLabelLayer>();
        auto shape = labelled(10001, 28, 28, 228, 228, true, "WWWW");
        shape->setLabelColor(KSColorMake(0, 0, 0, 100));
        shape->setLabelScale(2);
        layer->addMapItem(shape);
        auto render = std::make_shared<TRiOSLabelLayerRender>(layer);
        TileDriver driver(1, scale);
        Pixels p(driver.drawTile({render}, kLayerTile));
        int dark = 0, light = 0;
        // The box lies round the label's centre (128, 128) and inside the polygon's edges at 28
        // and 228. Pixels of a mixed tone between text and halo may count for neither.
        for (int y = 100; y < 156; ++y)
            for (int x = 60; x < 196; ++x) {
                RGBA c = p.at(x, y);
                if (c.a > 200 && c.r < 60)
                    ++dark;
                if (c.a > 100 && c.r > 200)
                    ++light;
            }
        EXPECT_GT(dark, 50) << "black text";
        EXPECT_GT(light, 50) << "white halo";
        EXPECT_EQ(p.at(5, 5).a, 0);
    }
}

TEST(LabelLayer, UpdateRectGrowsByTheLabelSize) {
    TRMapLabelLayer layer;
    ScreenScale screen(1);
    double f = TRMapPointsPerScreenPointAtZoomScale(kLabelScale);
    TRMapRect r{{100000, 200000}, {300, 400}};
    // A label reaches beyond the point it is fixed to, so a changed rect grows by 50 screen points
    // to the left and right and by 30 above and below. The origin moves by one margin, while the
    // size gains two: 100 * f and 60 * f.
    TRMapRect grown = layer.renderMapRectForUpdateRectAtStandardZoomScale(r, kLabelScale);
    EXPECT_EQ(grown,
              (TRMapRect{{100000 - 50 * f, 200000 - 30 * f}, {300 + 100 * f, 400 + 60 * f}}));
    // Nothing to update has to stay nothing; growing must not turn it into a real area.
    EXPECT_TRUE(TRMapRectIsNull(
        layer.renderMapRectForUpdateRectAtStandardZoomScale(TRMapRectNull, kLabelScale)));
    // Growing would push the origin below zero, so it is held at the corner of the world.
    TRMapRect corner = layer.renderMapRectForUpdateRectAtStandardZoomScale({{0, 0}, {10, 10}}, 1);
    EXPECT_EQ(corner.origin, (TRMapPoint{0, 0}));
    EXPECT_TRUE(layer.isTopLayerEnable());
    EXPECT_EQ(layer.boundingMapRect(), TRMapRectWorld);
}

TEST(LabelLayer, MeasuredLineShowsTheRunningDistanceAtEachVertex) {
    ScreenScale screen(1);
    MeasuringMap measuring(0);
    // Three legs of 100 pixels each, so the running distance rises at each vertex.
    auto line = measuring.tap({px(20, 200), px(120, 200), px(120, 100), px(220, 100)});
    ASSERT_TRUE(line);
    ASSERT_EQ(line->pointCount(), 4u);
    line->setDisplayModeMaskEnable(TRShapeDisplayModeLabel, true);
    // Were the line labelled like an ordinary shape, this title would come back as a label as
    // well.
    line->setTitle(std::string("Own label"));
    auto layer = std::make_shared<TRMapLabelLayer>();
    layer->addMapItem(line);
    TRiOSLabelLayerRender render(layer);
    auto labels = render.labelsInMapRectAtZoomScale(kLabelTileRect, kLabelScale);
    ASSERT_EQ(labels.size(), 3u) << "none at the first vertex, none of its own";
    auto list = line->coordinateList();
    double f = TRMapPointsPerScreenPointAtZoomScale(kLabelScale);
    // Label i - 1 belongs to vertex i, since the first vertex has none.
    for (uint32_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& l = *labels[i - 1];
        EXPECT_EQ(l.featureID(), 0u);
        EXPECT_EQ(l.color(), 0x64141414u);
        EXPECT_EQ(l.alignment(), TRiOSDrawTextRenderElement::alignmentAbove);
        // Map y grows downwards, so the negative offset lifts the text above the vertex, by one
        // line width turned into map points.
        EXPECT_DOUBLE_EQ(l.offset().y, -line->lineWidth() * f);
        EXPECT_NEAR(l.anchor().x, list->mapPoints()[i].x, 1e-6);
        // The range is a start and a number of points: {0, 2} for vertex 1 is the first leg, {0,
        // 4} for vertex 3 the whole line.
        EXPECT_EQ(l.textOrExpression(),
                  std::optional<std::string>(TRStringFromDistance(true, list->distanceInMetersOfRange({0, i + 1}))));
    }
    // Rules out that the texts above agree only because they are all the same.
    EXPECT_NE(labels[0]->textOrExpression(), labels[2]->textOrExpression());
}

TEST(LabelLayer, MeasuredAreaWithoutAnAreaShowsNoLabel) {
    ScreenScale screen(1);
    MeasuringMap measuring(1);
    auto area = measuring.tap({px(20, 200), px(120, 200)});
    ASSERT_TRUE(area);
    area->setDisplayModeMaskEnable(TRShapeDisplayModeLabel, true);
    auto layer = std::make_shared<TRMapLabelLayer>();
    layer->addMapItem(area);
    TRiOSLabelLayerRender render(layer);
    // Makes sure the case is the intended one: two points enclose no area, and the text for it is
    // a placeholder that must not become a label.
    ASSERT_EQ(TRStringFromArea(true, area->areaInSquarMeters()), "N/A");
    EXPECT_TRUE(render.labelsInMapRectAtZoomScale(kLabelTileRect, kLabelScale).empty());
    // With an area the label shows it.
    area = measuring.tap({px(120, 100)});
    // The third tap makes a right triangle with legs of 100 pixels. The layer got its item before
    // this tap and is not told again, so the tap has to extend that same object.
    ASSERT_GT(area->areaInSquarMeters(), 0);
    auto labels = render.labelsInMapRectAtZoomScale(kLabelTileRect, kLabelScale);
    EXPECT_EQ(textsOf(labels),
              std::vector<std::string>{TRStringFromArea(true, area->areaInSquarMeters())});
}

TEST(LabelLayer, LabelOpacityStaysWithTheLabelLayer) {
    // A label at 50 % leaves its alpha in the context; the shapes drawn
    // after it in the same tile must not inherit it.
    ScreenScale screen(1);
    auto labels = std::make_shared<TRMapLabelLayer>();
    auto shape = labelled(10001, 28, 28, 228, 228, true, "Label");
    shape->setLabelColor(KSColorMake(0, 0, 0, 50));
    labels->addMapItem(shape);
    auto shared = std::make_shared<TRMapRenderShareLayer>(51);
    shared->addItems({filledSquare(10002, 150, 150, 250, 250, KSColorMake(0, 0, 255, 100))});
    TileDriver driver(1, 1);
    // The order of the list is the order of drawing, so the labels have to come first for a
    // leftover alpha to reach the square.
    Pixels p(driver.drawTile({std::make_shared<TRiOSLabelLayerRender>(labels),
                              std::make_shared<TRiOSRenderSharedRender>(shared)},
                             kLayerTile));
    // The pixel lies in the square, 150 to 250, and outside the labelled polygon, which ends at
    // 228. With the label's 50 % still in force its alpha would be about 128.
    EXPECT_TRUE(isColour(p.at(240, 240), 0, 0, 255));
    EXPECT_EQ(p.at(240, 240).a, 255);
}

TEST(EffectLayer, GlowWidthsAndColours) {
    struct Case {
        double screenScale;
        double lineWidth;
        double glowPoints;
    };
    // Width 4 glows three times as wide, 12 points, while 6 and 8 glow twice as wide, 12 and 16. A
    // line of width 0 still gets a glow, of 18 points. The size in points is the same at both
    // screen scales.
    for (Case c : {Case{1, 8, 16}, Case{1, 4, 12}, Case{2, 8, 16}, Case{2, 4, 12}, Case{1, 6, 12},
                   Case{1, 0, 18}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.screenScale << " width " << c.lineWidth);
        ScreenScale screen(c.screenScale);
        double f = TRMapPointsPerScreenPointAtZoomScale(kLabelScale);
        auto layer = std::make_shared<TRMapEffectLayer>();
        auto line = recordedShape<TRMapPolyline>(10001, {px(20, 128), px(236, 128)},
                                                 TRCoordinateListGeometryLine);
        line->setLineWidth(c.lineWidth);
        auto hidden = recordedShape<TRMapPolyline>(10002, {px(20, 60), px(236, 60)},
                                                   TRCoordinateListGeometryLine);
        // The line crosses the tile at y 60, so only its display mode can keep it from being
        // drawn.
        hidden->setDisplayMode(16);
        auto away = recordedShape<TRMapPolyline>(10003, {px(20, 300), px(236, 300)},
                                                 TRCoordinateListGeometryLine);
        layer->setMapItems({line, hidden, away});
        EXPECT_EQ(layer->itemCount(), 3u);
        TileDriver driver(1, c.screenScale);
        Pixels p(driver.drawTile({std::make_shared<TRiOSEffectLayerRender>(layer)}, kLayerTile));
        // One call for one tile: the glow is painted in a single stroke, not built up in several
        // passes.
        ASSERT_EQ(line->calls().size(), 1u);
        const LayerDrawCall call = line->calls()[0];
        // The shape gets its width in map points, so the glow's screen points are multiplied by f.
        EXPECT_DOUBLE_EQ(call.lineWidth, c.glowPoints * f);
        EXPECT_EQ(call.lineColor, KSColorMake(255, 0, 0, 20));
        EXPECT_EQ(call.fillColor, 0x32FFFFFFu);
        EXPECT_EQ(call.renderMode, TRShapeRenderModeEffect);
        EXPECT_DOUBLE_EQ(call.zoomFactor, f);
        EXPECT_TRUE(hidden->calls().empty());
        EXPECT_TRUE(away->calls().empty()) << "culled by the grown tile";
        // Red at a fifth of full alpha on the line, nothing far beside it.
        RGBA on = p.at(128, 128);
        EXPECT_GT(on.r, 200);
        // 20 % of 255 is 51.
        EXPECT_NEAR(on.a, 51, 6);
        // The glow is glowPoints wide, half of it each side; a point is
        // screen-scale pixels of the tile.
        int half = int(c.glowPoints * c.screenScale / 2);
        EXPECT_EQ(p.at(128, 128 + half + 4).a, 0);
        EXPECT_GT(p.at(128, 128 + half - 2).a, 0);
    }
}

TEST(EffectLayer, GlowOfALineBesideTheTileReachesIntoIt) {
    // The glow is two or three line widths wide, so a line outside the
    // tile by more than its width but less than half the glow still glows
    // into the tile; were it culled by the line width, the glow would end
    // at the tile's edge.
    struct Case {
        double screenScale;
        double lineWidth;
        double outsidePoints;
    };
    for (Case c : {Case{1, 4, 4.5}, Case{2, 4, 4.5}, Case{1, 2, 2.5}, Case{1, 8, 7}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.screenScale << " width " << c.lineWidth);
        ScreenScale screen(c.screenScale);
        auto layer = std::make_shared<TRMapEffectLayer>();
        // Pixels of the tile are points times the screen scale.
        double y = -c.outsidePoints * c.screenScale;
        auto line = recordedShape<TRMapPolyline>(10001, {px(20, y), px(236, y)},
                                                 TRCoordinateListGeometryLine);
        line->setLineWidth(c.lineWidth);
        layer->setMapItem(line);
        TileDriver driver(1, c.screenScale);
        Pixels p(driver.drawTile({std::make_shared<TRiOSEffectLayerRender>(layer)}, kLayerTile));
        EXPECT_EQ(line->calls().size(), 1u);
        RGBA edge = p.at(128, 0);
        EXPECT_GT(edge.r, 200);
        // The bound is low because the glow of the line of width 2 covers only about half of the
        // first pixel row, which leaves about 25 of its alpha of 51.
        EXPECT_GT(edge.a, 20);
    }
}

TEST(EffectLayer, RegionFollowsTheSelection) {
    TRMapEffectLayer layer;
    EXPECT_FALSE(layer.isSelectable());
    EXPECT_TRUE(layer.isTopLayerEnable());
    EXPECT_FALSE(layer.isShowOnMap());
    EXPECT_EQ(layer.effectType(), 0);
    // Three corners are enough to span one degree each way: 10, 20 gives a region from 10, 20 to
    // 11, 21.
    auto square = [](uint64_t id, double lat, double lng) {
        auto s = std::make_shared<TRMapPolygon>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                std::vector<TRLocationCoordinate>{{lat, lng}, {lat + 1, lng}, {lat + 1, lng + 1}}
                    .data(),
                TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 3));
        s->setItemID(id);
        return s;
    };
    auto a = square(10001, 10, 20), b = square(10002, 30, 40);
    const TRCoordinateRegion world = TRCoordinateRegionWholeEarth;

    layer.setMapItem(a);
    EXPECT_EQ(layer.recordBoundingRegion(), TRCoordinateRegionMake(10, 20, 11, 21));
    EXPECT_EQ(layer.existsMapItem(a), a);
    layer.setMapItems({a, b});
    EXPECT_EQ(layer.itemCount(), 2u);
    // The region is the union of both: the smallest south and west values, 10 and 20, with the
    // largest north and east ones, 31 and 41.
    EXPECT_EQ(layer.recordBoundingRegion(), TRCoordinateRegionMake(10, 20, 31, 41));
    // An empty list empties the layer and keeps the region.
    layer.setMapItems({});
    EXPECT_EQ(layer.itemCount(), 0u);
    EXPECT_EQ(layer.recordBoundingRegion(), TRCoordinateRegionMake(10, 20, 31, 41));
    // Sets b alone first, so that the region which clear() leaves behind differs from the one kept
    // before.
    layer.setMapItems({b});
    layer.clear();
    EXPECT_EQ(layer.itemCount(), 0u);
    EXPECT_EQ(layer.recordBoundingRegion(), TRCoordinateRegionMake(30, 40, 31, 41));
    // Nothing selected: the whole world.
    layer.setMapItem(nullptr);
    // A null item resets the region, unlike an empty list or clear(), which leave it as it was.
    EXPECT_EQ(layer.recordBoundingRegion(), world);
    // A track being recorded may grow anywhere.
    auto track = std::make_shared<TRMapTrackPath>();
    track->setItemID(10003);
    // The track spans only ten pixels, so the world expected below cannot come from its points;
    // its status has to cause it.
    track->setCoordinateList(layerListOf({px(0, 0), px(10, 10)}, TRCoordinateListGeometryLine));
    track->setStatus(TRTrackPathStatusRecording);
    layer.setMapItems({a, track});
    EXPECT_EQ(layer.itemCount(), 2u);
    EXPECT_EQ(layer.recordBoundingRegion(), world);
    // Non-shapes and shapes without a region are left out.
    auto empty = std::make_shared<TRMapPolygon>();
    empty->setItemID(10004);
    layer.setMapItems({std::make_shared<TRMapAnnotation>(), empty, b});
    // Only b is left of the three, and the region comes back from the whole world to that of b.
    EXPECT_EQ(layer.itemCount(), 1u);
    EXPECT_EQ(layer.recordBoundingRegion(), TRCoordinateRegionMake(30, 40, 31, 41));
}
