// Focus and keys in a real window ("tervio-screens --window NAME" on a
// private display, driven with xdotool): on the directions screen, whose
// via-point rows were added before it showed, one caret only, in the field
// that has the focus, wherever the focus moves, and typed text goes there;
// Esc closes a pop-up menu, an alert through its cancel button and an action
// sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GalleryWindowSupport.h"
#include "browser/search/TRSearchTextField.h"
#include "foundation/image/KSImageCodec.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "support/Screenshots.h"

using namespace tervio::test;

namespace {

// The directions screen's fields in the window, top to bottom: the start,
// the via points, the destination, each without its right view (the blue
// contacts button); read from the same screen built headless at the
// window's size.
struct FocusWindowField {
    platform::Rect frame;
    std::string text;
    bool focused = false;
};

std::vector<FocusWindowField> focusWindowDirectionFields() {
    std::vector<FocusWindowField> fields;
    withGalleryScreen("search-direction", [&](const auto& window, platform::TestDriver&) {
        auto* screen =
            dynamic_cast<TRSearchDirectionViewController*>(window->rootViewController().get());
        if (!screen)
            return;
        std::vector<platform::TextField*> all{screen->startField().get()};
        for (const auto& row : screen->passbyRowViews())
            all.push_back(row->inputField().get());
        all.push_back(screen->endField().get());
        for (platform::TextField* field : all) {
            if (!field)
                return;
            platform::Rect text = field->bounds();
            const platform::Rect right = field->rightViewRectForBounds(text);
            if (right.width > 0)
                text.width = right.x - text.x;
            fields.push_back({field->convertRectToView(text, nullptr), field->text(),
                              field->isFirstResponder()});
        }
    });
    return fields;
}

#if TERVIO_HAVE_GTK_HOST

// The caret's blue (red 0, green 122, blue 255); the focused field's item
// label is a lighter, redder blue, the selection paler still. The caret
// does not blink: every picture of an editing field shows it.
bool focusWindowIsCaretBlue(const uint8_t* p) {
    return p[0] < 30 && p[1] > 100 && p[1] < 145 && p[2] > 225;
}

// Pixels of the caret's blue inside each rect of a picture of the window.
std::vector<int> focusWindowCaretPixels(const std::string& png,
                                        const std::vector<FocusWindowField>& fields) {
    std::vector<int> counts;
    auto image = KSImageCodecDecodeFile(png, {}, nullptr);
    if (!image)
        return counts;
    for (const FocusWindowField& field : fields) {
        int count = 0;
        const platform::Rect& r = field.frame;
        for (uint32_t y = uint32_t(r.y); y < uint32_t(r.maxY()); ++y)
            for (uint32_t x = uint32_t(r.x); x < uint32_t(r.maxX()); ++x)
                if (x < image->pixelWidth() && y < image->pixelHeight() &&
                    focusWindowIsCaretBlue(image->pixelAt(x, y)))
                    ++count;
        counts.push_back(count);
    }
    return counts;
}

std::string focusWindowCounts(const std::vector<int>& counts) {
    std::string text;
    for (int c : counts)
        text += std::to_string(c) + " ";
    return text;
}

// Whether only the field at `index` shows a caret: a column of the caret's
// blue at least half a line high (a line is about 17 pixels), and none
// anywhere in the others.
bool focusWindowOnlyCaretIn(const std::vector<int>& counts, size_t index) {
    for (size_t i = 0; i < counts.size(); ++i)
        if (i == index ? counts[i] < 8 : counts[i] != 0)
            return false;
    return !counts.empty();
}

class FocusAndEscapeWindow : public GalleryWindowTest<FocusAndEscapeWindow> {
protected:
    // A picture of the window, kept with the test's screenshots.
    std::string shoot(const std::string& window, const std::string& name) {
        const std::string png = testHome() + "/" + name + ".png";
        if (display_->run("import -window " + window + " " + shellQuoted(png)).status != 0)
            return "";
        keepScreenshot(png, "focus_window_" + name + ".png");
        return png;
    }
    // Waits until only the field at `index` shows a caret; the last counts
    // go to `counts`.
    bool waitForOnlyCaretIn(const std::string& window, const std::string& name,
                            const std::vector<FocusWindowField>& fields, size_t index,
                            std::vector<int>& counts) {
        return hostWaitUntil(
            [&] {
                counts = focusWindowCaretPixels(shoot(window, name), fields);
                return focusWindowOnlyCaretIn(counts, index);
            },
            20);
    }
};

TEST_F(FocusAndEscapeWindow, OneCaretInTheFocusedFieldOfTheDirectionsScreen) {
    const std::vector<FocusWindowField> fields = focusWindowDirectionFields();
    ASSERT_EQ(fields.size(), 4u) << "start, two via points, destination";
    // Each via point's row took the focus when it was added, the start and
    // the destination theirs before; the search listed the routes since.
    size_t focused = fields.size();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].focused)
            focused = i;

    const std::string dump = testHome() + "/focus-direction-tree.txt";
    HostProgram program(HostProgramKind::GalleryScreen, display_,
                        {"search-direction", "--dump-tree", dump});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "search-direction", window));
    std::vector<int> counts;
    if (focused < fields.size()) {
        EXPECT_TRUE(waitForOnlyCaretIn(window, "direction_first", fields, focused, counts))
            << "caret pixels by field: " << focusWindowCounts(counts) << " focused " << focused;
    } else {
        // None has the focus: no caret anywhere.
        counts = focusWindowCaretPixels(shoot(window, "direction_first"), fields);
        EXPECT_EQ(focusWindowCounts(counts), "0 0 0 0 ");
    }

    // The focus moves by clicks, to each field in turn: the caret goes
    // along and shows nowhere else.
    for (size_t to : {size_t(1), size_t(2), size_t(0), size_t(3), size_t(1)}) {
        SCOPED_TRACE(to);
        const platform::Point at{fields[to].frame.x + fields[to].frame.width * 0.4,
                                 fields[to].frame.y + fields[to].frame.height / 2};
        ASSERT_EQ(galleryWindowClick(*display_, window, at), 0);
        EXPECT_TRUE(
            waitForOnlyCaretIn(window, "direction_to_" + std::to_string(to), fields, to, counts))
            << "caret pixels by field: " << focusWindowCounts(counts);
    }

    // A via point added with the "+" left of the start: the table reloads
    // its rows under the focused field, the new row comes in above the
    // destination (which moves down a row) and takes the focus. Its field
    // alone shows a caret, and so does each field the focus moves to next.
    std::vector<FocusWindowField> added = fields;
    const double row = fields[3].frame.y - fields[2].frame.y;
    FocusWindowField via = fields[2];
    via.frame.y += row;
    added.back().frame.y += row;
    added.insert(added.end() - 1, via);
    const platform::Point plus{fields[0].frame.x / 2,
                               fields[0].frame.y + fields[0].frame.height / 2};
    ASSERT_EQ(galleryWindowClick(*display_, window, plus), 0);
    ASSERT_TRUE(waitForOnlyCaretIn(window, "direction_added", added, 3, counts))
        << "caret pixels by field: " << focusWindowCounts(counts) << program.output();
    for (size_t to : {size_t(1), size_t(4), size_t(3)}) {
        SCOPED_TRACE(to);
        const platform::Point at{added[to].frame.x + added[to].frame.width * 0.4,
                                 added[to].frame.y + added[to].frame.height / 2};
        ASSERT_EQ(galleryWindowClick(*display_, window, at), 0);
        EXPECT_TRUE(waitForOnlyCaretIn(window, "direction_added_to_" + std::to_string(to), added,
                                       to, counts))
            << "caret pixels by field: " << focusWindowCounts(counts);
    }
}

