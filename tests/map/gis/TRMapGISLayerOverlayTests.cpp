// The GIS layer as an overlay over a real store: class answers, bounds,
// single updates, reloads, drawing elements and hit tests.

#include <gtest/gtest.h>

#include <algorithm>

#include "geometry/tiles/TRTileMath.h"
#include "map/gis/GISLayerTestSupport.h"
#include "map/query/TRMapGeometryQueries.h"
#include "platform/Format.h"
#include "support/GeometryTestSupport.h"

using namespace tervio::test;

namespace {

// A zoom scale where one screen unit is one map point: margins are easy
// to count.
const double kScale = TRMapPointsPerScreenPointAtZoomScale(1.0);

std::set<uint64_t> idsOf(const std::vector<std::shared_ptr<TRMapItem>>& items) {
    std::set<uint64_t> ids;
    for (const auto& item : items)
        ids.insert(item->itemID());
    return ids;
}

TRMapRect around(const TRMapRect& r, double half) {
    return TRMapRect{{TRMapRectGetMidX(r) - half, TRMapRectGetMidY(r) - half},
                     {2 * half, 2 * half}};
}

class GISLayerOverlayTest : public GISLayerStoreTest {};

TEST(TRMapGISLayerClass, PreferTypesFitGeometryTypes) {
    const std::pair<uint64_t, TRMapGISLayerGeometryType> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},
                                                                    {4, 3}, {5, 0}, {6, 0}};
    for (auto [prefer, geo] : cases)
        EXPECT_EQ(TRMapGISLayer::geoTypeCanApplyFeatureClassOfPreferType(prefer), geo) << prefer;
    EXPECT_EQ(TRMapGISLayer::allValidGeometryTypes(),
              (std::set<TRMapGISLayerGeometryType>{1, 2, 3}));
    EXPECT_EQ(TRMapGISLayer::titleOfGeometryType(4), std::nullopt);
}

TEST(TRMapGISLayerClass, UndefinedLayerRefusesEveryClassWithALogLine) {
    ErrorLogCapture log;
    TRMapGISLayer layer;
    for (uint8_t type : {1, 2, 3, 4})
        EXPECT_FALSE(layer.canBeAssociatedWithClassType(type));
    EXPECT_TRUE(log.contains("geoType_ != TRMapGISLayerGeometryTypeUndefined")) << log.text();
}

TEST(TRMapGISLayerClass, RenderRectGrowsByTheGeometrysMargin) {
    TRMapRect rect{{1000, 1000}, {10, 20}};
    const std::pair<TRMapGISLayerGeometryType, double> cases[] = {
        {0, 0}, {1, 100}, {2, 50}, {3, 50}};
    for (auto [type, growth] : cases) {
        TRMapGISLayer layer;
        layer.setGeoType(type);
        double m = growth * TRMapPointsPerScreenPointAtZoomScale(kScale);
        EXPECT_EQ(layer.renderMapRectForUpdateRectAtStandardZoomScale(rect, kScale),
                  (TRMapRect{{1000 - m / 2, 1000 - m / 2}, {10 + m, 20 + m}}))
            << int(type);
        EXPECT_TRUE(TRMapRectIsNull(
            layer.renderMapRectForUpdateRectAtStandardZoomScale(TRMapRectNull, kScale)));
    }
}

TEST_F(GISLayerOverlayTest, BoundingRectContainsTheWorldAndTheFeatures) {
    auto layer = addLayer(TRMapGISLayerGeometryTypeCurve);
    EXPECT_TRUE(TRMapRectContainsRect(
        layer->boundingMapRectForProjection(TRMapProjectionIDWebMercator), TRMapRectWorld));
    // A line across the antimeridian runs past the right edge of the world.
    addLine(layer, {{10, 179}, {11, -179}});
    addLine(layer, {{-60, 0}, {-59, 1}});
    layer->setIsBoundingRegionChanged(false);
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    TRMapRect features = layer->unionMapRect();
    EXPECT_GT(TRMapRectGetMaxX(features), TRMapWorldLength);
    EXPECT_TRUE(layer->isBoundingRegionChanged());
    TRMapRect bounds = layer->boundingMapRectForProjection(TRMapProjectionIDWebMercator);
    EXPECT_TRUE(TRMapRectContainsRect(bounds, TRMapRectWorld));
    EXPECT_TRUE(TRMapRectContainsRect(bounds, features));
    EXPECT_EQ(layer->accurateBoundingMapRect(), features);
}

