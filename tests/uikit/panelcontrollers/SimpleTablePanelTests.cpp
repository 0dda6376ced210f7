#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "ui/TableView.h"
#include "uikit/cells/TREnablableCell.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::IndexPath;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// A simple cell that can be shown disabled.
class StpEnablableCell : public TRSimpleCell, public TREnablableCell {
public:
    using TRSimpleCell::TRSimpleCell;
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool v) override { enabled = v; }
    bool enabled = true;
};

std::shared_ptr<TRSimpleCell> stpCell(const std::string& text) {
    auto cell = std::make_shared<TRSimpleCell>(std::string("row"));
    cell->textLabel()->setText(text);
    return cell;
}

// What the blocks of a panel saw, in order.
struct StpRecord {
    std::vector<std::string> events;
    int dismissals = 0;
};

class SimpleTablePanelTest : public TRScreenTest {
protected:
    // Shows the panel as a child of the root screen and lets it settle.
    void show(const std::shared_ptr<TRBasicPanelController>& panel) {
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(0.5);
    }
    std::shared_ptr<TRSimpleTablePanelController>
    rowsPanel(uint64_t count, const std::string& title, StpRecord& record) {
        auto panel = TRSimpleTablePanelController::
            controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
                title, std::nullopt, count,
                [](uint64_t row) { return stpCell("Row " + std::to_string(row)); },
                [&record](uint64_t row) {
                    record.events.push_back("select " + std::to_string(row));
                },
                [&record] { ++record.dismissals; });
        return panel;
    }
    Rect rowInWindow(TRSimpleTablePanelController& panel, int64_t row, int64_t section = 0) {
        auto& table = *panel.tableView();
        return table.convertRectToView(table.rectForRowAtIndexPath(IndexPath{section, row}),
                                       nullptr);
    }
    static bool shown(const TRBasicPanelController& panel) {
        return panel.parentViewController() != nullptr;
    }
};

} // namespace

// The panel is at least 240 high on a phone and 400 on a tablet, grows
// with its rows and stops 80 points short of the backdrop, where the table
// scrolls. Heights are of the content; the panel adds its image's padding.
TEST_F(SimpleTablePanelTest, HeightFollowsRowsBetweenTheDeviceMinimumAndTheBackdrop) {
    struct Case {
        Size window;
        bool tablet;
        uint64_t rows;
        std::string title;
        double contentHeight;
        bool scrolls;
    };
    const Case cases[] = {
        {{390, 844}, false, 3, "Pick", 240, false},
        {{1024, 768}, true, 3, "Pick", 400, false},
        // 1 + 6 rows of 44 + a titled header of 44 + 9 above, 9 and the
        // close button's 24 below.
        {{390, 844}, false, 6, "Pick", 351, false},
        // An untitled header is 20 high.
        {{390, 844}, false, 6, "", 327, false},
        {{390, 844}, false, 30, "Pick", 844 - 80, true},
        {{1024, 768}, true, 30, "Pick", 768 - 80, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.window.width << "x" << c.window.height << " " << c.rows << " rows");
        makeWindow(c.window, c.tablet);
        StpRecord record;
        auto panel = rowsPanel(c.rows, c.title, record);
        show(panel);
        const Rect frame = panel->panelView()->frame();
        EXPECT_DOUBLE_EQ(frame.height, c.contentHeight + 4 + 16);
        EXPECT_DOUBLE_EQ(frame.width, 296 + 12 + 12);
        // Centred on the backdrop, which covers the window.
        EXPECT_EQ(inWindow(*panel->contentView()), (Rect{0, 0, c.window.width, c.window.height}));
        EXPECT_NEAR(frame.x + frame.width / 2, c.window.width / 2, 1e-9);
        EXPECT_NEAR(frame.y + frame.height / 2, c.window.height / 2, 1e-9);
        // The table: 9 under the content's top, 9 + 24 above its bottom.
        const Rect table = panel->tableView()->frame();
        EXPECT_DOUBLE_EQ(table.y, 4 + 9);
        EXPECT_DOUBLE_EQ(table.height, c.contentHeight - 9 - 9 - 24);
        EXPECT_EQ(panel->tableView()->contentSize().height > table.height + 0.5, c.scrolls);
        // The close button sits on the content's bottom edge near its right end.
        const Point close = panel->closeButton()->center();
        EXPECT_DOUBLE_EQ(close.x, 12 + 296 - 24);
        EXPECT_DOUBLE_EQ(close.y, 4 + c.contentHeight);
        EXPECT_EQ(record.dismissals, 0);
    }
}

