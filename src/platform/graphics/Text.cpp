#include "platform/graphics/Text.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <pango/pangocairo.h>
#include <vector>

#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"

namespace platform {

namespace {

// Pango keeps sizes in ints of 1/1024 unit: wider counts as unlimited.
constexpr double kUnlimited = 1e6;

bool isTruncating(LineBreakMode mode) {
    return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
           mode == LineBreakMode::TruncateMiddle;
}

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// height: the room for truncating modes (below 0: one line per paragraph).
LayoutPtr makeLayout(const std::string& text, const TextAttributes& a, double width,
                     double height) {
    LayoutPtr layout(pango_layout_new(sharedPangoContext()));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, a.font.family.c_str());
    pango_font_description_set_weight(font, a.font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, std::max(0.0, a.font.pointSize) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_text(layout.get(), text.data(), int(text.size()));
    bool limited = width > 0 && width < kUnlimited;
    if (limited && a.lineBreak != LineBreakMode::Clip)
        pango_layout_set_width(layout.get(), int(std::ceil(width * PANGO_SCALE)));
    switch (a.lineBreak) {
    case LineBreakMode::CharWrap:
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_CHAR);
        break;
    case LineBreakMode::TruncateHead:
    case LineBreakMode::TruncateTail:
    case LineBreakMode::TruncateMiddle:
        // Lines above the cut one break as when measured: a word longer
        // than the width is broken between characters, not run out of
        // the box.
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(
            layout.get(), a.lineBreak == LineBreakMode::TruncateHead   ? PANGO_ELLIPSIZE_START
                          : a.lineBreak == LineBreakMode::TruncateTail ? PANGO_ELLIPSIZE_END
                                                                       : PANGO_ELLIPSIZE_MIDDLE);
        pango_layout_set_height(
            layout.get(), height >= 0 && height < kUnlimited ? int(height * PANGO_SCALE) : -1);
        break;
    default:
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        break;
    }
    switch (a.alignment) {
    case TextAlignment::Center:
        pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
        break;
    case TextAlignment::Right:
        pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
        break;
    case TextAlignment::Justified:
        pango_layout_set_justify(layout.get(), true);
        break;
    default:
        pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
        break;
    }
    return layout;
}

// Recent layouts, kept under the text lock: a label is measured and then
// drawn once or twice (outline and fill), and shaping it each time is the
// dearest part of text. A left-aligned layout broken within one width
// breaks alike within any narrower width down to its widest line, so a
// measured layout serves the drawing in the measured width too.
struct CachedLayout {
    std::string text;
    TextAttributes attributes;
    double width = 0;
    double height = 0;
    double widest = 0;
    LayoutPtr layout;
};

bool sameStyle(const TextAttributes& a, const TextAttributes& b) {
    return a.font == b.font && a.lineBreak == b.lineBreak && a.alignment == b.alignment;
}

double effectiveWidth(double width) {
    return width > 0 && width < kUnlimited ? width : kUnlimited;
}

PangoLayout* cachedLayout(const std::string& text, const TextAttributes& a, double width,
                          double height) {
    static auto* cache = new std::vector<CachedLayout>();
    // The texts' bytes the cache holds: a long text (a note typed into key
    // by key) would otherwise keep many large layouts alive.
    static size_t cachedBytes = 0;
    constexpr size_t kCachedBytesLimit = 512 * 1024;
    width = effectiveWidth(width);
    bool leftBroken = !isTruncating(a.lineBreak) &&
                      (a.alignment == TextAlignment::Left || a.alignment == TextAlignment::Natural);
    for (size_t i = 0; i < cache->size(); ++i) {
        CachedLayout& entry = (*cache)[i];
        if (entry.text != text || !sameStyle(entry.attributes, a))
            continue;
        bool exact = entry.width == width && entry.height == height;
        bool narrower = leftBroken && width <= entry.width && width >= entry.widest;
        if (exact || narrower) {
            if (i + 1 != cache->size())
                std::rotate(cache->begin() + long(i), cache->begin() + long(i) + 1, cache->end());
            return cache->back().layout.get();
        }
    }
    // Rows of a list come and go as it changes or scrolls: room for a few
    // screens of titles and subtitles, so rows shown again are not shaped
    // again.
    while (!cache->empty() &&
           (cache->size() >= 128 || cachedBytes + text.size() > kCachedBytesLimit)) {
        cachedBytes -= cache->front().text.size();
        cache->erase(cache->begin());
    }
    cachedBytes += text.size();
    CachedLayout entry{text, a, width, height, 0, makeLayout(text, a, width, height)};
    PangoRectangle logical;
    pango_layout_get_extents(entry.layout.get(), nullptr, &logical);
    entry.widest = double(logical.width) / PANGO_SCALE;
    cache->push_back(std::move(entry));
    return cache->back().layout.get();
}

class PangoTextMeasurer : public TextMeasurer {
public:
    Size measure(const std::string& text, const TextAttributes& a, Size maxSize) const override {
        if (text.empty())
            return {};
        std::lock_guard<std::recursive_mutex> guard(textLock());
        PangoLayout* layout = cachedLayout(text, a, maxSize.width, -1);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        double width = double(logical.width) / PANGO_SCALE;
        if (maxSize.width > 0)
            width = std::min(width, maxSize.width);
        return {width, double(logical.height) / PANGO_SCALE};
    }
};

std::mutex measurerLock;
std::shared_ptr<const TextMeasurer>& installedMeasurer() {
    static auto* measurer = new std::shared_ptr<const TextMeasurer>();
    return *measurer;
}

std::shared_ptr<const TextMeasurer> currentMeasurer() {
    std::lock_guard<std::mutex> guard(measurerLock);
    if (installedMeasurer())
        return installedMeasurer();
    // Never destroyed: text is measured off the main thread up to exit.
    static auto* pango =
        new std::shared_ptr<const PangoTextMeasurer>(std::make_shared<const PangoTextMeasurer>());
    return *pango;
}

// Where to cut the text so that the lines below the first one that end
// lower than the height are left out; -1 when all fit.
int cutForLinesWithin(PangoLayout* layout, double height) {
    if (!(height < kUnlimited) || pango_layout_get_line_count(layout) < 2)
        return -1;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int line = 0;
    int cut = -1;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        if (line > 0 && double(logical.y + logical.height) / PANGO_SCALE > height + 0.5) {
            cut = pango_layout_iter_get_line_readonly(iter)->start_index;
            break;
        }
        ++line;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return cut;
}

size_t utf8Length(const std::string& text, size_t begin, size_t end) {
    size_t count = 0;
    for (size_t i = begin; i < end; ++i)
        count += (uint8_t(text[i]) & 0xC0) != 0x80;
    return count;
}

} // namespace

