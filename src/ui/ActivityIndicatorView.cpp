/*
 * Draws a ring of spokes and turns it with a repeating timer. Starting shows the view and
 * schedules the timer; each tick moves step_ on by one and asks for a redraw, and drawRect turns
 * step_ into the alpha of each spoke. Stopping drops the timer but keeps step_, so the next start
 * goes on from the same spoke. The style alone decides the natural size.
 */
#include "ui/ActivityIndicatorView.h"

#include <cmath>

namespace platform {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{0, 0, sizeForStyle(style).width, sizeForStyle(style).height}), style_(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    // Matches the initial fields: not animating, and hidesWhenStopped_ true.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (timer_)
        timer_->invalidate();
}

Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle style) {
    switch (style) {
    case ActivityIndicatorViewStyle::WhiteLarge:
    case ActivityIndicatorViewStyle::Large:
        return Size{37, 37};
    default:
        return Size{20, 20};
    }
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    Rect f = frame();
    Size s = sizeForStyle(style);
    // Resizes about the centre: a 20 point wide view at x 10 that becomes 37 wide moves to x 1.5,
    // so its middle stays at 20.
    setFrame(
        Rect{f.x + (f.width - s.width) / 2, f.y + (f.height - s.height) / 2, s.width, s.height});
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Color ActivityIndicatorView::color() const {
    if (color_)
        return *color_;
    if (style_ == ActivityIndicatorViewStyle::WhiteLarge ||
        style_ == ActivityIndicatorViewStyle::White)
        return Color::whiteColor();
    return Color::white(0.45);
}

void ActivityIndicatorView::setColor(std::optional<Color> color) {
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool v) {
    hidesWhenStopped_ = v;
    // While animating the view stays visible; stopAnimating reads the flag later.
    if (!animating_)
        setHidden(v);
}

void ActivityIndicatorView::startAnimating() {
    if (animating_)
        return;
    animating_ = true;
    setHidden(false);
    // The view owns the timer and the timer keeps the block, so a strong reference here would keep
    // the view alive for good.
    std::weak_ptr<View> weak = sharedView();
    timer_ = Timer::scheduledTimerWithTimeIntervalRepeatsBlock(
        kStepInterval, true, [weak](Timer& timer) {
            auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
            if (!self) {
                timer.invalidate();
                return;
            }
            self->step_ = (self->step_ + 1) % kSpokes;
            self->setNeedsDisplay();
        });
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    if (!animating_)
        return;
    animating_ = false;
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    if (hidesWhenStopped_)
        setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicatorView::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    if (!context)
        return;
    Rect b = bounds();
    double side = std::min(b.width, b.height);
    double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    double outer = side / 2, inner = side * 0.25;
    double width = std::max(1.5, side * 0.09);
    Color c = color();
    context->saveState();
    context->setLineWidth(width);
    context->setLineCap(LineCap::Round);
    for (int i = 0; i < kSpokes; ++i) {
        // The leading spoke is full, those behind it fade.
        int behind = (step_ - i + kSpokes) % kSpokes;
        // With step_ 0, spoke 11 is 1 behind and gets about 0.94, while spoke 1 is 11 behind and
        // gets 0.3. When stopped, step_ is ignored: spoke 0 is full and the others 0.3.
        double alpha = animating_ ? 1.0 - 0.7 * behind / double(kSpokes - 1) : 0.3 + 0.7 * (i == 0);
        // A quarter turn back puts spoke 0 at the top; y grows downwards, so higher spokes follow
        // clockwise.
        double angle = -M_PI / 2 + 2 * M_PI * i / kSpokes;
        double ca = std::cos(angle), sa = std::sin(angle);
        context->setStrokeColor(Color{c.red, c.green, c.blue, c.alpha * alpha});
        context->beginPath();
        Path p;
        p.moveTo(Point{cx + ca * inner, cy + sa * inner});
        // The round cap reaches half a line width past the end point, so the line stops that much
        // short of the outer radius.
        p.lineTo(Point{cx + ca * (outer - width / 2), cy + sa * (outer - width / 2)});
        context->addPath(p);
        context->strokePath();
    }
    context->restoreState();
}

Size ActivityIndicatorView::sizeThatFits(Size size) const {
    (void)size;
    return sizeForStyle(style_);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    return sizeForStyle(style_);
}

} // namespace platform
