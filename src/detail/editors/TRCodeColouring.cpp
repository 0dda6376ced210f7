/*
 * Turns URL templates and tile scripts into text with coloured runs, by a plain forward scan
 * rather than a parser. Each entry point converts the text to UTF-16, then moves one CodeScanner
 * over it while a CodeStyler collects the runs. Scripts go through codeColourLines, which hands
 * each line it reaches to the JavaScript or Lua colourer and then passes the line break. The
 * scanner's position links these steps: a colourer scans a word first and then works out the range
 * to colour by counting back from where the scan ended.
 */
#include "detail/editors/TRCodeColouring.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/text/KSStringCore.h"

namespace {

bool codeIsLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// Blanks of the Unicode space separators and the tab.
bool codeIsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// A forward scanner over UTF-16 units that skips blanks (and, when asked,
// line breaks) before each scan; a scan that fails leaves the position
// where it was.
class CodeScanner {
public:
    CodeScanner(const std::u16string& units, bool skipsLineBreaks)
        : units_(units), skipsLineBreaks_(skipsLineBreaks) {}

    size_t position() const { return pos_; }
    size_t size() const { return units_.size(); }
    void setPosition(size_t pos) { pos_ = pos; }
    bool atEnd() const { return skipped(pos_) >= units_.size(); }
    // Where the next scan starts after its skipping.
    size_t nextLocation() const { return skipped(pos_); }

    // Blanks before the string are skipped, but the position after a match is exact, so callers
    // subtract the string's length to find where it began: two blanks and "//" end at 4, so the
    // marker began at 2. compare() clips at the end of the text, so a string cut off there does
    // not match.
    bool scanString(std::u16string_view s) {
        size_t at = skipped(pos_);
        if (units_.compare(at, s.size(), s) != 0 || at + s.size() > units_.size())
            return false;
        pos_ = at + s.size();
        return true;
    }
    // Moves up to the string or to the end; NO when nothing was passed.
    bool scanUpToString(std::u16string_view s) {
        size_t at = skipped(pos_);
        // The search runs over the raw units and so crosses line breaks, which lets a block
        // comment close on a later line.
        size_t found = units_.find(s, at);
        size_t stop = found == std::u16string::npos ? units_.size() : found;
        // Nothing passed is no error for the callers: they ignore the answer and go on to scan the
        // string itself, as in the empty placeholder "{}".
        if (stop == at)
            return false;
        pos_ = stop;
        return true;
    }
    // Up to the next unit that is one of `stops`, or the end.
    bool scanUpToAny(std::u16string_view stops) {
        size_t at = skipped(pos_);
        size_t stop = at;
        while (stop < units_.size() && stops.find(units_[stop]) == std::u16string_view::npos)
            ++stop;
        if (stop == at)
            return false;
        pos_ = stop;
        return true;
    }
    // The rest of the line, without its line break.
    void scanRestOfLine() {
        size_t at = skipped(pos_);
        size_t stop = at;
        while (stop < units_.size() && !codeIsLineBreak(units_[stop]))
            ++stop;
        if (stop > at)
            pos_ = stop;
    }
    // One line break, "\r\n" counting as one.
    bool scanLineBreak() {
        size_t at = skipped(pos_);
        if (at >= units_.size() || !codeIsLineBreak(units_[at]))
            return false;
        pos_ =
            at + (units_[at] == u'\r' && at + 1 < units_.size() && units_[at + 1] == u'\n' ? 2 : 1);
        return true;
    }
    std::u16string_view textBetween(size_t from, size_t to) const {
        return std::u16string_view(units_).substr(from, to - from);
    }

private:
    // Leaves pos_ alone, so atEnd and nextLocation can look ahead freely. From a start within the
    // text the result never exceeds its size, which keeps the find and compare calls in range.
    size_t skipped(size_t at) const {
        while (at < units_.size() &&
               (codeIsBlank(units_[at]) || (skipsLineBreaks_ && codeIsLineBreak(units_[at]))))
            ++at;
        return at;
    }