// Tapping the backdrop runs the dismiss block once and hides the panel;
// taps inside the panel (its edge, its title) do nothing; the close button
// acts as the backdrop does.
TEST_F(SimpleTablePanelTest, BackdropAndCloseButtonDismissOnceInsideDoesNothing) {
    enum class Where { Backdrop, PanelEdge, Title, Close };
    struct Case {
        Where where;
        bool dismisses;
    };
    const Case cases[] = {{Where::Backdrop, true},
                          {Where::PanelEdge, false},
                          {Where::Title, false},
                          {Where::Close, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.where));
        makeWindow(Size{390, 844});
        StpRecord record;
        auto panel = rowsPanel(3, "Pick", record);
        show(panel);
        const Rect frame = inWindow(*panel->panelView());
        Point at;
        switch (c.where) {
        case Where::Backdrop:
            at = Point{10, 10};
            break;
        case Where::PanelEdge:
            at = Point{frame.x + 4, frame.y + frame.height / 2};
            break;
        case Where::Title:
            at = Point{frame.x + frame.width / 2, frame.y + 4 + 9 + 20};
            break;
        case Where::Close:
            at = middle(inWindow(*panel->closeButton()));
            break;
        }
        driver->tap(at);
        // A second tap while the panel fades out changes nothing.
        driver->tap(at);
        driver->advance(0.5);
        EXPECT_EQ(record.dismissals, c.dismisses ? 1 : 0);
        EXPECT_EQ(shown(*panel), !c.dismisses);
        EXPECT_EQ(panel->view()->superview() != nullptr, !c.dismisses);
        EXPECT_TRUE(record.events.empty());
    }
}

// Rows whose cell is disabled or has no selection style cannot be chosen;
// choosing a row hides the panel first, then runs the selection block, and
// never the dismiss block.
TEST_F(SimpleTablePanelTest, SelectionHidesFirstAndSkipsDisabledRows) {
    makeWindow(Size{390, 844});
    StpRecord record;
    std::shared_ptr<TRSimpleTablePanelController> panel;
    panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            "Pick", std::string("Choose one"), 4,
            [](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
                auto cell = std::make_shared<StpEnablableCell>(std::string("row"));
                cell->textLabel()->setText("Row " + std::to_string(row));
                if (row == 1)
                    cell->setEnabled(false);
                if (row == 2)
                    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
                return cell;
            },
            [&](uint64_t row) {
                record.events.push_back("select " + std::to_string(row) +
                                        (shown(*panel) ? " while shown" : " after hide"));
            },
            [&record] { ++record.dismissals; });
    show(panel);
    for (int64_t row : {1, 2}) {
        driver->tap(middle(rowInWindow(*panel, row)));
        driver->advance(0.5);
        EXPECT_TRUE(shown(*panel)) << row;
        EXPECT_FALSE(panel->tableView()->indexPathForSelectedRow().has_value()) << row;
    }
    EXPECT_TRUE(record.events.empty());
    driver->tap(middle(rowInWindow(*panel, 3)));
    EXPECT_TRUE(record.events.empty()) << "the block waits for the hide";
    driver->advance(0.5);
    EXPECT_EQ(record.events, std::vector<std::string>{"select 3 after hide"});
    EXPECT_EQ(record.dismissals, 0);
    EXPECT_FALSE(shown(*panel));
}

// Without a selection block a chosen row stays selected and the panel stays.
TEST_F(SimpleTablePanelTest, WithoutSelectionBlockTheRowStaysSelected) {
    makeWindow(Size{390, 844});
    StpRecord record;
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            "Pick", std::nullopt, 2, [](uint64_t) { return stpCell("Row"); }, nullptr,
            [&record] { ++record.dismissals; });
    show(panel);
    driver->tap(middle(rowInWindow(*panel, 1)));
    driver->advance(0.5);
    EXPECT_TRUE(shown(*panel));
    EXPECT_EQ(panel->tableView()->indexPathForSelectedRow(), (IndexPath{0, 1}));
    EXPECT_EQ(record.dismissals, 0);
}

