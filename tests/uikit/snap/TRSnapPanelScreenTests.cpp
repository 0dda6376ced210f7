#include <gtest/gtest.h>

#include "ui/Button.h"
#include "uikit/snap/TRSnapTestSupport.h"

using platform::AffineTransform;
using platform::EdgeInsets;
using platform::Rect;
using platform::Size;

namespace {

// The transform animation the panel was asked for last.
std::optional<platform::AnimationRecord> snapLastTransformAnimation(const platform::View& view) {
    std::optional<platform::AnimationRecord> found;
    for (const auto& record : view.animationLog())
        if (record.keyPath == "transform")
            found = record;
    return found;
}

platform::AffineTransform snapTransformOf(const platform::Value& value) {
    const auto& v = value.array();
    if (v.size() != 6)
        return AffineTransform{0, 0, 0, 0, 0, 0};
    return AffineTransform{v[0].doubleValue(), v[1].doubleValue(), v[2].doubleValue(),
                           v[3].doubleValue(), v[4].doubleValue(), v[5].doubleValue()};
}

} // namespace

// A banner screen is as high as its content plus T and B, T being at least
// the screen's top padding, and sits at the top banner position.
TEST_F(TRSnapTest, BannerScreenTakesItsContentsHeight) {
    struct Case {
        const char* name;
        bool tablet;
        EdgeInsets safeArea;
        double height; // max(T, Vt) + 60 + B
    };
    const Case cases[] = {
        {"phone under the status bar", false, {47, 0, 34, 0}, 47 + 60 + 5},
        {"phone without a status bar: T = 4", false, {0, 0, 0, 0}, 4 + 60 + 5},
        {"tablet: the image's 16-point shadow", true, {24, 0, 20, 0}, 24 + 60 + 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow(c.tablet ? Size{600, 500} : Size{390, 844}, c.tablet, c.safeArea);
        auto content = std::make_shared<TRSnapTestContent>(Size{200, 60});
        auto screen = std::make_shared<TRSnapTestScreen>(3, content);
        EXPECT_EQ(screen->layoutPosition(), TRLayoutPositionTopBanner);
        // Before its panel is in a view the screen takes what it is offered.
        EXPECT_EQ(screen->sizeToFitViewport(Rect{0, 0, 390, 844}), (Size{390, 844}));
        host->showChildViewControllerAnimatedCompletion(screen, true, nullptr);
        driver->advance(0.5);
        const double width = window->bounds().width;
        EXPECT_EQ(screen->view()->frame(), (Rect{0, 0, width, c.height}));
        auto panel = screen->snapPanelView();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->panelGroup()->frame(), (Rect{0, 0, width, c.height}));
        EXPECT_EQ(content->frame(), (Rect{4, std::max(4.0, c.safeArea.top), 200, 60}));
        EXPECT_EQ(screen->sizeToFitViewport(Rect{0, 0, width, 900}), (Size{width, c.height}));
        EXPECT_EQ(screen->view()->alpha(), 1);
        EXPECT_EQ(screen->didShowCalls, 1);
    }
}

// Every mode but 3 fills the screen; the screens are dark-content on
// current systems.
TEST_F(TRSnapTest, PositionAndStatusBar) {
    for (int32_t mode : {0, 1, 2, 4, 5, 6}) {
        TRSnapTestScreen screen(mode, nullptr);
        EXPECT_EQ(screen.layoutPosition(), TRLayoutPositionFullWidth) << mode;
    }
    struct Case {
        const char* version;
        platform::StatusBarStyle style;
    };
    const Case cases[] = {{"12.4", platform::StatusBarStyle::Default},
                          {"13.0", platform::StatusBarStyle::DarkContent},
                          {"17.2", platform::StatusBarStyle::DarkContent}};
    for (const auto& c : cases) {
        setDevice(390, false, c.version);
        TRSnapTestScreen screen(1, nullptr);
        EXPECT_EQ(screen.preferredStatusBarStyle(), c.style) << c.version;
    }
}

