#pragma once

#include <optional>
#include <string>

#include "model/expression/DTExpressionAttributedText.h"
#include "platform/graphics/Text.h"
#include "ui/Label.h"

// The colouring of URL templates and of JavaScript and Lua tile scripts in
// the multi-line editor: the text in the grey base style over its whole
// length, then runs over UTF-16 ranges for placeholders, comments, keywords
// and the name of a getTileUrl function. Each call scans the whole text
// once from its start. Nil for a nil text or one shorter than two units.
namespace TRCodeColouring {

std::optional<DTAttributedString> urlPattern(const std::optional<std::string>& text);
std::optional<DTAttributedString> javaScript(const std::optional<std::string>& text);
std::optional<DTAttributedString> lua(const std::optional<std::string>& text);

// The base font of the three: Courier-Bold 15, else Courier 15, else the
// system font of 15, as the program's font set carries them.
DTTextFont baseFont();

// The colours of the three, from bytes.
DTTextColor baseColor();
DTTextColor placeholderColor();
DTTextColor angleColor();
DTTextColor commentColor();
DTTextColor keywordColor();
DTTextColor tileFunctionColor();

} // namespace TRCodeColouring

// What a text view shows of a coloured text: its runs cut where the
// attributes change, fonts resolved against the program's font set (an
// unknown or empty name: the system font of the size). Runs in the text
// view's own font carry none, so a recolouring keeps the layout of every
// paragraph whose text stayed.
platform::AttributedText
TRAttributedTextOfStyledString(const DTAttributedString& styled,
                               const std::optional<platform::Font>& viewFont = std::nullopt);
platform::Font TRFontOfTextFont(const DTTextFont& font);
