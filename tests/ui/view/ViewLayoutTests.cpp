#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "foundation/runtime/KSDevice.h"
#include "platform/Dispatch.h"
#include "platform/Screen.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;

namespace {

void expectFrameNear(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-6) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-6) << what;
}

struct AutoresizeCase {
    const char* what;
    uint32_t mask;
    Rect before;
    Rect after;
};

// 320 x 480 grows to 375 x 667 (dx 55, dy 187).
TEST(ViewAutoresizing, SuperviewGrowsFromPhoneToLargerPhone) {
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
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect{0, 0, 375, 667});
        expectFrameNear(child->frame(), c.after, c.what);
    }
}

TEST(ViewAutoresizing, OffWhenTheSuperviewDoesNotAutoresize) {
    auto parent = View::make(Rect{0, 0, 320, 480});
    parent->setAutoresizesSubviews(false);
    auto child = View::make(Rect{0, 0, 320, 10});
    child->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    parent->addSubview(child);
    parent->setFrame(Rect{0, 0, 375, 667});
    EXPECT_EQ(child->frame().width, 320);
}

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
    view->layouts = 0;
    view->setNeedsLayout();
    view->setNeedsLayout();
    view->setNeedsLayout();
    EXPECT_EQ(view->layouts, 0); // not before the pass
    RunLoop::drainMain();        // the pass runs from the main queue
    EXPECT_EQ(view->layouts, 1);
    RunLoop::drainMain();
    EXPECT_EQ(view->layouts, 1);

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
    view->layoutIfNeeded();
    view->layouts = 0;
    view->setCenter(Point{70, 70});
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 0);
    view->setFrame(Rect{0, 0, 120, 100});
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
}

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
    auto plain = View::make(Rect{1, 1, 30, 40});
    EXPECT_EQ(plain->sizeThatFits(Size{0, 0}), (Size{30, 40}));
    EXPECT_EQ(plain->intrinsicContentSize(), (Size{ViewNoIntrinsicMetric, ViewNoIntrinsicMetric}));
}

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
    header->setAdditionalSafeAreaInsets(EdgeInsets{0, 10, 0, 0});
    EXPECT_EQ(header->safeAreaInsets(), (EdgeInsets{47, 10, 0, 0}));
    // Margins: 8 plus the safe area.
    EXPECT_EQ(header->effectiveLayoutMargins(), (EdgeInsets{55, 18, 8, 8}));
    header->setInsetsLayoutMarginsFromSafeArea(false);
    EXPECT_EQ(header->effectiveLayoutMargins(), (EdgeInsets{8, 8, 8, 8}));

    // A screen part way in from the left, as a navigation's pop slides it:
    // the part outside the window is no unsafe border where the window has
    // none (its content laid out then kept a 117-point margin); above, the
    // window's border still reaches into it.
    full->setFrame(Rect{-117, 0, 390, 844});
    EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
    full->setFrame(Rect{0, -30, 390, 844});
    EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{77, 0, 4, 0}));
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
    int before = view->changes;
    window->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    driver.settle();
    EXPECT_EQ(view->changes, before + 1);
    driver.settle();
    EXPECT_EQ(view->changes, before + 1);
}

