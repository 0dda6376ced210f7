#pragma once

#include <optional>

#include "model/expression/DTExpressionAttributedText.h"
#include "platform/graphics/Text.h"
#include "ui/Label.h"

// What a text view shows of a coloured text: its runs cut where the
// attributes change, fonts resolved against the program's font set (an
// unknown or empty name: the system font of the size). Runs in the text
// view's own font carry none, so a recolouring keeps the layout of every
// paragraph whose text stayed.
platform::AttributedText
TRAttributedTextOfStyledString(const DTAttributedString& styled,
                               const std::optional<platform::Font>& viewFont = std::nullopt);
platform::Font TRFontOfTextFont(const DTTextFont& font);
