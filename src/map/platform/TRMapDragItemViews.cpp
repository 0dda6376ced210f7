/*
 * Shows a dragged item as two views placed in a host view: the lifted picture and an animated
 * shadow at its landing point. start records the drag's fixed measures, the start point, the
 * offset from finger to target and the height from anchor to bottom edge, and the move methods
 * derive positions from these alone. So start has to come before the moves; with no views present,
 * the moves change nothing on screen. The host shows the views while this class keeps references
 * to them, and clear gives up both.
 */
#include "map/platform/TRMapDragItemViews.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/image/KSImage.h"
#include "model/item/TRBundleImages.h"

namespace {

// Scales and turns this close to none are none: a picture at its own size
// stays pixel-exact.
constexpr double kDragViewsTransformEpsilon = std::numeric_limits<float>::epsilon();
// The drop target sits this far above the finger, so the finger never
// covers the place the item lands on.
constexpr double kDragViewsTargetAboveTouch = 50;

} // namespace

using platform::Point;
using platform::Rect;

void TRMapDragItemViews::start(platform::View& host, Point from,
                               const std::shared_ptr<KSImage>& image, Point anchor, double scale,
                               double rotate, Point touch) {
    // Removes the views of an earlier drag first, so the host never carries two pictures from this
    // object.
    clear();
    const double width = image ? image->width() : 0;
    const double height = image ? image->height() : 0;
    startPoint_ = from;
    // Distance from the anchor down to the bottom edge at the picture's own size: anchor y 0.5 and
    // height 40 give 20. A missing image counts as height 0.
    anchorToBottomHeight_ = (1 - anchor.y) * height;
    touchOffset_ = {from.x - touch.x, -kDragViewsTargetAboveTouch};

    auto imageView = platform::View::make<platform::ImageView>(image);
    imageView->setUserInteractionEnabled(false);
    imageView->setAnchorPoint(anchor);
    platform::AffineTransform transform = platform::affineTransformMakeScale(1, 1);
    bool transformed = false;
    // A scale of practically 0 is ignored like a scale of 1, so the picture cannot collapse to
    // nothing.
    if (std::fabs(scale - 1) > kDragViewsTransformEpsilon &&
        std::fabs(scale) > kDragViewsTransformEpsilon) {
        transform = platform::affineTransformMakeScale(scale, scale);
        transformed = true;
    }
    if (std::fabs(rotate) > kDragViewsTransformEpsilon) {
        // The rotation is joined to the scale already held in transform, so both take effect
        // through a single setTransform.
        transform = platform::affineTransformConcat(transform,
                                                    platform::affineTransformMakeRotation(rotate));
        transformed = true;
    }
    // The frame is set before the transform, so it describes the picture at its own size, centred
    // on the start point.
    imageView->setFrame(Rect{from.x - width / 2, from.y - height / 2, width, height});
    if (transformed)
        imageView->setTransform(transform);
    host.addSubview(imageView);
    imageView_ = imageView;

    if (targetView_)
        return;
    // Frames that cannot be found are left out; with none at all the target view still exists,
    // just without a picture.
    std::vector<std::shared_ptr<KSImage>> frames;
    for (const char* name : {"marker_pin_shadow_1", "marker_pin_shadow_2", "marker_pin_shadow_3",
                             "marker_pin_shadow_4"})
        if (auto shadow = TRBundleImageNamed(name))
            frames.push_back(shadow);
    auto target =
        platform::View::make<platform::ImageView>(frames.empty() ? nullptr : frames.front());
    target->setUserInteractionEnabled(false);
    target->setCenter(from);
    target->setAnimationImages(frames);
    target->setAnimationDuration(1.0);
    target->setAnimationRepeatCount(0);
    host.addSubview(target);
    target->startAnimating();
    targetView_ = target;
}

void TRMapDragItemViews::moveWithTouch(Point touch, double flyUpOffsetY, bool moveTargetPoint) {
    // For an unscaled picture 40 high with anchor y 0.5, touch y 300 and a fly-up of 10 give
    // centre y 300 - 50 - 10 - 20 = 220. The bottom edge is then at 240, 10 above the target at
    // 250.
    if (imageView_)
        imageView_->setCenter(
            {touch.x + touchOffset_.x,
             touch.y - kDragViewsTargetAboveTouch - flyUpOffsetY - anchorToBottomHeight_});
    if (moveTargetPoint && targetView_)
        targetView_->setCenter(targetPointForTouch(touch));
}

Point TRMapDragItemViews::targetPointForTouch(Point touch) const {
    return {touch.x + touchOffset_.x, touch.y + touchOffset_.y};
}

void TRMapDragItemViews::moveToDropPoint(Point point) {
    if (imageView_)
        imageView_->setCenter(point);
    if (targetView_)
        targetView_->setCenter(point);
}

void TRMapDragItemViews::moveToStartPoint() {
    moveToDropPoint(startPoint_);
}

void TRMapDragItemViews::clear() {
    // The member is emptied before the view is removed, so a repeated clear finds nothing to do.
    if (auto image = std::exchange(imageView_, nullptr))
        image->removeFromSuperview();
    if (auto target = std::exchange(targetView_, nullptr)) {
        target->stopAnimating();
        target->removeFromSuperview();
    }
}
