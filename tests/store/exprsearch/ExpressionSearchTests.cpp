// Searching the user's items with a condition: the variables each row
// offers, which rows take part, the keyword fallback, limits and sorting.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

namespace tervio::test {
namespace {

using IDs = std::vector<uint64_t>;

constexpr uint64_t kTreeClassID = 30001;
constexpr uint64_t kWellClassID = 30002;
// Feature classes live outside the user's tree.
constexpr uint64_t kSystemRoot = 20;

class ExpressionSearchTest : public PropsStoreTest {
protected:
    // The id also serves as order index and in the guid, so item 10201 has guid G10201 and rows
    // added with rising ids are in rising order. A classID of 0 is written as NULL, meaning no
    // class.
    void item(uint64_t id, uint64_t parentID, uint64_t type, const std::string& name,
              uint64_t classID = 0, int showOnMap = 1) {
        exec(KSFormat("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, "
                      "feature_class_id, show_on_map, insert_date) VALUES (%lu, 'G%lu', %lu, %lu, "
                      "%lu, '%@', %@, %d, 0)",
                      id, id, parentID, id, type, name,
                      classID ? KSFormat("%lu", classID) : std::string("NULL"), showOnMap));
    }
    // A placemark takes two rows, one in t_item and one in t_place with the same id. All share one
    // position, as these tests don't search by place.
    void place(uint64_t id, uint64_t parentID, const std::string& name, uint64_t classID = 0) {
        item(id, parentID, TRItemTypePlacemark, name, classID);
        exec(KSFormat("INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) "
                      "VALUES (%lu, 30, 31.2, 121.4, 0)",
                      id));
    }

    // The fixed scene most tests search.
    void addScene() {
        item(kTreeClassID, kSystemRoot, kTypeFeatureClass, "Tree class");
        item(kWellClassID, kSystemRoot, kTypeFeatureClass, "Well class");
        item(10100, 1, TRItemTypeCategory, "Trees");
        place(10101, 10100, "Oak", kTreeClassID);
        // A layer bound to a class, hidden; its member has no class of its own.
        item(10200, 1, TRItemTypeGISLayer, "Wells layer", kWellClassID, 0);
        place(10201, 10200, "Well A");
        place(10202, 1, "Pine");
        // These three and the shortcut below also have names starting with Oak, so a search for
        // Oak shows at once if a row that should stay out gets in.
        place(10203, TRUserCategoryIDSearchResult, "Oak result");
        place(10204, TRUserCategoryIDDropPin, "Oak pin");
        place(10205, TRUserCategoryIDDownloading, "Oak download");
        item(10206, 1, TRItemTypeShortcut, "Oak shortcut");
        exec("UPDATE t_item SET shortcut_id = 10101 WHERE id = 10206");
        // Only two rows have a height, 12 for Pine and 8 for Oak: "> 10" finds Pine alone, "> 5"
        // both.
        uint64_t height = addProperty("Height", TRPropertyValueTypeInt32);
        setValue(10202, height, DTValue::int32ValueOf(12));
        setValue(10101, height, DTValue::int32ValueOf(8));
        ASSERT_TRUE(dao()->updateItemOfIDNote(10202, std::string("dry soil")));
    }

