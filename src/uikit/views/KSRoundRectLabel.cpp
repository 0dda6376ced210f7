/*
 * Draws label text on a rounded badge sized from the measured text. One set of metrics, chosen by
 * the border and indent flags, feeds both the badge size and the path drawn inside it, so the two
 * must change together. drawTextInRect paints the fill, then the gloss, then the text on top, and
 * falls back to the plain label when there is no badge or no graphics context.
 */
#include "uikit/views/KSRoundRectLabel.h"

#include <algorithm>

#include "foundation/text/KSStringLayout.h"
#include "uikit/drawing/KSDrawingHelpers.h"

using platform::Color;
using platform::GraphicsContext;
using platform::Rect;
using platform::Size;

namespace {

// Height limit for measuring, large enough that in practice only the width constrains the text.
constexpr double kKSRoundRectLabelUnlimited = 1e7;

// Line width, shadow, horizontal inset, vertical allowance and line
// allowance of the badge.
struct KSRoundRectLabelMetrics {
    double line = 0;
    double shadow = 0;
    double insetX = 0;
    double allowanceY = 0;
    double lineAllowance = 0;
};

// The flags add up: border alone gives insetX 1, allowanceY 6.5 and lineAllowance 2; with indent
// as well they become 11, 7.5 and 3. With neither, all stay 0.
KSRoundRectLabelMetrics ksroundrectlabelMetrics(bool border, bool indent) {
    KSRoundRectLabelMetrics m;
    if (border) {
        m.line = 2;
        m.shadow = 3;
        m.insetX = 1;
        m.allowanceY = 6.5;
    }
    m.lineAllowance = m.line;
    if (indent) {
        m.insetX += 10;
        m.allowanceY += 1;
        m.lineAllowance += 1;
    }
    return m;
}

Rect ksroundrectlabelIntersection(const Rect& a, const Rect& b) {
    double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    double x1 = std::min(a.x + a.width, b.x + b.width),
           y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that are apart or only touch give an empty one instead of a negative size.
    if (x1 <= x0 || y1 <= y0)
        return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

} // namespace

KSRoundRectLabel::KSRoundRectLabel(const Rect& frame) : Label(frame) {}

void KSRoundRectLabel::setRoundRectBGColor(KSColor color) {
    if (color == roundRectBGColor_)
        return;
    roundRectBGColor_ = color;
    setNeedsDisplay();
}

void KSRoundRectLabel::setHasBorder(bool v) {
    if (v == hasBorder_)
        return;
    hasBorder_ = v;
    setNeedsDisplay();
}

void KSRoundRectLabel::setHasGradient(bool v) {
    if (v == hasGradient_)
        return;
    hasGradient_ = v;
    setNeedsDisplay();
}

void KSRoundRectLabel::setIndentTextFromBG(bool v) {
    if (v == indentTextFromBG_)
        return;
    indentTextFromBG_ = v;
    setNeedsDisplay();
}

bool KSRoundRectLabel::drawsBadge() const {
    // Alpha is a percentage, so 100 is opaque; 0 and the byte 0xFF both mean no badge.
    uint8_t alpha = KSColorAlphaByte(roundRectBGColor_);
    return hasBG_ && alpha != 0 && alpha != 0xFF;
}

Rect KSRoundRectLabel::badgeRectForTextRect(const Rect& rect, Size* textSize) const {
    KSRoundRectLabelMetrics m = ksroundrectlabelMetrics(hasBorder_, indentTextFromBG_);
    // The text is measured within the label's own width less both insets: a 100 wide label with
    // border and indent leaves 78. The limit stops at 0 for very narrow labels.
    Size text = KSString::sizeWithFontMaxSizeLineBreakMode(
        this->text(), font(),
        Size{std::max(bounds().width - 2 * m.insetX, 0.0), kKSRoundRectLabelUnlimited},
        lineBreakMode());
    if (textSize)
        *textSize = text;
    double width = text.width + 2 * m.insetX;
    double height = text.height + m.allowanceY + m.lineAllowance;
    double x = 0;
    if (textAlignment() == platform::TextAlignment::Center)
        x = (rect.width - width) / 2;
    else if (textAlignment() == platform::TextAlignment::Right)
        x = rect.width - width;
    double y = (rect.height - height) / 2;
    width = std::max(width, m.line + 20);
    // With a border the least height is 4.5 + 2 + 20 = 26.5. Taking off shadow and line when the
    // path is built leaves 20, twice the corner radius of 10.
    height = std::max(height, 1.5 * m.shadow + m.line + 20);
    return Rect{x, y, width, height};
}

void KSRoundRectLabel::drawTextInRect(const Rect& rect) {
    GraphicsContext* context = GraphicsContext::current();
    if (!drawsBadge() || !context) {
        Label::drawTextInRect(rect);
        return;
    }
    KSRoundRectLabelMetrics m = ksroundrectlabelMetrics(hasBorder_, indentTextFromBG_);
    Size text;
    Rect badge = ksroundrectlabelIntersection(badgeRectForTextRect(rect, &text),
                                              Rect{0, 0, rect.width, rect.height});
    // The stroke is centred on the path, so half a line is kept free on each side, and room for
    // the shadow at the sides and below. A bordered 60 by 26.5 badge at the origin gives a path at
    // 2.5, 1 of size 55 by 20.
    KSGRect pathRect{{badge.x + m.line / 2 + m.shadow / 2, badge.y + m.line / 2},
                     {badge.width - m.shadow - m.line, badge.height - 1.5 * m.shadow - m.line}};
    platform::Path path = KSCreateRoundedRectPath(pathRect, 10);
    KSColor c = roundRectBGColor_;
    // Colour bytes run to 255 but alpha to 100, hence the different divisors: alpha 50 becomes
    // 0.5.
    context->setFillColor(Color{KSColorRedByte(c) / 255.0, KSColorGreenByte(c) / 255.0,
                                KSColorBlueByte(c) / 255.0, KSColorAlphaByte(c) / 100.0});
    if (hasBorder_) {
        // Saving the state keeps the shadow from also falling on the gloss and the text.
        context->saveState();
        context->setShadow(Size{0, m.shadow}, 3);
        context->setStrokeColor(Color{1, 1, 1, 1});
        context->setLineWidth(m.line);
        context->beginPath();
        context->addPath(path);
        context->drawPath(platform::PathDrawingMode::FillStroke);
        context->restoreState();
    } else {
        context->beginPath();
        context->addPath(path);
        context->fillPath();
    }
    if (hasGradient_) {
        // The gloss is clipped to the badge shape, and the clip must be undone before the text is
        // drawn. White fades from 0.6 to 0.4 over the top 45 percent, drops to 0.1 at the middle
        // and reaches 0 at the bottom.
        context->saveState();
        context->beginPath();
        context->addPath(path);
        context->clip();
        platform::Gradient gloss{{{0, Color{1, 1, 1, 0.6}},
                                  {0.45, Color{1, 1, 1, 0.4}},
                                  {0.5, Color{1, 1, 1, 0.1}},
                                  {1, Color{1, 1, 1, 0}}}};
        context->drawLinearGradient(
            gloss, platform::Point{pathRect.origin.x, pathRect.origin.y},
            platform::Point{pathRect.origin.x, pathRect.origin.y + pathRect.size.height}, true,
            true);
        context->restoreState();
    }
    if (!this->text().empty()) {
        // The measured text is centred in the badge after it was cut to the label, so it follows
        // the visible part.
        double cx = badge.x + badge.width / 2, cy = badge.y + badge.height / 2;
        Label::drawTextInRect(
            Rect{cx - text.width / 2, cy - text.height / 2, text.width, text.height});
    }
}