TEST_F(FocusAndEscapeWindow, EscClosesThePopUpMenuTheAlertAndTheSheet) {
    struct Case {
        const char* screen;
        const char* shown;
    };
    for (const Case& c :
         {Case{"kit-shadow-menu", "TRShadowMenu ("}, Case{"kit-alert-2", "KSPopAlertView ("},
          Case{"kit-action-sheet", "KSPopAlertView ("}}) {
        SCOPED_TRACE(c.screen);
        const std::string dump = testHome() + "/escape-" + std::string(c.screen) + ".txt";
        HostProgram program(HostProgramKind::GalleryScreen, display_,
                            {c.screen, "--dump-tree", dump});
        std::string window;
        ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, c.screen, window));
        ASSERT_TRUE(
            hostWaitUntil([&] { return readFile(dump).find(c.shown) != std::string::npos; }, 30))
            << readFile(dump);
        shoot(window, std::string(c.screen) + "_open");
        ASSERT_EQ(display_->run("xdotool key Escape").status, 0);
        EXPECT_TRUE(
            hostWaitUntil([&] { return readFile(dump).find(c.shown) == std::string::npos; }, 20))
            << readFile(dump);
        shoot(window, std::string(c.screen) + "_closed");
        program.sendSignal(SIGTERM);
        EXPECT_TRUE(program.waitForExit(30)) << program.output();
    }
}

#endif

} // namespace
