/*
 * Tests automatic grouping, in which close items share a group at a far zoom and part again at a
 * near one, flying in or out if they are in view. A regrouping runs asynchronously:
 * waitForRegroupings(n) waits for the total since the map was made, and draining the main queue
 * lets the follow-up work show items and start flights. Animation count 1 covers items flying out
 * of a group and count 2 those flying in; a regrouping waits for both to reach 0 or for a timeout.
 * The cluster search is also compared with a plain pairwise version.
 */
#include <gtest/gtest.h>

#include <random>

#include "ManagerTestSupport.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapAutoGroupingClusters.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapAnnotationGroup.h"

using namespace map_test;

namespace {

// The clustering as the items' rule reads: each seed asks every later item
// in turn, an absorbed item is replaced by the last one.
std::vector<TRMapAutoGroupingCluster> groupingPairwise(const TRMapItemArray& candidates,
                                                       double zoomScale) {
    std::vector<TRMapAutoGroupingCluster> clusters;
    TRMapItemArray a = candidates;
    size_t n = a.size();
    if (n < 2)
        return clusters;
    for (size_t i = 0; i < n; i++) {
        TRMapAutoGroupingCluster cluster;
        cluster.seed = i;
        std::shared_ptr<TRMapItem> c = a[i];
        // A seed that is a group becomes the target the others join and not a member, so a group
        // that attracts nothing yields no cluster.
        if (c->isGroup())
            cluster.group = c;
        else
            cluster.members.push_back(c);
        // There is no increment in the header: after an absorption slot j holds another candidate,
        // which has to be asked before moving on.
        for (size_t j = i + 1; j < n;) {
            std::shared_ptr<TRMapItem> d = a[j];
            const TRItemClass* named = nullptr;
            bool known = cluster.groupClass != nullptr;
            // The class is asked for until an absorbed item has named one; from then on it is
            // fixed for the cluster.
            if (!c->needAutoGroupWithItemGroupClassAtStandardZoomScale(d, known ? nullptr : &named,
                                                                       zoomScale)) {
                j++;
                continue;
            }
            if (!known && named)
                cluster.groupClass = named;
            // The first group found becomes the target. Further groups are absorbed as ordinary
            // members.
            if (!cluster.group && d->isGroup())
                cluster.group = d;
            else
                cluster.members.push_back(d);
            // The last candidate fills the gap, which settles the order of the members. If A
            // absorbs everything in A, B, C, D, then B leaves and D takes its slot, next D leaves
            // and C takes it, so the members are A, B, D, C.
            n--;
            if (j < n)
                a[j] = a[n];
        }
        // One member is enough to join an existing group, but a new group needs two.
        if (cluster.group ? !cluster.members.empty() : cluster.members.size() >= 2)
            clusters.push_back(std::move(cluster));
    }
    return clusters;
}

// A map whose zoom alternates between two levels at each regrouping, so
// that every regrouping forms or splits groups and makes animations; the
// animations end on the main queue a little later.
class GroupingTogglingMap : public RecordingMapViewManager {
public:
    void performAutoGroupingMapItemsAnimated(bool animated) override {
        // The zoom has to change before the base call, so that the pass works at the new level. A
        // count of 0 gives 18, a count of 1 gives 8.
        setZoomLevel(regroupings.load() % 2 == 0 ? 18 : 8);
        RecordingMapViewManager::performAutoGroupingMapItemsAnimated(animated);
    }
    void
    flyItemFromCoordinateToCoordinateCompletion(const std::shared_ptr<TRMapItem>& item,
                                                TRLocationCoordinate from, TRLocationCoordinate to,
                                                const TRMapFlyCompletion& completion) override {
        (void)item;
        (void)from;
        (void)to;
        // Calling the completion directly would end the flight while it is being started, and
        // waiting regroupings would find nothing to wait for. The completion is captured by value
        // because the reference is gone when the block runs.
        platform::DispatchQueue::main()->async([completion] { completion(true); });
    }
};

} // namespace

class GroupingTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // Most tests place their items around this point, so their groups are in view and changes
        // to them are animated.
        map().centre = TRMapPointForCoordinate({30, 30});
    }
};

TEST_F(GroupingTest, ZoomChangesRegroupOnlyBeyondATenth) {
    struct Step {
        double scale;
        bool regroups;
    };
    // The change is measured against the scale of the last regrouping, not the last zoom step.
    // From 10, both 11.0 and 9.0 are exactly a tenth away and don't count, while 11.01 does. The
    // repeated 11.01 is then compared with itself.
    const Step steps[] = {{10.0, true}, {11.0, false}, {9.0, false}, {11.01, true}, {11.01, false}};
    int expected = 0;
    for (const Step& step : steps) {
        map().screenZoomOverride = step.scale;
        double before = map().autoGroupingLastZoomScale();
        map().handleZoomScaleDidChangeAnimated(true);
        if (step.regroups) {
            expected++;
            EXPECT_EQ(map().autoGroupingLastZoomScale(), step.scale);
            ASSERT_TRUE(waitForRegroupings(expected)) << step.scale;
        } else {
            EXPECT_EQ(map().autoGroupingLastZoomScale(), before) << step.scale;
        }
    }
    EXPECT_EQ(map().regroupings.load(), expected);
}

TEST_F(GroupingTest, AGroupLeftWithOneMemberIsDissolvedAndAReleasedMemberMayJoinAnother) {
    auto a = placemark(1, 30, 30), b = placemark(2, 30.0004, 30.0004),
         c = placemark(3, 29.9996, 30);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b, c}, false, false);
    ASSERT_TRUE(waitForRegroupings(1));
    auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(a->group());
    ASSERT_TRUE(group);
    ASSERT_EQ(group->memberCount(), 3u);
    ASSERT_EQ(group->keyMember(), a);
    // A single item drawn next to c at the closer zoom.
    auto d = placemark(4, 29.99959, 30.00001);
    map().addItemSelectedAnimated(d, false, false);
    platform::RunLoop::drainMain();

    map().setZoomLevel(18);
    map().clearCalls();
    map().autoGroupingMapItemsAnimated(true);
    ASSERT_TRUE(waitForRegroupings(2));

    EXPECT_FALSE(map().existsItem(group)) << "a group of one is not kept";
    auto removed = map().callsNamed("removeAnnotationsFromMapView");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].items, TRMapItemArray{group});
    EXPECT_TRUE(map().isForegroundItem(a)) << "the remaining member is shown too";
    EXPECT_TRUE(map().isForegroundItem(b));
    // c is released from the old group and absorbed by the new one within the same pass, so the
    // group pointer goes from one to the other and c isn't shown in between.
    auto joined = std::dynamic_pointer_cast<TRMapAnnotationGroup>(c->group());
    ASSERT_TRUE(joined);
    EXPECT_NE(joined, group);
    EXPECT_EQ(d->group(), joined);
    EXPECT_TRUE(map().isForegroundItem(joined)) << "added at once: c never showed on its own";
    EXPECT_FALSE(map().isForegroundItem(c));
    EXPECT_FALSE(map().hasAddingComepetionBlockOfItem(c)) << "c does not fly out";
    EXPECT_EQ(map().autoGroupingAnimationCount1(), 2) << "a and b fly out, c's count taken back";
    EXPECT_EQ(map().autoGroupingAnimationCount2(), 1) << "d flies in";

    // d flies into the new group; a and b reach the map and fly out of the
    // old group's place.
    platform::RunLoop::drainMain();
    ASSERT_EQ(map().flies.size(), 3u);
    EXPECT_EQ(map().flies[0].item, d);
    // The old group is off the map but kept alive by this pointer, and its coordinate is where a
    // and b start. Which of them flies first is left open.
    TRLocationCoordinate oldPlace = group->coordinate();
    for (size_t k = 1; k < 3; k++) {
        EXPECT_TRUE(map().flies[k].item == a || map().flies[k].item == b);
        EXPECT_NEAR(map().flies[k].from.latitude, oldPlace.latitude, 1e-9);
    }
    // Runs the completions that the recording map has held back. They bring both counts to 0, and
    // d, which stayed visible during its flight, is hidden now.
    map().releaseFlies();
    EXPECT_EQ(map().autoGroupingAnimationCount1(), 0);
    EXPECT_EQ(map().autoGroupingAnimationCount2(), 0);
    EXPECT_TRUE(map().isBackgroundItem(d)) << "hidden once it reached the group";
}

