/*
 * Checks groups that stand for several nearby map points as one annotation. The first member added
 * becomes the key member and supplies the group's rect and place until an update over the whole
 * membership is asked for. Members point back to their group, and a point belongs to one group at
 * a time, so adding it elsewhere takes it out of the former group. The tests follow both sides of
 * this link through adding, removing, clearing and moving whole groups. The last ones decide when
 * groups may merge and how the rect follows a change of projection.
 */
#include "model/item/TRMapAnnotationGroup.h"

#include <gtest/gtest.h>

#include "ItemTestSupport.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "platform/Format.h"

namespace {

using item_test::localized;
using item_test::pointAt;
using item_test::ProjectionGuard;

// Without a title passed in, the point counts as untitled and is skipped in a group's subtitle.
std::shared_ptr<TRMapAnnotation> titledPoint(std::optional<std::string> title, double latitude,
                                             double longitude) {
    auto a = pointAt(latitude, longitude);
    a->setTitle(std::move(title));
    return a;
}

// A group of another kind, as the album's photo groups are.
class OtherGroup : public TRMapAnnotationGroup {};

// The guard is a member, so the projection is in place before the test body starts and restored
// after it ends. The rects compared here depend on it.
class Groups : public testing::Test {
protected:
    ProjectionGuard projection{TRMapProjectionIDWebMercator};
};

TEST_F(Groups, TitleAndSubtitle) {
    auto group = std::make_shared<TRMapAnnotationGroup>();
    EXPECT_EQ(group->annotationType(), TRAnnotationTypeGroup);
    EXPECT_EQ(group->subtitle(), std::nullopt);
    group->addMember(titledPoint("A", 1, 1));
    // A single title stands alone, without the ending that marks a longer list.
    EXPECT_EQ(group->subtitle(), "A");
    group->addMember(titledPoint("", 1, 2));
    group->addMember(titledPoint("C", 1, 3));
    group->addMember(titledPoint("D", 1, 4));
    // Untitled members are skipped; the walk stops at the second title.
    EXPECT_EQ(group->subtitle(), "A, C" + localized("Placemark_MSG_Group_end"));
    // The count in the title is 4 and includes the untitled member that the subtitle leaves out.
    EXPECT_EQ(group->title(), KSFormat(localized("Placemark_TT_Group_Format"), 4ul));
    EXPECT_TRUE(group->isGroup());
    EXPECT_TRUE(group->isAutoGroupingEnable());
}

TEST_F(Groups, KeyMemberGivesRectAndPlace) {
    auto group = std::make_shared<TRMapAnnotationGroup>();
    auto a = pointAt(10, 20), b = pointAt(12, 24);
    group->addMember(a);
    EXPECT_EQ(group->keyMember(), a);
    EXPECT_EQ(a->group(), group);
    // With one member the group takes over that member's rect as it is.
    EXPECT_EQ(group->boundingMapRect(), a->boundingMapRect());
    EXPECT_NEAR(group->recordCoordinate().latlng.latitude, 10, 1e-9);
    EXPECT_NEAR(group->recordCoordinate().latlng.longitude, 20, 1e-9);

    // Without update the rect stays; with it, the group spans both.
    group->addMember(b);
    EXPECT_EQ(group->boundingMapRect(), a->boundingMapRect());
    group->updateBoundingRectForAllMembers();
    EXPECT_EQ(group->boundingMapRect(),
              TRMapRectNearestUnion(a->boundingMapRect(), b->boundingMapRect()));
    // The middle of 20 and 24. Longitude is checked and latitude is not, because Mercator spaces
    // latitudes unevenly, so the centre of the rect is not exactly at 11.
    EXPECT_NEAR(group->coordinate().longitude, 22, 1e-9);
    // Asked for a given projection, the group still answers with the key member's rect, not with
    // the union it has just formed.
    EXPECT_EQ(group->boundingMapRectForProjection(TRMapProjectionIDWebMercator),
              a->boundingMapRect());
}

TEST_F(Groups, AddingAGroupMovesItsMembers) {
    auto a = pointAt(1, 1), b = pointAt(1, 2), c = pointAt(1, 3);
    auto first = std::make_shared<TRMapAnnotationGroup>();
    auto second = std::make_shared<TRMapAnnotationGroup>();
    first->addMember(a);
    second->addMembers({b, c});
    // A group passed as a member is not nested: its two members move over, which makes 3, and it
    // is left empty.
    first->addMember(second);
    EXPECT_EQ(first->memberCount(), 3u);
    EXPECT_TRUE(second->isEmpty());
    EXPECT_EQ(second->keyMember(), b); // left as it was
    // The back references must move along with the members, or b and c would still point to the
    // emptied group.
    for (const auto& m : {a, b, c})
        EXPECT_EQ(m->group(), first);
    EXPECT_FALSE(first->containsMember(second));
    // A group is never its own member.
    first->addMember(first);
    EXPECT_EQ(first->memberCount(), 3u);
}

TEST_F(Groups, RemovingTheKeyMemberPicksAnother) {
    auto a = pointAt(1, 1), b = pointAt(1, 2);
    auto group = std::make_shared<TRMapAnnotationGroup>();
    group->addMembers({a, b});
    TRMapRect rect = group->boundingMapRect();
    group->removeMember(a);
    // The key member must be one of the members, so removing it hands the role to one that is
    // left.
    EXPECT_EQ(group->keyMember(), b);
    EXPECT_EQ(a->group(), nullptr);
    EXPECT_FALSE(group->containsMember(a));
    // Read again after the removal, so the later comparison shows what removing the last member
    // does by itself.
    rect = group->boundingMapRect();
    // The last one leaves no key member and the rect as it was.
    group->removeMember(b);
    EXPECT_EQ(group->keyMember(), nullptr);
    EXPECT_TRUE(group->isEmpty());
    EXPECT_EQ(group->boundingMapRect(), rect);
    // Asked to update, an empty group's rect becomes null and its place stays.
    TRCoordinate3D place = group->recordCoordinate();
    // The group was empty, so a point has to be added before a removal with an update can be
    // tested.
    group->addMember(a);
    group->removeMemberUpdateBoundingRect(a, true);
    // A union over no members is the null rect. A null rect has no centre, which is why the place
    // is kept instead of being recomputed.
    EXPECT_TRUE(TRMapRectIsNull(group->boundingMapRect()));
    EXPECT_EQ(group->recordCoordinate().latlng.latitude, place.latlng.latitude);
}

TEST_F(Groups, AMemberLeavesItsPreviousGroup) {
    auto a = pointAt(1, 1), b = pointAt(1, 2), c = pointAt(1, 3);
    auto groupA = std::make_shared<TRMapAnnotationGroup>();
    auto groupB = std::make_shared<TRMapAnnotationGroup>();
    groupA->addMembers({a, b});
    groupB->addMember(c);
    // Adding a to groupB is enough; the caller does not have to remove it from groupA first, and
    // groupA picks b as its new key member.
    groupB->addMember(a);
    EXPECT_FALSE(groupA->containsMember(a));
    EXPECT_EQ(groupA->memberCount(), 1u);
    EXPECT_EQ(groupA->keyMember(), b);
    EXPECT_TRUE(groupB->containsMember(a));
    EXPECT_EQ(a->group(), groupB);
    // Clearing group A no longer touches a's back reference.
    groupA->clearAllmembers();
    EXPECT_EQ(a->group(), groupB);
    // b was still a member of groupA, so clearing does reset its reference.
    EXPECT_EQ(b->group(), nullptr);
    EXPECT_EQ(groupA->keyMember(), nullptr);
}

TEST_F(Groups, StoredMembersAreOneByItemID) {
    auto group = std::make_shared<TRMapAnnotationGroup>();
    auto a = pointAt(1, 1), again = pointAt(1, 1);
    // Two objects with one id, as when the same row is loaded twice. They count as one member.
    a->setItemID(10001);
    again->setItemID(10001);
    group->addMembers({a, again});
    EXPECT_EQ(group->memberCount(), 1u);
    EXPECT_TRUE(group->containsMember(again));
    // The object passed in was not the one added first; the id decides, so the stored member goes.
    group->removeMembersUpdateBoundingRect({again}, true);
    EXPECT_TRUE(group->isEmpty());
}

TEST_F(Groups, MergingGroups) {
    double scale = 1.0 / 1024;
    auto g1 = std::make_shared<TRMapAnnotationGroup>();
    auto g2 = std::make_shared<TRMapAnnotationGroup>();
    auto other = std::make_shared<OtherGroup>();
    g1->addMember(pointAt(10, 20));
    g2->addMember(pointAt(10, 20.0001));
    other->addMember(pointAt(10, 20));
    // Starts out as a different class, so that it shows whether the call wrote its result.
    const TRItemClass* cls = &TRMapAnnotation::classObject();
    // On success the out parameter receives the class of the group to make. Callers that do not
    // need it pass null, as the calls below do.
    EXPECT_TRUE(g1->needAutoGroupWithItemGroupClassAtStandardZoomScale(g2, &cls, scale));
    EXPECT_EQ(cls, &TRMapAnnotationGroup::classObject());
    // A group does not merge with itself, though its distance to itself is zero.
    EXPECT_FALSE(g1->needAutoGroupWithItemGroupClassAtStandardZoomScale(g1, nullptr, scale));
    // This group lies at the same place as g1, so its different class is what rules it out.
    EXPECT_FALSE(g1->needAutoGroupWithItemGroupClassAtStandardZoomScale(other, nullptr, scale));
    EXPECT_FALSE(g1->needAutoGroupWithItemGroupClassAtStandardZoomScale(nullptr, nullptr, scale));
    auto far = std::make_shared<TRMapAnnotationGroup>();
    far->addMember(pointAt(-10, -20));
    EXPECT_FALSE(g1->needAutoGroupWithItemGroupClassAtStandardZoomScale(far, &cls, scale));
    // A refusal clears the out parameter, so the class from the earlier success is not left in it.
    EXPECT_EQ(cls, nullptr);
}

TEST_F(Groups, RectFollowsTheProjection) {
    auto group = std::make_shared<TRMapAnnotationGroup>();
    auto a = pointAt(39.9, 116.4), b = pointAt(39.95, 116.5); // Beijing: the datums differ
    group->addMembers({a, b});
    group->updateBoundingRectForAllMembers();
    TRMapRect mercator = group->boundingMapRect();
    {
        // Nested inside the fixture's guard: at the end of this block the projection goes back to
        // Web Mercator, not to what was set before the test.
        ProjectionGuard china(TRMapProjectionIDWebMercatorChina);
        TRMapRect shown = group->boundingMapRect();
        // The expected rect is built from the members' own rects in the new projection.
        TRMapRect expected = TRMapRectNearestUnion(
            a->boundingMapRectForProjection(TRMapProjectionIDWebMercatorChina),
            b->boundingMapRectForProjection(TRMapProjectionIDWebMercatorChina));
        EXPECT_NE(shown, mercator);
        // The group converts its rect as a whole, so a difference of up to 2 map points from the
        // exact union is accepted.
        EXPECT_NEAR(shown.origin.x, expected.origin.x, 2);
        EXPECT_NEAR(shown.origin.y, expected.origin.y, 2);
        EXPECT_NEAR(shown.size.width, expected.size.width, 2);
    }
    // Going back to the first projection gives the first rect again within the same tolerance, so
    // switching does not make the rect drift away.
    EXPECT_NEAR(group->boundingMapRect().origin.x, mercator.origin.x, 2);
    // A new group's null rect stays null in every projection.
    EXPECT_TRUE(TRMapRectIsNull(std::make_shared<TRMapAnnotationGroup>()->boundingMapRect()));
}

} // namespace
