/*
 * Checks an item that holds polylines in order and itself draws and hit-tests only the connectors,
 * the straight pieces from the end of one line to the start of the next. Region, length, point
 * count and altitudes are gathered from the lines, while callout, region ID and time zone follow
 * the first one. The helpers line and multiLine build the input; lines enter through addPolyline,
 * which leaves out items without points or of another type.
 */
#include <gtest/gtest.h>

#include <vector>

#include "AreaShapeTestSupport.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapMultiLineInterpolate.h"

using namespace area_shape_test;

namespace {

std::shared_ptr<TRMapPolyline> line(const std::vector<TRLocationCoordinate>& points,
                                    const std::vector<float>& altitudes = {}) {
    std::shared_ptr<TRCoordinateList> list;
    // Without altitudes a 2D list is made, which the altitude test uses for lines that have none.
    // Only the number of points is passed on, so altitudes must have as many entries.
    if (altitudes.empty()) {
        list = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size()));
    } else {
        list = TRCoordinateList::init3DListWithCoordinatesCoordinateTypeAltitudesGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, altitudes.data(), TRCoordinateListGeometryLine,
            uint32_t(points.size()));
    }
    return std::make_shared<TRMapPolyline>(list);
}

std::shared_ptr<TRMapMultiLineInterpolate>
multiLine(const std::vector<std::shared_ptr<TRMapPolyline>>& lines) {
    auto multi = std::make_shared<TRMapMultiLineInterpolate>();
    for (const auto& l : lines)
        multi->addPolyline(l);
    return multi;
}

// Used as the draw rect it gives scale 1, so path points can be compared with map points directly.
platform::Rect drawRectOf(const TRMapRect& r) {
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

} // namespace

TEST(MapMultiLine, NewMultiLine) {
    TRMapMultiLineInterpolate m;
    EXPECT_EQ(m.displayMode(), TRShapeDisplayModeStroke | TRShapeDisplayModeDash);
    EXPECT_EQ(m.lineColor(), KSColor(0x64323232));
    EXPECT_EQ(m.lineWidth(), 2.0);
    EXPECT_EQ(m.dashPattern(), TRLineDashStyleDash);
    EXPECT_TRUE(m.canBeAssociatedWithClassType(2));
    EXPECT_FALSE(m.canBeAssociatedWithClassType(4));
    EXPECT_FALSE(m.supportEditing());
    EXPECT_EQ(m.lastLine(), nullptr);
    EXPECT_EQ(m.regionID(), 0u);
    EXPECT_EQ(m.timeZoneUTCOffset(), TRTimeZoneUTCOffsetNone);
    EXPECT_EQ(m.coordinateDimension(), 1);
}

TEST(MapMultiLine, AddsOnlyPolylinesWithPoints) {
    auto multi = std::make_shared<TRMapMultiLineInterpolate>();
    multi->addPolyline(std::make_shared<TRMapPolyline>()); // no list
    multi->addPolyline(line({}));                          // no points
    multi->addPolyline(std::make_shared<TRMapEllipse>());  // not a line
    EXPECT_TRUE(multi->polylines().empty());
    auto first = line({{10, 10}, {10, 11}, {10, 12}});
    multi->addPolyline(first);
    ASSERT_EQ(multi->polylines().size(), 1u);
    // Adding a line also links it back to its holder, and the holder's region is then just that
    // line's.
    EXPECT_EQ(first->superitem(), multi);
    EXPECT_EQ(multi->recordBoundingRegion(), TRCoordinateRegionMake(10, 10, 10, 12));
    // The callout is the first line's middle point.
    EXPECT_EQ(multi->calloutCoordinate().latlng, TRLocationCoordinateMake(10, 11));
    EXPECT_EQ(multi->subitems().size(), 1u);
}

TEST(MapMultiLine, RegionGrowsOverTheGapAndTheNextLine) {
    auto multi = multiLine({line({{10, 10}, {10, 12}}), line({{14, 20}, {15, 21}})});
    EXPECT_EQ(multi->recordBoundingRegion(), TRCoordinateRegionMake(10, 10, 15, 21));
    EXPECT_EQ(multi->recordBoundingRegionType(), TRCoordinateTypeReal);

    // A second line across the antimeridian takes the short way.
    auto across = multiLine({line({{0, 170}, {0, 179}}), line({{1, -179}, {1, -170}})});
    EXPECT_TRUE(TRCoordinateRegionCrossesAntimeridian(across->recordBoundingRegion()));
    EXPECT_EQ(across->recordBoundingRegion(), TRCoordinateRegionMake(0, 170, 1, -170));
}

