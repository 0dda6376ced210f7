/*
 * Draws a circle with an optional fill, outline and text, and resizes its own frame when the
 * radius changes. A new radius is capped, turned into a square frame around the centre, and
 * applied at once or through an animation, with alpha hiding circles that are too small. Drawing
 * then fits the circle into the bounds. The colour setters ask for a redraw, while the setters for
 * border width, text and radius limits only store their value.
 */
#include "map/platform/TRCircleView.h"

#include <cmath>

#include "platform/Screen.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"

TRCircleView::TRCircleView(platform::Point center, double radius)
    : platform::View(platform::Rect{center.x - radius, center.y - radius, 2 * radius, 2 * radius}),
      radius_(radius) {
    platform::Size screen = platform::mainScreenSize();
    // The screen's diagonal: a 300 by 400 screen gives 500.
    maxRadius_ = std::hypot(screen.width, screen.height);
    setOpaque(false);
    setBackgroundColor(platform::Color::clearColor());
}

void TRCircleView::setBorderColor(std::optional<platform::Color> color) {
    borderColor_ = color;
    setNeedsDisplay();
}

void TRCircleView::setFillColor(std::optional<platform::Color> color) {
    fillColor_ = color;
    setNeedsDisplay();
}

void TRCircleView::setRadiusAnimated(double radius, bool animated) {
    double r = std::min(radius, maxRadius_);
    radius_ = r;
    platform::Point c = center();
    platform::Rect target{c.x - r, c.y - r, 2 * r, 2 * r};
    double side = frame().width;
    // Compares with the frame, not the last radius, so small steps add up until they reach 6. With
    // a side of 60 and a radius of 32 the target is 64: the frame stays, but radius() already
    // answers 32.
    if (std::fabs(target.width - side) < 6)
        return;
    double hideBelow = 2 * minRadius_;
    // A circle that is hidden both before and after the change is set directly, as its animation
    // could not be seen.
    if (!animated || (side < hideBelow && target.width < hideBelow)) {
        setFrame(target);
        setAlpha(target.width < hideBelow ? 0 : 1);
        setNeedsDisplay();
        return;
    }
    // Made visible first, so that a hidden circle can be seen growing; the animation fades it out
    // again if it ends too small.
    setAlpha(1);
    std::weak_ptr<platform::View> weak = sharedView();
    // The animation block captures locals by reference and so has to run before this method
    // returns. The completion runs later and holds the view weakly.
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.2, 0,
        platform::ViewAnimationOptionCurveEaseOut | platform::ViewAnimationOptionAllowUserInteraction |
            platform::ViewAnimationOptionBeginFromCurrentState,
        [&] {
            setFrame(target);
            setAlpha(target.width < hideBelow ? 0 : 1);
        },
        [weak](bool finished) {
            auto self = weak.lock();
            if (finished && self)
                self->setNeedsDisplay();
        });
}

void TRCircleView::drawRect(const platform::Rect& rect) {
    (void)rect;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    // A stroke is centred on its path, so half the border width keeps it inside the bounds. With a
    // border of 1.5 and text 14 high the inset is 0.75 + 7 = 7.75, which leads the circle's top
    // edge through the text.
    double inset = borderWidth_ / 2;
    platform::TextAttributes attributes;
    std::optional<platform::Size> textSize;
    if (borderColor_ && text_) {
        attributes.font = platform::Font::systemFont(12);
        attributes.lineBreak = platform::LineBreakMode::WordWrap;
        attributes.alignment = platform::TextAlignment::Left;
        attributes.color = borderColor_;
        textSize = platform::measureText(*text_, attributes, {bounds().width, bounds().height});
        inset += textSize->height / 2;
    }
    platform::Rect b = bounds();
    platform::Rect circle = b;
    // Bounds too small for the inset keep the full rect, since the subtraction would give a zero
    // or negative size.
    if (b.width > 2 * inset && b.height > 2 * inset)
        circle = platform::Rect{b.x + inset, b.y + inset, b.width - 2 * inset, b.height - 2 * inset};
    context->saveState();
    if (fillColor_ && borderWidth_ > 0) {
        context->setFillColor(*fillColor_);
        context->fillEllipseInRect(circle);
    }
    if (borderColor_) {
        context->setStrokeColor(*borderColor_);
        context->setLineWidth(borderWidth_);
        context->setLineDash(0, {});
        context->beginPath();
        platform::Path path;
        path.addEllipseInRect(circle);
        context->addPath(path);
        context->strokePath();
    }
    if (textSize) {
        double x = radius_ - textSize->width / 2;
        platform::drawText(*context, *text_, {x, 0, textSize->width, textSize->height}, attributes);
    }
    context->restoreState();
}
