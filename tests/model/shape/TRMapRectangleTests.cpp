/*
 * Pins down how a map rectangle, held as a south-west and a north-east corner plus a coordinate
 * type, measures itself, draws, is hit and is edited. Expected values are worked out by hand or
 * taken from the geometry functions the rectangle has to agree with. Editing runs in a fixed
 * order: ask for the handles, move one of them, then pass that handle and the whole array back to
 * the rectangle, which rewrites its region and brings the handles into line with it.
 */
#include <gtest/gtest.h>

#include "AreaShapeTestSupport.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/graphics/Bitmap.h"

using namespace area_shape_test;

namespace {

// Degrees in the order south, west, north, east. West may exceed east: (0, 170, 10, -170) is a
// strip 20 degrees wide across the antimeridian, not one of 340.
std::shared_ptr<TRMapRectangle> rectangle(double s, double w, double n, double e) {
    return std::make_shared<TRMapRectangle>(TRCoordinateRegionMake(s, w, n, e),
                                            TRCoordinateTypeReal);
}

} // namespace

TEST(MapRectangle, NewRectangleAndFixedAnswers) {
    TRMapRectangle r;
    EXPECT_EQ(r.displayMode(), TRShapeDisplayModeStroke);
    EXPECT_TRUE(r.isClosedShape());
    EXPECT_TRUE(r.supportEditing());
    EXPECT_TRUE(r.supportReadonlyEditing());
    EXPECT_TRUE(r.supportMovePointInEditing());
    EXPECT_FALSE(r.supportAddPointInEditing());
    EXPECT_FALSE(r.supportDeletePointInEditing());
    EXPECT_FALSE(r.needRedrawWhileEditingChanged());
    EXPECT_TRUE(r.canBeAssociatedWithClassType(4));
    EXPECT_TRUE(r.canBeAssociatedWithClassType(6));
    EXPECT_FALSE(r.canBeAssociatedWithClassType(5));
    EXPECT_FALSE(r.canBeAssociatedWithClassType(2));
}

TEST(MapRectangle, CalloutIsTheCentreWhenFilledElseTheMiddleOfTheNorthEdge) {
    auto r = rectangle(10, 20, 12, 24);
    EXPECT_EQ(r->calloutCoordinate().latlng, TRLocationCoordinateMake(12, 22));
    EXPECT_EQ(r->calloutCoordinate().type, TRCoordinateTypeReal);

    TRMapRectangle filled;
    filled.setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    filled.setRecordBoundingRegionWithType(TRCoordinateRegionMake(10, 20, 12, 24),
                                           TRCoordinateTypeGCJ02);
    // With the fill bit the latitude is the mean as well, (10 + 12) / 2 = 11. The coordinate type
    // comes back as it was recorded, without a conversion.
    EXPECT_EQ(filled.calloutCoordinate().latlng, TRLocationCoordinateMake(11, 22));
    EXPECT_EQ(filled.calloutCoordinate().type, TRCoordinateTypeGCJ02);

    // Across the antimeridian the north edge's middle is across it too.
    auto across = rectangle(0, 170, 10, -170);
    EXPECT_EQ(across->calloutCoordinate().latlng.latitude, 10);
    // A plain mean of 170 and -170 would be 0, on the far side of the globe. The absolute value is
    // compared because 180 and -180 are the same meridian.
    EXPECT_NEAR(std::fabs(across->calloutCoordinate().latlng.longitude), 180, 1e-9);
}

TEST(MapRectangle, RegionIDOfItsCorners) {
    struct Case {
        TRCoordinateRegion region;
        uint32_t regionID;
    };
    const Case cases[] = {
        {TRCoordinateRegionMake(30, 110, 50, 160), 100}, // mainland China and the Pacific
        {TRCoordinateRegionMake(30, 110, 35, 115), 1},   // both in mainland China
        {TRCoordinateRegionMake(45, 5, 50, 10), 99},     // both in Europe
    };
    for (const Case& c : cases) {
        // A fresh rectangle per case is needed, since the first regionID() call fixes the answer
        // for that object.
        TRMapRectangle r(c.region, TRCoordinateTypeReal);
        EXPECT_EQ(r.regionID(), c.regionID);
    }
    // Computed once: a later region does not change it.
    auto r = rectangle(30, 110, 50, 160);
    ASSERT_EQ(r->regionID(), 100u);
    r->setRecordBoundingRegionWithType(TRCoordinateRegionMake(45, 5, 50, 10), TRCoordinateTypeReal);
    EXPECT_EQ(r->regionID(), 100u);
}