    // Held by reference, so the units must outlive the scanner; both callers keep them in a local
    // declared before it.
    const std::u16string& units_;
    bool skipsLineBreaks_;
    size_t pos_ = 0;
};

// The channels are bytes from 0 to 255, scaled to 0 to 1: 100 becomes about 0.39. The colour is
// opaque.
DTTextColor codeRGB(int r, int g, int b) {
    return DTTextColor{r / 255.0, g / 255.0, b / 255.0, 1};
}

// The coloured text being built: the base run first, later runs win.
class CodeStyler {
public:
    // Run ranges count UTF-16 units while the string is kept as it was passed, so its length in
    // units has to come from the caller.
    CodeStyler(std::string text, size_t units) {
        styled_.string = std::move(text);
        styled_.runs.push_back(
            DTAttributedRun{KSRange{0, units}, DTTextAttributes{TRCodeColouring::baseFont(),
                                                                TRCodeColouring::baseColor()}});
    }
    // Sets the colour alone and leaves the font to the base run. The test drops empty ranges and
    // keeps the unsigned subtraction from wrapping.
    void colour(size_t from, size_t to, const DTTextColor& color) {
        if (to > from)
            styled_.runs.push_back(
                DTAttributedRun{KSRange{from, to - from}, DTTextAttributes{std::nullopt, color}});
    }
    DTAttributedString take() { return std::move(styled_); }

private:
    DTAttributedString styled_;
};

// Returns a view into the caller's units, so it is valid only as long as they are; a text of
// blanks alone becomes empty.
std::u16string_view codeTrimmed(std::u16string_view s) {
    auto space = [](char16_t c) { return codeIsBlank(c) || codeIsLineBreak(c); };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// After "function ": the keyword, and the name when it is getTileUrl.
// Answers whether a "(" followed the name.
bool codeColourFunction(CodeScanner& scanner, CodeStyler& styler) {
    const size_t nameStart = scanner.position();
    // The scan before this call took nine units, the word and one space, so the word is the eight
    // before that space: with nameStart 9 the run is 0 to 8.
    styler.colour(nameStart - 9, nameStart - 1, TRCodeColouring::keywordColor());
    scanner.scanUpToString(u"(");
    const size_t nameEnd = scanner.position();
    if (!scanner.scanString(u"("))
        return false;
    // Trimmed because blanks may stand between the name and the bracket. In "function
    // getTileUrl(x)" the name runs from 9 to 19 and gets its own colour; another name stays in the
    // base colour.
    if (codeTrimmed(scanner.textBetween(nameStart, nameEnd)) == u"getTileUrl")
        styler.colour(nameStart, nameEnd, TRCodeColouring::tileFunctionColor());
    return true;
}

// A comment from an opening already scanned to after its closing, or to
// the end of the text without one.
void codeColourBlockComment(CodeScanner& scanner, CodeStyler& styler, size_t from,
                            std::u16string_view closing) {
    scanner.scanUpToString(closing);
    // The scan above stops before the closing, which has to be passed here for the run to include
    // it.
    if (!scanner.scanString(closing))
        scanner.setPosition(scanner.size());
    styler.colour(from, scanner.position(), TRCodeColouring::commentColor());
}

// With nothing after the marker the position stays right behind it, so the marker itself is still
// coloured.
void codeColourLineComment(CodeScanner& scanner, CodeStyler& styler, size_t from) {
    scanner.scanRestOfLine();
    styler.colour(from, scanner.position(), TRCodeColouring::commentColor());
}

// Colours the units that end at end. For "return " the callers leave out the space they matched:
// at position 7 they pass 6, and the run is 0 to 6.
void codeColourKeyword(CodeStyler& styler, size_t end, size_t length) {
    styler.colour(end - length, end, TRCodeColouring::keywordColor());
}

void codeJavaScriptLine(CodeScanner& scanner, CodeStyler& styler) {
    if (scanner.scanString(u"/*"))
        codeColourBlockComment(scanner, styler, scanner.position() - 2, u"*/");
    if (scanner.scanString(u"//")) {
        codeColourLineComment(scanner, styler, scanner.position() - 2);
        return;
    }
    if (scanner.scanString(u"function ")) {
        codeColourFunction(scanner, styler);
    } else if (scanner.scanString(u"return ")) {
        codeColourKeyword(styler, scanner.position() - 1, 6);
    } else if (scanner.scanString(u"var ")) {
        codeColourKeyword(styler, scanner.position() - 1, 3);
    } else {
        // "if" or else "for", a keyword only when a "(" follows.
        for (std::u16string_view word : {std::u16string_view(u"if"), std::u16string_view(u"for")}) {
            if (!scanner.scanString(word))
                continue;
            // Kept before the bracket is scanned, so the run covers just the word. That scan skips
            // blanks, so "if (" counts as well as "if(".
            const size_t end = scanner.position();
            if (scanner.scanString(u"("))
                codeColourKeyword(styler, end, word.size());
            break;
        }
    }
    scanner.scanRestOfLine();
}

// A comment is looked for after the leading word, so "end -- done" gets a keyword run from 0 to 3
// and a comment run from 4 to the end of the line.
void codeLuaLine(CodeScanner& scanner, CodeStyler& styler) {
    if (scanner.scanString(u"function ")) {
        if (codeColourFunction(scanner, styler))
            scanner.scanUpToString(u")");
    } else if (scanner.scanString(u"return ")) {
        codeColourKeyword(styler, scanner.position() - 1, 6);
    } else {
        // A word listed with a space takes it into its run, where it shows nothing. The plain
        // "return" catches one that ends its line, since the test above needs a space after it.
        static constexpr std::array<std::u16string_view, 5> kWords = {u"if ", u"for ", u"else",
                                                                      u"end", u"return"};
        for (std::u16string_view word : kWords) {
            if (scanner.scanString(word)) {
                codeColourKeyword(styler, scanner.position(), word.size());
                break;
            }
        }
    }
    // Tested before the plain "--", which this opening also begins with and which would end the
    // comment at the line's end.
    if (scanner.scanString(u"--[["))
        codeColourBlockComment(scanner, styler, scanner.position() - 4, u"]]");
    if (scanner.scanString(u"--"))
        codeColourLineComment(scanner, styler, scanner.position() - 2);
    else
        scanner.scanRestOfLine();
}

// Line by line to the end. A line whose end the scan does not reach (a
// stray break of another kind) still moves the scan on by one unit, so no
// text can hold it in place.
template <typename LineColourer>
std::optional<DTAttributedString> codeColourLines(const std::optional<std::string>& text,
                                                  LineColourer line) {
    if (!text)
        return std::nullopt;
    std::u16string units = KSString::utf16(*text);
    if (units.size() < 2)
        return std::nullopt;
    CodeStyler styler(*text, units.size());
    // Breaks must stay visible to the scans: if they were skipped like blanks, scanRestOfLine on
    // an empty line would run on through the next one.
    CodeScanner scanner(units, false);
    while (!scanner.atEnd()) {
        const size_t start = scanner.position();
        line(scanner, styler);
        // The colourers stop before the break; blanks they left at the end of the line are skipped
        // here too.
        scanner.scanLineBreak();
        if (scanner.position() == start)
            scanner.setPosition(start + 1);
    }
    return styler.take();
}

} // namespace

namespace TRCodeColouring {

DTTextColor baseColor() {
    return codeRGB(100, 100, 100);
}
DTTextColor placeholderColor() {
    return codeRGB(199, 46, 154);
}
DTTextColor angleColor() {
    return codeRGB(99, 146, 54);
}
DTTextColor commentColor() {
    return codeRGB(30, 100, 30);
}
DTTextColor keywordColor() {
    return codeRGB(140, 20, 120);
}
DTTextColor tileFunctionColor() {
    return codeRGB(100, 30, 130);
}

// Each candidate is loaded just to learn whether the platform has it; the result carries the name
// and size, not the loaded font.
DTTextFont baseFont() {
    for (const char* name : {"Courier-Bold", "Courier"})
        if (platform::Font::fontWithName(name, 15))
            return DTTextFont{name, 15};
    return DTTextFont{"", 15};
}

// Braces win over angles: in "<a{x}>" the angle part is given up at the "{", and the next round
// colours "{x}" as a placeholder. In "a{x}b" the placeholder's run is 1 to 4.
std::optional<DTAttributedString> urlPattern(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::u16string units = KSString::utf16(*text);
    if (units.size() < 2)
        return std::nullopt;
    CodeStyler styler(*text, units.size());
    CodeScanner scanner(units, true);
    // Each round passes plain text, an opening or both, so the loop reaches the end of any text.
    while (!scanner.atEnd()) {
        scanner.scanUpToAny(u"{<");
        // The scan above does not move when an opening comes next, so the position may still lie
        // before skipped blanks; nextLocation gives the opening itself.
        const size_t from = scanner.nextLocation();
        if (scanner.scanString(u"{")) {
            scanner.scanUpToString(u"}");
            // Without a closing brace the scan has gone to the end of the text, so nothing is
            // coloured and the loop ends.
            if (scanner.scanString(u"}"))
                styler.colour(from, scanner.position(), placeholderColor());
        } else if (scanner.scanString(u"<")) {
            scanner.scanUpToAny(u">{");
            if (scanner.scanString(u">"))
                styler.colour(from, scanner.position(), angleColor());
        }
    }
    return styler.take();
}

std::optional<DTAttributedString> javaScript(const std::optional<std::string>& text) {
    return codeColourLines(text, codeJavaScriptLine);
}

std::optional<DTAttributedString> lua(const std::optional<std::string>& text) {
    return codeColourLines(text, codeLuaLine);
}

} // namespace TRCodeColouring
