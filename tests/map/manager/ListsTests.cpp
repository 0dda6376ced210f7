/*
 * Exercises how the manager sorts items into foreground (drawn) and background (held but not
 * drawn) while they are added, grouped, hidden, reloaded and removed. Items come directly from a
 * test or through screen_, the data source, and the recording map notes each call that would reach
 * a map view. Tests clear those calls just before the step they examine, so the counts cover that
 * step alone. Regrouping finishes later, so tests that form groups wait for it before they look at
 * or change the members.
 */
#include <gtest/gtest.h>

#include "ManagerTestSupport.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"

using namespace map_test;

namespace {

// Makes a line of three points that rises one degree and comes back. listsLine(5) gives (5, 1),
// (6, 2) and (5, 3), so its first point is where the tests put their track start mark.
std::shared_ptr<TRCoordinateList> listsLine(double latitude) {
    std::vector<TRLocationCoordinate> points{{latitude, 1}, {latitude + 1, 2}, {latitude, 3}};
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, uint32_t(points.size()));
}

std::shared_ptr<TRUserPolyline> listsPolyline(uint64_t itemID, double latitude) {
    auto line = std::make_shared<TRUserPolyline>(listsLine(latitude));
    line->setItemID(itemID);
    return line;
}

// A stored placemark that carries marks of its own, as a parent does.
class ListsParentPlacemark : public TRUserPlacemark {
public:
    using TRUserPlacemark::TRUserPlacemark;
    // Filled in by the test and returned as the subitems, which lets a parent that gets refused
    // bring along a child that is valid by itself.
    std::vector<std::shared_ptr<TRMapItem>> children;
    std::vector<std::shared_ptr<TRMapItem>> subitems() const override { return children; }
};

} // namespace

class ListsTest : public ManagerTest {};

TEST_F(ListsTest, ItemsAddedByIDsReachTheMapInOneCallBetweenTheDataSourceLocks) {
    platform::IndexSet ids;
    for (uint64_t id = 1; id <= 500; id++) {
        // Neighbours are 0.2 degrees of latitude and 0.5 of longitude apart, from (-59.8, -124.5)
        // for id 1 to (40, 125) for id 500. That is too far to group, although these placemarks
        // allow grouping, so all 500 stay visible.
        screen_.items[id] = placemark(id, -60 + double(id) * 0.2, double(id) * 0.5 - 125);
        ids.insert(id);
    }
    // This first map() call creates the manager, so the screen's log is cleared after it to drop
    // the entries made by creation.
    map().clearCalls();
    screen_.log.clear();
    map().addItemsWithIDsSelectedPantoAnimated(ids, false, false, false);

    auto adds = map().callsNamed("addAnnotationsToMapView");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].items.size(), 500u);
    EXPECT_EQ(map().countOf("addOverlaysToMapView"), 0u);
    // One lock, 500 lookups in rising id order and one unlock make 502 entries. The unlock at
    // index 501 shows that the lock is held across the whole batch and not taken per item.
    ASSERT_GE(screen_.log.size(), 502u);
    EXPECT_EQ(screen_.log.front(), "lockDataSource");
    EXPECT_EQ(screen_.log[1], "mapItemOfID 1 layer=0 lock=0");
    EXPECT_EQ(screen_.log[500], "mapItemOfID 500 layer=0 lock=0");
    EXPECT_EQ(screen_.log[501], "unlockDataSource");
    EXPECT_EQ(map().myMapItemCount(), 500u);
    EXPECT_EQ(map().countOfVisibleItems(), 500u);

    // Asking again loads nothing: every id is held.
    screen_.log.clear();
    map().addItemsWithIDsSelectedPantoAnimated(ids, false, false, false);
    EXPECT_EQ(screen_.log, (std::vector<std::string>{"lockDataSource", "unlockDataSource"}));

    // The unknown id 999 is passed over without harm: 500 less the three held ids leaves 497, and
    // the three go to the map in one call.
    map().removeItemsByIDsAnimatedWithoutSaveEditing({1, 2, 3, 999}, false, false);
    EXPECT_EQ(map().myMapItemCount(), 497u);
    auto removes = map().callsNamed("removeAnnotationsFromMapView");
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(removes[0].items.size(), 3u);
}

