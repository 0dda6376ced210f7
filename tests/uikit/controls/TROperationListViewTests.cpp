/*
 * Checks how a list of operation buttons arranges itself, wrapped into rows or side by side on
 * pages, and that taps reach its delegate with the right ID. The button width depends on the main
 * screen size, which is shared by the whole process, so the fixture sets it before a test and
 * restores it afterwards. The delegate is a recorder that keeps the IDs in tap order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Screen.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/controls/TROperationListView.h"

using platform::Rect;
using platform::Size;

namespace {

class TROperationListRecorder : public TROperationListViewDelegate {
public:
    std::vector<int64_t> clicked;
    void listViewDidClickOperationOfID(TROperationListView&, int64_t operationID) override {
        clicked.push_back(operationID);
    }
};

class TROperationListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldSize = platform::mainScreenSize();
        oldScale = platform::mainScreenScale();
        // The size has to be in place before a list is made: at 390 the buttons are 58 wide, at
        // 320 they are 49.
        platform::setMainScreenSizeScale(Size{390, 844}, 2);
        window = platform::Window::makeWindow(Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        recorder = std::make_shared<TROperationListRecorder>();
    }
    void TearDown() override {
        driver.reset();
        // Removing a view changes the window's subviews, so the loop runs over a copy.
        for (auto v : std::vector(window->subviews()))
            v->removeFromSuperview();
        platform::setMainScreenSizeScale(oldSize, oldScale);
    }

    std::shared_ptr<TROperationListView> listWithOperations(int count, double width) {
        auto list = std::make_shared<TROperationListView>(Rect{0, 100, width, 120}, recorder);
        for (int i = 1; i <= count; ++i)
            list->addOperationWithImageNamedTitleOperationID("tool_operation_share", "Op", i);
        return list;
    }

    Size oldSize;
    double oldScale = 2;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<TROperationListRecorder> recorder;
};

} // namespace

// A cell is 62 by 54, the 58 by 40 button plus its spacing. On pages, six cells need 372 of 320,
// so there are two pages and 20 points more for the page control, 74 in all. Wrapped, five fit a
// row and six need two rows, 108. A width below one cell still takes one per row, and a width of 0
// or an empty list gives height 0.
TEST_F(TROperationListViewTest, PagesRowsAndBestHeights) {
    struct Case {
        bool multiline;
        int count;
        double width;
        int64_t pages;
        int64_t rows;
        double bestHeight;
    } cases[] = {
        {false, 6, 320, 2, 1, 54 + 20}, // cells of 62: 372 > 320
        {true, 6, 320, 1, 2, 108},      // five to a row
        {false, 5, 320, 1, 1, 54},      // 310 fits one page
        {true, 5, 320, 1, 1, 54},       {false, 6, 0, 0, 1, 0},
        {true, 6, 40, 1, 6, 6 * 54}, // narrower than a cell: one to a row
        {false, 0, 320, 0, 1, 0},
    };
    for (const auto& c : cases) {
        auto list = listWithOperations(c.count, c.width);
        list->setEnableMultiline(c.multiline);
        EXPECT_EQ(list->buttonSize(), (Size{58, 40}));
        EXPECT_EQ(list->numberOfPagesForWidth(c.width), c.pages)
            << c.multiline << c.count << c.width;
        EXPECT_EQ(list->numberOfRowsForWidth(c.width), c.rows) << c.multiline << c.count << c.width;
        EXPECT_EQ(list->bestHeightThatFitsWidth(c.width), c.bestHeight)
            << c.multiline << c.count << c.width;
    }
    // A 320-point window makes the narrow buttons.
    platform::setMainScreenSizeScale(Size{320, 568}, 2);
    TROperationListView narrow(Rect{0, 0, 320, 100}, nullptr);
    EXPECT_EQ(narrow.buttonSize(), (Size{49, 40}));
}

// A button sits 2 points in and 10 down in its cell, so the fifth is at x 2 + 4 * 62 = 250 and the
// sixth wraps to y 10 + 54 = 64. Paging makes the content two widths, 640, and the page control
// takes the bottom 20 of the 120 points.
TEST_F(TROperationListViewTest, LayoutWrapsOrPages) {
    auto list = listWithOperations(6, 320);
    window->addSubview(list);
    list->layoutIfNeeded();
    const auto& b = list->buttons();
    EXPECT_EQ(b[4]->frame(), (Rect{2 + 4 * 62, 10, 58, 40}));
    EXPECT_EQ(b[5]->frame(), (Rect{2, 10 + 54, 58, 40}));
    EXPECT_EQ(list->scrollContentView()->contentSize(), (Size{320, 108}));
    EXPECT_EQ(list->pageControl()->numberOfPages(), 1);

    list->setEnableMultiline(false);
    list->layoutIfNeeded();
    EXPECT_EQ(b[5]->frame(), (Rect{2 + 5 * 62, 10, 58, 40})); // on the next page
    EXPECT_EQ(list->scrollContentView()->contentSize(), (Size{640, 54}));
    EXPECT_EQ(list->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(list->pageControl()->frame(), (Rect{0, 100, 320, 20}));
    list->scrollContentView()->setContentOffset(platform::Point{320, 0});
    // Setting the offset is not a drag that slows down, so the test makes this call itself. An
    // offset of 320 at width 320 is page 1.
    list->scrollViewDidEndDecelerating(*list->scrollContentView());
    EXPECT_EQ(list->pageControl()->currentPage(), 1);
    // Before it has a width the view shows page 0.
    EXPECT_EQ(list->currentPageForWidth(0), 0);
    list->setFrame(Rect{0, 100, 0, 120});
    list->scrollViewDidEndDraggingWillDecelerate(*list->scrollContentView(), false);
    EXPECT_EQ(list->pageControl()->currentPage(), 0);
}

TEST_F(TROperationListViewTest, RemovalsAndTaps) {
    auto list = listWithOperations(3, 320);
    window->addSubview(list);
    // An unknown ID is ignored, and the list keeps its three buttons.
    list->removeOperationOfID(42);
    EXPECT_EQ(list->buttons().size(), 3u);
    list->removeOperationOfID(2);
    list->addOperationWithImageNamedTitleOperationID("tool_operation_share", "Four", 4);
    std::vector<int64_t> tags;
    for (const auto& b : list->buttons())
        tags.push_back(b->tag());
    EXPECT_EQ(tags, (std::vector<int64_t>{1, 3, 4}));
    // The frames must be laid out before tap points are computed from them.
    driver->settle();
    // Tapping the last button before the middle one shows that an ID stays with its button, not
    // with its place, after the removal.
    for (size_t i : {2u, 1u}) {
        Rect frame = list->buttons()[i]->convertRectToView(list->buttons()[i]->bounds(), nullptr);
        driver->tap(platform::Point{frame.x + frame.width / 2, frame.y + frame.height / 2});
    }
    EXPECT_EQ(recorder->clicked, (std::vector<int64_t>{4, 3}));
    list->removeAllOperations();
    EXPECT_TRUE(list->buttons().empty());
    EXPECT_EQ(list->bestHeightThatFitsWidth(320), 0);
    EXPECT_TRUE(list->willLayoutInContentView());
}
