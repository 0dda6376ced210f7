/*
 * Splits a text into paragraphs at its line breaks, measures each on its own at a given width, and
 * draws those that cross a rect. Setters and edits swap only the paragraphs that differ and mark
 * their heights as not laid out; the next question about a width measures the gaps and sums
 * heights into tops. Heights, tops and paragraph starts are caches beside the paragraph list, so a
 * change to the list has to adjust or invalidate them too. Plain paragraphs go through the shared
 * text functions, while paragraphs with runs of their own build a Pango layout under the text
 * lock.
 */
#include "ui/TextViewLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <pango/pangocairo.h>

#include "foundation/text/KSStringCore.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "ui/PangoLayoutDrawing.h"

namespace platform {

namespace {

// Pango keeps sizes in ints of 1/1024 unit: wider counts as unlimited.
constexpr double kTvlUnlimited = 1e6;
// NaN is unequal even to itself, so this mark has to be tested with std::isnan, not with ==.
const double kTvlNotLaidOut = std::numeric_limits<double>::quiet_NaN();

struct TvlLayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using TvlLayoutPtr = std::unique_ptr<PangoLayout, TvlLayoutDeleter>;

// The caller owns the result and frees it; both the layout and the font attribute take copies, so
// freeing right after handing it over is fine. The size is absolute, so Pango does not scale it by
// the resolution, and a negative size becomes 0.
PangoFontDescription* tvlFontDescription(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.family.c_str());
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(d, std::max(0.0, font.pointSize) * PANGO_SCALE);
    return d;
}

// Maps 0..1 to Pango's 16-bit channel, clamping what lies outside: 0.5 gives 32767.5, which rounds
// to 32768.
guint16 tvlColorChannel(double v) {
    return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// The range is in bytes of the laid text with the end exclusive. The list takes ownership of the
// attribute, so callers must not free it.
void tvlInsert(PangoAttrList* list, PangoAttribute* attribute, size_t start, size_t end) {
    attribute->start_index = guint(start);
    attribute->end_index = guint(end);
    pango_attr_list_insert(list, attribute);
}

// Most code is ASCII: the bytes are looked at one by one only past it.
bool tvlValidUTF8(const std::string& text) {
    // OR-ing the bytes keeps the top bit if any byte has it, so a result below 0x80 proves the
    // text is ASCII and the full check can be skipped.
    unsigned char high = 0;
    for (char c : text)
        high |= static_cast<unsigned char>(c);
    return high < 0x80 || g_utf8_validate(text.data(), gssize(text.size()), nullptr);
}

// Zero, negative and NaN widths fail the first comparison and so count as unlimited.
bool tvlLimited(double width) {
    return width > 0 && width < kTvlUnlimited;
}

} // namespace

// --- Paragraphs ---------------------------------------------------------------

bool TextViewLayout::Paragraph::hasFonts() const {
    if (emptyFont)
        return true;
    return std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.font; });
}

// The line break counts as well as the text, since it decides in laidText whether a trailing
// carriage return is laid out.
bool TextViewLayout::Paragraph::sameLayout(const Paragraph& other) const {
    return text == other.text && broken == other.broken && sameFonts(other);
}

// Walks the runs with fonts of both paragraphs in step. Boundaries must match exactly: one run
// over [0, 4) differs from [0, 2) and [2, 4) in the same font, which at worst costs a new
// measurement.
bool TextViewLayout::Paragraph::sameFonts(const Paragraph& other) const {
    if (emptyFont != other.emptyFont)
        return false;
    // Colours do not move a glyph: only the runs with fonts count.
    auto a = spans.begin(), b = other.spans.begin();
    while (true) {
        a = std::find_if(a, spans.end(), [](const Span& s) { return s.font; });
        b = std::find_if(b, other.spans.end(), [](const Span& s) { return s.font; });
        if (a == spans.end() || b == other.spans.end())
            return a == spans.end() && b == other.spans.end();
        if (a->start != b->start || a->end != b->end || a->font != b->font)
            return false;
        ++a;
        ++b;
    }
}

bool TextViewLayout::Paragraph::sameDrawing(const Paragraph& other) const {
    return sameLayout(other) && spans == other.spans;
}