TEST_F(ListsTest, PantoFramesOnePointButNotItemsSpanningTheWorld) {
    screen_.items[1] = placemark(1, 47, 8);
    screen_.items[2] = placemark(2, -89, -179.9);
    screen_.items[3] = placemark(3, 89, 179.9);
    screen_.items[4] = placemark(4, 0, 0);
    map().addItemsWithIDsSelectedPantoAnimated({1}, false, true, false);
    auto frames = map().callsNamed("setVisibleMapRect");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].selected) << "a point is framed with the edge padding";
    // A single point has no extent of its own, so the expected frame is the rect made around it
    // with a radius of 300.
    TRMapRect expected = TRMapRectMakeWithCoordinateAndRadius({47, 8}, 300);
    EXPECT_NEAR(frames[0].rect.size.width, expected.size.width, 1e-6);

    map().clearCalls();
    // Ids 2 and 3 sit near opposite corners of the world, so a rect around all three would cover
    // almost everything. The items are still added, but the visible rect is left alone.
    map().addItemsWithIDsSelectedPantoAnimated({2, 3, 4}, false, true, false);
    EXPECT_EQ(map().countOf("addAnnotationsToMapView"), 1u);
    EXPECT_EQ(map().countOf("setVisibleMapRect"), 0u);
}

TEST_F(ListsTest, AnItemWhoseIdIsHeldIsNotAddedAgain) {
    auto first = placemark(7, 10, 10, false);
    map().addItemSelectedAnimated(first, false, false);
    map().clearCalls();
    // A different object at another place with the same id 7. The id decides, so the first object
    // stays, lookups by the new one return the old one, and even the request to select it makes no
    // map call.
    auto other = placemark(7, 20, 20, false);
    map().addItemSelectedAnimated(other, true, true);
    map().addItemsSelectedAnimated(TRMapItemArray{other}, false, false);
    EXPECT_TRUE(map().calls.empty());
    EXPECT_EQ(map().existsItemOfID(7), first);
    EXPECT_EQ(map().existsItem(other), first);
    EXPECT_EQ(map().countOfVisibleItems(), 1u);
    EXPECT_EQ(map().myMapItemCount(), 1u);
}

TEST_F(ListsTest, RefusedItemsAreLeftOutWithTheirSubitems) {
    // Two reasons for refusal are covered: an online map whose z order is 0, and a placemark
    // without a valid coordinate. Neither may leave a trace in the lists, the tiled maps or the
    // count.
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setItemID(40);
    ASSERT_EQ(online->zOrder(), 0);
    auto lost = std::make_shared<ListsParentPlacemark>();
    lost->setItemID(41);
    ASSERT_FALSE(lost->hasValidCoordinate());
    // This mark has a valid coordinate and could be added alone, so its absence later comes from
    // the refusal of its parent.
    auto child = placemark(42, 10, 10, false);
    lost->children = {child};

    map().clearCalls();
    map().addItemSelectedAnimated(online, false, false);
    map().addItemsSelectedAnimated(TRMapItemArray{lost}, false, false);
    EXPECT_TRUE(map().calls.empty());
    EXPECT_FALSE(map().existsItemOfID(40));
    EXPECT_FALSE(map().existsItemOfID(41));
    EXPECT_FALSE(map().existsItemOfID(42));
    EXPECT_TRUE(map().allTiledMaps().empty());
    EXPECT_EQ(map().myMapItemCount(), 0u);

    // With a z order other than 0 the same object is accepted, which shows that the earlier
    // refusal left nothing behind. It travels through addItemToMapView and not through the
    // annotation or overlay calls.
    online->setZOrder(3);
    map().addItemSelectedAnimated(online, false, false);
    EXPECT_EQ(map().allTiledMaps().size(), 1u);
    EXPECT_EQ(map().countOf("addItemToMapView"), 1u);
}

