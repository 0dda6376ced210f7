/*
 * Checks where views are and how they hang together: frames under transforms and anchor points,
 * conversion of points and rects, hit testing, and the order and ownership of subviews. Most tests
 * build a small tree, change it through the public calls and compare the result with numbers
 * worked out by hand. The tests of refused calls also read the application error log, which their
 * fixture opens before and detaches after each one. The last test changes the tree from inside a
 * view's own hook while a branch is entering a window.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/log/KSFileLog.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Compares side by side within 1e-9, since a rotation by M_PI / 2 leaves rounding errors that an
// exact comparison would trip over. The text names the failing case, and the remaining sides are
// still checked after a mismatch.
void expectRectNear(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

struct GeometryCase {
    const char* what;
    // Set before the frame when present; otherwise the view keeps the anchor it was made with, its
    // middle.
    std::optional<Point> anchorBeforeFrame;
    AffineTransform transform;
    Rect frame;
    Rect bounds;
};

// A view's frame follows its centre, bounds, transform and anchor point.
TEST(ViewGeometry, FrameFollowsTransformAndAnchor) {
    // The untransformed frame is {10, 20, 100, 50}, with its centre at (60, 45). Scaled by 2 about
    // that centre it is 200 x 100 from (60 - 100, 45 - 50) = (-40, -5); after a quarter turn it is
    // 50 x 100 from (60 - 25, 45 - 50) = (35, -5). With the anchor at the top left, (10, 20) stays
    // fixed instead.
    const GeometryCase cases[] = {
        {"identity", std::nullopt, AffineTransform{}, {10, 20, 100, 50}, {0, 0, 100, 50}},
        {"scale 2 about the centre",
         std::nullopt,
         affineTransformMakeScale(2, 2),
         {-40, -5, 200, 100},
         {0, 0, 100, 50}},
        {"scale 2 about the top left corner",
         Point{0, 0},
         affineTransformMakeScale(2, 2),
         {10, 20, 200, 100},
         {0, 0, 100, 50}},
        {"translation",
         std::nullopt,
         affineTransformMakeTranslation(5, -7),
         {15, 13, 100, 50},
         {0, 0, 100, 50}},
        {"quarter turn",
         std::nullopt,
         affineTransformMakeRotation(M_PI / 2),
         {35, -5, 50, 100},
         {0, 0, 100, 50}},
    };
    for (const auto& c : cases) {
        auto view = View::make();
        // The order matters: an anchor set after the frame would move the frame, as the next test
        // shows.
        if (c.anchorBeforeFrame)
            view->setAnchorPoint(*c.anchorBeforeFrame);
        view->setFrame(Rect{10, 20, 100, 50});
        // Comes after the frame, so the size given above is the untransformed one and the bounds
        // stay 100 x 50.
        view->setTransform(c.transform);
        expectRectNear(view->frame(), c.frame, c.what);
        expectRectNear(view->bounds(), c.bounds, c.what);
    }
}

TEST(ViewGeometry, AnchorChangeKeepsCentreAndMovesFrame) {
    auto view = View::make(Rect{10, 20, 100, 50});
    view->setAnchorPoint(Point{0, 0});
    // The centre keeps its value but now says where the anchor, the top left corner, lies; the
    // frame therefore starts at (60, 45) instead of (10, 20).
    EXPECT_EQ(view->center(), (Point{60, 45}));
    expectRectNear(view->frame(), Rect{60, 45, 100, 50}, "anchor at top left");
}

TEST(ViewGeometry, PointsConvertBetweenSiblingsUnderScrolledParent) {
    auto top = View::make(Rect{0, 0, 400, 400});
    auto parent = View::make(Rect{0, 0, 300, 300});
    parent->setBounds(Rect{0, 30, 300, 300}); // scrolled down by 30
    top->addSubview(parent);
    auto a = View::make(Rect{10, 40, 50, 50});
    auto b = View::make(Rect{100, 100, 50, 50});
    parent->addSubview(a);
    parent->addSubview(b);
    // (5, 5) in a is (15, 45) in the parent's bounds, (-85, -55) in b.
    Point inB = a->convertPointToView(Point{5, 5}, b.get());
    EXPECT_NEAR(inB.x, -85, 1e-9);
    EXPECT_NEAR(inB.y, -55, 1e-9);
    // Converting back has to undo the first conversion.
    Point back = b->convertPointToView(inB, a.get());
    EXPECT_NEAR(back.x, 5, 1e-9);
    EXPECT_NEAR(back.y, 5, 1e-9);
    // The root's space: the parent shows its y 30 at the root's 0.
    Point inRoot = a->convertPointToView(Point{5, 5}, nullptr);
    // y is 45 in the parent's bounds, and the scroll takes off 30.
    EXPECT_NEAR(inRoot.y, 15, 1e-9);
    // The way back: 15 + 30 - 40 = 5.
    EXPECT_EQ(a->convertPointFromView(inRoot, nullptr).y, 5);
    // The origin of a is (10, 40) in the parent, which is (-90, -60) from b's origin at (100,
    // 100); the size stays as it is without a transform.
    Rect r = a->convertRectToView(Rect{0, 0, 10, 10}, b.get());
    expectRectNear(r, Rect{-90, -60, 10, 10}, "rect between siblings");
    // Under a scale, a rect grows.
    b->setTransform(affineTransformMakeScale(2, 2));
    Rect scaled = b->convertRectToView(Rect{0, 0, 10, 10}, parent.get());
    EXPECT_NEAR(scaled.width, 20, 1e-9);
}

// One change to a child at {10, 10, 40, 40} and whether a touch at the point should then reach it.
struct HitCase {
    const char* what;
    std::function<void(View& child)> change;
    Point point; // in the parent
    bool childHit;
};

TEST(ViewGeometry, HitTestSkipsWhatCannotBeTouched) {
    const HitCase cases[] = {
        {"plain", [](View&) {}, {20, 20}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, {20, 20}, false},
        {"alpha 0.005", [](View& v) { v.setAlpha(0.005); }, {20, 20}, false},
        {"alpha 0.02", [](View& v) { v.setAlpha(0.02); }, {20, 20}, true},
        {"interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, {20, 20}, false},
        {"outside the parent",
         [](View& v) {
             // Covers 90 to 140, while the parent ends at 100: the point (120, 120) lies in the
             // child and in the root but not in the parent, and that is enough to miss the child.
             v.setFrame(Rect{90, 90, 50, 50});
         },
         {120, 120},
         false},
        {"inside the parent, moved",
         [](View& v) {
             // The same frame as above, but (95, 95) lies in the part that the parent covers too.
             v.setFrame(Rect{90, 90, 50, 50});
         },
         {95, 95},
         true},
    };
    for (const auto& c : cases) {
        // Larger than the parent, so a point outside the parent still falls inside the view where
        // the search starts.
        auto root = View::make(Rect{0, 0, 300, 300});
        auto parent = View::make(Rect{0, 0, 100, 100});
        auto child = View::make(Rect{10, 10, 40, 40});
        root->addSubview(parent);
        parent->addSubview(child);
        c.change(*child);
        // The parent sits at the root's origin, so a point given in the parent's space is the same
        // in the root's.
        View* hit = root->hitTest(c.point, nullptr);
        EXPECT_EQ(hit == child.get(), c.childHit) << c.what;
    }
}

// Later subviews lie above earlier ones, so with two equal frames the one added last is hit until
// the other is brought to the front.
TEST(ViewGeometry, HitTestPrefersTheTopmostSibling) {
    auto root = View::make(Rect{0, 0, 100, 100});
    auto below = View::make(Rect{0, 0, 50, 50});
    auto above = View::make(Rect{0, 0, 50, 50});
    root->addSubview(below);
    root->addSubview(above);
    EXPECT_EQ(root->hitTest(Point{10, 10}, nullptr), above.get());
    root->bringSubviewToFront(below.get());
    EXPECT_EQ(root->hitTest(Point{10, 10}, nullptr), below.get());
    // Outside both siblings but inside the root, which then answers itself.
    EXPECT_EQ(root->hitTest(Point{70, 70}, nullptr), root.get());
}

// Gives the tags from back to front as one string, such as "201". It reads clearly only while the
// tags are single digits.
std::string viewOrderOf(const View& parent) {
    std::string order;
    for (const auto& v : parent.subviews())
        order += std::to_string(v->tag());
    return order;
}

TEST(ViewTree, SubviewOrderOperations) {
    auto parent = View::make();
    // Holds the views itself, so one taken out of the parent stays alive for the checks that
    // follow.
    std::vector<std::shared_ptr<View>> v;
    for (int i = 0; i < 4; ++i) {
        v.push_back(View::make());
        v.back()->setTag(i);
    }
    parent->addSubview(v[0]);
    parent->addSubview(v[1]);
    EXPECT_EQ(viewOrderOf(*parent), "01");
    parent->insertSubviewAtIndex(v[2], 0);
    EXPECT_EQ(viewOrderOf(*parent), "201");
    parent->insertSubviewAboveSubview(v[3], v[2].get());
    EXPECT_EQ(viewOrderOf(*parent), "2301");
    // The view leaves its old place first: "2301" becomes "301", then 2 goes in after 1.
    parent->insertSubviewAboveSubview(v[2], v[1].get()); // moving within
    EXPECT_EQ(viewOrderOf(*parent), "3012");
    // Again out first, giving "301", then in just before 0.
    parent->insertSubviewBelowSubview(v[2], v[0].get());
    EXPECT_EQ(viewOrderOf(*parent), "3201");
    parent->sendSubviewToBack(v[1].get());
    EXPECT_EQ(viewOrderOf(*parent), "1320");
    // Swaps the first and the last, 1 and 0; the two between keep their places.
    parent->exchangeSubviewAtIndexWithSubviewAtIndex(0, 3);
    EXPECT_EQ(viewOrderOf(*parent), "0321");
    parent->exchangeSubviewAtIndexWithSubviewAtIndex(0, 9); // out of range: nothing
    EXPECT_EQ(viewOrderOf(*parent), "0321");
    v[3]->removeFromSuperview();
    EXPECT_EQ(viewOrderOf(*parent), "021");
    EXPECT_EQ(v[3]->superview(), nullptr);
    EXPECT_EQ(parent->viewWithTag(2), v[2].get());
    // The search by tag no longer finds the view that was removed above.
    EXPECT_EQ(parent->viewWithTag(3), nullptr);
}

TEST(ViewTree, AddingToAnotherSuperviewMovesTheView) {
    auto a = View::make();
    auto b = View::make();
    auto child = View::make();
    a->addSubview(child);
    // No removal is needed beforehand: adding takes the child out of its old superview, so it is
    // never listed in two.
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    ASSERT_EQ(b->subviews().size(), 1u);
    EXPECT_EQ(child->superview(), b.get());
}

// Gives each test an application error log to read. The log is shared by the whole process, so
// TearDown detaches it again and later tests do not write into it.
class ViewTreeLog : public ::testing::Test {
protected:
    void SetUp() override { KSSetupApplicationErrorLog(std::string("errors.log")); }
    void TearDown() override { KSFileLog::setApplicationErrorLog(nullptr); }
    // Gives an empty string when there is no log content, so a search in it fails as a normal
    // expectation.
    std::string logText() const {
        auto content = KSApplicationErrorLogContent();
        return content ? std::string(content->begin(), content->end()) : std::string();
    }
};

// A view under its own descendant would make every walk of the tree
// endless: it is refused and logged.
TEST_F(ViewTreeLog, AddingAViewToItsOwnDescendantIsRefused) {
    auto top = View::make();
    auto middle = View::make();
    auto leaf = View::make();
    top->addSubview(middle);
    middle->addSubview(leaf);
    // Would close a ring from top through middle and leaf back to top.
    leaf->addSubview(top);
    // The shortest ring of the kind: a view as its own subview.
    middle->addSubview(middle);
    EXPECT_EQ(top->superview(), nullptr);
    EXPECT_TRUE(leaf->subviews().empty());
    EXPECT_EQ(middle->superview(), top.get());
    // Still just leaf: the refused call left the existing subviews alone.
    EXPECT_EQ(middle->subviews().size(), 1u);
    EXPECT_NE(logText().find("refused to add a view to itself or to one of its descendants"),
              std::string::npos)
        << logText();
}

// Calls from another thread are logged and leave the view as it was.
TEST_F(ViewTreeLog, CallsFromAnotherThreadAreLoggedAndRefused) {
    auto parent = View::make();
    auto child = View::make();
    std::thread other([&] {
        parent->setAlpha(0.5);
        parent->addSubview(child);
        parent->setFrame(Rect{1, 2, 3, 4});
    });
    // Wait for the calls to be over before the view is read here; otherwise the checks would race
    // with them.
    other.join();
    EXPECT_EQ(parent->alpha(), 1);
    EXPECT_TRUE(parent->subviews().empty());
    EXPECT_EQ(parent->frame(), (Rect{0, 0, 0, 0}));
    // The logged message quotes the condition that failed.
    EXPECT_NE(logText().find("Not meet expectation! (platform::isMainThread())"), std::string::npos)
        << logText();
}

TEST(ViewTree, DumpShowsClassFrameAlphaHiddenTagAndText) {
    struct Caption : View {
        std::string debugText() const override { return "Hello"; }
        std::string className() const override { return "Caption"; }
    };
    auto window = Window::makeWindow(Size{320, 480}, 2);
    auto box = View::make(Rect{10, 20.5, 100, 50});
    box->setAlpha(0.5);
    box->setTag(7);
    auto caption = std::make_shared<Caption>();
    caption->setFrame(Rect{1, 2, 3, 4});
    caption->setHidden(true);
    window->addSubview(box);
    box->addSubview(caption);
    // Each level is indented by two more spaces. Alpha, hidden, tag and text appear only where
    // they were set: the window shows none of them, and the caption no alpha or tag.
    EXPECT_EQ(TestDriver::dumpTreeOfView(*window),
              "Window (0, 0, 320, 480)\n"
              "  View (10, 20.5, 100, 50) alpha=0.5 tag=7\n"
              "    Caption (1, 2, 3, 4) hidden text=\"Hello\"\n");
}

} // namespace

namespace {

// Leaves its superview as soon as it enters a window, as a view that only
// shows itself once might.
struct ViewTreeLeavesOnWindow : View {
    using View::View;
    // Counts entering and leaving alike, so a view that goes in and straight out again ends at 2.
    int windowMoves = 0;
    void didMoveToWindow() override {
        // Counted before the removal, because removeFromSuperview calls this hook again from
        // inside this call.
        ++windowMoves;
        // The window is null in that nested call, so the view does not try to leave a second time.
        if (window())
            removeFromSuperview();
    }
};

} // namespace

TEST(ViewTree, SubviewsLeavingWhileTheirBranchEntersTheWindowDoNotBreakTheWalk) {
    auto window = Window::makeWindow(Size{320, 480}, 2);
    auto branch = View::make(Rect{0, 0, 100, 100});
    // Keeps the views alive after they leave the branch, so their state can still be read at the
    // end.
    std::vector<std::shared_ptr<ViewTreeLeavesOnWindow>> leaving;
    for (int i = 0; i < 3; ++i) {
        leaving.push_back(std::make_shared<ViewTreeLeavesOnWindow>(Rect{0, 0, 10, 10}));
        branch->addSubview(leaving.back());
    }
    // Added last, so the walk gets to it only after three subviews before it have dropped out of
    // the list; a walk thrown off by that could miss it.
    auto staying = View::make(Rect{0, 0, 10, 10});
    branch->addSubview(staying);
    // The whole branch enters the window here, and the three views leave it during this one call.
    window->addSubview(branch);
    EXPECT_EQ(staying->window(), window.get());
    EXPECT_EQ(branch->subviews().size(), 1u);
    for (const auto& v : leaving) {
        EXPECT_EQ(v->superview(), nullptr);
        EXPECT_EQ(v->window(), nullptr);
        EXPECT_EQ(v->windowMoves, 2); // in, then out again
    }
}