// The accessory block asks for removal: the row goes with a fade and the
// panel shrinks over 0.25 s; NO changes nothing; a panel of sections
// refuses (logged) although its block still ran.
TEST_F(SimpleTablePanelTest, AccessoryRemovalDeletesTheRowAndShrinksThePanel) {
    enum class Form { Remove, Keep, Sections };
    for (Form form : {Form::Remove, Form::Keep, Form::Sections}) {
        SCOPED_TRACE(int(form));
        makeWindow(Size{390, 844});
        std::vector<uint64_t> tapped;
        const bool answer = form != Form::Keep;
        auto accessory = [&tapped, answer](uint64_t row, bool* remove) {
            tapped.push_back(row);
            *remove = answer;
        };
        auto makeCell = [](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
            auto cell = stpCell("Row " + std::to_string(row));
            cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeDetailButton);
            return cell;
        };
        std::shared_ptr<TRSimpleTablePanelController> panel;
        if (form == Form::Sections) {
            auto first = std::make_shared<TRTableSection>();
            auto second = std::make_shared<TRTableSection>();
            for (uint64_t row = 0; row < 3; ++row) {
                first->cells.push_back(makeCell(row));
                second->cells.push_back(makeCell(row + 3));
            }
            panel = TRSimpleTablePanelController::controllerWithTitleAndSectionsDismiss(
                "Pick", {first, second}, nullptr);
            panel->setDidTapAccessoryBlock(accessory);
        } else {
            panel = TRSimpleTablePanelController::
                controllerWithTitleFooterTextCellCountCellBlockCellHeightBlockOnDidTapAccessoryOnSelectionDismiss(
                    "Pick", std::nullopt, 6, makeCell, nullptr, accessory, nullptr, nullptr);
        }
        show(panel);
        auto& table = *panel->tableView();
        const Rect before = panel->panelView()->frame();
        const uint64_t countBefore = panel->cellCount();
        const int64_t section = form == Form::Sections ? 1 : 0;
        const int64_t rowsBefore = table.numberOfRowsInSection(section);
        table.clearUpdateLog();

        auto cell = table.cellForRowAtIndexPath(IndexPath{section, 1});
        ASSERT_TRUE(cell && cell->accessoryView());
        driver->tap(middle(inWindow(*cell->accessoryView())));
        EXPECT_EQ(tapped, std::vector<uint64_t>{1});

        if (form == Form::Remove) {
            ASSERT_EQ(table.updateLog().size(), 1u);
            const auto& batch = table.updateLog()[0];
            EXPECT_FALSE(batch.inconsistent) << batch.problem;
            ASSERT_EQ(batch.updates.size(), 1u);
            EXPECT_EQ(batch.updates[0].kind, platform::TableViewUpdate::Kind::DeleteRows);
            EXPECT_EQ(batch.updates[0].indexPaths, (std::vector<IndexPath>{IndexPath{0, 1}}));
            EXPECT_EQ(batch.updates[0].animation, platform::TableViewRowAnimation::Fade);
            EXPECT_EQ(panel->cellCount(), countBefore - 1);
            EXPECT_EQ(table.numberOfRowsInSection(0), rowsBefore - 1);
            // One row of 44 less, reached in 0.25 s.
            const double after = before.height - 44;
            EXPECT_DOUBLE_EQ(panel->panelView()->frame().height, after);
            driver->advance(0.12);
            const double midway = panel->panelView()->presentationBounds().height;
            EXPECT_LT(midway, before.height);
            EXPECT_GT(midway, after);
            driver->advance(0.15);
            EXPECT_DOUBLE_EQ(panel->panelView()->presentationBounds().height, after);
            EXPECT_NEAR(panel->panelView()->center().y, 844.0 / 2, 1e-9);
        } else {
            driver->advance(0.3);
            EXPECT_TRUE(table.updateLog().empty());
            EXPECT_EQ(panel->cellCount(), countBefore);
            EXPECT_EQ(table.numberOfRowsInSection(section), rowsBefore);
            EXPECT_EQ(panel->panelView()->frame(), before);
        }
        auto log = KSApplicationErrorLogContent();
        const std::string text = log ? std::string(log->begin(), log->end()) : std::string();
        EXPECT_EQ(text.find("refused to remove row 1 of section 1") != std::string::npos,
                  form == Form::Sections)
            << text;
        EXPECT_TRUE(shown(*panel));
    }
}