TEST_F(ListsTest, GroupingOnAddFormsOneGroupOnlyForTwoOrMore) {
    map().addItemsSelectedAnimated(TRMapItemArray{placemark(1, 10, 10)}, false, false);
    EXPECT_EQ(map().countOfVisibleItems(), 1u);
    EXPECT_FALSE(map().isAutoGroupingBusy());
    // Work still waiting on the main queue runs first, so a regrouping that was wrongly scheduled
    // would show up in the count.
    platform::RunLoop::drainMain();
    EXPECT_EQ(map().regroupings.load(), 0);

    map().clearCalls();
    auto a = placemark(2, 30, 30), b = placemark(3, 30.001, 30.001);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b}, false, false);
    auto adds = map().callsNamed("addAnnotationsToMapView");
    ASSERT_EQ(adds.size(), 1u);
    ASSERT_EQ(adds[0].items.size(), 1u) << "only the group is drawn";
    auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(adds[0].items[0]);
    ASSERT_TRUE(group);
    // The cast above would also accept a derived class. Taking typeid through a reference compares
    // the object's real type, so exactly TRMapAnnotationGroup is required.
    const TRMapAnnotationGroup& formed = *group;
    EXPECT_EQ(typeid(formed), typeid(TRMapAnnotationGroup));
    EXPECT_TRUE(map().isBackgroundItem(a));
    EXPECT_TRUE(map().isBackgroundItem(b));
    ASSERT_TRUE(waitForRegroupings(1));
    // The wait is satisfied by one or more regroupings, so this line rules out a second one.
    EXPECT_EQ(map().regroupings.load(), 1);
    // The members still overlap: the group stays as it is.
    EXPECT_EQ(group->memberCount(), 2u);
    EXPECT_TRUE(map().isForegroundItem(group));
    // The first placemark and the two members make 3. The group is an item on the map but is not
    // counted.
    EXPECT_EQ(map().myMapItemCount(), 3u);
}

TEST_F(ListsTest, WithAnnotationsAndOverlaysOnlyTheOverlaysAreHandedOverSelected) {
    // Selection is requested for both items, yet the annotation call must carry false. The order
    // matters too: overlays are the last call but one, and annotations the last.
    map().addItemsSelectedAnimated(
        TRMapItemArray{placemark(1, 10, 10, false), listsPolyline(2, 20)}, true, true);
    auto overlays = map().callsNamed("addOverlaysToMapView");
    auto annotations = map().callsNamed("addAnnotationsToMapView");
    ASSERT_EQ(overlays.size(), 1u);
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_TRUE(overlays[0].selected);
    EXPECT_FALSE(annotations[0].selected);
    EXPECT_EQ(overlays[0].name, map().calls[map().calls.size() - 2].name) << "overlays go first";
}

TEST_F(ListsTest, AParentThatHidesItsSubitemsIsDrawnAloneAndTakesHeldOnesAlong) {
    auto track = std::make_shared<TRMapTrackPath>();
    track->setItemID(60);
    track->setCoordinateList(listsLine(5));
    auto mark = std::make_shared<TRMapAnnotation>(TRLocationCoordinateMake(5, 1),
                                                  TRCoordinateTypeReal, TRAnnotationTypeTrackStart);
    track->addSubAnnotation(mark);
    // Hiding the path ends makes the track answer that its subitems should not be shown, and
    // adding the track must then leave the mark out.
    track->setDisplayModeMaskEnable(TRShapeDisplayModeHidePathEnds, true);
    ASSERT_FALSE(track->shouldShowSubitemsOnMap());

    map().addItemSelectedAnimated(track, false, false);
    EXPECT_TRUE(map().isForegroundItem(track));
    EXPECT_FALSE(map().existsItem(mark));
    EXPECT_EQ(map().countOf("addAnnotationsToMapView"), 0u);

    // Once added by itself, the mark is held independently of how the track is displayed. Removing
    // the track must still take it along, or a mark would stay on the map without its parent.
    map().addItemSelectedAnimated(mark, false, false);
    ASSERT_TRUE(map().existsItem(mark));
    map().clearCalls();
    map().removeItemAnimated(track, false);
    EXPECT_FALSE(map().existsItem(track));
    EXPECT_FALSE(map().existsItem(mark));
    auto removed = map().callsNamed("removeAnnotationsFromMapView");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].items, TRMapItemArray{mark});
    EXPECT_EQ(map().countOf("removeOverlaysFromMapView"), 1u);
}

