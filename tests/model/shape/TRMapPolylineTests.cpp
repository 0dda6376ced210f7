/*
 * Checks polylines, polygons and two-point lines as map shapes: regions and crossings of the
 * antimeridian, encoding, styles, drawing into a canvas and thumbnails, hit tests and snapping,
 * and the texts for callouts and sharing. The helpers turn longitudes or coordinates into a
 * coordinate list and wrap it in a shape, which then answers from that list. Drawn results are
 * read back as pixels, and hit tests work in map points with small rects around a projected
 * coordinate. The last test draws on one thread while another replaces the line, so the shape's
 * list is shared state there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "PolyShapeTestSupport.h"
#include "foundation/image/KSImage.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRItemRegistry.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"

using namespace polyshape_test;

namespace {

std::shared_ptr<TRCoordinateList> listOf(const std::vector<TRLocationCoordinate>& points,
                                         uint8_t geometry = TRCoordinateListGeometryLine) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, geometry, uint32_t(points.size()));
}

// The points share one latitude, so the line is horizontal on the map. That makes the expected
// rows, angles and latitudes easy to state.
std::shared_ptr<TRMapPolyline> lineThrough(const std::vector<double>& longitudes,
                                           double latitude = 10) {
    std::vector<TRLocationCoordinate> points;
    for (double lng : longitudes)
        points.push_back({latitude, lng});
    return std::make_shared<TRMapPolyline>(listOf(points));
}

TRMapPoint mapPointOf(double latitude, double longitude) {
    return TRMapPointForCoordinate({latitude, longitude});
}

// The hit test reads its mode from an options dictionary: 1 asks for the area, 2 for the outline,
// and 0 leaves the choice to the shape's display mode.
platform::Dictionary modeOptions(uint8_t mode) {
    return {{TRMapItemInteractModeKey, platform::Value(mode)}};
}

} // namespace

TEST(TRMapPolyline, WithoutAListThereIsNothing) {
    // Built without a list, so each call below has to cope with its absence instead of reading
    // through it.
    TRMapPolyline line;
    EXPECT_EQ(line.pointCount(), 0u);
    EXPECT_EQ(line.recordCoordinateType(), TRCoordinateTypeInvalid);
    TRCoordinateStatistics stats = line.caculateStatics();
    EXPECT_EQ(stats.distance, 0);
    EXPECT_EQ(stats.minAltitude, -100000.0f);
    EXPECT_EQ(line.newPathForBoundingDrawRectSkipPointPointCount({0, 0, 10, 10}, 1, nullptr),
              nullptr);
    auto canvas = makeCanvas();
    EXPECT_FALSE(line.drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        canvas.get(), {0, 0, 256, 256}, 3, KSColorNone, KSColorNone, 0, 1));
    EXPECT_EQ(line.directionAngleOfPointAtIndex(0), 0);
    EXPECT_FALSE(line.encodedCoordinatesData());
    EXPECT_EQ(line.displayMode(), TRShapeDisplayModeStroke);
    EXPECT_TRUE(line.isLineShape());
    EXPECT_EQ(line.dashPattern(), TRLineDashStyleDot);
}

TEST(TRMapPolyline, OnePointIsNotDrawn) {
    // The list exists but holds no segment, so drawing answers no and leaves the canvas untouched.
    auto line = lineThrough({20});
    auto canvas = makeCanvas();
    EXPECT_FALSE(line->drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        canvas.get(), {0, 0, 256, 256}, 3, KSColorNone, KSColorNone, 0, 1));
    EXPECT_TRUE(pixelsOf(*canvas).isBlank());
}

TEST(TRMapPolyline, NoLineColourWithoutFillAnswersNo) {
    auto line = lineThrough({20, 30});
    // KSColorNone as a drawing argument means the shape's own colour is used, as the drawing of
    // the polygon with a hole shows. The line's own colour must therefore be cleared too before
    // there is nothing to draw with.
    line->setLineColor(KSColorNone);
    auto canvas = makeCanvas();
    // The rect has no height because the line is horizontal; that alone must not be taken for an
    // empty shape.
    EXPECT_FALSE(line->drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        canvas.get(), {20, 100, 216, 0}, 3, KSColorNone, KSColorNone, 0, 1));
    EXPECT_TRUE(pixelsOf(*canvas).isBlank());
}

TEST(TRMapPolyline, AntimeridianRegionsAndCrossCounts) {
    // Longitudes are followed the short way round: from 100 to -160 is 100 degrees east, so the
    // line goes on to 200. The second line spans 0 to 400, more than a full turn, so its region is
    // the whole width and one crossing is counted. The first only steps from 170 to 190: its
    // region has west greater than east and no crossing is counted.
    struct Case {
        std::vector<double> longitudes;
        double west, east;
        uint8_t left, right;
    } cases[] = {
        {{170, -170}, 170, -170, 0, 0},
        {{0, 100, -160, -60, 40}, -180, 180, 0, 1}, // 0, 100, 200, 300, 400
        {{0, -100, 160, 60, -40}, -180, 180, 1, 0}, // 0, -100, -200, -300, -400
        {{10, 20}, 10, 20, 0, 0},
    };
    for (const Case& c : cases) {
        auto line = lineThrough(c.longitudes);
        TRCoordinateRegion region = line->recordBoundingRegion();
        EXPECT_DOUBLE_EQ(region.southwest.longitude, c.west) << c.longitudes.size();
        EXPECT_DOUBLE_EQ(region.northeast.longitude, c.east) << c.longitudes.size();
        EXPECT_EQ(line->crossLeftBounderCount(), c.left);
        EXPECT_EQ(line->crossRightBounderCount(), c.right);
        // The path is broken exactly when a crossing is counted on either side, so the short line
        // over the antimeridian is drawn in one piece.
        EXPECT_EQ(line->breakPathIfOutOfBound(), c.left + c.right > 0);
        EXPECT_EQ(line->recordBoundingRegionType(), TRCoordinateTypeReal);
    }
    // The recorded region asked afresh keeps the cross counts alone.
    auto line = lineThrough({0, 100, -160, -60, 40});
    EXPECT_EQ(line->recordedDataRegion(), TRCoordinateRegionMake(10, -180, 10, 180));
}

TEST(TRMapPolyline, CalloutAtTheMiddlePoint) {
    auto line = lineThrough({10, 20, 30, 40});
    TRLocationCoordinate c = line->coordinate();
    EXPECT_NEAR(c.latitude, 10, 1e-9);
    // The callout sits on a point of the line, here index 2 with longitude 30, and not at the
    // middle of the extent, which would be 25.
    EXPECT_NEAR(c.longitude, 30, 1e-9); // index floor(4 x 0.5)
}

TEST(TRMapPolyline, BlobRoundTripAndCentreMove) {
    auto line = lineThrough({10, 20, 30});
    std::optional<platform::Bytes> blob = line->encodedCoordinatesData();
    ASSERT_TRUE(blob);
    TRMapPolyline copy;
    // The coordinate type is handed over beside the blob and has to be the one the points were
    // encoded in.
    copy.setCoordinatesWithDataCoordinateType(*blob, TRCoordinateTypeReal);
    EXPECT_EQ(copy.pointCount(), 3u);
    // Encoding the copy again must give the same bytes, so nothing is lost or reordered on the
    // way.
    EXPECT_EQ(copy.encodedCoordinatesData(), blob);
    EXPECT_EQ(copy.coordinateList()->geometryType(), TRCoordinateListGeometryLine);

    // The centre moves from (10, 20) to (12, 25), so each point shifts by 2 degrees of latitude
    // and 5 of longitude: 10 to 30 becomes 15 to 35.
    copy.setCoordinatesWithNewCenter({{12, 25}, TRCoordinateTypeReal});
    TRCoordinateRegion moved = copy.recordBoundingRegion();
    EXPECT_NEAR(moved.southwest.longitude, 15, 1e-6);
    EXPECT_NEAR(moved.northeast.longitude, 35, 1e-6);
    EXPECT_NEAR(moved.southwest.latitude, 12, 1e-6);

    copy.reverseCoordinates();
    EXPECT_NEAR(copy.coordinateList()->firstRecordCoordinate().longitude, 35, 1e-6);
}

TEST(TRMapPolyline, DirectionAngleOfTheLastPointIsThatOfTheOneBefore) {
    auto line = lineThrough({10, 20, 30});
    // The angle is measured on the flat map from due east, so west is M_PI. This differs from the
    // following heading, which counts from north.
    EXPECT_NEAR(line->directionAngleOfPointAtIndex(0), 0, 1e-9); // due east
    EXPECT_DOUBLE_EQ(line->directionAngleOfPointAtIndex(2), line->directionAngleOfPointAtIndex(1));
    // Index 3 is past the end and answers 0, the same value as due east. A caller has to check the
    // index itself to tell the two apart.
    EXPECT_EQ(line->directionAngleOfPointAtIndex(3), 0);
    auto west = lineThrough({30, 20});
    EXPECT_NEAR(west->directionAngleOfPointAtIndex(0), M_PI, 1e-9);
}

TEST(TRMapPolyline, LineEndMarkerRadiusByZoomLevel) {
    ScreenScale screen(1);
    // The radius is 4 at level 3, 6 at level 16 and 8 at level 19. Between 16 and 19 it grows
    // evenly, so level 17 gives 6 + 2 x 1/3.
    struct Case {
        int64_t level;
        double radius;
    } cases[] = {{16, 6}, {3, 4}, {19, 8}, {17, 6 + 2.0 / 3}};
    for (const Case& c : cases)
        EXPECT_NEAR(TRMapPolyline::lineEndsMarkerRadiusForStandardZoomScale(
                        TRZoomScaleForZoomLevel(c.level)),
                    c.radius, 1e-9)
            << c.level;
}

TEST(TRMapPolyline, EncodedLabelStylesUseTheLineIds) {
    auto line = lineThrough({10, 20});
    TRStyleDictionary styles = line->encodedStyles();
    EXPECT_TRUE(styles.count(TRFeatureStyleIDLineLabelColor));
    EXPECT_TRUE(styles.count(TRFeatureStyleIDLineLabelSize));
    // The shape's label size ID belongs to polygons. A line has to ignore it and keep its scale of
    // 1; only the line's own ID changes it.
    line->setStyleOfIDWithEncodedStyleValue(TRFeatureStyleIDShapeLabelSize, platform::Value(3.0));
    EXPECT_FLOAT_EQ(line->labelScale(), 1.0f);
    line->setStyleOfIDWithEncodedStyleValue(TRFeatureStyleIDLineLabelSize, platform::Value(3.0));
    EXPECT_FLOAT_EQ(line->labelScale(), 3.0f);
}

TEST(TRMapPolyline, WhiteLineIsDrawnNearWhiteInTheThumbnail) {
    ScreenScale screen(1);
    auto line = lineThrough({10, 20});
    // The top byte is the opacity and runs to 100, which is 0x64, so this is opaque white. The
    // pixel comes out as 250, a little darker than the colour set.
    line->setLineColor(0x64FFFFFF);
    std::shared_ptr<KSImage> image = line->contentThumbnailForSize(64, 64);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->pixelWidth(), 64u);
    // A horizontal line through the middle, 3 points wide.
    const uint8_t* p = image->pixelAt(32, 31);
    EXPECT_EQ(p[0], 250);
    EXPECT_EQ(p[1], 250);
    EXPECT_EQ(p[2], 250);
    EXPECT_EQ(p[3], 255);
    // Its own colour otherwise.
    line->setLineColor(KSColorMake(255, 0, 0, 100));
    image = line->contentThumbnailForSize(64, 64);
    // The pointer is fetched again because the earlier one belonged to the image just replaced.
    p = image->pixelAt(32, 31);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
}

TEST(TRMapPolyline, ThumbnailWidthsAreClamped) {
    // Zero and negative widths count as not set and give 2. Other widths are held between 1 and 3,
    // so 0.5 becomes 1 and 12 becomes 3.
    struct Case {
        double width, thumbnail;
    } cases[] = {{0, 2}, {-3, 2}, {0.5, 1}, {2, 2}, {3, 3}, {12, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(TRMapShape::thumbnailLineWidthForLineWidth(c.width), c.thumbnail) << c.width;
}

TEST(TRMapPolyline, OutlineHitsAndSnapping) {
    auto line = lineThrough({10, 20});
    TRMapPoint onLine = mapPointOf(10, 15);
    TRMapPoint joint{};
    // The centre lies 50 map points off the line and the rect reaches 100 to each side, so the
    // line runs through it. The joint point must lie on the line, not at the centre of the query.
    TRMapRect query = TRMapRectMakeWithCenterAndSize({onLine.x, onLine.y + 50}, {200, 200});
    EXPECT_TRUE(line->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        query, 1, TRCurrentMapProjectionID.load(), &joint, nullptr));
    EXPECT_NEAR(joint.y, onLine.y, 1);

    TRMapPoint snap{};
    // At zoom scale 1 the snap size counts in map points: 50 is within 200 and snaps onto the
    // line, while 5000 is out of reach.
    EXPECT_TRUE(line->findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(
        {onLine.x, onLine.y + 50}, 200, 1, &snap));
    EXPECT_NEAR(snap.y, onLine.y, 1);
    EXPECT_FALSE(line->findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt(
        {onLine.x, onLine.y + 5000}, 200, 1, &snap));
}

TEST(TRMapPolyline, HitsOnTheCopiesOfALineWindingRoundTheEarth) {
    auto line = lineThrough({0, 100, -160, -60, 40}); // ends at 400 = 40
    ASSERT_EQ(line->crossRightBounderCount(), 1);
    // The joint point comes back inside the world.
    TRMapPoint p = mapPointOf(10, 30);
    TRMapRect query = TRMapRectMakeWithCenterAndSize(p, {100, 100});
    TRMapPoint joint{};
    EXPECT_TRUE(line->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        query, 1, TRCurrentMapProjectionID.load(), &joint, nullptr));
    EXPECT_GE(joint.x, 0);
    EXPECT_LT(joint.x, TRMapWorldLength);
}

TEST(TRMapPolygon, DefaultsAndFixedAnswers) {
    TRMapPolygon polygon;
    EXPECT_EQ(polygon.displayMode(), TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    EXPECT_TRUE(polygon.isClosedShape());
    EXPECT_FALSE(polygon.isLineShape());
    EXPECT_TRUE(polygon.closeSubpath());
    EXPECT_FALSE(polygon.breakPathIfOutOfBound());
    EXPECT_EQ(polygon.dashPattern(), TRLineDashStyleDash);
    // The polygon gives its own answer and must not inherit the line's: 2 is accepted by the line
    // and refused here.
    EXPECT_TRUE(polygon.canBeAssociatedWithClassType(3));
    EXPECT_TRUE(polygon.canBeAssociatedWithClassType(4));
    EXPECT_FALSE(polygon.canBeAssociatedWithClassType(2));
    EXPECT_TRUE(TRMapPolyline().canBeAssociatedWithClassType(2));
    TRStyleDictionary styles = polygon.encodedStyles();
    // A polygon stores its label style under the shape IDs, where a line uses the line IDs.
    EXPECT_TRUE(styles.count(TRFeatureStyleIDShapeLabelColor));
}

TEST(TRMapPolygon, PolygonForRegionIsTheSixPointRing) {
    auto polygon = TRMapPolygon::polygonForRegionType(TRCoordinateRegionMake(10, 20, 11, 22),
                                                      TRCoordinateTypeReal);
    auto list = polygon->coordinateList();
    ASSERT_EQ(list->count(), 6u);
    EXPECT_EQ(list->geometryType(), TRCoordinateListGeometryPolygon);
    // The ring starts at the north-east corner and goes by the south edge to the west and back
    // along the north edge. Both long edges are split at 21, so each step covers half the width.
    // For a region 300 degrees wide that is 150, below the 180 at which the short way round would
    // flip. The first point is not repeated at the end.
    const TRLocationCoordinate want[6] = {{11, 22}, {10, 22}, {10, 21},
                                          {10, 20}, {11, 20}, {11, 21}};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(list->recordCoordinateAtIndex(i).latitude, want[i].latitude, 1e-9) << i;
        EXPECT_NEAR(list->recordCoordinateAtIndex(i).longitude, want[i].longitude, 1e-9) << i;
    }
    // One degree of latitude is about 111 km and two of longitude at 10.5 N about 219 km, which
    // makes some 2.4e10 square metres.
    EXPECT_GT(polygon->areaInSquarMeters(), 2.3e10);
}

namespace {

// A square from 0..10 N, 0..10 E with a hole over 4..6 N, 4..6 E.
std::shared_ptr<TRMapPolygon> squareWithHole() {
    std::vector<TRLocationCoordinate> outer{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    // The hole runs in the same direction as the outer ring, so it cannot be told from it by its
    // winding. Filling and hit tests have to leave it out because it lies inside the other ring.
    std::vector<TRLocationCoordinate> hole{{4, 4}, {4, 6}, {6, 6}, {6, 4}};
    auto list = listOf(outer, TRCoordinateListGeometryPolygon);
    // The hole becomes a second segment of the same list, so the polygon still has a single
    // coordinate list.
    list->addCoordinateListAsSegment(listOf(hole, TRCoordinateListGeometryPolygon).get());
    return std::make_shared<TRMapPolygon>(list);
}

} // namespace

TEST(TRMapPolygon, ContainsPointsOutsideItsHoles) {
    auto polygon = squareWithHole();
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    // (2, 2) lies between the outer ring and the hole, (5, 5) in the hole and (20, 20) outside
    // both.
    EXPECT_TRUE(polygon->containsPointOfProjectionID(mapPointOf(2, 2), projection));
    EXPECT_FALSE(polygon->containsPointOfProjectionID(mapPointOf(5, 5), projection));
    EXPECT_FALSE(polygon->containsPointOfProjectionID(mapPointOf(20, 20), projection));
}

TEST(TRMapPolygon, AreaAndOutlineHitModes) {
    auto polygon = squareWithHole();
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    // The rects are only 100 map points wide, so the first two touch no outline and the third lies
    // across the east edge. Each can then be hit in one way only.
    TRMapRect inside = TRMapRectMakeWithCenterAndSize(mapPointOf(2, 2), {100, 100});
    TRMapRect inHole = TRMapRectMakeWithCenterAndSize(mapPointOf(5, 5), {100, 100});
    TRMapRect onEdge = TRMapRectMakeWithCenterAndSize(mapPointOf(5, 10), {100, 100});
    platform::Dictionary area = modeOptions(1), snap = modeOptions(2), none = modeOptions(0);
    auto hits = [&](const TRMapRect& rect, const platform::Dictionary* options) {
        return polygon->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
            rect, 1, projection, nullptr, options);
    };
    // Filled: mode 0 (or none) tests the area.
    EXPECT_TRUE(hits(inside, nullptr));
    EXPECT_TRUE(hits(inside, &none));
    // No part of the rect is filled and no outline runs through it, so the area test must fail
    // inside the hole.
    EXPECT_FALSE(hits(inHole, nullptr));
    EXPECT_TRUE(hits(onEdge, nullptr));
    // Mode 2: only the outline.
    EXPECT_FALSE(hits(inside, &snap));
    EXPECT_TRUE(hits(onEdge, &snap));
    // Not filled: the outline, unless mode 1 asks for the area.
    polygon->setDisplayMode(TRShapeDisplayModeStroke);
    EXPECT_FALSE(hits(inside, nullptr));
    EXPECT_TRUE(hits(inside, &area));
}

TEST(TRMapPolygon, HoleIsLeftUnfilledWhenDrawn) {
    auto polygon = squareWithHole();
    polygon->setFillColor(KSColorMake(0, 255, 0, 100));
    // Without the stroke only the fill can colour a pixel, so the blank centre really shows the
    // hole.
    polygon->setDisplayMode(TRShapeDisplayModeFill);
    auto canvas = makeCanvas();
    // The bounding rect is a square in map points: the canvas.
    ASSERT_TRUE(polygon->drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        canvas.get(), {0, 0, 256, 256}, 3, KSColorNone, KSColorNone, 0, 1));
    Pixels px = pixelsOf(*canvas);
    // The 10 degrees fill 256 pixels, about 25.6 each. Pixel (20, 236) is less than one degree
    // from the south-west corner and so in the fill; (128, 128) is about (5, 5), in the middle of
    // the hole.
    EXPECT_TRUE(near(px.at(20, 236), {0, 255, 0, 255}));
    EXPECT_EQ(px.at(128, 128)[3], 0);
}

TEST(TRMapLine, TwoPointLine) {
    TRMapLine line({10, 20}, {11, 21}, TRCoordinateTypeReal);
    ASSERT_EQ(line.pointCount(), 2u);
    EXPECT_EQ(line.coordinateList()->geometryType(), TRCoordinateListGeometryLine);
    // One degree each way is about 111 by 109 km, so the diagonal is near 155 km.
    EXPECT_GT(line.distanceInMeters(), 150000);
    // Both ends are replaced at once and the length has to follow: one degree along the equator is
    // about 111 km.
    line.setStartCoordinateEndCoordinateCoordinateType({0, 0}, {0, 1}, TRCoordinateTypeReal);
    EXPECT_NEAR(line.distanceInMeters(), 111000, 1000);
}

TEST(TRMapPolyline, RegisteredForTheLineAndPolygonTypes) {
    EXPECT_EQ(TRItemClassOfType(TRItemTypePolyline), &TRUserPolyline::classObject());
    EXPECT_EQ(TRItemClassOfType(TRItemTypePolygon), &TRUserPolygon::classObject());
    // A plain line is no stored kind of its own.
    EXPECT_EQ(TRItemTypeOfClass(TRMapLine::classObject()), 0u);
    // What the registry makes for the polygon type must also be usable as a TRMapPolygon, since it
    // comes back as a general item.
    auto made = TRItemClassOfType(TRItemTypePolygon)->make();
    EXPECT_NE(std::dynamic_pointer_cast<TRMapPolygon>(made), nullptr);
}

TEST(TRMapPolyline, CalloutSubtitleAddsTheLength) {
    auto line = lineThrough({0, 1}, 0);
    line->setSubtitle(std::string("Trail"));
    std::optional<std::string> subtitle = line->subtitleForViewItemCallout();
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->rfind("Trail\n", 0), 0u) << *subtitle;
    // "Trail" and the line break are 6 characters; anything beyond them is the length text.
    EXPECT_GT(subtitle->size(), 6u);
    TRMapPolyline empty;
    // With neither a subtitle nor a length there is no text at all, rather than an empty one.
    EXPECT_FALSE(empty.subtitleForViewItemCallout());
}

namespace {

// The share properties are keyed by the translated titles, so the tests have to look them up
// through the same translation.
std::string localizedKey(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

TEST(TRMapPolyline, ShareTextsOfATimedTrack) {
    std::vector<TRLocationCoordinate> points{{47, 11}, {47.01, 11}, {47.02, 11.01}};
    // The track climbs by 60 and falls by 20, and its times are 600 s apart. It therefore has what
    // the altitude, climb, duration and speed entries need.
    std::vector<float> altitudes{500, 560, 540};
    std::vector<double> times{1.7e9, 1.7e9 + 600, 1.7e9 + 1200};
    TRMapPolyline track(
        TRCoordinateList::
            init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(),
                TRCoordinateListGeometryLine, 3));
    platform::Dictionary properties = track.propertiesForShare();
    for (const char* key :
         {"Detail_Title_Distance", "GPSTrack_Start_Time", "GPSTrack_Stop_Time",
          "Detail_Title_Duration", "Detail_Title_AvgSpeed", "Detail_Title_MaxAltitude",
          "Detail_Title_MinAltitude", "Detail_Title_TotalClimbUp", "Detail_Title_KeyPointCount"})
        EXPECT_TRUE(properties.count(localizedKey(key))) << key;
    EXPECT_FALSE(properties.count(localizedKey("Detail_Title_Area")));
    EXPECT_EQ(properties[localizedKey("Detail_Title_KeyPointCount")].stringValue(), "3");

    std::string text = track.formatedSimpleDescription();
    std::optional<std::string> length = TRShapeDistanceText(track.distanceInMeters());
    ASSERT_TRUE(length);
    // The description opens with the bare length, without a title before it.
    EXPECT_EQ(text.rfind(*length, 0), 0u) << text;
    // Parts on one line are joined by ", ", and no such separator may be left hanging before a
    // line break.
    EXPECT_EQ(text.find(", \n"), std::string::npos) << text;
    EXPECT_NE(text.find('\n'), std::string::npos);
    EXPECT_EQ(track.formatedSMSDescription(), text);
}

TEST(TRMapPolyline, ShareTextsOfAPolygon) {
    auto polygon = TRMapPolygon::polygonForRegionType(TRCoordinateRegionMake(10, 20, 11, 22),
                                                      TRCoordinateTypeReal);
    platform::Dictionary properties = polygon->propertiesForShare();
    for (const char* key :
         {"Detail_Title_RegionSize", "Detail_Title_Perimeter", "Detail_Title_Area"})
        EXPECT_TRUE(properties.count(localizedKey(key))) << key;
    EXPECT_FALSE(properties.count(localizedKey("Detail_Title_Distance")));
    std::string text = polygon->formatedSimpleDescription();
    // A polygon's description opens with the title of the region size, where a line's opens with
    // its length.
    EXPECT_EQ(text.rfind(localizedKey("Detail_Title_RegionSize"), 0), 0u) << text;
    EXPECT_NE(text.find(localizedKey("Detail_Title_Area")), std::string::npos);
    // The callout shows the area.
    std::optional<std::string> subtitle = polygon->subtitleForViewItemCallout();
    ASSERT_TRUE(subtitle);
    // No subtitle was set, so the area stands alone, without a line break before it.
    EXPECT_EQ(subtitle, TRShapeAreaText(polygon->areaInSquarMeters()));
}

TEST(TRMapPolyline, DrawingWhileTheMainThreadReplacesTheLine) {
    auto line = lineThrough({10, 20, 30});
    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    std::thread renderer([&] {
        // The canvas belongs to the drawing thread; only the line and the two atomics are shared
        // with the main thread.
        auto canvas = makeCanvas();
        while (!stop.load()) {
            line->drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
                canvas.get(), {0, 0, 256, 256}, 3, KSColorNone, KSColorNone, 0, 1);
            line->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 256, 256}, 1, nullptr);
            draws.fetch_add(1);
        }
    });
    // Goes on until there have been both 200 replacements and 5 draws. A fixed count could be over
    // before the renderer has started, and the test would then prove nothing.
    for (int i = 0; i < 200 || draws.load() < 5; ++i) {
        // Each new list has three points again, so the count at the end is 3 whichever replacement
        // came last.
        line->setCoordinateList(
            lineThrough({double(i % 50), 40, double(60 + i % 7)})->coordinateList());
        // A second change right after the first, so a draw may also fall between the two.
        line->reverseCoordinates();
    }
    // The flag has to be set before the join, as the renderer leaves its loop only when it sees
    // it. The join in turn must come before the locals it uses by reference go away.
    stop.store(true);
    renderer.join();
    EXPECT_EQ(line->pointCount(), 3u);
}