// The pass hands each view its superview's safe area: a view moved by its
// superview's layout, a view under a scrolled view and the subviews of a
// view that moves itself to another superview in its own layout all hear
// of the safe area they end with, as the view itself gives it.
TEST(ViewSafeArea, ThePassAnnouncesTheSafeAreaOfMovedScrolledAndReparentedViews) {
    struct Watching : View {
        EdgeInsets announced{-1, -1, -1, -1};
        void safeAreaInsetsDidChange() override { announced = safeAreaInsets(); }
    };
    struct Mover : View {
        std::function<void(Mover&)> onLayout;
        void layoutSubviews() override {
            if (auto run = std::exchange(onLayout, nullptr))
                run(*this);
        }
    };
    auto window = Window::makeWindow(Size{390, 844});
    window->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    TestDriver driver(window);
    // Moved to the top by its superview's layout.
    auto holder = std::make_shared<Mover>();
    holder->setFrame(Rect{0, 0, 390, 844});
    auto moved = std::make_shared<Watching>();
    moved->setFrame(Rect{0, 400, 390, 100});
    holder->addSubview(moved);
    // Under a view scrolled by 30 points: 17 points of the top border over
    // it before, 47 after.
    auto scroll = std::make_shared<ScrollView>();
    scroll->setFrame(Rect{0, 0, 390, 844});
    scroll->setContentSize(Size{390, 2000});
    auto scrolled = std::make_shared<Watching>();
    scrolled->setFrame(Rect{0, 30, 390, 100});
    scroll->addSubview(scrolled);
    // The lower view first: the walk reaches it before the upper one.
    auto lower = View::make(Rect{0, 400, 390, 100});
    auto upper = View::make(Rect{0, 0, 390, 100});
    auto leaving = std::make_shared<Mover>();
    leaving->setFrame(Rect{0, 0, 390, 100});
    auto inner = std::make_shared<Watching>();
    inner->setFrame(Rect{0, 0, 390, 100});
    leaving->addSubview(inner);
    upper->addSubview(leaving);
    for (const auto& v : std::vector<std::shared_ptr<View>>{holder, scroll, lower, upper})
        window->addSubview(v);
    driver.settle();
    ASSERT_EQ(inner->announced, (EdgeInsets{47, 0, 0, 0}));
    ASSERT_EQ(scrolled->announced, (EdgeInsets{17, 0, 0, 0}));
    holder->onLayout = [&](Mover&) { moved->setFrame(Rect{0, 0, 390, 100}); };
    holder->setNeedsLayout();
    scroll->setContentOffset(Point{0, 30});
    leaving->onLayout = [&](Mover& self) { lower->addSubview(self.sharedView()); };
    leaving->setNeedsLayout();
    driver.settle();
    EXPECT_EQ(moved->announced, (EdgeInsets{47, 0, 0, 0}));
    EXPECT_EQ(moved->safeAreaInsets(), moved->announced);
    EXPECT_EQ(scrolled->safeAreaInsets(), (EdgeInsets{47, 0, 0, 0}));
    EXPECT_EQ(scrolled->announced, scrolled->safeAreaInsets());
    EXPECT_EQ(inner->safeAreaInsets(), (EdgeInsets{}));
    EXPECT_EQ(inner->announced, inner->safeAreaInsets());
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
    EXPECT_EQ(right->frame(), (Rect{390 - 30 - 12 - 80, 15, 80, 30}));
    // Narrowed clear of the unsafe border: the constraints hold in the next
    // pass, against a safe area that no longer cuts the header.
    header->setFrame(Rect{0, 100, 300, 60});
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
    holder->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (Rect{10, 5, 180, 20}));
    EXPECT_EQ(b->frame(), (Rect{55, 29, 90, 10}));
}

struct LabelHeightCase {
    const char* what;
    int64_t numberOfLines;
    int words;
    // Rules on the vertical axis beside the top: a fixed height or a bottom
    // edge (negative: none).
    double heightRule;
    double bottomRule;
    // Whether the right edge is tied too, fixing the width.
    bool widthByRules;
    int expectedLines;     // height in lines of text...
    double expectedHeight; // ...or in points where no lines are expected
};

