// Typing into a long text view against Pango laying out only the paragraph
// the key changed, and setting a long text against Pango laying out that
// text as one layout.
//
// A key: a letter typed (then taken back by the next key, so the text keeps
// its size) into the middle of a 10,000-line text view shown in a window,
// followed by what the view then needs: the layout pass (content size), the
// caret's rect, and, in the "frame" side, the window drawn at scale 2. The
// anchor lays out the changed paragraph at the view's text width. Setting:
// 8,000 lines (two texts in turn, so no paragraph is kept) with the layout
// pass. The sides take turns round by round (5 rounds unless
// TERVIO_BENCH_ROUNDS says otherwise) and the ratio of the medians is
// printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <pango/pangocairo.h>
#include <string>
#include <vector>

#include "BenchRatioReporter.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Screen.h"
#include "platform/graphics/Fonts.h"
#include "ui/TestDriver.h"
#include "ui/TextView.h"
#include "ui/Window.h"

namespace {

constexpr double kTextWidth = 390 - 10; // the view's width less the line padding
constexpr int kKeysPerRound = 200;

std::string paragraph(int i, const char* tag) {
    return std::string(tag) + " line " + std::to_string(i) +
           ": the track follows the stream up to the pass and down to the lake";
}

std::string text(int lines, const char* tag) {
    std::string t;
    for (int i = 0; i < lines; ++i) {
        t += paragraph(i, tag);
        if (i + 1 < lines)
            t += '\n';
    }
    return t;
}

// A text view in a window, its caret in the middle of the text.
struct TypingWindow {
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::TextView> view;

    explicit TypingWindow(int lines) {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        view = std::make_shared<platform::TextView>(platform::Rect{0, 0, 390, 844});
        window->addSubview(view);
        view->setText(text(lines, "A"));
        view->becomeFirstResponder();
        std::u16string units = KSString::utf16(view->text());
        int64_t middle =
            int64_t(units.find(u"A line " + KSString::utf16(std::to_string(lines / 2))));
        view->setSelectedRange({middle + 20, middle + 20});
        view->scrollRangeToVisible(view->selectedRange());
        driver->settle();
        driver->render();
    }

    // One key, typed or taken back by turns.
    void key(bool frame) {
        if (typed_)
            view->deleteBackward();
        else
            view->insertText("x");
        typed_ = !typed_;
        driver->settle();
        benchmark::DoNotOptimize(view->caretRectForPosition(view->selectedRange().start));
        if (frame)
            benchmark::DoNotOptimize(driver->render());
    }

private:
    bool typed_ = false;
};

// What Pango alone does for the changed paragraph.
void pangoParagraph(const std::string& t, double width) {
    std::lock_guard<std::recursive_mutex> guard(platform::textLock());
    PangoLayout* layout = pango_layout_new(platform::sharedPangoContext());
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, platform::kSystemFontFamily);
    pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, t.data(), int(t.size()));
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    benchmark::DoNotOptimize(logical.height);
    g_object_unref(layout);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    platform::setMainScreenSizeScale(platform::Size{390, 844}, 2);
    TypingWindow typing(10000);
    TypingWindow setting(1);
    std::string texts[2] = {text(8000, "B"), text(8000, "C")};
    int pangoTurn = 0, viewTurn = 0;
    std::string changed = paragraph(5000, "A");
    std::vector<BenchSide> sides = {
        {"BM_PangoChangedParagraph",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (int i = 0; i < kKeysPerRound; ++i)
                     pangoParagraph(i % 2 ? changed : changed + "x", kTextWidth);
         }},
        {"BM_TextViewKey",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (int i = 0; i < kKeysPerRound; ++i)
                     typing.key(false);
         }},
        {"BM_TextViewKeyAndFrame",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (int i = 0; i < kKeysPerRound; ++i)
                     typing.key(true);
         }},
        {"BM_PangoWholeText8000",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 pangoParagraph(texts[pangoTurn++ % 2], kTextWidth);
         }},
        {"BM_TextViewSetText8000",
         [&](benchmark::State& s) {
             for (auto _ : s) {
                 setting.view->setText(texts[viewTurn++ % 2]);
                 setting.driver->settle();
             }
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    double pango = medians["BM_PangoChangedParagraph"] / kKeysPerRound;
    double key = medians["BM_TextViewKey"] / kKeysPerRound;
    double frame = medians["BM_TextViewKeyAndFrame"] / kKeysPerRound;
    std::printf("\nMedians of %d rounds:\n", rounds);
    std::printf("  a key into 10,000 lines: ours %.3f ms (%.3f ms with a frame drawn), Pango "
                "laying out the changed paragraph %.3f ms, ratio %.1fx (%.1fx)\n",
                key, frame, pango, key / pango, frame / pango);
    std::printf("  setting 8,000 lines: ours %.1f ms, Pango laying out the text as one layout "
                "%.1f ms, ratio %.2fx\n",
                medians["BM_TextViewSetText8000"], medians["BM_PangoWholeText8000"],
                medians["BM_TextViewSetText8000"] / medians["BM_PangoWholeText8000"]);
    benchmark::Shutdown();
    return 0;
}
