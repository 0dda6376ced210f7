// Listings with detail read in batches give the same items as reading each
// child by itself with its detail: every stored class, placemarks with and
// without their own looks, time zones and styles (two sharing one style
// text), a placemark whose place row is gone, members of a GIS layer, drop
// pins, search results, a shortcut and feature classes.

#include <gtest/gtest.h>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/details/DetailRowsTestSupport.h"
#include "store/details/ItemFingerprint.h"

using namespace tervio::test;

namespace {

// The shift moves the first two latitudes and leaves the third point fixed, so lines built with
// different shifts differ in shape and a listing that swaps their rows can be told from a correct
// one.
std::shared_ptr<TRCoordinateList> linePoints(double shift) {
    TRLocationCoordinate points[] = {{31.2 + shift, 121.4}, {31.3 + shift, 121.5}, {31.4, 121.7}};
    return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 3);
}

// Shared by the region, the ellipse and the text overlay in everyKind().
const TRCoordinateRegion kArea{{31.0, 121.0}, {31.5, 121.6}};

// Builds a new object on each call, because storing gives the item its own ID. The label feeds two
// fields: "A" gives the title "Well A" and the label text "A".
std::shared_ptr<TRUserPlacemark> placemark(double latitude, const char* label) {
    auto p = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{latitude, 121.5},
                                               TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    p->setTitle(std::string("Well ") + label);
    p->setLabelText(std::string(label));
    return p;
}

// One of every stored class, placemarks in several looks among them.
std::vector<std::shared_ptr<TRItem>> everyKind() {
    // The order matters to EveryKindListsAsItsOwnDetailReadGivesIt, which picks items by index: 0
    // is A, 1 is B, 2 to 5 are C to F, and 6 is the polyline. Append new kinds at the end, or
    // adjust the indexes there.
    std::vector<std::shared_ptr<TRItem>> items;
    items.push_back(placemark(31.1, "A"));
    // The one placemark here with its own altitude, scales, colours and rotation. The plain ones
    // around it show whether a batch lets looks leak from one row to the next.
    auto looks = placemark(31.2, "B");
    looks->setRecordAltitude(88);
    looks->setIconScale(1.5f);
    looks->setLabelScale(0.75f);
    looks->setLabelColorAndAlpha(0x80FF0000);
    looks->setIconColorAndAlpha(0x6400FF00);
    looks->setIconRotate(30);
    items.push_back(looks);
    // These four share one coordinate, so their titles and labels are what tells them apart until
    // the test adds time zones and styles.
    for (const char* label : {"C", "D", "E", "F"})
        items.push_back(placemark(31.3, label));
    auto line = std::make_shared<TRUserPolyline>();
    line->setCoordinateList(linePoints(0));
    line->setLineColor(0x64112233);
    items.push_back(line);
    auto polygon = std::make_shared<TRUserPolygon>();
    polygon->setCoordinateList(linePoints(0.01));
    items.push_back(polygon);
    auto region = std::make_shared<TRUserRegion>();
    region->setRecordBoundingRegionWithType(kArea, TRCoordinateTypeReal);
    items.push_back(region);
    auto ellipse = std::make_shared<TRUserEllipse>();
    ellipse->setRecordBoundingRegionWithType(kArea, TRCoordinateTypeReal);
    items.push_back(ellipse);
    auto track = std::make_shared<TRUserTrackPath>();
    // The list from linePoints() is built without time stamps, so the start and end are passed
    // beside it.
    track->setCoordinateListStartTimeEndTime(linePoints(0.02), 7000, 7600);
    items.push_back(track);
    auto multi = std::make_shared<TRUserMultiPolyline>();
    // Two parts with different shifts, so losing one or swapping them changes the item.
    for (double shift : {0.0, 0.2}) {
        auto part = std::make_shared<TRUserPolyline>();
        part->setCoordinateList(linePoints(shift));
        multi->addPolyline(part);
    }
    items.push_back(multi);
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setTravelMode(1);
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(
        TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal, TRAnnotationTypeRouteStart);
    // The range is a start and a length: 0 and 3 cover all three points of the line given to the
    // route below.
    step->setIndexRangeInPoints(KSRange{0, 3});
    route->setStepsWithCoordinateList({step}, linePoints(0));
    items.push_back(route);
    auto overlay = std::make_shared<TRUserTextOverlay>(kArea, TRLocationCoordinate{31, 121},
                                                       TRCoordinateTypeReal);
    overlay->setText(std::string("North gate"));
    items.push_back(overlay);
    items.push_back(std::make_shared<TRUserCategory>());
    return items;
}

