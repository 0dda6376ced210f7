#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/GraphicsTypes.h"

namespace platform {

class GraphicsContext;

// A font by family, size in points and weight. The families are those of
// the program's own font set (see Fonts.h), so text lays out the same on
// every machine.
struct Font {
    std::string family;
    double pointSize = 12;
    bool bold = false;
    bool operator==(const Font&) const = default;

    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);
    // A font by its PostScript-style name ("Courier-Bold", "Helvetica");
    // nil for a name the program does not carry or a size of 0 or less.
    static std::optional<Font> fontWithName(const std::string& name, double pointSize);
};

// The platform's line-break modes, numbered as there.
enum class LineBreakMode : int32_t {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5,
};

enum class TextAlignment : int32_t { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

struct TextAttributes {
    Font font = Font::systemFont(12);
    LineBreakMode lineBreak = LineBreakMode::WordWrap;
    TextAlignment alignment = TextAlignment::Left;
    // No colour draws black.
    std::optional<Color> color;
    // In percent of the point size: above 0 the outline is stroked instead
    // of filling the glyphs; below 0 they are filled and outlined.
    double strokeWidth = 0;
    std::optional<Color> strokeColor;
};

// Measures texts: the bounding size of a text laid out from its top-left
// corner, lines broken within the maximum width (truncating modes keep one
// line per paragraph).
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual Size measure(const std::string& text, const TextAttributes& attributes,
                         Size maxSize) const = 0;
};

// Fixed metrics for layout tests: every character is 0.6 of the point size
// wide, every line 1.2 of it high; words wrap at blanks and a word wider
// than the line breaks between characters.
class FixedMetricTextMeasurer : public TextMeasurer {
public:
    Size measure(const std::string& text, const TextAttributes& attributes,
                 Size maxSize) const override;
};

// Through the installed measurer (Pango unless a test installed another).
Size measureText(const std::string& text, const TextAttributes& attributes, Size maxSize);
// Nil puts Pango back.
void setTextMeasurerForTesting(std::shared_ptr<const TextMeasurer> measurer);

// Draws the text laid out in the rect's width from its top-left corner,
// under the context's state; lines that do not fit the rect's height are
// left out (the first line is always drawn). Outlines are the glyph paths
// stroked with the context's line caps and joins.
void drawText(GraphicsContext& context, const std::string& text, const Rect& rect,
              const TextAttributes& attributes);

} // namespace platform
