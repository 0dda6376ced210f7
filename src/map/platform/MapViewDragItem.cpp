#include <cmath>
#include <limits>

#include "map/platform/MapView.h"
#include "model/item/TRBundleImages.h"
#include "platform/ui/ImageView.h"

// The drag item of a dragged annotation view: its lifted image and the
// pulsing shadow at the point it will land on, and the snap marker.

namespace {

constexpr double kDragItemEpsilon = std::numeric_limits<float>::epsilon();
constexpr double kDragItemTargetAboveTouch = 50;

} // namespace

namespace platform {

void MapView::startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
    Point from, const std::shared_ptr<KSImage>& image, Point anchor, double scale, double rotate,
    Point touch) {
    clearDragItem();
    const double width = image ? image->width() : 0;
    const double height = image ? image->height() : 0;
    dragStartPoint_ = from;
    dragAnchorToBottom_ = (1 - anchor.y) * height;
    dragTouchOffset_ = {from.x - touch.x, -kDragItemTargetAboveTouch};

    auto imageView = View::make<ImageView>(image);
    imageView->setAnchorPoint(anchor);
    AffineTransform transform = affineTransformMakeScale(1, 1);
    bool transformed = false;
    if (std::fabs(scale - 1) > kDragItemEpsilon && std::fabs(scale) > kDragItemEpsilon) {
        transform = affineTransformMakeScale(scale, scale);
        transformed = true;
    }
    if (std::fabs(rotate) > kDragItemEpsilon) {
        transform = affineTransformConcat(transform, affineTransformMakeRotation(rotate));
        transformed = true;
    }
    imageView->setFrame(Rect{from.x - width / 2, from.y - height / 2, width, height});
    if (transformed)
        imageView->setTransform(transform);
    addSubview(imageView);
    dragImageView_ = imageView;

    if (!dragTargetView_) {
        std::vector<std::shared_ptr<KSImage>> frames;
        for (const char* name : {"marker_pin_shadow_1", "marker_pin_shadow_2",
                                 "marker_pin_shadow_3", "marker_pin_shadow_4"})
            if (auto shadow = TRBundleImageNamed(name))
                frames.push_back(shadow);
        auto target = View::make<ImageView>(frames.empty() ? nullptr : frames.front());
        target->setCenter(from);
        target->setAnimationImages(frames);
        target->setAnimationDuration(1.0);
        target->setAnimationRepeatCount(0);
        addSubview(target);
        target->startAnimating();
        dragTargetView_ = target;
    }
}

void MapView::moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(Point touch,
                                                                   double flyUpOffsetY,
                                                                   bool moveTargetPoint) {
    if (dragImageView_)
        dragImageView_->setCenter({touch.x + dragTouchOffset_.x,
                                   touch.y - kDragItemTargetAboveTouch - flyUpOffsetY -
                                       dragAnchorToBottom_});
    if (moveTargetPoint && dragTargetView_)
        dragTargetView_->setCenter(targetPointForDragItemMoveTouchTo(touch));
}

Point MapView::targetPointForDragItemMoveTouchTo(Point touch) {
    return {touch.x + dragTouchOffset_.x, touch.y + dragTouchOffset_.y};
}

Point MapView::currentSnapPoint() {
    if (!snapMarkerView_ || snapMarkerView_->isHidden() || snapMarkerView_->superview() != this)
        return {0, 0};
    return snapMarkerView_->center();
}

void MapView::moveDragItemToDropPoint(Point point) {
    if (dragImageView_)
        dragImageView_->setCenter(point);
    if (dragTargetView_)
        dragTargetView_->setCenter(point);
}

void MapView::moveDragItemToStartPoint() {
    moveDragItemToDropPoint(dragStartPoint_);
}

void MapView::clearDragItem() {
    if (auto image = std::exchange(dragImageView_, nullptr))
        image->removeFromSuperview();
    if (auto target = std::exchange(dragTargetView_, nullptr))
        target->removeFromSuperview();
}

const View* MapView::lowestDragLayerView() const {
    for (const auto& view : subviews())
        if (view && (view == dragTargetView_ || view == dragImageView_ || view == snapMarkerView_))
            return view.get();
    return nullptr;
}

void MapView::showSnapPointAt(Point point) {
    if (!snapMarkerView_) {
        auto marker = View::make<ImageView>(TRBundleImageNamed("marker_snap_point"));
        marker->setContentMode(ViewContentMode::Center);
        snapMarkerView_ = marker;
    }
    if (snapMarkerView_->superview() != this)
        addSubview(snapMarkerView_);
    snapMarkerView_->setHidden(false);
    snapMarkerView_->setCenter(point);
}

void MapView::hideSnapPoint() {
    if (snapMarkerView_)
        snapMarkerView_->setHidden(true);
}

void MapView::clearSnapPoint() {
    if (snapMarkerView_)
        snapMarkerView_->removeFromSuperview();
}

} // namespace platform
