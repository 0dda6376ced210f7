#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Records every frameDidChange: the old frame passed and the frame the view
// had when it was called.
struct FrameWatchingView : View {
    using View::View;
    struct Call {
        Rect oldFrame;
        Rect frameNow;
    };
    std::vector<Call> calls;
    std::function<void()> onChange;
    void frameDidChange(const Rect& oldFrame) override {
        calls.push_back(Call{oldFrame, frame()});
        if (onChange)
            onChange();
    }
};

struct FrameHookCase {
    const char* what;
    std::function<void(View&)> change; // made through the plain view
    bool called;
    Rect after;
};

} // namespace

// A subclass hears of every change of its size or place, however it is made
// through the base class, once, with the frame it had before; changes that
// leave the frame where it was call nothing.
TEST(ViewFrameHook, ChangesMadeThroughAPlainViewReachTheSubclassOnce) {
    const Rect start{10, 20, 100, 50};
    // clang-format off
    const FrameHookCase cases[] = {
        {"setFrame to a new size", [](View& v) { v.setFrame(Rect{10, 20, 160, 80}); }, true,
         Rect{10, 20, 160, 80}},
        {"setFrame to a new place", [](View& v) { v.setFrame(Rect{30, 40, 100, 50}); }, true,
         Rect{30, 40, 100, 50}},
        {"setFrame to both", [](View& v) { v.setFrame(Rect{0, 0, 320, 480}); }, true,
         Rect{0, 0, 320, 480}},
        {"setFrame to the same frame", [](View& v) { v.setFrame(Rect{10, 20, 100, 50}); }, false,
         Rect{10, 20, 100, 50}},
        {"setBounds to a new size", [](View& v) { v.setBounds(Rect{0, 0, 60, 50}); }, true,
         Rect{30, 20, 60, 50}},
        {"setBounds origin only (a scroll)", [](View& v) { v.setBounds(Rect{0, 300, 100, 50}); },
         false, Rect{10, 20, 100, 50}},
        {"setCenter", [](View& v) { v.setCenter(Point{100, 100}); }, true,
         Rect{50, 75, 100, 50}},
        {"setCenter to the same centre", [](View& v) { v.setCenter(Point{60, 45}); }, false,
         Rect{10, 20, 100, 50}},
        {"setFrame with a non-finite width", [](View& v) { v.setFrame(Rect{0, 0, NAN, 10}); },
         false, Rect{10, 20, 100, 50}},
        {"setFrame inside an animation block",
         [](View& v) {
             View::animateWithDurationAnimations(0.3,
                                                 [&v] { v.setFrame(Rect{10, 20, 200, 50}); });
         },
         true, Rect{10, 20, 200, 50}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto watching = std::make_shared<FrameWatchingView>(start);
        View& plain = *watching;
        c.change(plain);
        EXPECT_EQ(watching->frame(), c.after);
        if (!c.called) {
            EXPECT_TRUE(watching->calls.empty());
            continue;
        }
        ASSERT_EQ(watching->calls.size(), 1u);
        EXPECT_EQ(watching->calls[0].oldFrame, start);
        EXPECT_EQ(watching->calls[0].frameNow, c.after);
    }
}

// A turn or a new anchor point moves the frame too, but those have their
// own hook (or none): frameDidChange stays for size and place.
TEST(ViewFrameHook, TransformAndAnchorDoNotCallIt) {
    auto watching = std::make_shared<FrameWatchingView>(Rect{0, 0, 100, 50});
    watching->setTransform(affineTransformMakeRotation(0.5));
    watching->setAnchorPoint(Point{0, 0});
    EXPECT_TRUE(watching->calls.empty());
    // Under the transform, a new size still calls it once.
    watching->setBounds(Rect{0, 0, 120, 50});
    EXPECT_EQ(watching->calls.size(), 1u);
}

// The superview's autoresizing sets its subviews' frames through the plain
// view: each subview whose frame follows hears it at once, before the
// superview's own hook, which then sees its subviews already in place.
TEST(ViewFrameHook, AutoresizingBySuperviewReachesTheSubclassAtOnce) {
    auto parent = std::make_shared<FrameWatchingView>(Rect{0, 0, 320, 480});
    auto flexible = std::make_shared<FrameWatchingView>(Rect{10, 20, 300, 40});
    flexible->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    auto bottom = std::make_shared<FrameWatchingView>(Rect{0, 440, 320, 40});
    bottom->setAutoresizingMask(ViewAutoresizingFlexibleTopMargin);
    auto fixed = std::make_shared<FrameWatchingView>(Rect{0, 0, 50, 50});
    parent->addSubview(flexible);
    parent->addSubview(bottom);
    parent->addSubview(fixed);
    Rect flexibleAtParentsHook;
    parent->onChange = [&] { flexibleAtParentsHook = flexible->frame(); };

    View& plainParent = *parent;
    plainParent.setFrame(Rect{0, 0, 375, 667});

    ASSERT_EQ(flexible->calls.size(), 1u);
    EXPECT_EQ(flexible->calls[0].oldFrame, (Rect{10, 20, 300, 40}));
    EXPECT_EQ(flexible->calls[0].frameNow, (Rect{10, 20, 355, 40}));
    ASSERT_EQ(bottom->calls.size(), 1u);
    EXPECT_EQ(bottom->calls[0].frameNow, (Rect{0, 627, 320, 40}));
    EXPECT_TRUE(fixed->calls.empty());
    ASSERT_EQ(parent->calls.size(), 1u);
    EXPECT_EQ(flexibleAtParentsHook, (Rect{10, 20, 355, 40}));
    // No layout pass was needed for any of it.
    EXPECT_TRUE(parent->needsLayout());
}

// Layout rules applied by the layout pass set the item's frame through the
// plain view as well.
TEST(ViewFrameHook, LayoutRulesReachTheSubclass) {
    auto window = Window::makeWindow(Size{390, 844});
    TestDriver driver(window);
    auto holder = View::make(Rect{0, 0, 200, 100});
    auto item = std::make_shared<FrameWatchingView>(Rect{0, 0, 10, 10});
    item->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(holder);
    holder->addSubview(item);
    holder->addConstraints({
        LayoutConstraint::constraintWithItemConstant(item, LayoutAttribute::Width, 80),
        LayoutConstraint::constraintWithItemConstant(item, LayoutAttribute::Height, 30),
        LayoutConstraint::constraintWithItem(item, LayoutAttribute::Right, holder,
                                             LayoutAttribute::Right, 1, -10),
    });
    driver.settle();
    ASSERT_FALSE(item->calls.empty());
    EXPECT_EQ(item->calls.back().frameNow, item->frame());
    EXPECT_EQ(item->frame().width, 80);
    EXPECT_EQ(item->frame().maxX(), 190);
    const size_t before = item->calls.size();
    holder->setFrame(Rect{0, 0, 300, 100});
    driver.settle();
    ASSERT_EQ(item->calls.size(), before + 1);
    EXPECT_EQ(item->calls.back().oldFrame.maxX(), 190);
    EXPECT_EQ(item->frame().maxX(), 290);
}

// A view may set its own frame from the hook (a size it keeps to); the
// nested change is heard like any other and the outer one ends cleanly.
TEST(ViewFrameHook, AViewMayCorrectItsOwnFrameFromTheHook) {
    auto square = std::make_shared<FrameWatchingView>(Rect{0, 0, 50, 50});
    square->onChange = [&] {
        Rect f = square->frame();
        if (f.height != f.width)
            square->setFrame(Rect{f.x, f.y, f.width, f.width});
    };
    View& plain = *square;
    plain.setFrame(Rect{5, 5, 80, 20});
    EXPECT_EQ(square->frame(), (Rect{5, 5, 80, 80}));
    ASSERT_EQ(square->calls.size(), 2u);
    EXPECT_EQ(square->calls[1].oldFrame, (Rect{5, 5, 80, 20}));
}
