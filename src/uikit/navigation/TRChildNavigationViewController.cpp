/*
 * Gives a nested navigation stack a size and frame that depend on its layout position. The stored
 * position drives both: setLayoutPosition, viewDidLoad and a right-panel layout lead to
 * updateGapLineView, which adds or drops a thin black line at the left edge, while
 * sizeToFitViewport and layoutViewInViewport choose the size and place. The position may be set
 * before or after the view loads.
 */
#include "uikit/navigation/TRChildNavigationViewController.h"

#include <algorithm>

#include "foundation/runtime/KSDevice.h"
#include "uikit/screen/TRScreenWindow.h"

TRChildNavigationViewController::TRChildNavigationViewController() {
    setNavigationBarHidden(true);
    setToolbarHidden(true);
}

TRChildNavigationViewController::TRChildNavigationViewController(
    const std::shared_ptr<platform::ViewController>& root)
    : platform::NavigationController(root) {
    setNavigationBarHidden(true);
    setToolbarHidden(true);
}

void TRChildNavigationViewController::setLayoutPosition(int32_t position) {
    position_ = position;
    if (isViewLoaded())
        updateGapLineView();
}

void TRChildNavigationViewController::viewDidLoad() {
    platform::NavigationController::viewDidLoad();
    updateGapLineView();
}

void TRChildNavigationViewController::updateGapLineView() {
    // Asking for viewIfLoaded keeps a position change from loading the view early; viewDidLoad
    // calls again once there is one.
    auto v = viewIfLoaded();
    if (!v)
        return;
    if (position_ != TRLayoutPositionRightPanel) {
        if (gapLine_)
            gapLine_->removeFromSuperview();
        return;
    }
    if (!gapLine_) {
        gapLine_ = std::make_shared<platform::View>();
        gapLine_->setBackgroundColor(platform::Color{0, 0, 0, 1});
        gapLine_->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                                      platform::ViewAutoresizingFlexibleHeight);
    }
    // Views added later would cover the line, so a line already in place is raised to the front.
    if (gapLine_->superview() != v.get())
        v->addSubview(gapLine_);
    else
        v->bringSubviewToFront(gapLine_.get());
    const platform::Rect b = v->bounds();
    gapLine_->setFrame(platform::Rect{b.x, b.y, 1, b.height});
}

platform::StatusBarStyle TRChildNavigationViewController::preferredStatusBarStyle() const {
    const auto& children = viewControllers();
    // The top screen of the stack decides; an empty stack has no back(), so the base class
    // answers.
    if (!children.empty())
        return children.back()->preferredStatusBarStyle();
    return platform::NavigationController::preferredStatusBarStyle();
}

platform::Size TRChildNavigationViewController::sizeToFitViewport(const platform::Rect& viewport) {
    // On a phone held sideways, a window 667 wide gives 320 and one 812 wide gives min(400, 812) =
    // 400; upright, the panel takes the full width.
    if (position_ == TRLayoutPositionRightPanel) {
        const double w = TRScreenWindowWidth();
        double width;
        if (!KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch())
            width = std::min(400.0, w);
        else if (TRScreenIsPhoneInPortrait())
            width = w;
        else
            width = w <= 768.1 ? 320 : std::min(400.0, w);
        return platform::Size{width, viewport.height};
    }
    if (position_ == TRLayoutPositionLeftPanel)
        return platform::Size{256, viewport.height};
    return platform::Size{viewport.width, viewport.height};
}

void TRChildNavigationViewController::layoutViewInViewport(const platform::Rect& viewport) {
    auto v = view();
    v->setFrame(viewport);
    if (position_ == TRLayoutPositionTopBanner) {
        const double h = sizeToFitViewport(viewport).height;
        v->setFrame(platform::Rect{viewport.x, viewport.y, viewport.width, h});
    } else if (position_ == TRLayoutPositionBottomBanner) {
        const double h = sizeToFitViewport(viewport).height;
        // Subtracting h from the lower edge keeps the banner at the bottom: an override answering
        // 100 in a viewport from 0 to 800 gives y 700.
        v->setFrame(platform::Rect{viewport.x, viewport.maxY() - h, viewport.width, h});
    } else if (position_ == TRLayoutPositionRightPanel) {
        updateGapLineView();
    }
}

bool TRChildNavigationViewController::layoutSubviews() {
    if (auto v = viewIfLoaded())
        v->setNeedsLayout();
    return false;
}
