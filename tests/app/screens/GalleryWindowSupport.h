#pragma once

// What the tests of a gallery screen live in a window ("tervio-screens
// --window NAME") share: the screen built headless at the window's size to
// learn where the clicks go, one private display per suite, the program
// started with its window found and brought to the front, clicks with the
// desktop's pointer, and the program's report lines read back.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "host/window/HostSession.h"
#include "platform/Format.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace tervio::test {

// The centre of a view in window coordinates.
inline platform::Point galleryWindowCentre(const platform::View& view) {
    const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// Builds the gallery screen `name` headless at the window's size, hands it
// to `read` and takes it down again.
inline void withGalleryScreen(const std::string& name,
                              const std::function<void(const std::shared_ptr<platform::Window>&,
                                                       platform::TestDriver&)>& read) {
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    platform::TestDriver driver(window);
    TRScreenGallery::buildScreen(name, window, driver);
    read(window, driver);
    window->setRootViewController(nullptr);
    // A copy: each view taken off changes the window's own list (and a
    // panel's views come off too).
    const auto subviews = window->subviews();
    for (const auto& v : subviews)
        if (v)
            v->removeFromSuperview();
}

// How often `what` stands in `text`.
inline size_t galleryWindowCount(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The rest of the first line of `log` that starts with `prefix`.
inline std::optional<std::string> galleryWindowReported(const std::string& log,
                                                        const std::string& prefix) {
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return std::nullopt;
}

#if TERVIO_HAVE_GTK_HOST

inline bool galleryWindowToolsMissing() {
    return runCommand("command -v Xvfb xdotool openbox").status != 0;
}

// One private display for a suite's window tests; a test is skipped where
// the display's tools are missing.
template <class Suite> class GalleryWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        if (galleryWindowToolsMissing())
            GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
        ASSERT_TRUE(display_->isReady()) << "no private display";
    }
    static inline HostDisplay* display_ = nullptr;
};

// The started program's window titled "Tervio - NAME", once shown, in
// `window`.
inline void waitForGalleryWindow(const HostDisplay& display, const HostProgram& program,
                                 const std::string& name, std::string& window) {
    ASSERT_TRUE(program.started());
    std::optional<std::string> found = display.waitForWindow("Tervio - " + name, 60);
    ASSERT_TRUE(found) << program.output();
    window = *found;
}

// As above, and the window brought to the front.
inline void openGalleryWindow(const HostDisplay& display, const HostProgram& program,
                              const std::string& name, std::string& window) {
    ASSERT_NO_FATAL_FAILURE(waitForGalleryWindow(display, program, name, window));
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << program.output();
}

// A click at a point of the window after a move that waits for the pointer
// to get there; answers the status.
inline int galleryWindowClick(const HostDisplay& display, const std::string& window,
                              platform::Point at) {
    return display
        .run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", window, int(at.x),
                      int(at.y)))
        .status;
}

// A drag from `from` straight down by `distance` in ten moves, each waiting
// for the pointer to get there, until `done` holds: made again (at most
// `attempts` times, `seconds` apart) only when it changed nothing, as a
// press the busy window missed moves nothing. Answers whether it held;
// no, at once, when a step of the pointer failed.
inline bool galleryWindowDragDownUntil(const HostDisplay& display, const std::string& window,
                                       platform::Point from, double distance,
                                       const std::function<bool()>& done, int attempts = 3,
                                       double seconds = 15) {
    const int x = int(from.x), y = int(from.y);
    for (int attempt = 0; attempt < attempts && !done(); ++attempt) {
        if (display
                .run(KSFormat("xdotool mousemove --window %@ --sync %d %d mousedown 1", window, x,
                              y))
                .status != 0)
            continue;
        // Each step must arrive: one lost would shorten the drag.
        bool moved = true;
        for (int step = 1; step <= 10 && moved; ++step)
            moved = display
                        .run(KSFormat("xdotool mousemove --window %@ --sync %d %d", window, x,
                                      y + int(distance * step / 10)))
                        .status == 0;
        if (display.run("xdotool mouseup 1").status != 0 || !moved)
            return false;
        hostWaitUntil(done, seconds);
    }
    return done();
}

// A click after a move that does not wait for a motion (the pointer may
// already stand there) but pauses `pause` ("0.3" seconds) before clicking.
inline HostDisplay::Result galleryWindowClickAfterPause(const HostDisplay& display,
                                                        const std::string& window,
                                                        platform::Point at,
                                                        const std::string& pause) {
    return display.run(KSFormat("xdotool mousemove --window %@ %d %d sleep %@ click 1", window,
                                int(at.x), int(at.y), pause));
}

// Clicks at a point until `done` holds, waiting `seconds` after each of at
// most `attempts` clicks: a busy window may miss a click. Only for clicks
// whose change is seen well within the wait, so that a late one is not
// mistaken for a miss and undone by the next.
inline bool galleryWindowClickUntil(const HostDisplay& display, const std::string& window,
                                    platform::Point at, const std::function<bool()>& done,
                                    int attempts = 3, double seconds = 10) {
    for (int attempt = 0; attempt < attempts && !done(); ++attempt) {
        // Again the pointer stands there already: a move that waits for a
        // motion would wait for ever.
        const int status = attempt == 0
                               ? galleryWindowClick(display, window, at)
                               : galleryWindowClickAfterPause(display, window, at, "0.3").status;
        if (status == 0)
            hostWaitUntil(done, seconds);
    }
    return done();
}

#endif

} // namespace tervio::test
