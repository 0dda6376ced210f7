/*
 * Shows a map item's icon, keeps its offset, scale and rotation in step with the map, and lets a
 * long press carry the item to a new place. The transform setters all lead to one method that
 * compares with the stored values and rebuilds the transform only on a real change. A drag is a
 * sequence of states: the container moves a flying picture while this view changes its alpha, and
 * the item's coordinate is written only when the drop animation has finished. The delegate
 * supplies the container and the map and hears of each change of state.
 */
#include "map/platform/TRiOSAnnotationView.h"

#include <cmath>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageProcess.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/image/TRImage.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRMapAnnotation.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "ui/GestureRecognizers.h"
#include "ui/ImageView.h"
#include "store/undo/TRUndoManager.h"

TRiOSAnnotationView::TRiOSAnnotationView(std::shared_ptr<TRMapAnnotation> annotation,
                                         std::string reuseIdentifier)
    : platform::MapAnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
    setOpaque(false);
    setEnabled(false);
}

// An icon without a picture is replaced by the default one. The anchor's y runs opposite to the
// hot spot's, so a hot spot at (0.5, 0) gives the anchor (0.5, 1).
void TRiOSAnnotationView::setImageWithIcon(const std::shared_ptr<TRImage>& icon) {
    std::shared_ptr<TRImage> shown = icon && icon->image() ? icon : TRImage::defaultIcon();
    std::shared_ptr<KSImage> image = shown ? shown->image() : nullptr;
    const std::shared_ptr<TRMapAnnotation>& item = annotation();
    if (image && item && delegate_ && delegate_->isItemOfIDHighlighted(item->itemID()))
        image = KSImageProcess::imageBlendWithColorBlendModeAlpha(
            image, platform::Color{1.0, 64.0 / 255, 1.0, 1}, platform::BlendMode::Color, 1.0f);
    // Kept because a drag flies this picture, tint included, when the item names no picture of its
    // own for flying.
    m_image = image;
    std::shared_ptr<platform::ImageView> imageView;
    // The icon view is the subview at index 0. It is looked up there and reused, so repeated calls
    // do not stack up image views, and a new one goes in below the other subviews.
    if (!subviews().empty())
        imageView = std::dynamic_pointer_cast<platform::ImageView>(subviews().front());
    if (!imageView) {
        imageView = std::make_shared<platform::ImageView>();
        insertSubviewAtIndex(imageView, 0);
    }
    imageView->setImage(image);
    // Without a picture the view shrinks to zero size.
    platform::Rect bounds{0, 0, image ? image->width() : 0, image ? image->height() : 0};
    setBounds(bounds);
    imageView->setFrame(bounds);
    // The hot spot stays on the item's position under any transform.
    if (shown)
        setAnchorPoint({shown->hotspotXOfUnitFraction(), 1 - shown->hotspotYOfUnitFraction()});
}

bool TRiOSAnnotationView::enableSnapToAnnotation() const {
    return annotation() && annotation()->enableSnapTo();
}

void TRiOSAnnotationView::playDropAnimationWithCompletion(std::function<void()> completion) {
    platform::View* container = delegate_ ? delegate_->mapContainerView() : nullptr;
    // When there is nothing to animate the completion still runs, at once, so a caller may hang
    // its next step on it.
    if (!annotation() || !annotation()->iconImageNameForFly() || !container) {
        if (completion)
            completion();
        return;
    }
    // Falls from the container's top edge onto its place.
    platform::Point here = convertPointToView(platform::Point{bounds().width / 2, bounds().height},
                                              container);
    // The start is the resting transform moved up by the distance of the view's bottom edge from
    // the container's top. With that edge at y = 300 the view starts 300 higher, its bottom edge
    // on the container's top.
    platform::AffineTransform rest = transform();
    // Set without animation, or the jump up to the start would itself be animated.
    platform::View::performWithoutAnimation([&] {
        setTransform(platform::affineTransformConcat(
            rest, platform::affineTransformMakeTranslation(0, -here.y)));
    });
    platform::View::animateWithDurationAnimationsCompletion(
        0.25, [&] { setTransform(rest); },
        [completion](bool) {
            if (completion)
                completion();
        });
}

