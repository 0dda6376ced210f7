#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSMediaUtility.h"
#include "support/TestHome.h"
#include "uikit/setup/KSUIKitGraphics.h"

namespace {

std::string grayPhoto(uint32_t w, uint32_t h) {
    auto image = std::make_shared<KSImage>(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x80));
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    std::string path = tervio::test::testHome() + "/photo.jpg";
    EXPECT_TRUE(KSImageSaveToURL(image, {}, KSImageSaveFormatJPEG, path, nullptr, 0.9f));
    return path;
}

} // namespace

// The program's graphics set-up is what makes fitted photo loads draw their
// information band; without it the captions are silently left out.
TEST(KSUIKitGraphics, SetUpInstallsTheInformationBandOfFittedLoads) {
    std::string path = grayPhoto(800, 600);
    KSImageLoadOptions captions{{KSImageLoadOptionInfoTexts, platform::Array{"47.26 N", "Lake"}}};

    KSMediaSetInfoBandRenderer(nullptr);
    auto bare = KSImageOfURLFittingSize(path, false, captions, nullptr, 400, 300, 1);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->pixelWidth(), 400u);
    EXPECT_EQ(bare->pixelHeight(), 300u);

    KSUIKitSetUpGraphics();
    KSUIKitSetUpGraphics(); // a second call changes nothing
    auto banded = KSImageOfURLFittingSize(path, false, captions, nullptr, 400, 300, 1);
    KSMediaSetInfoBandRenderer(nullptr);
    ASSERT_TRUE(banded);
    EXPECT_EQ(banded->pixelWidth(), 400u);
    ASSERT_GT(banded->pixelHeight(), 300u + 20);
    // The picture above, then the separator line and the white band.
    EXPECT_NEAR(banded->pixelAt(200, 150)[0], 0x80, 4);
    EXPECT_EQ(banded->pixelAt(2, 300)[0], 20);
    EXPECT_EQ(banded->pixelAt(2, banded->pixelHeight() - 2)[0], 255);
    // Dark ink of the captions somewhere in the band's left half.
    int ink = 0;
    for (uint32_t y = 301; y < banded->pixelHeight(); ++y)
        for (uint32_t x = 0; x < 200; ++x)
            ink += banded->pixelAt(x, y)[0] < 128;
    EXPECT_GT(ink, 10);
}
