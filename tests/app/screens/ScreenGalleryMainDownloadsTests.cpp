#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/screens/TRScreenGallery.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "platform/Bundle.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"

namespace {

std::string galleryDownloadsText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The download pictures show what their names say: a picture whose
// download never finished, or whose menu never opened, would still render.
TEST(ScreenGalleryMainDownloads, EachPictureShowsItsPageMenuOrAlert) {
    struct Case {
        const char* name;
        int32_t content;      // the overlay's page, -1 for none
        size_t menuRows;      // rows of the menu on the map, 0 for none
        const char* alertKey; // the alert on screen, or none
        bool finished;
        bool picker = false; // the item browser pushed over the map
    };
    const Case cases[] = {
        {"main-download-region-menu", TROnMapOverlayContentTypeDownloadSetRegion, 2, nullptr,
         false},
        {"main-download-region-picker", TROnMapOverlayContentTypeDownloadSetRegion, 0, nullptr,
         false, true},
        {"main-download-paused", TROnMapOverlayContentTypeDownloading, 0, nullptr, false},
        {"main-download-options-menu", TROnMapOverlayContentTypeDownloading, 2, nullptr, false},
        {"main-download-finished", TROnMapOverlayContentTypeDownloading, 0, nullptr, true},
        {"main-download-done-alert", -1, 0, "DownloadMap_Done_Alert_TT", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = platform::Window::makeWindow(
            platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight},
            TRScreenGallery::kScale);
        platform::TestDriver driver(window);
        ASSERT_TRUE(TRScreenGallery::buildScreen(c.name, window, driver));
        auto stack =
            std::dynamic_pointer_cast<platform::NavigationController>(window->rootViewController());
        ASSERT_TRUE(stack);
        ASSERT_FALSE(stack->viewControllers().empty());
        auto main =
            std::dynamic_pointer_cast<TRMainViewController>(stack->viewControllers().front());
        ASSERT_TRUE(main);
        EXPECT_EQ(std::dynamic_pointer_cast<TRUserItemViewController>(stack->topViewController()) !=
                      nullptr,
                  c.picker);
        auto overlay = main->infoController();
        EXPECT_EQ(overlay ? overlay->contentType() : -1, c.content);
        size_t rows = 0;
        for (const auto& v : main->contentView()->subviews())
            if (auto menu = std::dynamic_pointer_cast<KSShadowMenu>(v);
                menu && !menu->isDismissing() && menu->sections())
                for (const auto& section : *menu->sections())
                    rows += section->cells().size();
        EXPECT_EQ(rows, c.menuRows);
        const auto& alerts = KSPopAlertController::currentVisibleAlerts();
        if (c.alertKey) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ((*alerts.begin())->alertTitle().value_or(""),
                      galleryDownloadsText(c.alertKey));
        } else {
            EXPECT_TRUE(alerts.empty());
        }
        auto downloading = TRTiledMapDownloadManager::sharedManager()->currentDownloadingMap();
        EXPECT_EQ(downloading && downloading->isFinished(), c.finished);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver.settle();
    }
}

// Green of the finished region's fill over the pale map, not the map.
bool galleryDownloadsGreen(const KSImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixelAt(x, y);
    return p[1] > p[0] + 40 && p[1] > p[2] + 40;
}

bool galleryDownloadsSamePixel(const KSImage& image, uint32_t x0, uint32_t y0, uint32_t x1,
                               uint32_t y1) {
    const uint8_t* a = image.pixelAt(x0, y0);
    const uint8_t* b = image.pixelAt(x1, y1);
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 2)
            return false;
    return true;
}

// The finished region is drawn tile by tile over the map: the tiles in its
// middle, which meet no outline, are filled like those along its edges.
TEST(ScreenGalleryMainDownloads, TheFinishedRegionIsFilledThroughItsMiddle) {
    const std::string folder = tervio::test::testHome() + "/gallery-downloads";
    KSError error;
    ASSERT_TRUE(TRScreenGallery::renderScreensToFolder({"main-download-finished"}, folder, &error))
        << error.localizedDescription();
    auto image = KSImageCodecDecodeFile(folder + "/main-download-finished.png",
                                        KSImageDecodeOptions{}, &error);
    ASSERT_TRUE(image);
    const uint32_t width = image->pixelWidth(), height = image->pixelHeight();
    // The region's span across the middle row of the picture.
    const uint32_t row = height / 2;
    uint32_t left = 0, right = width;
    while (left < width && !galleryDownloadsGreen(*image, left, row))
        ++left;
    while (right > left && !galleryDownloadsGreen(*image, right - 1, row))
        --right;
    ASSERT_GT(right - left, width / 2) << left << ".." << right;
    // The same along the middle column.
    const uint32_t column = (left + right) / 2;
    uint32_t top = 0, bottom = height;
    while (top < height && !galleryDownloadsGreen(*image, column, top))
        ++top;
    while (bottom > top && !galleryDownloadsGreen(*image, column, bottom - 1))
        --bottom;
    ASSERT_GT(bottom - top, height / 4) << top << ".." << bottom;
    const uint32_t middle = (top + bottom) / 2;
    // Each probe matches the fill just inside the left edge on its row.
    for (uint32_t x = left + 12; x + 12 < right; x += 16)
        ASSERT_TRUE(galleryDownloadsSamePixel(*image, x, middle, left + 8, middle)) << x;
    for (uint32_t y = top + 12; y + 12 < bottom; y += 16)
        ASSERT_TRUE(galleryDownloadsSamePixel(*image, column, y, left + 8, y)) << y;
}

} // namespace