// The words of the text are as wide as each other and the width holds one
// word but never two, so each word takes a line of its own and a height
// in lines can be counted without asking the label how it measures.
TEST(ViewConstraints, AWrappingLabelWithAWidthByRulesIsAsHighAsItsTextAtThatWidth) {
    const std::string word = "Wrapping";
    auto probe = std::make_shared<Label>();
    probe->setText(word);
    Size one = probe->intrinsicContentSize();
    probe->setText(word + " " + word);
    double two = probe->intrinsicContentSize().width;
    ASSERT_GT(one.height, 0);
    ASSERT_GT(two, 2 * one.width);
    double width = std::ceil(one.width * 1.5);

    const LabelHeightCase cases[] = {
        {"three lines, unlimited", 0, 3, -1, -1, true, 3, 0},
        {"five words cut to three lines", 3, 5, -1, -1, true, 3, 0},
        {"three words within four lines", 4, 3, -1, -1, true, 3, 0},
        {"one line stays one line", 1, 3, -1, -1, true, 1, 0},
        {"a fixed height rule is kept", 0, 3, 12, -1, true, 0, 12},
        {"top and bottom rules are kept", 0, 3, -1, 70, true, 0, 70 - 6},
        {"an open width keeps the text on one line", 0, 3, -1, -1, false, 1, 0},
    };
    for (const auto& c : cases) {
        auto holder = View::make(Rect{0, 0, 10 + width + 10, 200});
        auto label = std::make_shared<Label>(Rect{0, 0, 50, 5});
        label->setNumberOfLines(c.numberOfLines);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        std::string text = word;
        for (int i = 1; i < c.words; ++i)
            text += " " + word;
        label->setText(text);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        holder->addSubview(label);
        holder->addConstraints({
            LayoutConstraint::constraintWithItem(label, LayoutAttribute::Left, holder,
                                                 LayoutAttribute::Left, 1, 10),
            LayoutConstraint::constraintWithItem(label, LayoutAttribute::Top, holder,
                                                 LayoutAttribute::Top, 1, 6),
        });
        if (c.widthByRules)
            holder->addConstraint(LayoutConstraint::constraintWithItem(
                label, LayoutAttribute::Right, holder, LayoutAttribute::Right, 1, -10));
        if (c.heightRule >= 0)
            holder->addConstraint(LayoutConstraint::constraintWithItemConstant(
                label, LayoutAttribute::Height, c.heightRule));
        if (c.bottomRule >= 0)
            holder->addConstraint(LayoutConstraint::constraintWithItem(
                label, LayoutAttribute::Bottom, holder, LayoutAttribute::Top, 1, c.bottomRule));
        holder->layoutIfNeeded();
        Rect f = label->frame();
        EXPECT_EQ(f.x, 10) << c.what;
        EXPECT_EQ(f.y, 6) << c.what;
        if (c.widthByRules)
            EXPECT_EQ(f.width, width) << c.what;
        else
            EXPECT_EQ(f.width, label->intrinsicContentSize().width) << c.what;
        if (c.expectedLines > 0)
            EXPECT_NEAR(f.height, c.expectedLines * one.height, 1.0) << c.what;
        else
            EXPECT_EQ(f.height, c.expectedHeight) << c.what;
    }
}

// The height follows the width the rules give at each pass: a narrower
// holder wraps the text over more lines, and new text is measured again.
TEST(ViewConstraints, AWrappingLabelGrowsWhenItsHolderNarrowsAndItsTextChanges) {
    const std::string word = "Wrapping";
    auto probe = std::make_shared<Label>();
    probe->setText(word);
    Size one = probe->intrinsicContentSize();
    auto window = Window::makeWindow(Size{390, 844});
    TestDriver driver(window);
    auto holder = View::make(Rect{0, 100, 390, 200});
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(0);
    label->setText(word + " " + word + " " + word + " " + word);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(holder);
    holder->addSubview(label);
    holder->addConstraints({
        LayoutConstraint::constraintWithItem(label, LayoutAttribute::Left, holder,
                                             LayoutAttribute::Left, 1, 0),
        LayoutConstraint::constraintWithItem(label, LayoutAttribute::Right, holder,
                                             LayoutAttribute::Right, 1, 0),
        LayoutConstraint::constraintWithItem(label, LayoutAttribute::Top, holder,
                                             LayoutAttribute::Top, 1, 0),
    });
    driver.settle();
    EXPECT_NEAR(label->frame().height, one.height, 1.0) << "four words fit one wide line";
    holder->setFrame(Rect{0, 100, std::ceil(one.width * 1.5), 200});
    driver.settle();
    EXPECT_NEAR(label->frame().height, 4 * one.height, 1.0) << "a word a line";
    label->setText(word + " " + word);
    driver.settle();
    EXPECT_NEAR(label->frame().height, 2 * one.height, 1.0) << "shorter text, fewer lines";
}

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
    setMainScreenSizeScale(Size{390, 844}, 2);
}

} // namespace
