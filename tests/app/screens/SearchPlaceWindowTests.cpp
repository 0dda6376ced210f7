// The place search screen live in a window ("tervio-screens --window
// search-place"): a coordinate typed through the desktop's keyboard and
// Return list the coordinate's place, its pin drawn where the first row's
// icon is.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/screens/TRScreenGallery.h"
#include "foundation/image/KSImageCodec.h"
#include "host/window/HostSession.h"
#include "location/search/TRSearchPlaceViewController.h"
#include "platform/Format.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

#if TERVIO_HAVE_GTK_HOST
using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
#endif
using tervio::test::runCommand;

namespace {

// The same text is searched twice: first in a headless copy of the screen, which yields the first
// row's icon rectangle and title, then through real key events in the running program. The
// headless rectangle then tells the test where to look for the pin in pictures of the live window,
// so both must have the same size and the same search text.
constexpr const char* kSearchPlaceTyped = "30.5, 120.25";

// The first result row's icon in the window, from the same screen built
// headless at the window's size and searched for the same text.
struct SearchPlaceWindowRow {
    platform::Rect icon;
    std::string title;
    bool fieldFocused = false;
    bool found = false;
};

// Any missing piece (screen, field, row or icon) leaves found false, which the caller must check
// before using the rectangle. The inner block destroys the driver before the window it was built
// on.
SearchPlaceWindowRow searchPlaceWindowRow() {
    SearchPlaceWindowRow result;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("search-place", window, driver);
        auto screen =
            std::dynamic_pointer_cast<TRSearchPlaceViewController>(window->rootViewController());
        if (screen && screen->searchField()) {
            result.fieldFocused = screen->searchField()->isFirstResponder();
            screen->searchField()->setText(kSearchPlaceTyped);
            screen->textFieldShouldReturn(*screen->searchField());
            // Each turn advances the driver by 0.05 and also sleeps 10 ms, so work that needs real
            // time can finish too. The 400 turns bound the wait at 20 units of driver time and at
            // least 4 real seconds.
            for (int i = 0; i < 400 && screen->isSearching(); ++i) {
                driver.advance(0.05);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            driver.settle();
            auto cell = screen->tableView()->cellForRowAtIndexPath({2, 0});
            if (cell && cell->imageView()) {
                // A null target view converts to window coordinates. With the window's scale of 1
                // these serve directly as pixel positions in the picture.
                result.icon =
                    cell->imageView()->convertRectToView(cell->imageView()->bounds(), nullptr);
                result.title = cell->textLabel()->text();
                result.found = true;
            }
        }
        window->setRootViewController(nullptr);
        // The list is a copy, so removing views does not disturb the loop over it.
        const auto subviews = window->subviews();
        for (const auto& v : subviews)
            if (v)
                v->removeFromSuperview();
    }
    return result;
}

#if TERVIO_HAVE_GTK_HOST

// Whether the window picture has the pin's red inside the rect.
bool searchPlaceHasRedIn(const std::string& png, const platform::Rect& rect) {
    auto image = KSImageCodecDecodeFile(png, {}, nullptr);
    if (!image)
        return false;
    // Edges are cut to whole pixels and the end is exclusive: x 10.6 with width 20 scans columns
    // 10 to 29.
    for (uint32_t y = uint32_t(rect.y); y < uint32_t(rect.y + rect.height); ++y)
        for (uint32_t x = uint32_t(rect.x); x < uint32_t(rect.x + rect.width); ++x) {
            if (x >= image->pixelWidth() || y >= image->pixelHeight())
                continue;
            const uint8_t* p = image->pixelAt(x, y);
            // Red must be high and both others low: 200, 60, 50 counts, while a light grey of 200,
            // 200, 200 fails on green.
            if (p[0] > 180 && p[1] < 110 && p[2] < 110)
                return true;
        }
    return false;
}

TEST(SearchPlaceWindow, ATypedCoordinateAndReturnListItsPlace) {
    if (runCommand("command -v Xvfb xdotool openbox import").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool, openbox and ImageMagick";
    const SearchPlaceWindowRow row = searchPlaceWindowRow();
    ASSERT_TRUE(row.found);
    EXPECT_TRUE(row.fieldFocused);
    EXPECT_EQ(row.title, "30.500000, 120.250000");
    HostDisplay display;
    ASSERT_TRUE(display.isReady()) << "no private display";
    // Declared after the display, so it is destroyed first, while the display still exists.
    HostProgram program(HostProgramKind::GalleryScreen, &display, {"search-place"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display.waitForWindow("Tervio - search-place", 60);
    ASSERT_TRUE(window) << program.output();
    // The typing below names no window and goes to whichever has the focus, so this one must be
    // active first.
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + *window).status, 0)
        << program.output();
    const std::string before = tervio::test::testHome() + "/search-place-before.png";
    ASSERT_EQ(display.run("import -window " + *window + " " + before).status, 0);
    EXPECT_FALSE(searchPlaceHasRedIn(before, row.icon)) << "a recent's clock, not a pin";

    // The quotes keep the comma and space in one argument. No click comes first because the field
    // already has the focus, as checked headless.
    ASSERT_EQ(display.run(KSFormat("xdotool type --delay 100 '%@'", kSearchPlaceTyped)).status, 0);
    ASSERT_EQ(display.run("xdotool key Return").status, 0);
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return program.output().find("results: 30.500000, 120.250000 |") != std::string::npos;
        },
        30))
        << program.output();
    const std::string after = tervio::test::testHome() + "/search-place-after.png";
    // The results line may be printed before the row is drawn, so each try takes a fresh picture,
    // and looks for red only if the capture succeeded.
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return display.run("import -window " + *window + " " + after).status == 0 &&
                   searchPlaceHasRedIn(after, row.icon);
        },
        20))
        << program.output() << " icon at " << row.icon.x << "," << row.icon.y;
}

#endif

} // namespace