// Sections of ready cells: empty ones are dropped, titles and footers come
// from the sections, and a selection reports the row alone.
TEST_F(SimpleTablePanelTest, SectionsGiveRowsAndTitles) {
    makeWindow(Size{390, 844});
    auto a = std::make_shared<TRTableSection>();
    a->header = "Layers";
    a->cells = {stpCell("Satellite"), stpCell("Streets")};
    auto empty = std::make_shared<TRTableSection>();
    empty->header = "Nothing";
    auto b = std::make_shared<TRTableSection>();
    b->footer = "Shown under the list";
    b->cells = {stpCell("Contours")};
    std::vector<uint64_t> chosen;
    int dismissals = 0;
    auto panel = TRSimpleTablePanelController::controllerWithTitleAndSectionsDismiss(
        "Ignored", {a, nullptr, empty, b}, [&dismissals] { ++dismissals; });
    panel->setSelectionBlock([&chosen](uint64_t row) { chosen.push_back(row); });
    show(panel);
    auto& table = *panel->tableView();
    ASSERT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_EQ(table.numberOfRowsInSection(1), 1);
    EXPECT_EQ(panel->tableViewTitleForHeaderInSection(table, 0),
              (std::optional<std::string>("Layers")));
    EXPECT_EQ(panel->tableViewTitleForHeaderInSection(table, 1), std::nullopt);
    EXPECT_EQ(panel->tableViewTitleForFooterInSection(table, 1),
              (std::optional<std::string>("Shown under the list")));
    EXPECT_DOUBLE_EQ(panel->tableViewHeightForHeaderInSection(table, 0), 44);
    EXPECT_DOUBLE_EQ(panel->tableViewHeightForHeaderInSection(table, 1), 20);
    driver->tap(middle(rowInWindow(*panel, 0, 1)));
    driver->advance(0.5);
    EXPECT_EQ(chosen, std::vector<uint64_t>{0});
    EXPECT_EQ(dismissals, 0);
}

// With a height block, rows are measured against the content width of
// the cell once it has been shown, and against the table's width before.
TEST_F(SimpleTablePanelTest, HeightBlockMeasuresAgainstTheShownCellWidth) {
    makeWindow(Size{390, 844});
    std::vector<double> widths;
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockCellHeightBlockOnDidTapAccessoryOnSelectionDismiss(
            "Pick", std::nullopt, 2,
            [](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
                auto cell = stpCell("Row");
                if (row == 1)
                    cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeDetailButton);
                return cell;
            },
            [&widths](uint64_t row, double width) {
                widths.push_back(width);
                return row == 0 ? 50.0 : 60.0;
            },
            nullptr, nullptr, nullptr);
    EXPECT_TRUE(std::isinf(panel->cellContentViewWidth()));
    show(panel);
    auto& table = *panel->tableView();
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(IndexPath{0, 0}).height, 50);
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(IndexPath{0, 1}).height, 60);
    auto cell0 = table.cellForRowAtIndexPath(IndexPath{0, 0});
    auto cell1 = table.cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_TRUE(cell0 && cell1);
    const double w0 = cell0->contentView()->bounds().width;
    const double w1 = cell1->contentView()->bounds().width;
    ASSERT_LT(w1, w0) << "the accessory narrows the content";
    widths.clear();
    panel->tableViewHeightForRowAtIndexPath(table, IndexPath{0, 1});
    panel->tableViewEstimatedHeightForRowAtIndexPath(table, IndexPath{0, 1});
    EXPECT_EQ(widths, (std::vector<double>{w1, w1}));
}

