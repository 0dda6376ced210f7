#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Text.h"
#include "ui/View.h"

namespace platform {

// A stretch of attributed text: its own font and colour where given, the
// label's otherwise.
struct AttributedTextRun {
    std::string text;
    std::optional<Font> font;
    std::optional<Color> color;
    bool operator==(const AttributedTextRun&) const = default;
};

// Text in runs of their own attributes.
struct AttributedText {
    std::vector<AttributedTextRun> runs;
    std::string string() const;
    bool operator==(const AttributedText&) const = default;
};

// Read-only text: lines (0 unlimited), a break mode, an alignment, and,
// with adjustsFontSizeToFitWidth, a font shrunk down to the minimum scale
// so that one line fits the width. The text sits centred vertically in the
// bounds. Main thread only.
class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);

    const std::string& text() const { return text_; }
    // Plain text replaces attributed text and the other way round.
    void setText(const std::string& text);
    const std::optional<AttributedText>& attributedText() const { return attributed_; }
    void setAttributedText(const std::optional<AttributedText>& text);

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    // Black by default.
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> color);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // A disabled label draws its text greyed.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode mode);
    int64_t numberOfLines() const { return lines_; }
    void setNumberOfLines(int64_t lines);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool v);
    double minimumScaleFactor() const { return minimumScale_; }
    void setMinimumScaleFactor(double v);

    // The rect the text takes inside the bounds for that many lines (0:
    // unlimited), at its top-left corner.
    virtual Rect textRectForBoundsLimitedToNumberOfLines(const Rect& bounds,
                                                         int64_t numberOfLines) const;
    // Draws the text into the rect (subclasses inset it).
    virtual void drawTextInRect(const Rect& rect);
    // The font size the text is drawn with in the current bounds (smaller
    // than the font's when shrunk to fit).
    double fittedPointSize() const;

    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    // Text of several lines wraps within the width, up to numberOfLines.
    double intrinsicContentHeightForWidth(double width) const override;
    std::string className() const override { return "Label"; }
    std::string debugText() const override;

private:
    TextAttributes attributesWithPointSize(double pointSize) const;
    double fittedPointSizeForWidth(double width) const;
    Size measureWithin(Size maxSize, double pointSize) const;
    Color drawingColor() const;
    void changed();

    std::string text_;
    std::optional<AttributedText> attributed_;
    Font font_ = Font::systemFont(17);
    Color textColor_{0, 0, 0, 1};
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    TextAlignment alignment_ = TextAlignment::Natural;
    LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
    int64_t lines_ = 1;
    bool adjustsFontSize_ = false;
    double minimumScale_ = 0;
};

} // namespace platform