class BatchedListingTest : public DetailRowsTest {
protected:
    // Returns the ID held by the item after the add, so the same object must not be added twice. A
    // failed add is reported with the store's error text, but the test runs on.
    uint64_t add(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(item, parentID, e);
        })) << error.description();
        return item->itemID();
    }

    // The listing against each child read by itself, in the listing's order.
    void expectListingEqualsItemReads(const TRUserDataDAO::ItemList& listed,
                                      const std::vector<uint64_t>& childIDs, size_t expected) {
        // Both sides are reduced to fingerprint strings, so items of different classes can be
        // compared by one loop and a mismatch prints readable text.
        std::vector<std::string> oneByOne;
        for (uint64_t childID : childIDs) {
            KSError error;
            // A child that cannot be read is skipped, not reported. The listing must then leave it
            // out too, which is how the placemark without a place row is compared.
            if (auto item = dao()->itemOfIDWithDetail(childID, true, &error))
                oneByOne.push_back(fingerprint(*item));
        }
        std::vector<std::string> batched;
        for (const auto& item : listed)
            batched.push_back(fingerprint(*item));
        // The count is checked on its own because both reads could drop the same item and still
        // agree with each other.
        EXPECT_EQ(batched.size(), expected);
        // Must stop the test here: the loop below indexes both vectors by the size of the first.
        ASSERT_EQ(batched.size(), oneByOne.size());
        for (size_t i = 0; i < batched.size(); ++i)
            EXPECT_EQ(batched[i], oneByOne[i]) << "item " << i;
    }

    // The empty type list lets children of every class through. If the child IDs cannot be read,
    // the empty fallback makes the size check fail for a nonempty listing.
    void expectChildrenEqual(uint64_t parentID, size_t expected) {
        auto listed = dao()->subitemsOfItemIDShouldBeTypesWithDetail(parentID, {}, true);
        ASSERT_TRUE(listed);
        expectListingEqualsItemReads(
            *listed, dao()->subItemIDsOfID(parentID).value_or(std::vector<uint64_t>{}), expected);
    }
};

TEST_F(BatchedListingTest, EveryKindListsAsItsOwnDetailReadGivesIt) {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(std::string("Survey"));
    uint64_t folderID = add(folder, 1);
    std::vector<uint64_t> ids;
    // IDs are kept in the order of everyKind(), so ids[n] below is the nth item there.
    for (const auto& item : everyKind())
        ids.push_back(add(item, folderID));
    // Time zones, and styles: two placemarks share one style text.
    KSError error;
    // C and D get different offsets, one of them negative, while the other items have none, so an
    // offset given to the wrong item shows.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
        return d.insertOrUpdateTimeZoneOffsetForItemOfID(7200, ids[2], e) &&
               d.insertOrUpdateTimeZoneOffsetForItemOfID(-3600, ids[3], e);
    })) << error.description();
    // D and E share this style text. D also has a time zone, so one item needs both extras joined
    // to it.
    exec(KSFormat("UPDATE t_item SET style = '{\"232\": 4, \"231\": 1694498815}' WHERE id IN "
                  "(%lu, %lu)",
                  ids[3], ids[4]));
    // Index 6 is the polyline, so a style is also read for something other than a placemark.
    exec(KSFormat("UPDATE t_item SET style = '{\"231\": 4278190335}' WHERE id = %lu", ids[6]));
    // A placemark whose place row is gone is left out by both reads.
    exec(KSFormat("DELETE FROM t_place WHERE item_id = %lu", ids[5]));
    // A shortcut to the first placemark.
    exec(KSFormat("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, shortcut_id) "
                  "VALUES (90001, 'D7L90001', %lu, 999, 1001, 'Link', %lu)",
                  folderID, ids[0]));
    // One less for F, whose place row was deleted, and one more for the shortcut: 15 - 1 + 1 = 15.
    // Parts of the multi-polyline and steps of the route are not children of the folder and do not
    // count.
    expectChildrenEqual(folderID, ids.size() - 1 + 1);
}

