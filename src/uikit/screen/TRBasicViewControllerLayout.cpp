/*
 * Works out the frames of everything on the screen from top to bottom. Children are measured first
 * for the space that panels and banners claim; safe area, keyboard, header and footer then shrink
 * or pad the rest; the content takes what is left, and a second pass places the children with the
 * same numbers. The padding fields are rewritten step by step, so the order matters: the footer is
 * measured with what the header left. Further down are a child screen's default size, frame and
 * fades, and the mask over the content.
 */
#include <algorithm>

#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/screen/TRScreenWindow.h"

// The screen's own layout pass: header, content and footer around the
// child screens at their positions, then the children themselves.

namespace {

bool trLayoutChildTakesPart(platform::ViewController& vc, TRChildViewController** child) {
    *child = dynamic_cast<TRChildViewController*>(&vc);
    return vc.isViewLoaded() && *child && !(*child)->skipWhileLayoutInSuperView();
}

} // namespace

// Any other view gets true with nothing laid out here; the screen's own view gets the result of
// layoutSubviews, which is false on every path.
bool TRBasicViewController::layoutSubviewsOfView(platform::View& v) {
    if (&v == viewIfLoaded().get())
        return layoutSubviews();
    return true;
}

bool TRBasicViewController::layoutSubviews() {
    auto root = viewIfLoaded();
    if (!root)
        return false;
    const platform::Rect b = root->bounds();
    if (b.width < 1 || b.height < 1)
        return false;
    const double W = b.width;
    const double H = b.height;
    auto scroll = std::dynamic_pointer_cast<platform::ScrollView>(contentView_);
    const bool scrollable = scroll && scroll->isScrollEnabled();

    double L = 0, R = 0, T = 0, BB = 0;
    // Several children at one position do not add up; the largest claim counts.
    for (const auto& vc : childViewControllers()) {
        TRChildViewController* child = nullptr;
        if (!trLayoutChildTakesPart(*vc, &child))
            continue;
        const platform::Size s = child->sizeToFitViewport(b);
        switch (child->layoutPosition()) {
        case TRLayoutPositionLeftPanel:
            L = std::max(L, s.width);
            break;
        case TRLayoutPositionRightPanel:
            R = std::max(R, s.width);
            break;
        case TRLayoutPositionTopBanner:
            T = std::max(T, s.height);
            break;
        case TRLayoutPositionBottomBanner:
            BB = std::max(BB, s.height);
            break;
        default:
            break;
        }
    }
    L = std::min(L, W);
    R = std::min(R, W);
    T = std::min(T, H);
    BB = std::min(BB, H);

    double g = 0;
    if (layoutPosition() == TRLayoutPositionRightPanel && contentGapLine_) {
        contentGapLine_->setFrame(platform::Rect{b.x, b.y, 2, H});
        g = 2;
    }
    // On a phone in portrait the content keeps its full width and a right panel covers it.
    // Elsewhere the panel takes its share: 1024 with R at 400 leaves 624. L only shifts the
    // content, which pushes its far side out of view.
    const double CW = TRScreenIsPhoneInPortrait() ? W : std::max(W - R - g, 0.0);
    const double CX = b.x + g + L;
    double top = b.y;
    double bottom = b.maxY();

    const platform::EdgeInsets insets = root->safeAreaInsets();
    paddingTop_ = insets.top;
    paddingBottom_ = std::max(insets.bottom, BB);
    paddingLeft_ = insets.left;
    paddingRight_ = insets.right;
    if (keyboardEnd_) {
        platform::Rect kb = keyboardEnd_->height > 0 && root->window()
                                ? root->convertRectFromView(*keyboardEnd_, root->window())
                                : *keyboardEnd_;
        // The overlap counts from the keyboard's top edge: a root ending at 800 and a keyboard
        // starting at 500 give 300. It replaces a smaller bottom padding instead of adding to it,
        // since both cover the same strip.
        if (kb.height > 0)
            paddingBottom_ = std::max(paddingBottom_, std::max(b.maxY() - kb.y, 0.0));
    }

    if (headerView_) {
        headerView_->setContentPaddingTop(paddingTop_);
        headerView_->setContentPaddingLeft(insets.left);
        headerView_->setContentPaddingRight(insets.right);
        const double h = headerView_->heightThatFitsBoundSize(
            platform::Size{CW, std::max(H - paddingBottom_, 0.0)});
        // The header also covers the top padding. With padding 20, height 44 and shadow 4 it is 64
        // tall: floating, it leaves the content at the top, padded by 64; otherwise the content
        // starts at 60 with a padding of 4, so that it runs on under the shadow.
        const double HH = h + paddingTop_;
        if (headerView_->isVisible() && h > 0) {
            headerView_->setFrame(platform::Rect{CX, top, CW, HH});
            if (headerView_->isFloating()) {
                paddingTop_ = HH;
            } else {
                const double shadow = headerView_->shadowHeight();
                paddingTop_ = shadow;
                top += HH - shadow;
            }
        } else {
            headerView_->setFrame(platform::Rect{CX, top - HH, CW, HH});
        }
    }
    // The banner lies over the content in the same strip as this padding, so the larger of the two
    // is enough.
    paddingTop_ = std::max(paddingTop_, T);

    if (footerView_) {
        const double h = footerView_->heightThatFitsBoundSize(
            platform::Size{CW - paddingLeft_ - paddingRight_,
                           std::max(H - paddingBottom_ - top - paddingTop_, 0.0)});
        // With height 50 and padding 34 the footer is 84 tall. Floating, it leaves the bottom edge
        // alone and pads the content by 84; otherwise it lifts the edge by 84 and no bottom
        // padding remains.
        const double FH = h + paddingBottom_;
        if (footerView_->isVisible() && h > 0) {
            footerView_->setPaddingBottom(paddingBottom_);
            footerView_->setFrame(platform::Rect{CX, bottom - FH, CW, FH});
            if (footerView_->isFloating()) {
                paddingBottom_ = std::max(paddingBottom_, FH);
            } else {
                paddingBottom_ = std::max(paddingBottom_ - FH, 0.0);
                bottom -= FH;
            }
        } else {
            footerView_->setFrame(platform::Rect{CX, bottom, CW, FH});
        }
    }

    const double CH = std::max(bottom - top, 0.0);
    if (scrollable) {
        if (enableAdjustsScrollViewInsets()) {
            scroll->setContentInset(platform::EdgeInsets{paddingTop_, 0, paddingBottom_, 0});
            scroll->setScrollIndicatorInsets(
                platform::EdgeInsets{paddingTop_, 0, paddingBottom_, 0});
        }
        handleLayoutContentAtScrollable(platform::Rect{CX, top, CW, CH}, true);
        layoutAutoFitFooterLabelInScrollableContentView(*scroll);
    } else if (contentView_) {
        handleLayoutContentAtScrollable(platform::Rect{CX, top, CW, CH}, false);
    }

    if (busyScreen_ && busyScreen_->superview()) {
        auto window = TRScreenWindow();
        if (window && busyScreen_->superview() == window.get())
            busyScreen_->setFrame(window->bounds());
        else
            busyScreen_->setFrame(busyScreen_->superview()->bounds());
    }

    layoutChildrenSecondPass(b, CX, CW, top, CH, g, R);

    if (auto presented = presentedViewController()) {
        if (presented->isViewLoaded() &&
            presented->modalPresentationStyle() != platform::ModalPresentationStyle::Popover &&
            presented->className() != "KSPopAlertController")
            presented->viewIfLoaded()->setFrame(b);
    }
    return false;
}