TEST(MapRectangle, MeasuresAreThoseOfItsRegion) {
    auto r = rectangle(10, 20, 12, 24);
    TRCoordinateRegion region = TRCoordinateRegionMake(10, 20, 12, 24);
    EXPECT_DOUBLE_EQ(r->distanceInMeters(),
                     TRCoordinateRegionPerimeterInMeters(TRCoordinateTypeReal, region));
    EXPECT_DOUBLE_EQ(r->areaInSquarMeters(),
                     TRCoordinateRegionAreaInSquareMeters(TRCoordinateTypeReal, region));
    // Bounds that do not rest on the measuring functions: 221 km x 437 km is about 9.66e10 square
    // metres, so an error shared by both sides of the comparison above would still show.
    EXPECT_GT(r->areaInSquarMeters(), 9.6e10); // about 221 km x 437 km
    EXPECT_LT(r->areaInSquarMeters(), 9.75e10);
}

TEST(MapRectangle, MovingToANewCentreKeepsTheSpans) {
    auto r = rectangle(10, 20, 12, 24);
    // The spans are 2 and 4 degrees, so the edges go 1 and 2 degrees either side of the new
    // centre. East becomes 179 + 2 = 181, written as 181 - 360 = -179.
    r->setCoordinatesWithNewCenter({{0, 179}, TRCoordinateTypeReal});
    TRCoordinateRegion moved = r->recordBoundingRegion();
    EXPECT_DOUBLE_EQ(moved.southwest.latitude, -1);
    EXPECT_DOUBLE_EQ(moved.northeast.latitude, 1);
    EXPECT_DOUBLE_EQ(moved.southwest.longitude, 177);
    EXPECT_DOUBLE_EQ(moved.northeast.longitude, -179); // wrapped across the antimeridian
}

TEST(MapRectangle, PathIsTheDrawingRect) {
    auto r = rectangle(10, 20, 12, 24);
    // Starts at a value neither call gives, so the zero below shows that the count is written even
    // when no path is returned.
    uint64_t count = 99;
    EXPECT_EQ(r->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 0, 10}, 1, &count), nullptr);
    EXPECT_EQ(count, 0u);
    auto path = r->newPathForBoundingDrawRectSkipPointPointCount({2, 3, 10, 20}, 1, &count);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(count, 4u);
    const auto& e = path->elements();
    // Four corners and a closing element. The reported count of 4 leaves the closing element out,
    // so it is one less than the number of elements.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].points[0], (platform::Point{2, 3}));
    EXPECT_EQ(e[1].points[0], (platform::Point{2, 23}));
    EXPECT_EQ(e[2].points[0], (platform::Point{12, 23}));
    EXPECT_EQ(e[3].points[0], (platform::Point{12, 3}));
    EXPECT_EQ(e[4].type, platform::Path::ElementType::Close);
}