// Showing runs from the out state to the in state inside the child
// animation, the root staying opaque; hiding runs back and removes the
// screen.
TEST_F(TRSnapTest, ShowAndHideTransitions) {
    struct Case {
        int32_t mode;
        double outAlpha;
        bool slides; // moved by its height, else scaled
        double scale;
    };
    const Case cases[] = {{1, 1, true, 1}, {4, 0, false, 0.618}, {6, 0, false, 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        makeWindow(Size{390, 844}, false, EdgeInsets{47, 0, 34, 0});
        auto content = std::make_shared<TRSnapTestContent>(Size{300, 200});
        auto screen = std::make_shared<TRSnapTestScreen>(c.mode, content);
        screen->loadViewIfNeeded();
        EXPECT_EQ(screen->view()->alpha(), 0);
        EXPECT_FALSE(screen->view()->backgroundColor().has_value());

        host->showChildViewControllerAnimatedCompletion(screen, true, nullptr);
        auto panel = screen->snapPanelView();
        ASSERT_TRUE(panel);
        auto group = panel->panelGroup();
        EXPECT_EQ(screen->view()->alpha(), 1);
        auto shown = snapLastTransformAnimation(*group);
        ASSERT_TRUE(shown);
        const double height = group->bounds().height;
        const AffineTransform out = c.slides ? platform::affineTransformMakeTranslation(0, height)
                                             : platform::affineTransformMakeScale(c.scale, c.scale);
        EXPECT_EQ(snapTransformOf(shown->fromValue), out);
        EXPECT_EQ(snapTransformOf(shown->toValue), (AffineTransform{}));
        EXPECT_EQ(shown->duration, TRBasicViewController::kChildAnimationDuration);
        // Part way: between the two states.
        driver->advance(0.1);
        const AffineTransform now = group->presentationTransform();
        if (c.slides) {
            EXPECT_GT(now.ty, 0);
            EXPECT_LT(now.ty, height);
            EXPECT_EQ(group->presentationAlpha(), 1);
        } else {
            EXPECT_GT(now.a, c.scale);
            EXPECT_LT(now.a, 1);
            EXPECT_GT(group->presentationAlpha(), 0);
            EXPECT_LT(group->presentationAlpha(), 1);
        }
        EXPECT_EQ(screen->didShowCalls, 0);
        driver->advance(0.5);
        EXPECT_EQ(screen->didShowCalls, 1);
        EXPECT_EQ(group->transform(), (AffineTransform{}));
        EXPECT_EQ(group->alpha(), 1);
        if (panel->fullFillBG())
            EXPECT_EQ(panel->fullFillBG()->alpha(), 1);

        group->clearAnimationLog();
        bool hidden = false;
        screen->hideFromParentViewControllerAnimatedCompletion(true, [&] { hidden = true; });
        auto hiding = snapLastTransformAnimation(*group);
        ASSERT_TRUE(hiding);
        EXPECT_EQ(snapTransformOf(hiding->fromValue), (AffineTransform{}));
        EXPECT_EQ(snapTransformOf(hiding->toValue), out);
        EXPECT_EQ(group->alpha(), c.outAlpha);
        EXPECT_EQ(screen->view()->alpha(), 1);
        driver->advance(0.5);
        EXPECT_TRUE(hidden);
        EXPECT_EQ(screen->parentViewController(), nullptr);
        EXPECT_EQ(screen->view()->superview(), nullptr);
        EXPECT_EQ(screen->didShowCalls, 1);
    }
}

// A sheet sliding in while the screen turns keeps sliding to the place the
// new bounds give, because its frame is set apart from its transform.
TEST_F(TRSnapTest, ResizedMidSlideEndsInTheRightPlace) {
    makeWindow(Size{390, 844}, false, EdgeInsets{47, 0, 34, 0});
    auto content = std::make_shared<TRSnapTestContent>(Size{300, 200});
    auto screen = std::make_shared<TRSnapTestScreen>(1, content);
    host->showChildViewControllerAnimatedCompletion(screen, true, nullptr);
    auto group = screen->snapPanelView()->panelGroup();
    // Portrait: 300 + 36 wide, centred; 16 + 200 + 34 high.
    EXPECT_EQ(restingFrame(*group), (Rect{27, 594, 336, 250}));
    driver->advance(0.1);
    ASSERT_FALSE(platform::affineTransformIsIdentity(group->presentationTransform()));

    window->setInterfaceOrientation(platform::InterfaceOrientation::LandscapeLeft);
    window->setWindowSafeAreaInsets(EdgeInsets{0, 47, 21, 47});
    window->setSize(Size{844, 390});
    driver->advance(1.0 / 60);
    // Landscape: the window is now wider than 400, so 400 less 36 and the
    // side paddings are offered (270); centred between the paddings, 16 +
    // 200 + 21 high on the bottom edge.
    const Rect expected{269, 153, 306, 237};
    EXPECT_EQ(restingFrame(*group), expected);
    EXPECT_FALSE(platform::affineTransformIsIdentity(group->presentationTransform()));
    EXPECT_EQ(content->frame(), (Rect{18, 16, 270, 200}));

    driver->advance(0.5);
    EXPECT_EQ(group->transform(), (AffineTransform{}));
    EXPECT_TRUE(platform::affineTransformIsIdentity(group->presentationTransform()));
    EXPECT_EQ(group->frame(), expected);
    EXPECT_EQ(screen->snapPanelView()->fullFillBG()->frame(), (Rect{0, 0, 844, 390}));
    EXPECT_EQ(screen->didShowCalls, 1);
}

// A content that changed size is laid out again, animated for the duration
// given or at once.
TEST_F(TRSnapTest, ContentSizeChangeRelaysTheScreen) {
    struct Case {
        bool animated;
        double duration;
    };
    for (const Case c : {Case{true, 0.3}, Case{false, 0}}) {
        SCOPED_TRACE(c.animated ? "animated" : "at once");
        makeWindow(Size{390, 844}, false, EdgeInsets{47, 0, 34, 0});
        auto content = std::make_shared<TRSnapTestContent>(Size{400, 100});
        auto screen = std::make_shared<TRSnapTestScreen>(1, content);
        host->showChildViewControllerAnimatedCompletion(screen, false, nullptr);
        driver->settle();
        auto group = screen->snapPanelView()->panelGroup();
        EXPECT_EQ(group->frame(), (Rect{15, 694, 360, 150}));
        group->clearAnimationLog();

        content->wanted = Size{400, 300};
        screen->handlePanelContentViewSizeChangeAnimatedWithDuration(c.animated, c.duration);
        EXPECT_EQ(group->frame(), (Rect{15, 494, 360, 350}));
        EXPECT_EQ(content->frame(), (Rect{18, 16, 324, 300}));
        bool boundsAnimated = false;
        for (const auto& record : group->animationLog()) {
            if (record.keyPath == "bounds") {
                boundsAnimated = true;
                EXPECT_EQ(record.duration, c.duration);
            }
        }
        EXPECT_EQ(boundsAnimated, c.animated);
        EXPECT_EQ(group->hasRunningAnimations(), c.animated);
        driver->advance(0.5);
        EXPECT_FALSE(group->hasRunningAnimations());
    }
}

// A banner whose content changes height takes the new height: its screen,
// its panel and the host's top padding follow, at once or animated, and a
// touch on the grown part reaches the banner, not the screen under it.
TEST_F(TRSnapTest, BannerFollowsItsContentsNewHeight) {
    struct Case {
        const char* name;
        double newHeight;
        bool animated;
    };
    const Case cases[] = {
        {"grows at once", 160, false},
        {"grows animated", 160, true},
        {"shrinks at once", 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeWindow(Size{390, 844}, false, EdgeInsets{47, 0, 34, 0});
        auto content = std::make_shared<TRSnapTestContent>(Size{200, 60});
        auto screen = std::make_shared<TRSnapTestScreen>(3, content);
        host->showChildViewControllerAnimatedCompletion(screen, true, nullptr);
        driver->advance(0.5);
        ASSERT_EQ(screen->view()->frame(), (Rect{0, 0, 390, 47 + 60 + 5}));

        content->wanted = Size{200, c.newHeight};
        screen->handlePanelContentViewSizeChangeAnimatedWithDuration(c.animated, 0.3);
        EXPECT_EQ(screen->view()->hasRunningAnimations(), c.animated);
        driver->advance(0.5);
        const double height = 47 + c.newHeight + 5;
        EXPECT_EQ(screen->view()->frame(), (Rect{0, 0, 390, height}));
        EXPECT_EQ(screen->snapPanelView()->panelGroup()->frame(), (Rect{0, 0, 390, height}));
        EXPECT_EQ(content->frame(), (Rect{4, 47, 200, c.newHeight}));
        EXPECT_DOUBLE_EQ(host->contentPaddingTop(), height);
        const platform::Point inBanner{300, height - 8};
        auto hit = window->hitTest(inBanner, nullptr);
        ASSERT_TRUE(hit);
        EXPECT_TRUE(hit->isDescendantOfView(screen->view().get())) << hit->className();
    }
}

// The panel's content takes touches; the sheet shows white over the dimmed
// backdrop.
TEST_F(TRSnapTest, SheetTakesTouchesAndDrawsOverItsBackdrop) {
    makeWindow(Size{390, 844}, false, EdgeInsets{47, 0, 34, 0});
    auto content = std::make_shared<TRSnapTestContent>(Size{400, 100});
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setFrame(Rect{0, 0, 300, 44});
    int taps = 0;
    button->addTargetActionForControlEvents(
        &taps, [&](platform::Control&, const platform::Event*) { ++taps; },
        platform::ControlEventTouchUpInside);
    content->addSubview(button);
    auto screen = std::make_shared<TRSnapTestScreen>(1, content);
    host->showChildViewControllerAnimatedCompletion(screen, true, nullptr);
    driver->advance(0.5);
    const Rect sheet = screen->snapPanelView()->panelGroup()->frame();
    ASSERT_EQ(sheet, (Rect{15, 694, 360, 150}));
    const Rect target = button->convertRectToView(button->bounds(), nullptr);
    driver->tap(platform::Point{target.x + 20, target.y + 20});
    EXPECT_EQ(taps, 1);

    auto bitmap = driver->render();
    ASSERT_TRUE(bitmap);
    const double scale = 2;
    // Backdrop: black at 0.7 over the white host.
    auto dim = platform::pixelAt(*bitmap, uint32_t(100 * scale), uint32_t(300 * scale));
    EXPECT_NEAR(dim.r, 77, 3);
    EXPECT_EQ(dim.r, dim.b);
    // The sheet's body, below the button.
    auto body = platform::pixelAt(*bitmap, uint32_t(195 * scale), uint32_t(820 * scale));
    EXPECT_GE(body.r, 250);
    EXPECT_GE(body.g, 250);
    // Its shadow, above the body's top edge: darker than the body, lighter
    // than black.
    auto shade = platform::pixelAt(*bitmap, uint32_t(195 * scale), uint32_t((694 + 8) * scale));
    EXPECT_LT(shade.r, dim.r);
}

// Every panel with a shadow image draws its white body behind the content:
// at the content's centre (the test content draws nothing) and in the
// content padding beside it; just outside the body, on the side that faces
// the screen, its shadow is darker than what lies beyond the panel (the
// phone banner's rule, its last point, darker than its body). The host is
// grey so that neither it nor the backdrop can pass for the body.
TEST_F(TRSnapTest, PanelsDrawTheirBodyBehindTheirContent) {
    enum Edge { AboveBody, BelowBody, LastPoint };
    struct Case {
        const char* name;
        int32_t mode;
        bool tablet;
        Edge edge;
    };
    // clang-format off
    const Case cases[] = {
        {"sheet over blur", 0, false, AboveBody},
        {"sheet over dim", 1, false, AboveBody},
        {"viewport", 2, false, BelowBody},
        {"phone banner", 3, false, LastPoint},
        {"tablet banner", 3, true, BelowBody},
        {"card", 4, false, BelowBody},
        {"card alike", 5, true, BelowBody},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostBackground = platform::Color{0.5, 0.5, 0.5, 1};
        makeWindow(c.tablet ? Size{600, 500} : Size{390, 844}, c.tablet,
                   c.tablet ? EdgeInsets{24, 0, 20, 0} : EdgeInsets{47, 0, 34, 0});
        auto content = std::make_shared<TRSnapTestContent>(Size{200, 60});
        auto screen = std::make_shared<TRSnapTestScreen>(c.mode, content);
        host->showChildViewControllerAnimatedCompletion(screen, true, nullptr);
        driver->advance(0.5);
        auto panel = screen->snapPanelView();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->panelGroupBG()) << "no shadow image in the bundle";
        auto bitmap = driver->render();
        ASSERT_TRUE(bitmap);
        auto pixel = [&](double x, double y) {
            return platform::pixelAt(*bitmap, uint32_t(x * 2), uint32_t(y * 2));
        };
        auto expectWhite = [&](double x, double y, const char* where) {
            const auto px = pixel(x, y);
            EXPECT_TRUE(px.r >= 250 && px.g >= 250 && px.b >= 250)
                << where << ": " << int(px.r) << ", " << int(px.g) << ", " << int(px.b);
        };

        const Rect inner = content->convertRectToView(content->bounds(), nullptr);
        const double midX = inner.x + inner.width / 2;
        const double midY = inner.y + inner.height / 2;
        expectWhite(midX, midY, "content centre");
        expectWhite(inner.x - panel->panelGroupContentPadding().left / 2, midY, "content padding");

        const Rect group =
            panel->panelGroup()->convertRectToView(panel->panelGroup()->bounds(), nullptr);
        const EdgeInsets shadow = panel->panelGroupBGShadowPadding();
        const double groupBottom = group.y + group.height;
        double edgeY = groupBottom - 0.5;
        if (c.edge == AboveBody)
            edgeY = group.y + shadow.top - 2;
        else if (c.edge == BelowBody)
            edgeY = groupBottom - shadow.bottom + 2;
        double beyondY = groupBottom + 20;
        if (c.edge == AboveBody)
            beyondY = group.y - 20;
        else if (c.edge == LastPoint)
            beyondY = groupBottom - 3;
        const auto edge = pixel(midX, edgeY);
        const auto beyond = pixel(midX, beyondY);
        EXPECT_LT(edge.r + 3, beyond.r) << int(edge.r) << " beside " << int(beyond.r);
        closeWindow();
    }
}
