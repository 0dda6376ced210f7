#pragma once

#include <optional>
#include <string>

#include "model/expression/DTExpressionAttributedText.h"
#include "platform/graphics/Text.h"
#include "ui/Label.h"
#include "uikit/extension/TRStyledText.h"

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
