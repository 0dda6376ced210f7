/*
 * Checks how views get their frames: by autoresizing masks, by layout passes, by safe area insets
 * and by constraints, and how the key window feeds the main screen's size. Layout is marked first
 * and carried out later, so the tests either call layoutIfNeeded() on a view or let a TestDriver
 * settle the window before they read results. Expected frames are worked out by hand from the
 * sizes in each test. The window test also changes screen values shared by the whole process and
 * sets them again when it ends.
 */
#include <gtest/gtest.h>

#include "foundation/runtime/KSDevice.h"
#include "platform/Dispatch.h"
#include "platform/Screen.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

// Allows for rounding, since proportional shares such as 187 * 20 / 120 have no exact binary
// value. The text names the table row that failed.
void expectFrameNear(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-6) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-6) << what;
}

// One row of the autoresizing table: the child's frame in the small superview, and the frame
// expected once the superview has grown.
struct AutoresizeCase {
    const char* what;
    uint32_t mask;
    Rect before;
    Rect after;
};

// 320 x 480 grows to 375 x 667 (dx 55, dy 187).
TEST(ViewAutoresizing, SuperviewGrowsFromPhoneToLargerPhone) {
    // Growth goes to the flexible parts in proportion to their old sizes. With all three
    // horizontal parts flexible they measure 40, 200 and 80, so of the 55 the left margin gets
    // 6.875, the width 34.375 and the right margin 13.75. In the vertical row the top margin gets
    // about 31.17 of the 187 and the height about 155.83.
    const AutoresizeCase cases[] = {
        {"flexible width", ViewAutoresizingFlexibleWidth, {10, 20, 300, 40}, {10, 20, 355, 40}},
        {"flexible left margin",
         ViewAutoresizingFlexibleLeftMargin,
         {220, 20, 100, 40},
         {275, 20, 100, 40}},
        // Two flexible parts share the growth by their sizes: 20 : 100.
        {"flexible height with top margin",
         ViewAutoresizingFlexibleHeight | ViewAutoresizingFlexibleTopMargin,
         {0, 20, 320, 100},
         {0, 20 + 187.0 * 20 / 120, 320, 100 + 187.0 * 100 / 120}},
        {"none", ViewAutoresizingNone, {10, 20, 100, 40}, {10, 20, 100, 40}},
        {"all three horizontal",
         ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleWidth |
             ViewAutoresizingFlexibleRightMargin,
         {40, 0, 200, 10},
         {40 + 55.0 * 40 / 320, 0, 200 + 55.0 * 200 / 320, 10}},
    };
    for (const auto& c : cases) {
        auto parent = View::make(Rect{0, 0, 320, 480});
        auto child = View::make(c.before);
        // The mask and the parent must be in place before the parent is resized, because the
        // resize is what adjusts the child. No layout pass is needed before the frame is read.
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect{0, 0, 375, 667});
        expectFrameNear(child->frame(), c.after, c.what);
    }
}

// The parent's switch overrides the child's mask: the width stays 320 where it would otherwise
// grow to 375.
TEST(ViewAutoresizing, OffWhenTheSuperviewDoesNotAutoresize) {
    auto parent = View::make(Rect{0, 0, 320, 480});
    parent->setAutoresizesSubviews(false);
    auto child = View::make(Rect{0, 0, 320, 10});
    child->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    parent->addSubview(child);
    parent->setFrame(Rect{0, 0, 375, 667});
    EXPECT_EQ(child->frame().width, 320);
}

// Counts layoutSubviews() calls. The optional hook runs after the count goes up, and lets a test
// act from inside a layout.
class CountingView : public View {
public:
    using View::View;
    int layouts = 0;
    std::function<void(CountingView&)> onLayout;
    void layoutSubviews() override {
        ++layouts;
        if (onLayout)
            onLayout(*this);
    }
};

TEST(ViewLayout, MarksCoalesceIntoOnePassAndLayoutIfNeededRunsAtOnce) {
    auto window = Window::makeWindow(Size{320, 480});
    TestDriver driver(window);
    auto view = std::make_shared<CountingView>(Rect{0, 0, 100, 100});
    window->addSubview(view);
    driver.settle();
    EXPECT_EQ(view->layouts, 1); // a new view is laid out once
    // Clears the count from the first layout, so that the three marks below are seen to add up to
    // a single one.
    view->layouts = 0;
    view->setNeedsLayout();
    view->setNeedsLayout();
    view->setNeedsLayout();
    EXPECT_EQ(view->layouts, 0); // not before the pass
    RunLoop::drainMain();        // the pass runs from the main queue
    EXPECT_EQ(view->layouts, 1);
    RunLoop::drainMain();
    EXPECT_EQ(view->layouts, 1);

    // layoutIfNeeded() does the work inside the call and uses up the mark, so neither a second
    // call nor the later pass lays the view out again.
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 2);
    view->layoutIfNeeded(); // nothing pending
    EXPECT_EQ(view->layouts, 2);
    driver.settle();
    EXPECT_EQ(view->layouts, 2); // the pass finds nothing left to do
}

