// The running download's page over a real download: a tile server on
// 127.0.0.1, the manager's own tile store, and the overlay reading both.

#include <gtest/gtest.h>

#include "OverlayControllerTestSupport.h"
#include "app/overlay/TRDownloadErrorInfoView.h"
#include "app/overlay/TRPageTitleInfoView.h"
#include "app/overlay/TRFullImagePreviewInfoView.h"
#include "app/overlay/TRPropertyInfoView.h"
#include "browser/picker/TRItemPickerInfoView.h"
#include "model/item/TRUserNonMapItems.h"
#include "map/downloadmgr/DownloadManagerTestSupport.h"
#include "platform/Bundle.h"
#include "platform/graphics/Text.h"
#include "support/Screenshots.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

using namespace downloadmgr_test;
using namespace overlay_test;

namespace {

// Adds an overlay and, on demand, a window to the base fixture's tile server and manager. Only
// renderPage makes the window; tests that check just rows, labels and figures load the overlay
// without presenting it.
class OverlayDownloadPageTest : public DownloadManagerTest {
protected:
    // Takes things down from the outside in: the overlay first, then the window it was shown in,
    // and last the base fixture with the manager whose state the page shows.
    void TearDown() override {
        overlay.reset();
        if (window) {
            driver.reset();
            // Walks a copy of the list, because removing a view changes the window's own list
            // during the loop; the copied pointers also keep each view alive until its turn.
            for (auto& v : std::vector<std::shared_ptr<platform::View>>(window->subviews()))
                v->removeFromSuperview();
            window.reset();
            platform::RunLoop::drainMain();
            // Takes back the measurer renderPage installed, so that later tests don't measure text
            // with its fixed metrics.
            platform::setTextMeasurerForTesting(nullptr);
        }
        DownloadManagerTest::TearDown();
    }
    // Shows the page in a phone-wide window and keeps its picture.
    std::shared_ptr<const platform::Bitmap> renderPage(const std::string& name) {
        // Fixed metrics keep the layout independent of the machine's fonts. They must be in place
        // before the page is laid out.
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
        // The scale of 2 gives two bitmap pixels per point, so a caller sampling the returned
        // bitmap has to double its window coordinates.
        window = platform::Window::makeWindow(platform::Size{375, 500}, 2);
        window->setBackgroundColor(platform::Color{1, 1, 1, 1});
        driver = std::make_unique<platform::TestDriver>(window);
        overlay->presentInViewViewport(window, platform::Rect{0, 20, 375, 480});
        // Lets the presentation come to rest, so that the saved picture and the returned bitmap
        // show the finished page.
        driver->settle();
        std::string picture = tervio::test::testHome() + "/" + name;
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a bitmap can't do.
        EXPECT_TRUE(driver->renderPNG(picture, nullptr));
        tervio::test::keepScreenshot(picture, name);
        return driver->render();
    }
    void showDownloadingPage() {
        overlay = TROnMapOverlayViewController::make<StackedOverlayForm>(5, nullptr, owner);
        overlay->reloadAllData();
    }
    std::vector<int64_t> rows() const { return overlayViewIDs(*overlay->infoViewContainer()); }
    std::shared_ptr<TRPageTitleInfoView> title() const {
        return overlay->infoViewContainer()->subviewOfIDAs<TRPageTitleInfoView>(12);
    }
    std::string figure(uint64_t cellID) const {
        auto row = overlay->infoViewContainer()->subviewOfIDAs<TRPropertyInfoView>(16);
        auto cell = row ? row->existCellForID(cellID) : nullptr;
        return cell ? cell->value() : "<none>";
    }
    // Looks expected texts up in the main bundle, so the tests compare by key and hold no wording
    // of their own.
    static std::string text(const std::string& key) {
        return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
    }
    // Serves a sign-in page instead of tiles: the run pauses on the first
    // answer that is no image.
    void serveSignInPage() {
        server_->setScript([](const Path&, int) {
            StreamingAnswer page;
            page.headers = {{"Content-Type", "text/html"}};
            page.body = "<html><body>Sign in first</body></html>";
            return std::optional<StreamingAnswer>(page);
        });
    }

