// The category picker over a real store: greyed moved folders, how small
// and large trees open, the focus folder and the last picked one, the
// background read held back behind the busy screen.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/tree/TRCategoryPickerPanelController.h"
#include "browser/tree/TreePickerTestSupport.h"
#include "platform/Bundle.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Opens a category picker panel over a real store, acts on it with taps and long presses, and
// compares the table's rows, written as short texts, with expected lists. Folders come first: they
// are written to the store and kept by title, and the picker then reads them as it loads its tree.
// Picks and dismissals arrive through two separate callbacks and are recorded apart, so a test can
// prove that one happened without the other. The remembered last pick lives in shared settings,
// which are reset around every test.
class CategoryPickerTest : public TreePickerTest {
protected:
    // The base class runs first here and in TearDown. The reset on both sides keeps a last picked
    // folder set by one test from steering which folders open in the next.
    void SetUp() override {
        TreePickerTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    void TearDown() override {
        TreePickerTest::TearDown();
        TRSettingsDAO::resetSharedDAOForTesting();
    }

    // Folders by path of titles ("A/A1" lies in "A").
    void folders(const std::vector<std::string>& paths) {
        // Parents must come before their children, in this call or an earlier one, because at()
        // throws for an unknown parent path. "A/A1/A1a" is split at the last slash into the parent
        // "A/A1" and the title "A1a".
        for (const std::string& path : paths) {
            const auto slash = path.rfind('/');
            const uint64_t parent = slash == std::string::npos
                                        ? TRUserCategoryIDUserRoot
                                        : byTitle.at(path.substr(0, slash))->itemID();
            const std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
            // Each folder is stored under its full path, for later parent lookups, and under its
            // bare title, for the tests. A title used twice would keep only the newer folder under
            // the bare key.
            byTitle[path] = addCategory(title, parent);
            byTitle[title] = byTitle[path];
        }
    }
    // Nine folders beside the root: a large tree.
    void largeTree() {
        // A, B and C all have sub-folders, so each of their rows carries a "+" or "-" that tells
        // whether the picker opened it.
        folders({"A", "A/A1", "A/A1/A1a", "A/A1/A1b", "A/A2", "B", "B/B1", "C", "C/C1"});
    }

    std::shared_ptr<TRCategoryPickerPanelController>
    picker(const std::shared_ptr<TRUserCategory>& current, const std::vector<std::string>& moved) {
        // The moved titles must already be known to byTitle, while a null current folder is
        // allowed and means that none is given.
        std::vector<std::shared_ptr<TRItem>> items;
        for (const std::string& title : moved)
            items.push_back(byTitle.at(title));
        // Added on every call, so the list of items is never empty, even when no folder is moved.
        // It is no folder and so never appears among the expected rows.
        items.push_back(addPlacemark("Moved place", std::nullopt, 0));
        auto panel = TRCategoryPickerPanelController::
            pickerWithCurrentCategoryForItemsWithFooterSelectionBlockDismissBlock(
                current, items, "Move 2 items",
                [this](const std::shared_ptr<TRUserCategory>& c) { picked.push_back(c); },
                [this] { ++dismissed; });
        show(panel);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. The test goes on with the panel even if the wait fails.
        EXPECT_TRUE(waitUntil([&] { return panel->isTreeLoaded(); }));
        settleLoads();
        return panel;
    }
    Rows rowsOf(TRCategoryPickerPanelController& panel) {
        // Only the part before "@" is replaced, so the level and the marks of the root row are
        // still compared.
        Rows rows = shownRows(*panel.tableView());
        // The root's own name is the store's; the tests call it "Root".
        if (!rows.empty())
            rows[0].replace(0, rows[0].find('@'), "Root");
        return rows;
    }
    void tapRow(TRCategoryPickerPanelController& panel, const std::string& title) {
        // The ASSERT leaves only this helper when the title is not listed, and the calling test
        // continues. Folders inside a closed folder have no row and can't be found.
        auto cell = cellTitled(*panel.tableView(), title);
        ASSERT_TRUE(cell) << title;
        tapTitle(*cell);
        driver->advance(1);
    }
    static KSPopAlertController::Ptr shownAlert() {
        // Null stands for no alert as well as for several, so a non-null result proves that
        // exactly one is shown.
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }
    static std::string pickDisabledText() {
        // Read through the same key from the bundle, so the comparison doesn't depend on the
        // wording of the text.
        return platform::Bundle::main()->localizedStringForKeyValueTable(
            "CategoryPicker_PickDisabled", "", "");
    }

    std::map<std::string, std::shared_ptr<TRUserCategory>> byTitle;
    // Filled by the callbacks of every panel a test opens, so picks and dismissals add up over
    // several panels.
    std::vector<std::shared_ptr<TRUserCategory>> picked;
    int dismissed = 0;
};

} // namespace

