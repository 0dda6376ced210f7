// Moving items into a category or a GIS layer and changing an item's place
// among its siblings, checked on the stored rows.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

namespace tervio::test {
namespace {

// These tests move or reorder items through TRUserDataDAO inside an update block and then check
// what the rows hold. The category and reorder tests insert plain rows with fixed ids and orders.
// The layer tests build item objects, store them through the DAO, and check both the rows and the
// fields of those objects after the move. Results are read back with SQL of their own, so a wrong
// row cannot hide behind the item classes. Failures are forced with SQLite triggers, which refuse
// one chosen row in the middle of a move.
constexpr uint64_t kClassID = 30001;
constexpr uint64_t kOtherClassID = 30002;

class MovesTest : public PropsStoreTest {
protected:
    void TearDown() override {
        // The manager is shared by the whole process and outlives the test's store, so a class
        // left in it would still be found by the next test.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PropsStoreTest::TearDown();
    }

    // Writes both halves of a placemark, the t_item row and its t_place row. The GUID is built
    // from the id, so 10101 gets G10101 and distinct ids never clash. The update date starts at 0,
    // which lets a test tell a touched row from an untouched one.
    void place(uint64_t id, uint64_t parentID, int64_t order, const std::string& name = "P") {
        exec(KSFormat("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, "
                      "show_on_map, update_date) VALUES (%lu, 'G%lu', %lu, %ld, %u, '%@', 1, 0)",
                      id, id, parentID, order, kTypePlacemark, name));
        exec(KSFormat("INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) "
                      "VALUES (%lu, 30, 31.2, 121.4, 0)",
                      id));
    }
    // Loads the item from its row. A failed load is recorded with the id and the error but does
    // not stop the test, so the caller may still be handed null.
    std::shared_ptr<TRItem> stored(uint64_t itemID) {
        KSError error;
        std::shared_ptr<TRItem> item = dao()->itemOfIDWithDetail(itemID, false, &error);
        EXPECT_TRUE(item) << itemID << " " << error.description();
        return item;
    }
    // What python3's sqlite3 prints for the rows of the query.
    std::string rows(const std::string& sql) {
        // The query lands between double quotes in Python source, so it must hold none itself;
        // single quotes are fine. The answer is a printed list of tuples with a trailing newline,
        // and NULL reads as None.
        return pythonOverStore("print(sqlite3.connect(path).execute(\"" + sql + "\").fetchall())");
    }
    // Answers in the order of the given ids, not sorted by index, with -1 for an id that has no
    // row.
    std::vector<int64_t> orderOf(const std::vector<uint64_t>& ids) {
        std::vector<int64_t> order;
        for (uint64_t id : ids)
            order.push_back(db()->queryLongLongWithDefaultValueSql(
                -1, "SELECT order_idx FROM t_item WHERE id = ?", id));
        return order;
    }
};

// ---- Into a category

TEST_F(MovesTest, MovedItemsFollowTheLastChildAndOneAlreadyThereKeepsItsPlace) {
    // A moved item gets the last child's index, plus one, plus its place in the list. With 7 as
    // the highest index, 10201 at place 0 gets 8 and 10203 at place 2 gets 10. The number 9 falls
    // to 10102, which is already in the category and keeps its 3, so gaps are normal.
    exec("INSERT INTO t_item (id, parent_id, order_idx, type, name, update_date) VALUES "
         "(10100, 1, 1, 1, 'Target', 0)");
    place(10101, 10100, 7, "Last");
    place(10102, 10100, 3, "B");
    place(10201, 1, 1, "A");
    place(10203, 1, 2, "C");

    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.moveItemsToCategoryOfID({stored(10201), stored(10102), stored(10203)}, 10100,
                                           error);
    });
    // A date above 1e9 means the move stamped the row with the current time in seconds. The two
    // rows that were in the category before still have their 0.
    EXPECT_EQ(rows("SELECT id, parent_id, order_idx, update_date > 1e9 FROM t_item WHERE id IN "
                   "(10101, 10102, 10201, 10203) ORDER BY id"),
              "[(10101, 10100, 7, 0), (10102, 10100, 3, 0), (10201, 10100, 8, 1), "
              "(10203, 10100, 10, 1)]\n");
}