// Hashes the paragraph's own content only. Its position, its height and the shared attributes are
// left out, and fingerprint mixes those in itself.
uint64_t TextViewLayout::Paragraph::drawingID() const {
    uint64_t hash = std::hash<std::string_view>{}(text);
    // Each step depends on the hash so far, so the order of the values matters. Optional values
    // are preceded by 1 or 0, which keeps an absent font or colour apart from a present one.
    auto mix = [&hash](uint64_t v) {
        hash = (hash ^ v) * 1099511628211ull + 0x9E3779B97F4A7C15ull;
    };
    auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    auto mixFont = [&](const std::optional<Font>& f) {
        mix(f ? 1 : 0);
        if (f) {
            mix(std::hash<std::string>{}(f->family));
            mix(bits(f->pointSize));
            mix(f->bold ? 1 : 0);
        }
    };
    mix(broken ? 1 : 0);
    mixFont(emptyFont);
    for (const Span& s : spans) {
        mix(s.start);
        mix(s.end);
        mixFont(s.font);
        mix(s.color ? 1 : 0);
        if (s.color)
            for (double c : {s.color->red, s.color->green, s.color->blue, s.color->alpha})
                mix(bits(c));
    }
    return hash;
}

// Pango ends a paragraph at "\r\n" as a whole: a carriage return before the
// line break is part of the break, not a line of its own.
std::string TextViewLayout::Paragraph::laidText() const {
    // "ab\r" before a break is laid out as "ab", but in the last paragraph the carriage return
    // stays. Spans and units still count the dropped byte, so whoever applies spans to the laid
    // text must clamp them to its size.
    if (broken && !text.empty() && text.back() == '\r')
        return text.substr(0, text.size() - 1);
    return text;
}

