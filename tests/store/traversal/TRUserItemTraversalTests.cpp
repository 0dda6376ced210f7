#include "store/traversal/TRUserItemTraversal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

constexpr uint32_t kCategory = 1;
constexpr uint32_t kPlacemark = 2;
constexpr uint32_t kRoute = 20;
constexpr uint32_t kGISLayer = 70;

// The user root holds:
//   10001 category "A": 10002 and 10003 placemarks, 10006 GIS layer
//         (with feature 10007 and category 10008 below it), 10004 category
//         (with placemark 10005)
//   10009 placemark
//   10010 route with two steps
class TraversalTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        addItem(10001, 1, kCategory, 1);
        addItem(10002, 10001, kPlacemark, 1);
        addItem(10003, 10001, kPlacemark, 2);
        addItem(10006, 10001, kGISLayer, 3);
        addItem(10004, 10001, kCategory, 4);
        addItem(10005, 10004, kPlacemark, 1);
        addItem(10007, 10006, kPlacemark, 1);
        addItem(10008, 10006, kCategory, 2);
        addItem(10009, 1, kPlacemark, 2);
        addItem(10010, 1, kRoute, 3);
        addItem(10011, 10010, 22, 1);
        addItem(10012, 10010, 22, 2);
    }

    void addItem(uint64_t itemID, uint64_t parentID, uint32_t type, int64_t order) {
        exec(KSFormat("INSERT INTO t_item (id, parent_id, type, order_idx) VALUES (%llu, %llu, "
                      "%u, %lld)",
                      itemID, parentID, type, order));
    }

    std::shared_ptr<TRUserItemTraversal> selection(const std::vector<uint64_t>& ids) {
        return TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(ids, dao_);
    }

    // Runs the full walk and records every callback as a line.
    struct Walk {
        bool result = false;
        std::vector<std::string> calls;
    };
    Walk walk(const std::shared_ptr<TRUserItemTraversal>& traversal, bool onlyInCategory,
              uint64_t refuseID = 0) {
        Walk w;
        w.result =
            dao()
                ->traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
                    traversal, onlyInCategory,
                    [&](uint64_t id, uint32_t type, bool container) {
                        w.calls.push_back(KSFormat("root %llu %u %d", id, type, int(container)));
                        return id != refuseID;
                    },
                    [&](uint64_t id) {
                        w.calls.push_back(KSFormat("start %llu", id));
                        return id != refuseID;
                    },
                    [&](uint64_t id) {
                        w.calls.push_back(KSFormat("end %llu", id));
                        return true;
                    },
                    nullptr);
        return w;
    }
};

using Lines = std::vector<std::string>;

TEST_F(TraversalTest, EmptySelectionWalksNothing) {
    auto empty = selection({});
    Walk w = walk(empty, false);
    EXPECT_TRUE(w.result);
    EXPECT_TRUE(w.calls.empty());
    EXPECT_EQ(empty->totalChildrenCount(), 0u);
    EXPECT_EQ(empty->itemID(), 0u);
    EXPECT_EQ(empty->itemType(), 0u);
}

TEST_F(TraversalTest, SelectedLeafGetsTheRootCallbackOnly) {
    Walk w = walk(selection({10009}), false);
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.calls, (Lines{"root 10009 2 0"}));
}

TEST_F(TraversalTest, ContainersAreWalkedDepthFirstInIdOrderWithoutTheirLeaves) {
    struct Case {
        bool onlyInCategory;
        Lines calls;
    } cases[] = {
        // Only categories: the GIS layer is a leaf and nothing below it is walked.
        {true,
         {"root 10001 1 1", "root 10006 70 0", "start 10001", "start 10004", "end 10004",
          "end 10001"}},
        // The selected layer lies in the selected category too: it is walked
        // once, as the root it was selected as.
        {false,
         {"root 10001 1 1", "root 10006 70 1", "start 10001", "start 10004", "end 10004",
          "end 10001", "start 10006", "start 10008", "end 10008", "end 10006"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onlyInCategory);
        Walk w = walk(selection({10001, 10006}), c.onlyInCategory);
        EXPECT_TRUE(w.result);
        EXPECT_EQ(w.calls, c.calls);
    }
}

TEST_F(TraversalTest, RefusingCallbacksEndTheWalkWithNo) {
    // A refused root item stops before any container is walked.
    Walk refusedRoot = walk(selection({10009, 10001}), false, 10009);
    EXPECT_FALSE(refusedRoot.result);
    EXPECT_EQ(refusedRoot.calls, (Lines{"root 10009 2 0"}));

    // A refused container start stops the walk there.
    Walk refusedStart = walk(selection({10001}), true, 10004);
    EXPECT_FALSE(refusedStart.result);
    EXPECT_EQ(refusedStart.calls, (Lines{"root 10001 1 1", "start 10001", "start 10004"}));
}

TEST_F(TraversalTest, QuitFlagEndsTheWalkWithNo) {
    KSQuitFlag quit{false};
    std::vector<uint64_t> started;
    bool result =
        dao()
            ->traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
                selection({10001}), true, nullptr,
                [&](uint64_t id) {
                    started.push_back(id);
                    quit = true;
                    return true;
                },
                nullptr, &quit);
    EXPECT_FALSE(result);
    EXPECT_EQ(started, (std::vector<uint64_t>{10001}));

    EXPECT_FALSE(
        dao()
            ->traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
                selection({10009}), true, nullptr, nullptr, nullptr, &quit));
}

