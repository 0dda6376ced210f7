/*
 * Draws a row of page dots and turns taps into page changes. The page count and current page are
 * the shared state: the setters keep the current page in range and ask for a redraw, and drawing
 * reads both. One width formula serves the reported sizes and the centring of the dots, so the two
 * agree.
 */
#include "ui/PageControl.h"

#include <algorithm>

#include "platform/Format.h"

namespace platform {

PageControl::PageControl() {
    setOpaque(false);
}

PageControl::PageControl(const Rect& frame) : Control(frame) {
    setOpaque(false);
}

void PageControl::setNumberOfPages(int64_t pages) {
    pages_ = std::max<int64_t>(0, pages);
    // The inner max keeps the upper bound from going below 0, which std::clamp does not allow.
    // Going from 5 pages to 3 with page 4 current leaves page 2; with no pages it is 0.
    current_ = std::clamp<int64_t>(current_, 0, std::max<int64_t>(0, pages_ - 1));
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// Sends no value-changed event; that is left to endTrackingWithTouch, so setting the page from
// code does not report back to the caller.
void PageControl::setCurrentPage(int64_t page) {
    current_ = std::clamp<int64_t>(page, 0, std::max<int64_t>(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool v) {
    hidesForSinglePage_ = v;
    setNeedsDisplay();
}

void PageControl::setPageIndicatorTintColor(std::optional<Color> c) {
    dotTint_ = c;
    setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(std::optional<Color> c) {
    currentTint_ = c;
    setNeedsDisplay();
}

std::string PageControl::debugText() const {
    return KSFormat("%lld/%lld", (long long)current_ + 1, (long long)pages_);
}

Size PageControl::sizeForNumberOfPages(int64_t pages) {
    if (pages <= 0)
        return Size{0, kHeight};
    // Spacing runs centre to centre, so 3 pages take 2 * 16 + 7 = 39 points.
    return Size{double(pages - 1) * kDotSpacing + kDotDiameter, kHeight};
}

Rect PageControl::dotRectForPage(int64_t page) const {
    Rect b = bounds();
    double row = sizeForNumberOfPages(pages_).width;
    double x = b.x + (b.width - row) / 2 + double(page) * kDotSpacing;
    return Rect{x, b.y + (b.height - kDotDiameter) / 2, kDotDiameter, kDotDiameter};
}

void PageControl::endTrackingWithTouch(const Touch* touch, const Event* event) {
    if (!touch || pages_ <= 1)
        return;
    Point p = touch->locationInView(this);
    if (!pointInside(p, event))
        return;
    // The exact middle counts as the right half. At either end the clamp below gives back the
    // current page, so no event is sent.
    int64_t page = p.x < bounds().x + bounds().width / 2 ? current_ - 1 : current_ + 1;
    page = std::clamp<int64_t>(page, 0, pages_ - 1);
    if (page == current_)
        return;
    setCurrentPage(page);
    sendActionsForControlEventsWithEvent(ControlEventValueChanged, event);
}

void PageControl::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    if (!context || pages_ == 0 || (hidesForSinglePage_ && pages_ == 1))
        return;
    for (int64_t i = 0; i < pages_; ++i) {
        context->setFillColor(i == current_ ? currentTint_.value_or(Color::whiteColor())
                                            : dotTint_.value_or(Color::white(1, 0.35)));
        context->fillEllipseInRect(dotRectForPage(i));
    }
}

Size PageControl::sizeThatFits(Size size) const {
    (void)size;
    return sizeForNumberOfPages(pages_);
}

Size PageControl::intrinsicContentSize() const {
    return sizeForNumberOfPages(pages_);
}

} // namespace platform
