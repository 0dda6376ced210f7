/*
 * Exercises a popover panel with a drop shadow and an optional arrow: its padding, placement,
 * presentation, dismissal, and handling of touches and Esc. The fixture puts a blue surface in a
 * 390 by 844 window, and the tests present red panels into that surface. Subclasses and loggers
 * record the hooks, delegate calls and layouter calls that a panel makes. Time moves only through
 * the test driver, so a test can look at a panel halfway through an animation and again after it.
 * Colours are checked by rendering the window and reading single pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "ui/Button.h"
#include "ui/TestDriver.h"
#include "ui/Touch.h"
#include "ui/Window.h"
#include "uikit/shadow/KSShadowPanel.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// A fixed content size, and counts of the hooks.
class ShadowProbePanel : public KSShadowPanel {
public:
    using KSShadowPanel::KSShadowPanel;
    // The offered size is ignored, so the expected frames follow from this field and the padding
    // alone. A test that changes the content must resize the panel afterwards for it to take
    // effect.
    KSGSize contentSizeThatFits(KSGSize) override { return content; }
    void didPresentInView() override { ++presented; }
    void didDismiss() override { ++dismissed; }
    // Keeps the last value passed, so a test has to resize the panel before reading it.
    void setScrollEnable(bool enable) override { scrollEnabled = enable; }
    KSGSize content{100, 60};
    int presented = 0;
    int dismissed = 0;
    bool scrollEnabled = false;
};

// Serves both as the view the panels are presented into and as the view below them. It counts a
// touch only when it begins here, which tells whether a closing touch was passed on or swallowed.
class ShadowTouchRecorder : public platform::View {
public:
    using platform::View::View;
    void touchesBegan(const platform::TouchList&, const platform::Event&) override { ++touches; }
    int touches = 0;
};

// Both calls go into one list, so a test checks their order as well as their number.
class ShadowDelegateLog : public KSShadowPanelDelegate {
public:
    void panelWillDismiss(KSShadowPanel&) override { events.push_back("will"); }
    void panelDidDismiss(KSShadowPanel&) override { events.push_back("did"); }
    std::vector<std::string> events;
};

class ShadowLayouterLog : public TRBasicPanelLayouter {
public:
    // Answers 200 by 100 whatever is offered, so the panel's frame is known while the offers are
    // logged for checking.
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel&, KSGSize size) override {
        offered.push_back(size);
        return KSGSize{200, 100};
    }
    void panelLayoutSubViewsWithinContentBounds(TRBasicPanel&, const Rect& bounds) override {
        laidOut.push_back(bounds);
    }
    std::vector<KSGSize> offered;
    std::vector<Rect> laidOut;
};

// The two colours share no channel: red over blue shows the panel's face, blue over red the
// surface, and one reading of each channel is enough to tell them apart.
const platform::Color kShadowRed{1, 0, 0, 1};
const platform::Color kShadowBlue{0, 0, 1, 1};

// With the probe's default content of 100 by 60 these values give a frame of 136 by 96, the size
// used in the placement tests.
std::shared_ptr<ShadowProbePanel> makeArrowPanel() {
    // The product menu's drawing values: arrow 16 wide and 8 long, blur 10,
    // shadow 4 points down.
    return std::make_shared<ShadowProbePanel>(kShadowRed, 6, KSGSize{0, 4}, 10,
                                              platform::Color{0, 0, 0, 0.5}, KSGSize{16, 8},
                                              KSShadowPanelLayoutModeNextToTarget);
}

class ShadowPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scale of 2 is assumed again in pixelAt, which doubles points to get pixels; the two
        // must change together.
        window = platform::Window::makeWindow(Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        surface = std::make_shared<ShadowTouchRecorder>(Rect{0, 0, 390, 844});
        surface->setBackgroundColor(kShadowBlue);
        window->addSubview(surface);
        driver->settle();
    }
    void TearDown() override {
        driver.reset();
        surface->removeFromSuperview();
    }
    // Straight RGBA of the window pixel under a point.
    std::array<uint8_t, 4> pixelAt(Point p) {
        auto bitmap = driver->render();
        std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
        bitmap->copyToRGBA(rgba.data());
        size_t x = size_t(std::floor(p.x * 2)), y = size_t(std::floor(p.y * 2));
        size_t i = (y * bitmap->width() + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<ShadowTouchRecorder> surface;
};

bool shadowIsIdentity(const platform::AffineTransform& t) {
    return platform::affineTransformIsIdentity(t);
}

} // namespace

// Each side is the blur, plus or minus the shadow offset but not below zero, plus the arrow's
// length. For the menu the top is 10 - 4 + 8 = 14 and the bottom 10 + 4 + 8 = 22. In the last case
// the top is 2 - 5, held at 0, plus 8, while the left is 2 + 6 + 8 = 16. The arrow's length is
// added on all four sides, so the padding does not depend on where the arrow ends up.
TEST(ShadowPanelPadding, FollowsArrowBlurAndOffset) {
    struct Case {
        KSGSize arrow;
        double blur;
        KSGSize offset;
        KSGEdgeInsets expected;
    };
    const Case cases[] = {
        {{16, 8}, 10, {0, 4}, {14, 18, 22, 18}}, // the product menu, with arrow
        {{0, 0}, 10, {0, 4}, {6, 10, 14, 10}},   // and without
        // An offset larger than the blur: the arrow's room stays on the far side.
        {{10, 8}, 2, {-6, 5}, {8, 16, 15, 8}},
    };
    for (const auto& c : cases) {
        KSShadowPanel panel(platform::Color{1, 1, 1, 1}, 4, c.offset, c.blur, std::nullopt, c.arrow,
                            0);
        EXPECT_EQ(panel.contentEdgePadding(), c.expected) << c.arrow.height << " " << c.blur;
        EXPECT_EQ(panel.contentEdgeInsets(), c.expected);
    }
}

// The insets describe the shadow border inside an image. Without an image they are dropped, and
// the panel has to draw its own background.
TEST(ShadowPanelPadding, ImagePaddingOnlyWithAnImage) {
    KSShadowPanel withoutImage(nullptr, KSGEdgeInsets{4, 12, 16, 12}, 1);
    EXPECT_EQ(withoutImage.contentEdgePadding(), KSGEdgeInsets{});
    EXPECT_TRUE(withoutImage.shouldCustomDrawBG());
    EXPECT_EQ(withoutImage.layoutMode(), 1);
}

TEST_F(ShadowPanelTest, ArrowOnlyWhenTheFrameMissesTheTargetCentre) {
    // Target covering the viewport: the frame holds its centre.
    auto covering = makeArrowPanel();
    covering->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(),
                                                       surface->bounds(), 0);
    // A tip of (-1, -1) stands for no arrow.
    EXPECT_EQ(covering->lastResizeArrowHeadPoint().x, -1);
    EXPECT_EQ(covering->lastResizeArrowHeadPoint().y, -1);
    covering->dismissWithAnimationCompletion(0, {});

    // A small target at the top: no room above, so the panel goes below it
    // and the tip lies on its top side, under the target's centre.
    auto panel = makeArrowPanel();
    Rect target{180, 20, 30, 30};
    panel->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(), target, 0);
    Rect f = panel->frame();
    ASSERT_GT(f.y, target.y);
    KSGPoint tip = panel->lastResizeArrowHeadPoint();
    EXPECT_DOUBLE_EQ(tip.y, 14 - 8); // top padding less the arrow's length
    // The tip is in the panel's own coordinates, so the frame's origin is added before comparing
    // it with the target's centre, 180 + 30 / 2 = 195.
    EXPECT_DOUBLE_EQ(f.x + tip.x, 195);
    driver->settle();
    // Pixel probe: just inside the tip the face's colour, beside the arrow
    // in the same strip the blue below.
    auto atTip = pixelAt(Point{f.x + tip.x, f.y + tip.y + 3});
    EXPECT_GT(atTip[0], 200);
    EXPECT_LT(atTip[2], 60);
    // 30 points aside is well clear of the arrow's half width of 8, and one point under the tip is
    // still above the face, which starts at the top padding of 14. The shadow may darken the blue
    // here: black at 0.5 leaves about 127 of 255, hence the low limit of 120.
    auto beside = pixelAt(Point{f.x + tip.x + 30, f.y + tip.y + 1});
    EXPECT_LT(beside[0], 60);
    EXPECT_GT(beside[2], 120);
}

// Mode 1 centres the panel: (390 - 136) / 2 = 127 and (844 - 96) / 2 = 374. Modes 2 to 5 move it
// to the top, left, bottom and right edge, such as 844 - 96 = 748 for the bottom. The small target
// passed in has no influence, and the arrow's room stays in the padding though no arrow is drawn.
TEST_F(ShadowPanelTest, ModesOneToFivePlaceInTheViewportWithoutArrow) {
    struct Case {
        int32_t mode;
        Point origin;
    };
    // Panel 100 + 18 + 18 wide and 60 + 14 + 22 high in 390 x 844.
    const Case cases[] = {
        {1, {127, 374}}, {2, {127, 0}}, {3, {0, 374}}, {4, {127, 748}}, {5, {254, 374}},
    };
    for (const auto& c : cases) {
        auto panel = makeArrowPanel();
        panel->setLayoutMode(c.mode);
        panel->resizeToFitViewportTargetRect(surface->bounds(), Rect{10, 10, 5, 5});
        EXPECT_EQ(panel->frame(), (Rect{c.origin.x, c.origin.y, 136, 96})) << c.mode;
        EXPECT_EQ(panel->lastResizeArrowHeadPoint().x, -1) << c.mode;
    }
    // Other modes leave the panel where it is and remember nothing.
    auto panel = makeArrowPanel();
    panel->setFrame(Rect{1, 2, 3, 4});
    panel->setLayoutMode(9);
    panel->resizeToFitViewportTargetRect(surface->bounds(), Rect{10, 10, 5, 5});
    EXPECT_EQ(panel->frame(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(panel->lastResizeViewPort(), Rect{});
}

// A viewport with no usable width is rejected as a whole: neither the frame nor the remembered
// viewport and target change, so the last good placement stays available.
TEST_F(ShadowPanelTest, TooNarrowViewportKeepsFrameAndMemory) {
    auto panel = makeArrowPanel();
    Rect target{180, 100, 30, 30};
    panel->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(), target, 0);
    Rect before = panel->frame();
    panel->resizeToFitViewportTargetRect(Rect{0, 0, 0.05, 800}, target);
    EXPECT_EQ(panel->frame(), before);
    EXPECT_EQ(panel->lastResizeViewPort(), surface->bounds());
    EXPECT_EQ(panel->lastResizeTargetRect(), target);
}

TEST_F(ShadowPanelTest, CutContentEnablesScrolling) {
    auto panel = makeArrowPanel();
    panel->setLayoutMode(1);
    panel->content = KSGSize{100, 60};
    panel->resizeToFitViewportTargetRect(surface->bounds(), surface->bounds());
    EXPECT_FALSE(panel->scrollEnabled);
    panel->setLayoutMode(0);
    // At 2000 points the content cannot fit the 844-point viewport, so the panel is cut to it and
    // the content has to scroll.
    panel->content = KSGSize{100, 2000};
    panel->resizeToFitViewportTargetRect(surface->bounds(), Rect{180, 100, 30, 30});
    EXPECT_TRUE(panel->scrollEnabled);
    EXPECT_LE(panel->frame().height, 844);
}

// The first dismissal wins. The second asks for code 0, which would remove the panel at once, yet
// the panel stays in its view until the first one ends, and the second completion is dropped, not
// queued. The first is still running after 0.1 s and finished by 0.3 s, and the hook and each
// delegate call come once.
TEST_F(ShadowPanelTest, SecondDismissDuringDismissalIsIgnored) {
    auto panel = makeArrowPanel();
    auto delegate = std::make_shared<ShadowDelegateLog>();
    panel->setDelegate(delegate);
    panel->presentInViewAnimation(surface.get(), 0);
    int first = 0, second = 0;
    panel->dismissWithAnimationCompletion(1, [&] { ++first; });
    EXPECT_TRUE(panel->isDismissing());
    panel->dismissWithAnimationCompletion(0, [&] { ++second; });
    EXPECT_EQ(panel->superview(), surface.get());
    driver->advance(0.1);
    EXPECT_EQ(first, 0);
    driver->advance(0.2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_FALSE(panel->isDismissing());
    EXPECT_EQ(panel->dismissed, 1);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"will", "did"}));
}

TEST_F(ShadowPanelTest, EveryDismissalCodeRemovesThePanel) {
    // Codes above 4 fade as the default does.
    for (int32_t code : {0, 1, 2, 3, 4, 5, 9}) {
        auto panel = makeArrowPanel();
        panel->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(),
                                                        Rect{180, 100, 30, 30}, 0);
        bool done = false;
        panel->dismissWithAnimationCompletion(code, [&] { done = true; });
        // Code 0 does not animate, so only the others can be seen still in the view right after
        // the call.
        if (code != 0) {
            EXPECT_FALSE(done) << code;
            EXPECT_EQ(panel->superview(), surface.get()) << code;
        }
        driver->advance(0.25);
        EXPECT_TRUE(done) << code;
        EXPECT_EQ(panel->superview(), nullptr) << code;
        EXPECT_EQ(panel->dismissed, 1) << code;
    }
}

TEST_F(ShadowPanelTest, ClosingTouchReachesTheViewBelowUnlessCancelled) {
    for (bool cancel : {false, true}) {
        // The surface is shared by both rounds, so its count starts again in each.
        surface->touches = 0;
        auto panel = makeArrowPanel();
        panel->setCancelTouchWhenAutoDismiss(cancel);
        panel->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(),
                                                        Rect{180, 100, 30, 30}, 0);
        // This point is far below the panel, which sits beside the target near the top, so the
        // touch counts as outside.
        driver->tap(Point{20, 700});
        EXPECT_TRUE(panel->isDismissing()) << cancel;
        EXPECT_EQ(surface->touches, cancel ? 0 : 1) << cancel;
        driver->advance(0.3);
        EXPECT_EQ(panel->superview(), nullptr) << cancel;
    }
}

TEST_F(ShadowPanelTest, TouchInsideDismissesOnlyWhenAsked) {
    for (bool inside : {false, true}) {
        auto panel = makeArrowPanel();
        panel->setLayoutMode(1);
        panel->setEnableAutoDismissWhenTouchInside(inside);
        panel->presentInViewAnimation(surface.get(), 0);
        Rect f = panel->frame();
        driver->tap(Point{f.x + f.width / 2, f.y + f.height / 2});
        EXPECT_EQ(panel->isDismissing(), inside) << inside;
        driver->advance(0.3);
        EXPECT_EQ(panel->superview() == nullptr, inside) << inside;
        // The panel that ignored the touch is still in the surface and is removed so that the next
        // round starts with none.
        if (!inside)
            panel->dismissWithAnimationCompletion(0, {});
    }
}

// When the panel is already in the given view, presenting again resizes it but plays no animation
// and calls no hook, even with an animation code. The new frame is centred in the smaller
// viewport: (200 - 136) / 2 = 32 and (300 - 96) / 2 = 102.
TEST_F(ShadowPanelTest, PresentingIntoItsOwnViewOnlyPlacesAgain) {
    auto panel = makeArrowPanel();
    panel->setLayoutMode(1);
    panel->presentInViewAnimation(surface.get(), 0);
    EXPECT_EQ(panel->presented, 1);
    Rect smaller{0, 0, 200, 300};
    panel->presentInViewViewportTargetRectAnimation(surface.get(), smaller, smaller, 5);
    EXPECT_EQ(panel->presented, 1);
    EXPECT_EQ(panel->frame(), (Rect{32, 102, 136, 96}));
    EXPECT_EQ(panel->lastResizeViewPort(), smaller);
    driver->advance(0.5);
    EXPECT_EQ(panel->presented, 1);
    EXPECT_EQ(panel->superview(), surface.get());
    // A nil view does nothing.
    auto detached = makeArrowPanel();
    detached->presentInViewAnimation(nullptr, 1);
    EXPECT_EQ(detached->superview(), nullptr);
}

TEST_F(ShadowPanelTest, PresentationsEndAtRest) {
    struct Case {
        int32_t code;
        double duration;
    };
    const Case cases[] = {{0, 0}, {1, 0.3}, {2, 0.25}, {3, 0.25}, {4, 0.25}, {5, 0.25}, {6, 0.25}};
    for (const auto& c : cases) {
        auto panel = makeArrowPanel();
        Rect target{180, 100, 30, 30};
        panel->resizeToFitViewportTargetRect(surface->bounds(), target);
        // The resting frame is taken before the transform is set, as the place each presentation
        // must end at.
        Rect placed = panel->frame();
        // A panel shown before may come back scaled and faded.
        panel->setTransform(platform::affineTransformMakeScale(0.2, 0.2));
        panel->setAlpha(0);
        panel->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(), target,
                                                        c.code);
        if (c.code != 0) {
            EXPECT_EQ(panel->presented, 0) << c.code;
            // Brackets the end of the animation: the hook has not run 0.04 s before the expected
            // duration and has run 0.06 s after it.
            driver->advance(c.duration - 0.04);
            EXPECT_EQ(panel->presented, 0) << c.code;
        }
        driver->advance(0.1);
        EXPECT_EQ(panel->presented, 1) << c.code;
        EXPECT_DOUBLE_EQ(panel->alpha(), 1) << c.code;
        // The presentation value is what is on screen, so this also shows that no fade is still
        // running.
        EXPECT_DOUBLE_EQ(panel->presentationAlpha(), 1) << c.code;
        EXPECT_TRUE(shadowIsIdentity(panel->transform())) << c.code;
        Rect f = panel->frame();
        EXPECT_NEAR(f.x, placed.x, 1e-9) << c.code;
        EXPECT_NEAR(f.y, placed.y, 1e-9) << c.code;
        panel->dismissWithAnimationCompletion(0, {});
    }
}

TEST_F(ShadowPanelTest, BasicPanelOffersItsLayouterTheViewportLessTwice) {
    auto layouter = std::make_shared<ShadowLayouterLog>();
    auto panel = std::make_shared<TRBasicPanel>(layouter);
    // The bundled image has to load, since the insets below apply only with an image.
    ASSERT_NE(panel->backgroundImage(), nullptr);
    EXPECT_FALSE(panel->shouldCustomDrawBG());
    EXPECT_EQ(panel->contentEdgeInsets(), (KSGEdgeInsets{4, 12, 16, 12}));
    EXPECT_EQ(panel->layoutMode(), 1);
    EXPECT_TRUE(panel->enableAutoDismissWhenTouchOutside());
    EXPECT_FALSE(panel->enableAutoDismissWhenTouchInside());
    panel->presentInViewViewportTargetRectAnimation(surface.get(), Rect{0, 0, 300, 400},
                                                    Rect{0, 0, 300, 400}, 0);
    ASSERT_FALSE(layouter->offered.empty());
    // The padding is taken off twice: 12 + 12 = 24 across and 4 + 16 = 20 down, so 252 by 360 is
    // offered. The frame adds it once to the layouter's 200 by 100, giving 224 by 120, centred at
    // (38, 140).
    EXPECT_DOUBLE_EQ(layouter->offered.back().width, 300 - 2 * 24);
    EXPECT_DOUBLE_EQ(layouter->offered.back().height, 400 - 2 * 20);
    EXPECT_EQ(panel->frame(), (Rect{38, 140, 224, 120}));
    // Forces the layout pass now, as the layouter gets its content bounds only then. They are in
    // the panel's coordinates and start at the left and top insets.
    panel->layoutIfNeeded();
    ASSERT_FALSE(layouter->laidOut.empty());
    EXPECT_EQ(layouter->laidOut.back(), (Rect{12, 4, 200, 100}));
    driver->settle();
    auto middle = pixelAt(Point{150, 200});
    // Green is the telling channel: white has it in full, the blue surface not at all.
    EXPECT_GT(middle[1], 200); // the white face of the image, not the blue
}

// Goes beyond a touch that merely begins below the panel: the whole tap must reach a control, so
// that its touch-up action fires while the panel is closing. The tap at (60, 700) lies inside the
// button's frame.
TEST_F(ShadowPanelTest, ClosingTapPressesTheButtonBelowUnlessCancelled) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        auto button = std::make_shared<platform::Button>(Rect{20, 680, 120, 44});
        int pressed = 0;
        button->addTargetActionForControlEvents(
            this, [&](platform::Control&, const platform::Event*) { ++pressed; },
            platform::ControlEventTouchUpInside);
        surface->addSubview(button);
        auto panel = makeArrowPanel();
        panel->setCancelTouchWhenAutoDismiss(cancel);
        panel->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(),
                                                        Rect{180, 100, 30, 30}, 0);
        driver->tap(Point{60, 700});
        driver->advance(0.3);
        EXPECT_EQ(pressed, cancel ? 0 : 1);
        EXPECT_EQ(panel->superview(), nullptr);
        // The action refers to this round's counter, so the button must not stay in the surface
        // for the next round.
        button->removeFromSuperview();
    }
}

namespace {
// Closes without animation, so the closing touch removes it at once.
class ShadowQuickPanel : public ShadowProbePanel {
public:
    using ShadowProbePanel::ShadowProbePanel;
    int32_t defaultDismissAnimation() const override { return KSShadowPanelDismissAnimationNone; }
};
} // namespace

// Once the inner scope ends, the surface holds the panel's last owning reference. The unanimated
// dismissal drops it while the touch is still being handled, so the panel must live until that
// handling is done. Afterwards it must be gone, and the touch still passed on or cancelled as set.
TEST_F(ShadowPanelTest, PanelHeldOnlyByItsViewSurvivesItsClosingTouch) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        surface->touches = 0;
        std::weak_ptr<KSShadowPanel> weak;
        {
            auto panel = std::make_shared<ShadowQuickPanel>(
                kShadowRed, 6, KSGSize{0, 4}, 10, platform::Color{0, 0, 0, 0.5}, KSGSize{16, 8},
                KSShadowPanelLayoutModeNextToTarget);
            panel->setCancelTouchWhenAutoDismiss(cancel);
            panel->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(),
                                                            Rect{180, 100, 30, 30}, 0);
            weak = panel;
        }
        driver->tap(Point{20, 700});
        EXPECT_TRUE(weak.expired());
        EXPECT_EQ(surface->touches, cancel ? 0 : 1);
    }
}

// Esc closes the frontmost panel that a touch outside would close, as that
// touch does (its delegate hears it); a panel closing already, or one that
// only its own buttons close, passes the key on.
TEST_F(ShadowPanelTest, EscClosesTheFrontmostPanelATouchOutsideWouldClose) {
    auto log = std::make_shared<ShadowDelegateLog>();
    auto back = makeArrowPanel();
    auto front = makeArrowPanel();
    auto fixed = makeArrowPanel();
    fixed->setEnableAutoDismissWhenTouchOutside(false);
    back->setDelegate(log);
    // Presenting order is stacking order, so the fixed panel is the topmost one and Esc has to
    // skip it to reach the front panel.
    for (const auto& panel : {back, front, fixed})
        panel->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(),
                                                        Rect{180, 100, 30, 30}, 0);
    EXPECT_TRUE(driver->pressKey("\x1b"));
    EXPECT_FALSE(fixed->isDismissing());
    EXPECT_TRUE(front->isDismissing());
    EXPECT_FALSE(back->isDismissing());
    // Still fading: the next Esc goes to the panel behind.
    EXPECT_TRUE(driver->pressKey("\x1b"));
    EXPECT_TRUE(back->isDismissing());
    // Only the back panel has the delegate, so the single entry comes from the second key press;
    // "did" follows when its fade ends.
    EXPECT_EQ(log->events, (std::vector<std::string>{"will"}));
    driver->advance(0.5);
    EXPECT_EQ(front->superview(), nullptr);
    EXPECT_EQ(back->superview(), nullptr);
    EXPECT_EQ(log->events, (std::vector<std::string>{"will", "did"}));
    EXPECT_EQ(front->dismissed, 1);
    EXPECT_EQ(fixed->superview(), surface.get());
    // Only the fixed panel is left, so the key is reported as not handled.
    EXPECT_FALSE(driver->pressKey("\x1b"));
    fixed->dismissWithAnimationCompletion(0, {});
}