TEST(MapRectangle, HitTestsAsAreaOrOutline) {
    auto r = rectangle(10, 20, 12, 24);
    r->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    TRMapProjectionID projection = TRMapProjectionIDWebMercator;
    TRMapRect bounds = r->boundingMapRectForProjection(projection);
    ASSERT_FALSE(TRMapRectIsNull(bounds));
    TRMapPoint centre{TRMapRectGetMidX(bounds), TRMapRectGetMidY(bounds)};
    TRMapRect inside = TRMapRectMakeWithCenterAndSize(centre, {100, 100});
    TRMapRect onWestEdge = TRMapRectMakeWithCenterAndSize({bounds.origin.x, centre.y}, {100, 100});
    // One whole width further west. Its east side ends at origin.x - width + 50, clear of the
    // rectangle as long as that is wider than 50 map points.
    TRMapRect outside =
        TRMapRectMakeWithCenterAndSize({bounds.origin.x - bounds.size.width, centre.y}, {100, 100});
    // The checks below fix what the two modes do: 2 asks about the outline and 1 about the area,
    // and both override the fill bit of the display mode.
    platform::Dictionary snap = interactMode(2), area = interactMode(1);

    TRMapPoint joint{};
    EXPECT_TRUE(r->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, projection, &joint, nullptr));
    EXPECT_EQ(joint, centre); // the query's centre inside the rectangle
    EXPECT_FALSE(r->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, projection, &joint, &snap));
    EXPECT_TRUE(r->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        onWestEdge, 1, projection, &joint, &snap));
    EXPECT_NEAR(joint.x, bounds.origin.x, 1e-6);
    EXPECT_FALSE(r->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        outside, 1, projection, &joint, &area));

    // Without the fill bit and without a mode only the outline counts.
    r->setDisplayMode(TRShapeDisplayModeStroke);
    EXPECT_FALSE(r->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, projection, &joint, nullptr));
    // The area mode makes the interior count although the fill bit is gone. Callers that do not
    // want the hit point may pass null for it.
    EXPECT_TRUE(r->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, projection, nullptr, &area));

    // A query holding the whole rectangle: the centre for an area test, the
    // north-west corner for an outline test.
    TRMapRect all =
        TRMapRectMakeWithCenterAndSize(centre, {bounds.size.width * 2, bounds.size.height * 2});
    // The query is twice as large both ways, so no edge crosses its border; the hit has to come
    // from the rectangle being contained.
    EXPECT_TRUE(r->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        all, 1, projection, &joint, &area));
    EXPECT_EQ(joint, centre);
    EXPECT_TRUE(r->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        all, 1, projection, &joint, &snap));
    EXPECT_EQ(joint, bounds.origin);
}

TEST(MapRectangle, HandlesAreTheCornersAndTheCentre) {
    auto r = rectangle(10, 20, 12, 24);
    TRControlPointArray handles = r->initialControlPointsForReadOnly(false);
    ASSERT_EQ(handles.size(), 5u);
    // Order of the handles: north-east, north-west, south-west, south-east, centre. The editing
    // tests pick handles by these indexes.
    const TRLocationCoordinate expected[] = {{12, 24}, {12, 20}, {10, 20}, {10, 24}, {11, 22}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(handles[i]->recordCoordinate().latlng, expected[i]);
        EXPECT_EQ(handles[i]->operation(), TRControlPointOperationMove);
        EXPECT_EQ(handles[i]->targetItem().get(), r.get());
    }
    for (const auto& handle : r->initialControlPointsForReadOnly(true))
        EXPECT_EQ(handle->operation(), TRControlPointOperationNone);
}

TEST(MapRectangle, DraggingTheSouthWestHandleNorthOfTheNorthEastSwapsLatitudes) {
    auto r = rectangle(10, 20, 12, 24);
    TRControlPointArray handles = r->initialControlPointsForReadOnly(false);
    drag(handles[2], 13, 19);
    EditReport report;
    EXPECT_TRUE(r->editWithControlPointAtZoomScaleInArrayCompletion(handles[2], 1, handles,
                                                                    report.completion()));
    // The opposite corner (12, 24) stays put while the south-west one goes to (13, 19). Latitudes
    // 13 and 12 are then sorted into 12 to 13; longitudes 19 to 24 are already in order.
    EXPECT_EQ(r->recordBoundingRegion(), TRCoordinateRegionMake(12, 19, 13, 24));
    EXPECT_TRUE(TRCoordinateRegionIsWellFormed(r->recordBoundingRegion()));
    // Every handle moved onto the new corners.
    EXPECT_EQ(handles[0]->recordCoordinate().latlng, TRLocationCoordinateMake(13, 24));
    // Index 2 remains the south-west handle: it was dropped at latitude 13 but is put back at 12,
    // where that corner now is.
    EXPECT_EQ(handles[2]->recordCoordinate().latlng, TRLocationCoordinateMake(12, 19));
    EXPECT_EQ(handles[4]->recordCoordinate().latlng, TRLocationCoordinateMake(12.5, 21.5));
    EXPECT_EQ(report.calls, 1);
    EXPECT_TRUE(report.added.empty());
    EXPECT_TRUE(report.removed.empty());
    // The swap shifts all four corners and the centre, so all five handles are reported as
    // changed.
    EXPECT_EQ(report.changed.size(), 5u);
    // The redraw covers the old and the new rectangle.
    EXPECT_TRUE(TRMapRectContainsRect(
        report.rect, TRMapRectFromCoordinateRegion(TRCoordinateRegionMake(10, 19, 13, 24))));
}

