/*
 * Docks the rows, a line and the tools in one box against the left or right edge of the viewport
 * and moves it in and out with a shadow image beside it. The base class sets the order: it adds
 * the views, lays them out and then starts the animation, calling the overrides here for each
 * step. slideDirection_ picks the edge for layout, shadow and reported width, while
 * oppersiteAnimation_ picks the way of travel and the fade. A layout has to come before a slide,
 * since the distance is the width the box was given.
 */
#include "app/overlay/TROnMapOverlaySliderViewController.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kSliderDuration = 0.25;
// A viewport needs this much beside the box for the box to keep its width.
constexpr double kSliderRoomBeside = 150;
// Kept free on both sides of the tools, on top of any margin at the box's own edge.
constexpr double kSliderToolSideGap = 8;

// The close button can be shown or hidden once initializeData has built it, and initializeData
// itself ends by hiding it, so the caller's choice is applied to the finished slider.
std::shared_ptr<TROnMapOverlaySliderViewController>
sliderMade(int64_t contentType, const std::shared_ptr<TRItem>& item, bool showCloseButton,
           const std::shared_ptr<TROnMapOverlayViewController::Delegate>& delegate) {
    auto slider = TROnMapOverlayViewController::make<TROnMapOverlaySliderViewController>(
        int32_t(contentType), item, delegate);
    slider->setCloseButtonHidden(!showCloseButton);
    slider->reloadAllData();
    return slider;
}

} // namespace

// By the time the base destructor runs, its call to deallocSubViews reaches the base version and
// no longer the override here, so the box and the shadow have to be taken out in this destructor.
TROnMapOverlaySliderViewController::~TROnMapOverlaySliderViewController() {
    // Dropped while shown: its views leave the screen with it.
    if (slideBox_)
        slideBox_->removeFromSuperview();
    if (slideShadow_)
        slideShadow_->removeFromSuperview();
}

std::shared_ptr<TROnMapOverlaySliderViewController>
TROnMapOverlaySliderViewController::slideControllerForItemDelegate(
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<Delegate>& delegate) {
    auto slider = make<TROnMapOverlaySliderViewController>(TROnMapOverlayContentTypeItem, item,
                                                           delegate);
    slider->reloadAllData();
    return slider;
}

std::shared_ptr<TROnMapOverlaySliderViewController>
TROnMapOverlaySliderViewController::slideControllerForContentTypeShowCloseButtonDelegate(
    int64_t contentType, bool showCloseButton, const std::shared_ptr<Delegate>& delegate) {
    return sliderMade(contentType, nullptr, showCloseButton, delegate);
}

std::shared_ptr<TROnMapOverlaySliderViewController>
TROnMapOverlaySliderViewController::slideControllerForContentTypeItemShowCloseButtonDelegate(
    int64_t contentType, const std::shared_ptr<TRItem>& item, bool showCloseButton,
    const std::shared_ptr<Delegate>& delegate) {
    return sliderMade(contentType, item, showCloseButton, delegate);
}

void TROnMapOverlaySliderViewController::presentInViewViewportTargetRect(
    const std::shared_ptr<platform::View>& view, const platform::Rect& viewport,
    const platform::Rect& targetRect) {
    // An earlier opposite step leaves the flag set, so the plain form clears it. This comes before
    // the base call because the animation may start inside that call and reads the flag at once.
    oppersiteAnimation_ = false;
    TROnMapOverlayViewController::presentInViewViewportTargetRect(view, viewport, targetRect);
}

void TROnMapOverlaySliderViewController::dismiss() {
    oppersiteAnimation_ = false;
    TROnMapOverlayViewController::dismiss();
}

void TROnMapOverlaySliderViewController::oppersitePresentInViewViewportTargetRect(
    const std::shared_ptr<platform::View>& view, const platform::Rect& viewport,
    const platform::Rect& targetRect) {
    oppersiteAnimation_ = true;
    TROnMapOverlayViewController::presentInViewViewportTargetRect(view, viewport, targetRect);
}

void TROnMapOverlaySliderViewController::oppersiteDismiss() {
    oppersiteAnimation_ = true;
    TROnMapOverlayViewController::dismiss();
}

std::string TROnMapOverlaySliderViewController::shadowImageName() const {
    // The shadow falls on the map side of the box: a box at the right edge (0) has it on its left,
    // a box at the left edge on its right.
    return slideDirection_ == 0 ? "onmap_panel_shadow_left" : "onmap_panel_shadow_right";
}

void TROnMapOverlaySliderViewController::setSlideDirection(int32_t direction) {
    if (direction == slideDirection_)
        return;
    slideDirection_ = direction;
    // The image changes at once, but the box and shadow keep their frames until the next layout
    // moves them to the new edge.
    if (slideShadow_)
        slideShadow_->setImage(KSImageNamed(shadowImageName()));
}

