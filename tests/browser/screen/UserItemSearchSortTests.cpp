// The item browser's search and sort over a real store: keyword and
// expression texts typed into the header, the recent texts, the sort order,
// the sort menu of each list kind and row moves written to the store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/cells/TRItemCell.h"
#include "browser/screen/SearchBrowserTestSupport.h"
#include "model/item/TRRecentItem.h"
#include "model/item/TRUserTag.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Label.h"

namespace search_browser_test {
namespace {

constexpr int64_t kItems = TRUserItemViewController::kItemSection;
constexpr int64_t kRecents = TRUserItemViewController::kRecentSection;

// The suggestion limit is set to 50, far above the three recent texts at most that a test here
// stores, so it cannot shorten an expected list.
class BrowserSearchTest : public SearchBrowserTest {
protected:
    void SetUp() override {
        SearchBrowserTest::SetUp();
        TRSettingsDAO::sharedDAO().setMaxSearchSuggestionCount(50);
    }
    // Stores the text through the DAO, then overwrites its update_date, so the newest-first order
    // follows the given numbers and not the clock or the order of the calls. The update matches on
    // content alone, so each text should be added once per test. A failed assertion leaves this
    // helper but does not stop the calling test.
    void addRecent(const std::string& text, double date) {
        dao()->addRecentSearchUserItemString(text);
        ASSERT_TRUE(db()->executeUpdate("UPDATE t_recent SET update_date = ? WHERE content = ?",
                                       date, text));
    }
    // The recent item-search texts as python's sqlite3 reads them, newest
    // first.
    std::string storedRecents() {
        // The script opens the store file itself, so it sees what was really written and not what
        // the browser holds in memory. The rows are joined with '|' and print adds a newline: two
        // texts read "harbour|oak\n", and no rows at all read "\n".
        return tervio::test::pythonOverStore(
            "c = sqlite3.connect(path)\n"
            "print('|'.join(r[0] for r in c.execute('SELECT content FROM t_recent WHERE type = 4 "
            "ORDER BY update_date DESC')))\n");
    }
    // Taps the search tab inside loadAfter, so the load started by the tab change is over before
    // the helper goes on. The field must end up as first responder, because typeKey sends keys
    // through the driver and not to a given field.
    void openSearch() {
        open();
        loadAfter([&] {
            driver->tap(middleOf(*header().tabButtonSearch()));
            driver->advance(0.5);
        });
        ASSERT_TRUE(header().isSearching());
        ASSERT_TRUE(header().searchInputField()->isFirstResponder());
    }
    // Types one key and waits for the load the change starts.
    void typeKey(const std::string& key) {
        // Fits keys whose change starts a load. Where no load is expected, as with marked text,
        // the tests advance the driver's clock instead.
        loadAfter([&] { driver->typeText(key); });
    }
};

TEST_F(BrowserSearchTest, AnExpressionShowsTheRecentsAndIsSearchedOnlyOnReturn) {
    addPlacemark("Well 1", std::nullopt, 0);
    addPlacemark("Well 2", std::nullopt, 0);
    addRecent("oak", 1000);
    openSearch();
    // Picks one of the two placemarks by exact name, so a search that really evaluates it lists
    // "Well 2" and leaves "Well 1" out.
    const std::string expression = "[:name] == 'Well 2'";
    for (char c : expression)
        typeKey(std::string(1, c));
    // Typed, never searched: the field holds an expression, the list the
    // recent texts.
    EXPECT_EQ(browser->keywords(), std::nullopt);
    EXPECT_TRUE(browser->items().empty());
    EXPECT_EQ(recentTitles(), std::vector<std::string>{"oak"});
    EXPECT_EQ(rows(kRecents), 1);

    // Return is what turns the typed expression into the keywords. It also gives up the keyboard
    // focus and records the text.
    loadAfter([&] { driver->pressKey("\r"); });
    EXPECT_EQ(browser->keywords(), expression);
    EXPECT_EQ(titles(), std::vector<std::string>{"Well 2"});
    EXPECT_TRUE(browser->recentStringItems().empty());
    EXPECT_FALSE(browser->isShowingBusyScreen());
    EXPECT_FALSE(header().searchInputField()->isFirstResponder());
    // The expression comes first because the date it was recorded with is later than the 1000
    // given to "oak".
    EXPECT_EQ(storedRecents(), expression + "|oak\n");
}

TEST_F(BrowserSearchTest, KeywordTextsAreSearchedAtEveryKeyAndAHalfBracketIsOne) {
    addPlacemark("Box [a]", std::nullopt, 0);
    addPlacemark("Box b", std::nullopt, 0);
    addPlacemark("Crate", std::nullopt, 0);
    openSearch();
    // A single letter is already searched: both boxes match, while "Crate" holds no b.
    typeKey("B");
    EXPECT_EQ(browser->keywords(), "B");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Box [a]", "Box b"}));
    typeKey("o");
    typeKey("x");
    typeKey(" ");
    // The bracket is opened inside a keyword text and never closed, so "Box [a" is still matched
    // literally and finds the title "Box [a]".
    typeKey("[");
    typeKey("a");
    EXPECT_EQ(browser->keywords(), "Box [a");
    EXPECT_EQ(titles(), std::vector<std::string>{"Box [a]"});

    // While an input method composes, nothing is searched.
    table().clearUpdateLog();
    // Committing this "]" would give "Box [a]", which matches the same row, so the titles could
    // not show whether a search ran. The unchanged keywords and the empty update log do.
    header().searchInputField()->setMarkedTextSelectedRange("]", platform::TextRange{1, 1});
    driver->advance(0.5);
    EXPECT_EQ(browser->keywords(), "Box [a");
    EXPECT_TRUE(table().updateLog().empty());
}

// A folder scrolled far down, then a search: the hits are listed from the
// list's top, not under the folder's offset where nothing is drawn.
TEST_F(BrowserSearchTest, ASearchAfterAScrolledFolderShowsItsFirstRow) {
    // Enough rows to scroll past 1000 points, which the assertion below confirms before the search
    // starts. Without that distance a kept offset would go unnoticed.
    for (int i = 0; i < 400; ++i)
        addPlacemark(KSFormat("Point %d", i), std::nullopt, 0);
    open();
    ASSERT_EQ(browser->items().size(), 400u);
    table().setContentOffset(table().maximumContentOffset());
    driver->advance(0.5);
    ASSERT_GT(table().contentOffset().y, 1000);
    loadAfter([&] {
        driver->tap(middleOf(*header().tabButtonSearch()));
        driver->advance(0.5);
    });
    // The shorter texts on the way, such as "Point 3", match many rows. The full text leaves one,
    // so the list shrinks from 400 rows to a single one while the search is typed.
    for (char c : std::string("Point 399"))
        typeKey(std::string(1, c));
    ASSERT_EQ(titles(), std::vector<std::string>{"Point 399"});
    EXPECT_EQ(table().contentOffset().y, table().minimumContentOffset().y);
    // Lays the table out first, so that the cell for the visible row exists when it is asked for.
    table().layoutIfNeeded();
    auto first = table().cellForRowAtIndexPath(IndexPath{kItems, 0});
    ASSERT_TRUE(first) << "the hit's row is on screen";
    // The table's own coordinates move with its content, so the visible part runs from
    // contentOffset.y to that value plus the height of the bounds. The top edge of the cell must
    // lie in that range.
    const platform::Rect onTable = first->convertRectToView(first->bounds(), &table());
    EXPECT_GE(onTable.y, table().contentOffset().y);
    EXPECT_LT(onTable.y, table().contentOffset().y + table().bounds().height);
}

TEST_F(BrowserSearchTest, AnEmptyFieldListsEveryRecentTextNewestFirst) {
    // Added out of date order: by insertion, newest first, the list would be gamma, alpha, beta,
    // while the dates 3000, 2000 and 1000 give alpha, beta, gamma.
    addRecent("beta", 2000);
    addRecent("alpha", 3000);
    addRecent("gamma", 1000);
    addPlacemark("alpha site", std::nullopt, 0);
    openSearch();
    EXPECT_EQ(recentTitles(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(rows(kRecents), 3);
    EXPECT_EQ(rows(TRUserItemViewController::kEmptySection), 0);
    // A text without hits shows the recent texts holding it instead.
    for (char c : std::string("alphx"))
        typeKey(std::string(1, c));
    // Neither the placemark nor a recent text holds "alphx", so both lists are empty and the
    // single row of the empty section stands in for them.
    EXPECT_TRUE(browser->items().empty());
    EXPECT_TRUE(browser->recentStringItems().empty());
    EXPECT_EQ(rows(TRUserItemViewController::kEmptySection), 1);
    // The two backspaces leave "alph" and then "alp". Each changes the text and so gets its own
    // load. "alpha site" holds "alp", so hits replace the empty row.
    loadAfter([&] { driver->pressKey("\b"); });
    loadAfter([&] { driver->pressKey("\b"); });
    EXPECT_EQ(titles(), std::vector<std::string>{"alpha site"});
}

TEST_F(BrowserSearchTest, ReturnRecordsTheTextAndTheAccessoryTapForgetsIt) {
    addRecent("oak", 1000);
    openSearch();
    for (char c : std::string("harbour"))
        typeKey(std::string(1, c));
    // Calls the handler directly, without the key. The store holds no placemark, so this also
    // shows that a text without hits is recorded.
    EXPECT_TRUE(browser->headerViewShouldReturnSearchText(header()));
    EXPECT_EQ(storedRecents(), "harbour|oak\n");

    // Back to the empty field: both texts, newest first; choosing one
    // searches it.
    loadAfter([&] {
        // The text is set in code, so the change is reported to the browser by hand, as the header
        // would do after typing.
        header().setSearchText(std::nullopt);
        browser->headerViewDidChangeSearchText(header());
    });
    ASSERT_EQ(recentTitles(), (std::vector<std::string>{"harbour", "oak"}));
    auto cell = std::dynamic_pointer_cast<TRItemCell>(cellAt(IndexPath{kRecents, 0}));
    ASSERT_NE(cell, nullptr);
    // Clears the log so that the single batch expected below can come from nothing but the
    // accessory tap.
    table().clearUpdateLog();
    browser->cellDidTapAccessory(*cell);
    driver->advance(0.5);
    EXPECT_EQ(recentTitles(), std::vector<std::string>{"oak"});
    EXPECT_EQ(storedRecents(), "oak\n");
    // Forgetting a text must reach the table as one batch holding two updates: first the deleted
    // row, then an update of section 3. Splitting or reordering them breaks these checks.
    ASSERT_EQ(table().updateLog().size(), 1u);
    const auto& batch = table().updateLog().front();
    EXPECT_FALSE(batch.inconsistent);
    ASSERT_EQ(batch.updates.size(), 2u);
    EXPECT_EQ(batch.updates[0].kind, platform::TableViewUpdate::Kind::DeleteRows);
    EXPECT_EQ(batch.updates[1].sections, std::vector<int64_t>{3});

    // The last one gone: the empty-list row shows.
    cell = std::dynamic_pointer_cast<TRItemCell>(cellAt(IndexPath{kRecents, 0}));
    browser->cellDidTapAccessory(*cell);
    driver->advance(0.5);
    EXPECT_EQ(rows(kRecents), 0);
    EXPECT_EQ(rows(TRUserItemViewController::kEmptySection), 1);
    EXPECT_EQ(storedRecents(), "\n");
}

// ---- The sort order

std::shared_ptr<TRItem> sortEntry(std::optional<std::string> title, uint64_t listIdx) {
    // The list index doubles as the offset of the ID, so entries with different indexes get
    // different IDs. The index is what modes 1 and 2 order by, while the title serves modes 3 and
    // 4.
    auto item = TRItem::itemWithIDTitleSubtitle(10001 + listIdx, std::move(title), std::nullopt);
    item->setListIdx(listIdx);
    return item;
}

TEST(BrowserSortOrder, TitlesByNumberIgnoringCaseWithUntitledLastOrFirst) {
    struct Case {
        TRUserItemSortMode mode;
        std::vector<std::string> expected;
    };
    // Modes 1 and 2 follow the list index up and down, and 0 gives the same result as 1. Modes 3
    // and 4 follow the title: "title 2" comes before "Title 10" because 2 is less than 10 and case
    // is ignored. A missing title and an empty one both count as untitled, last in mode 3 and
    // first in mode 4.
    const Case cases[] = {
        {1, {"Title 10", "", "title 2", "-", "apple"}},
        {2, {"apple", "-", "title 2", "", "Title 10"}},
        {3, {"apple", "title 2", "Title 10", "", "-"}},
        {4, {"", "-", "Title 10", "title 2", "apple"}},
        {0, {"Title 10", "", "title 2", "-", "apple"}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no case starts from the order the previous one left behind.
        TRUserItemViewController::Entries entries{
            sortEntry("Title 10", 0), sortEntry("", 1), sortEntry("title 2", 2),
            sortEntry(std::nullopt, 3), sortEntry("apple", 4)};
        TRUserItemViewController::sortEntriesByMode(entries, c.mode);
        std::vector<std::string> got;
        // A missing title is written as "-" to tell it from the empty one, which stays "".
        for (const auto& entry : entries)
            got.push_back(entry->title().value_or("-"));
        // The two untitled entries have no key: their order is free.
        if (c.mode == 3 || c.mode == 4) {
            // The untitled pair sits at positions 3 and 4 in mode 3 and at 0 and 1 in mode 4.
            // Sorting just those two puts "" before "-", as the table above expects, and leaves
            // the titled entries as the sort placed them.
            const size_t at = c.mode == 3 ? 3 : 0;
            std::sort(got.begin() + at, got.begin() + at + 2);
        }
        EXPECT_EQ(got, c.expected) << int(c.mode);
    }
}

// ---- Sort modes and the menu

class BrowserSortTest : public SearchBrowserTest {};

TEST_F(BrowserSortTest, EachListKindOffersItsModesAndATitleSortKeepsTheStoreOrder) {
    // The capital C shows whether case is ignored: descending gives C, b, a, while a comparison by
    // character code would put C last.
    addPlacemark("b", std::nullopt, 0);
    addPlacemark("C", std::nullopt, 0);
    addPlacemark("a", std::nullopt, 0);
    open();
    EXPECT_EQ(browser->currentSortMode(), 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"b", "C", "a"}));
    tapTool(TRUserItemViewController::kSortToolViewID);
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{sbLocalized("MyMap_Sort_Custom"),
                                                      sbLocalized("MyMap_Sort_Custom_Desc"),
                                                      sbLocalized("MyMap_Sort_By_Title"),
                                                      sbLocalized("MyMap_Sort_By_Title_Desc")}));
    // The folder menu lists modes 1 to 4 in that order, so entry 0 is checked for mode 1 and,
    // after the descending title sort, entry 3 for mode 4.
    EXPECT_TRUE(menuCells()[0]->isChecked());
    loadAfter([&] { tapMenuEntry("MyMap_Sort_By_Title_Desc"); });
    EXPECT_EQ(titles(), (std::vector<std::string>{"C", "b", "a"}));
    EXPECT_EQ(browser->sortModeForFolder(), 4);
    EXPECT_EQ(shownMenu(), nullptr);
    EXPECT_FALSE(browser->isShowingBusyScreen());

