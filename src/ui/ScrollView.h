#pragma once

#include <cstdint>
#include <memory>

#include "ui/GestureRecognizers.h"
#include "ui/View.h"

namespace platform {

class ScrollView;

// What a scroll view tells its delegate; every answer is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    // The target may be changed; it is where deceleration will end.
    virtual void scrollViewWillEndDraggingWithVelocityTargetContentOffset(ScrollView& scrollView,
                                                                          Point velocity,
                                                                          Point& targetOffset) {
        (void)scrollView;
        (void)velocity;
        (void)targetOffset;
    }
    virtual void scrollViewDidEndDraggingWillDecelerate(ScrollView& scrollView, bool decelerate) {
        (void)scrollView;
        (void)decelerate;
    }
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
    virtual View* viewForZoomingInScrollView(ScrollView& scrollView) {
        (void)scrollView;
        return nullptr;
    }
    virtual void scrollViewWillBeginZoomingWithView(ScrollView& scrollView, View* view) {
        (void)scrollView;
        (void)view;
    }
    virtual void scrollViewDidZoom(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndZoomingWithViewAtScale(ScrollView& scrollView, View* view,
                                                        double scale) {
        (void)scrollView;
        (void)view;
        (void)scale;
    }
};

enum class ScrollViewIndicatorStyle : int32_t { Default = 0, Black = 1, White = 2 };
enum class ScrollViewContentInsetAdjustmentBehavior : int32_t {
    Automatic = 0,
    ScrollableAxes = 1,
    Never = 2,
    Always = 3,
};

// Deceleration rates: the fraction of the speed kept per millisecond.
constexpr double ScrollViewDecelerationRateNormal = 0.998;
constexpr double ScrollViewDecelerationRateFast = 0.99;

// A view whose bounds origin (the content offset) moves over a larger
// content: dragged by its pan recogniser, thrown into deceleration,
// rubber-banded past the edges and bounced back, snapped to pages, zoomed by
// its pinch recogniser through the delegate's zoom view. All motion runs on
// the UI clock in frames of 1/60 s. Insets are never adjusted on their own.
class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;

    Point contentOffset() const { return Point{bounds().x, bounds().y}; }
    void setContentOffset(Point offset);
    // Animated: an ease-out move of 0.3 s ending with did-end-scrolling-
    // animation.
    void setContentOffsetAnimated(Point offset, bool animated);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets);
    // The insets the content really has (no automatic adjustment: the
    // content inset).
    EdgeInsets adjustedContentInset() const { return contentInset_; }
    ScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const {
        return adjustment_;
    }
    void setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior b) {
        adjustment_ = b;
    }
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& insets) { indicatorInsets_ = insets; }
    ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollViewIndicatorStyle style) { indicatorStyle_ = style; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool v) { showsVertical_ = v; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool v) { showsHorizontal_ = v; }
    // Shows the indicators for a moment; counted for tests.
    void flashScrollIndicators() { ++flashes_; }
    uint64_t indicatorFlashCount() const { return flashes_; }

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool v) { paging_ = v; }
    bool bounces() const { return bounces_; }
    void setBounces(bool v) { bounces_ = v; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool v) { alwaysBounceVertical_ = v; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool v) { alwaysBounceHorizontal_ = v; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool v) { directionalLock_ = v; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool v);
    // Touches on the content wait a moment (0.15 s) or until the scroll
    // view's pan has failed: a quick drag scrolls without the content
    // hearing of it, a tap still reaches it.
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool v);
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate) { decelerationRate_ = rate; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return zoomBouncing_; }

    // --- Zoom, of the delegate's view for zooming.
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool v) { bouncesZoom_ = v; }
    double zoomScale() const { return zoomScale_; }
    // Clamped to the limits.
    void setZoomScale(double scale);
    void setZoomScaleAnimated(double scale, bool animated);
    // Zooms so that the rect (in the zoom view's coordinates) fills the
    // bounds as far as the limits allow, centred.
    void zoomToRectAnimated(const Rect& rect, bool animated);

    // Not retained: a delegate that is gone is skipped.
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    // Present while a zoom view can be zoomed (limits apart).
    const std::shared_ptr<PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    // The offsets the content may rest at.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Scrolls the least so the rect (in content coordinates) shows.
    void scrollRectToVisibleAnimated(const Rect& rect, bool animated);

    std::string className() const override { return "ScrollView"; }

    // Asked when a drag would begin over a content view: no keeps the
    // touches with that view and lets the scroll view's pan fail. By default
    // a control that already has the finger keeps it (the table's reorder
    // control always does).
    virtual bool touchesShouldCancelInContentView(View* view);
    // Whether the content has been given the current touches.
    bool contentHasTouches() const;

protected:
    // Subclasses hear every offset change (the table lays out its rows).
    virtual void contentOffsetDidChange() {}

private:
    void initScrollView();
    void handlePan(PanGestureRecognizer& pan);
    void handlePinch(PinchGestureRecognizer& pinch);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    Point clampedOffset(Point offset) const;
    Point rubberBandedOffset(Point offset) const;
    void beginDeceleration(Point velocity);
    void startMotion();
    void stopMotion();
    void step();
    void finishMotion();
    void applyZoomScale(double scale, Point anchorInBounds);
    View* zoomView();

    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    ScrollViewContentInsetAdjustmentBehavior adjustment_ =
        ScrollViewContentInsetAdjustmentBehavior::Never;
    ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    uint64_t flashes_ = 0;
    bool paging_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool directionalLock_ = false;
    bool scrollEnabled_ = true;
    bool delaysContentTouches_ = true;
    double decelerationRate_ = ScrollViewDecelerationRateNormal;
    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool zooming_ = false;
    bool zoomBouncing_ = false;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    bool bouncesZoom_ = true;
    double zoomScale_ = 1;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::shared_ptr<GestureRecognizerDelegate> panDelegate_;

    // Dragging: where the offset was when the drag began, and the locked
    // axis (0 none, 1 horizontal, 2 vertical).
    Point dragStartOffset_;
    int lockAxis_ = 0;
    // Pinch
    double pinchStartScale_ = 1;
    // Motion on the clock: either free deceleration with springs at the
    // edges, or a timed move (paging, animated offsets, zoom bounce).
    enum class Motion { None, Decelerate, Timed };
    Motion motion_ = Motion::None;
    Point velocity_;
    Point timedFrom_;
    Point timedTo_;
    double timedFromScale_ = 1;
    double timedToScale_ = 1;
    double timedStart_ = 0;
    double timedDuration_ = 0;
    bool timedEndsDeceleration_ = false;
    uint64_t stepCall_ = 0;
    double lastStepTime_ = 0;
};

} // namespace platform