// Grows from a fifth of the size to 1.2 times in 0.15 seconds and ends on the transform it began
// with. Each scale is joined ahead of that transform, so the offset it holds is not scaled along.
void TRiOSAnnotationView::playGrowUpAnimationWithCompletion(std::function<void()> completion) {
    platform::AffineTransform start = transform();
    auto self = std::static_pointer_cast<TRiOSAnnotationView>(sharedView());
    platform::View::performWithoutAnimation([&] {
        setTransform(platform::affineTransformConcat(platform::affineTransformMakeScale(0.2, 0.2),
                                                     start));
    });
    // The completion holds the view weakly: a view released in the meantime is left out, but the
    // caller's completion still runs.
    platform::View::animateWithDurationAnimationsCompletion(
        0.15,
        [&] {
            setTransform(platform::affineTransformConcat(
                platform::affineTransformMakeScale(1.2, 1.2), start));
        },
        [weak = std::weak_ptr<TRiOSAnnotationView>(self), start, completion](bool) {
            if (auto self = weak.lock()) {
                self->setTransform(platform::affineTransformConcat(
                    platform::affineTransformMakeScale(0.8, 0.8), start));
                self->setTransform(start);
            }
            if (completion)
                completion();
        });
}

// The one place where offset, scale and rotation are stored. Scale and rotation must differ from
// the stored value by more than 0.01, so from 1.00 a scale of 1.005 is dropped and 1.02 is taken.
// Dropped steps are not stored, so small ones add up until they pass the limit.
void TRiOSAnnotationView::updateTransformForOffsetZoomScaleRotateAngle(platform::Point offset,
                                                                       double scale,
                                                                       double rotate) {
    bool changed = false;
    if (offset != m_transformTranslate) {
        m_transformTranslate = offset;
        changed = true;
    }
    // A zero or negative scale is ignored, as it would collapse or mirror the icon.
    if (scale > 0 && std::fabs(scale - m_transformScale) > 0.01) {
        // Called before the field changes, so at this point the member still holds the old scale.
        // The rotation below follows the same order.
        viewWillChangeScaleFrom(m_transformScale, scale);
        m_transformScale = scale;
        changed = true;
    }
    // A set m_invalidateRotate lets the rotation through even when it is the same as before.
    if (std::fabs(rotate - m_transformRotate) > 0.01f || m_invalidateRotate) {
        viewWillChangeRotateFrom(m_transformRotate, rotate);
        m_transformRotate = rotate;
        changed = true;
    }
    if (changed)
        applyTransform();
}

// Rotation comes first, then scale, then offset. With the offset last it is neither turned nor
// scaled: an offset of (10, 0) at scale 2 moves the icon by 10, not 20.
void TRiOSAnnotationView::applyTransform() {
    platform::AffineTransform t;
    if (m_transformRotate != 0)
        t = platform::affineTransformMakeRotation(m_transformRotate);
    if (m_transformScale != 1)
        t = platform::affineTransformConcat(
            t, platform::affineTransformMakeScale(m_transformScale, m_transformScale));
    if (m_transformTranslate.x != 0 || m_transformTranslate.y != 0)
        t = platform::affineTransformConcat(
            t, platform::affineTransformMakeTranslation(m_transformTranslate.x,
                                                        m_transformTranslate.y));
    setTransform(t);
}

// This and the shorter forms below fill in the stored values for whatever the caller leaves out,
// so one part can change without disturbing the others.
void TRiOSAnnotationView::updateTransformForZoomScaleRotateAngle(double scale, double rotate) {
    updateTransformForOffsetZoomScaleRotateAngle(m_transformTranslate, scale, rotate);
}