TEST_F(GISLayerOverlayTest, SingleUpdatesAnswerTheRectToRedraw) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    auto a = addPoint(layer, 10, 10);
    auto b = addPoint(layer, 20, 20);
    // Before the first load there is no projection to compute a rect in.
    EXPECT_TRUE(TRMapRectIsNull(layer->updateFeatureOfItemIDFromMapItem(a->itemID(), a)));
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    ASSERT_EQ(layer->countOfFeatures(), 2u);

    // A nil item removes the member and answers its old rect; the union
    // shrinks to the rest.
    EXPECT_EQ(layer->updateFeatureOfItemIDFromMapItem(a->itemID(), nullptr), pointRect(10, 10));
    EXPECT_FALSE(layer->existsMemberOfID(a->itemID()));
    EXPECT_EQ(layer->unionMapRect(), pointRect(20, 20));
    // Unknown members and id 0 answer the null rect and change nothing.
    EXPECT_TRUE(TRMapRectIsNull(layer->updateFeatureOfItemIDFromMapItem(a->itemID(), nullptr)));
    EXPECT_TRUE(TRMapRectIsNull(layer->updateFeatureOfItemIDFromMapItem(0, nullptr)));
    EXPECT_TRUE(TRMapRectIsNull(layer->updateFeatureOfItemIDFromMapItem(b->itemID(), a)));
    EXPECT_EQ(layer->countOfFeatures(), 1u);

    // Adding back answers its rect and widens the union.
    EXPECT_EQ(layer->updateFeatureOfItemIDFromMapItem(a->itemID(), a), pointRect(10, 10));
    EXPECT_EQ(layer->unionMapRect(), TRMapRectNearestUnion(pointRect(10, 10), pointRect(20, 20)));
    // Moving answers both places.
    b->setRecordCoordinateRecordType({30, 30}, TRCoordinateTypeReal);
    EXPECT_EQ(layer->updateFeatureOfItemIDFromMapItem(b->itemID(), b),
              TRMapRectNearestUnion(pointRect(20, 20), pointRect(30, 30)));
    EXPECT_EQ(layer->boundingMapRectForFeatureOfID(b->itemID()), pointRect(30, 30));
    // A line is no feature of a point layer: it is treated as removal.
    auto line = std::make_shared<TRUserPolyline>(listOf({{1, 1}, {2, 2}}, 2));
    line->setItemID(b->itemID());
    EXPECT_EQ(layer->updateFeatureOfItemIDFromMapItem(b->itemID(), line), pointRect(30, 30));
    EXPECT_EQ(layer->allSubitemIDs(), (platform::IndexSet{a->itemID()}));

    // From the store: a member deleted there goes, one moved there moves.
    exec(KSFormat("UPDATE t_place SET latitude = 40, longitude = 40 WHERE item_id = %llu",
                  (unsigned long long)a->itemID()));
    EXPECT_EQ(layer->updateFeatureOfItemID(a->itemID()),
              TRMapRectNearestUnion(pointRect(10, 10), pointRect(40, 40)));
    exec(KSFormat("DELETE FROM t_place WHERE item_id = %llu", (unsigned long long)a->itemID()));
    EXPECT_EQ(layer->updateFeatureOfItemID(a->itemID()), pointRect(40, 40));
    EXPECT_EQ(layer->countOfFeatures(), 0u);
    EXPECT_EQ(layer->allSubitemIDs(), std::nullopt);
}

// A line whose geometry, once asked for, lets a reload to another
// projection slip in, as a reload on another thread may.
class ReloadingLine : public TRUserPolyline {
public:
    using TRUserPolyline::TRUserPolyline;
    TRCoordinateRegionWithType recordBoundingRegionWithType() const override {
        if (auto layer = layer_.lock()) {
            layer_.reset();
            layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDEPSG4326, false);
        }
        return TRUserPolyline::recordBoundingRegionWithType();
    }
    mutable std::weak_ptr<TRMapGISLayer> layer_;
};

