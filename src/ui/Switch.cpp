/*
 * Draws a two-state control and decides its new state when the finger lifts. Begin stores the
 * starting x, continue marks the touch as a drag once it has moved far enough, and end reads both
 * the mark and the final position. State set by touch goes through the same setter as state set by
 * code, and the event is sent separately.
 */
#include "ui/Switch.h"

#include <cmath>

#include "platform/graphics/Path.h"

namespace platform {

namespace {

// The move that makes a touch a drag rather than a tap.
constexpr double kSwitchDragThreshold = 5;

Path switchPill(const Rect& r) {
    Path p;
    // Half the shorter side turns the ends into half circles: the 50 x 30 track gets a radius of
    // 15.
    double radius = std::min(r.width, r.height) / 2;
    p.moveTo(Point{r.x + radius, r.y});
    p.arcTo(Point{r.maxX(), r.y}, Point{r.maxX(), r.maxY()}, radius);
    p.arcTo(Point{r.maxX(), r.maxY()}, Point{r.x, r.maxY()}, radius);
    p.arcTo(Point{r.x, r.maxY()}, Point{r.x, r.y}, radius);
    p.arcTo(Point{r.x, r.y}, Point{r.maxX(), r.y}, radius);
    p.close();
    return p;
}

} // namespace

Switch::Switch() : Control(Rect{0, 0, kWidth, kHeight}) {
    setOpaque(false);
}

// Only the origin of the frame is used; the size is fixed.
Switch::Switch(const Rect& frame) : Control(Rect{frame.x, frame.y, kWidth, kHeight}) {
    setOpaque(false);
}

void Switch::setOn(bool on) {
    setOnAnimated(on, false);
}

void Switch::setOnAnimated(bool on, bool animated) {
    (void)animated;
    if (on == on_)
        return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = color;
    setNeedsDisplay();
}

void Switch::setThumbTintColor(std::optional<Color> color) {
    thumbTint_ = color;
    setNeedsDisplay();
}

bool Switch::beginTrackingWithTouch(const Touch& touch, const Event& event) {
    (void)event;
    startX_ = touch.locationInView(this).x;
    dragged_ = false;
    return true;
}

bool Switch::continueTrackingWithTouch(const Touch& touch, const Event& event) {
    (void)event;
    // The mark stays for the rest of the touch, so moving back to the start is still a drag and
    // not a tap.
    if (std::fabs(touch.locationInView(this).x - startX_) >= kSwitchDragThreshold)
        dragged_ = true;
    return true;
}

void Switch::endTrackingWithTouch(const Touch* touch, const Event* event) {
    // Without a touch there is no final position, so the state stays as it was.
    if (!touch)
        return;
    Point p = touch->locationInView(this);
    bool target;
    if (dragged_)
        target = p.x > bounds().width / 2;
    else if (pointInside(p, event))
        target = !on_;
    else
        return;
    if (target == on_)
        return;
    setOnAnimated(target, true);
    sendActionsForControlEventsWithEvent(ControlEventValueChanged, event);
}

void Switch::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    if (!context)
        return;
    Rect b = bounds();
    Rect track{b.x + 0.5, b.y + 0.5, kWidth - 1, kHeight - 1};
    Color fill = on_ ? onTint_.value_or(Color::rgb(52, 199, 89)) : Color::white(0.92);
    context->saveState();
    if (!isEnabled())
        context->setAlpha(0.5);
    context->setFillColor(fill);
    context->beginPath();
    context->addPath(switchPill(track));
    context->fillPath();
    if (!on_) {
        context->setStrokeColor(Color::white(0.85));
        context->setLineWidth(1);
        context->beginPath();
        context->addPath(switchPill(track));
        context->strokePath();
    }
    double d = kHeight - 4;
    // The thumb is 27 wide with a gap of 2, so it starts at 2 when off and at 51 - 2 - 27 = 22
    // when on.
    double x = on_ ? b.x + kWidth - 2 - d : b.x + 2;
    // Set after the track is painted, so only the thumb casts a shadow; restoreState then removes
    // it.
    context->setShadow(Size{0, 2}, 3, Color{0, 0, 0, 0.25});
    context->setFillColor(thumbTint_.value_or(Color::whiteColor()));
    context->fillEllipseInRect(Rect{x, b.y + 2, d, d});
    context->restoreState();
}

Size Switch::sizeThatFits(Size size) const {
    (void)size;
    return Size{kWidth, kHeight};
}

Size Switch::intrinsicContentSize() const {
    return Size{kWidth, kHeight};
}

} // namespace platform
