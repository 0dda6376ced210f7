/*
 * Builds a screen's snap panel once, connects it to the screen as its delegate, and then keeps its
 * frame, size and transition state in step with the screen. loadContentView makes the panel and
 * keeps only a weak reference to it, so the later steps test for a missing panel. Layout passes
 * hand the panel a frame, and the panel asks back for the screen's paddings through the delegate
 * methods. Show and hide scenes move the panel between its two end states, while a content size
 * change runs the layout again, through the host first for a banner.
 */
#include "uikit/snap/TRBasicSnapPanelViewController.h"

#include "foundation/runtime/KSDevice.h"
#include "uikit/panel/TRBasicPanelController.h"

TRBasicSnapPanelViewController::TRBasicSnapPanelViewController() = default;

TRBasicSnapPanelViewController::~TRBasicSnapPanelViewController() = default;

// Does nothing more once a content view exists, whether the base or an earlier call set it, so a
// second panel is never built over the first.
void TRBasicSnapPanelViewController::loadContentView() {
    TRBasicViewController::loadContentView();
    if (contentView())
        return;
    auto self = sharedScreen();
    // The aliasing shared_ptr shares ownership with the screen but points at its delegate base.
    // The panel keeps only a weak reference to it, so screen and panel do not hold each other
    // alive. Without a shared screen the delegate is null and the panel uses zero paddings.
    auto delegate = self ? std::shared_ptr<TRBasicSnapPanelViewDelegate>(
                               self, static_cast<TRBasicSnapPanelViewDelegate*>(this))
                         : nullptr;
    auto panel = TRBasicSnapPanelView::initWithModeContentViewDelegate(
        defaultSnapPanelViewMode(), panelContentView(), delegate);
    // Null when panelContentView() gives no view, as in this base, or one that does not adopt
    // KSContentView. The screen then stays without a panel.
    if (!panel)
        return;
    panel->setUserInteractionEnabled(true);
    snapPanelView_ = panel;
    // The local pointer keeps the panel alive up to here, since snapPanelView_ is weak; from now
    // on the screen holds it.
    setContentView(panel);
}

void TRBasicSnapPanelViewController::loadView() {
    TRBasicViewController::loadView();
    // Must follow the base call, as view() is dereferenced here.
    TRBasicPanelController::prepareRootView(*view());
}

int32_t TRBasicSnapPanelViewController::layoutPosition() const {
    return defaultSnapPanelViewMode() == TRSnapPanelViewModeTopBanner ? TRLayoutPositionTopBanner
                                                                      : TRLayoutPositionFullWidth;
}

platform::Size TRBasicSnapPanelViewController::sizeToFitViewport(const platform::Rect& viewport) {
    const platform::Size size{viewport.width, viewport.height};
    auto panel = snapPanelView();
    // Only a banner whose panel already sits in a superview is measured. Otherwise the whole
    // viewport is the answer, so a 320 by 480 viewport gives 320 by 480.
    if (defaultSnapPanelViewMode() == TRSnapPanelViewModeTopBanner && panel && panel->superview())
        return panel->sizeThatFits(size);
    return size;
}

void TRBasicSnapPanelViewController::handleLayoutContentAtScrollable(const platform::Rect& rect,
                                                                     bool scrollable) {
    auto panel = snapPanelView();
    // If the content view is something other than the panel, the base lays it out.
    if (panel && panel == contentView()) {
        // A new frame lays the panel out by itself; an unchanged one is laid
        // out again all the same, as the paddings may have changed.
        const platform::Rect before = panel->frame();
        panel->setFrame(rect);
        if (panel->frame() == before)
            panel->layoutContentInBounds();
        return;
    }
    TRBasicViewController::handleLayoutContentAtScrollable(rect, scrollable);
}

// Before puts the panel in its out state and Inside brings it in, so the change between the two is
// what shows. The screen's own view stays at alpha 1 throughout.
void TRBasicSnapPanelViewController::handleShowViewInSuperViewAnimationForScene(int32_t scene) {
    auto panel = snapPanelView();
    if (scene == TRAnimationSceneBefore) {
        view()->setAlpha(1);
        if (panel)
            panel->animationTransitOut();
    } else if (scene == TRAnimationSceneInside) {
        view()->setAlpha(1);
        if (panel)
            panel->animationTransitIn();
    } else if (scene == TRAnimationSceneAfter) {
        handleDidShowInParentViewController();
    }
}

// The show sequence reversed: the panel starts from its in state and goes out. The After scene has
// no step here.
void TRBasicSnapPanelViewController::handleHideViewFromSuperViewAnimationForScene(int32_t scene) {
    auto panel = snapPanelView();
    if (scene == TRAnimationSceneBefore) {
        view()->setAlpha(1);
        if (panel)
            panel->animationTransitIn();
    } else if (scene == TRAnimationSceneInside) {
        view()->setAlpha(1);
        if (panel)
            panel->animationTransitOut();
    }
}

void TRBasicSnapPanelViewController::relayoutForContentSizeChange() {
    // A banner's height is the host's to give (from this screen's
    // sizeToFitViewport): its own pass alone would keep the old height and
    // cut the content to it.
    if (layoutPosition() == TRLayoutPositionTopBanner)
        if (auto* host = dynamic_cast<TRBasicViewController*>(parentViewController()))
            host->layoutSubviews();
    // Runs for a banner too, after the host's pass, so the panel is laid out in the frame the host
    // has just given.
    layoutSubviews();
}

void TRBasicSnapPanelViewController::handlePanelContentViewSizeChangeAnimatedWithDuration(
    bool animated, double duration) {
    if (!animated) {
        relayoutForContentSizeChange();
        return;
    }
    // The block holds the screen weakly and does nothing if the screen is gone when it runs.
    std::weak_ptr<TRBasicSnapPanelViewController> weak = selfAs<TRBasicSnapPanelViewController>();
    platform::View::animateWithDurationAnimations(duration, [weak] {
        if (auto self = weak.lock())
            self->relayoutForContentSizeChange();
    });
}

platform::StatusBarStyle TRBasicSnapPanelViewController::preferredStatusBarStyle() const {
    // DarkContent came with iOS 13, so version 12 gets Default.
    return KSDevice::currentDevice1stVersion() >= 13 ? platform::StatusBarStyle::DarkContent
                                                     : platform::StatusBarStyle::Default;
}

platform::EdgeInsets
TRBasicSnapPanelViewController::viewportPaddingForSnapPanelView(TRBasicSnapPanelView& view) {
    (void)view;
    // The order is top, left, bottom, right. The values are read at each call, so the next panel
    // layout picks up changed paddings.
    return platform::EdgeInsets{contentPaddingTop(), contentPaddingLeft(), contentPaddingBottom(),
                                contentPaddingRight()};
}

std::shared_ptr<KSImage>
TRBasicSnapPanelViewController::fullscreenImageForSnapPanelView(TRBasicSnapPanelView& view) {
    (void)view;
    // A subclass in mode 6, the default mode, overrides this to put an image behind its panel.
    return nullptr;
}