TEST(MapMultiLine, MinimumAndMaximumAltitudeOverTheLines) {
    // The third line has no altitudes: its two points are counted, giving 6, but it leaves the
    // minimum at 80 and the maximum at 200.
    auto multi =
        multiLine({line({{10, 10}, {10, 10.01}}, {150, 120}),
                   line({{10, 10.02}, {10, 10.03}}, {80, 200}), line({{10, 10.04}, {10, 10.05}})});
    TRCoordinateStatistics s = multi->caculateStatics();
    EXPECT_EQ(s.minAltitude, 80.0f);
    EXPECT_EQ(s.maxAltitude, 200.0f);
    EXPECT_EQ(s.pointCount, 6u);
    EXPECT_GT(s.horizontalDistance, 0);

    auto flat = multiLine({line({{10, 10}, {10, 10.01}}), line({{10, 10.02}, {10, 10.03}})});
    TRCoordinateStatistics none = flat->caculateStatics();
    EXPECT_EQ(none.minAltitude, TRCoordinateAltitudeNone);
    EXPECT_EQ(none.maxAltitude, TRCoordinateAltitudeNone);
}

TEST(MapMultiLine, LengthAndPointCountAddUpTheLinesWithoutTheConnectors) {
    // The gap from 10.01 to 11 is far longer than the lines, so a length that took in the
    // connector would miss by a wide margin. Points add up as 2 + 3 = 5.
    auto a = line({{10, 10}, {10, 10.01}});
    auto b = line({{10, 11}, {10, 11.01}, {10, 11.02}});
    auto multi = multiLine({a, b});
    EXPECT_DOUBLE_EQ(multi->distanceInMeters(), a->coordinateList()->distanceInMeters() +
                                                    b->coordinateList()->distanceInMeters());
    EXPECT_EQ(multi->pointCount(), 5u);
    EXPECT_DOUBLE_EQ(multi->caculateStatics().distance, multi->distanceInMeters());
    EXPECT_EQ(multi->lastLine(), b);
}

TEST(MapMultiLine, ConnectorsJoinTheEndOfEachLineToTheNextStart) {
    auto multi = multiLine(
        {line({{10, 10}, {10, 12}}), line({{14, 20}, {15, 21}}), line({{16, 22}, {17, 23}})});
    TRMapRect bounds = multi->boundingMapRect();
    uint64_t count = 0;
    auto path = multi->newPathForBoundingDrawRectSkipPointPointCount(drawRectOf(bounds), 0, &count);
    ASSERT_NE(path, nullptr);
    const auto& e = path->elements();
    // Three lines leave two gaps, each drawn as a MoveTo and a LineTo, so 4 elements. The lines'
    // own points are absent.
    ASSERT_EQ(e.size(), 4u);
    TRMapPoint end1 = TRMapPointForCoordinate({10, 12});
    TRMapPoint start2 = TRMapPointForCoordinate({14, 20});
    EXPECT_EQ(e[0].type, platform::Path::ElementType::MoveTo);
    EXPECT_NEAR(e[0].points[0].x, end1.x, 1e-3);
    EXPECT_NEAR(e[0].points[0].y, end1.y, 1e-3);
    EXPECT_EQ(e[1].type, platform::Path::ElementType::LineTo);
    EXPECT_NEAR(e[1].points[0].x, start2.x, 1e-3);
    EXPECT_NEAR(e[1].points[0].y, start2.y, 1e-3);
    EXPECT_EQ(e[2].type, platform::Path::ElementType::MoveTo);
}

TEST(MapMultiLine, GapsShorterThanTheSkipDistanceGetNoConnector) {
    auto multi = multiLine({line({{10, 10}, {10, 12}}), line({{10, 12.001}, {10, 13}})});
    TRMapRect bounds = multi->boundingMapRect();
    // 256 units span the 3 degrees from 10 to 13, so the gap of 0.001 degrees is 0.001 / 3 * 256 =
    // 0.085 units. It is drawn with a skip distance of 0 or 0.05 and dropped with 1; as it is the
    // sole connector, the result is then null, not an empty path.
    platform::Rect draw{0, 0, 256, 256 * bounds.size.height / bounds.size.width};
    // The gap is about 0.085 drawing units here.
    EXPECT_NE(multi->newPathForBoundingDrawRectSkipPointPointCount(draw, 0, nullptr), nullptr);
    EXPECT_NE(multi->newPathForBoundingDrawRectSkipPointPointCount(draw, 0.05, nullptr), nullptr);
    EXPECT_EQ(multi->newPathForBoundingDrawRectSkipPointPointCount(draw, 1, nullptr), nullptr);
}

TEST(MapMultiLine, OneLineDrawsNothingAndIsNeverHit) {
    auto multi = multiLine({line({{10, 10}, {10, 12}})});
    EXPECT_EQ(multi->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 100, 100}, 0, nullptr),
              nullptr);
    // The query is the whole bounding rect, so it covers the line; there is still no hit, as one
    // line has no connector.
    TRMapRect bounds = multi->boundingMapRectForProjection(TRMapProjectionIDWebMercator);
    EXPECT_FALSE(multi->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        bounds, 1, TRMapProjectionIDWebMercator, nullptr, nullptr));
}