TEST(MapRectangle, DraggingTheNorthEastHandlePastTheAntimeridianCrossesIt) {
    auto r = rectangle(10, 170, 12, 175);
    TRControlPointArray handles = r->initialControlPointsForReadOnly(false);
    // From 175 to -170 is 15 degrees further east. Longitudes must not be sorted like latitudes,
    // or the result would be the 340 degrees from -170 to 170.
    drag(handles[0], 12, -170);
    EXPECT_TRUE(r->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles, {}));
    EXPECT_EQ(r->recordBoundingRegion(), TRCoordinateRegionMake(10, 170, 12, -170));
    EXPECT_TRUE(TRCoordinateRegionCrossesAntimeridian(r->recordBoundingRegion()));
}

TEST(MapRectangle, DraggingTheCentreMovesTheWholeRectangle) {
    auto r = rectangle(10, 20, 12, 24);
    TRControlPointArray handles = r->initialControlPointsForReadOnly(false);
    drag(handles[4], 41, 52);
    EXPECT_TRUE(r->editWithControlPointAtZoomScaleInArrayCompletion(handles[4], 1, handles, {}));
    EXPECT_EQ(r->recordBoundingRegion(), TRCoordinateRegionMake(40, 50, 42, 54));
}

TEST(MapRectangle, EditNeedsExactlyFiveHandles) {
    auto r = rectangle(10, 20, 12, 24);
    TRControlPointArray handles = r->initialControlPointsForReadOnly(false);
    // Drops the centre handle, so index 0 is still the north-east corner and the count is the sole
    // reason to refuse.
    handles.pop_back();
    drag(handles[0], 15, 25);
    EditReport report;
    EXPECT_FALSE(r->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles,
                                                                     report.completion()));
    // A refused edit does not call the completion, so a caller has to look at the return value.
    EXPECT_EQ(report.calls, 0);
    EXPECT_EQ(r->recordBoundingRegion(), TRCoordinateRegionMake(10, 20, 12, 24));
}

TEST(MapRectangle, DrawnFilledIntoABitmap) {
    auto r = rectangle(10, 20, 12, 24);
    r->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    // Colours hold alpha in the top byte on a scale to 100 (0x64), then blue, green and red.
    r->setFillColor(0x640000FF); // opaque red
    r->setLineColor(0x64FF0000); // opaque blue
    auto context = platform::GraphicsContext::makeImageContext({256, 256}, false, 1);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(r->drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        context.get(), {28, 28, 200, 200}, 4, KSColorNone, KSColorNone, TRShapeRenderModeMap, 1));
    Pixels pixels(*context->makeBitmap());
    EXPECT_EQ(pixels.at(128, 128), (Pixel{255, 0, 0, 255})); // filled
    // The 4 wide stroke is centred on the left edge at x 28 and covers 26 to 30, so this pixel
    // lies inside it.
    EXPECT_EQ(pixels.at(28, 128), (Pixel{0, 0, 255, 255}));  // stroked
    EXPECT_EQ(pixels.at(10, 10).alpha, 0);                   // outside
}
