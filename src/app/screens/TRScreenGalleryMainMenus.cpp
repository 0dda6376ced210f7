#include "app/screens/TRScreenGalleryMainMenus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Window.h"

using namespace platform;

namespace {

constexpr const char* kMainMenusHomePrefix = "tervio-screens-main-menus-";
const TRLocationCoordinate kMainMenusPlace{46.95, 7.44};

bool mainMenusWait(TestDriver& driver, const std::function<bool()>& done) {
    for (int step = 0; step < 400 && !done(); ++step) {
        RunLoop::runMainUntil(done, 0.05);
        driver.advance(0.02);
    }
    return done();
}

std::shared_ptr<TRUserPlacemark> mainMenusStore(const std::string& title, uint64_t parentID,
                                                TRAnnotationType type, double north) {
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{kMainMenusPlace.latitude + north, kMainMenusPlace.longitude},
        TRCoordinateTypeReal, type);
    place->setTitle(title);
    bool added = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(place, parentID, e);
    });
    return added ? place : nullptr;
}

// The main screen as the picture's root on a phone with a notch, loaded to
// its first look; the start asks no service (the device has an identifier).
std::shared_ptr<TRMainViewController> mainMenusScreen(View& root, TestDriver& driver) {
    TRMapRegisterTiledMapItemClasses();
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("GALLERY"));
    TRSettingsDAO::sharedDAO().setMapRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(kMainMenusPlace, 0.03, 0.03));
    auto source = TRScriptedLocationSource::create();
    TRMainViewController::setLocationSourceFactory([source] { return source; });
    auto main = TRMainViewController::initWithDefaultNib();
    TRMainViewController::setLocationSourceFactory(nullptr);
    main->setTitle("Map");
    root.window()->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    TRScreenGallerySetup::showScreen(root, driver, main);
    if (!mainMenusWait(driver, [&] { return main->isInitMapDataLoaded(); }))
        return nullptr;
    driver.advance(2.5);
    RunLoop::drainMain();
    return main;
}

// A picture of the main screen in a home of its own: `open` brings up the
// menu, which then has half a second to fade in.
void mainMenusPicture(View& root, TestDriver& driver,
                      const std::function<void(TRMainViewController&)>& open) {
    TRScreenGalleryTemporaryHome home(kMainMenusHomePrefix);
    if (!home.ready())
        return;
    auto main = mainMenusScreen(root, driver);
    if (!main)
        return;
    open(*main);
    driver.advance(0.5);
}

} // namespace

namespace TRScreenGalleryMainMenus {

void layerMenu(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver, [&](TRMainViewController& main) {
        mainMenusStore("Dropped Pin", TRUserCategoryIDDropPin, TRAnnotationTypeDropPin, 0.004);
        mainMenusStore("Dropped Pin 2", TRUserCategoryIDDropPin, TRAnnotationTypeDropPin, -0.004);
        if (auto well = mainMenusStore("Well", TRUserCategoryIDUserRoot, 0, 0.002)) {
            well->setRemindRangeInMeter(300);
            main.mapViewManager()->addRemindForItem(well);
        }
        main.clickLayerButton(main.onmapButtonOfID(TROnMapButtonIDLayer));
    });
}

void systemLayerMenu(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver, [&](TRMainViewController& main) { main.chooseSystemLayers(); });
}

void toolMenu(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver, [&](TRMainViewController& main) {
        main.clickToolButton(main.onmapButtonOfID(TROnMapButtonIDMore));
    });
}

void toolbox(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver, [&](TRMainViewController& main) { main.chooseToolbox(); });
}

void editToolMenu(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver, [&](TRMainViewController& main) {
        if (auto camp = mainMenusStore("Camp", TRUserCategoryIDUserRoot, 0, 0))
            TRSettingsDAO::sharedDAO().setCustomEditMenuItemAtIndexWithItemID(0, camp->itemID());
        // The edit-tool button stands on the map while it edits.
        main.mapViewManager()->setMapMode(1);
        driver.advance(0.5);
        main.clickEditToolButton(main.onmapButtonOfID(TROnMapButtonIDEditTool));
    });
}

} // namespace TRScreenGalleryMainMenus
