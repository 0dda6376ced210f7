// The media presentation screen live in a window ("tervio-screens --window
// media-present"): a click on the photo hides the bars, a second brings
// them back, and a click on the location button reaches the screen's
// delegate.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "media/present/TRMediaPresentViewController.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

namespace {

// Where the location button lies in the window and how the footer shows in
// a tree dump while the bars are up, read from the same screen built
// headless at the window's size.
struct MediaPresentWindowPoints {
    std::optional<platform::Point> locate;
    // The first line of the footer's own dump, without indentation.
    std::string footerLine;
};

MediaPresentWindowPoints mediaPresentWindowPoints() {
    MediaPresentWindowPoints result;
    withGalleryScreen("media-present", [&](const auto& window, platform::TestDriver&) {
        auto* screen =
            dynamic_cast<TRMediaPresentViewController*>(window->rootViewController().get());
        if (!screen || !screen->footerView())
            return;
        const std::string dump = platform::TestDriver::dumpTreeOfView(*screen->footerView());
        result.footerLine = dump.substr(0, dump.find('\n'));
        auto& tools = static_cast<TRToolViewContainer&>(*screen->footerView()->toolContainer());
        if (auto locate = tools.subviewOfID(TRMediaPresentViewController::kLocateToolViewID))
            result.locate = galleryWindowCentre(*locate);
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class MediaPresentWindow : public GalleryWindowTest<MediaPresentWindow> {};

TEST_F(MediaPresentWindow, AClickOnThePhotoBringsTheBarsAndLocateReachesTheDelegate) {
    const MediaPresentWindowPoints points = mediaPresentWindowPoints();
    ASSERT_TRUE(points.locate);
    ASSERT_FALSE(points.footerLine.empty());
    const std::string dumpPath = testHome() + "/media-present-window-dump.txt";
    HostProgram program(HostProgramKind::GalleryScreen, display_,
                        {"media-present", "--dump-tree", dumpPath});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "media-present", window));
    auto dump = [&] { return readFile(dumpPath); };
    auto barsShown = [&] { return dump().find(points.footerLine) != std::string::npos; };
    // Each click on the photo lands beside the last: a move to where the
    // pointer already is never ends its wait.
    int photoClicks = 0;
    auto clickPhoto = [&] {
        const platform::Point at{TRScreenGallery::kWidth / 2 + 20 * (photoClicks++ % 2),
                                 TRScreenGallery::kHeight / 2};
        return galleryWindowClick(*display_, window, at);
    };
    // The screen was built on the gallery's test time, whose pending calls
    // (the bars' own hiding) end with it: the bars still show. Each click
    // waits for the one before to be handled, so two never make a double
    // tap.
    ASSERT_TRUE(hostWaitUntil(barsShown, 30)) << dump();
    ASSERT_EQ(clickPhoto(), 0);
    ASSERT_TRUE(hostWaitUntil([&] { return !barsShown(); }, 30)) << dump();
    ASSERT_EQ(clickPhoto(), 0);
    ASSERT_TRUE(hostWaitUntil(barsShown, 30)) << dump();

    // The bars hide again by themselves a few seconds later; on a slow
    // machine that may come before the click on the button, which then
    // meets the photo: the bars are brought back and the button clicked
    // again.
    auto located = [&] { return program.output().find("located 101\n") != std::string::npos; };
    bool pointerOnLocate = false;
    for (int attempt = 0; attempt < 4 && !located(); ++attempt) {
        if (!barsShown()) {
            ASSERT_EQ(clickPhoto(), 0);
            pointerOnLocate = false;
            ASSERT_TRUE(hostWaitUntil(barsShown, 30)) << dump();
        }
        // The pointer still on the button: a move there would wait for a
        // motion that never comes.
        ASSERT_EQ(pointerOnLocate ? display_->run("xdotool click 1").status
                                  : galleryWindowClick(*display_, window, *points.locate),
                  0);
        pointerOnLocate = true;
        hostWaitUntil([&] { return located() || !barsShown(); }, 15);
    }
    EXPECT_TRUE(located()) << program.output() << " locate at " << points.locate->x << ","
                           << points.locate->y;
}

#endif

} // namespace