TEST_F(CategoryPickerTest, AMovedFolderAndAllBelowAreGreyedAndExplainATap) {
    folders({"A", "A/A1", "A/A1/A2", "B", "C"});
    auto panel = picker(nullptr, {"A"});
    // The set holds only the moved folder's own ID. A1 is not in it and is still greyed below, so
    // a row's state also depends on the folders above it.
    EXPECT_EQ(panel->disallowedCategoryIDs(), (platform::IndexSet{byTitle["A"]->itemID()}));
    // A small tree opens fully, except below the greyed folder.
    EXPECT_EQ(rowsOf(*panel), (Rows{"Root@0+", "A@1!-", "B@1", "C@1"}));
    EXPECT_EQ(
        *panel->tableViewTitleForHeaderInSection(*panel->tableView(), 0),
        platform::Bundle::main()->localizedStringForKeyValueTable("CategoryPicker_TT", "", ""));
    EXPECT_EQ(*panel->tableViewTitleForFooterInSection(*panel->tableView(), 0), "Move 2 items");

    tapRow(*panel, "A");
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertMessage(), pickDisabledText());
    EXPECT_FALSE(alert->alertTitle());
    EXPECT_NE(panel->parentViewController(), nullptr) << "the panel stays";
    // The alert has to go before the next tap, since shownAlert accepts only a single visible one.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->advance(0.5);

    // A greyed folder opens; its sub-folders are greyed too.
    tapNode(*cellTitled(*panel->tableView(), "A"));
    // Opening A adds one level only: A1 appears closed, and its child A2 stays hidden.
    EXPECT_EQ(rowsOf(*panel), (Rows{"Root@0+", "A@1!+", "A1@2!-", "B@1", "C@1"}));
    tapRow(*panel, "A1");
    EXPECT_TRUE(shownAlert());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    EXPECT_TRUE(picked.empty());

    // An allowed folder closes the panel and reports one pick. The dismiss callback stays silent,
    // as it is kept for closing without a choice.
    tapRow(*panel, "B");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]->itemID(), byTitle["B"]->itemID());
    EXPECT_EQ(panel->parentViewController(), nullptr);
    EXPECT_EQ(dismissed, 0);
}

TEST_F(CategoryPickerTest, EightFoldersOpenFullyAndNineOpenOnlyThePathToTheFocus) {
    // The limit counts the root: these seven folders and the root make eight and open fully. A1b,
    // added later, makes nine, and then only the path to the focus opens.
    folders({"A", "A/A1", "A/A1/A1a", "B", "B/B1", "C", "C/C1"});
    auto small = picker(nullptr, {});
    EXPECT_EQ(rowsOf(*small),
              (Rows{"Root@0+", "A@1+", "A1@2+", "A1a@3", "B@1+", "B1@2", "C@1+", "C1@2"}))
        << "an empty moved set greys nothing";
    small->clickCloseButton();
    driver->advance(1);

    // The parent "A/A1" is found because byTitle still holds the paths of the first call.
    folders({"A/A1/A1b"});
    auto large = picker(byTitle["A1a"], {});
    // A1b is listed because its parent lies on the path to A1a. B and C lie off that path and stay
    // closed.
    EXPECT_EQ(rowsOf(*large),
              (Rows{"Root@0+", "A@1+", "A1@2+", "A1a@3v", "A1b@3", "B@1-", "C@1-"}));
}