TEST_F(GroupingTest, GroupsOutsideTheViewChangeWithoutAnimations) {
    auto a = placemark(1, -40, -40), b = placemark(2, -40.0004, -40.0004);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b}, false, false);
    ASSERT_TRUE(waitForRegroupings(1));
    ASSERT_TRUE(a->isInGroup());
    // At zoom 18 the pair splits and both items go straight onto the map. They are far from the
    // view centre at 30, 30, so nothing flies and count 1 stays at 0, leaving the next regrouping
    // nothing to wait for.
    map().setZoomLevel(18);
    map().autoGroupingMapItemsAnimated(true);
    ASSERT_TRUE(waitForRegroupings(2));
    EXPECT_TRUE(map().isForegroundItem(a));
    EXPECT_TRUE(map().isForegroundItem(b));
    platform::RunLoop::drainMain();
    EXPECT_TRUE(map().flies.empty());
    EXPECT_EQ(map().autoGroupingAnimationCount1(), 0);
}

TEST_F(GroupingTest, TheNextRegroupingStartsWhenAnimationsNeverReportBack) {
    auto a = placemark(1, 30, 30), b = placemark(2, 30.0004, 30.0004);
    map().setZoomLevel(18);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b}, false, false);
    ASSERT_TRUE(waitForRegroupings(1)); // the new group splits: both fly out
    platform::RunLoop::drainMain();
    ASSERT_EQ(map().flies.size(), 2u);
    ASSERT_EQ(map().autoGroupingAnimationCount1(), 2);

    // Never released: each wake-up without a signal takes them as finished.
    map().setAutoGroupingWaitTimeout(0.05);
    // Count 1 stands at 2 and no completion will lower it, so this regrouping can start only
    // through the short timeout.
    map().autoGroupingMapItemsAnimated(false);
    ASSERT_TRUE(waitForRegroupings(2));
    EXPECT_EQ(map().autoGroupingAnimationCount1(), 0);
    // Discarded so that the later releaseFlies() ends just the two flights of the third
    // regrouping.
    map().flies.clear(); // those animations never end

    // Released animations let a waiting regrouping start at once.
    map().setZoomLevel(8);
    map().autoGroupingMapItemsAnimated(false);
    ASSERT_TRUE(waitForRegroupings(3)); // forms a group: both fly in
    ASSERT_EQ(map().autoGroupingAnimationCount2(), 2);
    // Long enough that the timeout can't be what starts the fourth regrouping; it has to be the
    // end of the flights.
    map().setAutoGroupingWaitTimeout(1000);
    map().autoGroupingMapItemsAnimated(false);
    platform::RunLoop::drainMain();
    // The fourth regrouping is still waiting: the main queue has been drained, but two items are
    // in flight.
    EXPECT_EQ(map().regroupings.load(), 3);
    map().releaseFlies();
    EXPECT_TRUE(waitForRegroupings(4));
    EXPECT_EQ(map().autoGroupingAnimationCount2(), 0);
}

