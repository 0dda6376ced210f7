#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/screens/TRScreenGallery.h"
#include "browser/screen/TRUserItemViewController.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "platform/Bundle.h"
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

} // namespace