// Covers three removals in turn: a key member, a whole group, and the last member of a group.
// Members are held in the background, so taking one away must not ask the map view to remove it;
// the group is what is drawn.
TEST_F(ListsTest, RemovingAGroupItsLastMemberOrItsKeyMember) {
    auto a = placemark(1, 30, 30), b = placemark(2, 30.001, 30.001), c = placemark(3, 30.002, 30);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b, c}, false, false);
    ASSERT_TRUE(waitForRegroupings(1));
    auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(a->group());
    ASSERT_TRUE(group);
    ASSERT_EQ(group->keyMember(), a);

    // The key member leaves: the group stays and its icon is made anew.
    map().clearCalls();
    map().removeItemAnimated(a, false);
    EXPECT_EQ(group->memberCount(), 2u);
    auto icons = map().callsNamed("updateIconOfAnnotation");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].items[0], group);
    EXPECT_EQ(map().countOf("removeAnnotationsFromMapView"), 0u) << "a member is not drawn";

    // The group goes: its members come back on their own.
    map().clearCalls();
    // Removing the group dissolves it without deleting its members: b and c move to the foreground
    // in one add call, and the group is the one thing taken off the map.
    map().removeItemAnimated(group, false);
    EXPECT_FALSE(map().existsItem(group));
    EXPECT_TRUE(map().isForegroundItem(b));
    EXPECT_TRUE(map().isForegroundItem(c));
    EXPECT_FALSE(b->isInGroup());
    auto shown = map().callsNamed("addAnnotationsToMapView");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].items.size(), 2u);
    auto removed = map().callsNamed("removeAnnotationsFromMapView");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].items, TRMapItemArray{group});

    // A group whose last member leaves goes with it.
    auto d = placemark(4, -20, -20), e = placemark(5, -20.001, -20.001);
    map().addItemsSelectedAnimated(TRMapItemArray{d, e}, false, false);
    // The count runs over the whole test, so 2 means one more regrouping after the first wait.
    ASSERT_TRUE(waitForRegroupings(2));
    auto second = std::dynamic_pointer_cast<TRMapAnnotationGroup>(d->group());
    ASSERT_TRUE(second);
    // With one of two members gone the group still exists. It goes when e leaves too, and since e
    // was never drawn alone, the removal call names just the group. The final count of 2 is b and
    // c.
    map().removeItemAnimated(d, false);
    ASSERT_TRUE(map().existsItem(second));
    map().clearCalls();
    map().removeItemAnimated(e, false);
    EXPECT_FALSE(map().existsItem(second));
    removed = map().callsNamed("removeAnnotationsFromMapView");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].items, TRMapItemArray{second});
    EXPECT_EQ(map().myMapItemCount(), 2u);
}

