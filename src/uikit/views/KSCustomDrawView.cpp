/*
 * Two views that paint themselves in drawRect: one passes the drawing on to a block or a drawer
 * object, the other fills a rounded rectangle. Their setters store a value and request display,
 * and the painting happens later in the draw pass.
 */
#include "uikit/views/KSCustomDrawView.h"

#include "uikit/drawing/KSDrawingHelpers.h"

KSCustomDrawView::KSCustomDrawView(const platform::Rect& frame) : View(frame) {}

KSCustomDrawView::KSCustomDrawView(const platform::Rect& frame, DrawBlock drawBlock)
    : View(frame), drawBlock_(std::move(drawBlock)) {
    setNeedsDisplay();
}

KSCustomDrawView::KSCustomDrawView(const platform::Rect& frame,
                                   const std::shared_ptr<KSCustomDrawViewDrawer>& drawer)
    : View(frame) {
    setDrawer(drawer);
}

void KSCustomDrawView::setDrawer(const std::shared_ptr<KSCustomDrawViewDrawer>& drawer) {
    drawer_ = drawer;
    setNeedsDisplay();
}

void KSCustomDrawView::drawRect(const platform::Rect& rect) {
    // The block wins over the drawer, which is not called while a block is set.
    if (drawBlock_) {
        drawBlock_(*this, rect);
        return;
    }
    // Locking keeps the drawer alive for the call; once it is gone, nothing is drawn.
    if (auto drawer = drawer_.lock())
        drawer->drawCustomViewInRect(*this, rect);
}

KSRoundRectView::KSRoundRectView(const platform::Rect& frame) : View(frame) {}

void KSRoundRectView::setRectColor(const platform::Color& color) {
    rectColor_ = color;
    setNeedsDisplay();
}

void KSRoundRectView::drawRect(const platform::Rect&) {
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    context->setFillColor(rectColor_);
    context->beginPath();
    // The path follows the full bounds, not the rect passed in, so a partial redraw keeps the same
    // shape.
    context->addPath(KSCreateRoundedRectPath(KSGRectFromPlatform(bounds()), cornerRadius_));
    context->fillPath();
}
