/*
 * Checks a table view fed from plain lists of strings: which cells exist, where sections and rows
 * lie, what updates do to cells and to the update log, and how touches select, edit and reorder.
 * One ListSource acts as both data source and delegate and records what it is asked. The fixture
 * prepares the window, driver and source but no table; a test fills the source's sections first
 * and then usually calls makeTable. For an update the source's rows must change before the table
 * is told, because the table checks the announced change against the counts it reads from the
 * source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Text.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

using namespace platform;

namespace {

using Kind = TableViewUpdate::Kind;

// Sections of named rows, the way screens keep their lists; it counts the
// cells it had to make because no reusable one was waiting, and writes down
// what the table told it.
class ListSource : public TableViewDataSource, public TableViewDelegate {
public:
    // The row texts and the only source of section and row counts. Tests change it directly, and
    // the table learns of that only through an update call or a reload.
    std::vector<std::vector<std::string>> sections;
    // May be shorter than the list of sections; a section beyond its end has no title, the same as
    // an explicit nullopt.
    std::vector<std::optional<std::string>> headerTitles;
    std::vector<std::optional<std::string>> footerTitles;
    int64_t cellsMade = 0;
    bool twoIdentifiers = false;
    bool canMove = false;
    // While empty it equals no row, so every row gets the delete style.
    std::optional<IndexPath> insertStyleRow;
    std::vector<std::string> calls;
    // Pairs of the row being moved and the place the table proposed for it, one per question.
    std::vector<std::pair<IndexPath, IndexPath>> moveTargetsAsked;
    // Lets a test carry out the commit. When it is empty the commit is only noted and the data
    // stays as it was.
    std::function<void(TableView&, TableViewCellEditingStyle, IndexPath)> onCommit;

    int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(sections.size()); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t s) override {
        return int64_t(sections[size_t(s)].size());
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table,
                                                                  IndexPath ip) override {
        // The condition groups as (twoIdentifiers && odd row), so with the flag off all rows share
        // the identifier "even".
        std::string id = twoIdentifiers && ip.row % 2 ? "odd" : "even";
        auto cell = table.dequeueReusableCellWithIdentifier(id);
        if (!cell) {
            ++cellsMade;
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
        }
        // Set for reused cells as well as new ones, since a reused cell still shows the text of
        // its former row.
        cell->textLabel()->setText(sections[size_t(ip.section)][size_t(ip.row)]);
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int64_t s) override {
        return size_t(s) < headerTitles.size() ? headerTitles[size_t(s)] : std::nullopt;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int64_t s) override {
        return size_t(s) < footerTitles.size() ? footerTitles[size_t(s)] : std::nullopt;
    }
    bool tableViewCanMoveRowAtIndexPath(TableView&, IndexPath) override { return canMove; }
    void tableViewCommitEditingStyleForRowAtIndexPath(TableView& table,
                                                      TableViewCellEditingStyle style,
                                                      IndexPath ip) override {
        calls.push_back(style == TableViewCellEditingStyle::Delete ? "commitDelete"
                                                                   : "commitInsert");
        if (onCommit)
            onCommit(table, style, ip);
    }
    void tableViewMoveRowAtIndexPathToIndexPath(TableView&, IndexPath from, IndexPath to) override {
        auto& a = sections[size_t(from.section)];
        // The text is copied before the erase destroys it. The target index counts in the list
        // after the removal: moving row 0 of a b c d e to 2 first leaves b c d e and then gives b
        // c a d e. This also works when both references name the same section.
        std::string v = a[size_t(from.row)];
        a.erase(a.begin() + from.row);
        auto& b = sections[size_t(to.section)];
        b.insert(b.begin() + to.row, v);
        calls.push_back("move");
    }
    TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                     IndexPath ip) override {
        return insertStyleRow == ip ? TableViewCellEditingStyle::Insert
                                    : TableViewCellEditingStyle::Delete;
    }
    IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        TableView&, IndexPath from, IndexPath proposed) override {
        // Proposals are accepted unchanged, so the recorded place is also the one where the row
        // ends up.
        moveTargetsAsked.push_back({from, proposed});
        return proposed;
    }
    std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, IndexPath ip) override {
        // The number in the entry is the row alone, so entries from different sections would look
        // alike; the selection test uses a single section.
        calls.push_back("willSelect" + std::to_string(ip.row));
        return ip;
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath ip) override {
        calls.push_back("didSelect" + std::to_string(ip.row));
    }
    std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView&,
                                                                 IndexPath ip) override {
        calls.push_back("willDeselect" + std::to_string(ip.row));
        return ip;
    }
    void tableViewDidDeselectRowAtIndexPath(TableView&, IndexPath ip) override {
        calls.push_back("didDeselect" + std::to_string(ip.row));
    }
};

// Makes n texts that end in their own index, so a cell's text shows which row it was filled for.
// Zero gives an empty section.
std::vector<std::string> tvtRows(int n, const std::string& prefix = "row ") {
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(prefix + std::to_string(i));
    return rows;
}

// Shared setup for the table tests. The table is left null until a test makes one, so the data can
// be filled in first and a test can build the table in its own way.
class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before any view is made, so that sizes derived from text do not depend on the
        // fonts of the machine. The setting is global to the process, which is why TearDown takes
        // it back.
        setTextMeasurerForTesting(std::make_shared<FixedMetricTextMeasurer>());
        window = Window::makeWindow(Size{390, 844}, 1);
        driver = std::make_unique<TestDriver>(window);
        source = std::make_shared<ListSource>();
    }
    void TearDown() override {
        driver.reset();
        // Null when the test dropped its table, as the one about a kept cell does.
        if (table)
            table->removeFromSuperview();
        setTextMeasurerForTesting(nullptr);
    }
    // Overwrites the fixture's pointer without taking an earlier table out of the window, so a
    // loop must remove the old one before calling this again. After the settling the cells are
    // laid out and can be looked up.
    void makeTable(TableViewStyle style = TableViewStyle::Plain) {
        table = std::make_shared<TableView>(Rect{0, 0, 390, 844}, style);
        // The table does not keep the source alive; the fixture's pointer has to.
        table->setDataSource(source);
        table->setTableDelegate(source);
        window->addSubview(table);
        driver->settle();
    }
    // Gives a marker text for a row without a cell, so a comparison fails with a readable message
    // instead of following a null pointer.
    std::string textAt(IndexPath ip) {
        auto cell = table->cellForRowAtIndexPath(ip);
        return cell ? cell->textLabel()->text() : "<none>";
    }
    // Counts the cells that are really children of the table. Compared with visibleCells, it shows
    // up cells that were scrolled away but left in the view tree.
    size_t cellSubviews() const {
        return size_t(
            std::count_if(table->subviews().begin(), table->subviews().end(), [](const auto& v) {
                return dynamic_cast<TableViewCell*>(v.get()) != nullptr;
            }));
    }

    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
    std::shared_ptr<ListSource> source;
    std::shared_ptr<TableView> table;
};

TEST_F(TableViewTest, ScrollingTenThousandRowsReusesCells) {
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "two identifiers" : "one identifier");
        source->sections = {tvtRows(10000)};
        source->twoIdentifiers = two;
        source->cellsMade = 0;
        makeTable();
        size_t mostVisible = 0;
        // Steps of 37 points against rows of 44 cut the top row at a different height each time.
        // The last step stands at 119 * 37 = 4403.
        for (int step = 0; step < 120; ++step) {
            table->setContentOffset(Point{0, step * 37.0});
            driver->settle();
            mostVisible = std::max(mostVisible, table->visibleCells().size());
            ASSERT_EQ(cellSubviews(), table->visibleCells().size());
        }
        // And by a flick through the real touch path.
        driver->drag(Point{200, 700}, Point{200, 100}, 10, 0.1);
        // 200 frames of a sixtieth of a second follow the glide for a little over three seconds,
        // checking the cell count on the way and not just at the end.
        for (int i = 0; i < 200; ++i) {
            driver->advance(1.0 / 60);
            mostVisible = std::max(mostVisible, table->visibleCells().size());
        }
        EXPECT_GT(table->contentOffset().y, 4440);
        // For example at offset 37 the view ends at 881: row 0 still shows its last 7 points and
        // row 20, which starts at 880, its first one, making 21 rows.
        EXPECT_EQ(mostVisible, 21u); // 844 / 44, a row cut at each end
        // Scrolling past more than a hundred rows may make only one spare cell per identifier
        // beyond the most ever visible; the rest have to come from reuse.
        EXPECT_LE(size_t(source->cellsMade), mostVisible + (two ? 2 : 1));
        EXPECT_EQ(table->contentSize().height, 440000);

        // What is shown is what the rows say; off-screen rows have no cell.
        auto rows = table->indexPathsForVisibleRows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(textAt(rows.front()), "row " + std::to_string(rows.front().row));
        // In turn: a row scrolled out of view, an index one past the last row, a section that does
        // not exist and a negative row. All of them give null.
        EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 0}), nullptr);
        EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 10000}), nullptr);
        EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{3, 0}), nullptr);
        EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, -1}), nullptr);
        // Takes this round's table out of the window, so that the next round's touches and layout
        // meet only its own.
        table->removeFromSuperview();
    }
}

TEST_F(TableViewTest, SectionGeometryOfPlainAndGroupedTables) {
    source->sections = {tvtRows(3), tvtRows(2)};
    source->headerTitles = {"First", std::nullopt};
    source->footerTitles = {"Note", std::nullopt};
    struct Case {
        const char* name;
        TableViewStyle style;
        double tableHeader;
        double topPadding;
        // The digits are section and row, so row0_2 is row 2 of section 0.
        Rect header0, row0_2, footer0, header1, row1_0, footer1;
        double contentHeight;
    };
    // In the plain table a titled header takes 28 points and a row 44: rows start at 28, 72 and
    // 116, the footer at 160 and section 1 at 188. Its missing titles take no height, so its two
    // rows end at 276. In the grouped table titled parts take 38 and untitled ones 18. The padding
    // of 10 shifts only the plain table, and only above the titled header: section 1 follows
    // directly at 298.
    const Case cases[] = {
        {"plain", TableViewStyle::Plain, 0, 0, Rect{0, 0, 390, 28}, Rect{0, 116, 390, 44},
         Rect{0, 160, 390, 28}, Rect{0, 188, 390, 0}, Rect{0, 188, 390, 44}, Rect{0, 276, 390, 0},
         276},
        {"plain, header view and top padding", TableViewStyle::Plain, 100, 10,
         Rect{0, 110, 390, 28}, Rect{0, 226, 390, 44}, Rect{0, 270, 390, 28}, Rect{0, 298, 390, 0},
         Rect{0, 298, 390, 44}, Rect{0, 386, 390, 0}, 386},
        {"grouped", TableViewStyle::Grouped, 0, 10, Rect{0, 0, 390, 38}, Rect{0, 126, 390, 44},
         Rect{0, 170, 390, 38}, Rect{0, 208, 390, 18}, Rect{0, 226, 390, 44}, Rect{0, 314, 390, 18},
         332},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTable(c.style);
        table->setSectionHeaderTopPadding(c.topPadding);
        if (c.tableHeader > 0)
            table->setTableHeaderView(std::make_shared<View>(Rect{0, 0, 390, c.tableHeader}));
        driver->settle();
        EXPECT_EQ(table->rectForHeaderInSection(0), c.header0);
        EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{0, 2}), c.row0_2);
        EXPECT_EQ(table->rectForFooterInSection(0), c.footer0);
        EXPECT_EQ(table->rectForHeaderInSection(1), c.header1);
        EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath{1, 0}), c.row1_0);
        EXPECT_EQ(table->rectForFooterInSection(1), c.footer1);
        EXPECT_EQ(table->contentSize().height, c.contentHeight);
        // The titled header is shown as a header view with its title.
        auto* header = dynamic_cast<TableViewHeaderFooterView*>(table->headerViewForSection(0));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->textLabel()->text(), "First");
        // The table is not scrolled, so the header is drawn exactly at its section's start; once
        // scrolled, a plain table's header can leave that place.
        EXPECT_EQ(header->frame(), c.header0);
        EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{1, 1})->frame(),
                  table->rectForRowAtIndexPath(IndexPath{1, 1}));
        EXPECT_EQ(table->indexPathForRowAtPoint(Point{10, c.row1_0.y + 1}), (IndexPath{1, 0}));
        // One point inside the footer: it belongs to no row, so the answer is empty and not the
        // nearest row.
        EXPECT_FALSE(table->indexPathForRowAtPoint(Point{10, c.footer0.y + 1}).has_value());
        table->removeFromSuperview();
    }
}

TEST_F(TableViewTest, UpdateLogRecordsBatchesAndMendsInconsistentOnes) {
    source->sections = {{"a", "b", "c", "d"}};
    makeTable();
    // Drops whatever the first load logged, so that the batches below can be addressed from index
    // 0.
    table->clearUpdateLog();
    // Kept to compare pointers later: the same object at a new index shows that the cell moved
    // with its row and was not made again.
    auto cellB = table->cellForRowAtIndexPath(IndexPath{0, 1});

    // Delete row 0 and insert row 2 of four rows in one batch.
    source->sections[0] = {"b", "c", "x", "d"};
    // The deleted index counts in the old list and the inserted one in the new: a b c d without
    // row 0 is b c d, and x at position 2 gives b c x d. The count fits too, as 4 - 1 + 1 = 4.
    table->beginUpdates();
    table->deleteRowsAtIndexPathsWithRowAnimation({IndexPath{0, 0}}, TableViewRowAnimation::Fade);
    table->insertRowsAtIndexPathsWithRowAnimation({IndexPath{0, 2}}, TableViewRowAnimation::Left);
    table->endUpdates();
    // Both changes between begin and end form a single log entry.
    ASSERT_EQ(table->updateLog().size(), 1u);
    // A reference into the log, used only until the next update, which adds an entry and may move
    // the earlier ones in memory.
    const TableViewUpdateBatch& first = table->updateLog()[0];
    EXPECT_FALSE(first.inconsistent);
    ASSERT_EQ(first.updates.size(), 2u);
    EXPECT_EQ(
        first.updates[0],
        (TableViewUpdate{Kind::DeleteRows, {IndexPath{0, 0}}, {}, TableViewRowAnimation::Fade}));
    EXPECT_EQ(
        first.updates[1],
        (TableViewUpdate{Kind::InsertRows, {IndexPath{0, 2}}, {}, TableViewRowAnimation::Left}));
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 0}), cellB)
        << "the cell moved with its row";
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(textAt(IndexPath{0, r}), source->sections[0][size_t(r)]);

    // Reload a section: alone, a batch of its own.
    source->sections[0][0] = "B";
    // Outside beginUpdates and endUpdates a call is a complete batch. The changed text shows up
    // because the reload asks the source for the row again.
    table->reloadSectionsWithRowAnimation({0}, TableViewRowAnimation::Automatic);
    ASSERT_EQ(table->updateLog().size(), 2u);
    EXPECT_EQ(table->updateLog()[1].updates[0].kind, Kind::ReloadSections);
    EXPECT_EQ(textAt(IndexPath{0, 0}), "B");

    // Move a row: the cell goes along.
    auto cellC = table->cellForRowAtIndexPath(IndexPath{0, 1});
    source->sections[0] = {"B", "x", "d", "c"};
    // The target again counts in the finished list: B c x d without c is B x d, and c at position
    // 3 comes last.
    table->moveRowAtIndexPathToIndexPath(IndexPath{0, 1}, IndexPath{0, 3});
    ASSERT_EQ(table->updateLog().size(), 3u);
    EXPECT_FALSE(table->updateLog()[2].inconsistent);
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 3}), cellC);
    EXPECT_EQ(textAt(IndexPath{0, 1}), "x");

    // Inconsistent batches: logged, answered by a full reload, no crash.
    struct Bad {
        const char* name;
        // Changes the data and tells the table something that does not match it. The entries run
        // in order, each starting from what the one before left behind.
        std::function<void()> change;
    };
    const Bad bad[] = {
        {"row deleted but the data kept it",
         [&] {
             // The table knows four rows and is told that one went, so it expects three, but the
             // source still has four.
             table->deleteRowsAtIndexPathsWithRowAnimation({IndexPath{0, 0}},
                                                           TableViewRowAnimation::Fade);
         }},
        {"row deleted past the end",
         [&] {
             // Here the counts would agree, as four less one is the three rows left. Only the
             // index is wrong, so a check of the totals alone would not notice it.
             source->sections[0].pop_back();
             table->deleteRowsAtIndexPathsWithRowAnimation({IndexPath{0, 7}},
                                                           TableViewRowAnimation::Fade);
         }},
        {"section removed from the data, a row deleted instead",
         [&] {
             // Makes two update calls. After the second the source has one section where the table
             // still counts two, and the announced row deletion does not explain the difference.
             source->sections = {{"p", "q"}};
             source->sections.push_back({"r"});
             table->insertSectionsWithRowAnimation({1}, TableViewRowAnimation::None);
             source->sections.pop_back();
             table->deleteRowsAtIndexPathsWithRowAnimation({IndexPath{0, 0}},
                                                           TableViewRowAnimation::Fade);
         }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        size_t before = table->updateLog().size();
        b.change();
        const TableViewUpdateBatch& last = table->updateLog().back();
        // Only growth is required, since one entry may log more than one batch. The checks below
        // look at the last one.
        EXPECT_GT(table->updateLog().size(), before);
        EXPECT_TRUE(last.inconsistent);
        EXPECT_TRUE(last.fullReload);
        EXPECT_FALSE(last.problem.empty());
        // After the full reload the table must agree with the source again in rows, sections and
        // text, whatever it was told.
        EXPECT_EQ(table->numberOfRowsInSection(0), int64_t(source->sections[0].size()));
        EXPECT_EQ(table->numberOfSections(), int64_t(source->sections.size()));
        EXPECT_EQ(textAt(IndexPath{0, 0}), source->sections[0][0]);
    }

    // Sections: a consistent delete of the first of two.
    source->sections = {{"s0"}, {"t0", "t1"}};
    table->reloadData();
    // A reload that was asked for is logged as full but not as inconsistent, so the two flags tell
    // it from one forced by bad data.
    EXPECT_TRUE(table->updateLog().back().fullReload);
    EXPECT_FALSE(table->updateLog().back().inconsistent);
    auto cellT1 = table->cellForRowAtIndexPath(IndexPath{1, 1});
    source->sections.erase(source->sections.begin());
    table->deleteSectionsWithRowAnimation({0}, TableViewRowAnimation::Top);
    EXPECT_FALSE(table->updateLog().back().inconsistent);
    // Row 1 of section 1 is now row 1 of section 0, and its cell has to follow although only the
    // section number changed.
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 1}), cellT1);

    // Reloading rows that do not exist leaves them out.
    table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{0, 9}, IndexPath{4, 0}},
                                                  TableViewRowAnimation::None);
    // Row 9 is past the end and section 4 does not exist. The update is still logged, with an
    // empty list of rows, and does not count as inconsistent.
    EXPECT_FALSE(table->updateLog().back().inconsistent);
    EXPECT_TRUE(table->updateLog().back().updates[0].indexPaths.empty());
}

TEST_F(TableViewTest, SelectionByTouchAndFromCode) {
    source->sections = {tvtRows(1000)};
    makeTable();
    // The row's rect is in content coordinates and the driver taps in window coordinates, hence
    // the conversion. The row has to be in view for the tap to reach it.
    auto tapRow = [&](int row) {
        Rect r = table->rectForRowAtIndexPath(IndexPath{0, row});
        Point p = table->convertPointToView(Point{100, r.y + r.height / 2}, nullptr);
        driver->tap(p);
        driver->advance(0.5);
    };
    auto selectedRows = [&] {
        std::vector<int64_t> rows;
        for (IndexPath ip : table->indexPathsForSelectedRows())
            rows.push_back(ip.row);
        return rows;
    };
    struct Case {
        const char* name;
        bool multiple;
        bool multipleWhileEditing;
        bool editing;
        std::vector<int64_t> expected; // after tapping rows 1, 3, 1
    };
    // With single selection each tap replaces the last choice, so 1, 3, 1 ends at 1. With multiple
    // selection the second tap on row 1 takes it out again and leaves 3. The editing flag counts
    // only while the table is being edited.
    const Case cases[] = {
        {"single", false, false, false, {1}},
        {"multiple", true, false, false, {3}},
        {"multiple only while editing, not editing", false, true, false, {1}},
        {"multiple only while editing, editing", false, true, true, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round undoes the last one before the new modes are set: editing ends and the empty
        // index path clears the selection. The call list is cleared last, so it holds only what
        // the taps cause.
        table->setEditing(false);
        table->selectRowAtIndexPathAnimatedScrollPosition(std::nullopt, false,
                                                          TableViewScrollPosition::None);
        table->setContentOffset(Point{0, 0});
        table->setAllowsMultipleSelection(c.multiple);
        table->setAllowsMultipleSelectionDuringEditing(c.multipleWhileEditing);
        table->setEditing(c.editing);
        driver->settle();
        source->calls.clear();
        tapRow(1);
        tapRow(3);
        tapRow(1);
        EXPECT_EQ(selectedRows(), c.expected);
        // The cell's own state has to agree with the table's list, for a chosen row and for one
        // that is not.
        EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath{0, 3})->isSelected(),
                  std::find(c.expected.begin(), c.expected.end(), 3) != c.expected.end());
    }
    // The single case's conversation with the delegate.
    table->setEditing(false);
    table->setAllowsMultipleSelection(false);
    table->selectRowAtIndexPathAnimatedScrollPosition(std::nullopt, false,
                                                      TableViewScrollPosition::None);
    source->calls.clear();
    tapRow(1);
    tapRow(3);
    // The delegate is asked about the new row before the old one is let go, and the new selection
    // is confirmed only after that.
    EXPECT_EQ(source->calls,
              (std::vector<std::string>{"willSelect1", "didSelect1", "willSelect3", "willDeselect1",
                                        "didDeselect1", "didSelect3"}));

    // From code, with a scroll position: the row's middle comes to the
    // table's middle; the delegate hears nothing.
    source->calls.clear();
    table->selectRowAtIndexPathAnimatedScrollPosition(IndexPath{0, 500}, false,
                                                      TableViewScrollPosition::Middle);
    // The middle of row 500 lies at 22022; less half the table's height of 422 that gives 21600.
    EXPECT_EQ(table->contentOffset().y, 500 * 44 + 22 - 422);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 500}));
    EXPECT_TRUE(source->calls.empty());
    struct Scroll {
        TableViewScrollPosition position;
        double offset;
    };
    // Row 600 at the top gives 26400, and at the bottom its lower edge at 26444 less 844 gives
    // 25600. Row 999 at the top would need 43956, but the content ends at 44000, so the offset
    // stops at 43156.
    for (Scroll s : {Scroll{TableViewScrollPosition::Top, 600 * 44},
                     Scroll{TableViewScrollPosition::Bottom, 601 * 44 - 844},
                     Scroll{TableViewScrollPosition::Top, 1000 * 44 - 844}}) {
        // The expected offset also picks the row: only the clamped case is about row 999. Both
        // sides are whole numbers, so comparing them exactly works.
        int64_t row = s.offset == 1000 * 44 - 844 ? 999 : 600;
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(IndexPath{0, row}, s.position, false);
        EXPECT_EQ(table->contentOffset().y, s.offset);
    }
    // Out of range: nothing happens.
    table->selectRowAtIndexPathAnimatedScrollPosition(IndexPath{0, 5000}, false,
                                                      TableViewScrollPosition::Top);
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(IndexPath{2, 0},
                                                          TableViewScrollPosition::Top, false);
    table->deselectRowAtIndexPathAnimated(IndexPath{-1, 0}, false);
    // Scrolling did not touch the selection, and the three calls with rows that do not exist
    // changed neither selection nor offset.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 500}));
    EXPECT_EQ(table->contentOffset().y, 1000 * 44 - 844);
}

TEST_F(TableViewTest, EditingDeletesInsertsAndReorders) {
    source->sections = {{"a", "b", "c", "d", "e"}};
    source->insertStyleRow = IndexPath{0, 4};
    // Does what a screen does on a commit: it changes its own list first and then announces the
    // same change. An insert always appends, so the new row's index is the size after the push
    // less one, whichever row was tapped.
    source->onCommit = [this](TableView& t, TableViewCellEditingStyle style, IndexPath ip) {
        auto& rows = source->sections[0];
        if (style == TableViewCellEditingStyle::Delete) {
            rows.erase(rows.begin() + ip.row);
            t.deleteRowsAtIndexPathsWithRowAnimation({ip}, TableViewRowAnimation::Fade);
        } else {
            rows.push_back("new");
            t.insertRowsAtIndexPathsWithRowAnimation({IndexPath{0, int64_t(rows.size()) - 1}},
                                                     TableViewRowAnimation::Bottom);
        }
    };
    makeTable();
    table->setEditingAnimated(true, true);
    driver->settle();
    auto cell1 = table->cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_NE(cell1->editingControl(), nullptr);
    EXPECT_EQ(cell1->editingStyle(), TableViewCellEditingStyle::Delete);
    // The content moves right by the width of the editing control, so the two do not overlap.
    EXPECT_EQ(cell1->contentView()->frame().x, TableViewCell::kEditingControlWidth);
    EXPECT_EQ(cell1->reorderControl(), nullptr) << "rows that cannot move have none";

    // The delete control shows the delete button; that button commits.
    auto centreOf = [](View* v) {
        // Works from the view's own bounds and converts to window coordinates, so it fits controls
        // nested at any depth in a cell.
        Rect b = v->bounds();
        return v->convertPointToView(Point{b.width / 2, b.height / 2}, nullptr);
    };
    driver->tap(centreOf(cell1->editingControl()));
    driver->advance(0.5);
    ASSERT_TRUE(cell1->isShowingDeleteConfirmation());
    // The first tap only reveals the button; the source must not have heard of a deletion yet.
    EXPECT_TRUE(source->calls.empty());
    driver->tap(centreOf(cell1->deleteConfirmationButton()));
    driver->advance(0.5);
    EXPECT_EQ(source->calls, (std::vector<std::string>{"commitDelete"}));
    EXPECT_EQ(source->sections[0], (std::vector<std::string>{"a", "c", "d", "e"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_FALSE(table->updateLog().back().inconsistent);

    // The insert style commits at once (the last row, now row 3).
    source->insertStyleRow = IndexPath{0, 3};
    // The source's answer about the style has changed since editing began, so editing is switched
    // off and on to set the rows up again.
    table->setEditing(false);
    table->setEditing(true);
    driver->settle();
    source->calls.clear();
    driver->tap(centreOf(table->cellForRowAtIndexPath(IndexPath{0, 3})->editingControl()));
    driver->advance(0.5);
    EXPECT_EQ(source->calls, (std::vector<std::string>{"commitInsert"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);

    // Reordering: row 0 dragged by its control onto row 2's place.
    source->canMove = true;
    // Switched again for the same reason: the rows had no reorder control while canMove was false.
    table->setEditing(false);
    table->setEditing(true);
    driver->settle();
    auto cellA = table->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_NE(cellA->reorderControl(), nullptr);
    Point grip = centreOf(cellA->reorderControl());
    uint64_t f = driver->touchDown(grip);
    // Ten moves of 9 points make 90. The middle of row 0 goes from 22 to 112, which lies in row 2,
    // between 88 and 132.
    for (int i = 1; i <= 10; ++i) {
        driver->advance(0.02);
        driver->touchMove(f, Point{grip.x, grip.y + 9.0 * i});
    }
    // While the finger is down the table still names the row by the place it came from; the data
    // has not been changed yet.
    EXPECT_EQ(table->reorderingRow(), (IndexPath{0, 0}));
    EXPECT_EQ(table->contentOffset().y, 0) << "the drag moved the row, not the table";
    driver->touchUp(f);
    driver->advance(0.5);
    // The finger passed over row 1 on its way, yet the delegate was asked for a target only once.
    ASSERT_EQ(source->moveTargetsAsked.size(), 1u);
    EXPECT_EQ(source->moveTargetsAsked[0].second, (IndexPath{0, 2}));
    // The list was a c d e new; without a it is c d e new, and a goes in at position 2.
    EXPECT_EQ(source->sections[0], (std::vector<std::string>{"c", "d", "a", "e", "new"}));
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(textAt(IndexPath{0, r}), source->sections[0][size_t(r)]);
}

// A busy window hands on the finger's moves late and piled up: the scroll
// view holds the grip's first touch until the first long move, and the
// row must still travel the finger's whole way from where it came down.
TEST_F(TableViewTest, AReorderDragWhoseMovesArriveInJumpsKeepsItsWholeWay) {
    source->sections = {{"a", "b", "c", "d", "e"}};
    source->canMove = true;
    makeTable();
    table->setEditing(true);
    driver->settle();
    auto cellA = table->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_NE(cellA->reorderControl(), nullptr);
    Rect b = cellA->reorderControl()->bounds();
    Point grip =
        cellA->reorderControl()->convertPointToView(Point{b.width / 2, b.height / 2}, nullptr);
    uint64_t f = driver->touchDown(grip);
    // The clock stands still between these events. If the first 50 points were lost, the row's
    // middle would reach only 62, inside row 1; with the whole 90 it reaches 112, inside row 2.
    driver->touchMove(f, Point{grip.x, grip.y + 50});
    driver->touchMove(f, Point{grip.x, grip.y + 90});
    driver->touchUp(f);
    driver->advance(0.5);
    ASSERT_EQ(source->moveTargetsAsked.size(), 1u);
    EXPECT_EQ(source->moveTargetsAsked[0].second, (IndexPath{0, 2}));
    EXPECT_EQ(source->sections[0], (std::vector<std::string>{"b", "c", "a", "d", "e"}));
}

} // namespace

namespace {

TEST_F(TableViewTest, PlainHeadersFloatUntilTheirSectionEnds) {
    source->sections = {tvtRows(30), tvtRows(30)};
    source->headerTitles = {"A", "B"};
    makeTable();
    // Section 0: header 0-28, rows 28-1348; section 1 header at 1348.
    struct Case {
        double offset;
        double header0Y;
    };
    // The header follows the offset until it meets the next section: its top can go no lower than
    // 1348 - 28 = 1320. At offset 1340 it stays there, and only its last 8 points are still in
    // view.
    for (Case c : {Case{0, 0}, Case{500, 500}, Case{1320, 1320}, Case{1340, 1320}}) {
        table->setContentOffset(Point{0, c.offset});
        driver->settle();
        View* header = table->headerViewForSection(0);
        ASSERT_NE(header, nullptr) << c.offset;
        EXPECT_EQ(header->frame().y, c.header0Y) << c.offset;
        EXPECT_EQ(table->rectForHeaderInSection(0).y, 0)
            << "the rect stays where the section starts";
    }
}

TEST_F(TableViewTest, UpdatesBeforeTheFirstLayoutReadTheRowsAsTheyAre) {
    source->sections = {{"a", "b"}};
    // Built by hand because makeTable would add the table to the window and settle it, and the
    // point here is that the rows have not been counted yet.
    table = std::make_shared<TableView>(Rect{0, 0, 390, 844}, TableViewStyle::Plain);
    table->setDataSource(source);
    source->sections[0].push_back("c");
    table->insertRowsAtIndexPathsWithRowAnimation({IndexPath{0, 2}}, TableViewRowAnimation::None);
    ASSERT_EQ(table->updateLog().size(), 1u);
    // The table's first count already includes the new row. Adding the insert to it would expect
    // four rows against three and look like a mismatch.
    EXPECT_FALSE(table->updateLog()[0].inconsistent);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
}

} // namespace

namespace {

TEST_F(TableViewTest, ACellKeptAfterItsTableIsGoneForgetsIt) {
    source->sections = {tvtRows(3)};
    makeTable();
    table->setEditing(true);
    driver->settle();
    // This pointer keeps the cell alive beyond its table.
    std::shared_ptr<TableViewCell> kept = table->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->editingControl(), nullptr);
    table->removeFromSuperview();
    // The fixture's pointer is given up as well, so the table is destroyed during the test and not
    // in TearDown.
    table.reset();
    // The cell must have been told that its table went; otherwise it would be left with a pointer
    // to a destroyed object.
    EXPECT_EQ(kept->tableView(), nullptr);
    // Its delete control now has no table to tell.
    kept->editingControl()->sendActionsForControlEvents(ControlEventTouchUpInside);
    // The source is still alive, so a commit that found its way there would be seen.
    EXPECT_TRUE(source->calls.empty());
}

} // namespace

namespace {

TEST_F(TableViewTest, ADataSourceAndDelegateThatAreGoneAreSkipped) {
    source->sections = {tvtRows(50)};
    makeTable();
    EXPECT_FALSE(table->visibleCells().empty());
    source.reset(); // the table held it weakly
    // Without a source the reload finds no sections, and the cells made before have to go. The
    // drag then shows that touches on the empty table still work.
    table->reloadData();
    driver->drag(Point{200, 600}, Point{200, 200}, 10, 0.1);
    driver->advance(3);
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    EXPECT_EQ(table->contentOffset().y, 0) << "nothing to scroll, it bounced back";
    source = std::make_shared<ListSource>(); // for TearDown's symmetry
}

} // namespace

namespace {

TEST_F(TableViewTest, ARestingFingerHighlightsItsRowThenSelectsIt) {
    source->sections = {tvtRows(40)};
    makeTable();
    // Row 2 spans 88 to 132, so 108 lies well inside it.
    uint64_t f = driver->touchDown(Point{100, 2 * 44 + 20});
    driver->advance(0.05);
    driver->touchMove(f, Point{100, 2 * 44 + 21});
    auto cell = table->cellForRowAtIndexPath(IndexPath{0, 2});
    EXPECT_FALSE(cell->isHighlighted()) << "too early: it may still become a scroll";
    driver->advance(0.2);
    // The same point again: the finger has not moved, but the table gets an event after the delay
    // has passed and can hand the touch to the row.
    driver->touchMove(f, Point{100, 2 * 44 + 21});
    EXPECT_TRUE(cell->isHighlighted());
    driver->touchUp(f);
    driver->settle();
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_TRUE(cell->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));

    // Resting, then dragging: the row lets go and the table scrolls.
    f = driver->touchDown(Point{100, 5 * 44 + 20});
    driver->advance(0.2);
    driver->touchMove(f, Point{100, 5 * 44 + 21});
    auto cell5 = table->cellForRowAtIndexPath(IndexPath{0, 5});
    EXPECT_TRUE(cell5->isHighlighted());
    // Moves 100 points up, enough to turn the resting touch into a scroll.
    for (int i = 1; i <= 5; ++i) {
        driver->advance(0.02);
        driver->touchMove(f, Point{100, 5 * 44 + 21 - 20.0 * i});
    }
    // Checked before the lift, so it is the scroll that takes the highlight away and not the end
    // of the touch.
    EXPECT_FALSE(cell5->isHighlighted());
    driver->touchUp(f);
    driver->advance(2);
    EXPECT_GT(table->contentOffset().y, 50);
    // Row 5 was highlighted but never selected, so the earlier choice of row 2 remains.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
}

} // namespace

namespace {

// A value-1 cell of 320 points laid out with the two texts given.
std::pair<Rect, Rect> value1Frames(const std::string& title, const std::string& value) {
    // The cell needs neither table nor window. Its frames are read right after an explicit layout,
    // since without one the labels would not have been placed for the new texts.
    TableViewCell cell(TableViewCellStyle::Value1, "v1");
    cell.setFrame(Rect{0, 0, 320, 44});
    cell.textLabel()->setText(title);
    cell.detailTextLabel()->setText(value);
    cell.layoutSubviews();
    return {cell.textLabel()->frame(), cell.detailTextLabel()->frame()};
}

} // namespace

TEST(TableViewCellValue1, ALongValueLeavesTheTitleItsWidthUpToHalfTheRow) {
    const std::string longText(80, 'W');
    // The width a text takes when practically nothing limits it, as the measure of whether a label
    // in the cell shows its text whole.
    auto natural = [](const std::string& s) {
        Label label;
        label.setText(s);
        return label.sizeThatFits(Size{1e6, 44}).width;
    };
    struct Case {
        std::string title, value;
        bool titleWhole, valueWhole;
    } cases[] = {
        {"Area", "km", true, true},
        {"Area", longText, true, false},
        {longText, "km", false, true},
        {longText, longText, false, false},
    };
    for (const auto& c : cases) {
        auto [t, d] = value1Frames(c.title, c.value);
        SCOPED_TRACE(c.title.substr(0, 8) + " / " + c.value.substr(0, 8));
        // Half a point of tolerance, so that a width rounded in the layout does not count as cut
        // off.
        EXPECT_EQ(t.width >= natural(c.title) - 0.5, c.titleWhole) << t.width;
        EXPECT_EQ(d.width >= natural(c.value) - 0.5, c.valueWhole) << d.width;
        // Holds in all four cases: the title ends at or before the start of the value, however
        // long both are.
        EXPECT_LE(t.x + t.width, d.x); // never over each other
        if (!c.titleWhole && !c.valueWhole)
            EXPECT_NEAR(t.width, d.width, 1); // both long: half each
    }
}
