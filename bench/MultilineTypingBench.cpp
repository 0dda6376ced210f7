// Typing at the end of a 2,000-line JavaScript tile script in the
// multi-line editor, against the same typing with the editor's plain
// content type (no colouring).
//
// A key: a letter typed (then taken back by the next key, so the script
// keeps its size) at the end of the text, followed by what the screen then
// needs: the colouring of the whole text (JavaScript side only), the
// layout pass and the window drawn at scale 2. 100 keys a round; the sides
// take turns round by round (5 rounds unless TERVIO_BENCH_ROUNDS says
// otherwise) and the ratio of the medians is printed at the end; the goal
// is within 1.5x.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatioReporter.h"
#include "detail/editors/TRCodeColouring.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Screen.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

constexpr int kKeysPerRound = 100;

// A tile script of 2,000 lines: functions, comments, keywords and plain
// statements in turn.
std::string tileScript() {
    std::string s;
    for (int i = 0; s.empty() || std::count(s.begin(), s.end(), '\n') < 1999; ++i) {
        const std::string n = std::to_string(i);
        s += "// Tiles of sheet " + n + "\n";
        s += "function getTileUrl" + n + "(x, y, z) {\n";
        s += "    var key = quadKey(x, y, z) + \"" + n + "\";\n";
        s += "    /* the mirror of sheet " + n + " */\n";
        s += "    if (y % 2 == 0) {\n";
        s += "        return \"https://a.tiles.example.org/\" + key + \".png\";\n";
        s += "    }\n";
        s += "    for (var i = 0; i < " + n + "; i++) { key += i; }\n";
        s += "    return \"https://b.tiles.example.org/\" + key + \".png\";\n";
        s += "}\n";
    }
    while (std::count(s.begin(), s.end(), '\n') > 1999)
        s.erase(s.rfind('\n'));
    return s;
}

// The editor shown in a window, its caret at the end of the script.
struct EditorWindow {
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<TRInputMultilineViewController> screen;

    EditorWindow(TRInputContentType type, const std::string& script) {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        screen = TRInputMultilineViewController::
            inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
                "Tile script", std::string("getTileUrl answers each tile's address"), script, type,
                true, nullptr);
        window->setRootViewController(screen);
        driver->settle();
        auto view = screen->inputTextView();
        int64_t end = int64_t(KSString::length(view->text()));
        view->setSelectedRange({end, end});
        view->scrollRangeToVisible(view->selectedRange());
        driver->settle();
        driver->render();
    }
    ~EditorWindow() {
        screen.reset();
        window->setRootViewController(nullptr);
        driver.reset();
    }

    void key() {
        auto view = screen->inputTextView();
        if (typed_)
            view->deleteBackward();
        else
            view->insertText("x");
        typed_ = !typed_;
        driver->settle();
        benchmark::DoNotOptimize(driver->render());
    }

private:
    bool typed_ = false;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchMakeHome();
    int rounds = BenchRounds();
    platform::setMainScreenSizeScale(platform::Size{390, 844}, 2);
    const std::string script = tileScript();
    EditorWindow coloured(TRInputContentTypeJavaScript, script);
    EditorWindow plain(TRInputContentTypePlain, script);
    if (!coloured.screen->inputTextView()->attributedText()) {
        std::fprintf(stderr, "the JavaScript editor did not colour its text\n");
        return 1;
    }
    std::vector<BenchSide> sides = {
        {"BM_PlainTyping",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (int i = 0; i < kKeysPerRound; ++i)
                     plain.key();
         }},
        {"BM_JavaScriptTyping",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (int i = 0; i < kKeysPerRound; ++i)
                     coloured.key();
         }},
    };
    // Where the JavaScript side's time goes: the colouring scan alone, and
    // with the runs the text view is given.
    sides.push_back(
        {"BM_ColouringScan", [&](benchmark::State& s) {
             for (auto _ : s)
                 for (int i = 0; i < kKeysPerRound; ++i)
                     benchmark::DoNotOptimize(
                         TRInputMultilineViewController::attributedStringForJSPattern(script));
         }});
    sides.push_back(
        {"BM_ColouringScanAndRuns", [&](benchmark::State& s) {
             platform::Font font = coloured.screen->inputTextView()->font();
             for (auto _ : s)
                 for (int i = 0; i < kKeysPerRound; ++i)
                     benchmark::DoNotOptimize(TRAttributedTextOfStyledString(
                         *TRInputMultilineViewController::attributedStringForJSPattern(script),
                         font));
         }});
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    double plainKey = medians["BM_PlainTyping"] / kKeysPerRound;
    double jsKey = medians["BM_JavaScriptTyping"] / kKeysPerRound;
    std::printf("\nMedians of %d rounds, a key at the end of %d lines (recolour, layout, frame):\n",
                rounds, 2000);
    std::printf("  JavaScript colouring %.3f ms, plain text %.3f ms, ratio %.2fx (goal 1.5x)\n",
                jsKey, plainKey, jsKey / plainKey);
    std::printf("  of a JavaScript key: the colouring scan %.3f ms, with the text view's runs "
                "%.3f ms\n",
                medians["BM_ColouringScan"] / kKeysPerRound,
                medians["BM_ColouringScanAndRuns"] / kKeysPerRound);
    benchmark::Shutdown();
    return 0;
}