TEST_F(MovesTest, AFailingMoveFillsItsErrorAndTheRunnerTakesItAllBack) {
    exec("INSERT INTO t_item (id, parent_id, order_idx, type, name, update_date) VALUES "
         "(10100, 1, 1, 1, 'Target', 0)");
    place(10201, 1, 1, "A");
    place(10202, 1, 2, "B");
    // The trigger refuses the second item only, so the first has already been moved when the
    // failure comes. ABORT undoes just the failing statement and leaves the transaction open, so
    // putting 10201 back is up to the runner.
    exec("CREATE TRIGGER refuse_move BEFORE UPDATE OF parent_id ON t_item WHEN old.id = 10202 "
         "BEGIN SELECT RAISE(ABORT, 'moving refused'); END");

    KSError error;
    bool moved = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.moveItemsToCategoryOfID({stored(10201), stored(10202)}, 10100, e);
    });
    EXPECT_FALSE(moved);
    ASSERT_TRUE(error);
    // The trigger's own text has to come through, which shows that the database's message reaches
    // the caller and is not replaced by a general one.
    EXPECT_NE(error.description().find("moving refused"), std::string::npos) << error.description();
    EXPECT_EQ(rows("SELECT id, parent_id, order_idx FROM t_item WHERE id IN (10201, 10202) "
                   "ORDER BY id"),
              "[(10201, 1, 1), (10202, 1, 2)]\n");
}

// ---- Order among siblings

enum class Reorder { Onto, Before, After };