    // A limit of 0 means no limit and a type of 0 no chosen type. The result tells nil, for a text
    // that cannot be used, from an empty list.
    std::optional<TRUserDataDAO::ItemList> search(const std::string& text, uint64_t limit = 0,
                                                  uint32_t type = 0, bool sort = false) {
        return dao()->itemsMatchedExpressionLimitedCountLimitedTypeOrderByTitle(text, limit, type,
                                                                               sort);
    }
    static IDs idsOf(const TRUserDataDAO::ItemList& items) {
        IDs ids;
        for (const auto& item : items)
            ids.push_back(item->itemID());
        return ids;
    }
    // Sorting by ID lets the expected lists be written in rising order, whatever order the search
    // gives. A nil result is recorded as a failure and becomes an empty list, so the optional is
    // never read without a value.
    IDs sortedIDs(const std::string& text, uint32_t type = 0) {
        std::optional<TRUserDataDAO::ItemList> items = search(text, 0, type);
        EXPECT_TRUE(items) << text;
        IDs ids = items ? idsOf(*items) : IDs{};
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(ExpressionSearchTest, EmptyOrUncompilableTextGivesNil) {
    addScene();
    // "1 2" has no variable, but it does not compile either, so it gives nil and not a keyword
    // search as "12" does further down.
    for (const char* text : {"", "[Height] > 1.2.3", "[:name] 'Oak'", "1 2"})
        EXPECT_FALSE(search(text)) << text;
    // A text that compiles and matches nothing is an empty list, not nil.
    std::optional<TRUserDataDAO::ItemList> none = search("[Height] > 100");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(ExpressionSearchTest, VariablesOfEachRow) {
    addScene();
    struct Case {
        const char* text;
        IDs expected;
    } cases[] = {
        {"[:name] == 'Pine'", {10202}},
        {"[:name].beginswith('Oak')", {10101}},
        {"[:guid] == 'G10201'", {10201}},
        {"[:notes].contains('soil')", {10202}},
        {"[Height] > 10", {10202}},
        {"[Height] > 5 && [:name] != 'Pine'", {10101}},
        {"[:classname] == 'Tree class'", {10101}},
        // A member of a layer takes its layer's class, having none of its own.
        {"[:classname] == 'Well class'", {10201}},
        {"[:classname] == 'Well class' || [:notes].contains('soil')", {10201, 10202}},
    };
    // In "[Height] > 5 && [:name] != 'Pine'" the heights 8 and 12 both pass the first part and the
    // second drops 10202. In the last case 10201 matches by its class and 10202 by its note,
    // though 10202 has no class: a variable without a value on one side of || does not stop the
    // other.
    for (const Case& c : cases)
        EXPECT_EQ(sortedIDs(c.text), c.expected) << c.text;
}

TEST_F(ExpressionSearchTest, LayerMemberCarriesItsLayerAndItsVisibility) {
    addScene();
    std::optional<TRUserDataDAO::ItemList> found = search("[:classname] == 'Well class'");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    auto member = std::dynamic_pointer_cast<TRUserPlacemark>(found->front());
    ASSERT_TRUE(member);
    EXPECT_EQ(member->GISLayerID(), 10200u);
    // The member's own flag is 1, the hidden layer's decides.
    EXPECT_FALSE(member->isShowOnMap());
}

TEST_F(ExpressionSearchTest, SystemCategoriesNeverAndShortcutsOnlyByType) {
    addScene();
    EXPECT_EQ(sortedIDs("[:name].contains('Oak')"), (IDs{10101}));
    EXPECT_EQ(sortedIDs("[:name].contains('Oak')", TRItemTypeShortcut), (IDs{10206}));
    EXPECT_EQ(sortedIDs("[:name].contains('Oak')", TRItemTypePlacemark), (IDs{10101}));
    // Many names in the scene contain an "e", among them Pine and Well A; the type leaves only the
    // category Trees.
    EXPECT_EQ(sortedIDs("[:name].contains('e')", TRItemTypeCategory), (IDs{10100}));
}

TEST_F(ExpressionSearchTest, TextWithoutVariablesIsTheKeywordSearch) {
    item(10100, 1, TRItemTypeCategory, "Maps 12");
    place(10101, 10100, "Route 12 north");
    place(10102, 1, "Route 12 east");
    place(10103, TRUserCategoryIDDropPin, "Pin 12");
    place(10104, 1, "Route 7");
    struct Case {
        uint64_t limit;
        uint32_t type;
        bool sort;
    } cases[] = {{0, 0, false}, {0, 0, true}, {1, 0, false}, {0, TRItemTypePlacemark, true}};
    // The IDs are compared unsorted, so the order and the rows kept by the limit must also agree
    // with the direct keyword call.
    for (const Case& c : cases) {
        std::optional<TRUserDataDAO::ItemList> found = search("12", c.limit, c.type, c.sort);
        ASSERT_TRUE(found);
        EXPECT_EQ(idsOf(*found),
                  idsOf(dao()->itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
                      "12", c.limit, c.type, false, c.sort)))
            << c.limit << " " << c.type << " " << c.sort;
        // Two empty lists would be equal as well, so the comparison above proves something only if
        // rows were found.
        EXPECT_FALSE(found->empty());
    }
    // Drop pins are left out, as the keyword search is asked without them.
    EXPECT_EQ(sortedIDs("12"), (IDs{10100, 10101, 10102}));
}

TEST_F(ExpressionSearchTest, LimitStopsInRowOrderAndSortingOrdersTheFound) {
    item(10300, 1, TRItemTypeCategory, "Bus");
    // Letters run against the ids: i = 1 gives "Stop s", 5 gives "Stop o", 19 gives "Stop a", and
    // 20 wraps round to "Stop t". Row order and title order thus cannot be mistaken for each
    // other.
    for (uint64_t i = 1; i <= 20; ++i)
        place(10300 + i, 10300, KSFormat("Stop %c", char('t' - i % 20)));
    std::optional<TRUserDataDAO::ItemList> first = search("[:name].beginswith('Stop')", 5);
    ASSERT_TRUE(first);
    EXPECT_EQ(idsOf(*first), (IDs{10301, 10302, 10303, 10304, 10305}));

    // The limit applies before the sorting: the first five rows, titled s to o, are put in title
    // order, which reverses them. Sorting first would give the titles a to e, ids 10319 down to
    // 10315.
    std::optional<TRUserDataDAO::ItemList> sorted =
        search("[:name].beginswith('Stop')", 5, 0, true);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(idsOf(*sorted), (IDs{10305, 10304, 10303, 10302, 10301}));
    std::optional<TRUserDataDAO::ItemList> all = search("[:name].beginswith('Stop')", 0, 0, true);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 20u);
    EXPECT_EQ(all->front()->title(), "Stop a");
    EXPECT_EQ(all->back()->title(), "Stop t");
}

} // namespace
} // namespace tervio::test