void TROnMapOverlaySliderViewController::initializeData() {
    // The base goes first because it creates the two containers that are put into the box below.
    TROnMapOverlayViewController::initializeData();
    // Set before the shadow is made, as shadowImageName reads it to choose the picture.
    slideDirection_ = 0;
    if (!seperatorLine_)
        seperatorLine_ = TRUIResourceManager::currentScheme().defaultSeperatorLineView();
    if (!slideBox_) {
        slideBox_ = std::make_shared<platform::View>();
        slideBox_->setBackgroundColor(TRUIResourceManager::currentScheme().commonOpaqueBarBGColor());
        // The layout sets each subview's frame itself, so resizing the box must not stretch them
        // as well.
        slideBox_->setAutoresizesSubviews(false);
        slideBox_->addSubview(infoViewContainer());
        slideBox_->addSubview(toolViewContainer());
        slideBox_->addSubview(seperatorLine_);
    }
    if (!slideShadow_) {
        slideShadow_ = std::make_shared<platform::ImageView>(KSImageNamed(shadowImageName()));
        slideShadow_->setContentMode(platform::ViewContentMode::ScaleToFill);
    }
    setCloseButtonHidden(true);
}

void TROnMapOverlaySliderViewController::deallocSubViews() {
    // The box and the containers inside it are dropped together, so a later initializeData builds
    // a new box around new containers.
    if (slideBox_)
        slideBox_->removeFromSuperview();
    if (slideShadow_)
        slideShadow_->removeFromSuperview();
    slideBox_.reset();
    slideShadow_.reset();
    seperatorLine_.reset();
    TROnMapOverlayViewController::deallocSubViews();
}

void TROnMapOverlaySliderViewController::addViewsToPresenteeView(
    const std::shared_ptr<platform::View>& view) {
    if (view) {
        if (slideBox_)
            view->addSubview(slideBox_);
        if (slideShadow_)
            view->addSubview(slideShadow_);
    }
    // Called for a null view too: the base then records that there is no view to be shown in.
    TROnMapOverlayViewController::addViewsToPresenteeView(view);
}

void TROnMapOverlaySliderViewController::removeViewsFromPresenteeView() {
    if (slideBox_)
        slideBox_->removeFromSuperview();
    if (slideShadow_)
        slideShadow_->removeFromSuperview();
    TROnMapOverlayViewController::removeViewsFromPresenteeView();
}

platform::EdgeInsets TROnMapOverlaySliderViewController::occupySizeInSuperview() const {
    // A box on its way out counts as taking no room. The base sets its dismissing flag before it
    // tells the delegate of the change, so a delegate asking at that moment already gets zero
    // insets.
    if (isDismissing() || !slideBox_ || !slideBox_->superview())
        return {};
    if (slideDirection_ == 1)
        return platform::EdgeInsets{0, occupyWidth_, 0, 0};
    if (slideDirection_ == 0)
        return platform::EdgeInsets{0, 0, 0, occupyWidth_};
    return {};
}