TEST_F(GISLayerOverlayTest, UpdateDuringAReloadKeepsTheRectOfTheNewProjection) {
    auto layer = addLayer(TRMapGISLayerGeometryTypeCurve);
    auto line = addLine(layer, {{10, 10}, {11, 11}});
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    auto moved = std::make_shared<ReloadingLine>(listOf({{20, 20}, {22, 23}}, 2));
    moved->setItemID(line->itemID());
    moved->layer_ = layer;

    auto rect4326 = [](const TRCoordinateRegion& region) {
        TRMapRect rect = TRMapRectForCoordinateRegionInProjection(
            TRCoordinateTypeReal, TRMapProjectionIDEPSG4326, 0, region);
        TRMapRectNormalize(rect);
        return rect;
    };
    TRMapRect before = rect4326({{10, 10}, {11, 11}});
    TRMapRect after = rect4326({{20, 20}, {22, 23}});

    EXPECT_EQ(layer->updateFeatureOfItemIDFromMapItem(line->itemID(), moved),
              TRMapRectNearestUnion(before, after));
    EXPECT_EQ(layer->unionProjectionID(), TRMapProjectionIDEPSG4326);
    EXPECT_EQ(layer->boundingMapRectForFeatureOfID(line->itemID()), after);
}

TEST_F(GISLayerOverlayTest, ReloadForTheSameProjectionReadsNothing) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    addPoint(layer, 48, 11);
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    ASSERT_EQ(layer->countOfFeatures(), 1u);
    TRMapRect before = layer->unionMapRect();
    // The store changes behind the layer's back: only a read would see it.
    addPoint(layer, 49, 12);
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    EXPECT_EQ(layer->countOfFeatures(), 1u);
    // Outside China the Chinese Web Mercator shows the same places: only
    // the projection changes.
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercatorChina, true);
    EXPECT_EQ(layer->countOfFeatures(), 1u);
    EXPECT_EQ(layer->unionProjectionID(), TRMapProjectionIDWebMercatorChina);
    EXPECT_EQ(layer->unionMapRect(), before);
    // Without skipping, or for a projection that places them elsewhere, the
    // store is read.
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercatorChina, false);
    EXPECT_EQ(layer->countOfFeatures(), 2u);
    addPoint(layer, 50, 13);
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDEPSG4326, true);
    EXPECT_EQ(layer->countOfFeatures(), 3u);
    EXPECT_EQ(layer->unionProjectionID(), TRMapProjectionIDEPSG4326);
    // Projection 0 empties the list.
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDUndefined, true);
    EXPECT_EQ(layer->countOfFeatures(), 0u);
    EXPECT_EQ(layer->unionProjectionID(), TRMapProjectionIDUndefined);
}

TEST_F(GISLayerOverlayTest, HitTestsStopAtMaxCount) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    std::set<uint64_t> all;
    for (int i = 0; i < 4; ++i)
        all.insert(addPoint(layer, 45 + i * 0.001, 7)->itemID());
    auto far = addPoint(layer, -45, 7);
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    TRMapRect rect = TRMapRectNearestUnion(pointRect(45, 7), pointRect(45.003, 7));
    auto hits = [&](int64_t maxCount) {
        return layer
            ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
                rect, kScale, false, false, maxCount);
    };
    EXPECT_TRUE(hits(0).empty());
    EXPECT_EQ(idsOf(hits(-1)), all);
    EXPECT_EQ(hits(2).size(), 2u);
    EXPECT_EQ(hits(10).size(), 4u);
    EXPECT_FALSE(idsOf(hits(-1)).count(far->itemID()));
    // Members come with the layer's look and their layer id.
    for (const auto& item : hits(-1))
        EXPECT_EQ(item->GISLayerID(), layer->itemID());
    // A null rect, or features of another projection than the map's, hit
    // nothing.
    EXPECT_TRUE(
        layer
            ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
                TRMapRectNull, kScale, false, false, -1)
            .empty());
    TRCurrentMapProjectionID.store(TRMapProjectionIDEPSG4326);
    EXPECT_TRUE(hits(-1).empty());
}