// An empty section has neither header nor footer room; section 0 gets a
// header of the smallest positive height so that the table does not put
// its default one there.
TEST_F(SimpleTablePanelTest, EmptySectionHasNoHeaderOrFooter) {
    makeWindow(Size{390, 844});
    StpRecord record;
    auto panel = rowsPanel(0, "Pick", record);
    panel->setFooterText(std::string("Nothing to pick"));
    show(panel);
    auto& table = *panel->tableView();
    const double header = panel->tableViewHeightForHeaderInSection(table, 0);
    EXPECT_EQ(header, std::numeric_limits<double>::min());
    EXPECT_EQ(header, 2.2250738585072014e-308);
    EXPECT_EQ(panel->tableViewHeightForFooterInSection(table, 0), 0);
    EXPECT_EQ(table.rectForHeaderInSection(0).height, header);
    EXPECT_EQ(table.rectForFooterInSection(0).height, 0);
    // Whatever the table shows for the title there takes no visible room.
    if (auto* shownHeader = table.headerViewForSection(0))
        EXPECT_LT(shownHeader->frame().height, 1e-300);
    EXPECT_EQ(table.footerViewForSection(0), nullptr);
    // No rows: the panel keeps the phone's least height.
    EXPECT_DOUBLE_EQ(panel->panelView()->frame().height, 240 + 20);
}

// Reloading runs one fading reload of every row and resizes the panel to
// the rows' new heights over 0.25 s.
TEST_F(SimpleTablePanelTest, ReloadCellsFadesRowsAndResizes) {
    makeWindow(Size{390, 844});
    double rowHeight = 44;
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockCellHeightBlockOnDidTapAccessoryOnSelectionDismiss(
            "Pick", std::nullopt, 5, [](uint64_t) { return stpCell("Row"); },
            [&rowHeight](uint64_t, double) { return rowHeight; }, nullptr, nullptr, nullptr);
    show(panel);
    auto& table = *panel->tableView();
    const double before = panel->panelView()->frame().height;
    EXPECT_DOUBLE_EQ(before, 1 + 5 * 44 + 44 + 42 + 20);
    table.clearUpdateLog();
    rowHeight = 60;
    panel->reloadCells();
    ASSERT_EQ(table.updateLog().size(), 1u);
    const auto& batch = table.updateLog()[0];
    ASSERT_EQ(batch.updates.size(), 1u);
    EXPECT_EQ(batch.updates[0].kind, platform::TableViewUpdate::Kind::ReloadRows);
    EXPECT_EQ(batch.updates[0].indexPaths,
              (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_EQ(batch.updates[0].animation, platform::TableViewRowAnimation::Fade);
    const double after = before + 5 * 16;
    EXPECT_DOUBLE_EQ(panel->panelView()->frame().height, after);
    driver->advance(0.12);
    EXPECT_GT(panel->panelView()->presentationBounds().height, before);
    EXPECT_LT(panel->panelView()->presentationBounds().height, after);
    driver->advance(0.15);
    EXPECT_DOUBLE_EQ(panel->panelView()->presentationBounds().height, after);
    EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(IndexPath{0, 4}).height, 60);
}

// Product cells of background styles 0-2 take the scheme's cell colour,
// others the table's; plain cells keep their own.
TEST_F(SimpleTablePanelTest, CellBackgroundsByStyle) {
    makeWindow(Size{390, 844});
    const platform::Color own{0.2, 0.4, 0.6, 1};
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            "Pick", std::nullopt, 5,
            [own](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
                if (row == 4) {
                    auto plain = std::make_shared<platform::TableViewCell>(
                        platform::TableViewCellStyle::Default, std::string("plain"));
                    plain->setBackgroundColor(own);
                    return plain;
                }
                const int32_t styles[] = {0, 1, 2, 5};
                return std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default,
                                                         styles[row], std::string("styled"));
            },
            nullptr, nullptr);
    show(panel);
    auto& table = *panel->tableView();
    const auto scheme = TRUIResourceManager::currentScheme().cellBackgroundColor();
    const std::optional<platform::Color> expected[] = {scheme, scheme, scheme,
                                                       table.backgroundColor(), own};
    for (int64_t row = 0; row < 5; ++row) {
        auto cell = table.cellForRowAtIndexPath(IndexPath{0, row});
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->backgroundColor(), expected[row]) << row;
    }
    // A cell has been shown: estimates no longer fall back on the table's width.
    EXPECT_FALSE(std::isinf(panel->cellContentViewWidth()));
}
