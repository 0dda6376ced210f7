/*
 * Checks helpers that turn two versions of the data into table updates, add up a table's content
 * height, select rows and build default section headers and footers, and also the section header
 * view with its select button. The fixture puts a plain table into a window and lets it read rows
 * that a test may change at will. The update tests keep one order: load and lay out the old rows,
 * clear the update log, set the new rows, then record the updates between beginUpdates and
 * endUpdates. The heights object isn't attached by the fixture, so a test that needs header or
 * footer heights sets it as the table's delegate.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/table/KSTableViewExtension.h"
#include "uikit/table/TRTableViewSectionHeaderView.h"

using platform::IndexPath;
using platform::Rect;
using platform::Size;
using platform::TableViewUpdate;
using platform::Value;
using Kind = platform::TableViewUpdate::Kind;

namespace {

// Sections of string rows; the table reads whatever the test sets.
class Rows : public platform::TableViewDataSource {
public:
    int64_t numberOfSectionsInTableView(platform::TableView&) override {
        return int64_t(sections.size());
    }
    // The section index isn't checked, so sections must still hold each section the table asks
    // about.
    int64_t tableViewNumberOfRowsInSection(platform::TableView&, int64_t s) override {
        return int64_t(sections[size_t(s)].size());
    }
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView&, IndexPath path) override {
        // Makes a new cell on each call and reuses none, so no text is left over from another row.
        auto cell = std::make_shared<platform::TableViewCell>();
        cell->textLabel()->setText(sections[size_t(path.section)][size_t(path.row)]);
        return cell;
    }
    // Every section gets the same title; no value means no title.
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView&,
                                                                int64_t) override {
        return headerTitle;
    }
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView&,
                                                                int64_t) override {
        return footerTitle;
    }
    std::vector<std::vector<std::string>> sections;
    std::optional<std::string> headerTitle;
    std::optional<std::string> footerTitle;
};

class Heights : public platform::TableViewDelegate {
public:
    double tableViewHeightForHeaderInSection(platform::TableView&, int64_t) override {
        return header;
    }
    double tableViewHeightForFooterInSection(platform::TableView&, int64_t) override {
        return footer;
    }
    // Automatic until a test sets a number, and an automatic height counts as none when the
    // default header is built.
    double header = platform::TableViewAutomaticDimension;
    double footer = platform::TableViewAutomaticDimension;
};

class TableExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(Size{320, 480}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        table = std::make_shared<platform::TableView>(Rect{0, 0, 320, 480},
                                                      platform::TableViewStyle::Plain);
        table->setDataSource(rows);
        window->addSubview(table);
        driver->settle();
    }
    void TearDown() override { driver.reset(); }

    // Shows the old rows, changes to the new ones by comparison and answers
    // the updates the table recorded.
    std::vector<TableViewUpdate> rowUpdates(const std::vector<std::string>& oldRows,
                                            const std::vector<std::string>& newRows) {
        rows->sections = {oldRows};
        table->reloadData();
        // The layout makes the table take in the old rows, so the later changes are counted from
        // them.
        table->layoutIfNeeded();
        // Leaves only what the comparison itself records.
        table->clearUpdateLog();
        // The data source must hold the new rows before endUpdates, because the recorded inserts
        // and deletes have to account for the change in row count; a batch that doesn't add up is
        // marked inconsistent.
        rows->sections = {newRows};
        table->beginUpdates();
        KSUITableView::
            updateRowsInSectionByComparingCellsWithOldCellsUsingComparatorWithRowAnimation<
                std::string>(
                *table, 0, newRows, oldRows,
                [](const std::string& a, const std::string& b) { return a.compare(b); },
                platform::TableViewRowAnimation::Fade);
        table->endUpdates();
        std::vector<TableViewUpdate> all;
        // Joins the batches in the order they were logged, and fails the test for each one that
        // didn't fit the data.
        for (const auto& batch : table->updateLog()) {
            EXPECT_FALSE(batch.inconsistent) << batch.problem;
            all.insert(all.end(), batch.updates.begin(), batch.updates.end());
        }
        return all;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    // Member initialisers run before SetUp, which hands these rows to the table.
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<Heights> heights = std::make_shared<Heights>();
    std::shared_ptr<platform::TableView> table;
};

// Builds the expected record for rows of section 0, with the same Fade animation that rowUpdates
// passes.
TableViewUpdate rowsUpdate(Kind kind, std::vector<int64_t> rowIndexes) {
    TableViewUpdate u;
    u.kind = kind;
    for (int64_t r : rowIndexes)
        u.indexPaths.push_back(IndexPath::indexPathForRowInSection(r, 0));
    u.animation = platform::TableViewRowAnimation::Fade;
    return u;
}

} // namespace

TEST_F(TableExtensionTest, RowUpdatesByComparison) {
    // A position is reloaded when its old row is gone and a new row stands there; other lost rows
    // are deleted and other new ones inserted. From A B C D to X B Y, the rows at 0, 2 and 3 are
    // lost and new ones stand at 0 and 2, so 3 is deleted and 0 and 2 are reloaded. A swap records
    // nothing, because both rows are found in both lists.
    struct Case {
        const char* name;
        std::vector<std::string> oldRows;
        std::vector<std::string> newRows;
        std::vector<TableViewUpdate> expected;
    } cases[] = {
        {"one replaced", {"A", "B", "C"}, {"A", "X", "C"}, {rowsUpdate(Kind::ReloadRows, {1})}},
        {"swapped", {"A", "B"}, {"B", "A"}, {}},
        {"same", {"A", "B"}, {"A", "B"}, {}},
        {"one removed", {"A", "B", "C"}, {"A", "C"}, {rowsUpdate(Kind::DeleteRows, {1})}},
        {"appended", {"A"}, {"A", "B", "C"}, {rowsUpdate(Kind::InsertRows, {1, 2})}},
        {"all three kinds",
         {"A", "B", "C", "D"},
         {"X", "B", "Y"},
         {rowsUpdate(Kind::DeleteRows, {3}), rowsUpdate(Kind::ReloadRows, {0, 2})}},
        {"from empty", {}, {"A", "B"}, {rowsUpdate(Kind::InsertRows, {0, 1})}},
        {"to empty", {"A", "B"}, {}, {rowsUpdate(Kind::DeleteRows, {0, 1})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole sequence, so deletes have to be recorded ahead of reloads.
        EXPECT_EQ(rowUpdates(c.oldRows, c.newRows), c.expected);
    }
}

TEST_F(TableExtensionTest, SectionUpdatesComparedByKeyInTheDatasOrder) {
    using KSUITableView::SectionDatas;
    // Each entry is a section's key with its row values. The key "b" stands before "a", so indexes
    // taken from a sorted list would come out wrong.
    SectionDatas oldDatas{{Value("b"), {Value("1"), Value("2")}},
                          {Value("a"), {Value("x")}},
                          {Value("gone"), {Value("z")}}};
    SectionDatas newDatas{{Value("b"), {Value("1"), Value("3")}},
                          {Value("a"), {Value("x"), Value("y")}},
                          {Value("new"), {Value("q")}}};
    // The table reads these strings while the comparison reads the datas above, so both must
    // describe the same rows, before and after the change.
    rows->sections = {{"1", "2"}, {"x"}, {"z"}};
    table->reloadData();
    table->layoutIfNeeded();
    table->clearUpdateLog();
    rows->sections = {{"1", "3"}, {"x", "y"}, {"q"}};
    table->beginUpdates();
    KSUITableView::updateRowsByComparingDatasWithOldDatasWithRowAnimation(
        *table, newDatas, oldDatas, platform::TableViewRowAnimation::None);
    table->endUpdates();
    std::vector<TableViewUpdate> all;
    for (const auto& batch : table->updateLog()) {
        EXPECT_FALSE(batch.inconsistent) << batch.problem;
        all.insert(all.end(), batch.updates.begin(), batch.updates.end());
    }
    auto none = platform::TableViewRowAnimation::None;
    // In section 0 the value "2" gives way to "3" at row 1, a reload. Section 1 gains "y" at row
    // 1, an insert. At index 2 the key "gone" is replaced by "new", so the whole section is
    // reloaded instead of its rows.
    std::vector<TableViewUpdate> expected{
        {Kind::ReloadRows, {IndexPath{0, 1}}, {}, none},
        {Kind::InsertRows, {IndexPath{1, 1}}, {}, none},
        {Kind::ReloadSections, {}, {2}, none},
    };
    EXPECT_EQ(all, expected);

    using KSUITableView::compareDataValues;
    // Only the sign of the result matters. Digits in text compare as numbers, which puts "file2"
    // before "file10", where plain character order would do the opposite.
    EXPECT_GT(compareDataValues(Value(), Value("a")), 0) << "nil after everything";
    EXPECT_LT(compareDataValues(Value("a"), Value()), 0);
    EXPECT_LT(compareDataValues(Value("file2"), Value("file10")), 0) << "localised standard order";
    // Whole and fractional numbers compare by value, although they are held as different types.
    EXPECT_LT(compareDataValues(Value(int64_t(2)), Value(10.5)), 0);
    EXPECT_EQ(compareDataValues(Value("a"), Value(int64_t(1))), 0) << "no common order: equal";
}

TEST_F(TableExtensionTest, PlainContentHeight) {
    platform::TableView loose(Rect{0, 0, 320, 480}, platform::TableViewStyle::Plain);
    EXPECT_EQ(KSUITableView::contentHeightForPlainStyle(loose), 1) << "no data source";
    rows->sections = {{"a", "b", "c"}};
    // Three rows of 44 make 132, and the 1 that a table without a data source answers is added
    // here too. No reload follows the change of rows, so the count has to come from the data
    // source's present answer.
    EXPECT_EQ(KSUITableView::contentHeightForPlainStyle(*table), 133);
    table->setTableDelegate(heights);
    heights->header = 20;
    heights->footer = 7;
    table->setTableHeaderView(std::make_shared<platform::View>(Rect{0, 0, 320, 50}));
    // The section's header and footer add 20 + 7 = 27 and the table's own header 50, which makes
    // 210.
    EXPECT_EQ(KSUITableView::contentHeightForPlainStyle(*table), 133 + 27 + 50);
    rows->sections = {};
    // With no sections, their header and footer heights drop out too, leaving 1 + 50 = 51.
    EXPECT_EQ(KSUITableView::contentHeightForPlainStyle(*table), 1 + 50);
}

TEST_F(TableExtensionTest, SelectionOfAllRowsInASection) {
    rows->sections = {{"a", "b"}, {}};
    // Without this, selecting the second row would clear the first, and section 0 could not become
    // fully selected.
    table->setAllowsMultipleSelection(true);
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_TRUE(KSUITableView::allRowsSelectedInSection(*table, 1)) << "empty counts as all";
    EXPECT_FALSE(KSUITableView::allRowsSelectedInSection(*table, 0));
    KSUITableView::selectRowsAtIndexPaths(*table, {IndexPath{0, 0}});
    EXPECT_FALSE(KSUITableView::allRowsSelectedInSection(*table, 0));
    // Adds to the selection already there, so now both rows of the section are selected.
    KSUITableView::selectRowsAtIndexPaths(*table, {IndexPath{0, 1}});
    EXPECT_TRUE(KSUITableView::allRowsSelectedInSection(*table, 0));
    EXPECT_EQ(KSUITableView::contentViewWidthForVisibleCellAtIndexPath(*table, IndexPath{0, 0}),
              table->cellForRowAtIndexPath(IndexPath{0, 0})->contentView()->bounds().width);
    // There is no row 9, hence no visible cell to measure, and the answer is 0.
    EXPECT_EQ(KSUITableView::contentViewWidthForVisibleCellAtIndexPath(*table, IndexPath{0, 9}), 0);
}

TEST_F(TableExtensionTest, DefaultHeaderAndFooter) {
    // Section 0 has a row and section 1 has none; a header needs rows as well as a height.
    rows->sections = {{"a"}, {}};
    table->setTableDelegate(heights);
    table->reloadData();
    platform::Font font = platform::Font::systemFont(13);
    platform::EdgeInsets padding{4, 15, 6, 11};
    // Builds the header of section 0 in upper case; only the alignment and the separator vary
    // between calls.
    auto header = [&](int32_t alignment, std::optional<platform::Color> seperator) {
        return KSUITableView::
            defaultHeaderForSectionWithFontTextColorSeperatorColorBackgroundColorAligmentUpperCasePadding(
                *table, 0, font, platform::Color::white(0), seperator, platform::Color::white(0.9),
                alignment, true, padding);
    };
    EXPECT_EQ(header(0, std::nullopt), nullptr) << "no delegate height";
    heights->header = 30;
    EXPECT_EQ(
        KSUITableView::
            defaultHeaderForSectionWithFontTextColorSeperatorColorBackgroundColorAligmentUpperCasePadding(
                *table, 1, font, platform::Color::white(0), std::nullopt, std::nullopt, 0, false,
                padding),
        nullptr)
        << "a section without rows";
    // No title is set yet, but the height of 30 is enough for a header. Its separator takes the
    // last point, at y = 30 - 1 = 29.
    auto bare = header(0, platform::Color::white(0.5));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->frame(), (Rect{0, 0, 320, 30}));
    ASSERT_EQ(bare->subviews().size(), 1u) << "only the separator without a title";
    EXPECT_EQ(bare->subviews()[0]->frame(), (Rect{0, 29, 320, 1}));

    rows->headerTitle = "Recent";
    // Alignment 0 puts the label's left edge at the padding of 15, 2 puts its right edge at 320 -
    // 11 = 309, and 1 puts its middle at 160. That is the middle of the header itself; the middle
    // between the unequal paddings would be 162. The negative values only pick which check runs.
    struct Case {
        int32_t alignment;
        double expectedX; // of the label after layout; < 0: centred
    } cases[] = {{0, 15}, {2, -2}, {1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        auto view = header(c.alignment, std::nullopt);
        ASSERT_EQ(view->subviews().size(), 1u);
        auto label = std::dynamic_pointer_cast<platform::Label>(view->subviews()[0]);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "RECENT");
        EXPECT_FALSE(view->constraints().empty()) << "the label is placed by constraints";
        window->addSubview(view);
        view->layoutIfNeeded();
        Rect f = label->frame();
        // The label's bottom edge is at 30 - 6 = 24 in all three alignments.
        EXPECT_DOUBLE_EQ(f.y + f.height, 30 - padding.bottom);
        if (c.expectedX >= 0)
            EXPECT_DOUBLE_EQ(f.x, c.expectedX);
        else if (c.expectedX == -1)
            EXPECT_NEAR(f.x + f.width / 2, 160, 0.01);
        else
            EXPECT_DOUBLE_EQ(f.x + f.width, 320 - padding.right);
        view->removeFromSuperview();
    }

    // Without a title there is nothing to measure, so the default height of 17 comes back
    // unchanged.
    EXPECT_EQ(KSUITableView::defaultFooterHeightForSectionWithFontPaddingDefaultHeight(
                  *table, 0, font, padding, 17),
              17)
        << "no footer title";
    rows->footerTitle = "Only these rows are shared when the map is sent to another device.";
    double footerHeight = KSUITableView::defaultFooterHeightForSectionWithFontPaddingDefaultHeight(
        *table, 0, font, padding, 17);
    platform::Label measure;
    measure.setFont(font);
    // Zero lines means no limit, so the label measures the text fully wrapped.
    measure.setNumberOfLines(0);
    measure.setText(*rows->footerTitle);
    // The 26 is the left and right padding, 15 + 11, which leaves 294 for the text.
    double text = measure.sizeThatFits(Size{320 - 26, 1e9}).height;
    // The 10 is the top and bottom padding, 4 + 6; the sum is rounded up to a whole point, so the
    // text is not cut short.
    EXPECT_EQ(footerHeight, std::ceil(10 + text));
    EXPECT_GT(text, 20) << "the title wraps over lines";
    // The footer takes its height from the delegate, so the measured value has to be handed over
    // before the footer is built.
    heights->footer = footerHeight;
    auto footer =
        KSUITableView::defaultFooterForSectionWithFontColorSeperatorColorBackgroundColorPadding(
            *table, 0, font, platform::Color::white(0), platform::Color::white(0.5), std::nullopt,
            padding);
    ASSERT_NE(footer, nullptr);
    // The separator comes first and the title second, and the checks below index them in that
    // order.
    ASSERT_EQ(footer->subviews().size(), 2u);
    EXPECT_EQ(footer->subviews()[0]->frame().y, -1) << "the line sits just above the footer";
    // Laid out, the title takes every line the measured height left room for.
    window->addSubview(footer);
    footer->layoutIfNeeded();
    EXPECT_EQ(footer->subviews()[1]->frame(),
              (Rect{padding.left, padding.top, 320 - padding.left - padding.right, text}));
    EXPECT_LE(footer->subviews()[1]->frame().maxY(), footerHeight - padding.bottom);
    footer->removeFromSuperview();
    // The title is still set, but a height of 0 gives no footer.
    heights->footer = 0;
    EXPECT_EQ(
        KSUITableView::defaultFooterForSectionWithFontColorSeperatorColorBackgroundColorPadding(
            *table, 0, font, platform::Color::white(0), std::nullopt, std::nullopt, padding),
        nullptr);
}

TEST_F(TableExtensionTest, SectionHeaderSlidesItsSelectButtonWhileEditing) {
    auto header = std::make_shared<TRTableViewSectionHeaderView>(
        Size{320, 40}, platform::Font::systemFont(14), platform::Color::white(0), true, true);
    header->setTitle("Points");
    window->addSubview(header);
    header->layoutIfNeeded();
    // The slide covers the image's width plus 6. With an image 20 wide, the button moves from 8 -
    // 26 = -18 to 8 and the title label from 8 to 34. The button's own title begins after the
    // image and the gap, so at either end the two texts lie on each other.
    double iw = KSImageNamed("tool_button_select_off_disable")->width();
    ASSERT_NE(header->seperatorLine(), nullptr);
    EXPECT_EQ(header->seperatorLine()->frame(), (Rect{0, 39, 320, 1}));
    EXPECT_EQ(header->selectButton()->titleForState(platform::ControlStateNormal), "Points");
    EXPECT_TRUE(header->selectButton()->isHidden());
    EXPECT_FALSE(header->titleLabel()->isHidden());
    EXPECT_EQ(header->titleLabel()->frame().x, 8);
    EXPECT_EQ(header->selectButton()->frame().x, 8 - iw - 6);
    Rect button = header->selectButton()->frame();
    EXPECT_DOUBLE_EQ(button.y + button.height, 36) << "4 points above the bottom";

    // Set without animation, so after the layout pass the positions and the hidden flags are
    // already final.
    header->setEditing(true);
    header->layoutIfNeeded();
    EXPECT_EQ(header->selectButton()->frame().x, 8);
    EXPECT_FALSE(header->selectButton()->isHidden());
    EXPECT_TRUE(header->titleLabel()->isHidden());
    EXPECT_EQ(header->titleLabel()->frame().x, 8 + iw + 6);
    // The button's title stands whole where the label's text was.
    Rect shown = header->selectButton()->titleLabel()->convertRectToView(
        header->selectButton()->titleLabel()->bounds(), header.get());
    EXPECT_EQ(shown.x, header->titleLabel()->frame().x);
    EXPECT_EQ(shown.width, header->titleLabel()->frame().width);
    EXPECT_LE(shown.x + shown.width,
              header->selectButton()->frame().x + header->selectButton()->frame().width);

    // Cleared so that the last entry looked at below comes from this slide.
    header->clearAnimationLog();
    header->titleLabel()->clearAnimationLog();
    header->setEditingAnimated(false, true);
    EXPECT_FALSE(header->isEditing());
    // The frame has its end value as soon as the slide starts; which of the two views is hidden
    // changes only when it ends.
    EXPECT_EQ(header->titleLabel()->frame().x, 8);
    EXPECT_TRUE(header->titleLabel()->isHidden()) << "shown only when the slide ends";
    ASSERT_FALSE(header->titleLabel()->animationLog().empty());
    EXPECT_DOUBLE_EQ(header->titleLabel()->animationLog().back().duration, 0.3);
    // At 0.2 the slide of 0.3 is still under way; the next step brings the clock to 0.35, past its
    // end.
    driver->advance(0.2);
    EXPECT_TRUE(header->titleLabel()->isHidden());
    driver->advance(0.15);
    EXPECT_FALSE(header->titleLabel()->isHidden());
    EXPECT_TRUE(header->selectButton()->isHidden());
}

TEST_F(TableExtensionTest, SectionHeaderSelectButtonTellsTheDelegate) {
    struct Delegate : TRTableViewSectionHeaderViewDelegate {
        void tableViewSectionHeaderViewDidClickSelect(TRTableViewSectionHeaderView&,
                                                      bool selected) override {
            told.push_back(selected);
        }
        std::vector<bool> told;
    };
    // This local reference keeps the delegate alive through both taps.
    auto delegate = std::make_shared<Delegate>();
    auto header = std::make_shared<TRTableViewSectionHeaderView>(
        Size{320, 40}, platform::Font::systemFont(14), platform::Color::white(0), false, false);
    EXPECT_EQ(header->seperatorLine(), nullptr);
    header->setDelegate(delegate);
    header->setTitle("Lines");
    // Outside editing the select button is hidden, and a tap wouldn't reach it.
    header->setEditing(true);
    window->addSubview(header);
    header->layoutIfNeeded();
    Rect f = header->selectButton()->convertRectToView(header->selectButton()->bounds(), nullptr);
    driver->tap(platform::Point{f.x + 5, f.y + f.height / 2});
    // The second tap hits the same spot and turns the selection off again, so the delegate hears
    // true and then false.
    driver->tap(platform::Point{f.x + 5, f.y + f.height / 2});
    EXPECT_EQ(delegate->told, (std::vector<bool>{true, false}));
    // Sets the state from code, without a tap; only the state itself is checked here.
    header->setSelected(true);
    EXPECT_TRUE(header->isSelected());
}
