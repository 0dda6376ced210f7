/*
 * Pictures the map download on the main screen, from choosing a region to the finished alert. Each
 * entry gives downloadsPicture a callback, which runs only once a temporary home, the settings, a
 * new download manager and the main screen are in place. The callbacks share their steps:
 * downloadsPrepare stores an online map and fills the preparing condition, which then becomes the
 * current download if the entry goes that far. The two finished entries run a real download from
 * an HTTP server on this machine, whose tile files are written just before.
 */
#include "app/screens/TRScreenGalleryMainDownloads.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "app/screens/TRScreenGalleryMainScreen.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/collections/KSIntegerSet.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/net/KSNetworkReachability.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "http/core/HTTPServer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "uikit/shadow/KSShadowMenu.h"

using namespace platform;

namespace {

constexpr const char* kDownloadsHomePrefix = "tervio-screens-main-downloads-";
// Close to the middle of kDownloadsRegion, so a map centred here has the region around its centre.
const TRLocationCoordinate kDownloadsPlace{46.6247, 8.0414};
const TRCoordinateRegion kDownloadsRegion{{46.60, 8.00}, {46.65, 8.08}};
// Used both for the tiles written to disk and for the levels the download asks for. Keeping one
// list stops the download from asking for a level that was not written.
constexpr int64_t kDownloadsZooms[] = {12, 13};
// Nothing listens there: the pages before a download runs fetch nothing.
constexpr const char* kDownloadsIdleURL = "http://127.0.0.1:9/{z}/{x}/{y}.png";
constexpr uint32_t kDownloadsTileSide = 256;

// The tile server is on this machine: while it serves, the network counts
// as there whatever the machine's own links are; then the usual watch of
// any address is back.
class DownloadsLoopbackNetwork {
public:
    // The watch lasts as long as the object, so the object has to stay in scope until the download
    // has ended.
    DownloadsLoopbackNetwork() { watch("127.0.0.1"); }
    ~DownloadsLoopbackNetwork() { watch("0.0.0.0"); }
    DownloadsLoopbackNetwork(const DownloadsLoopbackNetwork&) = delete;
    DownloadsLoopbackNetwork& operator=(const DownloadsLoopbackNetwork&) = delete;

private:
    static void watch(const char* address) {
        sockaddr_in watched{};
        watched.sin_family = AF_INET;
        // inet_addr already gives network byte order, so no conversion is needed here.
        watched.sin_addr.s_addr = inet_addr(address);
        // This changes the shared reachability object, so the whole process sees the new source,
        // not just the download.
        KSNetworkReachability::internetReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(watched));
    }
};

// Tile numbers of a coordinate on the usual web-map grid.
int64_t downloadsTileX(double longitude, int64_t zoom) {
    // Column counted from 180 degrees west. At zoom 12, longitudes 8.00 and 8.08 give 2139.02 and
    // 2139.93, both column 2139; at zoom 13 they fall in columns 4278 and 4279.
    return int64_t(std::floor((longitude + 180) / 360 * double(int64_t(1) << zoom)));
}
int64_t downloadsTileY(double latitude, int64_t zoom) {
    const double r = latitude * M_PI / 180;
    return int64_t(std::floor((1 - std::log(std::tan(r) + 1 / std::cos(r)) / M_PI) / 2 *
                              double(int64_t(1) << zoom)));
}

// A tile of a pale contour map.
std::optional<platform::Bytes> downloadsTilePNG() {
    std::vector<uint8_t> rgba(size_t(kDownloadsTileSide) * kDownloadsTileSide * 4);
    for (uint32_t y = 0; y < kDownloadsTileSide; ++y)
        for (uint32_t x = 0; x < kDownloadsTileSide; ++x) {
            // A pixel belongs to a contour line where this sum is within 0.06 of zero; all others
            // get the pale ground colour. At x = 0, y = 0 the sum is 1, so that corner is ground.
            const double contour = std::sin((x * 0.6 + y) / 14.0) + std::cos(x / 40.0);
            uint8_t* p = &rgba[(size_t(y) * kDownloadsTileSide + x) * 4];
            const bool line = std::fabs(contour) < 0.06;
            p[0] = line ? 150 : 226;
            p[1] = line ? 110 : 232;
            p[2] = line ? 70 : 200;
            p[3] = 255;
        }
    return KSImageCodecEncodePNG(KSImage(kDownloadsTileSide, kDownloadsTileSide, std::move(rgba)),
                                 platform::Dictionary{});
}

