/*
 * Sizes, places, draws and animates a callout that is either a message bubble or a focus circle,
 * depending on whether the label has text. popoutAnimated runs adjustToFit first, which finds the
 * target and the free area, asks the popover layout for a frame and turns that frame into bounds
 * and an anchor point. drawRect later reads the same anchor point to aim the bubble's tip, so the
 * two must stay in step. Nothing is drawn until adjustToFit has succeeded once, and it needs a
 * superview.
 */
#include "map/platform/TRiOSCalloutAnnotationView.h"

#include <algorithm>
#include <cmath>

#include "geometry/plane/KSGLayout.h"
#include "map/platform/MapView.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRMapItem.h"
#include "platform/graphics/GraphicsContext.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/extension/KSUIViewExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// The size stops at 0 when the insets are larger than the rectangle, though the origin still
// moves: a width of 30 less 18 and 18 gives 0, not -6.
platform::Rect calloutInset(const platform::Rect& r, const platform::EdgeInsets& e) {
    return {r.x + e.left, r.y + e.top, std::max(0.0, r.width - e.left - e.right),
            std::max(0.0, r.height - e.top - e.bottom)};
}

platform::Rect calloutUnion(const platform::Rect& a, const platform::Rect& b) {
    double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.maxX(), b.maxX()) - x, std::max(a.maxY(), b.maxY()) - y};
}

// Rectangles that do not overlap give a size of 0 in the direction where they are apart, never a
// negative one.
platform::Rect calloutIntersection(const platform::Rect& a, const platform::Rect& b) {
    double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    return {x, y, std::max(0.0, std::min(a.maxX(), b.maxX()) - x),
            std::max(0.0, std::min(a.maxY(), b.maxY()) - y)};
}

// Touching edges count as meeting, so a target of zero size on the port's border is still inside.
bool calloutRectsMeet(const platform::Rect& a, const platform::Rect& b) {
    return a.x <= b.maxX() && b.x <= a.maxX() && a.y <= b.maxY() && b.y <= a.maxY();
}

KSGRect calloutKSG(const platform::Rect& r) {
    return {{r.x, r.y}, {r.width, r.height}};
}

} // namespace

// The cast also yields null for a null annotation, so callers have to check the result in both
// cases.
std::shared_ptr<TRiOSCalloutAnnotationView>
TRiOSCalloutAnnotationView::make(std::shared_ptr<TRMapAnnotation> annotation,
                                 std::string reuseIdentifier) {
    auto callout = std::dynamic_pointer_cast<TRMapCalloutAnnotation>(annotation);
    if (!callout)
        return nullptr;
    return std::make_shared<TRiOSCalloutAnnotationView>(std::move(callout),
                                                        std::move(reuseIdentifier));
}

// The annotation is copied to the base, not moved, because the body still reads its title.
// Dragging and user interaction are off: the callout is for show, and touches are not meant for
// it.
TRiOSCalloutAnnotationView::TRiOSCalloutAnnotationView(
    std::shared_ptr<TRMapCalloutAnnotation> annotation, std::string reuseIdentifier)
    : TRiOSAnnotationView(annotation, std::move(reuseIdentifier)) {
    setBackgroundColor(platform::Color::clearColor());
    setOpaque(false);
    setTrDraggable(false);
    setEnabled(true);
    setAutoresizesSubviews(false);
    setUserInteractionEnabled(false);
    label_ = std::make_shared<platform::Label>();
    label_->setFont(TRUIResourceManager::currentScheme().onmapCalloutMsgFont());
    label_->setTextColor(platform::Color{1.0, 180.0 / 255, 0, 1});
    label_->setBackgroundColor(platform::Color::clearColor());
    label_->setNumberOfLines(3);
    label_->setText(annotation ? annotation->title().value_or("") : "");
    // Stays hidden until adjustToFit decides between label and circle.
    label_->setHidden(true);
    circle_ = std::make_shared<platform::ImageView>(TRBundleImageNamed("marker_callout_circle"));
    circle_->sizeToFit();
    addSubview(circle_);
    addSubview(label_);
}

std::shared_ptr<TRMapCalloutAnnotation> TRiOSCalloutAnnotationView::calloutAnnotation() const {
    return std::dynamic_pointer_cast<TRMapCalloutAnnotation>(annotation());
}

// Replaces the text only. Bounds, anchor point and the choice of label or circle still belong to
// the old message until adjustToFit runs again.
void TRiOSCalloutAnnotationView::setAnnotation(std::shared_ptr<TRMapAnnotation> annotation) {
    TRiOSAnnotationView::setAnnotation(annotation);
    label_->setText(annotation ? annotation->title().value_or("") : "");
    setNeedsLayout();
}

bool TRiOSCalloutAnnotationView::hasText() const {
    return !label_->text().empty();
}

// May be null when there is neither a delegate's container nor a superview.
platform::View* TRiOSCalloutAnnotationView::calloutContainer() const {
    platform::View* container = delegate() ? delegate()->mapContainerView() : nullptr;
    return container ? container : superview();
}

