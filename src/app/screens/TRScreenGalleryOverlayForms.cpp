/*
 * Shows the overlay's banner, panel and slider forms over a map for pictures. Every entry point
 * ends the same way: the form gets its map and data, replaces the held one, is presented and then
 * settles. The slider pages share one path and differ in content type and item, and they rely on a
 * download manager that is prepared once with maps, a region and levels. Items reach the store
 * only if it is one the gallery made. The tablet panel also swaps the current device for a while
 * and has to put it back.
 */
#include "app/screens/TRScreenGalleryOverlayForms.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/TROnMapOverlayBannerViewController.h"
#include "app/overlay/TROnMapOverlayPanelViewController.h"
#include "app/overlay/TROnMapOverlaySliderViewController.h"
#include "app/screens/TRScreenGalleryOverlayOwner.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "foundation/collections/KSIntegerSet.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"

using namespace platform;

namespace {

constexpr const char* kFormsGalleryStoreMark = "tervio-screens-";
constexpr const char* kFormsGalleryStorePrefix = "tervio-screens-forms-";
const TRLocationCoordinate kFormsGalleryPlace{46.6247, 8.0414};
// Room the phone's status bar and home bar take.
constexpr double kFormsGalleryTopMargin = 44;
constexpr double kFormsGalleryBottomMargin = 20;


// The overlay and its owner live until the next picture of this file.
struct FormsGalleryHeld {
    // The owner is built with the margins, so forms presented over the full bounds of the root can
    // still learn of them from it.
    std::shared_ptr<TRScreenGalleryOverlayOwner> owner =
        std::make_shared<TRScreenGalleryOverlayOwner>(kFormsGalleryTopMargin,
                                                      kFormsGalleryBottomMargin);
    std::shared_ptr<TROnMapOverlayViewController> overlay;
};

FormsGalleryHeld& formsGalleryHeld() {
    // Left alive on purpose at exit, so the last form is not destroyed after things it depends on.
    static auto* held = new FormsGalleryHeld; // lives for the whole process
    return *held;
}

// The pictures' items and the download's settings live in a store the
// gallery made in a fresh temporary home, never in a person's own; a store
// the gallery's other pictures made is shared.
bool formsGalleryStoreIsOurs() {
    // Decided once for the process. An open store must carry the gallery's mark in its path;
    // otherwise a new one is built, and a failure at any step is remembered as false.
    static bool ours = [] {
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kFormsGalleryStoreMark) != std::string::npos;
        }
        // The home must outlast both the store and the download manager being made, so it is a
        // local of the whole block.
        TRScreenGalleryTemporaryHome home(kFormsGalleryStorePrefix);
        if (!home.ready())
            return false;
        TRMapRegisterTiledMapItemClasses();
        KSError error;
        if (!TRUserDataDAO::buildSharedDAO(&error))
            return false;
        // Its files are made in the same home.
        return TRTiledMapDownloadManager::sharedManager() != nullptr;
    }();
    return ours;
}