    // Back in custom order the store's order returns.
    tapTool(TRUserItemViewController::kSortToolViewID);
    EXPECT_TRUE(menuCells()[3]->isChecked());
    loadAfter([&] { tapMenuEntry("MyMap_Sort_Custom"); });
    EXPECT_EQ(titles(), (std::vector<std::string>{"b", "C", "a"}));

    // Tags, the tag root and search results: titles only.
    showTab(TRUserItemContentTypeTag);
    EXPECT_EQ(browser->currentAvaliableSortModes(), (std::vector<TRUserItemSortMode>{3, 4}));
    tapTool(TRUserItemViewController::kSortToolViewID);
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{sbLocalized("MyMap_Sort_By_Title"),
                                                      sbLocalized("MyMap_Sort_By_Title_Desc")}));
    // This menu starts at mode 3, so its entry 0 is the ascending title sort. The check mark shows
    // that the tag list did not take over the mode 4 or 1 chosen for the folder.
    EXPECT_TRUE(menuCells()[0]->isChecked());
    // The menu is closed without choosing anything, so it does not lie over the list when the tab
    // changes.
    KSUIView::dismissAllSubShadowMenuAnimated(*browser->view(), false);
    showTab(TRUserItemContentTypeSearch);
    EXPECT_EQ(browser->currentAvaliableSortModes(), (std::vector<TRUserItemSortMode>{3, 4}));
}