// The text is measured in the same room the callout is then placed in:
// without a port of the delegate's, the map container's bounds (measured
// in no room at all, "Drag to move the placemark" showed as "Dra…").
platform::Rect TRiOSCalloutAnnotationView::calloutPort() const {
    if (calloutDelegate_)
        return calloutDelegate_->calloutportInContanerView();
    platform::View* container = calloutContainer();
    return container ? container->bounds() : platform::Rect{};
}

// Takes both insets off the port before measuring, 36 across and 30 down in total. A port of 320
// by 480 leaves 284 by 450 for the text, and each side of the result is then held to 280.
platform::Size TRiOSCalloutAnnotationView::contentSize() const {
    if (!hasText())
        return {};
    platform::Rect port = calloutPort();
    platform::Rect inner = calloutInset(calloutInset(port, bounds2border), border2content);
    platform::Size size = KSUILabel::sizeThatFitsMaxSize(*label_, {inner.width, inner.height});
    return {std::min(size.width, maxContentSide), std::min(size.height, maxContentSide)};
}

// The result is in the coordinates of the given view. Frames are converted from each item view's
// own superview, as item views need not share a parent with the callout.
platform::Rect TRiOSCalloutAnnotationView::targetRectInView(const platform::View* view) const {
    std::optional<platform::Rect> united;
    platform::MapView* map = delegate() ? delegate()->mapView() : nullptr;
    auto callout = calloutAnnotation();
    if (map && callout) {
        size_t used = 0;
        for (const auto& item : callout->calloutItems()) {
            if (used == maxTargetViews)
                break;
            auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item);
            auto itemView = annotation ? map->viewForAnnotation(annotation) : nullptr;
            // Items without a view on screen are passed over and do not use up the limit, which
            // counts the frames joined.
            if (!itemView || !itemView->superview())
                continue;
            platform::Rect frame =
                itemView->superview()->convertRectToView(itemView->frame(), view);
            united = united ? calloutUnion(*united, frame) : frame;
            ++used;
        }
    }
    platform::Point centre =
        superview() ? superview()->convertPointToView(center(), view) : center();
    // With no item view found, the target is a point without size at the callout's own centre.
    if (!united)
        return {centre.x, centre.y, 0, 0};
    // A spread of items wider or higher than 80 would push the bubble far from the callout, so
    // just the part within 40 of the centre counts. With the centre at 100, a union from 0 to 200
    // becomes 60 to 140.
    if (united->width > 80 || united->height > 80)
        return calloutIntersection(*united, {centre.x - 40, centre.y - 40, 80, 80});
    // The top 5 are cut off, so a frame at y 50 with height 30 becomes y 55 with height 25.
    return {united->x, united->y + 5, united->width, std::max(0.0, united->height - 5)};
}

// Returns false, with nothing changed, while the view has no superview; otherwise it leaves the
// view ready to draw.
bool TRiOSCalloutAnnotationView::adjustToFit() {
    platform::View* parent = superview();
    if (!parent)
        return false;
    if (hasText()) {
        label_->setHidden(false);
        circle_->setHidden(true);
        platform::View* container = calloutContainer();
        platform::Rect port = calloutPort();
        platform::Rect target = targetRectInView(container);
        // A target outside the port gets the port moved over it, each axis on its own. With a port
        // from 0 to 320 and a target from 400 to 440, port.x becomes 440 - 320 = 120, and the port
        // ends where the target ends.
        if (!calloutRectsMeet(port, target)) {
            if (target.x > port.maxX())
                port.x = target.maxX() - port.width;
            else if (target.maxX() < port.x)
                port.x = target.x;
            if (target.y > port.maxY())
                port.y = target.maxY() - port.height;
            else if (target.maxY() < port.y)
                port.y = target.y;
        }
        platform::Size content = contentSize();
        // Adds back the insets contentSize took off: text of 100 by 20 asks for a frame of 136 by
        // 50.
        KSGSize wanted{content.width + bounds2border.left + bounds2border.right +
                           border2content.left + border2content.right,
                       content.height + bounds2border.top + bounds2border.bottom +
                           border2content.top + border2content.bottom};
        int64_t direction = 0;
        KSGRect frame = KSGPopoverFrameForSourceRect(&direction, nullptr, calloutKSG(target),
                                                     calloutKSG(port), wanted, {76, 56}, 30);
        popDirection_ = direction;
        setBounds({0, 0, frame.size.width, frame.size.height});
        platform::Point centre = parent->convertPointToView(center(), container);
        // The view's centre stays where it is and the anchor point moves the bubble around it.
        // With the centre at (200, 300) and a frame of 140 by 50 at (130, 240), the anchor is
        // (0.5, 1.2), which lies below the frame. The size check avoids a division by zero.
        if (frame.size.width > 0 && frame.size.height > 0)
            setAnchorPoint({(centre.x - frame.origin.x) / frame.size.width,
                            (centre.y - frame.origin.y) / frame.size.height});
        label_->setFrame(calloutInset(calloutInset(bounds(), bounds2border), border2content));
    } else {
        label_->setHidden(true);
        circle_->setHidden(false);
        setBounds({0, 0, 48, 48});
        setAnchorPoint({0.5, 0.5});
        circle_->setCenter({24, 24});
    }
    // From here drawRect may paint, until invalidate clears the flag.
    readyForDraw_ = true;
    setNeedsDisplay();
    // A message goes over the other subviews to be readable, while the circle goes under them so
    // that it does not cover the items.
    if (hasText())
        parent->bringSubviewToFront(this);
    else
        parent->sendSubviewToBack(this);
    return true;
}