TEST(ViewLayout, ASizeChangeLaysOutAgainAndAMoveDoesNot) {
    auto view = std::make_shared<CountingView>(Rect{0, 0, 100, 100});
    // Uses up the mark a new view starts with, which would otherwise be counted against the move.
    // The view needs no window for this.
    view->layoutIfNeeded();
    view->layouts = 0;
    // The size stays 100 x 100 and just the position changes, so no layout is due. The frame set
    // afterwards widens the view to 120, which does call for one.
    view->setCenter(Point{70, 70});
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 0);
    view->setFrame(Rect{0, 0, 120, 100});
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
}

// The hook marks the view again during every layout, so repeating until no mark is left would
// never end. The test accepts one to four rounds and leaves the exact limit open.
TEST(ViewLayout, AViewThatMarksItselfInLayoutCannotHangThePass) {
    auto view = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    view->onLayout = [](CountingView& v) { v.setNeedsLayout(); };
    view->layoutIfNeeded();
    EXPECT_GE(view->layouts, 1);
    EXPECT_LE(view->layouts, 4);
}

TEST(ViewLayout, SizeToFitKeepsTheOrigin) {
    struct Fitting : View {
        Size sizeThatFits(Size) const override { return Size{44, 22}; }
    };
    auto view = std::make_shared<Fitting>();
    view->setFrame(Rect{5, 6, 100, 100});
    view->sizeToFit();
    EXPECT_EQ(view->frame(), (Rect{5, 6, 44, 22}));
    // A plain view has no content to measure: it answers with its present size, even when offered
    // 0 x 0, and reports no intrinsic size.
    auto plain = View::make(Rect{1, 1, 30, 40});
    EXPECT_EQ(plain->sizeThatFits(Size{0, 0}), (Size{30, 40}));
    EXPECT_EQ(plain->intrinsicContentSize(), (Size{ViewNoIntrinsicMetric, ViewNoIntrinsicMetric}));
}

// Insets are listed top, left, bottom, right. A view gets just the part of the window's unsafe
// border that it overlaps. The bottom border starts at 844 - 34 = 810; the footer begins at 820
// and lies wholly inside it, so its inset is its full height of 24, not 34. The middle view
// touches no border and gets zeros.
TEST(ViewSafeArea, InsetsFollowTheWindowsUnsafeBordersWhereTheViewMeetsThem) {
    auto window = Window::makeWindow(Size{390, 844});
    window->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    TestDriver driver(window);
    auto full = View::make(Rect{0, 0, 390, 844});
    auto header = View::make(Rect{0, 0, 390, 100});
    auto middle = View::make(Rect{0, 200, 390, 100});
    auto footer = View::make(Rect{0, 820, 390, 24});
    for (auto& v : {full, middle, footer})
        window->addSubview(v);
    full->addSubview(header);
    EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
    EXPECT_EQ(header->safeAreaInsets(), (EdgeInsets{47, 0, 0, 0}));
    EXPECT_EQ(middle->safeAreaInsets(), (EdgeInsets{}));
    EXPECT_EQ(footer->safeAreaInsets(), (EdgeInsets{0, 0, 24, 0}));
    EXPECT_EQ(full->safeAreaLayoutFrame(), (Rect{0, 47, 390, 763}));
    // Additional insets are added to those from the window, and through them reach the margins: 47
    // + 8 = 55 at the top and 10 + 8 = 18 on the left.
    header->setAdditionalSafeAreaInsets(EdgeInsets{0, 10, 0, 0});
    EXPECT_EQ(header->safeAreaInsets(), (EdgeInsets{47, 10, 0, 0}));
    // Margins: 8 plus the safe area.
    EXPECT_EQ(header->effectiveLayoutMargins(), (EdgeInsets{55, 18, 8, 8}));
    header->setInsetsLayoutMarginsFromSafeArea(false);
    EXPECT_EQ(header->effectiveLayoutMargins(), (EdgeInsets{8, 8, 8, 8}));
}

TEST(ViewSafeArea, AChangeIsAnnouncedInTheNextPass) {
    struct Watching : View {
        int changes = 0;
        void safeAreaInsetsDidChange() override { ++changes; }
    };
    auto window = Window::makeWindow(Size{390, 844});
    TestDriver driver(window);
    auto view = std::make_shared<Watching>();
    view->setFrame(Rect{0, 0, 390, 844});
    window->addSubview(view);
    driver.settle();
    // Joining the window may already have announced insets, so the test counts from here. One
    // change must give one call, and a further pass with nothing new must give none.
    int before = view->changes;
    window->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    driver.settle();
    EXPECT_EQ(view->changes, before + 1);
    driver.settle();
    EXPECT_EQ(view->changes, before + 1);
}