TEST_F(GroupingTest, DetachingTheLastMemberRemovesTheGroup) {
    auto a = placemark(1, 30, 30), b = placemark(2, 30.0004, 30.0004);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b}, false, false);
    ASSERT_TRUE(waitForRegroupings(1));
    auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(a->group());
    ASSERT_TRUE(group);
    bool shown = false;
    map().clearCalls();
    map().detachAndShowGrouppedItemCompletion(
        a, [&](const std::shared_ptr<TRMapItem>&) { shown = true; });
    // The item is shown within the call, while the completion comes later from the main queue.
    EXPECT_TRUE(map().isForegroundItem(a));
    EXPECT_EQ(group->memberCount(), 1u);
    EXPECT_EQ(map().countOf("updateIconOfAnnotation"), 1u) << "a was the key member";
    platform::RunLoop::drainMain();
    EXPECT_TRUE(shown);

    // This empties the group, which is removed in the same call without waiting for a regrouping.
    // A null completion is accepted.
    map().detachAndShowGrouppedItemCompletion(b, nullptr);
    EXPECT_TRUE(map().isForegroundItem(b));
    EXPECT_FALSE(map().existsItem(group));
    EXPECT_EQ(map().callsNamed("removeAnnotationsFromMapView").back().items, TRMapItemArray{group});

    map().clearCalls();
    map().detachAndShowGrouppedItemCompletion(b, nullptr);
    EXPECT_TRUE(map().calls.empty()) << "not in a group any more";
}

TEST_F(GroupingTest, TheGridFindsWhatAPairwiseReferenceFinds) {
    // The fixed seed makes every run work on the same data, so a failure can be repeated.
    std::mt19937_64 random(61);
    for (int64_t level : {4, 10, 16}) {
        double zoomScale = TRZoomScaleForZoomLevel(level);
        // Degrees covered by the 30-point grouping square near the equator.
        double square =
            30 * TRMapPointsPerScreenPointAtZoomScale(zoomScale) * 360 / TRMapWorldLength;
        std::uniform_real_distribution<double> unit(0, 1);
        TRMapItemArray candidates;
        uint64_t nextID = 1;
        auto near = [&](double latitude, double longitude, double spread) {
            // The offset is at most half the spread to either side. A longitude beyond the
            // antimeridian is wrapped, so 180.1 becomes -179.9 and the item lands on the other
            // side of the seam.
            double lng = longitude + (unit(random) - 0.5) * spread;
            if (lng > 180)
                lng -= 360;
            if (lng < -180)
                lng += 360;
            return TRLocationCoordinateMake(latitude + (unit(random) - 0.5) * spread, lng);
        };
        for (int i = 0; i < 2000; i++) {
            TRLocationCoordinate where;
            // About 30 percent of the items are scattered over the world, 30 percent crowd around
            // the antimeridian and the rest gather around 77 centres, since 7 and 11 share no
            // factor. Sparse areas, dense areas and the seam are thus covered in one search.
            double pick = unit(random);
            if (pick < 0.3)
                where = {unit(random) * 160 - 80, unit(random) * 360 - 180};
            else if (pick < 0.6)
                where = near(unit(random) * 0.5, unit(random) < 0.5 ? 180 : -180, square * 6);
            else
                where = near(double(i % 7) * 10, double(i % 11) * 30 - 150, square * 8);
            std::shared_ptr<TRMapItem> item;
            if (i % 5 == 0) {
                auto photo = std::make_shared<TRMapAssetPhotoAnnotation>();
                photo->pureSetRecordCoordinateRecordType(where, TRCoordinateTypeReal);
                item = photo;
            } else {
                item = placemark(nextID++, where.latitude, where.longitude);
            }
            candidates.push_back(item);
        }
        // Groups among the candidates, one with its key member beside it.
        for (int g = 0; g < 20; g++) {
            auto group = std::make_shared<TRMapAnnotationGroup>();
            auto member =
                placemark(100000 + uint64_t(g), unit(random) * 0.2, 179.99 + unit(random) * 0.01);
            group->addMember(member);
            candidates.push_back(group);
            // For g = 0, 4, 8, 12 and 16 the first member is exchanged for one that is also a
            // candidate itself, so a group and its own member take part in the same search.
            if (g % 4 == 0) {
                group->removeMember(member);
                auto key = placemark(200000 + uint64_t(g), 60, 60 + g);
                group->addMember(key);
                candidates.push_back(key);
            }
        }
        // The outcome depends on the order, as earlier items become seeds. Shuffling keeps groups
        // from always coming last.
        std::shuffle(candidates.begin(), candidates.end(), random);

        auto expected = groupingPairwise(candidates, zoomScale);
        auto found = TRMapAutoGroupingFindClusters(candidates, zoomScale);
        ASSERT_EQ(found.size(), expected.size()) << "zoom " << level;
        size_t absorbed = 0, acrossSeam = 0;
        for (size_t k = 0; k < expected.size(); k++) {
            EXPECT_EQ(found[k].seed, expected[k].seed) << level << " " << k;
            EXPECT_EQ(found[k].group, expected[k].group) << level << " " << k;
            // Vectors are compared, so the members must come in the same sequence as in the
            // swapping loop above, not merely form the same set.
            EXPECT_EQ(found[k].members, expected[k].members) << level << " " << k;
            EXPECT_EQ(found[k].groupClass, expected[k].groupClass) << level << " " << k;
            absorbed += expected[k].members.size();
            bool west = false, east = false;
            for (const auto& m : expected[k].members) {
                west = west || m->coordinate().longitude < -179;
                east = east || m->coordinate().longitude > 179;
            }
            acrossSeam += west && east ? 1 : 0;
        }
        // Without these lower bounds the comparison could succeed on data in which nothing is
        // grouped at all.
        EXPECT_GT(absorbed, 200u) << "the case must group something at zoom " << level;
        if (level >= 10)
            EXPECT_GT(acrossSeam, 0u) << "groups across the antimeridian at zoom " << level;
    }
}

