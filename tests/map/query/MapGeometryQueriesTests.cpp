#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/query/TRMapGeometryQueries.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"

namespace {

using Items = std::vector<std::shared_ptr<TRMapItem>>;

std::shared_ptr<TRMapPolyline> lineThrough(const std::vector<TRLocationCoordinate>& points,
                                           uint64_t itemID = 0) {
    auto list = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, uint32_t(points.size()));
    auto line = std::make_shared<TRMapPolyline>(list);
    line->setItemID(itemID);
    return line;
}

std::shared_ptr<TRMapAnnotation> pointAt(double latitude, double longitude, uint64_t itemID) {
    auto point = std::make_shared<TRMapAnnotation>(TRLocationCoordinate{latitude, longitude},
                                                   TRCoordinateTypeReal, 0);
    point->setItemID(itemID);
    return point;
}

std::vector<uint64_t> idsOf(const std::optional<Items>& items) {
    std::vector<uint64_t> ids;
    if (items)
        for (const auto& item : *items)
            ids.push_back(item->itemID());
    return ids;
}

// Along latitude 10 from longitude 0 to 1, about 110 km; 0.0003 degrees of
// latitude are about 33 m.
const std::vector<TRLocationCoordinate> kRoute{{10, 0}, {10, 0.5}, {10, 1}};

} // namespace

