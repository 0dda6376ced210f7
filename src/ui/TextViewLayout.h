#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"
#include "platform/graphics/Text.h"
#include "ui/Label.h"

namespace platform {

class GraphicsContext;

// The text of a text view kept as paragraphs (the stretches between line
// breaks), each laid out on its own within the text width. Lines never run
// from one paragraph into the next, so the text's height is the sum of its
// paragraphs' heights, and an edit lays out again only the paragraphs it
// touched. Heights are kept for the two widths asked for last (the view's
// own and the one a container fits it to). Main thread only.
class TextViewLayout {
public:
    // The font, break mode and alignment every paragraph shares; a new
    // font or alignment lays every paragraph out again, a new colour only
    // draws again.
    void setAttributes(const TextAttributes& attributes);
    const TextAttributes& attributes() const { return attributes_; }

    // The whole text (UTF-16 units), attributed or plain; paragraphs equal
    // in text and fonts to paragraphs before keep their layout.
    void setText(const std::u16string& units, const std::optional<AttributedText>& attributed);
    // New runs for the text as it is: only the paragraphs whose runs
    // changed are laid out or drawn again. False, and nothing changed, when
    // the runs' text is not the text (or not UTF-8).
    bool setRuns(const AttributedText& attributed);
    // The same text made plain: what setText of the text's own units
    // without runs gives, but only the paragraphs that had runs change.
    void dropRuns(const std::u16string& units);
    // Plain text only: units [start, oldEnd) of the text before became
    // [start, newEnd) of `units`, the whole text after the edit.
    void replaceUnits(int64_t start, int64_t oldEnd, int64_t newEnd, const std::u16string& units);

    size_t paragraphCount() const { return paragraphs_.size(); }
    // The paragraph holding a position (a position at a line break ends the
    // paragraph before it) and the position it starts at.
    size_t paragraphAtPosition(int64_t position) const;
    int64_t paragraphStart(size_t index) const;
    // The paragraph's units without its line break.
    int64_t paragraphLength(size_t index) const { return paragraphs_[index].units; }

    // The height of one line of the plain font.
    double lineHeight();
    // Everything below is within a text width (0 or less: unlimited).
    double textHeight(double width);
    double paragraphTop(size_t index, double width);
    double paragraphHeight(size_t index, double width);

    // Draws the paragraphs that cross `rect` (text coordinates, the first
    // paragraph's top at 0) in plain text of `color` or in their runs.
    void drawInRect(GraphicsContext& context, const Rect& rect, double width, const Color& color);
    // What drawing the stretch [top, bottom) of the text shows, as a number:
    // the paragraphs crossing it, where they lie and the attributes; equal
    // numbers draw alike, so a drawing made for one needs no redrawing.
    uint64_t fingerprint(double top, double bottom, double width);

private:
    struct Span {
        size_t start = 0; // bytes of the paragraph's text
        size_t end = 0;
        std::optional<Font> font;
        std::optional<Color> color;
        bool operator==(const Span&) const = default;
    };
    struct Paragraph {
        // What the paragraph draws, as a number: paragraphs that draw alike
        // share it, so a paragraph coloured again as it was before an edit
        // made it plain needs no new drawing.
        uint64_t id = 0;
        std::string text;    // without the line break
        int64_t units = 0;   // UTF-16 units of `text`
        bool broken = false; // a line break follows
        std::vector<Span> spans;
        // An empty paragraph of attributed text is as high as the font of
        // the run holding its line break.
        std::optional<Font> emptyFont;
        bool hasFonts() const;
        bool sameLayout(const Paragraph& other) const;
        bool sameFonts(const Paragraph& other) const;
        bool sameDrawing(const Paragraph& other) const;
        std::string laidText() const;
        uint64_t drawingID() const;
    };
    // Heights at one width; NaN where not laid out yet.
    struct Metrics {
        double width = -1;
        std::vector<double> heights;
        std::vector<double> tops;
        bool topsValid = false;
        size_t unmeasured = 0;
        uint64_t lastUse = 0;
    };

    static std::vector<Paragraph> splitPlain(std::u16string_view units);
    static std::vector<Paragraph> splitAttributed(const AttributedText& text);
    bool runsHoldText(const AttributedText& attributed) const;
    void replaceParagraphs(size_t first, size_t count, std::vector<Paragraph> fresh);
    void invalidateMetrics();
    Metrics& metricsForWidth(double width);
    void measureMissing(Metrics& metrics);
    double measureParagraph(const Paragraph& paragraph, double width);
    void drawParagraph(GraphicsContext& context, const Paragraph& paragraph, const Rect& box,
                       const Color& color);
    void rebuildStarts() const;
    static void numberNew(std::vector<Paragraph>& paragraphs);
    void invalidateHeight(size_t index);

    TextAttributes attributes_;
    std::optional<double> lineHeight_;
    std::vector<Paragraph> paragraphs_{Paragraph{}};
    Metrics metrics_[2];
    uint64_t useClock_ = 0;
    uint64_t attributesSerial_ = 0;
    mutable std::vector<int64_t> starts_;
    mutable bool startsValid_ = false;
};

} // namespace platform