TEST_F(BrowserSortTest, AChosenSortLandingAfterTheListChangedKeepsToItsOwnListKind) {
    addPlacemark("a", std::nullopt, 0);
    addPlacemark("b", std::nullopt, 0);
    open();
    // The sorted copy arrives only after the tag root has been asked for.
    loadAfter([&] {
        // Both calls run without advancing the driver between them, so the folder's sort is still
        // under way when the list kind changes.
        browser->sortListByChosenMode(2);
        header().setContentTypeAnimated(TRUserItemContentTypeTag, false);
    });
    ASSERT_TRUE(waitUntil([&] { return !browser->isShowingBusyScreen(); }));
    driver->advance(0.5);
    EXPECT_TRUE(browser->isTagRootList());
    // Mode 2 is kept for folders although the tag root is on screen by now, and the tag mode stays
    // at 3. Storing the result by the list shown on arrival would give tags a custom order, which
    // they do not offer.
    EXPECT_EQ(browser->sortModeForFolder(), 2);
    EXPECT_EQ(browser->sortModeForTag(), 3);
}

TEST_F(BrowserSortTest, MovesOnlyInAFolderInCustomOrder) {
    addPlacemark("a", std::nullopt, 0);
    addPlacemark("b", std::nullopt, 0);
    open();
    const IndexPath first{kItems, 0};
    EXPECT_TRUE(browser->tableViewCanMoveRowAtIndexPath(table(), first));
    for (TRUserItemSortMode mode : {2, 3, 4}) {
        browser->resortItemsByMode(mode);
        EXPECT_FALSE(browser->tableViewCanMoveRowAtIndexPath(table(), first)) << int(mode);
    }
    // Back to the one mode that allows moves. The assertion makes sure that the refusals below
    // come from the list kind and not from a leftover sort mode.
    browser->resortItemsByMode(1);
    ASSERT_TRUE(browser->tableViewCanMoveRowAtIndexPath(table(), first));
    showTab(TRUserItemContentTypeSearch);
    loadAfter([&] { driver->typeText("a"); });
    ASSERT_FALSE(browser->items().empty());
    EXPECT_FALSE(browser->tableViewCanMoveRowAtIndexPath(table(), first));
    // Tags the found item so that the tag root has a row to ask about.
    ASSERT_TRUE(dao()->addTagToItem(std::string("field"),
                                   std::dynamic_pointer_cast<TRItem>(browser->items().front()),
                                   nullptr));
    showTab(TRUserItemContentTypeTag);
    EXPECT_FALSE(browser->tableViewCanMoveRowAtIndexPath(table(), first));
}

