#pragma once

#include <optional>
#include <string>

#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/Text.h"

// Layout of a text with a font: measuring and drawing, with a paragraph
// style of the line-break mode and left (or the given) alignment.
namespace KSString {

// The bounding size laid out from the top-left corner within the maximum
// size.
platform::Size sizeWithFontMaxSizeLineBreakMode(const std::string& text, const platform::Font& font,
                                                platform::Size maxSize,
                                                platform::LineBreakMode mode);
// The height within the width, unlimited downwards.
double heightWithFontConstrainedToWidthLineBreakMode(const std::string& text,
                                                     const platform::Font& font, double width,
                                                     platform::LineBreakMode mode);
// Draws the text into the rect of the current context (nothing without
// one); no colour keeps the default, black.
void drawInRectWithFontLineBreakModeAlignmentColor(const std::string& text,
                                                   const platform::Rect& rect,
                                                   const platform::Font& font,
                                                   platform::LineBreakMode mode,
                                                   platform::TextAlignment alignment,
                                                   const std::optional<platform::Color>& color);

} // namespace KSString
