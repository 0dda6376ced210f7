/*
 * Checks an ellipse that is defined by a region in degrees: its radii, its path, hit tests and the
 * edits made by dragging its four end handles. The centre is the middle of the region in degrees,
 * which is not the middle of its Mercator rect, and the path and the side handles depend on that
 * row. The drag tests take the handles from the ellipse, move one, pass the whole array back and
 * read the new region. The last test draws on one thread while another edits, with the reader
 * holding the read lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AreaShapeTestSupport.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/shape/TRMapEllipse.h"

using namespace area_shape_test;

namespace {

// South, west, north, east in degrees; expectRegion takes the same order.
std::shared_ptr<TRMapEllipse> ellipse(double s, double w, double n, double e) {
    return std::make_shared<TRMapEllipse>(TRCoordinateRegionMake(s, w, n, e), TRCoordinateTypeReal);
}

void expectRegion(const TRCoordinateRegion& actual, double s, double w, double n, double e) {
    EXPECT_NEAR(actual.southwest.latitude, s, 1e-9);
    EXPECT_NEAR(actual.southwest.longitude, w, 1e-9);
    EXPECT_NEAR(actual.northeast.latitude, n, 1e-9);
    EXPECT_NEAR(actual.northeast.longitude, e, 1e-9);
}

} // namespace

TEST(MapEllipse, NewEllipseAndFixedAnswers) {
    TRMapEllipse e;
    EXPECT_EQ(e.displayMode(), TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    EXPECT_TRUE(e.isClosedShape());
    EXPECT_TRUE(e.supportEditing());
    EXPECT_TRUE(e.supportMovePointInEditing());
    EXPECT_FALSE(e.supportAddPointInEditing());
    EXPECT_FALSE(e.canBeAssociatedWithClassType(4));
}

TEST(MapEllipse, CalloutIsTheEastEndAndRadiiAreMeasuredFromTheCentre) {
    auto e = ellipse(10, 20, 12, 24);
    // The centre row is (10 + 12) / 2 = 11, and the east end has the region's eastern longitude.
    EXPECT_EQ(e->calloutCoordinate().latlng, TRLocationCoordinateMake(11, 24));
    EXPECT_EQ(e->calloutCoordinate().type, TRCoordinateTypeReal);
    EXPECT_EQ(e->recordCenterCoordinate().latlng, TRLocationCoordinateMake(11, 22));
    EXPECT_DOUBLE_EQ(e->radiusToEastInMeters(),
                     TRMetersBetweenCoordinatesOnEllipsoid({11, 22}, {11, 24}));
    EXPECT_DOUBLE_EQ(e->radiusToNorthInMeters(),
                     TRMetersBetweenCoordinatesOnEllipsoid({11, 22}, {12, 22}));
    EXPECT_NEAR(e->radiusToNorthInMeters(), 110.6e3, 0.5e3);
    // pi a b from the same semi-axes.
    EXPECT_NEAR(e->areaInSquarMeters(),
                M_PI * e->radiusToEastInMeters() * e->radiusToNorthInMeters(),
                e->areaInSquarMeters() * 0.01);
}

TEST(MapEllipse, RadiiOfRegionsWithoutHeightOrWidthAreZero) {
    // A region with no height gives 0 for both radii, although it is 4 degrees wide; without width
    // the east radius is 0.
    EXPECT_EQ(ellipse(10, 20, 10, 24)->radiusToNorthInMeters(), 0);
    EXPECT_EQ(ellipse(10, 20, 10, 24)->radiusToEastInMeters(), 0);
    EXPECT_EQ(ellipse(10, 20, 12, 20)->radiusToEastInMeters(), 0);
    EXPECT_EQ(TRMapEllipse().radiusToNorthInMeters(), 0);
}

TEST(MapEllipse, CircleWithinARegionTwiceAsWideAsHigh) {
    // The circle takes the shorter side, 200000, and is centred in the longer one: x starts at
    // 1000000 + (400000 - 200000) / 2 = 1100000. The margin of 1 map point covers the way through
    // degrees and back.
    TRMapRect rect = TRMapRectMake(1000000, 2000000, 400000, 200000);
    auto circle = TRMapEllipse::initCircleWithinRegionRecordCoordinateType(
        TRCoordinateRegionFromMapRect(rect), TRCoordinateTypeReal);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->displayMode(), TRShapeDisplayModeStroke);
    TRMapRect square = TRMapRectFromCoordinateRegion(circle->recordBoundingRegion());
    EXPECT_NEAR(square.origin.x, 1100000, 1);
    EXPECT_NEAR(square.origin.y, 2000000, 1);
    EXPECT_NEAR(square.size.width, 200000, 1);
    EXPECT_NEAR(square.size.height, 200000, 1);

    EXPECT_EQ(TRMapEllipse::initCircleWithinRegionRecordCoordinateType(TRCoordinateRegionInvalid,
                                                                       TRCoordinateTypeReal),
              nullptr);
}

TEST(MapEllipse, CircleByCentreAndRadius) {
    auto circle = TRMapEllipse::initCircleWithRecordCenterCoordinateCoordinateTypeRadiusInMeters(
        {48, 11}, TRCoordinateTypeReal, 1000);
    EXPECT_EQ(circle->recordBoundingRegion(),
              TRCoordinateRegionMakeWithCenterAndRadius(48, 11, 1000));
    EXPECT_NEAR(circle->recordCenterCoordinate().latlng.latitude, 48, 1e-9);
    circle->setCircleRadiusInMeters(2000);
    EXPECT_EQ(circle->recordBoundingRegion(),
              TRCoordinateRegionMakeWithCenterAndRadius(48, 11, 2000));
}

TEST(MapEllipse, PathIsTwoHalfEllipsesMeetingAtTheCentreRow) {
    auto e = ellipse(10, 20, 60, 24); // the centre row lies below the middle in Mercator
    TRMapRect bounds = e->boundingMapRect();
    platform::Rect draw{0, 0, 100, 200};
    uint64_t count = 0;
    auto path = e->newPathForBoundingDrawRectSkipPointPointCount(draw, 1, &count);
    ASSERT_NE(path, nullptr);
    // The start and the ends of four quarter curves make 5 points; MoveTo and Close bring the
    // elements to 6.
    EXPECT_EQ(count, 5u);
    const auto& el = path->elements();
    ASSERT_EQ(el.size(), 6u);
    EXPECT_EQ(el[0].type, platform::Path::ElementType::MoveTo);
    EXPECT_NEAR(el[0].points[0].x, 50, 1e-9);
    EXPECT_NEAR(el[0].points[0].y, 0, 1e-9);
    // The east end lies on the centre's row.
    TRMapPoint centre =
        TRMapPointForCoordinate(TRCoordinateRegionGetGeographicCenter(e->recordBoundingRegion()));
    // The centre is at latitude 35, and Mercator stretches the northern part more, so its row
    // falls at about 116 of 200 rather than 100. Halves cut at 100 would put the east end on
    // another latitude.
    double cy = (centre.y - bounds.origin.y) / bounds.size.height * 200;
    EXPECT_NEAR(el[1].points[2].x, 100, 1e-9);
    EXPECT_NEAR(el[1].points[2].y, cy, 1e-6);
    EXPECT_GT(cy, 100);
    EXPECT_EQ(el[5].type, platform::Path::ElementType::Close);
    // A draw rect without size gives no path.
    EXPECT_EQ(e->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 0, 0}, 1, &count), nullptr);
}

TEST(MapEllipse, HitInsideTheAreaOnlyWhenFilledOrAsked) {
    auto e = ellipse(10, 20, 12, 24);
    TRMapProjectionID projection = TRMapProjectionIDWebMercator;
    TRMapRect bounds = e->boundingMapRectForProjection(projection);
    TRMapPoint centre{TRMapRectGetMidX(bounds), TRMapRectGetMidY(bounds)};
    TRMapRect inside = TRMapRectMakeWithCenterAndSize(centre, {100, 100});
    // Centred on the north-west corner, so it overlaps the bounding rect but not the ellipse;
    // testing the bounding rect alone would report a hit here.
    TRMapRect corner = TRMapRectMakeWithCenterAndSize(bounds.origin, {100, 100});
    platform::Dictionary snap = interactMode(2);
    TRMapPoint joint{};
    EXPECT_TRUE(e->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, projection, &joint, nullptr));
    EXPECT_FALSE(e->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, projection, &joint, &snap));
    // The corner of the bounding rect lies outside the ellipse.
    EXPECT_FALSE(e->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        corner, 1, projection, &joint, nullptr));
}

TEST(MapEllipse, HandlesAreTheFourEnds) {
    auto e = ellipse(10, 20, 12, 24);
    TRControlPointArray handles = e->initialControlPointsForReadOnly(false);
    ASSERT_EQ(handles.size(), 4u);
    // North, east, south, west: a circle's handles run the other way round and end with a centre
    // handle, which an ellipse does not have.
    const TRLocationCoordinate expected[] = {{12, 22}, {11, 24}, {10, 22}, {11, 20}};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(handles[i]->recordCoordinate().latlng, expected[i]);
}

TEST(MapEllipse, DraggingTheNorthHandleEastMovesTheWholeEllipse) {
    auto e = ellipse(10, 20, 12, 24);
    TRControlPointArray handles = e->initialControlPointsForReadOnly(false);
    // The north handle stood at longitude 22, so this is a shift of 0.5 to the east, applied to
    // both sides: 20 to 24 becomes 20.5 to 24.5. The latitudes stay.
    drag(handles[0], 12, 22.5);
    EditReport report;
    EXPECT_TRUE(e->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles,
                                                                    report.completion()));
    expectRegion(e->recordBoundingRegion(), 10, 20.5, 12, 24.5);
    EXPECT_EQ(handles[1]->recordCoordinate().latlng, TRLocationCoordinateMake(11, 24.5));
    EXPECT_EQ(handles[3]->recordCoordinate().latlng, TRLocationCoordinateMake(11, 20.5));
    EXPECT_EQ(report.calls, 1);
    ASSERT_EQ(report.changed.size(), 3u);
    // The order is part of the check: the east and west handles first, the dragged one last.
    EXPECT_EQ(report.changed[0], handles[1]);
    EXPECT_EQ(report.changed[1], handles[3]);
    EXPECT_EQ(report.changed[2], handles[0]);
    // The old place is redrawn as well as the new one.
    EXPECT_TRUE(TRMapRectContainsRect(
        report.rect, TRMapRectFromCoordinateRegion(TRCoordinateRegionMake(10, 20, 12, 24.5))));
}

TEST(MapEllipse, DraggingTheNorthHandleNorthMovesOnlyTheNorthEdge) {
    auto e = ellipse(10, 20, 12, 24);
    TRControlPointArray handles = e->initialControlPointsForReadOnly(false);
    // The longitude is still the handle's old 22, so there is nothing to shift sideways.
    drag(handles[0], 12.5, 22);
    EXPECT_TRUE(e->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles, {}));
    expectRegion(e->recordBoundingRegion(), 10, 20, 12.5, 24);
}

TEST(MapEllipse, DraggingTheSouthHandleNorthOfTheNorthHandleSwapsTheEdges) {
    auto e = ellipse(10, 20, 12, 24);
    TRControlPointArray handles = e->initialControlPointsForReadOnly(false);
    // The dragged south edge lands at 13, above the north edge at 12. The edges change roles,
    // leaving 12 to 13, so south stays below north.
    drag(handles[2], 13, 22);
    EXPECT_TRUE(e->editWithControlPointAtZoomScaleInArrayCompletion(handles[2], 1, handles, {}));
    expectRegion(e->recordBoundingRegion(), 12, 20, 13, 24);
    EXPECT_TRUE(TRCoordinateRegionIsWellFormed(e->recordBoundingRegion()));
}

TEST(MapEllipse, DraggingTheEastHandleSouthMovesTheWholeEllipse) {
    auto e = ellipse(10, 20, 12, 24);
    TRControlPointArray handles = e->initialControlPointsForReadOnly(false);
    // An east handle moved along its side shifts the region by 10.5 - 11 = -0.5 in latitude: 10 to
    // 12 becomes 9.5 to 11.5.
    drag(handles[1], 10.5, 24);
    EXPECT_TRUE(e->editWithControlPointAtZoomScaleInArrayCompletion(handles[1], 1, handles, {}));
    expectRegion(e->recordBoundingRegion(), 9.5, 20, 11.5, 24);
}

TEST(MapEllipse, EditNeedsExactlyFourHandles) {
    auto e = ellipse(10, 20, 12, 24);
    TRControlPointArray handles = e->initialControlPointsForReadOnly(false);
    // The dragged handle is still in the array; the number of handles alone makes the edit fail,
    // and the completion is not called.
    handles.pop_back();
    EditReport report;
    EXPECT_FALSE(e->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles,
                                                                     report.completion()));
    EXPECT_EQ(report.calls, 0);
}

TEST(MapEllipse, DrawnWhileEdited) {
    auto e = ellipse(10, 20, 12, 24);
    constexpr int kDraws = 100;
    std::atomic<bool> finished{false};
    // A plain int is enough: only the renderer writes it, and it is read after the join. The flag
    // is atomic because both threads use it while running.
    int drawn = 0;
    std::thread renderer([&] {
        for (int i = 0; i < kDraws; ++i) {
            // The path is built from the region, which the other thread keeps changing, so the
            // lock spans the whole build.
            e->lockForReading();
            auto path =
                e->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 64, 64}, 0, nullptr);
            e->unlock();
            drawn += path != nullptr;
        }
        finished = true;
    });
    TRControlPointArray handles = e->initialControlPointsForReadOnly(false);
    for (int i = 0; !finished.load(); ++i) {
        // The handle swings between longitudes 21.5 and 22.5, so successive edits really move the
        // region, while the latitude of 12 keeps its height.
        drag(handles[0], 12, i % 2 ? 22.5 : 21.5);
        e->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles, {});
    }
    renderer.join();
    EXPECT_EQ(drawn, kDraws);
}