TEST_F(CategoryPickerTest, TheCurrentFolderIsCheckedAndLeavesTheLastPickedAlone) {
    largeTree();
    auto& settings = TRSettingsDAO::sharedDAO();
    // C1 lies in another branch than the current folder B1, so the rows show which of the two is
    // followed: B is open and C is closed.
    settings.setLastPickedCategoryID(byTitle["C1"]->itemID());
    auto panel = picker(byTitle["B1"], {});
    EXPECT_EQ(panel->currentCategoryID(), byTitle["B1"]->itemID());
    EXPECT_EQ(rowsOf(*panel), (Rows{"Root@0+", "A@1-", "B@1+", "B1@2v", "C@1-"}));
    tapRow(*panel, "A");
    ASSERT_EQ(picked.size(), 1u);
    // The pick of A was reported but not remembered, because the panel was opened with a current
    // folder.
    EXPECT_EQ(settings.lastPickedCategoryID(), byTitle["C1"]->itemID());
}

TEST_F(CategoryPickerTest, WithoutACurrentFolderTheLastPickedIsOpenedAndAPickIsRemembered) {
    largeTree();
    auto& settings = TRSettingsDAO::sharedDAO();
    settings.setLastPickedCategoryID(byTitle["C1"]->itemID());
    auto panel = picker(nullptr, {});
    // The last picked folder is brought into view but not checked: C1 has no "v", unlike a current
    // folder.
    EXPECT_EQ(rowsOf(*panel), (Rows{"Root@0+", "A@1-", "B@1-", "C@1+", "C1@2"}));
    tapRow(*panel, "B");
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(settings.lastPickedCategoryID(), byTitle["B"]->itemID());

    // A remembered folder that is gone opens the first two levels only.
    settings.setLastPickedCategoryID(987654);
    // The earlier panel needs no closing here, because the pick of B already hid it.
    auto again = picker(nullptr, {});
    EXPECT_EQ(rowsOf(*again), (Rows{"Root@0+", "A@1-", "B@1-", "C@1-"}));
}

TEST_F(CategoryPickerTest, ExpandingKeepsTheSubFoldersOwnOpenStates) {
    largeTree();
    auto panel = picker(nullptr, {});
    auto& table = *panel->tableView();
    tapNode(*cellTitled(table, "A"));
    EXPECT_EQ(rowsOf(*panel), (Rows{"Root@0+", "A@1+", "A1@2-", "A2@2", "B@1-", "C@1-"}));
    // A1 is opened and then hidden by closing A. The long press on A must bring A1 back open, with
    // A1a and A1b below it.
    tapNode(*cellTitled(table, "A1"));
    tapNode(*cellTitled(table, "A"));
    EXPECT_EQ(rowsOf(*panel), (Rows{"Root@0+", "A@1-", "B@1-", "C@1-"}));
    longPress(*cellTitled(table, "A"));
    EXPECT_EQ(rowsOf(*panel),
              (Rows{"Root@0+", "A@1+", "A1@2+", "A1a@3", "A1b@3", "A2@2", "B@1-", "C@1-"}));
    EXPECT_TRUE(picked.empty()) << "nodes and long presses never pick";
    // Four toggles were made: A open, A1 open, A closed and A open again. Each is expected to
    // flash the scroll indicators at least once.
    EXPECT_GE(table.indicatorFlashCount(), 4u);
}