TEST_F(GISLayerOverlayTest, PointHitsReachTheMarginAroundAFeature) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    auto point = addPoint(layer, 30, 30);
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    TRMapRect at = pointRect(30, 30);
    // 30 screen units of growth: 15 on each side at this scale.
    const std::pair<double, bool> cases[] = {{14, true}, {15, true}, {16, false}, {40, false}};
    for (auto [offset, hit] : cases) {
        TRMapRect rect{{at.origin.x + offset, at.origin.y}, {1, 1}};
        auto items =
            layer->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
                rect, kScale, false, false, -1);
        EXPECT_EQ(!items.empty(), hit) << offset;
        auto points = layer->allPointsInMapRectAtStandardZoomScaleMaxCount(rect, kScale, 0);
        EXPECT_EQ(!points.empty(), hit) << offset;
    }
    auto points = layer->allPointsInMapRectAtStandardZoomScaleMaxCount(around(at, 2), kScale, 0);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->featureID(), point->itemID());
    EXPECT_EQ(points[0]->mapPoint(), at.origin);
    // The member being edited is drawn where the editor has it.
    auto edited = std::make_shared<TRUserPlacemark>();
    edited->setItemID(point->itemID());
    edited->setRecordCoordinateRecordType({31, 31}, TRCoordinateTypeReal);
    layer->setEditingItem(edited);
    points = layer->allPointsInMapRectAtStandardZoomScaleMaxCount(around(at, 2), kScale, 0);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->mapPoint(), pointRect(31, 31).origin);
    auto items =
        layer->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
            around(at, 2), kScale, false, false, -1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], edited);
    // Shape elements are for line and polygon layers only.
    EXPECT_TRUE(
        layer->allPolyShapesInMapRectAtStandardZoomScaleMaxCount(around(at, 2), kScale, 0).empty());
}

TEST_F(GISLayerOverlayTest, AccurateGeometryKeepsOnlyLinesThatMeetTheRect) {
    auto layer = addLayer(TRMapGISLayerGeometryTypeCurve);
    // A diagonal: the rect near the bounding box's corner misses the line.
    auto line = addLine(layer, {{0, 0}, {10, 10}});
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    TRMapRect corner = around(pointRect(9.5, 0.5), 100);
    // Half way along the line in map points (Mercator is not linear in
    // latitude).
    TRMapPoint a = pointRect(0, 0).origin, b = pointRect(10, 10).origin;
    TRMapRect onLine = around(TRMapRect{{(a.x + b.x) / 2, (a.y + b.y) / 2}, {0, 0}}, 100);
    auto hits = [&](const TRMapRect& rect, bool accurate, TRMapPoint* joint) {
        return layer
            ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCountJointAtAccurateGeometry(
                rect, kScale, false, false, -1, joint, accurate);
    };
    EXPECT_EQ(hits(corner, false, nullptr).size(), 1u);
    EXPECT_TRUE(hits(corner, true, nullptr).empty());
    TRMapPoint joint{-1, -1};
    auto found = hits(onLine, true, &joint);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->itemID(), line->itemID());
    EXPECT_TRUE(TRMapRectContainsPoint(onLine, joint));
    // The same rect one world to the east meets the same line.
    TRMapRect east = onLine;
    east.origin.x += TRMapWorldLength;
    EXPECT_EQ(hits(east, true, nullptr).size(), 1u);
    // A render layer's hit test takes over once attached.
    layer->setAccurateHitTest(
        [](const TRMapItem&, const TRMapRect&, double, TRMapPoint*) { return false; });
    EXPECT_TRUE(hits(onLine, true, nullptr).empty());

    auto shapes = layer->allPolyShapesInMapRectAtStandardZoomScaleMaxCount(onLine, kScale, 0);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0]->featureID(), line->itemID());
    ASSERT_TRUE(shapes[0]->coordinateList());
    EXPECT_EQ(shapes[0]->coordinateList()->count(), 2u);
    EXPECT_EQ(shapes[0]->boundingMapRect(), regionRect(0, 0, 10, 10));
}