Font Font::systemFont(double pointSize) {
    return Font{kSystemFontFamily, pointSize, false};
}

Font Font::boldSystemFont(double pointSize) {
    return Font{kSystemFontFamily, pointSize, true};
}

std::optional<Font> Font::fontWithName(const std::string& name, double pointSize) {
    struct Named {
        const char* name;
        const char* family;
        bool bold;
    };
    // The names the program asks for, on the faces it carries.
    static const Named kNames[] = {
        {"Courier", kMonospaceFontFamily, false},
        {"Courier-Bold", kMonospaceFontFamily, true},
        {"Helvetica", kSystemFontFamily, false},
        {"Helvetica-Bold", kSystemFontFamily, true},
        {"DejaVuSans", kSystemFontFamily, false},
        {"DejaVuSans-Bold", kSystemFontFamily, true},
        {"DejaVuSansMono", kMonospaceFontFamily, false},
        {"DejaVuSansMono-Bold", kMonospaceFontFamily, true},
    };
    if (!(pointSize > 0))
        return std::nullopt;
    for (const Named& n : kNames)
        if (name == n.name)
            return Font{n.family, pointSize, n.bold};
    return std::nullopt;
}

Size FixedMetricTextMeasurer::measure(const std::string& text, const TextAttributes& a,
                                      Size maxSize) const {
    if (text.empty())
        return {};
    double advance = 0.6 * a.font.pointSize, lineHeight = 1.2 * a.font.pointSize;
    double maxWidth = maxSize.width > 0 ? maxSize.width : kUnlimited;
    size_t perLine = std::max<size_t>(1, size_t(std::floor(maxWidth / advance + 1e-9)));
    double widest = 0;
    size_t lines = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t count = utf8Length(text, start, end);
        if (isTruncating(a.lineBreak) || a.lineBreak == LineBreakMode::Clip) {
            widest = std::max(widest, std::min(double(count) * advance, maxWidth));
            ++lines;
        } else {
            // Greedy filling, counting characters; blanks at a break vanish.
            std::vector<size_t> words;
            size_t word = 0;
            for (size_t i = start; i <= end; ++i) {
                if (i == end || text[i] == ' ') {
                    words.push_back(word);
                    word = 0;
                } else if ((uint8_t(text[i]) & 0xC0) != 0x80) {
                    ++word;
                }
            }
            size_t used = 0;
            size_t paragraphLines = 1;
            for (size_t w : words) {
                size_t need = used == 0 ? w : used + 1 + w;
                if (need <= perLine) {
                    used = need;
                    continue;
                }
                if (used > 0) {
                    widest = std::max(widest, double(used) * advance);
                    ++paragraphLines;
                }
                while (w > perLine) {
                    widest = std::max(widest, double(perLine) * advance);
                    ++paragraphLines;
                    w -= perLine;
                }
                used = w;
            }
            widest = std::max(widest, double(used) * advance);
            lines += paragraphLines;
        }
        start = end + 1;
    }
    return {widest, double(lines) * lineHeight};
}