TEST_F(MovesTest, ReorderShiftsOnlyTheSiblingsBetweenAndPlacesTheItem) {
    // The indexes are listed by item id, not by resulting sequence. For "index 2 before 5", the
    // items at 3 and 4 step down to 2 and 3, and the moved one takes the freed 4, giving 1, 4, 2,
    // 3, 5, 6. For "index 5 after 2", those at 3 and 4 step up and the moved one takes 3. Onto
    // takes the reference's own index, so it equals After when moving down the list and Before
    // when moving up.
    struct Case {
        const char* name;
        Reorder op;
        uint64_t moved;
        uint64_t reference;
        // Order indexes of 10101 to 10106 afterwards.
        std::vector<int64_t> expected;
    } cases[] = {
        {"index 2 onto 5", Reorder::Onto, 10102, 10105, {1, 5, 2, 3, 4, 6}},
        {"index 2 before 5", Reorder::Before, 10102, 10105, {1, 4, 2, 3, 5, 6}},
        {"index 2 after 5", Reorder::After, 10102, 10105, {1, 5, 2, 3, 4, 6}},
        {"index 5 onto 2", Reorder::Onto, 10105, 10102, {1, 3, 4, 5, 2, 6}},
        {"index 5 before 2", Reorder::Before, 10105, 10102, {1, 3, 4, 5, 2, 6}},
        {"index 5 after 2", Reorder::After, 10105, 10102, {1, 2, 4, 5, 3, 6}},
    };
    const std::vector<uint64_t> siblings{10101, 10102, 10103, 10104, 10105, 10106};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store and insert the same ids again, so each starts by clearing what
        // the last one left. Rows with ids up to 10000 stay.
        exec("DELETE FROM t_place WHERE item_id > 10000");
        exec("DELETE FROM t_item WHERE id > 10000");
        for (size_t i = 0; i < siblings.size(); ++i)
            place(siblings[i], 10100, int64_t(i) + 1);
        // Children of another parent with the same indexes stay as they are.
        for (uint64_t i = 1; i <= 6; ++i)
            place(10200 + i, 10200, int64_t(i));

        update([&](TRUserDataDAO& dao, KSError* error) {
            switch (c.op) {
            case Reorder::Onto:
                return dao.changeItemsOrderOfCategoryOfIDFromIDToID(10100, c.moved, c.reference,
                                                                    error);
            case Reorder::Before:
                return dao.changeItemsOrderOfCategoryOfIDInsertIDBeforeID(10100, c.moved,
                                                                          c.reference, error);
            case Reorder::After:
                return dao.changeItemsOrderOfCategoryOfIDInsertIDAfterID(10100, c.moved,
                                                                         c.reference, error);
            }
            // Reached only by a value outside the three enumerators; without it the block would
            // have a path that returns nothing.
            return false;
        });
        EXPECT_EQ(orderOf(siblings), c.expected);
        // An index shift that forgot to filter by parent would show up here, since these rows have
        // the same indexes as the ones being shifted.
        EXPECT_EQ(orderOf({10201, 10202, 10203, 10204, 10205, 10206}),
                  (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    }
}

TEST_F(MovesTest, ReorderingAgainstAMissingItemAnswersNoWithAnError) {
    place(10101, 10100, 1);
    place(10102, 10100, 2);
    // First the reference is missing, then the moved item; either one must be enough to refuse the
    // call.
    for (auto [moved, reference] : {std::pair<uint64_t, uint64_t>{10101, 99999}, {99999, 10102}}) {
        KSError error;
        // The bindings are copied into captures of the same name because C++17 does not let a
        // lambda capture structured bindings directly.
        EXPECT_FALSE(TRUserDataDAO::updateWithBlock(
            &error, [&, moved = moved, reference = reference](TRUserDataDAO& dao, KSError* e) {
                return dao.changeItemsOrderOfCategoryOfIDInsertIDAfterID(10100, moved, reference,
                                                                         e);
            }));
        EXPECT_TRUE(error) << moved << " " << reference;
    }
    EXPECT_EQ(orderOf({10101, 10102}), (std::vector<int64_t>{1, 2}));
}

// ---- Into a GIS layer

class MovesLayerTest : public MovesTest {
protected:
    void SetUp() override {
        TRMapRegisterDownloadAndGISLayerItemClasses();
        MovesTest::SetUp();
    }

    // A line of two points on one latitude, from 0 to 1, so the latitude alone tells one test line
    // from another. The last argument must match the number of points in the array.
    std::shared_ptr<TRCoordinateList> line(double latitude) {
        TRLocationCoordinate points[] = {{latitude, 0}, {latitude, 1}};
        return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points, TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2);
    }
    // Being a template, it hands back the concrete type it was given. The item has its id once the
    // update is done, and the tests read it from the returned object.
    template <typename Item>
    std::shared_ptr<Item> add(std::shared_ptr<Item> item, uint64_t parentID = 1) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(item, parentID, error);
        });
        return item;
    }
    // The line starts out shown on the map, so a 0 in show_on_map later can be put down to the
    // move.
    std::shared_ptr<TRUserPolyline> addLine(double latitude) {
        auto polyline = std::make_shared<TRUserPolyline>();
        polyline->setTitle(std::string("Pipe"));
        polyline->setCoordinateList(line(latitude));
        polyline->setShowOnMap(true);
        return add(polyline);
    }
    // A class id of 0 makes a layer without a class. The curve geometry is what lets lines in and
    // keeps a placemark out.
    std::shared_ptr<TRUserGISLayer> addLayer(uint64_t classID) {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Pipes"));
        layer->setGeoType(TRMapGISLayerGeometryTypeCurve);
        layer->setAssociatedClassID(classID);
        return add(layer);
    }
    // Records the error text on failure and also returns the result, so that a caller can stop its
    // test with ASSERT_TRUE.
    bool moveIntoLayer(const TRUserDataDAO::ItemList& items,
                       const std::shared_ptr<TRUserGISLayer>& layer) {
        KSError error;
        bool moved = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.moveItemsToGISLayer(items, layer, e);
        });
        EXPECT_TRUE(moved) << error.description();
        return moved;
    }
    // "name@class" of each stored value of the item, by property name.
    std::string valuesOf(uint64_t itemID) {
        // Each value reads as a tuple such as ('Depth', 30001), with None in second place for a
        // property that belongs to no class. Properties with ids up to 100 are left out.
        return rows(KSFormat("SELECT p.name, p.feature_class_id FROM t_property_lkp l, "
                             "t_property p WHERE l.property_id = p.id AND l.item_id = %lu AND "
                             "p.id > 100 ORDER BY p.name",
                             itemID));
    }
};

