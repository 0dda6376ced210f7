// Render threads ask a layer for drawing elements and hit tests while other
// threads reload it, update single members and write the store in
// transactions that update the layer too. Everything must finish (no lock
// order inversion) and leave the layer agreeing with the store. Run by hand
// under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "map/gis/GISLayerTestSupport.h"
#include "platform/Format.h"

using namespace tervio::test;

namespace {

constexpr int kRounds = 60;
const double kScale = 1.0 / 64;

class GISLayerConcurrencyTest : public GISLayerStoreTest {};

TEST_F(GISLayerConcurrencyTest, ElementsAndHitTestsDuringReloadsUpdatesAndTransactions) {
    auto points = addLayer(TRMapGISLayerGeometryTypePoint);
    auto lines = addLayer(TRMapGISLayerGeometryTypeCurve);
    std::vector<std::shared_ptr<TRUserPlacemark>> placed;
    for (int i = 0; i < 40; ++i)
        placed.push_back(addPoint(points, 47 + i * 0.01, 8 + i * 0.01));
    for (int i = 0; i < 10; ++i)
        addLine(lines, {{47 + i * 0.05, 8}, {47.5, 8.5 + i * 0.01}});
    points->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    lines->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);
    TRMapRect area = TRMapRectNearestUnion(pointRect(46.9, 7.9), pointRect(48, 9));

    std::atomic<uint64_t> seen{0};
    auto render = [&] {
        for (int r = 0; r < kRounds; ++r) {
            seen += points->allPointsInMapRectAtStandardZoomScaleMaxCount(area, kScale, 0).size();
            seen +=
                lines->allPolyShapesInMapRectAtStandardZoomScaleMaxCount(area, kScale, 5).size();
            seen +=
                points
                    ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
                        area, kScale, true, true, 3)
                    .size();
            TRMapPoint joint;
            seen +=
                lines
                    ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCountJointAtAccurateGeometry(
                        area, kScale, false, false, 2, &joint, true)
                    .size();
            seen += points->countOfFeatures() + (points->allSubitemIDs() ? 1 : 0);
            // The anchor moves with every change of the union.
            seen += TRLocationCoordinateIsValid(points->coordinate()) ? 1 : 0;
            seen +=
                TRMapRectIsNull(points->boundingMapRectForProjection(TRMapProjectionIDWebMercator))
                    ? 0
                    : 1;
        }
    };
    auto reload = [&] {
        for (int r = 0; r < kRounds; ++r) {
            points->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator,
                                                                   false);
            lines->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator,
                                                                  r % 2 == 0);
        }
    };
    // Moves members in memory only, and re-reads them from the store.
    auto update = [&](int offset) {
        for (int r = 0; r < kRounds; ++r) {
            const auto& member = placed[size_t(r + offset) % placed.size()];
            auto moved = std::make_shared<TRUserPlacemark>();
            moved->setItemID(member->itemID());
            moved->setRecordCoordinateRecordType({47.2 + r * 0.001, 8.2}, TRCoordinateTypeReal);
            points->updateFeatureOfItemIDFromMapItem(member->itemID(), moved);
            points->updateFeatureOfItemID(member->itemID());
        }
    };
    // Adds members in store transactions that tell the layer within them.
    std::atomic<int> added{0};
    auto transact = [&](double longitude) {
        for (int r = 0; r < kRounds / 3; ++r) {
            auto point = std::make_shared<TRUserPlacemark>();
            point->setRecordCoordinateRecordType({47.6, longitude + r * 0.001},
                                                 TRCoordinateTypeReal);
            KSError error;
            bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                if (!dao.addMapItemToGISLayer(point, points, e))
                    return false;
                points->updateFeatureOfItemIDFromMapItem(point->itemID(), point);
                seen +=
                    points
                        ->allMapItemsInMapRectAtStandardZoomScaleExcludeInvisibleExcludeUntappableMaxCount(
                            area, kScale, false, false, 1)
                        .size();
                return true;
            });
            EXPECT_TRUE(ok) << error.description();
            ++added;
        }
    };

    std::vector<std::future<void>> threads;
    for (int i = 0; i < 3; ++i)
        threads.push_back(std::async(std::launch::async, render));
    threads.push_back(std::async(std::launch::async, reload));
    threads.push_back(std::async(std::launch::async, update, 0));
    threads.push_back(std::async(std::launch::async, update, 7));
    threads.push_back(std::async(std::launch::async, transact, 8.0));
    threads.push_back(std::async(std::launch::async, transact, 8.3));
    ASSERT_EQ(threads.size(), 8u);
    // A deadlock would hang every waiter: end the program with a message
    // instead of waiting for the test driver's time-out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (auto& thread : threads)
        if (thread.wait_until(deadline) != std::future_status::ready) {
            ADD_FAILURE() << "threads did not finish: lock order deadlock";
            std::_Exit(1);
        }
    for (auto& thread : threads)
        thread.get();
    EXPECT_GT(seen.load(), 0u);

    // Afterwards the layer agrees with the store.
    points->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, false);
    uint64_t stored = countOf(KSFormat("SELECT count(*) FROM t_place p, t_item i WHERE p.item_id "
                                       "= i.id AND i.parent_id = %llu",
                                       (unsigned long long)points->itemID()));
    EXPECT_EQ(stored, placed.size() + uint64_t(added.load()));
    EXPECT_EQ(points->countOfFeatures(), stored);
}

// The map reads the layer's anchor on its own thread while members move on
// another; the reader takes no other lock, so any read outside the layer's
// lock shows under ThreadSanitizer.
TEST_F(GISLayerConcurrencyTest, AnchorFollowsTheFeaturesWhileMembersMove) {
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    auto moving = addPoint(layer, 10, 10);
    addPoint(layer, 20, 30);
    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(TRMapProjectionIDWebMercator, true);

    auto move = std::async(std::launch::async, [&] {
        for (int r = 0; r < kRounds; ++r) {
            auto moved = std::make_shared<TRUserPlacemark>();
            moved->setItemID(moving->itemID());
            moved->setRecordCoordinateRecordType({-10 - r * 0.1, -20}, TRCoordinateTypeReal);
            layer->updateFeatureOfItemIDFromMapItem(moving->itemID(), moved);
        }
    });
    auto read = std::async(std::launch::async, [&] {
        int valid = 0;
        for (int r = 0; r < kRounds; ++r)
            valid += TRLocationCoordinateIsValid(layer->coordinate()) ? 1 : 0;
        return valid;
    });
    move.get();
    EXPECT_EQ(read.get(), kRounds);

    // The anchor is the centre of the features' union.
    TRMapRect features = layer->unionMapRect();
    TRLocationCoordinate centre =
        TRCoordinateForMapPoint({TRMapRectGetMidX(features), TRMapRectGetMidY(features)});
    TRLocationCoordinate anchor = layer->coordinate();
    EXPECT_NEAR(anchor.latitude, centre.latitude, 1e-9);
    EXPECT_NEAR(anchor.longitude, centre.longitude, 1e-9);
    EXPECT_LT(anchor.latitude, 10);
}

} // namespace