class BrowserMoveTest : public SearchBrowserTest {
protected:
    // The titles of the user root's children in the store's order, read by
    // python's sqlite3.
    std::string storedOrder() {
        return tervio::test::pythonOverStore(
            "c = sqlite3.connect(path)\n"
            "print('|'.join(r[0] for r in c.execute('SELECT name FROM t_item WHERE parent_id = 1 "
            "AND id > 10000 ORDER BY order_idx')))\n");
    }
    // Drags row 0 by its reorder control down past two rows.
    void dragFirstRowDownTwo() {
        // The caller must have turned selecting on and let it settle before this, as both tests
        // do. The control is checked before it is dereferenced.
        auto cell = cellAt(IndexPath{kItems, 0});
        ASSERT_NE(cell->reorderControl(), nullptr);
        const platform::Point grip = middleOf(*cell->reorderControl());
        // Ten equal moves add up to 2.2 row heights, past two rows but short of a third. Row 0
        // therefore lands at index 2: a, b, c, d becomes b, c, a, d.
        const double step = cell->bounds().height * 2.2 / 10;
        const uint64_t finger = driver->touchDown(grip);
        for (int i = 1; i <= 10; ++i) {
            driver->advance(0.02);
            driver->touchMove(finger, platform::Point{grip.x, grip.y + step * i});
        }
        driver->touchUp(finger);
        // Gives the drop time to settle before the caller compares the titles and the store.
        driver->advance(0.5);
    }
};

