/*
 * Checks the table that links item type ids to item classes, in both directions, and the
 * predicates that sort ids into kinds. Expected answers stand in one row per id, and the id sets
 * are compared with what those rows imply. Two small category classes probe the lookup from class
 * to id: one gets registered under its own id, the other has to be found through its superclass.
 * Registrations go into a table shared by the tests and are not undone, so the class registered
 * here stays for tests that run later.
 */
#include "model/item/TRItemRegistry.h"

#include <gtest/gtest.h>

#include "ItemTestSupport.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserCategory.h"

namespace {

// A category kind without a type id of its own.
class TestSubCategory : public TRUserCategory {
public:
    // A function-local static gives the class one object at a fixed address, which matters because
    // class objects are compared by pointer. The object carries the superclass, along which the id
    // lookup climbs, and a maker function for new instances.
    static const TRItemClass& classObject() {
        static const TRItemClass cls{"TestSubCategory", &TRUserCategory::classObject(),
                                     &TRItemClassMake<TestSubCategory>};
        return cls;
    }
    // Without this override an instance would report its superclass as its class.
    const TRItemClass& itemClass() const override { return classObject(); }
};

// Stands for the multi-layer tiled map, a category with an id of its own,
// until the map layer registers the real class.
class TestMultiLayerMap : public TRUserCategory {
public:
    // Linked to the same superclass as TestSubCategory, so the difference between their ids comes
    // from registration alone.
    static const TRItemClass& classObject() {
        static const TRItemClass cls{"TestMultiLayerMap", &TRUserCategory::classObject(),
                                     &TRItemClassMake<TestMultiLayerMap>};
        return cls;
    }
    const TRItemClass& itemClass() const override { return classObject(); }
};

// One id with the expected answers of the five predicates, in the order in which the test below
// asks them.
struct TypeRow {
    TRItemType typeID;
    bool category, subordinate, showOnMap, areaShape, subitems;
};

// Every id of the table, plus ids outside it.
const TypeRow kRows[] = {
    {1, true, false, false, false, true},
    {2, false, false, true, false, false},
    {3, false, false, true, false, false},
    {4, false, false, true, true, false},
    {5, false, false, true, true, false},
    {6, false, false, true, false, false},
    {10, false, false, true, false, false},
    {12, false, false, true, true, false},
    {13, false, false, true, true, false},
    {20, false, false, true, false, false},
    {21, false, true, false, false, false},
    {22, false, true, false, false, false},
    {30, false, false, true, false, false},
    {40, false, false, true, false, false},
    {41, false, false, true, false, false},
    {42, true, false, false, false, true},
    {50, false, false, true, false, false},
    {60, false, false, true, false, false},
    {70, false, false, true, false, true},
    {101, false, false, false, false, false},
    {1001, false, false, false, false, false},
    {2001, false, false, false, false, false},
    {2002, false, true, false, false, false},
    {10000, false, false, false, false, false},
    {10001, false, false, false, false, false},
    // Outside the table: subordinate and area shapes, but for 0.
    {0, false, false, false, false, false},
    {7, false, true, false, true, false},
    {99999, false, true, false, true, false},
};

TEST(ItemRegistry, PredicatesFollowTheTable) {
    for (const TypeRow& row : kRows) {
        // Adds the type id to a failure message, which would otherwise not tell the rows apart.
        SCOPED_TRACE(row.typeID);
        EXPECT_EQ(TRItemTypeIsCategory(row.typeID), row.category);
        EXPECT_EQ(TRItemTypeIsSubordinate(row.typeID), row.subordinate);
        EXPECT_EQ(TRUserItemTypeSupportShowOnMap(row.typeID), row.showOnMap);
        EXPECT_EQ(TRItemTypeIsAreaShape(row.typeID), row.areaShape);
        // May have subitems is a property of its own and not the same as being a category: 70 has
        // subitems but is no category.
        EXPECT_EQ(TRItemTypeMayHaveSubitems(row.typeID), row.subitems);
    }
}

TEST(ItemRegistry, IndexSetsHoldTheTableIdsPassingEachTest) {
    // The table rows above, without 0, 7 and 99999, which lie outside it.
    EXPECT_EQ(TRAllItemTypes().size(), 25u);
    EXPECT_EQ(TRAllItemTypes().count(7), 0u);
    EXPECT_EQ(TRCategoryItemTypes(), (TRItemTypeSet{1, 42}));
    // Ids 7 and 99999 pass the subordinate predicate too but are missing here, because the sets
    // are drawn from the table's ids and not from whatever number passes.
    EXPECT_EQ(TRSubordinateItemTypes(), (TRItemTypeSet{21, 22, 2002}));
    EXPECT_EQ(TRItemTypesMayHaveSubitems(), (TRItemTypeSet{1, 42, 70}));
}

TEST(ItemRegistry, ClassesOfTypes) {
    // An id outside the table and the id 0 both answer null, so a caller has to check before
    // making an item.
    EXPECT_EQ(TRItemClassOfType(7), nullptr);
    EXPECT_EQ(TRItemClassOfType(0), nullptr);
    EXPECT_EQ(TRItemClassOfType(TRItemTypeCategory), &TRUserCategory::classObject());
    // Made from the class object, as the row reader makes items.
    std::shared_ptr<TRItem> made = TRItemClassOfType(TRItemTypeCategory)->make();
    ASSERT_TRUE(made);
    // The maker hands back a TRItem pointer, so the class object is what proves that a category
    // was made.
    EXPECT_EQ(&made->itemClass(), &TRUserCategory::classObject());
    // Classes of the layers above answer none until those register them.
    EXPECT_EQ(TRItemClassOfType(TRItemTypeImageOverlay), nullptr);
}

TEST(ItemRegistry, ExactClassWinsOverItsSuperclass) {
    // This has to succeed before the lookups below mean anything, hence ASSERT. Repeating the test
    // in one process works too, as the same class may be registered for its id again.
    ASSERT_TRUE(
        TRItemRegisterClassOfType(TRItemTypeMultiLayerTiledMap, TestMultiLayerMap::classObject()));
    // The superclass is registered as 1, so a lookup that accepted the first registered class
    // related to this one could wrongly answer 1.
    EXPECT_EQ(TRItemTypeOfClass(TestMultiLayerMap::classObject()), 42u);
    EXPECT_EQ(TRItemTypeOfClass(TRUserCategory::classObject()), 1u);
    // This class is not registered, so the lookup climbs to TRUserCategory and answers its id.
    EXPECT_EQ(TRItemTypeOfClass(TestSubCategory::classObject()), 1u);
    // 0 is the answer when the climb finds no registered class.
    EXPECT_EQ(TRItemTypeOfClass(TRMapAnnotation::classObject()), 0u);
    EXPECT_EQ(TRItemTypeOfClass(TRItem::classObject()), 0u);
}

TEST(ItemRegistry, RefusesUnknownAndTakenIds) {
    // Id 7 is not in the table, and registering does not extend the table.
    EXPECT_FALSE(TRItemRegisterClassOfType(7, TestSubCategory::classObject()));
    // Id 1 already belongs to another class; the refusal must leave that entry as it was, which
    // the next check confirms.
    EXPECT_FALSE(TRItemRegisterClassOfType(TRItemTypeCategory, TestSubCategory::classObject()));
    EXPECT_EQ(TRItemClassOfType(TRItemTypeCategory), &TRUserCategory::classObject());
    // Registering the same class again is harmless.
    EXPECT_TRUE(TRItemRegisterClassOfType(TRItemTypeCategory, TRUserCategory::classObject()));
}

TEST(ItemRegistry, LinkTypeNames) {
    EXPECT_EQ(TRLocalizedNameOfLinkType(1),
              item_test::localized("ClassRelation_LinkTypeName_Physical"));
    EXPECT_EQ(TRLocalizedNameOfLinkType(4),
              item_test::localized("ClassRelation_LinkTypeName_Logical"));
    // 0 and 5 lie just outside the named types 1 and 4 and give no name, not an empty one.
    EXPECT_EQ(TRLocalizedNameOfLinkType(0), std::nullopt);
    EXPECT_EQ(TRLocalizedNameOfLinkType(5), std::nullopt);
}

} // namespace