TEST_F(ListsTest, HidingAndShowingActOnlyOnTheRightSet) {
    auto a = placemark(1, 30, 30), b = placemark(2, 30.001, 30.001);
    auto single = placemark(3, 0, 0, false);
    auto shared = placemark(51, 1, 1, false);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b, single, shared}, false, false);
    ASSERT_TRUE(waitForRegroupings(1));
    map().clearCalls();

    // Both calls must do nothing. The member is in the background already and the single mark is
    // in the foreground, so a map call here would be a duplicate.
    map().hideItem(a);      // a group member, held in the background
    map().showItem(single); // drawn already
    EXPECT_TRUE(map().calls.empty());
    EXPECT_TRUE(map().isBackgroundItem(a));

    // Despite its name this hides items: the single mark moves to the background and stays held,
    // so it can be shown again and the count remains 4.
    map().removeItemsWithIDs({51, 3});
    EXPECT_TRUE(map().isForegroundItem(shared)) << "51 is never hidden";
    EXPECT_TRUE(map().isBackgroundItem(single));
    auto hidden = map().callsNamed("removeAnnotationsFromMapView");
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].items, TRMapItemArray{single});

    map().clearCalls();
    // The shared mark never left the map, so just the single one is handed over again.
    map().showItems(TRMapItemArray{single, shared});
    EXPECT_TRUE(map().isForegroundItem(single));
    auto shown = map().callsNamed("addAnnotationsToMapView");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].items, TRMapItemArray{single});
    EXPECT_EQ(map().myMapItemCount(), 4u) << "hiding keeps items counted";
}

TEST_F(ListsTest, ReloadingASubitemReloadsItsSuperitem) {
    auto track = std::make_shared<TRMapTrackPath>();
    track->setItemID(70);
    track->setCoordinateList(listsLine(5));
    auto mark = std::make_shared<TRMapAnnotation>(TRLocationCoordinateMake(5, 1),
                                                  TRCoordinateTypeReal, TRAnnotationTypeTrackStart);
    mark->setItemID(71);
    track->addSubAnnotation(mark);
    ASSERT_TRUE(track->shouldShowSubitemsOnMap());
    map().addItemSelectedAnimated(track, false, false);
    ASSERT_TRUE(map().existsItem(mark));

    map().clearCalls();
    // A subitem is drawn as part of its parent, so the track is removed and added again, and the
    // mark has to be held again afterwards.
    EXPECT_TRUE(map().reloadItem(mark));
    auto removedOverlays = map().callsNamed("removeOverlaysFromMapView");
    ASSERT_EQ(removedOverlays.size(), 1u);
    EXPECT_EQ(removedOverlays[0].items, TRMapItemArray{track});
    auto addedOverlays = map().callsNamed("addOverlaysToMapView");
    ASSERT_EQ(addedOverlays.size(), 1u);
    EXPECT_EQ(addedOverlays[0].items, TRMapItemArray{track});
    EXPECT_TRUE(map().existsItem(mark));

    // No item with id 99 is held, so there is nothing to replace and the answer is false.
    EXPECT_FALSE(map().reloadItem(placemark(99, 1, 1)));
}

TEST_F(ListsTest, ReloadingAGroupMemberKeepsItInItsGroup) {
    auto a = placemark(1, 30, 30), b = placemark(2, 30.001, 30.001), c = placemark(3, 30.002, 30);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b, c}, false, false);
    ASSERT_TRUE(waitForRegroupings(1));
    auto group = std::dynamic_pointer_cast<TRMapAnnotationGroup>(b->group());
    ASSERT_TRUE(group);
    // The object about to be replaced is the selected one, so the reload runs with a selection in
    // place.
    map().selected = b;

    // A new object with id 2, slightly moved. It must take the old one's place in the lists and in
    // the group, which keeps three members and does not count the item twice.
    auto fresh = placemark(2, 30.0015, 30.001);
    EXPECT_TRUE(map().reloadItem(fresh));
    EXPECT_EQ(map().existsItemOfID(2), fresh);
    EXPECT_EQ(fresh->group(), group);
    EXPECT_TRUE(map().isBackgroundItem(fresh));
    EXPECT_EQ(group->memberCount(), 3u);

    // Hidden from the map: the new object is not added.
    auto hidden = placemark(3, 30.002, 30);
    hidden->setShowOnMap(false);
    // The answer is true because id 3 was held, even though the outcome is that the item is gone.
    EXPECT_TRUE(map().reloadItem(hidden));
    EXPECT_FALSE(map().existsItemOfID(3));
}

