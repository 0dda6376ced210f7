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

std::string overlayNotesScreens() {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    return program ? shellQuoted(
                         (std::filesystem::path(program).parent_path() / "tervio-screens").string())
                   : std::string();
}

// The bottom of the card in points: going down its right margin (4 points
// in from its edge, where no row draws) from its top, the first row that
// is no longer white.
double overlayNotesCardBottom(const KSImage& image) {
    const uint32_t x = 2 * (8 + 374 - 4);
    for (uint32_t y = 2 * 80; y < image.pixelHeight(); ++y) {
        const uint8_t* p = image.pixelAt(x, y);
        if (p[0] != 255 || p[1] != 255 || p[2] != 255)
            return y / 2.0;
    }
    return image.pixelHeight() / 2.0;
}

} // namespace

// Rows with notes are measured by WebKit itself on a private display: a
// note of a few short paragraphs takes its own height, well under the
// phone's limit of 256 points, and the instruction of a followed route its
// two lines between the distance and the progress line.
TEST(OverlayNotesGallery, NotesRowsTakeThePagesHeight) {
    std::string screens = overlayNotesScreens();
    ASSERT_FALSE(screens.empty());
    if (runCommand("command -v xvfb-run").status != 0)
        GTEST_SKIP() << "xvfb-run is not installed: no display for the pages";
    std::string folder = testHome() + "/overlay";
    auto drawn =
        runCommand("GSK_RENDERER=cairo timeout 300 xvfb-run -a " + screens +
                   " info-notes-row info-direction-route --out " + shellQuoted(folder) + " 2>&1");
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    struct CardCase {
        const char* name;
        double lowest, highest;
    };
    // The notes card: 12 + description (2 lines) + separator + note (~140)
    // + footer; capped, the note alone would make it some 390 high.
    // The route card: distance (~40), instruction (~45), progress (50).
    for (CardCase c :
         {CardCase{"info-notes-row", 200, 320}, CardCase{"info-direction-route", 200, 280}}) {
        SCOPED_TRACE(c.name);
        auto image = KSImageCodecDecodeFile(folder + "/" + c.name + ".png", {}, nullptr);
        ASSERT_NE(image, nullptr) << drawn.output;
        double bottom = overlayNotesCardBottom(*image);
        EXPECT_GT(bottom, c.lowest);
        EXPECT_LT(bottom, c.highest);
    }
}
