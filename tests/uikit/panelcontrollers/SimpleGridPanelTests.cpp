#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ui/Label.h"
#include "uikit/collection/KSCollectionLayouts.h"
#include "uikit/panel/TRSimpleGridPanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// A title as wide as the scheme's title font makes it, in one line.
double sgpTitleWidth(const std::string& title) {
    platform::Label label;
    label.setFont(TRUIResourceManager::currentScheme().navBarTitleFont());
    label.setText(title);
    return label.sizeThatFits(Size{1e6, 44}).width;
}

struct SgpRecord {
    std::vector<std::string> events;
    int dismissals = 0;
};

class SimpleGridPanelTest : public TRScreenTest {
protected:
    std::shared_ptr<TRSimpleGridPanelController> gridPanel(const std::string& title, uint64_t count,
                                                           SgpRecord& record) {
        std::weak_ptr<TRSimpleGridPanelController>* weak = &weakPanel;
        auto panel = TRSimpleGridPanelController::
            controllerWithTitleFooterTextGridCountGridBlockOnSelectionDismiss(
                title, std::string("kept, not shown"), count,
                [](uint64_t index) {
                    auto cell = std::make_shared<TRCollectionScrollBasicCell>();
                    cell->setBackgroundColor(platform::Color::rgb(40 * int(index % 6), 120, 200));
                    return cell;
                },
                [&record, weak](uint64_t index) {
                    auto p = weak->lock();
                    const bool stillShown = p && p->parentViewController();
                    record.events.push_back("select " + std::to_string(index) +
                                            (stillShown ? " while shown" : " after hide"));
                },
                [&record] { ++record.dismissals; });
        weakPanel = panel;
        return panel;
    }
    void show(const std::shared_ptr<TRBasicPanelController>& panel) {
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(0.5);
    }
    std::weak_ptr<TRSimpleGridPanelController> weakPanel;
};

} // namespace

// Columns of 72 that fit the width, rows for the count, 4 points under the
// last row; a single row is at least as wide as the title and the count.
TEST(SimpleGridPanelSize, GridSizeForWidthAndTitle) {
    struct Case {
        uint64_t count;
        double width;
        double minWidth;
        Size expected;
    };
    const Case cases[] = {
        {3, 296, 250, {288, 76}},   // one row, widened to the title's 4 slots
        {10, 296, 250, {288, 220}}, // 4 wide, 3 rows
        {3, 296, 0, {216, 76}},     // one row as wide as its 3 items
        {5, 296, 0, {288, 148}},    // two rows keep every column
        {1, 296, 100, {144, 76}},   // the title's 2 slots
        {2, 50, 0, {72, 148}},      // never fewer than one column
        {0, 296, 0, {288, 4}},      // nothing: no rows
    };
    for (const auto& c : cases) {
        TRSimpleGridPanelController panel("T", std::nullopt, c.count, nullptr, nullptr, nullptr);
        EXPECT_EQ(panel.gridViewSizeThatFitWidthMinWidth(c.width, c.minWidth), c.expected)
            << c.count << " in " << c.width << " under " << c.minWidth;
    }
}

// The panel is as wide as the grid and as high as title, separator, grid
// and close button, at most 270 on a phone (400 on a tablet), where the
// grid scrolls and flashes its indicators when it appears.
TEST_F(SimpleGridPanelTest, PanelSizeAndLayout) {
    const std::string wide = "Choose a symbol for the new layer";
    const double titleWidth = sgpTitleWidth(wide);
    ASSERT_GT(titleWidth, 216);
    ASSERT_LE(titleWidth, 288);
    struct Case {
        bool tablet;
        std::string title;
        uint64_t count;
        Size content;
        bool scrolls;
    };
    const Case cases[] = {
        {false, wide, 3, {288, 76 + 45 + 24}, false},
        {false, "Icons", 3, {216, 76 + 45 + 24}, false},
        {false, wide, 10, {288, 270}, true},
        {true, wide, 10, {288, 220 + 45 + 24}, false},
        {true, wide, 30, {288, 400}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.title << " " << c.count << (c.tablet ? " pad" : ""));
        makeWindow(c.tablet ? Size{1024, 768} : Size{390, 844}, c.tablet);
        SgpRecord record;
        auto panel = gridPanel(c.title, c.count, record);
        show(panel);
        const Rect frame = panel->panelView()->frame();
        EXPECT_DOUBLE_EQ(frame.width, c.content.width + 24);
        EXPECT_DOUBLE_EQ(frame.height, c.content.height + 20);
        const Rect inner{12, 4, c.content.width, c.content.height};
        EXPECT_EQ(panel->titleLabel()->frame(), (Rect{12, 4, c.content.width, 44}));
        EXPECT_EQ(panel->titleLabel()->text(), c.title);
        EXPECT_EQ(panel->headerSeperator()->frame(), (Rect{12, 48, c.content.width, 1}));
        const auto& grid = *panel->gridView();
        EXPECT_EQ(grid.frame(), (Rect{12, 49, c.content.width, inner.height - 45 - 24}));
        // Slots of 72 from the grid's left edge.
        EXPECT_EQ(grid.frameForCellAtIndex(1), (Rect{72, 0, 72, 72}));
        EXPECT_EQ(grid.contentSize().height > grid.bounds().height + 0.5, c.scrolls);
        EXPECT_EQ(grid.indicatorFlashCount() > 0, c.scrolls);
        EXPECT_EQ(record.dismissals, 0);
    }
}

// A chosen cell hides the panel, then its index reaches the selection
// block; the dismiss block never runs. The backdrop and the close button
// run the dismiss block once; a tap on the title does nothing.
TEST_F(SimpleGridPanelTest, SelectionAndDismissal) {
    enum class Where { Cell, Backdrop, Close, Title };
    struct Case {
        Where where;
        std::vector<std::string> events;
        int dismissals;
        bool hides;
    };
    const Case cases[] = {
        {Where::Cell, {"select 5 after hide"}, 0, true},
        {Where::Backdrop, {}, 1, true},
        {Where::Close, {}, 1, true},
        {Where::Title, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.where));
        makeWindow(Size{390, 844});
        SgpRecord record;
        auto panel = gridPanel("Icons", 10, record);
        show(panel);
        const auto& grid = *panel->gridView();
        Point at;
        switch (c.where) {
        case Where::Cell:
            at = middle(grid.convertRectToView(grid.frameForCellAtIndex(5), nullptr));
            break;
        case Where::Backdrop:
            at = Point{380, 830};
            break;
        case Where::Close:
            at = middle(inWindow(*panel->closeButton()));
            break;
        case Where::Title:
            at = middle(inWindow(*panel->titleLabel()));
            break;
        }
        driver->tap(at);
        driver->advance(0.5);
        EXPECT_EQ(record.events, c.events);
        EXPECT_EQ(record.dismissals, c.dismissals);
        EXPECT_EQ(panel->parentViewController() == nullptr, c.hides);
    }
}