    std::shared_ptr<RecordingOverlayOwner> owner = std::make_shared<RecordingOverlayOwner>();
    std::shared_ptr<StackedOverlayForm> overlay;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

} // namespace

// Paused by a network error: the error row and the texts that tell of
// errors; paused by the user without one: neither.
TEST_F(OverlayDownloadPageTest, APauseByANetworkErrorShowsTheErrorRow) {
    auto map = prepare();
    ASSERT_TRUE(map);
    ASSERT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusPrepared);
    showDownloadingPage();
    // Row 18, the error row, is absent as long as no network error is recorded.
    EXPECT_EQ(rows(), (std::vector<int64_t>{12, 16, 17}));
    EXPECT_EQ(title()->titleLabel()->text(),
              text("DownloadMap_Downloading_Title_Paused_Without_Error"));
    EXPECT_EQ(title()->descriptionLabel()->text(),
              text("DownloadMap_Downloading_Desc_Paused_Without_Error"));

    serveSignInPage();
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusPrepared));
    // The status is Prepared both before the run and after this pause, so the recorded error is
    // what tells the two apart.
    ASSERT_TRUE(manager_->lastNetworkError());
    // Reloads the same overlay instead of making a new one: row 18 has to appear in a page already
    // loaded, between 16 and 17.
    overlay->reloadAllInfoViews();
    EXPECT_EQ(rows(), (std::vector<int64_t>{12, 16, 18, 17}));
    EXPECT_EQ(title()->titleLabel()->text(),
              text("DownloadMap_Downloading_Title_Paused_With_Errors"));
    EXPECT_EQ(title()->descriptionLabel()->text(),
              text("DownloadMap_Downloading_Desc_Paused_With_Errors"));
    auto error = overlay->infoViewContainer()->subviewOfIDAs<TRDownloadErrorInfoView>(18);
    ASSERT_TRUE(error);
    EXPECT_NE(error->descriptionLabel()->text().find(
                  manager_->lastNetworkError().localizedDescription()),
              std::string::npos);
    EXPECT_GT(error->heightThatFitsRowWidth(359), 0);
    // The warning sign shows, orange, at the row's left.
    auto bitmap = renderPage("overlay-download-paused-with-error.png");
    ASSERT_FALSE(error->imageView()->isHidden());
    // The bitmap covers the whole window, so the sign's bounds are converted from its own
    // coordinates to the window's.
    const platform::Rect sign =
        error->imageView()->convertRectToView(error->imageView()->bounds(), window.get());
    ASSERT_GT(sign.width, 0);
    // Samples a point 65 % across and 80 % down the sign, doubled for the scale. A sign at x 10
    // and 20 wide would be read at pixel 2 * (10 + 13) = 46.
    platform::PixelRGBA p = platform::pixelAt(*bitmap, uint32_t(2 * (sign.x + sign.width * 0.65)),
                                              uint32_t(2 * (sign.y + sign.height * 0.8)));
    EXPECT_GT(p.r, 200);
    // Red alone would prove nothing, since the white background also passes the check above; low
    // blue rules the background out.
    EXPECT_LT(p.b, 80);
    manager_->stopAndClearDownloading(true);
}

// A settled download names the button that finishes it; 1000 failed tiles
// or more read ">999".
TEST_F(OverlayDownloadPageTest, AFinishedDownloadNamesItsDoneButton) {
    // A 404 counts as a failed tile and lets the run go on until it settles, unlike the sign-in
    // page, which pauses it.
    server_->setScript([](const Path&, int) {
        StreamingAnswer missing;
        missing.status = 404;
        return std::optional<StreamingAnswer>(missing);
    });
    auto map = prepare({8, 9});
    ASSERT_TRUE(map);
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    showDownloadingPage();
    EXPECT_EQ(title()->titleLabel()->text(), text("DownloadMap_Downloading_Title_Finished"));
    const std::string done = text("DownloadMap_Tool_DownloadDoneAndShow");
    // An empty string is found in every text, so without this check the search below could pass
    // for nothing.
    ASSERT_FALSE(done.empty());
    EXPECT_NE(title()->descriptionLabel()->text().find(done), std::string::npos);
    const int64_t failed = map->downloadInfoInDAO().failedTilesCount;
    ASSERT_GT(failed, 0);
    EXPECT_EQ(figure(51), std::to_string(failed));
    // Failed tiles count as progress: the run reads 100% although every request was answered with
    // 404.
    EXPECT_EQ(figure(50), "100%");
    manager_->doneDownloadingAndShowOnMap(false);
}

