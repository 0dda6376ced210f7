/*
 * Measures and draws read-only text along two paths: plain text goes through measureText and
 * drawText with a TextAttributes value, attributed text through a Pango layout built anew for each
 * measurement or drawing under the text lock. Setters store a value and ask for a redraw, and
 * those that can alter the text's measurements drop the intrinsic size too. Drawing settles a
 * point size that fits the width, measures the text to centre it vertically, then draws. The
 * sizing methods that layout calls use the font's full point size, not the shrunk one.
 */
#include "ui/Label.h"

#include <algorithm>
#include <cmath>
#include <pango/pangocairo.h>

#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "ui/PangoLayoutDrawing.h"

namespace platform {

namespace {

// Stands for "no limit": from this width up, labelAttributedLayout sets no width on the layout, so
// the text neither wraps nor gets an ellipsis.
constexpr double kLabelUnlimited = 1e6;

struct LabelLayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LabelLayoutPtr = std::unique_ptr<PangoLayout, LabelLayoutDeleter>;

// The caller owns the result and frees it. Pango copies a description it is given, so both callers
// free theirs straight after handing it over.
PangoFontDescription* labelFontDescription(const Font& font, double pointSize) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.family.c_str());
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Pango counts in units of 1/PANGO_SCALE (1024), so a size of 17 becomes 17408; an absolute
    // size is not scaled by the font resolution.
    pango_font_description_set_absolute_size(d, std::max(0.0, pointSize) * PANGO_SCALE);
    return d;
}