// Skipped without a sign when the store is not ours; the item can still be shown from memory.
void formsGalleryAdd(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    if (!formsGalleryStoreIsOurs())
        return;
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

std::shared_ptr<TRUserPlacemark> formsGallerySpring() {
    // One spring serves the banner and the panel, so drawing both, or one of them twice, stores it
    // once.
    static auto* spring = new std::shared_ptr<TRUserPlacemark>([] {
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle("Spring below Bachalpsee");
        place->setSubtitle(std::string("Drinking water all summer"));
        place->setRecordCoordinateRecordType(kFormsGalleryPlace, TRCoordinateTypeReal);
        formsGalleryAdd(place, TRUserCategoryIDUserRoot);
        return place;
    }());
    return *spring;
}

// Two stored maps, the second chosen, a region around the lake and levels
// 12 to 15: the download being prepared.
std::shared_ptr<TRTiledMapDownloadManager> formsGalleryDownload() {
    // Other pictures start a manager of their own: that one is prepared anew.
    static std::weak_ptr<TRTiledMapDownloadManager> prepared;
    // Without a store of the gallery's own no manager is touched. The slider ignores the null and
    // goes on.
    if (!formsGalleryStoreIsOurs())
        return nullptr;
    std::shared_ptr<TRTiledMapDownloadManager> downloads;
    {
        // Made, when another picture's store is shared, where a picture
        // writes, never in a person's own home.
        TRScreenGalleryTemporaryHome home(kFormsGalleryStorePrefix);
        downloads = TRTiledMapDownloadManager::sharedManager();
        // A manager another picture ran a download on gives way to a fresh one.
        if (downloads && prepared.lock() != downloads && downloads->currentDownloadingMap()) {
            // Reached only for a manager that was not prepared here and has a map downloading. An
            // idle one from another picture is kept and prepared below.
            TRTiledMapDownloadManager::resetSharedManagerForTesting();
            downloads = TRTiledMapDownloadManager::sharedManager();
        }
    }
    // A manager already prepared is returned as it is, so the two maps are not added again. The
    // weak pointer keeps no manager alive: once one is gone, lock gives null and the next is
    // prepared from the start.
    if (!downloads || prepared.lock() == downloads)
        return downloads;
    prepared = downloads;
    std::shared_ptr<TRUserOnlineTiledMap> chosen;
    for (const char* title : {"Hiking trails", "Topographic summer"}) {
        auto map = std::make_shared<TRUserOnlineTiledMap>();
        map->setTitle(std::string(title));
        map->setTiledMapType(TRTiledMapTypeOnlineURL);
        map->setUrl(std::string("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        map->setMinTileZoom(3);
        map->setMaxTileZoom(17);
        formsGalleryAdd(map, TRUserCategoryIDUserRoot);
        // Overwritten on each round, so the last title in the list is the chosen map.
        chosen = map;
    }
    // A reference into the manager's own condition: the setters below change what the pages will
    // show.
    auto& condition = *downloads->preparingCondition();
    condition.setBaseMap(chosen);
    auto region = std::make_shared<TRMapRectangle>();
    // The corners enclose kFormsGalleryPlace, which the slider's map is centered on, so the region
    // lies in view around it.
    region->setRecordBoundingRegionWithType(TRCoordinateRegionWithType{
        {{46.60, 8.00}, {46.65, 8.08}}, TRCoordinateTypeReal});
    condition.setEdgeShape(region);
    // The levels lie within the 3 to 17 that the maps above offer.
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int64_t>{12, 13, 14, 15});
    condition.setZoomLevels(levels.get());
    return downloads;
}

// A shot of a mountain map, 300 by 400 points.
std::shared_ptr<KSImage> formsGalleryShotImage() {
    const uint32_t w = 600, h = 800;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The sum runs from -2 to 2, and a line is drawn where it comes within 0.06 of zero.
            // At x 0, y 0 it is 1, so that pixel gets the ground color 226, 232, 200.
            const double contour = std::sin((x * 0.6 + y) / 18.0) + std::cos(x / 55.0);
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            const bool line = std::fabs(contour) < 0.06;
            // Whole-number division makes the ground darken in steps: red falls from 226 in the
            // top row to 177 in the bottom one, where y is 799.
            p[0] = line ? 150 : uint8_t(226 - y / 16);
            p[1] = line ? 110 : uint8_t(232 - x / 30);
            p[2] = line ? 70 : 200;
            p[3] = 255;
        }
    return std::make_shared<KSImage>(w, h, std::move(rgba), 2.0);
}

void formsGalleryReplace(const std::shared_ptr<TROnMapOverlayViewController>& overlay) {
    auto& held = formsGalleryHeld();
    // The old form is removed while the holder still points to it. Callers do this before
    // presenting the new one, so two forms are not up together.
    if (held.overlay)
        held.overlay->removeViewsFromPresenteeView();
    held.overlay = overlay;
}

// Rows and buttons loading on the global queue land, then the form lays
// out again and every animation has ended.
void formsGallerySettle(TestDriver& driver) {
    driver.advance(0.5);
    // The condition is never true, so the main loop runs for the full second.
    RunLoop::runMainUntil([] { return false; }, 1);
    if (auto overlay = formsGalleryHeld().overlay)
        overlay->resizeToFit();
    driver.advance(0.5);
}

void formsGallerySlider(View& root, TestDriver& driver, int64_t contentType,
                        const std::shared_ptr<TRItem>& item) {
    auto map = TRScreenGallerySetup::mapFillingRoot(root, kFormsGalleryPlace, 12000);
    // Prepared before the slider is made and loads its data, so the download pages find the maps,
    // region and levels in place. The result is not needed here, as the manager is shared.
    formsGalleryDownload();
    auto slider =
        TROnMapOverlaySliderViewController::slideControllerForContentTypeItemShowCloseButtonDelegate(
            contentType, item, false, formsGalleryHeld().owner);
    slider->setMapViewManager(map);
    slider->reloadAllData();
    formsGalleryReplace(slider);
    slider->presentInViewViewport(root.sharedView(), root.bounds());
    formsGallerySettle(driver);
}

} // namespace