TEST_F(ListsTest, MyMapItemCountCountsStoredItemsWithoutSuperitem) {
    auto track = std::make_shared<TRMapTrackPath>();
    track->setItemID(80);
    track->setCoordinateList(listsLine(5));
    auto mark = std::make_shared<TRMapAnnotation>(TRLocationCoordinateMake(5, 1),
                                                  TRCoordinateTypeReal, TRAnnotationTypeTrackStart);
    mark->setItemID(81);
    track->addSubAnnotation(mark);
    // An id of 0 stands for an item that is not stored, so it is visible but not counted. Of the
    // items added, the track (80) and the placemark (82) count; the mark has an id but also a
    // superitem.
    auto unsaved = placemark(0, 3, 3, false);
    map().addItemsSelectedAnimated(TRMapItemArray{track, unsaved, placemark(82, 4, 4, false)},
                                   false, false);
    EXPECT_EQ(map().countOfVisibleItems(), 3 + track->subitems().size());
    EXPECT_EQ(map().myMapItemCount(), 2u) << "the marks have a superitem";
    map().removeItemAnimated(track, false);
    EXPECT_EQ(map().myMapItemCount(), 1u);
    // Removing an item that was never counted must not lower the count. If it did, the count would
    // drop from 1 to 0 here and the last removal would start from a wrong number.
    map().removeItemAnimated(unsaved, false);
    EXPECT_EQ(map().myMapItemCount(), 1u);
    map().removeItemsByIDsAnimatedWithoutSaveEditing({82}, false, false);
    EXPECT_EQ(map().myMapItemCount(), 0u);
    EXPECT_EQ(map().countOfVisibleItems(), 0u);
}

TEST_F(ListsTest, AddingBlocksRunOnceWhenTheItemReachesTheMap) {
    auto place = placemark(5, 1, 1, false);
    std::vector<std::string> ran;
    map().setAddinggInitializeBlockForItemCompletion(place, [&](auto&) { ran.push_back("init"); });
    // Another object with the same id 5. The block set through it is found through place, so the
    // identity that counts is the item id and not the object.
    map().setAddinggComepetionBlockForItemCompletion(placemark(5, 9, 9),
                                                     [&](auto&) { ran.push_back("done"); });
    EXPECT_TRUE(map().hasAddingComepetionBlockOfItem(place)) << "kept by identity";
    map().addItemSelectedAnimated(place, false, false);
    EXPECT_TRUE(ran.empty()) << "the map view reports the item later";
    platform::RunLoop::drainMain();
    // The initialize block runs before the completion block, and both are dropped afterwards, so a
    // later report of the same item would not run them again.
    EXPECT_EQ(ran, (std::vector<std::string>{"init", "done"}));
    EXPECT_FALSE(map().hasAddingComepetionBlockOfItem(place));
    EXPECT_FALSE(map().hasAddingInitializeBlockOfItem(place));
    map().setAddinggComepetionBlockForItemCompletion(place, [&](auto&) { ran.push_back("again"); });
    // Passing nullptr takes the waiting block away, so the report that follows runs nothing and
    // the list stays at two entries.
    map().setAddinggComepetionBlockForItemCompletion(place, nullptr);
    map().handleMapItemDidAddToMapView(place);
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(ListsTest, LoadingARectAddsWhatTheDataSourceAnswers) {
    screen_.items[1] = placemark(1, 1, 1, false);
    screen_.items[2] = listsPolyline(2, 3);
    // Neither item was added by hand: both come from the data source's answer for the rect. The
    // animated flag has to travel through to the overlay call.
    map().reloadMapItemsInRectAnimated(TRMapRectWorld, true);
    EXPECT_EQ(map().countOfVisibleItems(), 2u);
    auto overlays = map().callsNamed("addOverlaysToMapView");
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_TRUE(overlays[0].animated);
}