TEST_F(GISLayerOverlayTest, PolygonsContainingAPoint) {
    auto polygons = addLayer(TRMapGISLayerGeometryTypeSurface);
    auto square = addPolygon(polygons, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}});
    auto triangle = addPolygon(polygons, {{0, 0}, {0, 10}, {10, 0}, {0, 0}});
    polygons->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    auto idsAt = [&](double lat, double lng, int64_t maxCount) {
        std::set<uint64_t> ids;
        for (const auto& p :
             polygons->allPolygonContainsPointMaxCount(pointRect(lat, lng).origin, maxCount))
            ids.insert(p->itemID());
        return ids;
    };
    EXPECT_EQ(idsAt(2, 2, -1), (std::set<uint64_t>{square->itemID(), triangle->itemID()}));
    EXPECT_EQ(idsAt(8, 8, -1), (std::set<uint64_t>{square->itemID()}));
    EXPECT_EQ(idsAt(2, 2, 1).size(), 1u);
    EXPECT_TRUE(idsAt(20, 20, -1).empty());
    auto found = polygons->findPolygonContainsCoordinate({{8, 8}, TRCoordinateTypeReal});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->itemID(), square->itemID());
    EXPECT_TRUE(found->isDisplayModeMaskEnable(TRShapeDisplayModeFill));
    EXPECT_FALSE(polygons->findPolygonContainsCoordinate({{8, 8}, TRCoordinateTypeInvalid}));

    // Point and line layers hold no polygons.
    auto points = addLayer(TRMapGISLayerGeometryTypePoint);
    addPoint(points, 2, 2);
    points->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    EXPECT_TRUE(points->allPolygonContainsPointMaxCount(pointRect(2, 2).origin, -1).empty());
    auto lines = addLayer(TRMapGISLayerGeometryTypeCurve);
    addLine(lines, {{0, 0}, {10, 10}});
    lines->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    EXPECT_TRUE(lines->allPolygonContainsPointMaxCount(pointRect(5, 5).origin, -1).empty());
}

TEST_F(GISLayerOverlayTest, LayerHitTestAndJoint) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    addPoint(layer, 0, 0);
    addPoint(layer, 10, 10);
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    TRMapRect own = layer->unionMapRect();
    TRMapPoint centre{TRMapRectGetMidX(own), TRMapRectGetMidY(own)};
    TRMapPoint joint;
    // A rect holding the whole layer joins at its centre.
    EXPECT_TRUE(layer->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        around(own, own.size.width + own.size.height + 1000), kScale, TRMapProjectionIDWebMercator,
        &joint, nullptr));
    EXPECT_EQ(joint, centre);
    // A rect over the left edge joins on the outline.
    TRMapRect edge = around(TRMapRect{{own.origin.x, centre.y}, {0, 0}}, 50);
    EXPECT_TRUE(layer->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        edge, kScale, TRMapProjectionIDWebMercator, &joint, nullptr));
    EXPECT_TRUE(TRMapRectContainsPoint(edge, joint));
    // Snapping never hits a layer.
    platform::Dictionary snap{{TRMapItemInteractModeKey, platform::Value(int32_t(2))}};
    EXPECT_FALSE(layer->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        edge, kScale, TRMapProjectionIDWebMercator, nullptr, &snap));
    TRMapRect outside = around(pointRect(-20, -20), 50);
    EXPECT_FALSE(layer->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        outside, kScale, TRMapProjectionIDWebMercator, nullptr, nullptr));
}

} // namespace

namespace {

// The map's geometry queries see the members of point layers.
TEST_F(GISLayerOverlayTest, ItemsAlongALineIncludeLayerMembers) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    auto near = addPoint(layer, 10.0002, 0.5);
    addPoint(layer, 12, 0.5); // far from the line
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    auto route = std::make_shared<TRMapPolyline>(listOf({{10, 0}, {10, 1}}, 2));
    route->setItemID(99);
    auto found = TRItemsAlongPolyline({layer}, route, 100, 1);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0]->itemID(), near->itemID());
}

} // namespace