// A tile server on this machine holding every tile of the region, its
// files in the picture's home.
struct DownloadsTileServer {
    std::shared_ptr<HTTPServer> server;
    std::string urlTemplate;
    // Stops the server when the struct goes out of scope, so it must outlive the download that
    // reads from it.
    ~DownloadsTileServer() {
        if (server)
            server->stop();
    }
};

// Writes the tiles, starts the server and fills in urlTemplate. False means that the home variable
// is unset, the PNG could not be made, a file could not be written or the server did not start;
// the template then stays empty.
bool downloadsServeTiles(DownloadsTileServer& served) {
    const char* home = std::getenv("TERVIO_HOME");
    auto png = downloadsTilePNG();
    if (!home || !png)
        return false;
    const std::filesystem::path root = std::filesystem::path(home) / "served-tiles";
    // Both ends of each range are included. The y loop starts at the north edge, which has the
    // smaller row number. Zoom 12 gives 1 column by 2 rows and zoom 13 gives 2 by 3, so 8 files
    // are written, all with the same picture.
    for (int64_t z : kDownloadsZooms)
        for (int64_t x = downloadsTileX(kDownloadsRegion.southwest.longitude, z);
             x <= downloadsTileX(kDownloadsRegion.northeast.longitude, z); ++x)
            for (int64_t y = downloadsTileY(kDownloadsRegion.northeast.latitude, z);
                 y <= downloadsTileY(kDownloadsRegion.southwest.latitude, z); ++y) {
                const auto folder = root / std::to_string(z) / std::to_string(x);
                // The error is not looked at here: without the folder the file cannot be opened,
                // and the stream test below returns false.
                std::error_code failed;
                std::filesystem::create_directories(folder, failed);
                std::ofstream out(folder / (std::to_string(y) + ".png"), std::ios::binary);
                out.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
                if (!out)
                    return false;
            }
    served.server = HTTPServer::create();
    served.server->setInterface(std::string("127.0.0.1"));
    served.server->setDocumentRoot(root.string());
    if (!served.server->start(nullptr))
        return false;
    // Built after the start because no port is chosen here; the running server tells which one it
    // listens on. The path pattern matches the z/x/y.png folders written above.
    served.urlTemplate =
        "http://127.0.0.1:" + std::to_string(served.server->listeningPort()) + "/{z}/{x}/{y}.png";
    return true;
}

// A stored online map, chosen for the download with a region around the
// lake and levels 12 and 13.
void downloadsPrepare(TRTiledMapDownloadManager& downloads,
                      const std::string& urlTemplate = kDownloadsIdleURL) {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Topographic summer"));
    online->setTiledMapType(TRTiledMapTypeOnlineURL);
    online->setUrl(urlTemplate);
    // The range 3 to 17 has to include the levels in kDownloadsZooms, which are asked of this map.
    online->setMinTileZoom(3);
    online->setMaxTileZoom(17);
    // The map is added to the store before it becomes the condition's base map.
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(online, TRUserCategoryIDUserRoot, e);
    });
    auto& condition = *downloads.preparingCondition();
    condition.setBaseMap(online);
    // The rectangle only bounds the download; it is not added to the store.
    auto region = std::make_shared<TRMapRectangle>();
    region->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{kDownloadsRegion, TRCoordinateTypeReal});
    condition.setEdgeShape(region);
    auto levels = KSIntegerSet::integerSetFromNumbers(
        std::vector<int64_t>(std::begin(kDownloadsZooms), std::end(kDownloadsZooms)));
    condition.setZoomLevels(levels.get());
}