TEST_F(TraversalTest, ExistAnswersWhetherACallbackFoundSomething) {
    auto all = selection({10001, 10009});
    EXPECT_FALSE(dao()->existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        all, false, nullptr, nullptr));
    auto never = [](uint64_t) { return false; };
    auto neverItem = [](uint64_t, uint32_t, bool) { return false; };
    EXPECT_FALSE(dao()->existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        all, false, neverItem, never));
    EXPECT_TRUE(dao()->existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        all, false, nullptr, [](uint64_t id) { return id == 10008; }));
    // 10008 lies below a GIS layer, which is a leaf when only categories count.
    EXPECT_FALSE(dao()->existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        all, true, nullptr, [](uint64_t id) { return id == 10008; }));
    EXPECT_TRUE(dao()->existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        all, true, [](uint64_t id, uint32_t, bool) { return id == 10009; }, nullptr));
}

TEST_F(TraversalTest, SelectionOfItemsTakesTheTypesOfTheirClasses) {
    auto category = std::make_shared<TRUserCategory>();
    category->setItemID(10004);
    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->setItemID(10009);
    auto traversal =
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO({placemark, category}, dao_);
    Walk w = walk(traversal, true);
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.calls, (Lines{"root 10009 2 0", "root 10004 1 1", "start 10004", "end 10004"}));
}

TEST_F(TraversalTest, ContainerBlockFormVisitsEachContainerOnce) {
    std::vector<uint64_t> visited;
    EXPECT_TRUE(dao()->traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        selection({1}), false, nullptr, [&](uint64_t id) {
            visited.push_back(id);
            return true;
        }));
    EXPECT_EQ(visited, (std::vector<uint64_t>{1, 10001, 10004, 10006, 10008}));
}

TEST_F(TraversalTest, TotalCountsTheSelectionAndEverythingBelowItsContainers) {
    // Selected 10001, 10009 and the route: 3; below 10001: 4 + 1 + 2; the
    // route's two steps: 2.
    EXPECT_EQ(selection({10001, 10009, 10010})->totalChildrenCount(), 12u);
    // A real node counts what lies below it.
    auto category = std::make_shared<TRUserItemTraversal>(10004, kCategory, dao_);
    EXPECT_EQ(category->totalChildrenCount(), 1u);
    auto root = TRUserItemTraversal::traversalUnderUserRootInUserDataDAO(dao_);
    EXPECT_EQ(root->itemID(), 1u);
    EXPECT_EQ(root->itemType(), kCategory);
    EXPECT_EQ(root->totalChildrenCount(), 12u);
}

TEST_F(TraversalTest, ChildrenAreReadOnceInTheStoresOrder) {
    auto node = std::make_shared<TRUserItemTraversal>(10001, kCategory, dao_);
    EXPECT_EQ(node->debugDescription(), "ID: 10001, type: 1, childrens : 0");
    std::vector<uint64_t> ids;
    for (const auto& child : node->childTraversals())
        ids.push_back(child->itemID());
    EXPECT_EQ(ids, (std::vector<uint64_t>{10002, 10003, 10006, 10004}));
    EXPECT_EQ(node->childTraversals()[2]->itemType(), kGISLayer);

    // Read once: a later row is not seen by this node.
    addItem(10013, 10001, kPlacemark, 9);
    EXPECT_EQ(node->children()->size(), 4u);
    EXPECT_EQ(node->debugDescription(), "ID: 10001, type: 1, childrens : 4");

    KSTreeNode second = (*node->children())[1];
    node->removeChild(second);
    EXPECT_EQ(node->children()->size(), 3u);

    // Leaves and unknown types have no children.
    EXPECT_EQ(std::make_shared<TRUserItemTraversal>(10002, kPlacemark, dao_)->children(), nullptr);
    EXPECT_EQ(std::make_shared<TRUserItemTraversal>(10001, 0, dao_)->children(), nullptr);
}