// Skipped children are placed here too, as the flag only takes them out of the measuring. That is
// how a right panel waits outside the edge before it slides in.
void TRBasicViewController::layoutChildrenSecondPass(const platform::Rect& b, double cx, double cw,
                                                     double top, double ch, double g, double r) {
    for (const auto& vc : childViewControllers()) {
        if (!vc->isViewLoaded())
            continue;
        auto* child = dynamic_cast<TRChildViewController*>(vc.get());
        if (!child) {
            vc->viewIfLoaded()->setFrame(
                platform::Rect{b.x + g, b.y, std::max(b.maxX() - b.x - g, 0.0), b.height});
            continue;
        }
        switch (child->layoutPosition()) {
        case TRLayoutPositionRightPanel:
            child->layoutViewInViewport(
                platform::Rect{b.maxX() - r, b.y, child->sizeToFitViewport(b).width, b.height});
            if (contentViewMask_)
                contentViewMask_->setFrame(platform::Rect{cx, b.y, cw, b.height});
            break;
        case TRLayoutPositionLeftPanel:
            child->layoutViewInViewport(
                platform::Rect{b.x + g, b.y, child->sizeToFitViewport(b).width, b.height});
            if (contentViewMask_)
                contentViewMask_->setFrame(platform::Rect{cx, b.y, r + cw, b.height});
            break;
        case TRLayoutPositionTopBanner:
            child->layoutViewInViewport(platform::Rect{cx, top, cw, ch});
            break;
        case TRLayoutPositionFullWidth:
            child->layoutViewInViewport(
                platform::Rect{b.x + g, b.y, std::max(b.maxX() - b.x - g, 0.0), b.height});
            break;
        default:
            // Also takes the bottom banner, which layoutViewInViewport moves to the lower end of
            // this column.
            child->layoutViewInViewport(platform::Rect{cx, b.y, cw, b.height});
            break;
        }
        // Deferred layout would run after the animation block and make the inner views jump
        // instead of moving along.
        if (isAnimating_)
            vc->viewIfLoaded()->layoutIfNeeded();
    }
    if (isAnimating_) {
        if (headerView_)
            headerView_->layoutIfNeeded();
        if (footerView_)
            footerView_->layoutIfNeeded();
        if (contentView_)
            contentView_->layoutIfNeeded();
    }
}

