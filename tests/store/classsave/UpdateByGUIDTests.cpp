// Replacing the stored item of a GUID, as imports that synchronise by GUID
// do: the new version keeps the id, the GUID and the place among siblings.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "store/classsave/ClassSaveSupport.h"
#include "support/GeometryTestSupport.h"

using namespace tervio::test;

namespace {

// Each test starts with one category in the store. Items are replaced through the DAO, but order,
// titles and types are read back with plain SQL, so the checks rest on the stored rows and not on
// the model objects.
class UpdateByGUIDTest : public ClassSaveTest {
protected:
    void SetUp() override {
        ClassSaveTest::SetUp();
        auto category = std::make_shared<TRUserCategory>();
        category->setTitle(std::string("Survey"));
        categoryID_ = add(category);
    }

    // The shown flag matters to the container test, where it decides whether a deleted child also
    // counts as deleted and shown.
    uint64_t addPlacemark(const std::string& title, uint64_t parentID, bool shown = true) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setTitle(title);
        placemark->setShowOnMap(shown);
        return add(placemark, parentID);
    }
    // The GUID is copied out of the query block into a local. A missing or empty one fails the
    // test without stopping it, and the caller gets an empty string.
    std::string guidOf(uint64_t itemID) {
        std::optional<std::string> guid;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { guid = dao.itemGUIDOfID(itemID); });
        EXPECT_TRUE(guid && !guid->empty());
        return guid.value_or("");
    }

    // Both sets start empty for each call, and the DAO adds to them, so whatever they hold
    // afterwards came from that one replacement.
    struct Replaced {
        bool ok = false;
        KSError error;
        platform::IndexSet deleted;
        platform::IndexSet deletedAndShown;
    };
    Replaced replace(const std::string& guid, const std::shared_ptr<TRItem>& item) {
        Replaced replaced;
        replaced.ok = TRUserDataDAO::updateWithBlock(
            &replaced.error, [&](TRUserDataDAO& dao, KSError* error) {
                return dao.updateItemOfGUIDWithItemDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
                    guid, item, &replaced.deleted, &replaced.deletedAndShown, error);
            });
        return replaced;
    }

    // Children of the category in their order: (id, title).
    std::string childrenInOrder() {
        // Sorting by order_idx makes the result depend on the place among siblings; without it a
        // replacement that moved would go unnoticed. The cast matches %llu where uint64_t is
        // another integer type.
        return sql(KSFormat("SELECT id, name FROM t_item WHERE parent_id = %llu ORDER BY order_idx",
                            (unsigned long long)categoryID_));
    }

    uint64_t categoryID_ = 0;
};

class UpdateByGUIDPlaceTest : public UpdateByGUIDTest,
                              public ::testing::WithParamInterface<size_t> {};

TEST_P(UpdateByGUIDPlaceTest, ReplacementKeepsIdGUIDAndPlace) {
    size_t replacedIndex = GetParam();
    std::vector<uint64_t> ids;
    // Added in title order, so ids[i] belongs to titles[i] in the expected text below.
    for (const char* title : {"first", "second", "third"})
        ids.push_back(addPlacemark(title, categoryID_));
    uint64_t replacedID = ids[replacedIndex];
    // Read before the replacement, since the stored GUID is compared with it afterwards.
    std::string guid = guidOf(replacedID);

    auto incoming = std::make_shared<TRUserPlacemark>();
    incoming->setTitle(std::string("incoming"));
    Replaced replaced = replace(guid, incoming);
    ASSERT_TRUE(replaced.ok) << replaced.error.description();

    // The test gives the incoming object no id; the DAO has to write the replaced one into it.
    EXPECT_EQ(incoming->itemID(), replacedID);
    EXPECT_EQ(guidOf(replacedID), guid);
    std::string expected;
    const char* titles[] = {"first", "second", "third"};
    // For index 1 the lines read first, incoming, third, each with the id it had from the start.
    for (size_t i = 0; i < ids.size(); ++i)
        expected += KSFormat("(%llu, '%s')\n", (unsigned long long)ids[i],
                             i == replacedIndex ? "incoming" : titles[i]);
    EXPECT_EQ(childrenInOrder(), expected);
    // The id lives on: nothing is reported deleted.
    EXPECT_TRUE(replaced.deleted.empty());
    EXPECT_TRUE(replaced.deletedAndShown.empty());
}

const char* const kPositionNames[] = {"FirstChild", "MiddleChild", "LastChild"};

// The parameter also indexes the name array, so a further value needs a further name there.
INSTANTIATE_TEST_SUITE_P(Positions, UpdateByGUIDPlaceTest, ::testing::Values(0u, 1u, 2u),
                         [](const auto& info) { return std::string(kPositionNames[info.param]); });

TEST_F(UpdateByGUIDTest, ReplacedContainerTakesItsSubtreeWithIt) {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setTitle(std::string("old folder"));
    uint64_t folderID = add(folder, categoryID_);
    uint64_t shownChild = addPlacemark("shown", folderID, true);
    uint64_t hiddenChild = addPlacemark("hidden", folderID, false);
    // A sibling behind the folder shows whether the replacement keeps its place or moves to the
    // end.
    uint64_t after = addPlacemark("after", categoryID_);

    auto incoming = std::make_shared<TRUserPlacemark>();
    incoming->setTitle(std::string("now a place"));
    Replaced replaced = replace(guidOf(folderID), incoming);
    ASSERT_TRUE(replaced.ok) << replaced.error.description();

    // The folder's own id is absent because it now belongs to the placemark; only its children are
    // gone. The hidden child is in this set but not in the next.
    EXPECT_EQ(replaced.deleted, (platform::IndexSet{shownChild, hiddenChild}));
    EXPECT_EQ(replaced.deletedAndShown, (platform::IndexSet{shownChild}));
    EXPECT_EQ(childrenInOrder(), KSFormat("(%llu, 'now a place')\n(%llu, 'after')\n",
                                          (unsigned long long)folderID, (unsigned long long)after));
    // The row changes type along with its content: the folder's id now carries the placemark type.
    // A row of one column prints with a trailing comma.
    EXPECT_EQ(
        sql(KSFormat("SELECT type FROM t_item WHERE id = %llu", (unsigned long long)folderID)),
        "(2,)\n");
}

TEST_F(UpdateByGUIDTest, UnknownGUIDDeletesNothing) {
    addPlacemark("kept", categoryID_);
    // Taken after the kept item is added, so any difference found later stems from the failed
    // replacement.
    Snapshot before = snapshot();
    ErrorLogCapture log;

    auto incoming = std::make_shared<TRUserPlacemark>();
    Replaced replaced = replace("no-such-guid", incoming);

    EXPECT_FALSE(replaced.ok);
    EXPECT_TRUE(log.contains("Not meet expectation! ([rsExist next])")) << log.text();
    EXPECT_TRUE(replaced.error);
    EXPECT_TRUE(replaced.deleted.empty());
    EXPECT_EQ(changedTables(before, snapshot()), std::set<std::string>());
    // A failed call must leave the object without an id, or it would pass for a stored item.
    EXPECT_EQ(incoming->itemID(), 0u);
}

} // namespace
