/*
 * Checks how the store adds, resets, reverses, removes and follows links between items. Most tests
 * write link rows directly with link(), call the DAO and compare the whole table as text through
 * linkRows(), so that a row too many or a wrong ID shows up at once. Later tests walk physical
 * links to build coordinate lists, count two-step connections by class, and find the overlays that
 * refer to items. Links are directed, and much of what is checked depends on which end an item
 * stands at.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

// The two link types are the middle number in the linkRows() texts: in "10004:2:10001>10004" the 2
// marks a reference link.
constexpr uint32_t kReference = 2;
constexpr uint32_t kPhysical = 1;
constexpr uint32_t kTypePolyline = 3;

// Builds the place in memory only. The path tests store bare item rows for their ends, so the
// coordinates found at the ends of a path come from these objects, while the item ID ties them to
// the stored links.
std::shared_ptr<TRUserPlacemark> placeAt(uint64_t itemID, double latitude) {
    auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{latitude, latitude},
                                                   TRCoordinateTypeReal, 30);
    place->setItemID(itemID);
    return place;
}

// The points of a list as "lat,lng" texts.
std::vector<std::string> pointsOf(const TRCoordinateList& list) {
    std::vector<std::string> points;
    for (uint32_t i = 0; i < list.count(); ++i) {
        TRLocationCoordinate c = list.recordCoordinateAtIndex(i);
        // The %g format drops trailing zeros, so a point at 3.5 reads "3.5,3.5" and one at 0 reads
        // "0,0".
        points.push_back(KSFormat("%g,%g", c.latitude, c.longitude));
    }
    return points;
}

// link() goes around the DAO and does not move the link sequence. A test that lets the DAO add
// links beside such rows has to set the sequence past their IDs first, or a new link could be
// given an ID already in use.
class LinksTest : public PropsStoreTest {
protected:
    void link(uint64_t id, uint32_t type, uint64_t from, uint64_t to) {
        // A failed ASSERT in a helper returns from the helper only. The test is marked as failed
        // but carries on with its next line.
        ASSERT_TRUE(db()->executeUpdate(
            "INSERT INTO t_link (id, type, from_item_id, to_item_id) VALUES (?, ?, ?, ?)", id, type,
            from, to));
    }
    // "id:type:from>to" per link row in id order, read by python3's sqlite3.
    std::string linkRows() {
        return pythonOverStore(
            "c = sqlite3.connect(path)\n"
            "print(' '.join('%d:%d:%d>%d' % r for r in c.execute("
            "'SELECT id, type, from_item_id, to_item_id FROM t_link ORDER BY id')))");
    }
    // Row 5 of t_sequence belongs to links and holds the next ID to be given out: after a link
    // took 10004 it reads 10005.
    uint64_t linkSequence() { return countOf("SELECT sequence FROM t_sequence WHERE id = 5"); }
    // A stored line through the points (latitude = longitude).
    void addLine(uint64_t itemID, const std::vector<double>& latitudes) {
        // The item row comes first, then the shape is stored under the same ID. The order of the
        // latitudes is the direction of the line, which the path tests depend on.
        addItem(itemID, kTypePolyline);
        std::vector<TRLocationCoordinate> points;
        for (double latitude : latitudes)
            points.push_back({latitude, latitude});
        auto line = std::make_shared<TRUserPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
                uint32_t(points.size())));
        line->setItemID(itemID);
        update([&](TRUserDataDAO& dao, KSError* error) { return dao.insertShape(line, error); });
    }
    void setGUID(uint64_t itemID, const std::string& guid) {
        // An empty text is stored as NULL, which makes an item without a GUID.
        ASSERT_TRUE(db()->executeUpdate("UPDATE t_item SET guid = ? WHERE id = ?",
                                       guid.empty() ? platform::Value() : platform::Value(guid),
                                       itemID));
    }
};

// ---- Reference links

TEST_F(LinksTest, ResettingAReferenceLinkLeavesOneLink) {
    for (uint64_t id : {10001, 10002, 10003, 10004})
        addItem(id, kTypePlacemark);
    // Two reference links from the same item stand for a state with one link too many. The reset
    // has to clear both, not just the first it finds.
    link(10001, kReference, 10001, 10002);
    link(10002, kReference, 10001, 10003);
    link(10003, kPhysical, 10001, 10002); // other types stay
    exec("UPDATE t_sequence SET sequence = 10004 WHERE id = 5");
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.resetReferenceLinkForItemOfIDReferItemOfID(10001, 10004, error);
    });
    // Links 10001 and 10002 are gone, the new link took 10004, and the physical link between the
    // same items as the first one is untouched.
    EXPECT_EQ(linkRows(), "10003:1:10001>10002 10004:2:10001>10004\n");
    EXPECT_EQ(linkSequence(), 10005u);
}

// The removal and the insertion of a reset belong together: an insertion
// the database refuses leaves the old link, inside a runner whose block
// goes on and sent directly to the store alike.
TEST_F(LinksTest, RefusedInsertionOfAResetKeepsTheOldLink) {
    for (uint64_t id : {10001, 10002, 10099})
        addItem(id, kTypePlacemark);
    link(10001, kReference, 10001, 10002);
    // The trigger refuses only links that end at 10099. The same call with another target goes
    // through, which the end of the test relies on.
    exec("CREATE TRIGGER refuse_link BEFORE INSERT ON t_link WHEN NEW.to_item_id = 10099 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    // Starts as true, so that a false afterwards can only come from the reset.
    bool answer = true;
    // The block answers true although the reset failed, so the surrounding update is committed.
    // The reset therefore has to take back its own removal and cannot leave that to the caller's
    // rollback.
    update([&](TRUserDataDAO& dao, KSError*) {
        KSError resetError;
        answer = dao.resetReferenceLinkForItemOfIDReferItemOfID(10001, 10099, &resetError);
        EXPECT_TRUE(resetError);
        return true; // a caller that commits all the same
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(linkRows(), "10001:2:10001>10002\n");

    KSError error;
    // The same refusal without a surrounding update: here the reset has no outer transaction to
    // lean on, and the old link must again be there afterwards.
    EXPECT_FALSE(dao()->resetReferenceLinkForItemOfIDReferItemOfID(10001, 10099, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(linkRows(), "10001:2:10001>10002\n");
    // The store is left outside any transaction: a direct reset commits.
    EXPECT_TRUE(dao()->resetReferenceLinkForItemOfIDReferItemOfID(10001, 10001, nullptr));
    // Opening the store anew leaves only what was committed. If the failed reset had left a
    // transaction open, the link just written would be lost here.
    reopenStore();
    EXPECT_EQ(countOf("SELECT count(*) FROM t_link WHERE type = 2 AND to_item_id = 10001"), 1u);
}

TEST_F(LinksTest, ReferenceLinksNeedTwoItemsAndAnswerTheirReferrers) {
    addItem(10001, kTypePlacemark);
    addItem(10002, kTypePlacemark);
    addItem(10003, kTypePlacemark);
    KSError error;
    // A zero ID at either end is turned down with false but without an error, so a caller has to
    // look at the answer and not only at the error.
    EXPECT_FALSE(dao()->addReferenceLinkForItemOfIDReferItemOfID(0, 10002, &error));
    EXPECT_FALSE(dao()->addReferenceLinkForItemOfIDReferItemOfID(10001, 0, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_link"), 0u);
    // An item nobody refers to gives no set at all, not an empty one.
    EXPECT_FALSE(dao()->itemIDsReferenceToItemOfID(10002).has_value());

    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.addReferenceLinkForItemOfIDReferItemOfID(10001, 10002, error) &&
               dao.addReferenceLinkForItemOfIDReferItemOfID(10003, 10002, error) &&
               dao.addLinkWithTypeFromItemOfIDToItemOfID(kPhysical, 10003, 10002, error);
    });
    EXPECT_EQ(dao()->itemIDsReferenceToItemOfID(10002), (platform::IndexSet{10001, 10003}));
    // The linked item is returned as an object and not as an ID, so the target gets its place row
    // before it is read.
    exec("INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) "
         "VALUES (10002, 30, 1, 2, 0)");
    std::shared_ptr<TRItem> linked = dao()->referenceLinkedItemForItemOfID(10001);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->itemID(), 10002u);
    EXPECT_FALSE(dao()->itemIDsReferenceToItemOfID(0).has_value());
    EXPECT_EQ(dao()->referenceLinkedItemForItemOfID(0), nullptr);
    // Item 10002 is only the target of references. The lookup follows links from the given item
    // onwards and finds none here.
    EXPECT_EQ(dao()->referenceLinkedItemForItemOfID(10002), nullptr);
}

// ---- Typed links

// The schema keeps one link per type, start and end, so the REPLACE of a
// link that exists takes the new id instead of adding a row.
TEST_F(LinksTest, AddingALinkTwiceKeepsOneRowWithTheNewID) {
    addItem(10001, kTypePlacemark);
    addItem(10002, kTypePlacemark);
    // The three calls take the IDs 10001, 10002 and 10003. The second has the same type and ends
    // as the first and replaces it, so 10001 disappears; the third has another type and gets a row
    // of its own.
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.addLinkWithTypeFromItemOfIDToItemOfID(4, 10001, 10002, error) &&
               dao.addLinkWithTypeFromItemOfIDToItemOfID(4, 10001, 10002, error) &&
               dao.addLinkWithTypeFromItemOfIDToItemOfID(3, 10001, 10002, error);
    });
    EXPECT_EQ(linkRows(), "10002:4:10001>10002 10003:3:10001>10002\n");
    // The replaced link used up its ID as well, so the sequence stands at 10004 although only two
    // rows exist.
    EXPECT_EQ(linkSequence(), 10004u);
}

TEST_F(LinksTest, LinkedItemsAndGUIDsOnBothSides) {
    for (uint64_t id : {10001, 10002, 10003, 10004, 10005})
        addItem(id, kTypePlacemark);
    setGUID(10002, "G2");
    setGUID(10003, ""); // NULL: logged and left out
    setGUID(10004, "G4");
    // Seen from 10001, two physical links come in and one goes out. The reference link to 10005
    // has to be ignored on both sides.
    link(10001, kPhysical, 10002, 10001);
    link(10002, kPhysical, 10003, 10001);
    link(10003, kPhysical, 10001, 10004);
    link(10004, kReference, 10001, 10005);

    TRUserDataDAO::ItemList fromItems, toItems;
    // "From" items are the starts of links that end at the given item, and "to" items are the ends
    // of links that start there.
    dao()->getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(kPhysical, 10001, &fromItems,
                                                                 &toItems, false);
    ASSERT_EQ(fromItems.size(), 2u);
    EXPECT_EQ(fromItems[0]->itemID(), 10002u);
    EXPECT_EQ(fromItems[1]->itemID(), 10003u);
    ASSERT_EQ(toItems.size(), 1u);
    EXPECT_EQ(toItems[0]->itemID(), 10004u);
    // Both result lists may be null.
    dao()->getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(kPhysical, 10001, nullptr, nullptr,
                                                                 false);

    // The list already holds an entry, which has to survive: the GUIDs are appended and the list
    // is not cleared.
    std::vector<std::string> fromGUIDs{"kept"}, toGUIDs;
    dao()->getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(kPhysical, 10001, &fromGUIDs,
                                                               &toGUIDs);
    // Item 10003 has no GUID and is skipped, so this side has two items but adds one GUID.
    // Positions in the GUID list cannot be matched with those in the item list.
    EXPECT_EQ(fromGUIDs, (std::vector<std::string>{"kept", "G2"}));
    EXPECT_EQ(toGUIDs, (std::vector<std::string>{"G4"}));
}

TEST_F(LinksTest, RemovingLinks) {
    for (uint64_t id : {10001, 10002, 10003})
        addItem(id, kTypePlacemark);
    // The links cover both directions between 10001 and 10002, a second neighbour on each side,
    // and a reference link, so that each removal below has rows it must leave alone.
    link(10001, kPhysical, 10001, 10002);
    link(10002, kPhysical, 10002, 10001);
    link(10003, kPhysical, 10003, 10001);
    link(10004, kReference, 10001, 10002);
    link(10005, kPhysical, 10001, 10003);

    auto one = std::make_shared<TRUserPlacemark>();
    auto two = std::make_shared<TRUserPlacemark>();
    two->setItemID(10002);
    // The 7 stands for an ID collected earlier. The call adds to the set and must not replace it.
    platform::IndexSet changed{7};
    KSError error;
    // Item one has no ID yet, and the next call passes null instead. Both answer false without
    // setting an error.
    EXPECT_FALSE(dao()->removeLinkFromItemToItemWithTypeChangedItemIDsAddTo(one, two, kPhysical,
                                                                           &changed, &error));
    EXPECT_FALSE(dao()->removeLinkFromItemToItemWithTypeChangedItemIDsAddTo(nullptr, two, kPhysical,
                                                                           &changed, &error));
    EXPECT_FALSE(error);
    one->setItemID(10001);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removeLinkFromItemToItemWithTypeChangedItemIDsAddTo(one, two, kPhysical,
                                                                       &changed, error);
    });
    // Both ends of the removed link count as changed, and the two refused calls added nothing.
    EXPECT_EQ(changed, (platform::IndexSet{7, 10001, 10002}));
    // Only 10001>10002 of the physical type is gone. The opposite link 10002>10001 and the
    // reference link between the same two items stay.
    EXPECT_EQ(linkRows(),
              "10002:1:10002>10001 10003:1:10003>10001 10004:2:10001>10002 10005:1:10001>10003\n");

    // This removes the links that arrive at 10001, which are 10002 and 10003. Link 10005 starts
    // there and stays.
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.removeFromLinksWithTypeOfItemID(kPhysical, 10001, error);
    });
    EXPECT_EQ(linkRows(), "10004:2:10001>10002 10005:1:10001>10003\n");
    // The counterpart removes the physical links that start at 10001, which leaves the reference
    // link alone.
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.removeToLinksWithTypeOfItemID(kPhysical, 10001, error);
    });
    EXPECT_EQ(linkRows(), "10004:2:10001>10002\n");
}

TEST_F(LinksTest, ReversingTurnsEveryLinkOfTheTypeWithNewConsecutiveIDs) {
    for (uint64_t id : {10010, 10011, 10012, 10013, 10014})
        addItem(id, kTypePlacemark);
    // The first two links arrive at 10010, and the one with the lower ID comes from the item with
    // the higher ID. That makes it visible which order decides the new IDs.
    link(10001, kPhysical, 10012, 10010);
    link(10002, kPhysical, 10011, 10010);
    link(10003, kPhysical, 10010, 10013);
    link(10004, kReference, 10014, 10010); // another type stays as it is
    exec("UPDATE t_sequence SET sequence = 10020 WHERE id = 5");
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.reverseLinksWithTypeOfItemID(kPhysical, 10010, error);
    });
    // The arriving links are turned first, ordered by the other item and not by their old ID:
    // 10011 gets 10020 and 10012 gets 10021. The link that went out to 10013 follows with 10022.
    EXPECT_EQ(linkRows(),
              "10004:2:10014>10010 10020:1:10010>10011 10021:1:10010>10012 10022:1:10013>10010\n");
    EXPECT_EQ(linkSequence(), 10023u);
}

TEST_F(LinksTest, ReversingALinkOfAnItemToItselfKeepsIt) {
    addItem(10010, kTypePlacemark);
    addItem(10011, kTypePlacemark);
    // This link both starts and ends at the item, so it belongs to the arriving and to the leaving
    // links. It must be rewritten once, neither lost nor doubled.
    link(10001, kPhysical, 10010, 10010);
    link(10002, kPhysical, 10010, 10011);
    exec("UPDATE t_sequence SET sequence = 10003 WHERE id = 5");
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.reverseLinksWithTypeOfItemID(kPhysical, 10010, error);
    });
    // The link to itself looks the same when turned and takes the first new ID 10003. The other
    // link is turned and takes 10004.
    EXPECT_EQ(linkRows(), "10003:1:10010>10010 10004:1:10011>10010\n");
}

// ---- Link paths

// The line is linked backwards (from the line to the place before it on
// the path), so its points are taken from its end: A, 1, 2, then C in
// place of the line's last point.
TEST_F(LinksTest, PathThroughALineLinkedBackwardsTakesItsPointsReversed) {
    addItem(10001, kTypePlacemark);
    // The line is stored from 3 down to 0, so its end lies at the start place and its start near
    // the end place.
    addLine(10002, {3, 2, 1, 0});
    addItem(10003, kTypePlacemark);
    link(10001, kPhysical, 10002, 10001);
    link(10002, kPhysical, 10002, 10003);
    std::vector<std::shared_ptr<TRCoordinateList>> lists;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // The walk goes from 10001 over the line to 10003, although the first link points the
        // other way. Direction does not block the path; it decides which end of the line is
        // entered.
        lists = dao.coordinateListsOfLinkPathFromItemToItem(placeAt(10001, 0), placeAt(10003, 3.5));
    });
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(pointsOf(*lists[0]), (std::vector<std::string>{"0,0", "1,1", "2,2", "3.5,3.5"}));
    // No altitude was set on either place, so the list stays two-dimensional.
    EXPECT_EQ(lists[0]->dimension(), TRCoordinateListDimension2D);
    EXPECT_EQ(lists[0]->geometryType(), TRCoordinateListGeometryLine);

    // Linked forwards, the same line runs from its start.
    exec("UPDATE t_link SET from_item_id = 10001, to_item_id = 10002 WHERE id = 10001");
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        lists = dao.coordinateListsOfLinkPathFromItemToItem(placeAt(10001, 0), placeAt(10003, 3.5));
    });
    ASSERT_EQ(lists.size(), 1u);
    // Read from its start the line is 3, 2, 1, 0. The places stand in for its first and last
    // point, which leaves 0, 2, 1, 3.5.
    EXPECT_EQ(pointsOf(*lists[0]), (std::vector<std::string>{"0,0", "2,2", "1,1", "3.5,3.5"}));
}

// A to B, B to C and C to A: the walk finds A-C directly (a path of two
// places is the end place alone) and A-B-C, and ends.
TEST_F(LinksTest, LoopOfLinksGivesTwoPathsAndEnds) {
    addItem(10001, kTypePlacemark);
    addLine(10002, {0, 1, 2});
    addItem(10003, kTypePlacemark);
    link(10001, kPhysical, 10001, 10002);
    link(10002, kPhysical, 10002, 10003);
    link(10003, kPhysical, 10003, 10001);
    std::vector<std::shared_ptr<TRCoordinateList>> lists;
    auto start = placeAt(10001, 0);
    auto end = placeAt(10003, 2.5);
    // The altitude is set on the end place only. It has to turn up in the third dimension at index
    // 2, the last point of the longer path.
    end->setRecordAltitude(12);
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        lists = dao.coordinateListsOfLinkPathFromItemToItem(start, end);
    });
    ASSERT_EQ(lists.size(), 2u);
    // The direct path uses the link 10003>10001 against its direction and comes first in the
    // result.
    EXPECT_EQ(pointsOf(*lists[0]), (std::vector<std::string>{"2.5,2.5"}));
    // The line's points 0, 1, 2 keep only the middle one, since the places take the position of
    // its first and last point: 0, 1, 2.5.
    EXPECT_EQ(pointsOf(*lists[1]), (std::vector<std::string>{"0,0", "1,1", "2.5,2.5"}));
    // The end's altitude keeps the third dimension.
    EXPECT_EQ(lists[1]->dimension(), TRCoordinateListDimension3D);
    EXPECT_EQ(lists[1]->altitudeAtIndex(2), 12);

    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // A path from an item to itself is empty even though the loop leads back to it, and so is
        // one to an item without links.
        EXPECT_TRUE(dao.coordinateListsOfLinkPathFromItemToItem(start, start).empty());
        EXPECT_TRUE(dao.coordinateListsOfLinkPathFromItemToItem(start, placeAt(10099, 1)).empty());
    });
}

// ---- Two-step counts

TEST_F(LinksTest, TwoStepCountThroughMembersOfBothClasses) {
    addItem(10001, kTypeFeatureClass);
    setGUID(10001, "THRU");
    addItem(10002, kTypeFeatureClass);
    setGUID(10002, "TO");
    addItem(10003, kTypeGISLayer, 10002);     // its members count as class TO
    addItem(10010, kTypePlacemark);           // the start
    addItem(10011, kTypePlacemark, 10001);    // through, by its own class
    addItem(10012, kTypePlacemark, 10002);    // to, by its own class
    addItem(10013, kTypePlacemark, 0, 10003); // to, by its layer
    addItem(10014, kTypePlacemark);           // no class
    addItem(10015, kTypePlacemark);           // not through
    link(10001, kPhysical, 10010, 10011);
    link(10002, kPhysical, 10011, 10012);
    link(10003, kPhysical, 10011, 10013);
    link(10004, kPhysical, 10011, 10014);
    link(10005, kPhysical, 10010, 10015);
    link(10006, kPhysical, 10015, 10012);
    link(10007, kReference, 10011, 10012); // not physical
    // Two routes count: 10010>10011>10012 by class and 10010>10011>10013 by layer. Item 10014 has
    // no class at the far end, 10015 lacks the class in the middle, and the reference link between
    // 10011 and 10012 does not add a third.
    EXPECT_EQ(
        dao()->countOfNormalLinksFromItemOfIDThruItemWithFeatureClassGUIDToItemWithFeatureClassGUID(
            10010, "THRU", "TO"),
        2u);
}

TEST_F(LinksTest, TwoStepCountWithoutTheSecondClassIsZero) {
    addItem(10001, kTypeFeatureClass);
    setGUID(10001, "CLASS-A");
    addItem(10002, kTypePlacemark);
    addItem(10003, kTypePlacemark, 10001);
    addItem(10004, kTypePlacemark, 10001);
    // The chain 10002>10003>10004 has both steps in place, so each zero below is due to the
    // arguments and not to missing links.
    link(10001, kPhysical, 10002, 10003);
    link(10002, kPhysical, 10003, 10004);
    EXPECT_EQ(
        dao()->countOfNormalLinksFromItemOfIDThruItemWithFeatureClassGUIDToItemWithFeatureClassGUID(
            10002, "CLASS-A", "NO-SUCH-CLASS"),
        0u);
    // Neither an item ID of zero nor an empty class GUID matches anything, and both give a count
    // of zero.
    EXPECT_EQ(
        dao()->countOfNormalLinksFromItemOfIDThruItemWithFeatureClassGUIDToItemWithFeatureClassGUID(
            0, "CLASS-A", "CLASS-A"),
        0u);
    EXPECT_EQ(
        dao()->countOfNormalLinksFromItemOfIDThruItemWithFeatureClassGUIDToItemWithFeatureClassGUID(
            10002, "", "CLASS-A"),
        0u);
}

// ---- Text overlays referring to items

TEST_F(LinksTest, TextOverlaysReferringToItems) {
    // The first two items have type 60, the type this lookup treats as text overlays.
    addItem(10001, 60);
    addItem(10002, 60);
    addItem(10003, kTypePlacemark);
    addItem(10004, kTypePlacemark);
    addItem(10005, kTypePlacemark);
    link(10001, kReference, 10001, 10003);
    link(10002, kReference, 10002, 10004);
    link(10003, kReference, 10005, 10003); // not an overlay
    link(10004, kPhysical, 10001, 10004);  // not a reference
    // Both 10001 and 10005 refer to 10003, but only 10001 is an overlay. Its physical link to
    // 10004 plays no part either.
    EXPECT_EQ(dao()->textOverlayIDsReferredItemOfIDs({10003}), (platform::IndexSet{10001}));
    EXPECT_EQ(dao()->textOverlayIDsReferredItemOfIDs({10003, 10004}),
              (platform::IndexSet{10001, 10002}));
    // Nothing refers to 10005, which gives an empty set. Asking about no items at all gives no
    // set, so callers have to tell the two answers apart.
    EXPECT_EQ(dao()->textOverlayIDsReferredItemOfIDs({10005}), platform::IndexSet{});
    EXPECT_FALSE(dao()->textOverlayIDsReferredItemOfIDs({}).has_value());
}

} // namespace
