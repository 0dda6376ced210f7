#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/image/KSImageCodec.h"
#include "support/TestHome.h"

using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

namespace {

std::string galleryWebScreens() {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    return program ? shellQuoted(
                         (std::filesystem::path(program).parent_path() / "tervio-screens").string())
                   : std::string();
}

} // namespace

// The note page is drawn by WebKit on a private display (xvfb-run -a): its
// green block lies where the page puts it; without a display the picture
// is skipped with a message.
TEST(ScreenGalleryWeb, NotePageDrawnOnADisplayAndSkippedWithout) {
    std::string screens = galleryWebScreens();
    ASSERT_FALSE(screens.empty());
    std::string folder = testHome() + "/web";
    std::string bare = testHome() + "/bare";

    auto skipped = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + screens +
                              " web-note note-views --out " + shellQuoted(bare) + " 2>&1");
    EXPECT_EQ(skipped.status, 0) << skipped.output;
    EXPECT_NE(skipped.output.find("web-note skipped: web pages draw only with a display"),
              std::string::npos)
        << skipped.output;
    EXPECT_FALSE(std::filesystem::exists(bare + "/web-note.png"));
    EXPECT_TRUE(std::filesystem::exists(bare + "/note-views.png"));

    if (runCommand("command -v xvfb-run").status != 0)
        GTEST_SKIP() << "xvfb-run is not installed: no display for the page";
    auto drawn = runCommand("GSK_RENDERER=cairo timeout 300 xvfb-run -a " + screens +
                            " web-note --out " + shellQuoted(folder) + " 2>&1");
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    auto image = KSImageCodecDecodeFile(folder + "/web-note.png", {}, nullptr);
    ASSERT_NE(image, nullptr) << drawn.output;
    ASSERT_EQ(image->pixelWidth(), 780u);
    // The block: 120 x 80 CSS pixels below the title and the first lines,
    // at twice the points; its middle and a point beside it.
    const uint8_t* inside = image->pixelAt(70, 360);
    EXPECT_EQ(int(inside[0]), 30);
    EXPECT_EQ(int(inside[1]), 150);
    EXPECT_EQ(int(inside[2]), 90);
    const uint8_t* beside = image->pixelAt(400, 360);
    EXPECT_EQ(int(beside[0]), 255);
    EXPECT_EQ(int(beside[1]), 255);
    EXPECT_EQ(int(beside[2]), 255);
}