TEST(TRItemsAlongPolyline, NothingToSearchIsNil) {
    Items some{pointAt(10, 0.5, 1)};
    EXPECT_FALSE(TRItemsAlongPolyline(some, lineThrough({{10, 0}}), 100, 1));
    EXPECT_FALSE(TRItemsAlongPolyline(some, nullptr, 100, 1));
    EXPECT_FALSE(TRItemsAlongPolyline({}, lineThrough(kRoute), 100, 1));
    // Something to search that finds nothing is an empty list.
    auto none = TRItemsAlongPolyline({pointAt(20, 20, 1)}, lineThrough(kRoute), 100, 1);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(TRItemsAlongPolyline, PointsWithinTheBuffer) {
    auto route = lineThrough(kRoute, 99);
    Items items{pointAt(10.0003, 0.3, 1), pointAt(10.01, 0.3, 2), pointAt(9.9997, 0.7, 3),
                pointAt(10, 1.03, 4), route};
    EXPECT_EQ(idsOf(TRItemsAlongPolyline(items, route, 100, 1)), (std::vector<uint64_t>{1, 3}));
    // A wider buffer takes the point 1.1 km away as well.
    EXPECT_EQ(idsOf(TRItemsAlongPolyline(items, route, 2000, 1)), (std::vector<uint64_t>{1, 2, 3}));
}

// Unsaved items share id 0 with an unsaved line and are still candidates.
TEST(TRItemsAlongPolyline, UnsavedItemsAreNotTheLine) {
    auto route = lineThrough(kRoute);
    auto found = TRItemsAlongPolyline({pointAt(10, 0.5, 0), route}, route, 100, 1);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_NE(found->front(), route);
}

TEST(TRItemsAlongPolyline, LinesByTheirTwoEnds) {
    auto route = lineThrough(kRoute, 99);
    // Both ends within the buffer, the middle 110 km away.
    auto detour = lineThrough({{10.0002, 0.2}, {11, 0.3}, {10.0002, 0.4}}, 1);
    // Only one end within it.
    auto branch = lineThrough({{10.0002, 0.6}, {11, 0.7}}, 2);
    // Along the route but both ends far.
    auto crossing = lineThrough({{9, 0.8}, {11, 0.8}}, 3);
    // The same line under another object: it is the line itself.
    auto same = lineThrough(kRoute, 99);
    EXPECT_EQ(idsOf(TRItemsAlongPolyline({detour, branch, crossing, same}, route, 100, 1)),
              (std::vector<uint64_t>{1}));
}

TEST(TRItemsAlongPolyline, OtherKindsAreSkipped) {
    auto route = lineThrough(kRoute, 99);
    auto circle = std::make_shared<TRMapCircle>(TRCoordinate2D{{10, 0.5}, 0}, 10);
    circle->setItemID(5);
    auto layer = std::make_shared<TRMapGISLayer>();
    layer->setGeoType(TRMapGISLayerGeometryTypePoint);
    layer->setItemID(6);
    auto found = TRItemsAlongPolyline({circle, layer, pointAt(10, 0.5, 1)}, route, 100, 1);
    EXPECT_EQ(idsOf(found), (std::vector<uint64_t>{1}));
}

TEST(TRItemsAlongPolyline, OrderedAlongTheLine) {
    auto route = lineThrough(kRoute, 99);
    // A point at vertex 1 sorts at index 1: after one just before it on the
    // first segment, before one just after it on the second.
    auto before = pointAt(10.0001, 0.49, 1);
    auto atVertex = pointAt(10, 0.5, 2);
    auto after = pointAt(10.0001, 0.51, 3);
    auto start = pointAt(10, 0.0001, 4);
    // A line from 0.9 back to 0.7 sorts just after its nearer end (0.7).
    auto back = lineThrough({{10.0001, 0.9}, {10.0001, 0.7}}, 5);
    EXPECT_EQ(idsOf(TRItemsAlongPolyline({after, back, atVertex, before, start}, route, 100, 1)),
              (std::vector<uint64_t>{4, 1, 2, 3, 5}));
}

// Equal positions: the exchanges decide. With B and A at the same spot and
// C before them, C is exchanged with B first, which puts A ahead of B.
TEST(TRItemsAlongPolyline, EqualPositionsFollowTheExchangeOrder) {
    auto route = lineThrough(kRoute, 99);
    auto b = pointAt(10, 0.6, 2);
    auto a = pointAt(10, 0.6, 1);
    auto c = pointAt(10, 0.2, 3);
    EXPECT_EQ(idsOf(TRItemsAlongPolyline({b, a, c}, route, 100, 1)),
              (std::vector<uint64_t>{3, 1, 2}));
    // Without something before them they keep their order.
    EXPECT_EQ(idsOf(TRItemsAlongPolyline({b, a}, route, 100, 1)), (std::vector<uint64_t>{2, 1}));
}

TEST(TRAnchorCoordinateOfItem, InvalidAsks) {
    auto point = pointAt(10, 20, 1);
    EXPECT_EQ(TRAnchorCoordinateOfItem(nullptr, 0, {10, 20}), TRLocationCoordinateInvalid);
    EXPECT_EQ(TRAnchorCoordinateOfItem(point, TRCoordinateTypeInvalid, {10, 20}),
              TRLocationCoordinateInvalid);
    EXPECT_EQ(TRAnchorCoordinateOfItem(lineThrough(kRoute), TRCoordinateTypeInvalid, {10, 0.5}),
              TRLocationCoordinateInvalid);
    EXPECT_EQ(TRAnchorCoordinateOfItem(point, 0, TRLocationCoordinateInvalid),
              TRLocationCoordinateInvalid);
    EXPECT_EQ(TRAnchorCoordinateOfItem(point, 0, {95, 0}), TRLocationCoordinateInvalid);
}

TEST(TRAnchorCoordinateOfItem, PointAndAreaCentre) {
    EXPECT_EQ(TRAnchorCoordinateOfItem(pointAt(10, 20, 1), 0, {0, 0}),
              (TRLocationCoordinate{10, 20}));
    auto rectangle = std::make_shared<TRMapRectangle>(TRCoordinateRegionMake(-1, 30, 1, 34),
                                                      TRCoordinateTypeReal);
    TRLocationCoordinate centre = TRAnchorCoordinateOfItem(rectangle, 0, {50, 50});
    EXPECT_NEAR(centre.latitude, 0, 1e-9);
    EXPECT_NEAR(centre.longitude, 32, 1e-9);
}

// Beside the third segment (latitude 11, longitudes 1 to 2) the anchor is
// the foot of the perpendicular on it.
TEST(TRAnchorCoordinateOfItem, NearestPointOfALine) {
    auto line = lineThrough({{10, 0}, {10, 1}, {11, 1}, {11, 2}});
    TRLocationCoordinate foot = TRAnchorCoordinateOfItem(line, 0, {11.2, 1.5});
    EXPECT_NEAR(foot.latitude, 11, 1e-7);
    EXPECT_NEAR(foot.longitude, 1.5, 1e-7);
    // Past the end: the last point.
    TRLocationCoordinate end = TRAnchorCoordinateOfItem(line, 0, {11, 3});
    EXPECT_NEAR(end.latitude, 11, 1e-7);
    EXPECT_NEAR(end.longitude, 2, 1e-7);
    EXPECT_EQ(TRAnchorCoordinateOfItem(std::make_shared<TRMapPolyline>(), 0, {11, 3}),
              TRLocationCoordinateInvalid);
}