// Pango's channels have 16 bits: 0.5 gives 32768. Clamping comes first, as a value above 1 would
// wrap round in the cast.
guint16 labelColorChannel(double v) {
    return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// Attributed text as one Pango layout: each run's font and colour over its
// bytes (the label's own elsewhere), broken within the width. Under the
// text lock.
LabelLayoutPtr labelAttributedLayout(const AttributedText& text, const Font& font,
                                     double pointScale, const Color& color, double width,
                                     LineBreakMode mode) {
    LabelLayoutPtr layout(pango_layout_new(sharedPangoContext()));
    PangoFontDescription* base = labelFontDescription(font, font.pointSize * pointScale);
    pango_layout_set_font_description(layout.get(), base);
    pango_font_description_free(base);
    std::string all = text.string();
    pango_layout_set_text(layout.get(), all.data(), int(all.size()));
    PangoAttrList* list = pango_attr_list_new();
    size_t at = 0;
    for (const auto& run : text.runs) {
        // Attribute ranges are byte offsets with the end left out: runs of 2 and 3 bytes cover 0
        // to 2 and 2 to 5. They match the layout's text because string() joins the runs in this
        // same order.
        guint start = guint(at), end = guint(at + run.text.size());
        at += run.text.size();
        // A run without a font gets no font attribute and so falls back to the base description
        // set on the layout.
        if (run.font) {
            PangoFontDescription* d =
                labelFontDescription(*run.font, run.font->pointSize * pointScale);
            PangoAttribute* a = pango_attr_font_desc_new(d);
            pango_font_description_free(d);
            a->start_index = start;
            a->end_index = end;
            // The list takes ownership of the attribute, so nothing here frees it.
            pango_attr_list_insert(list, a);
        }
        Color c = run.color.value_or(color);
        PangoAttribute* fg = pango_attr_foreground_new(
            labelColorChannel(c.red), labelColorChannel(c.green), labelColorChannel(c.blue));
        fg->start_index = start;
        fg->end_index = end;
        pango_attr_list_insert(list, fg);
        // Pango's foreground attribute holds red, green and blue only, so the opacity needs an
        // attribute of its own over the same bytes.
        PangoAttribute* alpha = pango_attr_foreground_alpha_new(labelColorChannel(c.alpha));
        alpha->start_index = start;
        alpha->end_index = end;
        pango_attr_list_insert(list, alpha);
    }
    pango_layout_set_attributes(layout.get(), list);
    // The layout holds its own reference to the list by now; this drops ours.
    pango_attr_list_unref(list);
    if (width > 0 && width < kLabelUnlimited) {
        // Rounded up, so that text given exactly its measured width is not broken because a
        // fraction of a unit was lost.
        pango_layout_set_width(layout.get(), int(std::ceil(width * PANGO_SCALE)));
        if (mode == LineBreakMode::TruncateTail || mode == LineBreakMode::TruncateHead ||
            mode == LineBreakMode::TruncateMiddle)
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        else
            pango_layout_set_wrap(layout.get(), mode == LineBreakMode::CharWrap
                                                    ? PANGO_WRAP_CHAR
                                                    : PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

// Takes the logical extents, not the ink, so the height covers the full lines whatever glyphs they
// hold.
Size labelLayoutSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return Size{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

} // namespace

std::string AttributedText::string() const {
    std::string s;
    for (const auto& run : runs)
        s += run.text;
    return s;
}

// Redraw is needed as content mode because wrapping, shrinking and centring all depend on the
// bounds; stretching the old picture after a resize would distort the text.
Label::Label() {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setContentMode(ViewContentMode::Redraw);
}

Label::Label(const Rect& frame) : View(frame) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setContentMode(ViewContentMode::Redraw);
}

// For changes that can alter the text's size. Colour, highlight, enabled state and alignment leave
// the size alone and call only setNeedsDisplay.
void Label::changed() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setText(const std::string& text) {
    // An equal string still goes on while attributed text is set, since the runs have to be
    // dropped.
    if (text == text_ && !attributed_)
        return;
    text_ = text;
    attributed_.reset();
    changed();
}

void Label::setAttributedText(const std::optional<AttributedText>& text) {
    attributed_ = text;
    // Mirrors the characters of the runs, so that text(), debugText and the tests for empty text
    // work for both kinds. Passing nullopt leaves the label empty.
    text_ = text ? text->string() : std::string();
    changed();
}

void Label::setFont(const Font& font) {
    font_ = font;
    changed();
}

void Label::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreak_ = mode;
    changed();
}

void Label::setNumberOfLines(int64_t lines) {
    // A negative count becomes 0, which means no limit.
    lines_ = std::max<int64_t>(0, lines);
    changed();
}

void Label::setAdjustsFontSizeToFitWidth(bool v) {
    adjustsFontSize_ = v;
    changed();
}

void Label::setMinimumScaleFactor(double v) {
    // Both ends of the range, 0 and 1, switch shrinking off in fittedPointSizeForWidth.
    minimumScale_ = std::clamp(v, 0.0, 1.0);
    changed();
}

std::string Label::debugText() const {
    return text_;
}

TextAttributes Label::attributesWithPointSize(double pointSize) const {
    TextAttributes a;
    a.font = font_;
    a.font.pointSize = pointSize;
    a.lineBreak = lineBreak_;
    // One line of a wrapping mode shows what fits and clips the rest.
    if (lines_ == 1 &&
        (lineBreak_ == LineBreakMode::WordWrap || lineBreak_ == LineBreakMode::CharWrap))
        a.lineBreak = LineBreakMode::Clip;
    a.alignment = alignment_ == TextAlignment::Natural ? TextAlignment::Left : alignment_;
    a.color = drawingColor();
    return a;
}

// The highlighted colour wins over the disabled grey, and the grey keeps the text colour's alpha.
// With attributed text this colour reaches only the runs that have none of their own.
Color Label::drawingColor() const {
    if (highlighted_ && highlightedTextColor_)
        return *highlightedTextColor_;
    if (!enabled_)
        return Color{0.56, 0.56, 0.56, textColor_.alpha};
    return textColor_;
}

// The text's size within the room, at most numberOfLines lines.
Size Label::measureWithin(Size maxSize, double pointSize) const {
    // Empty text takes no room at all, not even the height of one line.
    if (text_.empty())
        return {};
    // A width of 0 or less means no limit, which is how the callers ask for the natural width.
    double width = maxSize.width > 0 ? maxSize.width : kLabelUnlimited;
    Size size;
    double lineHeight = 0;
    if (attributed_) {
        // Taken before the layout is made, so that the layout is also released while the lock is
        // still held.
        std::lock_guard<std::recursive_mutex> guard(textLock());
        // Shrinking applies to the runs' own fonts too: a label font of 20 fitted to 15 gives
        // 0.75, and a run of 12 is then laid out at 9.
        double scale = font_.pointSize > 0 ? pointSize / font_.pointSize : 1;
        auto layout = labelAttributedLayout(*attributed_, font_, scale, textColor_, width,
                                            lines_ == 1 ? LineBreakMode::TruncateTail : lineBreak_);
        size = labelLayoutSize(layout.get());
        if (pango_layout_get_line_count(layout.get()) > 0) {
            PangoRectangle line;
            pango_layout_line_get_extents(pango_layout_get_line_readonly(layout.get(), 0), nullptr,
                                          &line);
            lineHeight = double(line.height) / PANGO_SCALE;
        }
    } else {
        TextAttributes a = attributesWithPointSize(pointSize);
        // Several lines wrap by words; truncation only cuts the last one.
        bool truncating = a.lineBreak == LineBreakMode::TruncateHead ||
                          a.lineBreak == LineBreakMode::TruncateTail ||
                          a.lineBreak == LineBreakMode::TruncateMiddle;
        if (lines_ != 1 && truncating)
            a.lineBreak = LineBreakMode::WordWrap;
        size = measureText(text_, a, Size{width, 0});
        TextAttributes one = a;
        one.lineBreak = LineBreakMode::Clip;
        // Any single line would do here; only its height is used, for the limit below.
        lineHeight = measureText("M", one, Size{0, 0}).height;
    }
    // The line limit works as a cut in height: with 2 lines of 20, text measured 100 high is
    // reported as 40.
    size.width = std::min(size.width, width);
    if (lines_ > 0 && lineHeight > 0)
        size.height = std::min(size.height, double(lines_) * lineHeight);
    if (maxSize.height > 0)
        size.height = std::min(size.height, maxSize.height);
    return size;
}

double Label::fittedPointSize() const {
    return fittedPointSizeForWidth(bounds().width);
}

// Shrinks only a single line, and only with a minimum scale strictly between 0 and 1; otherwise
// the font's own size comes back unchanged.
double Label::fittedPointSizeForWidth(double width) const {
    double full = font_.pointSize;
    if (!adjustsFontSize_ || minimumScale_ <= 0 || minimumScale_ >= 1 || lines_ != 1 ||
        text_.empty())
        return full;
    double smallest = full * minimumScale_;
    double natural = measureWithin(Size{0, 0}, full).width;
    if (natural <= width || natural <= 0)
        return full;
    // Widths grow about in proportion with the size; the guess is then
    // walked down in half points until it fits.
    double size = std::max(smallest, std::floor(full * width / natural * 2) / 2);
    // With a font of 20, a natural width of 150 and room for 100, the guess is 13. A minimum scale
    // of 0.5 makes 10 the smallest size, so the loop tries 13, 12.5 and so on, and stops at 10
    // even if the text is still too wide.
    while (size > smallest && measureWithin(Size{0, 0}, size).width > width)
        size = std::max(smallest, size - 0.5);
    return size;
}

Rect Label::textRectForBoundsLimitedToNumberOfLines(const Rect& bounds,
                                                    int64_t numberOfLines) const {
    (void)numberOfLines;
    // Shrunk to fit the rect asked about, not the label's current bounds.
    Size size =
        measureWithin(Size{bounds.width, bounds.height}, fittedPointSizeForWidth(bounds.width));
    // measureWithin reads 0 as no limit, so a rect without width or height needs this cut to get
    // an empty size back.
    return Rect{bounds.x, bounds.y, std::min(size.width, bounds.width),
                std::min(size.height, bounds.height)};
}

void Label::drawTextInRect(const Rect& rect) {
    GraphicsContext* context = GraphicsContext::current();
    if (!context || text_.empty())
        return;
    double pointSize = fittedPointSize();
    Rect textRect = textRectForBoundsLimitedToNumberOfLines(rect, lines_);
    double y = rect.y + (rect.height - textRect.height) / 2;
    // The box keeps the full width, since the alignment needs the spare room, and takes only the
    // text's height: text 20 high in a rect of 44 starts 12 down.
    Rect box{rect.x, y, rect.width, textRect.height};
    if (!attributed_) {
        drawText(*context, text_, box, attributesWithPointSize(pointSize));
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(textLock());
    double scale = font_.pointSize > 0 ? pointSize / font_.pointSize : 1;
    auto layout = labelAttributedLayout(*attributed_, font_, scale, drawingColor(), box.width,
                                        lines_ == 1 ? LineBreakMode::TruncateTail : lineBreak_);
    // Set only for drawing, as alignment does not change the measured size.
    pango_layout_set_alignment(layout.get(), pangoAlignmentForTextAlignment(alignment_));
    showPangoLayoutInBox(*context, layout.get(), box, true);
}

void Label::drawRect(const Rect& rect) {
    (void)rect;
    // Uses the whole bounds even when only a part is to be redrawn, so that wrapping and centring
    // do not depend on that part.
    drawTextInRect(bounds());
}

// Only the width limits the text; the given height is ignored, so the answer may be taller.
// Fractions are rounded up, 41.2 to 42, to leave the text enough room.
Size Label::sizeThatFits(Size size) const {
    Size s = measureWithin(Size{size.width, 0}, font_.pointSize);
    return Size{std::ceil(s.width), std::ceil(s.height)};
}

Size Label::intrinsicContentSize() const {
    Size s = measureWithin(Size{0, 0}, font_.pointSize);
    return Size{std::ceil(s.width), std::ceil(s.height)};
}

double Label::intrinsicContentHeightForWidth(double width) const {
    // One line is as high at any width; a width of nothing means no limit.
    if (lines_ == 1 || width <= 0)
        return intrinsicContentSize().height;
    return sizeThatFits(Size{width, 0}).height;
}

} // namespace platform