// Regroupings wait on several pool threads while the main thread regroups
// and ends animations; run under ThreadSanitizer it must stay silent.
TEST_F(GroupingTest, WaitersOnSeveralThreadsWhileTheMainThreadRegroups) {
    auto toggling =
        TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<GroupingTogglingMap>(
            KSGRect{{0, 0}, {320, 480}}, &screen_, &screen_, false);
    toggling->centre = TRMapPointForCoordinate({30, 30});
    TRMapItemArray items;
    for (uint64_t i = 0; i < 40; i++)
        items.push_back(placemark(i + 1, 30 + double(i % 8) * 0.0003, 30 + double(i / 8) * 0.0003));
    toggling->addItemsSelectedAnimated(items, false, false);
    // Each call queues a waiter on the pool; they wait side by side.
    constexpr int rounds = 9;
    for (int r = 0; r < rounds; r++)
        toggling->autoGroupingMapItemsAnimated(true);
    // Adding the items causes one regrouping and the nine calls one each, ten in all. The main
    // loop has to keep running meanwhile, and the busy check makes sure no waiter is left.
    EXPECT_TRUE(platform::RunLoop::runMainUntil(
        [&] {
            return toggling->regroupings.load() >= 1 + rounds && !toggling->isAutoGroupingBusy();
        },
        60));
    // The flights of the last regrouping may end after it, on the main queue, so they get a wait
    // of their own. Its result isn't used because the counts are checked next.
    platform::RunLoop::runMainUntil(
        [&] {
            return toggling->autoGroupingAnimationCount1() == 0 &&
                   toggling->autoGroupingAnimationCount2() == 0;
        },
        10);
    EXPECT_EQ(toggling->autoGroupingAnimationCount1(), 0);
    EXPECT_EQ(toggling->autoGroupingAnimationCount2(), 0);
    // Items may end up grouped or single, depending on the last zoom, so the test asks just
    // whether the map still holds all 40.
    size_t held = 0;
    for (const auto& item : items)
        held += toggling->existsItem(item) ? 1 : 0;
    EXPECT_EQ(held, items.size());
}