// The item gives its scale factor by zoom level, so the map's scale is turned into a level first.
// The item also decides how far it turns with the map.
void TRiOSAnnotationView::updateTransformForMapZoomScaleMapRotateAngle(double mapZoomScale,
                                                                       double mapRotate) {
    if (!annotation())
        return;
    updateTransformForZoomScaleRotateAngle(
        annotation()->scaleFactorForMapAtZoomLevel(TRZoomLevelForZoomScaleOnScreen(mapZoomScale)),
        annotation()->rotateAngleForMapAtRotateAngle(mapRotate));
}

void TRiOSAnnotationView::updateTransformForZoomScale(double scale) {
    updateTransformForZoomScaleRotateAngle(scale, m_transformRotate);
}

void TRiOSAnnotationView::updateTransformForMapZoomScale(double mapZoomScale) {
    if (annotation())
        updateTransformForZoomScale(annotation()->scaleFactorForMapAtZoomLevel(
            TRZoomLevelForZoomScaleOnScreen(mapZoomScale)));
}

void TRiOSAnnotationView::updateTransformForRotateAngle(double rotate) {
    updateTransformForZoomScaleRotateAngle(m_transformScale, rotate);
}

void TRiOSAnnotationView::updateTransformForMapRotateAngle(double mapRotate) {
    if (annotation())
        updateTransformForRotateAngle(annotation()->rotateAngleForMapAtRotateAngle(mapRotate));
}

void TRiOSAnnotationView::updateTransformForOffset(platform::Point offset) {
    updateTransformForOffsetZoomScaleRotateAngle(offset, m_transformScale, m_transformRotate);
}

// Setting the same state again is not reported. The new state is stored before the delegate is
// called, so a delegate that asks the view already sees it.
void TRiOSAnnotationView::setTRDragStateAnimated(TRAnnotationDragState state, bool animated) {
    (void)animated;
    if (state == trDragState_)
        return;
    TRAnnotationDragState old = trDragState_;
    trDragState_ = state;
    if (delegate_)
        delegate_->annotationViewDidChangeDragingStatusFromStateToState(*this, old, state);
}

// Null when there is no delegate or when its container cannot carry a drag item. A long press then
// has no effect.
TRMapDragItemContainer* TRiOSAnnotationView::dragContainer() const {
    return delegate_ ? dynamic_cast<TRMapDragItemContainer*>(delegate_->mapContainerView())
                     : nullptr;
}

void TRiOSAnnotationView::setTrDraggable(bool draggable) {
    if (draggable) {
        // Switching dragging on twice keeps the one recogniser, so a press is not handled twice.
        if (!trDragGesture_) {
            // The view holds the recogniser, so the handler holds the view weakly. A strong
            // reference would form a cycle and neither would be released.
            std::weak_ptr<platform::View> weak = sharedView();
            trDragGesture_ = std::make_shared<platform::LongPressGestureRecognizer>(
                [weak](platform::GestureRecognizer& recognizer) {
                    if (auto self = std::static_pointer_cast<TRiOSAnnotationView>(weak.lock()))
                        self->handleLongPressRecognizer(recognizer);
                });
            addGestureRecognizer(trDragGesture_);
        }
        trDraggable_ = true;
        return;
    }
    // Switching off in the middle of a drag ends it at once: the alpha comes back, the flying
    // picture goes, and the item keeps its old coordinate. The range test depends on the order of
    // the enum's values.
    if (trDragState_ >= TRAnnotationDragStateLifting &&
        trDragState_ <= TRAnnotationDragStateMoving) {
        if (annotation())
            setAlpha(annotation()->iconAlphaForMapWithOperationMode(0));
        if (TRMapDragItemContainer* container = dragContainer()) {
            container->clearDragItem();
            container->clearSnapPoint();
        }
        setTRDragStateAnimated(TRAnnotationDragStateEnded, false);
    }
    // Cleared first: removing the recogniser cancels its press, which must
    // not start a drag's return any more.
    trDraggable_ = false;
    if (trDragGesture_) {
        // Moved out first, so the member is already null while the removal runs and the recogniser
        // lives until it is done.
        auto gesture = std::move(trDragGesture_);
        removeGestureRecognizer(gesture);
    }
}