namespace TRScreenGalleryOverlayForms {

void banner(View& root, TestDriver& driver) {
    auto map = TRScreenGallerySetup::mapFillingRoot(root, kFormsGalleryPlace, 3000);
    auto spring = formsGallerySpring();
    map->addItemSelectedAnimated(spring, false, false);
    auto banner = TROnMapOverlayBannerViewController::bannerControllerForItemDelegate(
        spring, formsGalleryHeld().owner);
    banner->setMapViewManager(map);
    banner->reloadAllData();
    formsGalleryReplace(banner);
    banner->presentInViewViewport(root.sharedView(), root.bounds());
    formsGallerySettle(driver);
}

void tabletPanel(View& root, TestDriver& driver) {
    // Kept to be restored at the end. The tablet must be current before the map and panel are
    // made, and a return added in between would leave later pictures on a tablet.
    const DeviceDescription phone = currentDevice();
    DeviceDescription tablet = phone;
    tablet.isTablet = true;
    tablet.screenWidth = 768;
    tablet.screenHeight = 1024;
    setCurrentDevice(tablet);
    auto map = TRScreenGallerySetup::mapFillingRoot(root, kFormsGalleryPlace, 3000);
    auto spring = formsGallerySpring();
    map->addItemSelectedAnimated(spring, false, false);
    auto panel = TROnMapOverlayPanelViewController::panelControllerForForItemDelegate(
        spring, formsGalleryHeld().owner);
    panel->setMapViewManager(map);
    panel->reloadAllData();
    formsGalleryReplace(panel);
    // The map has to fill the root by now, as the point depends on its size and region. It becomes
    // the middle of a 30 by 30 target: 200, 300 gives a rect at 185, 285.
    const Point at = map->convertCoordinateToPointToView(kFormsGalleryPlace, &root);
    // In a root of 768 by 1024 this is 752 wide and 960 high, starting at 8, 44.
    const Rect viewport{8, kFormsGalleryTopMargin, root.bounds().width - 16,
                        root.bounds().height - kFormsGalleryTopMargin - kFormsGalleryBottomMargin};
    panel->presentInViewViewportTargetRect(root.sharedView(), viewport,
                                           Rect{at.x - 15, at.y - 15, 30, 30});
    formsGallerySettle(driver);
    // Put back after settling, so the panel's last layout still runs as on a tablet.
    setCurrentDevice(phone);
}

void sliderMapPage(View& root, TestDriver& driver) {
    // The download pages pass no item: the content type alone tells them apart.
    formsGallerySlider(root, driver, TROnMapOverlayContentTypeDownloadSetMap, nullptr);
}

void sliderRegionPage(View& root, TestDriver& driver) {
    formsGallerySlider(root, driver, TROnMapOverlayContentTypeDownloadSetRegion, nullptr);
}

void sliderZoomLevelPage(View& root, TestDriver& driver) {
    formsGallerySlider(root, driver, TROnMapOverlayContentTypeDownloadSetZoomLevels, nullptr);
}

void sliderDownloadingPage(View& root, TestDriver& driver) {
    // Nothing here starts a download; the page is shown with the manager as it was prepared.
    formsGallerySlider(root, driver, TROnMapOverlayContentTypeDownloading, nullptr);
}

void sliderScreenshotPage(View& root, TestDriver& driver) {
    // The screenshot is not added to the store. It lives in memory and reaches the slider as its
    // item.
    auto shot = std::make_shared<TRUserScreenshot>();
    shot->setImage(formsGalleryShotImage());
    formsGallerySlider(root, driver, TROnMapOverlayContentTypeScreenShot, shot);
}

} // namespace TRScreenGalleryOverlayForms
