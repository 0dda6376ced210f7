/*
 * Draws a thumb on a track and turns a drag of that thumb into a value. The two rect methods
 * supply the geometry for painting and hit testing, and valueAtX turns a position back into a
 * value. A touch runs through begin, continue and end; begin records the grab offset and starting
 * value that dragTo and the end step rely on.
 */
#include "ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/Format.h"

namespace platform {

namespace {

// The thumb takes touches a little beyond its edge.
constexpr double kSliderThumbSlop = 10;

} // namespace

Slider::Slider() {
    setOpaque(false);
}

Slider::Slider(const Rect& frame) : Control(frame) {
    setOpaque(false);
}

void Slider::setValue(double value) {
    setValueAnimated(value, false);
}

void Slider::setValueAnimated(double value, bool animated) {
    (void)animated;
    // Clamping needs minimum_ <= maximum_, which both limit setters keep true. NaN has no place in
    // that order, so it becomes the minimum.
    double v = std::isnan(value) ? minimum_ : std::clamp(value, minimum_, maximum_);
    if (v == value_)
        return;
    value_ = v;
    setNeedsDisplay();
}

// Pushes the maximum up when needed: on a range of 0 to 1, a minimum of 5 gives 5 to 5 and moves
// the value to 5.
void Slider::setMinimumValue(double v) {
    minimum_ = v;
    if (maximum_ < minimum_)
        maximum_ = minimum_;
    setValue(value_);
    // setValue skips its redraw when the value is unchanged, yet the thumb still moves because the
    // range did.
    setNeedsDisplay();
}

void Slider::setMaximumValue(double v) {
    maximum_ = v;
    if (minimum_ > maximum_)
        minimum_ = maximum_;
    setValue(value_);
    setNeedsDisplay();
}

void Slider::setMinimumTrackTintColor(std::optional<Color> c) {
    minimumTint_ = c;
    setNeedsDisplay();
}

void Slider::setMaximumTrackTintColor(std::optional<Color> c) {
    maximumTint_ = c;
    setNeedsDisplay();
}

void Slider::setThumbTintColor(std::optional<Color> c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

std::string Slider::debugText() const {
    return KSFormat("%g", value_);
}

// Inset by half a thumb at each end so the thumb stays inside the bounds: 128 wide bounds give a
// track from 14 to 114.
Rect Slider::trackRectForBounds(const Rect& bounds) const {
    return Rect{bounds.x + kThumbSize / 2, bounds.y + (bounds.height - kTrackHeight) / 2,
                std::max(0.0, bounds.width - kThumbSize), kTrackHeight};
}

Rect Slider::thumbRectForBoundsTrackRectValue(const Rect& bounds, const Rect& track,
                                              double value) const {
    double span = maximum_ - minimum_;
    // An empty range puts the thumb at the left end instead of dividing by zero.
    double f = span > 0 ? (value - minimum_) / span : 0;
    double cx = track.x + f * track.width;
    return Rect{cx - kThumbSize / 2, bounds.y + (bounds.height - kThumbSize) / 2, kThumbSize,
                kThumbSize};
}

double Slider::valueAtX(double x) const {
    Rect track = trackRectForBounds(bounds());
    if (track.width <= 0)
        return minimum_;
    double f = std::clamp((x - track.x) / track.width, 0.0, 1.0);
    return minimum_ + f * (maximum_ - minimum_);
}

// Only a touch on the thumb starts tracking; a tap elsewhere on the track is refused.
bool Slider::beginTrackingWithTouch(const Touch& touch, const Event& event) {
    (void)event;
    Rect b = bounds();
    Rect thumb = thumbRectForBoundsTrackRectValue(b, trackRectForBounds(b), value_);
    Point p = touch.locationInView(this);
    if (p.x < thumb.x - kSliderThumbSlop || p.x > thumb.maxX() + kSliderThumbSlop ||
        p.y < thumb.y - kSliderThumbSlop || p.y > thumb.maxY() + kSliderThumbSlop)
        return false;
    // The thumb keeps its place under the finger.
    grabOffset_ = p.x - (thumb.x + thumb.width / 2);
    valueAtTouchDown_ = value_;
    return true;
}

void Slider::dragTo(const Touch& touch, const Event* event) {
    // Taking off the grab offset turns the finger's place into the thumb's centre, so the value
    // doesn't jump on the first move.
    double v = valueAtX(touch.locationInView(this).x - grabOffset_);
    if (v == value_)
        return;
    value_ = v;
    setNeedsDisplay();
    if (continuous_)
        sendActionsForControlEventsWithEvent(ControlEventValueChanged, event);
}

bool Slider::continueTrackingWithTouch(const Touch& touch, const Event& event) {
    dragTo(touch, &event);
    return true;
}

void Slider::endTrackingWithTouch(const Touch* touch, const Event* event) {
    if (touch)
        dragTo(*touch, event);
    // Continuous sliders have already reported through dragTo. The others compare with the value
    // at touch down, so a drag out and back reports nothing.
    if (!continuous_ && value_ != valueAtTouchDown_)
        sendActionsForControlEventsWithEvent(ControlEventValueChanged, event);
}

void Slider::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    if (!context)
        return;
    Rect b = bounds();
    Rect track = trackRectForBounds(b);
    Rect thumb = thumbRectForBoundsTrackRectValue(b, track, value_);
    // The two track colours meet at the thumb's centre, hidden beneath it.
    double split = thumb.x + thumb.width / 2;
    context->saveState();
    if (!isEnabled())
        context->setAlpha(0.5);
    context->setFillColor(minimumTint_.value_or(tintColor().value_or(Color::rgb(0, 122, 255))));
    context->fillRect(Rect{track.x, track.y, split - track.x, track.height});
    context->setFillColor(maximumTint_.value_or(Color::white(0.85)));
    context->fillRect(Rect{split, track.y, track.maxX() - split, track.height});
    // The thumb stays inside the bounds: an outline instead of a shadow,
    // which the view's edge would cut.
    Rect knob{thumb.x + 1, thumb.y + 1, thumb.width - 2, thumb.height - 2};
    context->setFillColor(thumbTint_.value_or(Color::whiteColor()));
    context->fillEllipseInRect(knob);
    context->setStrokeColor(Color{0, 0, 0, 0.2});
    context->setLineWidth(0.5);
    context->beginPath();
    Path outline;
    outline.addEllipseInRect(knob);
    context->addPath(outline);
    context->strokePath();
    context->restoreState();
}

Size Slider::sizeThatFits(Size size) const {
    return Size{std::max(size.width, kThumbSize), 31};
}

Size Slider::intrinsicContentSize() const {
    return Size{ViewNoIntrinsicMetric, 31};
}

} // namespace platform