void TRBasicViewController::layoutAutoFitFooterLabelInScrollableContentView(
    platform::View& contentView) {
    auto label = autoFitFooterLabelForScrollableContent();
    // Works only for a label inside a holder that is a direct subview of the content view.
    if (!label || !label->superview() || label->superview()->superview() != &contentView)
        return;
    auto* holder = label->superview();
    platform::Rect f = label->frame();
    // Keeps the right margin equal to the left: a holder 320 wide with the label at x = 15 gives
    // 290.
    const double wanted = holder->bounds().width - 2 * f.x;
    if (std::abs(f.width - wanted) > 1) {
        f.width = wanted;
        label->setFrame(f);
    }
    platform::Size fit = label->sizeThatFits(platform::Size{f.width, 1e9});
    label->setFrame(platform::Rect{f.x, f.y, f.width, fit.height});
    holder->setFrame(platform::Rect{0, 0, contentView.bounds().width, label->frame().maxY()});
    if (auto* scroll = dynamic_cast<platform::ScrollView*>(&contentView))
        scroll->setContentSize(platform::Size{holder->bounds().width, holder->bounds().height});
}

void TRBasicViewController::handlerStatusFrameChangeNotification() {
    if (auto v = viewIfLoaded())
        v->setNeedsLayout();
}

platform::Size TRBasicViewController::sizeToFitViewport(const platform::Rect& viewport) {
    switch (layoutPosition()) {
    case TRLayoutPositionLeftPanel:
        return platform::Size{kLeftPanelWidth, viewport.height};
    case TRLayoutPositionRightPanel: {
        const double w = TRScreenWindowWidth();
        // Measured against the window, not the viewport: 320 takes the full width, 375 and 768
        // give 320, 1024 gives 400. The extra 0.1 absorbs rounding in the window's width.
        const double width = w <= 320.1 ? w : (w <= 768.1 ? 320 : 400);
        return platform::Size{width, viewport.height};
    }
    default:
        return platform::Size{viewport.width, viewport.height};
    }
}

void TRBasicViewController::layoutViewInViewport(const platform::Rect& viewport) {
    auto root = view();
    root->setFrame(viewport);
    // The default size of a banner is the full viewport height, so a banner screen has to override
    // sizeToFitViewport to be lower. A bottom banner 60 high in a viewport ending at 800 starts at
    // 740.
    if (layoutPosition() == TRLayoutPositionTopBanner) {
        const double h = sizeToFitViewport(viewport).height;
        root->setFrame(platform::Rect{viewport.x, viewport.y, viewport.width, h});
    } else if (layoutPosition() == TRLayoutPositionBottomBanner) {
        const double h = sizeToFitViewport(viewport).height;
        root->setFrame(platform::Rect{viewport.x, viewport.maxY() - h, viewport.width, h});
    }
}

void TRBasicViewController::handleShowViewInSuperViewAnimationForScene(int32_t scene) {
    if (layoutPosition() == TRLayoutPositionLeftPanel)
        return;
    if (scene == TRAnimationSceneBefore)
        view()->setAlpha(0);
    else if (scene == TRAnimationSceneInside)
        view()->setAlpha(1);
}

// Alpha stays at 0 afterwards; the inside scene of the next show brings it back to 1.
void TRBasicViewController::handleHideViewFromSuperViewAnimationForScene(int32_t scene) {
    if (layoutPosition() == TRLayoutPositionLeftPanel)
        return;
    if (scene == TRAnimationSceneInside)
        view()->setAlpha(0);
}

// ---- Content mask

void TRBasicViewController::loadContentMaskViewWithInitAlphaDelegate(
    double alpha, const std::shared_ptr<TRCommonMaskViewDelegate>& delegate) {
    // A mask already there is kept, with its first delegate and its present alpha.
    if (contentViewMask_)
        return;
    contentViewMask_ = std::make_shared<TRCommonMaskView>(platform::Color{0, 0, 0, 0.5}, delegate);
    contentViewMask_->setAlpha(alpha);
    view()->addSubview(contentViewMask_);
}

void TRBasicViewController::unloadContentMaskView() {
    if (!contentViewMask_)
        return;
    contentViewMask_->removeFromSuperview();
    contentViewMask_.reset();
}

// Runs on the panel that was given as delegate, not on the host that owns the mask, so the
// position and parent tested here are the panel's.
void TRBasicViewController::maskViewDidTapped(TRCommonMaskView& mask) {
    (void)mask;
    if (parentViewController() && layoutPosition() == TRLayoutPositionLeftPanel)
        hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}
