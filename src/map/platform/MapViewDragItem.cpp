#include "map/platform/MapView.h"
#include "model/item/TRBundleImages.h"
#include "ui/ImageView.h"

// The drag item of a dragged annotation view: its lifted image and the
// pulsing shadow at the point it will land on, and the snap marker.

namespace platform {

void MapView::startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
    Point from, const std::shared_ptr<KSImage>& image, Point anchor, double scale, double rotate,
    Point touch) {
    dragItem_.start(*this, from, image, anchor, scale, rotate, touch);
}

void MapView::moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(Point touch,
                                                                   double flyUpOffsetY,
                                                                   bool moveTargetPoint) {
    dragItem_.moveWithTouch(touch, flyUpOffsetY, moveTargetPoint);
}

Point MapView::targetPointForDragItemMoveTouchTo(Point touch) {
    return dragItem_.targetPointForTouch(touch);
}

Point MapView::currentSnapPoint() {
    if (!snapMarkerView_ || snapMarkerView_->isHidden() || snapMarkerView_->superview() != this)
        return {0, 0};
    return snapMarkerView_->center();
}

void MapView::moveDragItemToDropPoint(Point point) {
    dragItem_.moveToDropPoint(point);
}

void MapView::moveDragItemToStartPoint() {
    dragItem_.moveToStartPoint();
}

void MapView::clearDragItem() {
    dragItem_.clear();
}

const View* MapView::lowestDragLayerView() const {
    // Most of the time none of them is on the map: the walk over every
    // annotation view (each arriving one asks) is then skipped.
    auto onMap = [this](const View* v) { return v && v->superview() == this; };
    if (!onMap(dragItem_.targetView().get()) && !onMap(dragItem_.imageView().get()) &&
        !onMap(snapMarkerView_.get()))
        return nullptr;
    for (const auto& view : subviews())
        if (view && (view == dragItem_.targetView() || view == dragItem_.imageView() ||
                     view == snapMarkerView_))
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