TEST_F(TraversalTest, TreeWalkerRemovesNodesItIsAskedTo) {
    auto node = std::make_shared<TRUserItemTraversal>(10001, kCategory, dao_);
    std::vector<uint64_t> ended;
    node->traverseOnStartOnEnd(
        [](const std::vector<KSTreeNode>&, const std::vector<uint64_t>&, const KSTreeNode& n,
           uint64_t, bool*, bool* remove, bool*, bool*) {
            auto item = std::dynamic_pointer_cast<TRUserItemTraversal>(n);
            if (remove && item->itemType() == kPlacemark)
                *remove = true;
        },
        [&](const std::vector<KSTreeNode>&, const std::vector<uint64_t>&, const KSTreeNode& n,
            uint64_t, bool*, bool*, const KSTreeTraversalChildren<KSTreeNode>&, bool*) {
            ended.push_back(std::dynamic_pointer_cast<TRUserItemTraversal>(n)->itemID());
        });
    EXPECT_EQ(ended, (std::vector<uint64_t>{10008, 10006, 10004, 10001}));
    std::vector<uint64_t> left;
    for (const auto& child : node->childTraversals())
        left.push_back(child->itemID());
    EXPECT_EQ(left, (std::vector<uint64_t>{10006, 10004}));
}

// Rows whose parent ids run in a circle: 10020 is its own parent (with
// placemark 10021); 10030 and 10031 are each other's parent (placemark
// 10032 in 10031). Each container is one node of the tree, so every walk
// ends and meets each item once.
TEST_F(TraversalTest, ParentsInACircleGiveATreeThatEnds) {
    addItem(10020, 10020, kCategory, 1);
    addItem(10021, 10020, kPlacemark, 2);
    addItem(10030, 10031, kCategory, 1);
    addItem(10031, 10030, kCategory, 1);
    addItem(10032, 10031, kPlacemark, 2);
    struct Case {
        std::vector<uint64_t> selection;
        std::vector<uint64_t> preOrder;
        Lines containerWalk;
    } cases[] = {
        {{10020}, {10020, 10021}, {"root 10020 1 1", "start 10020", "end 10020"}},
        {{10030},
         {10030, 10031, 10032},
         {"root 10030 1 1", "start 10030", "start 10031", "end 10031", "end 10030"}},
        {{10031, 10030},
         {10031, 10032, 10030},
         {"root 10031 1 1", "root 10030 1 1", "start 10031", "end 10031", "start 10030",
          "end 10030"}},
        // The same category selected twice is walked through once.
        {{10030, 10030},
         {10030, 10031, 10032, 10030},
         {"root 10030 1 1", "root 10030 1 1", "start 10030", "start 10031", "end 10031",
          "end 10030"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.selection));
        auto traversal = selection(c.selection);
        std::vector<uint64_t> preOrder;
        EXPECT_TRUE(
            traversal->traverseOn([&](const std::vector<KSTreeNode>&, const std::vector<uint64_t>&,
                                      const KSTreeNode& n, uint64_t, bool*, bool*, bool*, bool*) {
                auto item = std::dynamic_pointer_cast<TRUserItemTraversal>(n);
                if (item->itemID() != 0)
                    preOrder.push_back(item->itemID());
            }));
        EXPECT_EQ(preOrder, c.preOrder);
        // The count agrees with the nodes a deletion steps through.
        EXPECT_EQ(traversal->totalChildrenCount(), c.preOrder.size());
        Walk w = walk(traversal, false);
        EXPECT_TRUE(w.result);
        EXPECT_EQ(w.calls, c.containerWalk);
    }
}

// A damaged or hostile store may nest categories far deeper than any user
// does; a walk through them and the release of the read tree must not
// exhaust the stack.
TEST_F(TraversalTest, CategoriesNestedVeryDeeplyAreWalkedAndReleased) {
    constexpr uint64_t kDepth = 60000;
    // The chain in one statement: 20001 below the root, each next level
    // below the one before, as addItem would insert them one by one.
    exec(KSFormat("WITH RECURSIVE level(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM level "
                  "WHERE n < %llu) INSERT INTO t_item (id, parent_id, type, order_idx) "
                  "SELECT 20000 + n, CASE n WHEN 1 THEN 1 ELSE 20000 + n - 1 END, %u, 1 FROM level",
                  kDepth, kCategory));
    ASSERT_EQ(countOf("SELECT count(*) FROM t_item WHERE id > 20000 AND type = 1"), kDepth);
    Walk w = walk(selection({20001}), true);
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.calls.size(), 1 + 2 * kDepth);
    // The whole chain read into one tree, then released from its top.
    auto top = selection({20001});
    uint64_t levels = 0;
    for (auto node = top; node;) {
        auto children = node->childTraversals();
        node = children.empty() ? nullptr : children.front();
        levels += children.size();
    }
    EXPECT_EQ(levels, kDepth);
    top.reset();
}

} // namespace