void TROnMapOverlaySliderViewController::resizeToFitViewportTargetRect(
    const platform::Rect& v, const platform::Rect& targetRect) {
    // Without a box the base is not called either, so the saved viewport stays as it was and the
    // delegate hears nothing.
    if (!slideBox_)
        return;
    // Stays zero on all sides when there is no delegate to ask.
    platform::EdgeInsets m;
    if (auto owner = delegate()) {
        auto self = shared_from_this();
        m = {owner->contentMarginTopForController(self), owner->contentMarginLeftForController(self),
             owner->contentMarginBottomForController(self),
             owner->contentMarginRightForController(self)};
    }
    const bool leftEdge = slideDirection_ == 1;
    // From 470 points up the box keeps its 320: a viewport of 768 leaves 448 beside it. One of 400
    // would leave 80, less than 150, so the box takes the full 400.
    const double inner = v.width - kSlideWidth >= kSliderRoomBeside ? kSlideWidth : v.width;
    const double leftInset = leftEdge ? m.left : 0;
    const double rightInset = leftEdge ? 0 : m.right;
    // The margin at the box's own edge is added to the width and taken off again as an inset, so
    // the background reaches the edge while the content stays clear. At the right edge with a
    // right margin of 20 the box is 340 wide and the rows 320.
    occupyWidth_ = inner + (leftEdge ? m.left : m.right);

    // A slide leaves its shift in the transform, and a dismissal ends with the box moved aside.
    // The frame is set with that cleared, so it describes the box at rest.
    slideBox_->setTransform(platform::AffineTransform{});
    const platform::Rect box{leftEdge ? v.x : v.maxX() - occupyWidth_, v.y, occupyWidth_,
                             v.height};
    slideBox_->setFrame(box);
    if (slideShadow_) {
        slideShadow_->setTransform(platform::AffineTransform{});
        const double shadowWidth = slideShadow_->image() ? slideShadow_->image()->width() : 0;
        slideShadow_->setFrame(
            {leftEdge ? box.maxX() : box.x - shadowWidth, v.y, shadowWidth, v.height});
    }

    // With no tools this stays the bottom of the rows, which then get the whole height above the
    // bottom margin.
    double toolTop = box.height - m.bottom;
    auto tools = toolViewContainer();
    if (tools && !tools->containerSubviews().empty()) {
        const double width = box.width - (leftInset + kSliderToolSideGap) -
                             (rightInset + kSliderToolSideGap);
        const double available = v.maxY() - v.y - m.bottom;
        // Tools taller than the space above the bottom margin are cut to it, so toolTop does not
        // fall below zero for a viewport at least as high as that margin.
        const double height =
            std::min(tools->contentSizeThatFits(platform::Size{width, available}).height,
                     available);
        toolTop = box.height - m.bottom - height;
        tools->setFrame({leftInset + kSliderToolSideGap, toolTop, width, height});
        if (seperatorLine_)
            seperatorLine_->setFrame({0, toolTop, box.width, 1});
    } else {
        if (tools)
            tools->setFrame({leftInset + kSliderToolSideGap, toolTop, 0, 0});
        if (seperatorLine_)
            seperatorLine_->setFrame({});
    }
    if (auto info = infoViewContainer()) {
        // The rows take what the tools leave: a toolTop of 880 and a top margin of 30 give 850. If
        // the tools reach into the top margin the result is not positive, and the rows get zero
        // height at the top of the box.
        const double height = toolTop - m.top;
        info->setFrame({leftInset, height > 0 ? m.top : 0, box.width - leftInset - rightInset,
                        std::max(0.0, height)});
    }
    // Last, because the base tells the delegate about the occupied size, and by then occupyWidth_
    // and the frames must be the new ones.
    TROnMapOverlayViewController::resizeToFitViewportTargetRect(v, targetRect);
}

// ---- Animations ----

double TROnMapOverlaySliderViewController::slideOffset() const {
    // A box 320 wide at the right edge gives 320 for a plain slide and -320 for an opposite one;
    // at the left edge the signs are swapped.
    const double x = slideBox_ ? slideBox_->frame().width : 0;
    // Towards the box's own edge: right for direction 0, left for 1.
    const double towardsEdge = slideDirection_ == 1 ? -x : x;
    return oppersiteAnimation_ ? -towardsEdge : towardsEdge;
}

void TROnMapOverlaySliderViewController::placeBoxAndShadow(double dx, double alpha,
                                                           bool setAlpha) {
    // The list holds both as plain views, so the box and its shadow get the same shift and stay
    // side by side.
    for (const auto& view :
         std::initializer_list<std::shared_ptr<platform::View>>{slideBox_, slideShadow_}) {
        if (!view)
            continue;
        view->setTransform(platform::affineTransformMakeTranslation(dx, 0));
        if (setAlpha)
            view->setAlpha(alpha);
    }
}

void TROnMapOverlaySliderViewController::playPresentAnimationWithCompletion(
    std::function<void()> completion) {
    const bool fade = oppersiteAnimation_;
    // The starting state is set outside the animation block, so the change to zero shift is what
    // gets animated. Alpha is written for a plain slide too, since an earlier fading dismissal
    // leaves it at 0.
    placeBoxAndShadow(slideOffset(), fade ? 0 : 1, true);
    std::weak_ptr<TROnMapOverlayViewController> weak = shared_from_this();
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        kSliderDuration, 0, platform::ViewAnimationOptionCurveEaseOut,
        [weak] {
            if (auto self =
                    std::static_pointer_cast<TROnMapOverlaySliderViewController>(weak.lock()))
                self->placeBoxAndShadow(0, 1, true);
        },
        [completion = std::move(completion)](bool) {
            // Runs whether or not the animation finished and without needing the slider, so the
            // base can still settle its state.
            if (completion)
                completion();
        });
}

void TROnMapOverlaySliderViewController::playDismissAnimationWithCompletion(
    std::function<void()> completion) {
    const bool fade = oppersiteAnimation_;
    // Fixed when the dismissal starts, along with the fade, so both halves of the movement use the
    // same flag and width.
    const double dx = slideOffset();
    std::weak_ptr<TROnMapOverlayViewController> weak = shared_from_this();
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        kSliderDuration, 0, platform::ViewAnimationOptionCurveEaseIn,
        [weak, dx, fade] {
            // A plain dismissal passes false for setAlpha, so the 0 is ignored and the box slides
            // out fully visible.
            if (auto self =
                    std::static_pointer_cast<TROnMapOverlaySliderViewController>(weak.lock()))
                self->placeBoxAndShadow(dx, 0, fade);
        },
        [completion = std::move(completion)](bool) {
            if (completion)
                completion();
        });
}
