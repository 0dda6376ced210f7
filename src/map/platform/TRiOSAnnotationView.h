/*
 * Gives point items on the map a common view, and sets out what such a view asks of the manager
 * showing it. The view reaches the map and its container through its delegate, which also has
 * calls for adding, removing and dragging. Offset, scale and rotation are separate fields that the
 * update methods take singly or together, and subclasses read them to place their own parts. A
 * subclass that depends on the map's rotation overrides the map-rotation methods, notes the angle
 * and then calls the base.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "map/platform/MapView.h"
#include "map/platform/TRMapDragItemContainer.h"
#include "map/render/TRiOSMapItemRender.h"

class KSImage;
class TRImage;
class TRiOSAnnotationView;

// Drag states of an annotation view.
using TRAnnotationDragState = uint8_t;
// The states are plain uint8_t constants, not an enum, so the compiler neither rejects other
// numbers nor warns of a state left out of a switch.
inline constexpr TRAnnotationDragState TRAnnotationDragStateNone = 0;
inline constexpr TRAnnotationDragState TRAnnotationDragStateLifting = 1;
inline constexpr TRAnnotationDragState TRAnnotationDragStateLifted = 2;
inline constexpr TRAnnotationDragState TRAnnotationDragStateMoving = 3;
inline constexpr TRAnnotationDragState TRAnnotationDragStateCancelling = 4;
inline constexpr TRAnnotationDragState TRAnnotationDragStateDropping = 5;
inline constexpr TRAnnotationDragState TRAnnotationDragStateEnded = 6;

// What an annotation view asks of the map view manager that shows it.
class TRiOSAnnotationViewDelegate : public TRiOSMapEffectManager {
public:
    // The methods of this class have default bodies, so a manager overrides just the ones it
    // needs.
    virtual void annotationViewDidChangeDragingStatusFromStateToState(TRiOSAnnotationView& view,
                                                                      TRAnnotationDragState from,
                                                                      TRAnnotationDragState to) {
        (void)view, (void)from, (void)to;
    }
    virtual void annotationViewDidAdd(TRiOSAnnotationView& view) { (void)view; }
    virtual void annotationViewDidRemove(TRiOSAnnotationView& view) { (void)view; }
    // With null a callout finds no item views and points at its own centre instead.
    virtual platform::MapView* mapView() { return nullptr; }
    // With null a callout measures and opens in its superview.
    virtual platform::View* mapContainerView() { return nullptr; }
    // Also the default area for callouts, through calloutportInContanerView.
    virtual platform::Rect viewportInContanerView() { return {}; }
    virtual void annotationViewDidBeginDragAnnotation(TRiOSAnnotationView& view) { (void)view; }
    virtual void annotationViewSnapForPointInMapContainerView(TRiOSAnnotationView& view,
                                                              platform::Point point) {
        (void)view, (void)point;
    }
    virtual void annotationViewDidEndDragAnnotation(TRiOSAnnotationView& view) { (void)view; }
    bool isItemOfIDHighlighted(uint64_t itemID) const override {
        (void)itemID;
        // Agrees with the count of 0 below; a manager that overrides one should override the
        // other, or the two answers contradict each other.
        return false;
    }
    uint64_t countOfHighlightedItems() const override { return 0; }
};

// The base view of point items on the map: the item's icon anchored at its
// hot spot, tinted while highlighted, and a transform of its own (offset,
// scale, rotation) kept in step with the map's zoom and rotation.
class TRiOSAnnotationView : public platform::MapAnnotationView {
public:
    TRiOSAnnotationView(std::shared_ptr<TRMapAnnotation> annotation, std::string reuseIdentifier);

    // An icon without bitmap shows the default icon.
    virtual void setImageWithIcon(const std::shared_ptr<TRImage>& icon);
    const std::shared_ptr<KSImage>& image() const { return m_image; }
    // The view's own transform takes the place of the map's centre offset.
    void setCenterOffset(platform::Point offset) { (void)offset; }
    bool enableSnapToAnnotation() const;
    bool isEnabled() const { return enabled_; }
    // The callout view turns this on in its constructor, as the field starts out false.
    void setEnabled(bool enabled) { enabled_ = enabled; }

    void playDropAnimationWithCompletion(std::function<void()> completion);
    void playGrowUpAnimationWithCompletion(std::function<void()> completion);

    void updateTransformForOffsetZoomScaleRotateAngle(platform::Point offset, double scale,
                                                      double rotate);
    void updateTransformForZoomScaleRotateAngle(double scale, double rotate);
    // Virtual so that a subclass can store the map's rotation before the base updates the
    // transform, as the current position view does.
    virtual void updateTransformForMapZoomScaleMapRotateAngle(double mapZoomScale,
                                                              double mapRotate);
    void updateTransformForZoomScale(double scale);
    void updateTransformForMapZoomScale(double mapZoomScale);
    void updateTransformForRotateAngle(double rotate);
    virtual void updateTransformForMapRotateAngle(double mapRotate);
    void updateTransformForOffset(platform::Point offset);
    platform::Point transformTranslate() const { return m_transformTranslate; }
    double transformScale() const { return m_transformScale; }
    double transformRotate() const { return m_transformRotate; }

    TRAnnotationDragState trDragState() const { return trDragState_; }
    void setTRDragStateAnimated(TRAnnotationDragState state, bool animated);
    bool trDraggable() const { return trDraggable_; }
    // When a constructor calls this, overrides in classes further derived are not reached yet.
    virtual void setTrDraggable(bool draggable);
    // The long press that lifts, moves and drops the view (while draggable).
    void handleLongPressRecognizer(platform::GestureRecognizer& recognizer);
    const std::shared_ptr<platform::GestureRecognizer>& trDragGesture() const {
        return trDragGesture_;
    }

    virtual void viewWillChangeScaleFrom(double from, double to) { (void)from, (void)to; }
    // Hook for parts that must not turn with the view: the current position view uses the new
    // angle to set its arrow and light against it.
    virtual void viewWillChangeRotateFrom(double from, double to) { (void)from, (void)to; }

    void prepareForReuse() override;
    void willMoveToSuperview(platform::View* superview) override;

    // Null until set, so callers test it before use.
    TRiOSAnnotationViewDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(TRiOSAnnotationViewDelegate* delegate) { delegate_ = delegate; }

protected:
    std::shared_ptr<KSImage> m_image;
    platform::Point m_transformTranslate;
    // Starts at 1, since a scale of 0 would shrink the view to nothing.
    double m_transformScale = 1.0;
    // In the same unit as the annotation's moving and heading angles, because subclasses subtract
    // it from them.
    double m_transformRotate = 0;
    // The current position view raises this when the map's rotation has moved by more than 0.01
    // and lowers it in viewWillChangeRotateFrom.
    bool m_invalidateRotate = false;

private:
    void applyTransform();
    TRMapDragItemContainer* dragContainer() const;
    void endDrag(TRMapDragItemContainer* container);

    std::shared_ptr<platform::GestureRecognizer> trDragGesture_;

    TRAnnotationDragState trDragState_ = TRAnnotationDragStateNone;
    bool trDraggable_ = false;
    bool enabled_ = false;
    TRiOSAnnotationViewDelegate* delegate_ = nullptr;
};