TEST_F(MovesLayerTest, MembersTakeTheLayersClassAndAreShownThroughIt) {
    addItem(kClassID, kTypeFeatureClass, 0, 20);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setItemID(kClassID);
    // The class has a field named Depth, and further down a public property gets the same name and
    // value type. That pairing is what lets the move carry a value from one to the other.
    uint64_t privateDepth = addProperty("Depth", TRPropertyValueTypeInt32, kClassID);
    DTValue none;
    featureClass->customPropertyRelations() = {TRPropertyRelationItem::relationWithPropertyAndValue(
        TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
            privateDepth, TRItemPropertyTypeUserDefine, TRPropertyValueTypeInt32, "Depth",
            kClassID),
        &none)};
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({featureClass});
    uint64_t publicDepth = addProperty("Depth", TRPropertyValueTypeInt32);

    auto layer = addLayer(kClassID);
    auto existing = addLine(3);
    auto first = addLine(1);
    auto second = addLine(2);
    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->setTitle(std::string("Valve"));
    add(placemark);
    // The value is stored under the public property, so it can appear under the class afterwards
    // only if the move changed the property it points to.
    setValue(first->itemID(), publicDepth, DTValue::int32ValueOf(4));
    // A member already there: the moved ones go after it.
    ASSERT_TRUE(moveIntoLayer({existing}, layer));

    // The placemark does not fit a layer of lines: passed over, still YES.
    ASSERT_TRUE(moveIntoLayer({first, placemark, second}, layer));
    // The first member of the empty layer gets index 1 and the next two get 2 and 3. The placemark
    // between them in the list uses up no number, unlike a skipped item in a category move.
    // Members have show_on_map 0 because the layer shows them.
    EXPECT_EQ(rows(KSFormat("SELECT id, order_idx, feature_class_id, show_on_map, update_date > "
                            "1e9 FROM t_item WHERE parent_id = %lu ORDER BY order_idx",
                            layer->itemID())),
              KSFormat("[(%lu, 1, 30001, 0, 1), (%lu, 2, 30001, 0, 1), (%lu, 3, 30001, 0, 1)]\n",
                       existing->itemID(), first->itemID(), second->itemID()));
    EXPECT_EQ(rows(KSFormat("SELECT parent_id, feature_class_id FROM t_item WHERE id = %lu",
                            placemark->itemID())),
              "[(1, None)]\n");
    // The caller's objects must agree with the rows without being loaded again.
    for (const auto& member : {first, second}) {
        EXPECT_EQ(member->GISLayerID(), layer->itemID());
        EXPECT_EQ(member->associatedClassID(), kClassID);
    }
    EXPECT_EQ(placemark->GISLayerID(), 0u);
    // The public value became the class's own field.
    EXPECT_EQ(valuesOf(first->itemID()), "[('Depth', 30001)]\n");
}

TEST_F(MovesLayerTest, WithoutAClassPrivateValuesGoPublic) {
    addItem(kOtherClassID, kTypeFeatureClass, 0, 20);
    uint64_t privateKind = addProperty("Kind", TRPropertyValueTypeText, kOtherClassID);
    auto layer = addLayer(0);
    auto member = addLine(1);
    // This changes the row alone; the member object is not told of the class.
    exec(KSFormat("UPDATE t_item SET feature_class_id = %lu WHERE id = %lu", kOtherClassID,
                  member->itemID()));
    setValue(member->itemID(), privateKind, DTValue::stringValueOf("steel"));

    ASSERT_TRUE(moveIntoLayer({member}, layer));
    // Leaving the class is stored as NULL, which prints as None, and not as the 0 that the object
    // reports.
    EXPECT_EQ(rows(KSFormat("SELECT parent_id, feature_class_id, show_on_map FROM t_item WHERE "
                            "id = %lu",
                            member->itemID())),
              KSFormat("[(%lu, None, 0)]\n", layer->itemID()));
    // The value is still there, but its property is now a Kind without a class instead of the one
    // owned by 30002.
    EXPECT_EQ(valuesOf(member->itemID()), "[('Kind', None)]\n");
    EXPECT_EQ(member->associatedClassID(), 0u);
}

TEST_F(MovesLayerTest, AFailingMemberUpdateEndsTheMoveWithItsError) {
    auto layer = addLayer(0);
    auto member = addLine(1);
    exec(KSFormat("CREATE TRIGGER refuse_member BEFORE UPDATE OF parent_id ON t_item WHEN old.id "
                  "= %lu BEGIN SELECT RAISE(ABORT, 'member refused'); END",
                  member->itemID()));
    KSError error;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.moveItemsToGISLayer({member}, layer, e);
    }));
    EXPECT_NE(error.description().find("member refused"), std::string::npos) << error.description();
    // The object must not claim a layer that its row never reached, so it still answers 0 after
    // the failed move.
    EXPECT_EQ(member->GISLayerID(), 0u);
    EXPECT_EQ(rows(KSFormat("SELECT parent_id, show_on_map FROM t_item WHERE id = %lu",
                            member->itemID())),
              "[(1, 1)]\n");
}

} // namespace
} // namespace tervio::test
