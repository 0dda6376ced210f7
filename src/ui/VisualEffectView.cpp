/*
 * Paints a translucent fill picked by the style and keeps one transparent subview stretched over
 * it for whatever is shown on top.
 */
#include "ui/VisualEffectView.h"

namespace platform {

VisualEffectView::VisualEffectView(BlurEffectStyle style) : style_(style) {
    setOpaque(false);
    content_ = std::make_shared<View>();
    content_->setOpaque(false);
    content_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    addSubview(content_);
}

void VisualEffectView::setEffectStyle(BlurEffectStyle style) {
    style_ = style;
    setNeedsDisplay();
}

// Light leaves the switch by its break and shares the last return, so a value outside the enum
// also gets the light fill.
Color VisualEffectView::fillColorForStyle(BlurEffectStyle style) {
    switch (style) {
    case BlurEffectStyle::Dark:
        return Color{0.11, 0.11, 0.11, 0.73};
    case BlurEffectStyle::ExtraLight:
        return Color{0.97, 0.97, 0.97, 0.8};
    case BlurEffectStyle::Light:
        break;
    }
    return Color{1, 1, 1, 0.6};
}

// bounds() is in this view's own space, so the content view covers the fill exactly.
void VisualEffectView::layoutSubviews() {
    View::layoutSubviews();
    content_->setFrame(bounds());
}

void VisualEffectView::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    if (!context)
        return;
    context->setFillColor(fillColorForStyle(style_));
    context->fillRect(bounds());
}

} // namespace platform
