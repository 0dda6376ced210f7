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

std::string streetViewScreensProgram() {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    return program ? shellQuoted(
                         (std::filesystem::path(program).parent_path() / "tervio-screens").string())
                   : std::string();
}

} // namespace

// The street-view page of a place titled with a quote and "</script>" runs
// its script in WebKit: the title box holds the whole title (one line, as
// tall as the text) and the no-panorama text shows. Without a display the
// picture is skipped with a message.
TEST(StreetViewPage, TitleWithScriptEndRunsThePageOnADisplayAndIsSkippedWithout) {
    std::string screens = streetViewScreensProgram();
    ASSERT_FALSE(screens.empty());
    auto skipped = runCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + screens +
                              " street-view --out " + shellQuoted(testHome() + "/bare") + " 2>&1");
    EXPECT_EQ(skipped.status, 0) << skipped.output;
    EXPECT_NE(skipped.output.find("street-view skipped: web pages draw only with a display"),
              std::string::npos)
        << skipped.output;

    if (runCommand("command -v xvfb-run").status != 0)
        GTEST_SKIP() << "xvfb-run is not installed: no display for the page";
    std::string folder = testHome() + "/page";
    auto drawn = runCommand("GSK_RENDERER=cairo timeout 300 xvfb-run -a " + screens +
                            " street-view --out " + shellQuoted(folder) + " 2>&1");
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    auto image = KSImageCodecDecodeFile(folder + "/street-view.png", {}, nullptr);
    ASSERT_NE(image, nullptr) << drawn.output;
    ASSERT_EQ(image->pixelWidth(), 780u);
    // The title box (dark over the page's grey) reaches 50 CSS pixels down
    // only when the script filled it; below it the page's grey.
    const uint8_t* box = image->pixelAt(700, 100);
    EXPECT_LT(int(box[0]), 150);
    const uint8_t* page = image->pixelAt(700, 400);
    EXPECT_EQ(int(page[0]), 232);
    EXPECT_EQ(int(page[1]), 232);
    EXPECT_EQ(int(page[2]), 232);
    // The no-panorama text in the middle of the page draws dark pixels.
    int dark = 0;
    for (uint32_t x = 200; x < 580; ++x) {
        if (image->pixelAt(x, 765)[0] < 160)
            ++dark;
    }
    EXPECT_GT(dark, 10);
}
