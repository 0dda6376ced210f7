/*
 * Checks a circle given by centre and radius in metres: the ring of points it makes, the curves
 * drawn through them, its measures, hit tests, handles and use from several threads. Tests build
 * one through circle() and read its coordinate list or its path. With n as the count in a
 * quadrant, a ring has 4 * (n + 1) key points running north, west, south, east, and many expected
 * numbers follow from that. worstRadiusError turns a path back into coordinates and gives the
 * accuracy tests one figure to limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "AreaShapeTestSupport.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/measure/TRSphereMeasures.h"
#include "model/shape/TRCircleBlob.h"
#include "model/shape/TRMapCircle.h"
#include "platform/Bundle.h"

using namespace area_shape_test;

namespace {

std::shared_ptr<TRMapCircle> circle(double latitude, double longitude, double radius) {
    return std::make_shared<TRMapCircle>(
        TRCoordinate2D{{latitude, longitude}, TRCoordinateTypeReal}, radius);
}

platform::Rect rectOf(const TRMapRect& r) {
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// The point of a cubic curve at t.
platform::Point cubicAt(platform::Point p0, platform::Point p1, platform::Point p2,
                        platform::Point p3, double t) {
    double u = 1 - t;
    auto mix = [&](double a, double b, double c, double d) {
        return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    };
    return {mix(p0.x, p1.x, p2.x, p3.x), mix(p0.y, p1.y, p2.y, p3.y)};
}

// The largest relative error of the radius along the drawn curves,
// with the path in map points.
double worstRadiusError(const TRMapCircle& c) {
    // Drawing into the circle's own bounding rect makes the scale 1, so path points are map points
    // and can be converted back to latitude and longitude.
    TRMapRect bounds = c.boundingMapRect();
    auto path = c.newPathForBoundingDrawRectSkipPointPointCount(rectOf(bounds), 0, nullptr);
    // A missing path yields infinity, so an EXPECT_LT on the result fails instead of passing with
    // an error of 0.
    if (!path)
        return INFINITY;
    double worst = 0;
    platform::Point current{};
    for (const auto& e : path->elements()) {
        if (e.type == platform::Path::ElementType::MoveTo) {
            current = e.points[0];
        } else if (e.type == platform::Path::ElementType::CurveTo) {
            // The ends of a curve are ring points already; the error shows between them, so three
            // inner points are sampled. At t = 0.5 the weights in cubicAt are 1/8, 3/8, 3/8 and
            // 1/8.
            for (double t : {0.25, 0.5, 0.75}) {
                platform::Point p = cubicAt(current, e.points[0], e.points[1], e.points[2], t);
                TRLocationCoordinate at = TRCoordinateForMapPoint({p.x, p.y});
                // Rings are made on the sphere of 6371000 m.
                double d = TRCentralAngleBetweenCoordinates(c.recordCenterCoordinate().latlng, at) *
                           6371000;
                worst = std::max(worst, std::fabs(d - c.radiusInMeters()) / c.radiusInMeters());
            }
            // A CurveTo holds only its two handles and its end, so the end must be kept as the
            // start of the next curve.
            current = e.points[2];
        }
    }
    return worst;
}

} // namespace

TEST(MapCircle, RingDensityByRadiusAndLatitude) {
    struct Case {
        double radius, latitude;
        uint32_t n;
    };
    // Cases sit on both sides of the limits: 10000 m gives 0, 10000.5 m gives 1. Latitude raises
    // the count too, whatever its sign: 9000 m gives 1 at 56 and at -56, and a circle of 1 m gets
    // 8 at latitude 80. The two effects are not added up: 100000 m at 59.9 gives 1, not 2.
    const Case cases[] = {{5000, 40, 0},   {10000, 55.9, 0}, {10000.5, 0, 1}, {9000, 56, 1},
                          {9000, -56, 1},  {100001, 0, 2},   {150000, 10, 2}, {150000, 63, 3},
                          {200001, 0, 3},  {500001, 0, 4},   {1000001, 0, 5}, {2000001, 0, 6},
                          {3000001, 0, 7}, {4000001, 0, 8},  {1, 80, 8},      {1, -79.99, 7},
                          {1, 70, 5},      {100000, 59.9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " m at " << c.latitude);
        EXPECT_EQ(TRMapCircleCountInQuadrantForRadius(c.radius, c.latitude), c.n);
    }
}

TEST(MapCircle, NewCircle) {
    // A circle without centre and radius has no ring: the list is null, key points are 0 and there
    // is no path, while the count in a quadrant already reads 2.
    TRMapCircle c;
    EXPECT_EQ(c.displayMode(), TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    EXPECT_EQ(c.countInQuadrant(), 2u);
    EXPECT_TRUE(c.enableSlopeAssist());
    EXPECT_EQ(c.dashPattern(), TRLineDashStyleDash);
    EXPECT_EQ(c.coordinateList(), nullptr);
    EXPECT_EQ(c.keyPointsCount(), 0u);
    EXPECT_EQ(c.regionID(), 0u);
    EXPECT_TRUE(c.canBeAssociatedWithClassType(4));
    EXPECT_TRUE(c.canBeAssociatedWithClassType(5));
    EXPECT_FALSE(c.canBeAssociatedWithClassType(6));
    EXPECT_EQ(c.newPathForBoundingDrawRectSkipPointPointCount({0, 0, 10, 10}, 0, nullptr), nullptr);
}

TEST(MapCircle, SmallCircleIsFourPointsDrawnWithTheQuarterFactor) {
    auto c = circle(40, 10, 5000);
    EXPECT_EQ(c->countInQuadrant(), 0u);
    EXPECT_FALSE(c->enableSlopeAssist());
    ASSERT_NE(c->coordinateList(), nullptr);
    EXPECT_EQ(c->coordinateList()->count(), 4u);
    EXPECT_EQ(c->keyPointsCount(), 4u);
    // North, west, south, east.
    const TRLocationCoordinate* p = c->coordinateList()->recordCoordinates();
    EXPECT_GT(p[0].latitude, 40);
    EXPECT_LT(p[1].longitude, 10);
    EXPECT_LT(p[2].latitude, 40);
    EXPECT_GT(p[3].longitude, 10);
    // West shares the centre's latitude. A point found by heading due west along a great circle
    // would end slightly south of it.
    EXPECT_NEAR(p[1].latitude, 40, 1e-9);

    platform::Rect draw{0, 0, 100, 100};
    uint64_t count = 0;
    auto path = c->newPathForBoundingDrawRectSkipPointPointCount(draw, 0, &count);
    ASSERT_NE(path, nullptr);
    // Four key points are counted as 4 + 1 = 5, as the last curve comes back to the north point.
    EXPECT_EQ(count, 5u);
    const auto& e = path->elements();
    ASSERT_EQ(e.size(), 6u);
    platform::Point n = e[0].points[0], w = e[1].points[2];
    EXPECT_NEAR(n.x, 50, 1e-6);
    EXPECT_NEAR(n.y, 0, 1e-6);
    EXPECT_NEAR(w.x, 0, 1e-6);
    // In a 100 x 100 rect the first handle lies on the north point's row, 0.5522847498308 of the
    // way to the west side, so near x = 50 - 50 * 0.552 = 22.4. That factor, 4/3 * (sqrt(2) - 1),
    // makes a cubic curve approximate a quarter circle.
    EXPECT_NEAR(e[1].points[0].x, n.x - (n.x - w.x) * 0.5522847498308, 1e-9);
    EXPECT_NEAR(e[1].points[0].y, n.y, 1e-9);
    EXPECT_LT(worstRadiusError(*c), 0.002);
}

TEST(MapCircle, MidSizedCircleHasTwelveKeyPointsAndSideRings) {
    auto c = circle(10, 20, 150000);
    EXPECT_EQ(c->countInQuadrant(), 2u);
    EXPECT_TRUE(c->enableSlopeAssist());
    EXPECT_EQ(c->keyPointsCount(), 12u);
    // The list holds three coordinates for each key point, 3 * 12 = 36. The path counts 2 * 12 + 1
    // = 25, unlike the 4 + 1 of the small circle without side rings.
    EXPECT_EQ(c->coordinateList()->count(), 36u);
    uint64_t count = 0;
    auto path = c->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 100, 100}, 0, &count);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(count, 25u);
    EXPECT_LT(worstRadiusError(*c), 0.001);
    // The callout is the north point.
    EXPECT_EQ(c->calloutCoordinate().latlng, c->coordinateList()->recordCoordinateAtIndex(0));
}

TEST(MapCircle, LargeAndHighCirclesFollowTheSphere) {
    // 3500000 m is more than half a radian on the sphere, and at latitude 70 Mercator stretches
    // the ring unevenly, so the limit is 1 percent here against 0.1 and 0.2 percent for the
    // smaller circles above.
    for (auto [latitude, radius] :
         {std::pair{0.0, 3500000.0}, std::pair{70.0, 600000.0}, std::pair{-45.0, 2500000.0}}) {
        SCOPED_TRACE(latitude);
        auto c = circle(latitude, 100, radius);
        EXPECT_LT(worstRadiusError(*c), 0.01);
    }
}

TEST(MapCircle, CircleReachingPastLatitude85IsShrunk) {
    // 2000000 m would reach about 18 degrees north of latitude 80. The radius is cut to the 5
    // degrees left up to 85, so the latitude span is 10, and the encoded data holds the cut
    // radius, not the given one.
    auto c = circle(80, 0, 2000000);
    EXPECT_NEAR(c->radiusInMeters(), 5 * TRMetersPerLatitudeDegree(), 1e-6);
    EXPECT_NEAR(c->coordinateList()->recordCoordinateAtIndex(0).latitude, 85, 1e-9);
    EXPECT_NEAR(c->latitudeSpan(), 10, 1e-9);
    TRLocationCoordinate centre;
    double stored = 0;
    ASSERT_TRUE(TRCircleDecodeData(*c->encodedCoordinatesData(), &centre, &stored));
    EXPECT_EQ(stored, c->radiusInMeters());
}

TEST(MapCircle, PerimeterAndAreaOfTheSphericalCap) {
    auto c = circle(48, 11, 100000);
    // 100000 / 6371000 is about 0.0157. A ring at that angle from the centre has the radius R *
    // sin(angle), slightly less than the 100000 m measured along the surface.
    double angle = 100000 / 6371000.0; // the cap's half angle
    EXPECT_NEAR(c->distanceInMeters(), 2 * M_PI * 6371000 * std::sin(angle), 1);
    EXPECT_NEAR(c->areaInSquarMeters(), 2 * M_PI * 6371000.0 * 6371000.0 * (1 - std::cos(angle)),
                1e3);
    EXPECT_DOUBLE_EQ(c->distanceInMeters(), TRCirclePerimeterForLatitudeSpan(c->latitudeSpan()));
}

TEST(MapCircle, CircleThatCannotBeMadeKeepsItsNumbersAndCoversTheWorld) {
    ErrorLog log;
    // Latitude 86 lies past the limit of 85, so no ring is made. The log has to exist before the
    // circle, as the message comes during construction.
    auto c = circle(86, 10, 1000);
    EXPECT_TRUE(log.contains("Can not init circle for coordinate(86.000000, 10.000000)"));
    EXPECT_EQ(c->coordinateList(), nullptr);
    EXPECT_EQ(c->recordBoundingRegion(), TRCoordinateRegionWholeEarth);
    EXPECT_EQ(c->recordBoundingRegionType(), TRCoordinateTypeReal);
    EXPECT_EQ(c->calloutCoordinate(), TRCoordinate2DInvalid);
    // Written back as read.
    EXPECT_EQ(hexOf(*c->encodedCoordinatesData()), hexOf(TRCircleEncodedData({86, 10}, 1000)));
}

TEST(MapCircle, CoordinateTypeChangesWithoutConversion) {
    auto c = circle(39.9, 116.4, 1000);
    // Setting the type only relabels the numbers, in the centre, the list and the region alike.
    // Conversion happens when another type is asked for, so the last check expects different
    // numbers for the same place.
    c->setRecordCoordinateType(TRCoordinateTypeGCJ02);
    EXPECT_EQ(c->recordCenterCoordinate(), (TRCoordinate2D{{39.9, 116.4}, TRCoordinateTypeGCJ02}));
    EXPECT_EQ(c->coordinateList()->recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(c->recordBoundingRegionType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(c->regionID(), TRRegionIDMainlandChina);
    TRCoordinate2D real = c->recordCenterCoordinateOfType(TRCoordinateTypeReal);
    EXPECT_EQ(real.type, TRCoordinateTypeReal);
    EXPECT_NE(real.latlng, c->recordCenterCoordinate().latlng);
}

TEST(MapCircle, PointsOnTheCircleAsAPolygon) {
    auto c = circle(10, 20, 150000);
    // 4 * (3 + 1) = 16 points, whatever the circle's own count of 2. With 0 the four ends remain,
    // and a circle without a ring gives null.
    auto list = c->coordinateListForPointsOnCircleWithCountInQuadrant(3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 16u);
    EXPECT_EQ(list->geometryType(), TRCoordinateListGeometryPolygon);
    EXPECT_EQ(c->coordinateListForPointsOnCircleWithCountInQuadrant(0)->count(), 4u);
    EXPECT_EQ(TRMapCircle().coordinateListForPointsOnCircleWithCountInQuadrant(2), nullptr);
}

TEST(MapCircle, HandlesStandOnTheirSides) {
    auto c = circle(10, 20, 150000);
    // The order is north, west, south, east, centre; the drag tests below pick handles by these
    // indexes.
    TRControlPointArray handles = c->initialControlPointsForReadOnly(false);
    ASSERT_EQ(handles.size(), 5u);
    auto title = [](const char* key) {
        return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
    };
    EXPECT_EQ(handles[0]->title(), title("MapAct_Control_Point_Title_North"));
    EXPECT_EQ(handles[1]->title(), title("MapAct_Control_Point_Title_West"));
    EXPECT_GT(handles[0]->recordCoordinate().latlng.latitude, 10);
    EXPECT_LT(handles[1]->recordCoordinate().latlng.longitude, 20);
    EXPECT_NEAR(handles[1]->recordCoordinate().latlng.latitude, 10, 1e-9);
    EXPECT_LT(handles[2]->recordCoordinate().latlng.latitude, 10);
    EXPECT_GT(handles[3]->recordCoordinate().latlng.longitude, 20);
    EXPECT_EQ(handles[4]->recordCoordinate().latlng, TRLocationCoordinateMake(10, 20));
}

TEST(MapCircle, DraggingTheNorthHandleSetsTheRadius) {
    auto c = circle(48, 11, 100);
    TRControlPointArray handles = c->initialControlPointsForReadOnly(false);
    TRLocationCoordinate north = TRCoordinateAtDistanceAndAzimuth({48, 11}, 0, 500);
    drag(handles[0], north.latitude, north.longitude);
    EditReport report;
    EXPECT_TRUE(c->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles,
                                                                    report.completion()));
    EXPECT_NEAR(c->radiusInMeters(), 500, 1e-6);
    EXPECT_EQ(report.calls, 1);
    // A new radius moves the other sides as well, so all five handles are reported, and the rect
    // to redraw has to cover the grown circle.
    EXPECT_EQ(report.changed.size(), 5u);
    EXPECT_NEAR(handles[0]->recordCoordinate().latlng.latitude,
                c->coordinateList()->recordCoordinateAtIndex(0).latitude, 1e-12);
    EXPECT_TRUE(TRMapRectContainsRect(report.rect, c->boundingMapRect()));

    // Onto the centre: refused, nothing reported.
    drag(handles[0], 48, 11);
    EditReport refused;
    EXPECT_FALSE(c->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles,
                                                                     refused.completion()));
    EXPECT_EQ(refused.calls, 0);
    EXPECT_NEAR(c->radiusInMeters(), 500, 1e-6);
}

TEST(MapCircle, DraggingTheCentreMovesTheCircle) {
    auto c = circle(48, 11, 1000);
    TRControlPointArray handles = c->initialControlPointsForReadOnly(false);
    drag(handles[4], 50, 12);
    EXPECT_TRUE(c->editWithControlPointAtZoomScaleInArrayCompletion(handles[4], 1, handles, {}));
    EXPECT_EQ(c->recordCenterCoordinate().latlng, TRLocationCoordinateMake(50, 12));
    EXPECT_EQ(c->radiusInMeters(), 1000);
    EXPECT_GT(handles[0]->recordCoordinate().latlng.latitude, 50);

    // Without its fifth handle the array is refused, even though the handle passed for the edit is
    // still in it.
    handles.pop_back();
    EXPECT_FALSE(c->editWithControlPointAtZoomScaleInArrayCompletion(handles[0], 1, handles, {}));
}

TEST(MapCircle, HitTestsAndSnapping) {
    auto c = circle(48, 11, 10000);
    TRMapProjectionID projection = TRMapProjectionIDWebMercator;
    TRMapPoint centre = TRMapPointForCoordinate({48, 11});
    // A small rect about the centre touches only the inside. It is a hit by default, but not with
    // the options from interactMode(2), where the outline has to be touched.
    TRMapRect inside = TRMapRectMakeWithCenterAndSize(centre, {50, 50});
    platform::Dictionary snap = interactMode(2);
    TRMapPoint joint{};
    EXPECT_TRUE(c->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, projection, &joint, nullptr));
    EXPECT_FALSE(c->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        inside, 1, projection, &joint, &snap));

    uint32_t k = c->keyPointsCount();
    // Key points start north and run by the west, so east stands at three quarters of the ring:
    // with k = 4 that is index 3.
    TRMapPoint east =
        TRMapPointForCoordinate(c->coordinateList()->recordCoordinateAtIndex(3 * k / 4));
    TRMapRect onEdge = TRMapRectMakeWithCenterAndSize(east, {50, 50});
    EXPECT_TRUE(c->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        onEdge, 1, projection, &joint, &snap));
    EXPECT_NEAR(joint.x, east.x, 50);
    EXPECT_NEAR(joint.y, east.y, 50);

    // A point just outside the east side snaps onto the outline (measured on
    // the ellipsoid, some 30 m outside the ring made on the sphere).
    TRMapPoint snapped{};
    EXPECT_TRUE(c->findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt({east.x + 10, east.y},
                                                                          1000, 1, &snapped));
    EXPECT_NEAR(TRMetersBetweenCoordinatesOnEllipsoid({48, 11}, TRCoordinateForMapPoint(snapped)),
                10000, 1);
    EXPECT_FALSE(c->findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt({east.x + 3000, east.y},
                                                                           1000, 1, &snapped));
}

TEST(MapCircle, CircleAcrossTheAntimeridianIsDrawnWhole) {
    // 100 km is about 0.9 degrees at the equator, so from 179.9 the circle ends near -179.2. A
    // path broken at the seam would show up as a large radius error.
    auto c = circle(0, 179.9, 100000);
    TRCoordinateRegion region = c->recordBoundingRegion();
    EXPECT_TRUE(TRCoordinateRegionCrossesAntimeridian(region));
    EXPECT_EQ(c->crossLeftBounderCount(), 0);
    EXPECT_EQ(c->crossRightBounderCount(), 0);
    EXPECT_LT(worstRadiusError(*c), 0.001);
}

TEST(MapCircle, CurveHandlesFollowTheProjection) {
    auto c = circle(39.9, 116.4, 300000);
    ProjectionSwitch web(TRMapProjectionIDWebMercator);
    auto mercator = c->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 100, 100}, 0, nullptr);
    ProjectionSwitch china(TRMapProjectionIDWebMercatorChina);
    auto offset = c->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 100, 100}, 0, nullptr);
    ASSERT_NE(mercator, nullptr);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(mercator->elements().size(), offset->elements().size());
}

TEST(MapCircle, PathsBuiltOnManyThreadsAgree) {
    auto c = circle(60, 30, 800000);
    auto first = c->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 256, 256}, 0, nullptr);
    ASSERT_NE(first, nullptr);
    std::vector<std::thread> threads;
    // One int per thread, sized before the threads start, so each thread writes its own element
    // and needs no lock.
    std::vector<int> same(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Another projection makes the handles be rebuilt meanwhile.
                if (t % 2)
                    c->updateAllControlPointsBuffersForProjection(
                        i % 2 ? TRMapProjectionIDWebMercatorChina : TRMapProjectionIDWebMercator);
                auto path =
                    c->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 256, 256}, 0, nullptr);
                // A null path counts as a mismatch. Elements are compared exactly, so handles
                // taken from the other projection's rebuild would be noticed.
                same[t] += path && path->elements() == first->elements();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(same[t], 50);
}

TEST(MapCircle, DrawnWhileTheRadiusChanges) {
    auto c = circle(60, 30, 800000);
    constexpr int kRenderers = 3, kDraws = 100;
    std::atomic<int> finished{0};
    std::vector<std::thread> renderers;
    std::vector<int> drawn(kRenderers, 0);
    for (int t = 0; t < kRenderers; ++t) {
        renderers.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i) {
                // Renderers hold the read lock around everything they read.
                c->lockForReading();
                // The bounds, the path and its count are taken under one lock, so they belong to
                // the same ring.
                TRMapRect bounds = c->boundingMapRect();
                uint64_t count = 0;
                auto path =
                    c->newPathForBoundingDrawRectSkipPointPointCount({0, 0, 64, 64}, 0, &count);
                c->unlock();
                // The count is twice the key points plus one: 20 give 41 and 12 give 25. A null
                // path or an even count would mean that a ring was seen half changed.
                drawn[t] += path && !TRMapRectIsNull(bounds) && count >= 5 && count % 2 == 1;
            }
            // The loop below keeps changing the radius until the three renderers have counted
            // themselves here, so drawing and changing overlap.
            ++finished;
        });
    }
    // Rings of 20 and of 12 key points in turn.
    for (int i = 0; finished.load() < kRenderers; ++i)
        c->setRecordCenterCoordinate2DRadiusInMeters({{60, 30}, TRCoordinateTypeReal},
                                                     i % 2 ? 800000 : 5000);
    for (auto& thread : renderers)
        thread.join();
    for (int t = 0; t < kRenderers; ++t)
        EXPECT_EQ(drawn[t], kDraws);
}
