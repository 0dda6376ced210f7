/*
 * Converts a styled string, whose run ranges count UTF-16 units, into UTF-8 text runs for display.
 * A fast path handles a base run overlaid with ordered, separate colour runs, cutting the UTF-8
 * text directly in a forward walk. Any other shape goes through a general path that converts to
 * UTF-16, records which run governs each unit and cuts where that changes. Both leave the font
 * unset when it equals the view's own.
 */
#include "uikit/extension/TRStyledText.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/text/KSStringCore.h"

// A size of 0 or less becomes 12 before either the named or the system font is made.
platform::Font TRFontOfTextFont(const DTTextFont& font) {
    const double size = font.size > 0 ? font.size : 12;
    if (!font.name.empty())
        if (auto named = platform::Font::fontWithName(font.name, size))
            return *named;
    return platform::Font::systemFont(size);
}

namespace {

// Walks a UTF-8 text counting UTF-16 units: the byte where a unit starts.
class StyledTextUnitWalker {
public:
    // Keeps a reference, so the text must outlive the walker.
    explicit StyledTextUnitWalker(const std::string& text) : text_(text) {}
    // Only moves forward, so units must be asked for in ascending order; in return a series of
    // calls costs one pass. A four-byte character counts as two units and is never split: in "a",
    // U+1F600, "b", unit 1 is byte 1, while units 2 and 3 both give byte 5.
    size_t byteAtUnit(uint64_t unit) {
        while (unit_ < unit && byte_ < text_.size()) {
            const auto lead = static_cast<unsigned char>(text_[byte_]);
            const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            unit_ += length == 4 ? 2 : 1;
            byte_ = std::min(text_.size(), byte_ + length);
        }
        return byte_;
    }
    uint64_t unitsToEnd() {
        // No text reaches this unit, so the walk stops at the end of the text. The walker is then
        // used up, which is why the cutting below makes a new one.
        byteAtUnit(UINT64_MAX);
        return unit_;
    }

private:
    const std::string& text_;
    size_t byte_ = 0;
    uint64_t unit_ = 0;
};

// The code and expression colourings' own shape, taken in one walk: a base run over the whole
// text, then runs of colour only, in order and apart. Nothing when the
// text has another shape.
std::optional<platform::AttributedText>
styledTextRunsOfOrderedColours(const DTAttributedString& styled,
                               const std::optional<platform::Font>& viewFont) {
    const auto& runs = styled.runs;
    if (runs.empty() || runs[0].range.location != 0 || !runs[0].attributes.font ||
        !runs[0].attributes.color)
        return std::nullopt;
    uint64_t end = 0;
    for (size_t i = 1; i < runs.size(); ++i) {
        const DTAttributedRun& r = runs[i];
        // A later run that carries a font, lacks a colour or starts before the previous one ended
        // needs the general path.
        if (!r.range.found() || r.attributes.font || !r.attributes.color || r.range.location < end)
            return std::nullopt;
        end = r.range.location + r.range.length;
    }
    const uint64_t total = runs[0].range.length;
    // The base run must cover the text exactly, and no colour run may reach past it.
    if (end > total || StyledTextUnitWalker(styled.string).unitsToEnd() != total)
        return std::nullopt;
    std::optional<platform::Font> font = TRFontOfTextFont(*runs[0].attributes.font);
    if (font == viewFont)
        font.reset();
    auto colour = [](const DTTextColor& c) {
        return platform::Color{c.red, c.green, c.blue, c.alpha};
    };
    const platform::Color base = colour(*runs[0].attributes.color);
    platform::AttributedText out;
    // Each colour run adds at most a gap and itself, and one tail follows, so this never has to
    // grow.
    out.runs.reserve(2 * runs.size() + 1);
    StyledTextUnitWalker walker(styled.string);
    size_t byte = 0;
    // Emits the text from the last cut up to toUnit and skips empty pieces. With 10 units and
    // colours at 2-5 and 5-6, the pieces are 0-2 base, 2-5, 5-6 and 6-10 base; the empty gap at 5
    // adds nothing.
    auto add = [&](uint64_t toUnit, const platform::Color& color) {
        const size_t to = walker.byteAtUnit(toUnit);
        if (to > byte)
            out.runs.push_back(
                platform::AttributedTextRun{styled.string.substr(byte, to - byte), font, color});
        byte = to;
    };
    for (size_t i = 1; i < runs.size(); ++i) {
        add(runs[i].range.location, base);
        add(runs[i].range.location + runs[i].range.length, colour(*runs[i].attributes.color));
    }
    add(total, base);
    return out;
}

} // namespace

platform::AttributedText
TRAttributedTextOfStyledString(const DTAttributedString& styled,
                               const std::optional<platform::Font>& viewFont) {
    if (auto ordered = styledTextRunsOfOrderedColours(styled, viewFont))
        return std::move(*ordered);
    std::u16string units = KSString::utf16(styled.string);
    const size_t n = units.size();
    // Which run sets each unit's font and colour: runs painted in order.
    std::vector<int32_t> fontOwner(n, -1), colorOwner(n, -1);
    for (size_t r = 0; r < styled.runs.size(); ++r) {
        const DTAttributedRun& run = styled.runs[r];
        if (!run.range.found() || run.range.location >= n)
            continue;
        // Clamps a run that extends past the text, so the owner arrays are not overrun.
        const size_t end = std::min<uint64_t>(n, run.range.location + run.range.length);
        for (size_t i = run.range.location; i < end; ++i) {
            // Font and colour are tracked apart, so a later run replaces only what it carries. A
            // colour-only run 1 over units 3-5 of run 0 takes their colour, while their font stays
            // with run 0.
            if (run.attributes.font)
                fontOwner[i] = int32_t(r);
            if (run.attributes.color)
                colorOwner[i] = int32_t(r);
        }
    }
    platform::AttributedText out;
    size_t start = 0;
    for (size_t i = 1; i <= n; ++i) {
        // Reaching n closes the last run; an empty text never enters the loop and yields no runs.
        // Owners are compared by run index, so neighbouring runs of equal colour still give
        // separate pieces.
        bool cut = i == n || fontOwner[i] != fontOwner[start] || colorOwner[i] != colorOwner[start];
        // Never between the halves of a surrogate pair.
        if (!cut || (i < n && units[i] >= 0xDC00 && units[i] <= 0xDFFF))
            continue;
        platform::AttributedTextRun run;
        run.text = KSString::fromUTF16(std::u16string_view(units).substr(start, i - start));
        // An owner of -1 means no run set the attribute, and it is left unset.
        if (fontOwner[start] >= 0) {
            platform::Font font =
                TRFontOfTextFont(*styled.runs[size_t(fontOwner[start])].attributes.font);
            if (font != viewFont)
                run.font = font;
        }
        if (colorOwner[start] >= 0) {
            const DTTextColor& c = *styled.runs[size_t(colorOwner[start])].attributes.color;
            run.color = platform::Color{c.red, c.green, c.blue, c.alpha};
        }
        out.runs.push_back(std::move(run));
        start = i;
    }
    return out;
}