// A new download manager (the screen hears of it from its first load) and
// the main screen as the root of a navigation stack without a bar, loaded to
// its first look; `open` then brings up what the picture shows, which has
// half a second to settle.
void downloadsPicture(
    View& root, TestDriver& driver,
    const std::function<void(TRMainViewController&, TRTiledMapDownloadManager&)>& open) {
    // Declared first, so among the locals of this function it is destroyed last, after the main
    // screen and manager pointers are released.
    TRScreenGalleryTemporaryHome home(kDownloadsHomePrefix);
    auto* window = root.window();
    // Without a home of its own or a window nothing is opened, and no setting or store is touched.
    if (!home.ready() || !window)
        return;
    TRMapRegisterTiledMapItemClasses();
    TRMapRegisterDownloadAndGISLayerItemClasses();
    // The settings are written before the main screen is made, so its first load already finds
    // this region.
    TRSettingsDAO::sharedDAO().setMapRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(kDownloadsPlace, 0.08, 0.08));
    TRSettingsDAO::sharedDAO().setNeverAlertForDownloadMapCopyright(true);
    TRSettingsDAO::sharedDAO().setDownloadTiledMapUseWiFiOnly(false);
    // The reset comes before the first sharedManager() call and before the screen is made, so no
    // condition or download from an earlier picture carries over and both sides use the same
    // manager.
    TRTiledMapDownloadManager::resetSharedManagerForTesting();
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto main = TRScreenGalleryMainScreen::make(root);
    TRScreenGalleryMainScreen::showInNavigation(*window, driver, main);
    // The callback needs a loaded main screen; if the first look does not come, the picture ends
    // here without it.
    if (!downloads || !TRScreenGalleryMainScreen::waitForFirstLook(driver, *main))
        return;
    open(*main, *downloads);
    driver.advance(0.5);
    RunLoop::drainMain();
    // The page may have changed its content since it was opened, so the overlay is fitted once
    // more before the last settle. There may be no overlay, as when an entry opens no page.
    if (auto overlay = main->infoController())
        overlay->resizeToFit();
    driver.settle();
}

// Time is advanced on both sides of the drain: the first half second lets the page come in, the
// drain runs what was queued meanwhile, and the second half covers whatever that work started.
void downloadsOpenPage(TRMainViewController& main, TestDriver& driver, int32_t content) {
    main.showInfoControllerForContent(content);
    driver.advance(0.5);
    RunLoop::drainMain();
    driver.advance(0.5);
}

// The download set up and accepted, not started: paused before its first
// tile.
void downloadsPaused(TRMainViewController& main, TRTiledMapDownloadManager& downloads,
                     TestDriver& driver) {
    downloadsPrepare(downloads);
    // The page opens only if the manager accepts the condition. startDownloading() is not called,
    // so the download stays at its beginning.
    if (downloads.setCurrentDownloadingMapFromPreparingCondition())
        downloadsOpenPage(main, driver, TROnMapOverlayContentTypeDownloading);
}

// Every tile of the region comes from the tile server: the download
// settles finished.
bool downloadsFinished(TRTiledMapDownloadManager& downloads, TestDriver& driver) {
    // Declared before the server, so it is destroyed after it: the server stops first, then the
    // usual network watch returns.
    DownloadsLoopbackNetwork network;
    DownloadsTileServer served;
    if (!downloadsServeTiles(served))
        return false;
    // The server has to be running by now, since its address is known only after the start and is
    // stored in the map here.
    downloadsPrepare(downloads, served.urlTemplate);
    // The condition must become the current download before the start; if that fails, the start is
    // not tried.
    if (!downloads.setCurrentDownloadingMapFromPreparingCondition() ||
        !downloads.startDownloading())
        return false;
    return TRScreenGalleryMainScreen::waitFor(
        driver,
        [&] {
            auto map = downloads.currentDownloadingMap();
            // A settled status is not enough by itself: the current map must also exist and report
            // itself finished.
            return downloads.status() == TRTiledMapDownloadManagerStatusAllSettled && map &&
                   map->isFinished();
        },
        1200);
}

} // namespace