// Gives at least one paragraph, and a final break opens an empty last one: "a\n" becomes "a"
// (broken) and "" (not broken).
std::vector<TextViewLayout::Paragraph> TextViewLayout::splitPlain(std::u16string_view units) {
    std::vector<Paragraph> out;
    size_t start = 0;
    while (true) {
        size_t end = units.find(u'\n', start);
        Paragraph p;
        std::u16string_view piece = units.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        p.text = KSString::fromUTF16(piece);
        p.units = int64_t(piece.size());
        p.broken = end != std::u16string_view::npos;
        out.push_back(std::move(p));
        if (end == std::u16string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

// The last element of `out` is the paragraph still open, and it carries over from one run to the
// next. Runs "ab\nc" and "d" give "ab" with span [0, 2), then "cd" with spans [0, 1) and [1, 2).
std::vector<TextViewLayout::Paragraph> TextViewLayout::splitAttributed(const AttributedText& text) {
    std::vector<Paragraph> out(1);
    for (const auto& run : text.runs) {
        size_t at = 0;
        // The position may equal the size: after a break at the run's end one more pass finds no
        // further break and leaves the loop.
        while (at <= run.text.size()) {
            size_t end = run.text.find('\n', at);
            size_t pieceEnd = end == std::string::npos ? run.text.size() : end;
            Paragraph& p = out.back();
            if (pieceEnd > at) {
                size_t from = p.text.size();
                p.text.append(run.text, at, pieceEnd - at);
                p.spans.push_back(Span{from, p.text.size(), run.font, run.color});
            }
            if (end == std::string::npos)
                break;
            p.broken = true;
            // Without text there is no span to hold the font, so the run with the break leaves it
            // here for measuring.
            if (p.text.empty())
                p.emptyFont = run.font;
            out.emplace_back();
            at = end + 1;
        }
    }
    // Counted once the paragraphs are complete, because one paragraph may be gathered from several
    // runs.
    for (auto& p : out)
        p.units = int64_t(KSString::utf16(p.text).size());
    return out;
}

// --- Text and edits -------------------------------------------------------------

void TextViewLayout::setAttributes(const TextAttributes& attributes) {
    // A change of colour alone keeps the heights, but the serial still moves, so fingerprints
    // change and the text is drawn again.
    bool relayout = !(attributes.font == attributes_.font) ||
                    attributes.lineBreak != attributes_.lineBreak ||
                    attributes.alignment != attributes_.alignment;
    attributes_ = attributes;
    ++attributesSerial_;
    if (relayout) {
        lineHeight_.reset();
        invalidateMetrics();
    }
}

void TextViewLayout::invalidateMetrics() {
    // A fresh slot has width -1, which no lookup key equals, so the next request fills it from
    // scratch.
    for (Metrics& m : metrics_)
        m = Metrics{};
}

void TextViewLayout::setText(const std::u16string& units,
                             const std::optional<AttributedText>& attributed) {
    std::vector<Paragraph> fresh = attributed ? splitAttributed(*attributed) : splitPlain(units);
    // What a new text shares with the old at both ends keeps its layout:
    // the same text set again, one paragraph changed, a recolouring.
    size_t head = 0;
    size_t limit = std::min(fresh.size(), paragraphs_.size());
    while (head < limit && fresh[head].sameLayout(paragraphs_[head]))
        ++head;
    size_t tail = 0;
    // The tail may use only what the head left over, or a paragraph could be matched twice. Going
    // from "A" to "A", "A" gives head 1 and tail 0, so one paragraph is inserted and none removed.
    while (tail < limit - head &&
           fresh[fresh.size() - 1 - tail].sameLayout(paragraphs_[paragraphs_.size() - 1 - tail]))
        ++tail;
    size_t removed = paragraphs_.size() - head - tail;
    size_t inserted = fresh.size() - head - tail;
    // The heights are spliced just as the paragraphs are, so indexes keep matching. Removed
    // entries that were never measured leave the `unmeasured` count, and the inserted ones join
    // it.
    for (Metrics& m : metrics_) {
        if (m.width < 0)
            continue;
        auto at = m.heights.begin() + long(head);
        for (auto i = at; i != at + long(removed); ++i)
            m.unmeasured -= std::isnan(*i) ? 1 : 0;
        at = m.heights.erase(at, at + long(removed));
        m.heights.insert(at, inserted, kTvlNotLaidOut);
        m.unmeasured += inserted;
        m.topsValid = false;
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
        // Tail paragraphs are matched by their distance from the end. For an inserted paragraph
        // this index may wrap around, which does no harm because `kept` is then false before the
        // index is used.
        size_t old = i < head ? i : i + paragraphs_.size() - fresh.size();
        bool kept =
            (i < head || i >= fresh.size() - tail) && fresh[i].sameDrawing(paragraphs_[old]);
        // A paragraph that kept its height may still have new colours, and then it needs a new id
        // to be drawn again.
        fresh[i].id = kept ? paragraphs_[old].id : fresh[i].drawingID();
    }
    paragraphs_ = std::move(fresh);
    startsValid_ = false;
}

void TextViewLayout::numberNew(std::vector<Paragraph>& paragraphs) {
    for (Paragraph& p : paragraphs)
        p.id = p.drawingID();
}

// A height already marked is passed over, so it is counted in `unmeasured` only once.
void TextViewLayout::invalidateHeight(size_t index) {
    for (Metrics& m : metrics_) {
        if (m.width < 0 || std::isnan(m.heights[index]))
            continue;
        m.heights[index] = kTvlNotLaidOut;
        ++m.unmeasured;
        m.topsValid = false;
    }
}

// Whether the runs, cut at their line breaks, give the paragraphs' texts
// byte for byte.
bool TextViewLayout::runsHoldText(const AttributedText& attributed) const {
    // Changes nothing, so setRuns can refuse before it has touched any paragraph.
    size_t index = 0, at = 0; // the paragraph and the bytes of it matched
    for (const auto& run : attributed.runs) {
        if (!tvlValidUTF8(run.text))
            return false;
        size_t from = 0;
        while (from <= run.text.size()) {
            size_t end = run.text.find('\n', from);
            size_t pieceEnd = end == std::string::npos ? run.text.size() : end;
            const Paragraph& p = paragraphs_[index];
            size_t n = pieceEnd - from;
            if (at + n > p.text.size() || p.text.compare(at, n, run.text, from, n) != 0)
                return false;
            at += n;
            if (end == std::string::npos)
                break;
            // A break in the runs must fall exactly where a paragraph ends with a break, and
            // another paragraph must follow, which keeps `index` in range for the next piece.
            if (at != p.text.size() || !p.broken || index + 1 >= paragraphs_.size())
                return false;
            ++index;
            at = 0;
            from = end + 1;
        }
    }
    // The runs must also reach the very end: a text that stops early, even at the start of the
    // last paragraph, is refused unless that paragraph is empty.
    return index + 1 == paragraphs_.size() && at == paragraphs_[index].text.size() &&
           !paragraphs_[index].broken;
}

// Cuts the runs as splitAttributed does, but collects only spans and empty fonts, since
// runsHoldText has shown that the texts agree.
bool TextViewLayout::setRuns(const AttributedText& attributed) {
    if (!runsHoldText(attributed))
        return false;
    // The spans each paragraph gets, as the whole text cut into paragraphs
    // would have them.
    size_t index = 0;
    Paragraph fresh;
    // Hands the collected spans to the current paragraph. The comparisons come before the move,
    // which empties `fresh`, and the id is computed last because it hashes the new spans. A change
    // of colour alone keeps the height.
    auto finish = [&] {
        Paragraph& p = paragraphs_[index];
        bool fonts = fresh.sameFonts(p);
        if (!fonts)
            invalidateHeight(index);
        if (!fonts || fresh.spans != p.spans) {
            p.spans = std::move(fresh.spans);
            p.emptyFont = std::move(fresh.emptyFont);
            p.id = p.drawingID();
        }
        fresh = Paragraph{};
    };
    size_t at = 0;
    for (const auto& run : attributed.runs) {
        size_t from = 0;
        while (from <= run.text.size()) {
            size_t end = run.text.find('\n', from);
            size_t pieceEnd = end == std::string::npos ? run.text.size() : end;
            if (pieceEnd > from) {
                fresh.spans.push_back(Span{at, at + pieceEnd - from, run.font, run.color});
                at += pieceEnd - from;
            }
            if (end == std::string::npos)
                break;
            // `at` counts the bytes from all runs in this paragraph, so 0 at a break means the
            // paragraph is empty.
            if (at == 0)
                fresh.emptyFont = run.font;
            finish();
            ++index;
            at = 0;
            from = end + 1;
        }
    }
    // No break ends the last paragraph, so the loop has not finished it.
    finish();
    return true;
}

void TextViewLayout::dropRuns(const std::u16string& units) {
    // Runs of text that is not UTF-8 are taken as the units say.
    bool valid = std::all_of(paragraphs_.begin(), paragraphs_.end(), [](const Paragraph& p) {
        return tvlValidUTF8(p.text);
    });
    if (!valid) {
        setText(units, std::nullopt);
        return;
    }
    for (size_t i = 0; i < paragraphs_.size(); ++i) {
        Paragraph& p = paragraphs_[i];
        if (p.spans.empty() && !p.emptyFont)
            continue;
        // Must be asked before the runs are cleared. Paragraphs with colours only were measured in
        // the plain font, so their height still holds.
        if (p.hasFonts())
            invalidateHeight(i);
        p.spans.clear();
        p.emptyFont.reset();
        p.id = p.drawingID();
    }
}

// Widens the edit to whole paragraphs and splits that stretch again. Inserting "x" at 3 in
// "ab\ncd" touches the paragraph at 3 and splits units [3, 6), "xcd". Deleting the break (start 2,
// oldEnd 3, newEnd 2) touches both and splits [0, 4), "abcd", into one.
void TextViewLayout::replaceUnits(int64_t start, int64_t oldEnd, int64_t newEnd,
                                  const std::u16string& units) {
    // Looked up in the text before the edit, since the paragraphs still describe it; `to` is then
    // shifted by the change in length to index the new units.
    size_t first = paragraphAtPosition(start);
    size_t last = paragraphAtPosition(std::max(start, oldEnd));
    int64_t from = paragraphStart(first);
    int64_t to = paragraphStart(last) + paragraphs_[last].units + (newEnd - oldEnd);
    bool plain =
        std::none_of(paragraphs_.begin() + long(first), paragraphs_.begin() + long(last) + 1,
                     [](const Paragraph& p) { return !p.spans.empty(); });
    // If the last touched paragraph had a break, the new text must have one at `to`; otherwise the
    // offsets do not describe this edit.
    if (!plain || to < from || to > int64_t(units.size()) ||
        (paragraphs_[last].broken && (to >= int64_t(units.size()) || units[size_t(to)] != u'\n'))) {
        // Not an edit of plain text as described: take the text whole.
        setText(units, std::nullopt);
        return;
    }
    std::vector<Paragraph> fresh =
        splitPlain(std::u16string_view(units).substr(size_t(from), size_t(to - from)));
    // The stretch stops short of the last paragraph's break, so splitPlain saw none there and the
    // flag is carried over.
    fresh.back().broken = paragraphs_[last].broken;
    numberNew(fresh);
    replaceParagraphs(first, last - first + 1, std::move(fresh));
}

// Expects paragraphs that already have their ids. New heights start as not laid out, so the next
// request measures only these, though the tops are summed again for all.
void TextViewLayout::replaceParagraphs(size_t first, size_t count, std::vector<Paragraph> fresh) {
    for (Metrics& m : metrics_) {
        if (m.width < 0)
            continue;
        auto at = m.heights.begin() + long(first);
        for (auto i = at; i != at + long(count); ++i)
            m.unmeasured -= std::isnan(*i) ? 1 : 0;
        at = m.heights.erase(at, at + long(count));
        m.heights.insert(at, fresh.size(), kTvlNotLaidOut);
        m.unmeasured += fresh.size();
        m.topsValid = false;
    }
    auto at = paragraphs_.erase(paragraphs_.begin() + long(first),
                                paragraphs_.begin() + long(first + count));
    paragraphs_.insert(at, std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
    startsValid_ = false;
}

// --- Positions ------------------------------------------------------------------

void TextViewLayout::rebuildStarts() const {
    // Rebuilt on the first question after a change. Each break takes one position: "ab\ncd" starts
    // its paragraphs at 0 and 3.
    if (startsValid_)
        return;
    starts_.resize(paragraphs_.size());
    int64_t at = 0;
    for (size_t i = 0; i < paragraphs_.size(); ++i) {
        starts_[i] = at;
        at += paragraphs_[i].units + (paragraphs_[i].broken ? 1 : 0);
    }
    startsValid_ = true;
}

// Finds the last start not after the position: with starts 0 and 3, position 2 gives paragraph 0
// and 3 gives paragraph 1. Negative positions give the first paragraph, and those past the end the
// last.
size_t TextViewLayout::paragraphAtPosition(int64_t position) const {
    rebuildStarts();
    auto after = std::upper_bound(starts_.begin(), starts_.end(), position);
    return after == starts_.begin() ? 0 : size_t(after - starts_.begin() - 1);
}

int64_t TextViewLayout::paragraphStart(size_t index) const {
    rebuildStarts();
    return starts_[index];
}

// --- Heights --------------------------------------------------------------------

double TextViewLayout::lineHeight() {
    // Kept until setAttributes sees a new font, break mode or alignment.
    if (!lineHeight_)
        lineHeight_ = measureText("Xg", attributes_, Size{kTvlUnlimited, kTvlUnlimited}).height;
    return *lineHeight_;
}

// Returns the heights for a width with nothing left unmeasured. The reference points into one of
// two slots, and a later request for another width may refill that slot, so don't hold it across
// such calls.
TextViewLayout::Metrics& TextViewLayout::metricsForWidth(double width) {
    // All unlimited widths share the key 0, so they use one slot.
    double key = tvlLimited(width) ? width : 0;
    Metrics* slot = nullptr;
    for (Metrics& m : metrics_)
        if (m.width == key)
            slot = &m;
    if (!slot) {
        // With no slot for this width, the one used longest ago is given up.
        slot = metrics_[0].lastUse <= metrics_[1].lastUse ? &metrics_[0] : &metrics_[1];
        *slot = Metrics{};
        slot->width = key;
        slot->heights.assign(paragraphs_.size(), kTvlNotLaidOut);
        slot->unmeasured = paragraphs_.size();
    }
    slot->lastUse = ++useClock_;
    measureMissing(*slot);
    return *slot;
}

void TextViewLayout::measureMissing(Metrics& m) {
    if (m.unmeasured > 0) {
        for (size_t i = 0; i < m.heights.size(); ++i)
            if (std::isnan(m.heights[i]))
                m.heights[i] = measureParagraph(paragraphs_[i], m.width);
        m.unmeasured = 0;
        m.topsValid = false;
    }
    // The tops have one entry more than the heights, the last being the total: heights 14 and 28
    // give tops 0, 14 and 42. Summing comes after measuring, as a NaN left in the heights would
    // spread to every top below it.
    if (!m.topsValid) {
        m.tops.resize(m.heights.size() + 1);
        double y = 0;
        for (size_t i = 0; i < m.heights.size(); ++i) {
            m.tops[i] = y;
            y += m.heights[i];
        }
        m.tops.back() = y;
        m.topsValid = true;
    }
}

double TextViewLayout::measureParagraph(const Paragraph& p, double width) {
    std::string laid = p.laidText();
    if (!p.hasFonts()) {
        // An empty line is as high as any line of the font.
        if (laid.empty())
            return lineHeight();
        return measureText(laid, attributes_, Size{width, 0}).height;
    }
    // Runs of their own fonts are measured as they are drawn, by Pango.
    std::lock_guard<std::recursive_mutex> guard(textLock());
    TvlLayoutPtr layout(pango_layout_new(sharedPangoContext()));
    PangoFontDescription* base = tvlFontDescription(p.emptyFont.value_or(attributes_.font));
    pango_layout_set_font_description(layout.get(), base);
    pango_font_description_free(base);
    pango_layout_set_text(layout.get(), laid.data(), int(laid.size()));
    PangoAttrList* list = pango_attr_list_new();
    // A span may cover only the carriage return that laidText dropped: for "ab\r" a span [2, 3) is
    // skipped and [0, 3) is cut to [0, 2).
    for (const Span& s : p.spans)
        if (s.font && s.start < laid.size()) {
            PangoFontDescription* d = tvlFontDescription(*s.font);
            tvlInsert(list, pango_attr_font_desc_new(d), s.start, std::min(s.end, laid.size()));
            pango_font_description_free(d);
        }
    pango_layout_set_attributes(layout.get(), list);
    pango_attr_list_unref(list);
    if (tvlLimited(width)) {
        // Rounded up so the layout is never narrower than asked: 10.3 gives 10547.2 units, laid
        // out as 10548.
        pango_layout_set_width(layout.get(), int(std::ceil(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    // The logical rectangle includes the full line height, where the ink rectangle would cover
    // only the marks drawn.
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return double(logical.height) / PANGO_SCALE;
}

double TextViewLayout::textHeight(double width) {
    // Adding many heights gathers small floating-point errors, which rounding to the nearest
    // 1/1024 removes.
    Metrics& m = metricsForWidth(width);
    // In Pango's units, as one layout of the whole text would answer.
    return std::round(m.tops.back() * PANGO_SCALE) / PANGO_SCALE;
}

double TextViewLayout::paragraphTop(size_t index, double width) {
    return metricsForWidth(width).tops[index];
}

double TextViewLayout::paragraphHeight(size_t index, double width) {
    return metricsForWidth(width).heights[index];
}

// --- Drawing --------------------------------------------------------------------

void TextViewLayout::drawInRect(GraphicsContext& context, const Rect& rect, double width,
                                const Color& color) {
    // Only what both the rect and the context's clip show.
    double x1, y1, x2, y2;
    cairo_clip_extents(context.cairo(), &x1, &y1, &x2, &y2);
    double top = std::max(rect.y, y1), bottom = std::min(rect.maxY(), y2);
    // Also reached when the rect lies wholly outside the clip, before anything is measured.
    if (!(bottom > top))
        return;
    Metrics& m = metricsForWidth(width);
    // Finds the last paragraph starting at or above `top`, leaving the total at the end out of the
    // search. With tops 0, 14 and 42, a `top` of 20 or of exactly 14 starts at paragraph 1.
    auto first = std::upper_bound(m.tops.begin(), m.tops.end() - 1, top);
    size_t i = first == m.tops.begin() ? 0 : size_t(first - m.tops.begin() - 1);
    for (; i < paragraphs_.size() && m.tops[i] < bottom; ++i) {
        if (paragraphs_[i].text.empty())
            continue;
        // The box takes the text width, not the rect's, so lines wrap as they did when measured.
        drawParagraph(context, paragraphs_[i], Rect{rect.x, m.tops[i], width, m.heights[i]}, color);
    }
}

// Must pick its paragraphs just as drawInRect does, or a change in a drawn paragraph could leave
// the number as it was.
uint64_t TextViewLayout::fingerprint(double top, double bottom, double width) {
    Metrics& m = metricsForWidth(width);
    // FNV-1a over the numbers that decide the drawing.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint64_t v) {
        for (int i = 0; i < 8; ++i, v >>= 8)
            hash = (hash ^ (v & 0xFF)) * 1099511628211ull;
    };
    auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    mix(attributesSerial_);
    mix(bits(m.width));
    auto first = std::upper_bound(m.tops.begin(), m.tops.end() - 1, top);
    size_t i = first == m.tops.begin() ? 0 : size_t(first - m.tops.begin() - 1);
    for (; i < paragraphs_.size() && m.tops[i] < bottom; ++i) {
        mix(paragraphs_[i].id);
        // The top is mixed in too, so a paragraph pushed down by an edit above it changes the
        // number though its id stays.
        mix(bits(m.tops[i]));
        mix(bits(m.heights[i]));
    }
    return hash;
}

void TextViewLayout::drawParagraph(GraphicsContext& context, const Paragraph& p, const Rect& box,
                                   const Color& color) {
    std::string laid = p.laidText();
    // Without spans the paragraph is drawn by the same text functions that measured it.
    if (p.spans.empty()) {
        TextAttributes a = attributes_;
        a.color = color;
        // No room limit: a paragraph's lines are all drawn.
        drawText(context, laid, Rect{box.x, box.y, box.width, kTvlUnlimited}, a);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(textLock());
    TvlLayoutPtr layout(pango_layout_new(sharedPangoContext()));
    // The empty font plays no part here: only paragraphs without text have one, and drawInRect
    // skips those.
    PangoFontDescription* base = tvlFontDescription(attributes_.font);
    pango_layout_set_font_description(layout.get(), base);
    pango_font_description_free(base);
    pango_layout_set_text(layout.get(), laid.data(), int(laid.size()));
    PangoAttrList* list = pango_attr_list_new();
    for (const Span& s : p.spans) {
        if (s.start >= laid.size())
            continue;
        size_t end = std::min(s.end, laid.size());
        if (s.font) {
            PangoFontDescription* d = tvlFontDescription(*s.font);
            tvlInsert(list, pango_attr_font_desc_new(d), s.start, end);
            pango_font_description_free(d);
        }
        // A run without a colour of its own takes the caller's.
        Color c = s.color.value_or(color);
        tvlInsert(list,
                  pango_attr_foreground_new(tvlColorChannel(c.red), tvlColorChannel(c.green),
                                            tvlColorChannel(c.blue)),
                  s.start, end);
        // Pango's foreground colour holds only red, green and blue, so the opacity needs an
        // attribute of its own.
        tvlInsert(list, pango_attr_foreground_alpha_new(tvlColorChannel(c.alpha)), s.start, end);
    }
    pango_layout_set_attributes(layout.get(), list);
    pango_attr_list_unref(list);
    // Width and wrapping must match measureParagraph, or the lines drawn would not fit the height
    // kept for the paragraph.
    if (tvlLimited(box.width)) {
        pango_layout_set_width(layout.get(), int(std::ceil(box.width * PANGO_SCALE)));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout.get(), pangoAlignmentForTextAlignment(attributes_.alignment));
    showPangoLayoutInBox(context, layout.get(), box, false);
}

} // namespace platform