TEST_F(CategoryPickerTest, DeepFoldersIndentLikeLevelFourteen) {
    std::string path;
    // Builds one chain, "L1", "L1/L2" and so on, one folder per call, so each parent is known
    // before its child is added.
    for (int level = 1; level <= 20; ++level) {
        path += (path.empty() ? "" : "/") + KSFormat("L%d", level);
        folders({path});
    }
    auto panel = picker(byTitle["L20"], {});
    // The focus row, far below the panel's first rows, was scrolled into view.
    const auto& rows = panel->rowsInTable();
    ASSERT_EQ(rows.size(), 21u) << "the root and the path down to the focus";
    // Has to be read before cellTitled is used, because that helper scrolls the table. The root is
    // row 0, so L20 is row 20.
    const auto visible = panel->tableView()->indexPathsForVisibleRows();
    EXPECT_NE(std::find(visible.begin(), visible.end(),
                        platform::IndexPath::indexPathForRowInSection(20, 0)),
              visible.end());
    EXPECT_EQ(std::find(visible.begin(), visible.end(),
                        platform::IndexPath::indexPathForRowInSection(0, 0)),
              visible.end());
    // The number after the "L" is the folder's level, and the indentation stops at 14: L13 gives
    // 13, while L14, L15 and L20 all give 14.
    for (const char* title : {"L13", "L14", "L15", "L20"}) {
        auto cell = cellTitled(*panel->tableView(), title);
        ASSERT_TRUE(cell) << title;
        EXPECT_EQ(cell->indentationLevel(), std::min(std::stoi(title + 1), 14)) << title;
    }
    EXPECT_EQ(byTitle["L20"]->itemID(), cellTitled(*panel->tableView(), "L20")->item()->itemID());
}

TEST_F(CategoryPickerTest, TheRootShowsAloneBehindTheBusyScreenUntilTheReadLands) {
    folders({"A", "B"});
    // Held before the panel is made, so its read can't land early. The picker helper is no use
    // here, as it waits for a tree that can't load while the store is held.
    holdStore();
    auto panel =
        TRCategoryPickerPanelController::pickerForItemsWithFooterSelectionBlockDismissBlock(
            {}, "", [this](const std::shared_ptr<TRUserCategory>& c) { picked.push_back(c); },
            [this] { ++dismissed; });
    show(panel);
    EXPECT_FALSE(panel->isTreeLoaded());
    EXPECT_TRUE(panel->isShowingBusyScreen());
    auto& table = *panel->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 1);
    auto root = std::dynamic_pointer_cast<TRCategoryTreeCell>(
        table.cellForRowAtIndexPath(platform::IndexPath::indexPathForRowInSection(0, 0)));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->item()->itemID(), TRUserCategoryIDUserRoot);
    EXPECT_NE(root->imageView()->image(), KSImageNamed("list_icon_none"))
        << "the root's own icon at once, no placeholder";

    // Only after the release can the read finish. The wait must come before the row checks, which
    // would otherwise see the root alone.
    releaseStore();
    ASSERT_TRUE(waitUntil([&] { return panel->isTreeLoaded(); }));
    settleLoads();
    EXPECT_FALSE(panel->isShowingBusyScreen());
    EXPECT_EQ(rowsOf(*panel), (Rows{"Root@0+", "A@1", "B@1"}));
}

TEST_F(CategoryPickerTest, CloseAndBackgroundCallOnlyTheDismissBlock) {
    folders({"A"});
    // Each pass opens a panel of its own, so the two ways of closing together give two dismissals.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        auto panel = picker(nullptr, {});
        if (background)
            panel->clickBackground();
        else
            panel->clickCloseButton();
        driver->advance(1);
        EXPECT_EQ(panel->parentViewController(), nullptr);
    }
    EXPECT_EQ(dismissed, 2);
    EXPECT_TRUE(picked.empty());
    // Zero is what the settings return while no folder has been remembered, so closing has stored
    // nothing.
    EXPECT_EQ(TRSettingsDAO::sharedDAO().lastPickedCategoryID(), 0u);
}