TEST(MapMultiLine, ConnectorAcrossTheAntimeridianIsShort) {
    auto multi = multiLine({line({{0, 170}, {0, 179.5}}), line({{0, -179.5}, {0, -170}})});
    TRMapRect bounds = multi->boundingMapRect();
    auto path =
        multi->newPathForBoundingDrawRectSkipPointPointCount(drawRectOf(bounds), 0, nullptr);
    ASSERT_NE(path, nullptr);
    const auto& e = path->elements();
    ASSERT_EQ(e.size(), 2u);
    // From 179.5 to -179.5 the raw x values lie almost a world apart, so the path must carry on
    // past the edge instead of running back.
    double length =
        std::hypot(e[1].points[0].x - e[0].points[0].x, e[1].points[0].y - e[0].points[0].y);
    EXPECT_NEAR(length, TRMapWorldLength / 360, 1); // one degree, not 359

    // The connector is hit from either side of the seam.
    TRMapPoint onSeam = TRMapPointForCoordinate({0, 180});
    // The first x lies 20 units west of the seam, the second 20 units east of the map's left edge.
    // The rects reach only 10 units either way and stop short of the seam, so the connector must
    // be found on both sides.
    for (double x : {onSeam.x - 20, 20.0}) {
        TRMapRect query = TRMapRectMake(x - 10, onSeam.y - 10, 20, 20);
        EXPECT_TRUE(multi->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
            query, 1, TRMapProjectionIDWebMercator, nullptr, nullptr));
    }
}

TEST(MapMultiLine, HitOnlyOnConnectorsWhileStroked) {
    auto multi = multiLine({line({{10, 10}, {10, 12}}), line({{14, 20}, {15, 21}})});
    TRMapProjectionID projection = TRMapProjectionIDWebMercator;
    TRMapPoint a = TRMapPointForCoordinate({10, 12}), b = TRMapPointForCoordinate({14, 20});
    // The connector is straight in map points, so the mean of its ends lies on it; the mean of the
    // two latitudes would give another row.
    TRMapPoint middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
    TRMapRect onConnector = TRMapRectMakeWithCenterAndSize(middle, {100, 100});
    TRMapRect onFirstLine =
        TRMapRectMakeWithCenterAndSize(TRMapPointForCoordinate({10, 11}), {100, 100});
    TRMapPoint joint{};
    EXPECT_TRUE(multi->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        onConnector, 1, projection, &joint, nullptr));
    // The joint must lie in the query rect; one extra unit of size leaves half a unit for rounding
    // on each side.
    EXPECT_TRUE(TRMapRectContainsPoint(TRMapRectMakeWithCenterAndSize(middle, {101, 101}), joint));
    EXPECT_FALSE(multi->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        onFirstLine, 1, projection, &joint, nullptr));
    multi->setDisplayMode(TRShapeDisplayModeFill);
    EXPECT_FALSE(multi->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        onConnector, 1, projection, &joint, nullptr));
}

TEST(MapMultiLine, ReplacingALineAndTimeZones) {
    auto a = line({{10, 10}, {10, 12}});
    auto b = line({{14, 20}, {15, 21}});
    auto multi = multiLine({a, b});
    auto c = line({{16, 20}, {17, 21}});
    multi->replaceSubitemWithItem(b, c);
    EXPECT_EQ(multi->lastLine(), c);
    EXPECT_EQ(c->superitem(), multi);
    // Both calls must change nothing, as b has already been replaced and an ellipse is not a
    // polyline. The last line and the count of 2 show it.
    multi->replaceSubitemWithItem(b, line({{1, 1}}));                   // no longer there
    multi->replaceSubitemWithItem(c, std::make_shared<TRMapEllipse>()); // not a line
    EXPECT_EQ(multi->lastLine(), c);
    EXPECT_EQ(multi->polylines().size(), 2u);
    EXPECT_EQ(multi->regionID(), a->regionID());
    multi->setTimeZoneUTCOffset(3600);
    // Compared with the first line's offset, not with 3600: holder and line have to agree after
    // the call.
    EXPECT_EQ(multi->timeZoneUTCOffset(), a->timeZoneUTCOffset());
}

TEST(MapMultiLine, DebugDescriptionListsTheLines) {
    auto a = line({{10, 10}, {10, 12}});
    // The title has to show up after the line's index in the list; the second, untitled entry is
    // not compared.
    a->setTitle(std::string("Morning"));
    auto multi = multiLine({a, line({{14, 20}, {15, 21}})});
    std::string text = multi->debugDescription();
    EXPECT_NE(text.find("  ---- TRMapMultiLineInterpolate ----\n  polylines{\n[0], Morning\n"),
              std::string::npos);
    EXPECT_EQ(text.back(), '}');
}