// The common last step of a drop and of a return to the start. The state changes last, so the
// delegate hears of the end when the container is already cleared.
void TRiOSAnnotationView::endDrag(TRMapDragItemContainer* container) {
    if (annotation())
        setAlpha(annotation()->iconAlphaForMapWithOperationMode(0));
    container->clearDragItem();
    container->clearSnapPoint();
    setTRDragStateAnimated(TRAnnotationDragStateEnded, true);
}

// A full drag goes through Lifting, Lifted, Moving, Dropping and Ended. A press released before
// Moving, or cancelled, goes through Cancelling to Ended and leaves the coordinate alone.
void TRiOSAnnotationView::handleLongPressRecognizer(platform::GestureRecognizer& recognizer) {
    TRMapDragItemContainer* container = dragContainer();
    platform::View* containerView = delegate_ ? delegate_->mapContainerView() : nullptr;
    if (!trDraggable_ || !container || !containerView)
        return;
    platform::Point t = recognizer.locationInView(containerView);
    // The completions below capture this strong reference, so the view outlives its animations
    // even if the map lets go of it meanwhile.
    auto self = std::static_pointer_cast<TRiOSAnnotationView>(sharedView());
    using State = platform::GestureRecognizerState;
    switch (recognizer.state()) {
    case State::Began: {
        // A new press is refused while the previous drag is still animating to its end.
        if (trDragState_ != TRAnnotationDragStateNone && trDragState_ != TRAnnotationDragStateEnded)
            return;
        // The undo history is emptied as soon as a drag begins, even if that drag is cancelled
        // later.
        TRUndoManager::manager().clearAll();
        setTRDragStateAnimated(TRAnnotationDragStateLifting, true);
        // The item's own picture for flying is preferred. The shown icon stands in when no name is
        // given or the named picture is not found.
        std::shared_ptr<KSImage> fly = m_image;
        if (annotation()) {
            if (auto name = annotation()->iconImageNameForFly())
                if (auto named = TRBundleImageNamed(*name))
                    fly = named;
        }
        // The centre is in the superview's coordinates, while the container places the flying
        // picture in its own.
        platform::Point from = superview() ? superview()->convertPointToView(center(), containerView)
                                           : center();
        container->startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
            from, fly, anchorPoint(), m_transformScale,
            annotation() ? annotation()->rotateAngleForMapAtRotateAngle(0) : 0, t);
        // The icon keeps this alpha until the drag ends, when the value for mode 0 is put back.
        if (annotation())
            setAlpha(annotation()->iconAlphaForMapWithOperationMode(1));
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            0.15, 0, platform::ViewAnimationOptionCurveEaseOut,
            [container, t] { container->moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(t, 20, false); },
            [self](bool) {
                // The finger may have gone up during these 0.15 seconds. The state is then no
                // longer Lifting, and this late completion must not turn a cancelled drag back
                // into a lifted one.
                if (self->trDragState_ == TRAnnotationDragStateLifting)
                    self->setTRDragStateAnimated(TRAnnotationDragStateLifted, true);
            });
        if (delegate_)
            delegate_->annotationViewDidBeginDragAnnotation(*this);
        break;
    }
    case State::Changed:
        // The first change after the lift only starts the movement. Changes that arrive while the
        // state is still Lifting are ignored.
        if (trDragState_ == TRAnnotationDragStateLifted) {
            setTRDragStateAnimated(TRAnnotationDragStateMoving, true);
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                0.15, 0, platform::ViewAnimationOptionCurveEaseOut,
                [container, t] { container->moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(t, 20, true); },
                nullptr);
        } else if (trDragState_ == TRAnnotationDragStateMoving) {
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                0.15, 0, platform::ViewAnimationOptionCurveLinear,
                [container, t] { container->moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(t, 20, true); },
                nullptr);
            // Snapping is looked for at the point the drag item aims at, not under the finger.
            if (delegate_)
                delegate_->annotationViewSnapForPointInMapContainerView(
                    *this, container->targetPointForDragItemMoveTouchTo(t));
        }
        break;
    case State::Ended:
        // Only a drag that really moved is dropped. The picture first rises to an offset of 40,
        // then falls onto the drop point, and the second animation starts in the completion of the
        // first.
        if (trDragState_ == TRAnnotationDragStateMoving) {
            setTRDragStateAnimated(TRAnnotationDragStateDropping, true);
            TRiOSAnnotationViewDelegate* delegate = delegate_;
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                0.225, 0, platform::ViewAnimationOptionCurveEaseOut,
                [container, t] { container->moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(t, 40, true); },
                [self, container, containerView, delegate, t](bool) {
                    // Read after the rise. A snap point with x or y at or below zero counts as
                    // none, and the target point of the last touch is used: (0, 0) falls back,
                    // (120, 80) is taken.
                    platform::Point drop = container->currentSnapPoint();
                    if (drop.x <= 0 || drop.y <= 0)
                        drop = container->targetPointForDragItemMoveTouchTo(t);
                    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                        0.18, 0, platform::ViewAnimationOptionCurveEaseIn,
                        [container, drop] { container->moveDragItemToDropPoint(drop); },
                        [self, container, containerView, delegate, drop](bool) {
                            platform::MapView* map = delegate ? delegate->mapView() : nullptr;
                            if (map && self->annotation()) {
                                TRLocationCoordinate shown =
                                    map->convertPointToCoordinateFromView(drop, containerView);
                                // The map's coordinate is converted for the current projection and
                                // the item's region, and value and type are stored together.
                                // Without a map or an item the drag ends with nothing written.
                                TRCoordinate2D typed = TRCoordinate2DMakeForProjection(
                                    TRCurrentMapProjectionID.load(), self->annotation()->regionID(),
                                    shown.latitude, shown.longitude);
                                self->annotation()->setRecordCoordinateRecordType(typed.latlng,
                                                                                  typed.type);
                            }
                            // Runs after the coordinate is stored, so the item already has its new
                            // position when the delegate hears of Ended.
                            self->endDrag(container);
                        });
                });
        } else {
            // Released while Lifting or Lifted: the picture goes back to where it started.
            setTRDragStateAnimated(TRAnnotationDragStateCancelling, true);
            platform::View::animateWithDurationAnimationsCompletion(
                0.15, [container] { container->moveDragItemToStartPoint(); },
                [self, container](bool) { self->endDrag(container); });
        }
        // Sent at the finger's release, while the animations have only been started. The final
        // point is known later, so a delegate that needs the new coordinate has to wait for the
        // Ended state.
        if (delegate_)
            delegate_->annotationViewDidEndDragAnnotation(*this);
        break;
    case State::Cancelled:
    case State::Failed:
        setTRDragStateAnimated(TRAnnotationDragStateCancelling, true);
        platform::View::animateWithDurationAnimationsCompletion(
            0.15, [container] { container->moveDragItemToStartPoint(); },
            [self, container](bool) { self->endDrag(container); });
        if (delegate_)
            delegate_->annotationViewDidEndDragAnnotation(*this);
        break;
    default:
        break;
    }
}

// Only the stored offset is cleared. Scale and rotation keep their last values for the comparison
// in the next update.
void TRiOSAnnotationView::prepareForReuse() {
    m_transformTranslate = {};
}

// A null superview means the view is being taken off the map. Without a delegate neither event is
// reported, so it has to be set before the view is added.
void TRiOSAnnotationView::willMoveToSuperview(platform::View* superview) {
    platform::MapAnnotationView::willMoveToSuperview(superview);
    if (!delegate_)
        return;
    if (superview)
        delegate_->annotationViewDidAdd(*this);
    else
        delegate_->annotationViewDidRemove(*this);
}