TEST_F(BrowserMoveTest, AMoveIsWrittenAndAFailedOneGoesBackWithAnAlert) {
    addPlacemark("a", std::nullopt, 0);
    addPlacemark("b", std::nullopt, 0);
    addPlacemark("c", std::nullopt, 0);
    addPlacemark("d", std::nullopt, 0);
    open();
    ASSERT_EQ(storedOrder(), "a|b|c|d\n");
    browser->setSelectingAnimated(true, false);
    driver->advance(0.5);
    dragFirstRowDownTwo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(storedOrder(), "b|c|a|d\n");
    EXPECT_EQ(shownAlert(), nullptr);

    // The target row is gone from the store behind the browser's back: the
    // write fails, the row returns.
    exec("DELETE FROM t_item WHERE name = 'a'");
    dragFirstRowDownTwo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"b", "c", "a", "d"}));
    // Checks the cells as well as the browser's items, since undoing the move in the items alone
    // would leave the rows on screen in the dragged order.
    for (int64_t row = 0; row < 4; ++row) {
        auto cell = std::dynamic_pointer_cast<TRItemCell>(cellAt(IndexPath{kItems, row}));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->textLabel()->text(), titles()[size_t(row)]) << row;
    }
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), sbLocalized("Common_Error_TT"));
    EXPECT_EQ(alert->alertMessage(), sbLocalized("Common_Error_MSG"));
    EXPECT_FALSE(table().updateLog().back().inconsistent);
}

TEST_F(BrowserMoveTest, AMoveDropsTheSelectionAndTheSelectionButtonsFollow) {
    for (const char* title : {"a", "b", "c", "d"})
        addPlacemark(title, std::nullopt, 0);
    open();
    browser->setSelectingAnimated(true, false);
    driver->advance(0.5);
    // Row 3 is "d", which is neither dragged nor shifted by the move. The selection is dropped all
    // the same, so a move clears it whichever row was selected.
    selectRows({3});
    ASSERT_NE(toolButton(TRUserItemViewController::kSelectionToolViewID), nullptr);
    dragFirstRowDownTwo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_TRUE(selectedRows().empty());
    // With nothing selected, the button for the selection gives way to the one that selects all.
    EXPECT_EQ(toolButton(TRUserItemViewController::kSelectionToolViewID), nullptr);
    EXPECT_NE(toolButton(TRUserItemViewController::kSelectAllToolViewID), nullptr);
}

} // namespace
} // namespace search_browser_test