Size measureText(const std::string& text, const TextAttributes& attributes, Size maxSize) {
    return currentMeasurer()->measure(text, attributes, maxSize);
}

void setTextMeasurerForTesting(std::shared_ptr<const TextMeasurer> measurer) {
    std::lock_guard<std::mutex> guard(measurerLock);
    installedMeasurer() = std::move(measurer);
}

void drawText(GraphicsContext& context, const std::string& text, const Rect& rect,
              const TextAttributes& a) {
    if (text.empty())
        return;
    bool truncating = isTruncating(a.lineBreak);
    std::lock_guard<std::recursive_mutex> guard(textLock());
    PangoLayout* layout = cachedLayout(text, a, rect.width, truncating ? rect.height : -1);
    LayoutPtr cutLayout;
    int cut = truncating ? -1 : cutForLinesWithin(layout, rect.height);
    if (cut >= 0) {
        cutLayout = makeLayout(text, a, rect.width, -1);
        pango_layout_set_text(cutLayout.get(), text.data(), cut);
        layout = cutLayout.get();
    }
    Color fill = a.color.value_or(Color{0, 0, 0, 1});
    bool fills = a.strokeWidth <= 0;
    bool strokes = a.strokeWidth != 0 && a.strokeColor;
    double lineWidth = std::fabs(a.strokeWidth) * a.font.pointSize / 100;
    context.perform([&](cairo_t* cr, double alpha) {
        cairo_new_path(cr);
        if (fills) {
            cairo_move_to(cr, rect.x, rect.y);
            cairo_set_source_rgba(cr, fill.red, fill.green, fill.blue, fill.alpha * alpha);
            pango_cairo_show_layout(cr, layout);
        }
        if (strokes) {
            // Cairo cannot turn a stroke into a path, so an outline is the
            // glyph outlines stroked, centred on the glyph edges.
            cairo_new_path(cr);
            cairo_move_to(cr, rect.x, rect.y);
            pango_cairo_layout_path(cr, layout);
            const Color& s = *a.strokeColor;
            cairo_set_source_rgba(cr, s.red, s.green, s.blue, s.alpha * alpha);
            cairo_save(cr);
            cairo_set_line_width(cr, lineWidth);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
        cairo_new_path(cr);
    });
}

} // namespace platform
