/*
 * Checks that a text view which lays out again only what an edit touched ends up exactly where a
 * full layout would. A recording measurer shows which strings were measured after a key, two
 * helpers work out height and caret from the whole text at once, and fresh views with the same
 * content serve as the model for sizes, carets and pixels. The cases of a test run in order on one
 * view, each starting from the text and caret the last one left. Layout and drawing have to be
 * settled before a case is measured or compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "platform/KSError.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Text.h"
#include "ui/Label.h"
#include "ui/TestDriver.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "support/WindowSurfaceTest.h"

using namespace platform;

namespace {

// Fixed metrics that remember every text they were asked to measure.
class TvlCountingMeasurer : public TextMeasurer {
public:
    // Records each call, repeats included, and takes the answer from the fixed metrics. The list
    // is mutable because measuring is const.
    Size measure(const std::string& text, const TextAttributes& attributes,
                 Size maxSize) const override {
        texts.push_back(text);
        return fixed.measure(text, attributes, maxSize);
    }
    mutable std::vector<std::string> texts;
    FixedMetricTextMeasurer fixed;
};

// The helpers below measure with the view's own font and word wrap; with anything else their
// results could not equal the view's.
TextAttributes tvlAttributes(const TextView& view) {
    TextAttributes a;
    a.font = view.font();
    a.color = view.textColor();
    a.lineBreak = LineBreakMode::WordWrap;
    return a;
}

// Both sides together: 5 points each, which is why the caret's x adds half of it.
constexpr double kTvlPadding = 10; // the line padding on both sides

// The height the text view needed when the whole text was measured at
// once; attributed text was measured by a label.
double tvlWholeTextHeight(const TextView& view, double width) {
    EdgeInsets in = view.textContainerInset();
    // A view narrower than its insets and padding leaves a width of 0, not a negative one.
    double w = std::max(0.0, width - in.left - in.right - kTvlPadding);
    TextAttributes a = tvlAttributes(view);
    std::string text = view.text();
    // The height of one line, measured so wide that nothing wraps. It is also the least height, so
    // an empty text still needs one line.
    double lineHeight = measureText("Xg", a, Size{1e6, 1e6}).height;
    double h = lineHeight;
    if (!text.empty()) {
        double whole;
        if (view.attributedText()) {
            Label label;
            label.setNumberOfLines(0);
            label.setLineBreakMode(LineBreakMode::WordWrap);
            label.setFont(view.font());
            label.setAttributedText(view.attributedText());
            whole = label.sizeThatFits(Size{w, 0}).height;
        } else {
            // With no width left the text is measured as if it never wrapped, so a width of 0
            // gives one line for each paragraph.
            whole = std::ceil(measureText(text, a, Size{w > 0 ? w : 1e6, 0}).height);
        }
        h = std::max(h, whole);
    }
    // A break at the end opens an empty line for the caret, which the measured height does not
    // include.
    if (!text.empty() && text.back() == '\n')
        h += lineHeight;
    // Rounded up before the insets are added, not after; the order matters when the insets are not
    // whole numbers.
    return std::ceil(h) + in.top + in.bottom;
}

// The caret as it was found from the whole text before it.
Rect tvlWholeTextCaret(const TextView& view, int64_t position) {
    EdgeInsets in = view.textContainerInset();
    TextAttributes a = tvlAttributes(view);
    double lineHeight = measureText("Xg", a, Size{1e6, 1e6}).height;
    double w = std::max(0.0, view.bounds().width - in.left - in.right - kTvlPadding);
    // Positions count UTF-16 units, so the text is cut in that form and turned back for measuring.
    std::u16string units = KSString::utf16(view.text());
    // A position inside a surrogate pair stands for the pair's start.
    if (position > 0 && position < int64_t(units.size()) &&
        (units[size_t(position)] & 0xFC00) == 0xDC00)
        --position;
    std::string prefix =
        KSString::fromUTF16(std::u16string_view(units).substr(0, size_t(position)));
    // Splits the prefix into the finished paragraphs, which give the y, and the caret's own
    // paragraph up to the caret, which gives the x and any wrapped lines.
    size_t lastBreak = prefix.rfind('\n');
    std::string lastLine = lastBreak == std::string::npos ? prefix : prefix.substr(lastBreak + 1);
    double y = 0;
    // The "X" gives the line after the break something to measure. For "a\n" the height of "a\nX"
    // is two lines, and taking one off leaves y at the top of the second.
    if (lastBreak != std::string::npos)
        y = measureText(prefix.substr(0, lastBreak + 1) + "X", a, Size{w, 1e6}).height - lineHeight;
    double x = 0;
    if (!lastLine.empty()) {
        Size s = measureText(lastLine, a, Size{w, 1e6});
        // The number of wrapped lines up to the caret, by height. Three lines put the caret two
        // line heights below the paragraph's top.
        double lines = std::max(1.0, std::round(s.height / lineHeight));
        y += (lines - 1) * lineHeight;
        // In a wrapped paragraph, x is the unwrapped width modulo the line width: 250 points in a
        // width of 100 give 50. The view's caret is compared with this exactly, so both must use
        // the same sum. The maximum keeps the divisor from being 0.
        x = lines > 1 ? std::fmod(measureText(lastLine, a, Size{1e6, 1e6}).width, std::max(1.0, w))
                      : s.width;
    }
    return Rect{in.left + kTvlPadding / 2 + x, in.top + y, 2, lineHeight};
}

std::string tvlLongText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "Line " + std::to_string(i) + ": the track follows the stream up to the pass";
        if (i + 1 < lines)
            text += '\n';
    }
    return text;
}

class TextViewLayoutTest : public WindowViewsTest {};

} // namespace

TEST_F(TextViewLayoutTest, KeysIntoALongTextLayOutOnlyTheParagraphsTheyMake) {
    auto measurer = std::make_shared<TvlCountingMeasurer>();
    // Installed before the view exists, so that all of its text is measured with it.
    setTextMeasurerForTesting(measurer);
    auto view = std::make_shared<TextView>(Rect{0, 0, 390, 844});
    window->addSubview(view);
    view->setText(tvlLongText(10000));
    view->becomeFirstResponder();
    std::u16string units = KSString::utf16(view->text());
    // The caret in the middle of line 5000.
    int64_t line5000 = int64_t(units.find(u"Line 5000:"));
    view->setSelectedRange({line5000 + 12, line5000 + 12});
    // Scrolling, settling and drawing once get the first layout of all ten thousand paragraphs out
    // of the way, so that it is not charged to the first key.
    view->scrollRangeToVisible(view->selectedRange());
    driver->settle();
    driver->render();

    struct Case {
        const char* name;
        std::function<void(TextView&)> key;
        // The paragraphs around the caret after the key, by their offset
        // from the caret's paragraph: what may be laid out.
        std::vector<int> made;
    };
    // Reads the selection when called, so an edit uses the caret the case before it left.
    auto caret = [&] { return view->selectedRange().start; };
    const Case cases[] = {
        {"a letter", [](TextView& v) { v.insertText("x"); }, {0}},
        {"a line break", [](TextView& v) { v.insertText("\r"); }, {-1, 0}},
        {"backspace at a paragraph's start joins two",
         [](TextView& v) { v.deleteBackward(); },
         {0}},
        {"deleting across three paragraphs",
         [&](TextView& v) {
             v.replaceRangeWithText({caret() - 120, caret() + 5}, "");
         },
         {0}},
        {"pasting three lines",
         [&](TextView& v) {
             // The first pasted line joins the text before the caret and the last one the text
             // after it, so three paragraphs are new and the caret ends in the third.
             v.replaceRangeWithText({caret(), caret()}, "one\ntwo\nthree");
         },
         {-2, -1, 0}},
        {"composing",
         [](TextView& v) {
             v.setMarkedTextSelectedRange("n", {1, 1});
         },
         {0}},
        {"committing", [](TextView& v) { v.insertText("\u4f60"); }, {0}},
        {"deleting a letter", [](TextView& v) { v.deleteBackward(); }, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied right before the key, so that the list holds only what this key caused.
        measurer->texts.clear();
        c.key(*view);
        // What the view needs after a key: its layout pass and a frame.
        driver->settle();
        ASSERT_TRUE(driver->render());
        // Paragraphs of the text after the key, those the key made.
        std::u16string now = KSString::utf16(view->text());
        // The offset behind the last break before the position. The search starts one unit
        // earlier, so a break at the position itself is not found; position 0 is handled apart, as
        // one less would wrap around.
        auto paragraphStart = [&](size_t position) {
            size_t previous = position == 0 ? std::u16string::npos : now.rfind(u'\n', position - 1);
            return previous == std::u16string::npos ? 0 : previous + 1;
        };
        std::vector<std::string> paragraphs;
        for (int offset : c.made) {
            size_t from = paragraphStart(size_t(caret()));
            // One step back for each paragraph: the unit before a paragraph's start is the break
            // that ends the one above it, and the start is looked for from there.
            for (int i = 0; i > offset; --i)
                from = paragraphStart(from - 1);
            size_t to = now.find(u'\n', from);
            paragraphs.push_back(KSString::fromUTF16(std::u16string_view(now).substr(
                from, to == std::u16string::npos ? std::u16string::npos : to - from)));
        }
        // An empty list would let the loop below pass without having checked anything.
        EXPECT_FALSE(measurer->texts.empty());
        EXPECT_LE(measurer->texts.size(), 16u) << "a handful of measurements";
        for (const std::string& t : measurer->texts) {
            // "Xg" is the probe for the line height. Apart from that, a measured string must be
            // the beginning of a paragraph the key made, which allows the part up to the caret as
            // well as the whole.
            bool made = t == "Xg";
            for (const std::string& p : paragraphs)
                made = made || p.compare(0, t.size(), t) == 0;
            EXPECT_TRUE(made) << "measured '" << t << "', which the key did not make";
        }
    }
    // After all the keys, the height put together from kept and new paragraphs equals that of the
    // whole text.
    EXPECT_EQ(view->contentSize().height, tvlWholeTextHeight(*view, 390));
}

TEST_F(TextViewLayoutTest, EditedLayoutEqualsTheWholeTextLaidOutAfresh) {
    // Pango's own metrics: fallback fonts, CRLF, empty lines and wrapping.
    auto view = std::make_shared<TextView>(Rect{0, 0, 200, 120});
    window->addSubview(view);
    view->setText("Notes from the ridge walk, written while the light held.\n\nCamp 2 "
                  "\U0001F600 spring\r\nshort\nA longer paragraph that wraps across a "
                  "few lines of the narrow view.\nlast");
    view->becomeFirstResponder();
    driver->settle();
    // The needle's offset in units, in the text as it is at the call. The needle has to be there:
    // a failed search would give -1.
    auto at = [&](const std::string& needle) {
        return int64_t(KSString::utf16(view->text()).find(KSString::utf16(needle)));
    };
    // The runs do not end where paragraphs do: one holds two breaks and so an empty paragraph, and
    // "kept plain" is a paragraph made of two runs with different fonts.
    AttributedText runs{{{"Bold ", Font::boldSystemFont(18), std::nullopt},
                         {"title\n\nkept", Font::boldSystemFont(18), Color::rgb(200, 0, 0)},
                         {" plain\nred line that wraps past the edge of the view\n", std::nullopt,
                          Color::rgb(255, 0, 0)},
                         {"\u4f60\u597d end", std::nullopt, std::nullopt}}};
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"insert in a wrapped paragraph",
         [&] {
             // Leaves the caret behind the inserted text, where the next two cases put in a break
             // and take it out again.
             view->setSelectedRange({at("wraps"), at("wraps")});
             view->insertText("zz ");
         }},
        {"line break splits a paragraph", [&] { view->insertText("\r"); }},
        {"line break removed joins them again", [&] { view->deleteBackward(); }},
        {"delete across paragraphs",
         [&] {
             // Takes the end of the first paragraph, the empty one, the one ending in CRLF and the
             // first two letters of "short", and joins what is left on both sides.
             view->replaceRangeWithText({at("light"), at("short") + 2}, "");
         }},
        {"paste of several lines with an empty one",
         [&] {
             view->replaceRangeWithText({at("last"), at("last")}, "one\ntwo\n\nthree ");
         }},
        {"composition committed",
         [&] {
             view->setMarkedTextSelectedRange("ni", {2, 2});
             view->insertText("\u4f60");
         }},
        {"break at the end",
         [&] {
             // Far past the end of the text, so the range is clamped and the break is appended.
             view->replaceRangeWithText({999, 999}, "\n");
         }},
        {"replace all, most paragraphs kept",
         [&] {
             // The text ends in the break of the case before, a single byte, which is cut off
             // here. The first and last paragraphs change and those between stay.
             std::string t = view->text();
             view->setText("First " + t.substr(0, t.size() - 1) + " and more");
         }},
        {"attributes change", [&] { view->setAttributedText(runs); }},
        {"colours only change",
         [&] {
             // Run 2 is the one with the red line's text, given without a colour of its own. Fonts
             // and text stay the same, so no size or caret may move.
             AttributedText recoloured = runs;
             recoloured.runs[2].color = Color::rgb(0, 0, 255);
             view->setAttributedText(recoloured);
         }},
        {"typing makes attributed text plain",
         [&] {
             // From here on the view has no attributed text, so the fresh view gets plain text and
             // the carets are checked against the whole-text helper again.
             view->setSelectedRange({at("kept"), at("kept")});
             view->insertText("q");
         }},
        {"wider view",
         [&] {
             view->setFrame(Rect{0, 0, 320, 120});
         }},
        {"larger font", [&] { view->setFont(Font::systemFont(15)); }},
        {"everything deleted",
         [&] {
             // Leaves an empty text: the loop over the positions then runs once, for 0, and the
             // height is that of a single line.
             view->replaceRangeWithText({0, int64_t(KSString::utf16(view->text()).size())}, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        driver->settle();
        // Given the same frame, font and text in one go, so it has no earlier layout to reuse. It
        // is in no window, and is therefore laid out by a direct call.
        auto fresh = std::make_shared<TextView>(view->frame());
        fresh->setFont(view->font());
        if (view->attributedText())
            fresh->setAttributedText(view->attributedText());
        else
            fresh->setText(view->text());
        fresh->layoutIfNeeded();
        double width = view->bounds().width;
        EXPECT_EQ(view->contentSize(), fresh->contentSize());
        EXPECT_EQ(view->contentSize().height, tvlWholeTextHeight(*view, width));
        // The view's own width, a narrower one that wraps more, and 0, where no room is left for
        // text. Asking for another width must not disturb the view's own layout, as the carets are
        // compared afterwards.
        for (double w : {width, 140.0, 0.0}) {
            EXPECT_EQ(view->sizeThatFits(Size{w, 1e6}), fresh->sizeThatFits(Size{w, 1e6})) << w;
            EXPECT_EQ(view->sizeThatFits(Size{w, 1e6}).height, tvlWholeTextHeight(*view, w)) << w;
        }
        int64_t length = int64_t(KSString::utf16(view->text()).size());
        // Goes through each unit and the end itself, so positions inside a surrogate pair and
        // between CR and LF are compared as well.
        for (int64_t p = 0; p <= length; ++p) {
            EXPECT_EQ(view->caretRectForPosition(p), fresh->caretRectForPosition(p)) << p;
            // Attributed runs of other fonts move the paragraphs below them,
            // which the caret follows now.
            if (!view->attributedText())
                EXPECT_EQ(view->caretRectForPosition(p), tvlWholeTextCaret(*view, p)) << p;
        }
    }
}

TEST_F(TextViewLayoutTest, ALongTextViewDrawsWhatItShowsAfterEdits) {
    // Taller than any image a view could be drawn into at scale 2.
    auto sharp = Window::makeWindow(Size{390, 844}, 2);
    // The window has its own scale, so it needs a driver of its own; the fixture's driver would
    // settle another window.
    TestDriver sharpDriver(sharp);
    auto view = std::make_shared<TextView>(Rect{0, 0, 390, 844});
    sharp->addSubview(view);
    view->setText(tvlLongText(1800));
    view->becomeFirstResponder();
    int64_t line = int64_t(KSString::utf16(view->text()).find(u"Line 1500:"));
    view->setSelectedRange({line, line});
    view->insertText("EDITED ");
    view->insertText("\r");
    view->replaceRangeWithText({line - 30, line}, "");
    view->scrollRangeToVisible(view->selectedRange());
    sharpDriver.settle();
    Rect caret = view->caretRectForPosition(view->selectedRange().start);
    EXPECT_GE(caret.y, view->contentOffset().y);
    EXPECT_LE(caret.maxY(), view->contentOffset().y + 844) << "scrolled to the caret";
    // The caret in the middle of the view, lines above and below it.
    view->setContentOffset(Point{0, std::round(caret.y - 422)});
    sharpDriver.settle();
    Point offset = view->contentOffset();
    // At scale 2 this is more than 32768 pixels down the text. With a smaller offset the pixel
    // checks below would pass without having reached a far part of it.
    ASSERT_GT(offset.y, 16384);
    auto bitmap = sharpDriver.render();
    ASSERT_TRUE(bitmap);
    // When the environment names a folder, the picture is also saved there to be looked at;
    // otherwise nothing is written.
    if (const char* folder = std::getenv("TERVIO_UI_PNG_DIR")) {
        KSError error;
        EXPECT_TRUE(sharpDriver.renderPNG(std::string(folder) + "/text-view-long.png", &error));
    }
    // Pixels of a point of the window (scale 2).
    auto pixel = [&](double x, double y) {
        // Takes a point in the text's coordinates, subtracts the scroll offset and doubles for the
        // scale: a point 422 below the top edge is in pixel row 844.
        return pixelAt(*bitmap, uint32_t(2 * x), uint32_t(2 * (y - offset.y)));
    };
    // Counts dark samples across the row, one for each pixel at half-point steps. All three
    // channels must be low, so the blue caret does not count as text.
    auto darkInRow = [&](double y) {
        int dark = 0;
        for (double x = 0; x < 390; x += 0.5) {
            PixelRGBA px = pixel(x, y);
            dark += px.r < 100 && px.g < 100 && px.b < 100;
        }
        return dark;
    };
    double lineHeight = caret.height;
    // Half a line above the caret's top is the middle of the previous line, and 1.5 lines below
    // the top is the middle of the next. Rows between lines could be empty.
    EXPECT_GT(darkInRow(caret.y - lineHeight / 2), 10) << "the line above the caret";
    EXPECT_GT(darkInRow(caret.y + 1.5 * lineHeight), 10) << "the line below the caret";
    // The caret is 2 points wide, so one point in is its middle.
    PixelRGBA blue = pixel(caret.x + 1, caret.y + caret.height / 2);
    EXPECT_LT(blue.r, 60);
    EXPECT_GT(blue.b, 200);
    // Scrolled back to the top, the first lines show.
    view->setContentOffset(Point{0, 0});
    sharpDriver.settle();
    bitmap = sharpDriver.render();
    ASSERT_TRUE(bitmap);
    // The pixel helper refers to this offset and to the bitmap by reference, so both have to be
    // renewed before it is used for the top of the text.
    offset = view->contentOffset();
    Rect first = view->caretRectForPosition(0);
    EXPECT_GT(darkInRow(first.y + first.height / 2), 10);
    view->removeFromSuperview();
}

TEST_F(TextViewLayoutTest, RecolouringAfterAKeyLaysOutAndDrawsOnlyTheTouchedParagraph) {
    // A long text in colour runs, as an editor colouring code gives it: a
    // key makes it plain, the editor colours it again at once.
    auto sharp = Window::makeWindow(Size{390, 844}, 2);
    TestDriver sharpDriver(sharp);
    auto measurer = std::make_shared<TvlCountingMeasurer>();
    setTextMeasurerForTesting(measurer);
    // Words in turns of colour; with `bold`, line 1500's first word in a
    // font of its own.
    auto coloured = [](const std::string& text, bool bold = false) {
        AttributedText runs;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find(' ', at + 1);
            end = end == std::string::npos ? text.size() : end;
            std::string word = text.substr(at, end - at);
            std::optional<Font> font;
            if (bold && word.find("1500:") != std::string::npos)
                font = Font::boldSystemFont(16);
            // The colour goes by the run's index: runs 0, 3 and 6 are green and the others purple.
            // A typed letter or break adds no space and so no run, and the words further down keep
            // their colours.
            runs.runs.push_back(
                {word, font,
                 runs.runs.size() % 3 ? Color::rgb(140, 20, 120) : Color::rgb(30, 100, 30)});
            at = end;
        }
        return runs;
    };
    auto view = std::make_shared<TextView>(Rect{0, 0, 390, 844});
    sharp->addSubview(view);
    view->setAttributedText(coloured(tvlLongText(2000)));
    view->becomeFirstResponder();
    int64_t line = int64_t(KSString::utf16(view->text()).find(u"Line 1500:"));
    view->setSelectedRange({line + 10, line + 10});
    view->scrollRangeToVisible(view->selectedRange());
    sharpDriver.settle();
    // Draws the tiles once, so that a tile asking to be drawn later on was made or touched by the
    // case.
    ASSERT_TRUE(sharpDriver.render());
    // Has to be called after settling, when the tiles are up to date, and before rendering, which
    // draws them. It goes through all subviews at any depth.
    auto tilesToDraw = [&] {
        int n = 0;
        std::function<void(const View&)> walk = [&](const View& v) {
            n += v.className() == "TextViewTextTile" && v.needsDisplay();
            for (const auto& s : v.subviews())
                walk(*s);
        };
        walk(*view);
        return n;
    };
    struct Case {
        const char* name;
        std::function<void(TextView&)> key;
        // Whether the recolouring gives the word "1500:" its larger bold font.
        bool bold;
        // A font of another height moves the lines below it, and the tiles
        // showing them are drawn again.
        bool movesLines = false;
    };
    const Case cases[] = {
        {"a letter", [](TextView& v) { v.insertText("x"); }, false},
        {"the letter taken back", [](TextView& v) { v.deleteBackward(); }, false},
        {"a line break", [](TextView& v) { v.insertText("\r"); }, false},
        {"no key, one word in a font of its own", [](TextView&) {}, true, true},
        {"no key, the font taken back", [](TextView&) {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        measurer->texts.clear();
        c.key(*view);
        // Kept by hand and put back after the recolouring, since the whole text is set anew in
        // between.
        TextRange selection = view->selectedRange();
        view->setAttributedText(coloured(view->text(), c.bold));
        view->setSelectedRange(selection);
        sharpDriver.settle();
        if (!c.movesLines)
            EXPECT_LE(tilesToDraw(), 2) << "the tiles of the touched lines only";
        for (const std::string& t : measurer->texts)
            EXPECT_TRUE(t == "Xg" || t.rfind("Line 1500:", 0) == 0 ||
                        t == " the track follows the stream up to the pass")
                << "measured '" << t << "'";
        auto drawn = sharpDriver.render();
        ASSERT_TRUE(drawn);
        // The same text set whole into a fresh view draws the same.
        auto fresh = std::make_shared<TextView>(view->frame());
        auto freshWindow = Window::makeWindow(Size{390, 844}, 2);
        TestDriver freshDriver(freshWindow);
        freshWindow->addSubview(fresh);
        fresh->setAttributedText(view->attributedText());
        // Focus, selection and scroll offset are copied too, or the caret and the visible part
        // would differ between the pictures.
        fresh->becomeFirstResponder();
        fresh->setSelectedRange(view->selectedRange());
        fresh->setContentOffset(view->contentOffset());
        freshDriver.settle();
        EXPECT_EQ(fresh->contentSize(), view->contentSize());
        auto expected = freshDriver.render();
        ASSERT_TRUE(expected);
        // Equal sizes are required before the loop, which reads both pictures at the same places.
        ASSERT_EQ(expected->width(), drawn->width());
        ASSERT_EQ(expected->height(), drawn->height());
        int differing = 0;
        for (uint32_t y = 0; y < drawn->height(); ++y)
            for (uint32_t x = 0; x < drawn->width(); ++x) {
                PixelRGBA a = pixelAt(*drawn, x, y), b = pixelAt(*expected, x, y);
                // A pixel counts once, however many of its four channels differ. No tolerance is
                // given: tiles kept from earlier must match newly drawn ones exactly.
                differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
            }
        EXPECT_EQ(differing, 0);
    }
    view->removeFromSuperview();
}