namespace TRScreenGalleryMainDownloads {

void regionMenu(View& root, TestDriver& driver) {
    downloadsPicture(
        root, driver, [&](TRMainViewController& main, TRTiledMapDownloadManager& downloads) {
            downloadsPrepare(downloads);
            // The region page is opened first, and the change operation then acts on that page to
            // bring up its menu.
            downloadsOpenPage(main, driver, TROnMapOverlayContentTypeDownloadSetRegion);
            main.handleDownloadOperation(TRToolOperationDownloadRegionChange);
        });
}

void regionPicker(View& root, TestDriver& driver) {
    downloadsPicture(
        root, driver, [&](TRMainViewController& main, TRTiledMapDownloadManager& downloads) {
            // Two areas to pick and two places that cannot bound a download.
            std::vector<std::shared_ptr<TRItem>> items;
            auto basin = std::make_shared<TRUserRegion>();
            basin->setTitle(std::string("Lake basin"));
            basin->setRecordBoundingRegionWithType(
                TRCoordinateRegionWithType{kDownloadsRegion, TRCoordinateTypeReal});
            items.push_back(basin);
            auto pasture = std::make_shared<TRUserEllipse>();
            pasture->setTitle(std::string("Upper pasture"));
            pasture->setRecordBoundingRegionWithType(
                TRCoordinateRegionWithType{{{46.63, 8.02}, {46.64, 8.04}}, TRCoordinateTypeReal});
            items.push_back(pasture);
            for (const char* title : {"Spring", "Summit hut"}) {
                auto place = std::make_shared<TRUserPlacemark>(
                    kDownloadsPlace, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
                place->setTitle(std::string(title));
                items.push_back(place);
            }
            // Adding stops at the first item that fails, and the block then returns false.
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
                for (const auto& item : items)
                    if (!dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e))
                        return false;
                return true;
            });
            // This also stores the online map, which is the extra row counted further down.
            downloadsPrepare(downloads);
            downloadsOpenPage(main, driver, TROnMapOverlayContentTypeDownloadSetRegion);
            main.handleDownloadOperation(TRToolOperationDownloadRegionChange);
            // Gives the menu time to appear among the content view's subviews, where the loop
            // below looks for it.
            driver.advance(0.5);
            for (const auto& v : main.contentView()->subviews())
                if (auto menu = std::dynamic_pointer_cast<KSShadowMenu>(v))
                    menu->didSelectRow(IndexPath{0, 1});
            // The pushed browser loads its rows and then their icons on the
            // global queue: the four items and the downloaded map.
            driver.advance(0.6);
            const int64_t rows = int64_t(items.size()) + 1;
            const auto placeholder = KSImageNamed("list_icon_none");
            // Waits until the browser is on top of the stack, lists at least 5 rows, and each of
            // those 5 has an icon other than the placeholder. The result is not used: when the
            // limit of 5 runs out, the picture is taken as it stands.
            RunLoop::runMainUntil(
                [&] {
                    auto stack = main.navigationController();
                    auto picker = std::dynamic_pointer_cast<TRUserItemViewController>(
                        stack ? stack->topViewController() : nullptr);
                    auto* table = picker ? picker->tableView() : nullptr;
                    if (!table ||
                        table->numberOfRowsInSection(TRUserItemViewController::kItemSection) < rows)
                        return false;
                    for (int64_t row = 0; row < rows; ++row) {
                        auto cell = table->cellForRowAtIndexPath(
                            IndexPath{TRUserItemViewController::kItemSection, row});
                        if (!cell || !cell->imageView() ||
                            cell->imageView()->image() == placeholder)
                            return false;
                    }
                    return true;
                },
                5);
            driver.advance(0.5);
        });
}

void pausedPage(View& root, TestDriver& driver) {
    downloadsPicture(root, driver,
                     [&](TRMainViewController& main, TRTiledMapDownloadManager& downloads) {
                         downloadsPaused(main, downloads, driver);
                     });
}

void optionsMenu(View& root, TestDriver& driver) {
    downloadsPicture(root, driver,
                     [&](TRMainViewController& main, TRTiledMapDownloadManager& downloads) {
                         // One option on, one off.
                         downloads.setSkipNetworkError(true);
                         // The options operation below acts on the paused download, so that page
                         // is brought up first.
                         downloadsPaused(main, downloads, driver);
                         main.handleDownloadOperation(TRToolOperationDownloadingOption);
                     });
}

void finishedPage(View& root, TestDriver& driver) {
    downloadsPicture(root, driver,
                     [&](TRMainViewController& main, TRTiledMapDownloadManager& downloads) {
                         // The page open while it runs: no question at the end.
                         downloadsOpenPage(main, driver, TROnMapOverlayContentTypeDownloading);
                         // The page is opened again only after a complete download, so that it
                         // shows the finished state. If the download fails, the page from before
                         // stays.
                         if (downloadsFinished(downloads, driver))
                             downloadsOpenPage(main, driver, TROnMapOverlayContentTypeDownloading);
                     });
}

void doneAlert(View& root, TestDriver& driver) {
    downloadsPicture(root, driver,
                     [&](TRMainViewController&, TRTiledMapDownloadManager& downloads) {
                         // No downloading page is opened here, unlike in finishedPage, so the end
                         // of the download brings up the question this picture is for.
                         downloadsFinished(downloads, driver);
                     });
}

} // namespace TRScreenGalleryMainDownloads
