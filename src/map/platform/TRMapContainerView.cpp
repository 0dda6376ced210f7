/*
 * Carries a dragged item, a snap marker and an on-map editor in one view, and writes snapshots of
 * itself. Drag calls go straight to dragItem_. The editor's place comes from the delegate and is
 * worked out again on each layout pass. Showing or hiding an editor changes onmapEditor_ first and
 * fades afterwards, so the completion blocks can check that field to see which editor is current.
 */
#include "map/platform/TRMapContainerView.h"

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/image/KSImage.h"
#include "map/platform/TROnMapEditView.h"
#include "map/platform/TRViewSnapshot.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/KSError.h"
#include "ui/ImageView.h"
#include "ui/Touch.h"

namespace {

constexpr double kContainerEditorFadeOut = 0.15;
constexpr double kContainerEditorFadeIn = 0.2;

} // namespace

using platform::Point;
using platform::Rect;

TRMapContainerView::TRMapContainerView(const Rect& frame) : platform::View(frame) {
    setAutoresizesSubviews(false);
    auto marker =
        platform::View::make<platform::ImageView>(TRBundleImageNamed("marker_snap_point"));
    marker->setContentMode(platform::ViewContentMode::Center);
    // Lets touches pass through the marker to what lies beneath it.
    marker->setUserInteractionEnabled(false);
    // Made once and kept here, but not yet a subview; showSnapPointAt adds it when it is first
    // needed.
    snapMarkerView_ = marker;
}

TRMapContainerView::~TRMapContainerView() = default;

void TRMapContainerView::layoutSubviews() {
    // Runs whatever the delegate answers below, so the editor follows its item even when the base
    // layout is skipped.
    layoutOnMapEditor();
    if (delegate_ && delegate_->mapContainerWillLayoutSubviews(*this))
        platform::View::layoutSubviews();
}

// ---- Drag item ----

void TRMapContainerView::startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
    Point from, const std::shared_ptr<KSImage>& image, Point anchor, double scale, double rotate,
    Point touch) {
    dragItem_.start(*this, from, image, anchor, scale, rotate, touch);
}

void TRMapContainerView::moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(
    Point touch, double flyUpOffsetY, bool moveTargetPoint) {
    dragItem_.moveWithTouch(touch, flyUpOffsetY, moveTargetPoint);
}

Point TRMapContainerView::targetPointForDragItemMoveTouchTo(Point touch) {
    return dragItem_.targetPointForTouch(touch);
}

void TRMapContainerView::moveDragItemToDropPoint(Point point) {
    dragItem_.moveToDropPoint(point);
}

void TRMapContainerView::moveDragItemToStartPoint() {
    dragItem_.moveToStartPoint();
}

void TRMapContainerView::clearDragItem() {
    dragItem_.clear();
}

// ---- Snap marker ----

void TRMapContainerView::showSnapPointAt(Point point) {
    // True on the first show and after clearSnapPoint; moving a marker that is already in place
    // only sets its centre.
    if (snapMarkerView_->superview() != this)
        addSubview(snapMarkerView_);
    snapMarkerView_->setHidden(false);
    snapMarkerView_->setCenter(point);
}

void TRMapContainerView::hideSnapPoint() {
    // Keeps the marker as a subview, ready to be shown again, whereas clearSnapPoint takes it out.
    // currentSnapPoint therefore tests for both.
    snapMarkerView_->setHidden(true);
}

void TRMapContainerView::clearSnapPoint() {
    snapMarkerView_->removeFromSuperview();
}

// Answers 0, 0 when no marker is shown, which a caller cannot tell from a marker at that very
// point.
Point TRMapContainerView::currentSnapPoint() {
    if (snapMarkerView_->isHidden() || snapMarkerView_->superview() != this)
        return {0, 0};
    return snapMarkerView_->center();
}

// ---- On-map editor ----

void TRMapContainerView::layoutOnMapEditor() {
    // Without a delegate or a target item there is no coordinate to convert, so the editor keeps
    // its last centre.
    if (!delegate_ || !onmapEditor_ || !onmapEditor_->targetItem())
        return;
    onmapEditor_->setCenter(
        delegate_->convertCoordinateToPointToView(onmapEditor_->targetItem()->coordinate(), this));
}

void TRMapContainerView::fadeOutEditor(const std::shared_ptr<TROnMapEditView>& editor) {
    // Weak references let the editor or this view go away during the fade. If this view is gone,
    // the completion still removes the editor from its superview.
    std::weak_ptr<TROnMapEditView> weakEditor = editor;
    std::weak_ptr<platform::View> weakSelf = sharedView();
    platform::View::animateWithDurationAnimationsCompletion(
        kContainerEditorFadeOut,
        [weakEditor] {
            if (auto strong = weakEditor.lock())
                strong->setAlpha(0);
        },
        [weakEditor, weakSelf](bool) {
            auto strong = weakEditor.lock();
            auto self = std::static_pointer_cast<TRMapContainerView>(weakSelf.lock());
            // An editor shown again while it faded out stays.
            if (strong && !(self && self->onmapEditor_ == strong))
                strong->removeFromSuperview();
        });
}

void TRMapContainerView::showOnMapEditor(const std::shared_ptr<TROnMapEditView>& editor) {
    // Also returns when null is passed and no editor is shown.
    if (editor == onmapEditor_)
        return;
    // Empties the field before the fade starts, so the completion does not take the outgoing
    // editor for the current one unless it has been shown again.
    if (auto shown = std::exchange(onmapEditor_, nullptr))
        fadeOutEditor(shown);
    onmapEditor_ = editor;
    if (!editor)
        return;
    editor->setAlpha(0);
    // Placed while still transparent and before it is added, so the editor does not appear at an
    // old position.
    layoutOnMapEditor();
    addSubview(editor);
    std::weak_ptr<platform::View> weakSelf = sharedView();
    // The animation block holds the editor strongly until it is released. The completion places
    // whichever editor is current by then, in case the map moved during the fade.
    platform::View::animateWithDurationAnimationsCompletion(
        kContainerEditorFadeIn, [editor] { editor->setAlpha(1); },
        [weakSelf](bool) {
            if (auto strong = std::static_pointer_cast<TRMapContainerView>(weakSelf.lock()))
                strong->layoutOnMapEditor();
        });
}

void TRMapContainerView::hideOnMapEditor() {
    if (auto shown = std::exchange(onmapEditor_, nullptr))
        fadeOutEditor(shown);
}

platform::View* TRMapContainerView::hitTest(Point point, const platform::Event* event) {
    // The editor is asked first, in its own coordinates. A touch that misses it hides it and then
    // goes on to the normal hit test, so the same touch also reaches the view beneath. Calls
    // without a touch event leave the editor open.
    if (onmapEditor_ && event && event->type() == platform::EventType::Touches) {
        auto editor = onmapEditor_; // hiding it below drops the field
        if (platform::View* hit = editor->hitTest(convertPointToView(point, editor.get()), event))
            return hit;
        hideOnMapEditor();
    }
    return platform::View::hitTest(point, event);
}

bool TRMapContainerView::writeSnapshotPNGToPath(const std::string& path, double scale,
                                                KSError* error) {
    // The delegate brings what it lays over the map up to date.
    setNeedsLayout();
    // Lays out at once instead of at the next pass; without the mark set just before, it could
    // find nothing to do and the snapshot would show the old state.
    layoutIfNeeded();
    return TRWriteViewSnapshotPNGToPath(*this, path, scale, error);
}
