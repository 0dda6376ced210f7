#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGalleryWeb.h"
#include "support/TestHome.h"

using tervio::test::readFile;
using tervio::test::testHome;

namespace {

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> galleryPNGSize(const std::string& bytes) {
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    return {be32(16), be32(20)};
}

TEST(ScreenGallery, EveryScreenRendersAtThePhoneSizeAndUnknownNamesAreRefused) {
    std::string folder = testHome() + "/gallery/out";
    auto names = TRScreenGallery::screenNames();
    ASSERT_GE(names.size(), 3u);
    KSError error;
    ASSERT_TRUE(TRScreenGallery::renderScreensToFolder(names, folder, &error))
        << error.localizedDescription();
    for (const auto& name : names) {
        // Web pages draw only in a window; this program has no display.
        if (TRScreenGalleryWeb::needsDisplay(name)) {
            EXPECT_FALSE(std::filesystem::exists(folder + "/" + name + ".png")) << name;
            continue;
        }
        auto size = galleryPNGSize(readFile(folder + "/" + name + ".png"));
        // One picture shows the markup editor in a window 320 points wide,
        // one the main screen 1024 points wide as a tablet's.
        const uint32_t width = name == "markup-narrow"            ? 640u
                               : name == "main-item-panel-tablet" ? 2048u
                                                                  : 780u;
        EXPECT_EQ(size.first, width) << name;
        EXPECT_EQ(size.second, 1688u) << name;
    }
    EXPECT_FALSE(TRScreenGallery::renderScreensToFolder({"no-such-screen"}, folder, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(std::filesystem::exists(folder + "/no-such-screen.png"));
}

} // namespace