TEST_F(BatchedListingTest, LayerMembersTakeTheLayersVisibility) {
    // A GIS layer row the store keeps as any parent; its members' listing
    // reads the layer once.
    exec("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, show_on_map) VALUES "
         "(80001, 'D7L80001', 1, 50, 70, 'Parcels', 0)");
    // The placemarks are added without any visibility of their own being set, so the hidden state
    // checked below has to come from the layer's show_on_map of 0.
    std::vector<uint64_t> ids;
    for (const char* label : {"1", "2", "3"})
        ids.push_back(add(placemark(31.4, label), 80001));
    auto listed = dao()->subitemsOfItemIDShouldBeTypesWithDetail(80001, {}, true);
    ASSERT_TRUE(listed);
    // The casts are to references, so an item of the wrong class throws and fails the test instead
    // of giving a null pointer.
    for (const auto& item : *listed) {
        EXPECT_EQ(dynamic_cast<TRMapItem&>(*item).GISLayerID(), 80001u);
        EXPECT_FALSE(dynamic_cast<TRShowOnMapSupportItem&>(*item).isShowOnMap());
    }
    // Compared with the IDs in the order they were added, not with a second query, so the listing
    // must also keep that order.
    expectListingEqualsItemReads(*listed, ids, 3);
}

TEST_F(BatchedListingTest, PinsResultsAndClassesListAsTheyReadOneByOne) {
    // These parents are fixed categories of the store, not a folder made by the test, so the
    // counts below also require that nothing else is in them.
    for (const char* label : {"p", "q"})
        add(placemark(31.5, label), TRUserCategoryIDDropPin);
    add(placemark(31.6, "r"), TRUserCategoryIDSearchResult);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setPreferType(TRFeatureClassPreferTypePoint);
    uint64_t classID = add(featureClass, TRUserCategoryIDBuildInData);
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setExpressionWithString("[depth] > 10");
    // The rule is stored under the class, so it counts as the class's child and leaves the count
    // for the built-in category at 1.
    add(rule, classID);
    expectChildrenEqual(TRUserCategoryIDDropPin, 2);
    expectChildrenEqual(TRUserCategoryIDSearchResult, 1);
    expectChildrenEqual(TRUserCategoryIDBuildInData, 1);
    expectChildrenEqual(classID, 1);
}

// Pages of placemarks: more than one statement's worth, in sibling order.
TEST_F(BatchedListingTest, ManyPlacemarksComeInSiblingOrderOverSeveralPages) {
    auto folder = std::make_shared<TRUserCategory>();
    uint64_t folderID = add(folder, 1);
    KSError error;
    // All 600 adds share one update, and the first failure ends the block with false.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
        for (int i = 0; i < 600; ++i) {
            // Latitudes run from 30 to 30.599 in steps of 0.001, so no two placemarks share a
            // coordinate and a row matched to the wrong item shows.
            auto p = placemark(30 + i * 1e-3, KSFormat("%d", i).c_str());
            if (!d.addItemToParentOfID(p, folderID, e))
                return false;
            // Every third placemark gets an offset, 200 in all, from 0 for the first to 35820 for
            // number 597. Items with and without one are therefore mixed through the pages.
            if (i % 3 == 0 && !d.insertOrUpdateTimeZoneOffsetForItemOfID(60 * i, p->itemID(), e))
                return false;
        }
        return true;
    })) << error.description();
    // Reversed sibling order: the pages are not in id order.
    exec(KSFormat("UPDATE t_item SET order_idx = 100000 - id WHERE parent_id = %lu", folderID));
    // With order_idx set to 100000 - id, ID 501 gets 99499 and comes before ID 500 with 99500.
    // Rows fetched in ID order must be put back in sibling order to match.
    expectChildrenEqual(folderID, 600);
}

} // namespace
