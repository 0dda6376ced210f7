/*
 * Measures and draws text by packing font, line-break mode and alignment into one attribute set
 * and handing it to the platform's text functions. Height measuring goes through size measuring,
 * so the two agree for the same width.
 */
#include "foundation/text/KSStringLayout.h"

#include <limits>

#include "platform/graphics/GraphicsContext.h"

namespace KSString {

namespace {

// Colour is left unset here; measuring does without it, and drawing fills it in afterwards.
platform::TextAttributes attributes(const platform::Font& font, platform::LineBreakMode mode,
                                    platform::TextAlignment alignment) {
    platform::TextAttributes a;
    a.font = font;
    a.lineBreak = mode;
    a.alignment = alignment;
    return a;
}

} // namespace

platform::Size sizeWithFontMaxSizeLineBreakMode(const std::string& text, const platform::Font& font,
                                                platform::Size maxSize,
                                                platform::LineBreakMode mode) {
    return platform::measureText(text, attributes(font, mode, platform::TextAlignment::Left),
                                 maxSize);
}

// The largest finite double stands for an unlimited height, so only the width constrains the
// layout.
double heightWithFontConstrainedToWidthLineBreakMode(const std::string& text,
                                                     const platform::Font& font, double width,
                                                     platform::LineBreakMode mode) {
    return sizeWithFontMaxSizeLineBreakMode(
               text, font, platform::Size{width, std::numeric_limits<double>::max()}, mode)
        .height;
}

void drawInRectWithFontLineBreakModeAlignmentColor(const std::string& text,
                                                   const platform::Rect& rect,
                                                   const platform::Font& font,
                                                   platform::LineBreakMode mode,
                                                   platform::TextAlignment alignment,
                                                   const std::optional<platform::Color>& color) {
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    // Without a current context there is nothing to draw on, so the call returns quietly.
    if (!context)
        return;
    platform::TextAttributes a = attributes(font, mode, alignment);
    // An empty optional is passed on as it is, which leaves the choice of colour to the text
    // attributes.
    a.color = color;
    platform::drawText(*context, text, rect, a);
}

} // namespace KSString