// The table panel header's right view: width and height fixed, its right
// edge 12 points inside the header's safe area, its bottom tied to the
// header's bottom.
TEST(ViewConstraints, ItemsFollowConstantsViewsAndSafeAreaGuides) {
    auto window = Window::makeWindow(Size{390, 844});
    window->setWindowSafeAreaInsets(EdgeInsets{0, 44, 0, 30});
    TestDriver driver(window);
    auto header = View::make(Rect{0, 100, 390, 60});
    auto right = View::make(Rect{0, 0, 80, 30});
    right->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(header);
    header->addSubview(right);
    header->addConstraints({
        LayoutConstraint::constraintWithItemConstant(right, LayoutAttribute::Width, 80),
        LayoutConstraint::constraintWithItemConstant(right, LayoutAttribute::Height, 30),
        LayoutConstraint::constraintWithItemToSafeArea(right, LayoutAttribute::Right, header,
                                                       LayoutAttribute::Right, -12),
        LayoutConstraint::constraintWithItem(right, LayoutAttribute::Bottom, header,
                                             LayoutAttribute::Bottom, 1, -15),
    });
    driver.settle();
    // The frame is in the header's coordinates. The safe right edge is 390 - 30 = 360, so the view
    // ends at 348 and starts at 268. Its bottom is at 60 - 15 = 45, which puts the top at 15.
    EXPECT_EQ(right->frame(), (Rect{390 - 30 - 12 - 80, 15, 80, 30}));
    // Narrowed clear of the unsafe border: the constraints hold in the next
    // pass, against a safe area that no longer cuts the header.
    header->setFrame(Rect{0, 100, 300, 60});
    // The window's unsafe border begins at 360 and the header now ends at 300, so the 30 no longer
    // counts: 300 - 12 - 80 = 208.
    driver.settle();
    EXPECT_EQ(right->frame(), (Rect{300 - 12 - 80, 15, 80, 30}));
}

TEST(ViewConstraints, EdgesPinnedToAnotherViewAndCentring) {
    auto holder = View::make(Rect{0, 0, 200, 100});
    auto a = View::make();
    auto b = View::make();
    holder->addSubview(a);
    holder->addSubview(b);
    holder->addConstraints({
        LayoutConstraint::constraintWithItem(a, LayoutAttribute::Left, holder,
                                             LayoutAttribute::Left, 1, 10),
        LayoutConstraint::constraintWithItem(a, LayoutAttribute::Right, holder,
                                             LayoutAttribute::Right, 1, -10),
        LayoutConstraint::constraintWithItem(a, LayoutAttribute::Top, holder, LayoutAttribute::Top,
                                             1, 5),
        LayoutConstraint::constraintWithItemConstant(a, LayoutAttribute::Height, 20),
        LayoutConstraint::constraintWithItem(b, LayoutAttribute::Width, a, LayoutAttribute::Width,
                                             0.5, 0),
        LayoutConstraint::constraintWithItemConstant(b, LayoutAttribute::Height, 10),
        LayoutConstraint::constraintWithItem(b, LayoutAttribute::CenterX, holder,
                                             LayoutAttribute::CenterX, 1, 0),
        LayoutConstraint::constraintWithItem(b, LayoutAttribute::Top, a, LayoutAttribute::Bottom, 1,
                                             4),
    });
    // Solves both views in one pass, although b depends on the result for a. Edges at 10 and 190
    // make a 180 wide; b takes half of that, 90, and centred on 100 it starts at 55. Its top is
    // the bottom of a, 25, plus 4.
    holder->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (Rect{10, 5, 180, 20}));
    EXPECT_EQ(b->frame(), (Rect{55, 29, 90, 10}));
}

// Making a window key publishes its size and scale as the main screen's, and turning it swaps
// width and height there as well. Orientation also follows size: 768 x 1024 is taller than wide,
// so the window is portrait again.
TEST(WindowScreen, TheKeyWindowIsTheMainScreenAndTurnsWithItsOrientation) {
    auto window = Window::makeWindow(Size{390, 844}, 3);
    window->makeKeyAndVisible();
    EXPECT_EQ(mainScreenSize(), (Size{390, 844}));
    EXPECT_EQ(mainScreenScale(), 3);
    EXPECT_EQ(KSDevice::currentDeviceWindowWidth(), 390);
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
    window->setInterfaceOrientation(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(window->size(), (Size{844, 390}));
    EXPECT_TRUE(window->isLandscape());
    EXPECT_EQ(mainScreenSize(), (Size{844, 390}));
    EXPECT_EQ(KSDevice::currentDeviceWindowWidth(), 844);
    window->setSize(Size{768, 1024});
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
    // The main screen values outlive this window, so they are set explicitly to keep later tests
    // from reading the ones left by it.
    setMainScreenSizeScale(Size{390, 844}, 2);
}

} // namespace