// Layout comes first, as the animations scale around the anchor point it sets. Old animations are
// removed before new ones start.
void TRiOSCalloutAnnotationView::popoutAnimated(bool animated) {
    if (!adjustToFit())
        return;
    removeAllAnimations();
    if (animated) {
        if (hasText())
            playBubbleAnimation();
        else
            startPlayFocusAnimation();
    } else {
        setTransform({});
        setAlpha(1);
    }
}

// Fits the callout anew and undoes any scaling, but leaves the alpha alone, unlike popoutAnimated.
void TRiOSCalloutAnnotationView::reloadForAllItemsAnimated(bool animated) {
    (void)animated;
    if (adjustToFit())
        setTransform({});
}

void TRiOSCalloutAnnotationView::playBubbleAnimation() {
    // Completions hold the view weakly: a view taken off the map mid-way
    // must not be kept by its own animations.
    std::weak_ptr<TRiOSCalloutAnnotationView> weak =
        std::static_pointer_cast<TRiOSCalloutAnnotationView>(sharedView());
    // A negative alpha means leave the alpha as it is.
    auto step = [weak](double scale, double alpha) {
        if (auto self = weak.lock()) {
            self->setTransform(platform::affineTransformMakeScale(scale, scale));
            if (alpha >= 0)
                self->setAlpha(alpha);
        }
    };
    // The start state is set without animation, otherwise the view would be seen shrinking to it.
    platform::View::performWithoutAnimation([&] { step(0.1, 0.5); });
    auto fadeOut = [weak](bool) {
        auto self = weak.lock();
        // The message may be gone after the pop, and a focus circle must not fade with the
        // bubble's timing.
        if (!self || !self->hasText())
            return;
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            1, 3, platform::ViewAnimationOptionCurveEaseIn,
            [weak] {
                if (auto view = weak.lock())
                    view->setAlpha(0);
            },
            nullptr);
    };
    // The steps are built last to first, because each one needs its successor as its completion.
    // They run as scale 0.1, 1.1, 0.95 and 1 over 0.3 seconds, then the bubble waits 3 seconds and
    // fades in 1.
    auto settle = [step, fadeOut](bool) {
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            0.1, 0, platform::ViewAnimationOptionCurveEaseOut, [step] { step(1, 1); }, fadeOut);
    };
    auto shrink = [step, settle](bool) {
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            0.1, 0, platform::ViewAnimationOptionCurveEaseOut, [step] { step(0.95, 0.7); }, settle);
    };
    platform::View::animateWithDurationAnimationsCompletion(
        0.1, [step] { step(1.1, -1); }, shrink);
}

// The fade is delayed by 10 seconds, the same figure the rotation gets as its stop, so the circle
// goes as the turning ends.
void TRiOSCalloutAnnotationView::startPlayFocusAnimation() {
    setAlpha(1);
    KSUIView::playLoopRotateAnimateWithDurationStopAfter(*this, 4, 10);
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.2, 10, platform::ViewAnimationOptionCurveEaseOut, [this] { setAlpha(0); }, nullptr);
}

// Takes every animation off the view, a bubble's as well as the circle's.
void TRiOSCalloutAnnotationView::stopPlayFocusAnimation() {
    removeAllAnimations();
}

void TRiOSCalloutAnnotationView::drawRect(const platform::Rect& rect) {
    (void)rect;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context || !readyForDraw_ || !hasText())
        return;
    platform::Rect bubble = calloutInset(bounds(), bounds2border);
    platform::Point a = anchorPoint();
    // The anchor can lie outside the bounds, so the tip is held to the edge: an anchor y of 1.2 at
    // height 50 gives 60, which becomes 50.
    KSGPoint tip{std::clamp(a.x * bounds().width, 0.0, bounds().width),
                 std::clamp(a.y * bounds().height, 0.0, bounds().height)};
    platform::Path path = KSCreateBubblePath(calloutKSG(bubble), 8, tip, 16);
    // Saving and restoring the state keeps the shadow and fill colour from affecting later
    // drawing.
    context->saveState();
    context->setShadow({0, 2}, 6, platform::Color{0, 0, 0, 0.5});
    context->setFillColor(platform::Color{0, 0, 0, 0.8});
    context->beginPath();
    context->addPath(path);
    context->fillPath();
    context->restoreState();
}