// A thousand failed tiles or more read ">999".
TEST_F(OverlayDownloadPageTest, AThousandFailedTilesReadAsMoreThan999) {
    server_->setScript([](const Path&, int) {
        StreamingAnswer missing;
        missing.status = 404;
        return std::optional<StreamingAnswer>(missing);
    });
    TRSettingsDAO::sharedDAO().setDownloadTiledMapMaxConcurrentCount(4);
    // Tells the manager of the changed setting before the run starts.
    manager_->settingMaxConcurrentCountDidChange();
    auto map = prepare({18});
    ASSERT_TRUE(map);
    // With fewer than 1000 tiles the threshold is out of reach, so this fails before the long run
    // begins.
    ASSERT_GE(walkedPaths(*map).size(), 1000u);
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled, 120));
    ASSERT_GE(map->downloadInfoInDAO().failedTilesCount, 1000);
    showDownloadingPage();
    EXPECT_EQ(figure(51), ">999");
    manager_->doneDownloadingAndShowOnMap(false);
}

// The map page lists the stored online maps and selects the condition's
// base map; the screenshot page shows the shot under its title.
TEST_F(OverlayDownloadPageTest, MapPageListsTheStoredMapsAndScreenshotPageShowsTheShot) {
    std::vector<std::shared_ptr<TRUserOnlineTiledMap>> maps;
    for (const char* title : {"Loopback A", "Loopback B"}) {
        auto map = onlineMap();
        map->setTitle(std::string(title));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(map, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        maps.push_back(map);
    }
    // Chooses the second map, so that a picker simply selecting its first item would fail. It is
    // set before the page loads its rows.
    manager_->preparingCondition()->setBaseMap(maps[1]);
    overlay = TROnMapOverlayViewController::make<StackedOverlayForm>(2, nullptr, owner);
    overlay->reloadAllData();
    EXPECT_EQ(rows(), (std::vector<int64_t>{12, 13}));
    EXPECT_EQ(title()->titleLabel()->text(), text("DownloadMap_Condition_Title_MapName"));
    auto picker = overlay->infoViewContainer()->subviewOfIDAs<TRItemPickerInfoView>(13);
    ASSERT_TRUE(picker && picker->itemPicker() && picker->collectionView());
    const auto& items = picker->itemPicker()->items();
    ASSERT_EQ(items.size(), 2u);
    const int64_t chosen = picker->collectionView()->firstSelectedIndex();
    // A negative index means no selection; cast to size_t below, it would become a huge index.
    ASSERT_GE(chosen, 0);
    EXPECT_TRUE(items[size_t(chosen)]->isEqual(*maps[1]));
    ASSERT_TRUE(overlay->toolViewOfID(46) && overlay->toolViewOfID(46)->button());
    EXPECT_TRUE(overlay->toolViewOfID(46)->button()->isEnabled());

    auto shot = std::make_shared<TRUserScreenshot>();
    // Four bytes for each of 40 * 30 pixels, 4800 in all.
    std::vector<uint8_t> rgba(size_t(40) * 30 * 4, 200);
    shot->setImage(std::make_shared<KSImage>(40, 30, std::move(rgba), 1.0));
    overlay = TROnMapOverlayViewController::make<StackedOverlayForm>(8, shot, owner);
    overlay->reloadAllData();
    EXPECT_EQ(rows(), (std::vector<int64_t>{12, 19, 24}));
    auto full = overlay->infoViewContainer()->subviewOfIDAs<TRFullImagePreviewInfoView>(24);
    ASSERT_TRUE(full);
    // The row must show the shot's own image object, not merely one that looks like it.
    EXPECT_EQ(full->image(), shot->image());
    EXPECT_EQ(title()->titleLabel()->text(), text("Screenshot_Panel_TT"));
}
