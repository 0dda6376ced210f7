/*
 * Fills a test store with points, lines, polygons and circles and asks which of them lie within a
 * coordinate region. The helpers write an item row first and then its geometry row, and the
 * queries are compared as sorted id lists. Further tests cover visibility inherited from a layer,
 * regions that are refused with no result at all, and the search for items of a feature class
 * below chosen roots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapRectangle.h"
#include "store/copyout/CopyOutTestSupport.h"

using namespace tervio::test;

namespace {

constexpr uint32_t kTypePolyline = 3;
constexpr uint32_t kTypePolygon = 4;
constexpr uint32_t kTypeCircle = 13;

// The query box: latitudes 10..20, longitudes 30..40, WGS-84.
TRCoordinateRegionWithType box(double south = 10, double west = 30, double north = 20,
                               double east = 40, TRCoordinateType type = TRCoordinateTypeReal) {
    // The corners are south-west first, then north-east. The arguments follow that order, so
    // box(10, 170, 20, -170) runs from longitude 170 east to -170.
    return {{{south, west}, {north, east}}, type};
}

class RegionQueriesTest : public CopyOutTest {
protected:
    // The geometry goes into t_place while visibility stays on t_item, hence the separate UPDATE.
    // Each id may be used once in a test, as it also makes the name.
    void place(uint64_t itemID, double latitude, double longitude, uint64_t parentID = 1,
               int showOnMap = 1) {
        addNamedItem(itemID, kTypePlacemark, KSFormat("p%llu", itemID), parentID);
        exec(KSFormat("UPDATE t_item SET show_on_map = %d WHERE id = %llu", showOnMap, itemID));
        ASSERT_TRUE(db()->executeUpdate("INSERT INTO t_place (item_id, type, latitude, longitude, "
                                       "coord_type) VALUES (?, 30, ?, ?, 0)",
                                       itemID, latitude, longitude));
    }
    // Stores the bytes as they are given, so a test can also write a blob that decodes to nothing.
    void shape(uint64_t itemID, uint32_t type, const platform::Bytes& coordinates) {
        addNamedItem(itemID, type, KSFormat("s%llu", itemID), 1);
        ASSERT_TRUE(db()->executeUpdate("INSERT INTO t_shape (item_id, coordinates, "
                                       "coord_dimension, coord_type) VALUES (?, ?, 1, 0)",
                                       itemID, platform::Value(coordinates)));
    }
    void line(uint64_t itemID, uint32_t type, std::vector<TRLocationCoordinate> points) {
        TRCoordinateList list(points.data(), TRCoordinateTypeReal, type == kTypePolygon ? 3 : 2,
                              uint32_t(points.size()));
        shape(itemID, type, list.encodedData());
    }

    std::vector<uint64_t> idsIn(const TRCoordinateRegionWithType& region, bool visibleOnly,
                                const TRUserDataDAO::TypeSet& types = {}) {
        // No value means a refused region, which differs from an empty list. The check below makes
        // a refusal fail the test instead of passing for "nothing found".
        auto items =
            dao()->allMapItemsContainedInRegionMustBeVisibleFilterTypes(region, visibleOnly, types);
        EXPECT_TRUE(items.has_value());
        std::vector<uint64_t> ids;
        // value_or returns a temporary vector, which the range-based loop keeps alive until it
        // ends.
        for (const auto& item : items.value_or(std::vector<std::shared_ptr<TRMapItem>>{}))
            ids.push_back(item->itemID());
        // Sorting keeps the comparisons independent of the order in which the query returns its
        // rows.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(RegionQueriesTest, OnlyItemsWhollyInsideAreFound) {
    place(10401, 15, 35);                                       // inside
    place(10402, 25, 35);                                       // north of the box
    line(10403, kTypePolyline, {{11, 31}, {19, 39}});           // inside
    line(10404, kTypePolyline, {{11, 31}, {15, 35}, {21, 39}}); // one vertex outside
    // The ring is closed by repeating its first point, and its vertices stay within 11..19 and
    // 31..39.
    line(10405, kTypePolygon, {{11, 31}, {12, 39}, {19, 35}, {11, 31}});
    // A circle is stored as a region with two corners rather than as a list of points. This one
    // ends at latitude 14, the next at 24, which is beyond the box's 20.
    shape(10406, kTypeCircle, TRCoordinateRegionEncodeBlob({{12, 32}, {14, 34}}));
    shape(10407, kTypeCircle, TRCoordinateRegionEncodeBlob({{12, 32}, {24, 34}}));
    shape(10408, kTypeCircle, platform::Bytes{1, 2, 3}); // no region
    // The circle with the unreadable blob is left out without failing the query, since idsIn also
    // expects a result to be present.
    EXPECT_EQ(idsIn(box(), false), (std::vector<uint64_t>{10401, 10403, 10405, 10406}));
    // A non-empty type set narrows the result: the polygon and the circle drop out. The empty
    // default used above filters nothing.
    EXPECT_EQ(idsIn(box(), false, {kTypePlacemark, kTypePolyline}),
              (std::vector<uint64_t>{10401, 10403}));

    auto rectangle = std::make_shared<TRMapRectangle>(box().region, TRCoordinateTypeReal);
    auto analysis = dao()->allAnalysisMapItemsContainedInRectangleMustBeVisible(rectangle, false);
    ASSERT_TRUE(analysis);
    // Of the four items found in the same box before, 10401, 10403 and 10405 remain.
    EXPECT_EQ(analysis->size(), 3u); // the circle is no analysis type
}

TEST_F(RegionQueriesTest, MembersOfAHiddenLayerAreNotVisible) {
    addNamedItem(10450, kTypeGISLayer, "layer", 1);
    exec("UPDATE t_item SET show_on_map = 0 WHERE id = 10450");
    place(10451, 15, 35, 10450, 1); // shown itself, inside the hidden layer
    place(10452, 16, 36, 1, 0);     // hidden itself
    place(10453, 17, 37, 1, 1);
    // 10451 is missing although its own flag is 1, because its parent's flag counts too. The layer
    // has no geometry row and so appears in neither list.
    EXPECT_EQ(idsIn(box(), true), (std::vector<uint64_t>{10453}));
    EXPECT_EQ(idsIn(box(), false), (std::vector<uint64_t>{10451, 10452, 10453}));
}

TEST_F(RegionQueriesTest, InvalidRegionsGiveNil) {
    place(10461, 15, 35);
    // Each case changes the default box just enough to test one rule; valid says whether a result
    // has to be present.
    struct Case {
        const char* what;
        TRCoordinateRegionWithType region;
        bool valid;
    } cases[] = {
        {"south above north", box(21, 30, 20, 40), false},
        {"invalid type", box(10, 30, 20, 40, TRCoordinateTypeInvalid), false},
        {"latitude past the pole", box(10, 30, 91, 40), false},
        {"longitude past 180", box(10, 30, 20, 181), false},
        {"west above east: across the antimeridian", box(10, 170, 20, -170), true},
        {"the whole world", box(-90, -180, 90, 180), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the presence of a result is compared. A valid region that misses the point at
        // longitude 35, such as the one from 170 to -170, still has to give a list.
        EXPECT_EQ(dao()
                      ->allMapItemsContainedInRegionMustBeVisibleFilterTypes(c.region, false, {})
                      .has_value(),
                  c.valid);
    }
}

TEST_F(RegionQueriesTest, FeatureClassBoundariesAreFoundUnderTheSelection) {
    // These two rows are the classes that feature_class_id refers to below.
    addNamedItem(10500, 2001, "Parcels", 1);
    addNamedItem(10501, 2001, "Wells", 1);
    addNamedItem(10510, kTypeCategory, "Site", 1);
    addNamedItem(10511, kTypeCategory, "North", 10510);
    addNamedItem(10512, kTypePolygon, "parcel", 10511);
    // The parcel lies two levels below Site, so finding it from Site needs a search through nested
    // folders.
    exec("UPDATE t_item SET feature_class_id = 10500 WHERE id = 10512");
    addNamedItem(10520, kTypeGISLayer, "layer", 10510);
    addNamedItem(10521, kTypePolygon, "member", 10520);
    exec("UPDATE t_item SET feature_class_id = 10501 WHERE id = 10521");

    // The class objects carry nothing but an id, so the search cannot rely on their name or rules.
    auto parcels = std::make_shared<TRUserFeatureClass>();
    parcels->setItemID(10500);
    auto wells = std::make_shared<TRUserFeatureClass>();
    wells->setItemID(10501);
    auto site = dao()->itemOfIDWithDetail(10510, false, nullptr);
    auto north = dao()->itemOfIDWithDetail(10511, false, nullptr);
    ASSERT_TRUE(site && north);
    EXPECT_TRUE(dao()->hasProjectBoundaryOfFeatureClassUnderRootItems(parcels, {site}));
    // Members of a GIS layer in the selection count as well.
    EXPECT_TRUE(dao()->hasProjectBoundaryOfFeatureClassUnderRootItems(wells, {site}));
    // The only item of this class is in the layer, which is a sibling of North and not below it.
    EXPECT_FALSE(dao()->hasProjectBoundaryOfFeatureClassUnderRootItems(wells, {north}));
    EXPECT_FALSE(dao()->hasProjectBoundaryOfFeatureClassUnderRootItems(nullptr, {site}));

    // This item is never added to the store, so the answer has to come from the class id set on
    // the object itself.
    auto pin = std::make_shared<TRUserPlacemark>();
    pin->setItemID(10530);
    pin->setAssociatedClassID(10501);
    EXPECT_TRUE(dao()->hasProjectBoundaryOfFeatureClassUnderRootItems(wells, {pin}));
    EXPECT_FALSE(dao()->hasProjectBoundaryOfFeatureClassUnderRootItems(parcels, {pin}));
}

} // namespace
