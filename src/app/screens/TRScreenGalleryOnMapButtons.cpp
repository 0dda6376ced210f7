#include "app/screens/TRScreenGalleryOnMapButtons.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Window.h"

using namespace platform;

namespace {

constexpr const char* kOmbGalleryHomePrefix = "tervio-screens-buttons-";
const TRLocationCoordinate kOmbGalleryPlace{47.05, 8.31};

bool ombGalleryWait(TestDriver& driver, const std::function<bool()>& done) {
    for (int step = 0; step < 400 && !done(); ++step) {
        RunLoop::runMainUntil(done, 0.05);
        driver.advance(0.02);
    }
    return done();
}

// The main screen as the picture's root on a phone with a notch, loaded to
// its first look; the start asks no service (the device has an identifier).
std::shared_ptr<TRMainViewController> ombGalleryMainScreen(View& root, TestDriver& driver) {
    TRMapRegisterTiledMapItemClasses();
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("GALLERY"));
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setAllowShowOnMapAddWaypointButton(true);
    settings.setMapRegion(TRCoordinateRegionMakeWithCenterAndSpan(kOmbGalleryPlace, 0.02, 0.02));
    auto source = TRScriptedLocationSource::create();
    TRMainViewController::setLocationSourceFactory([source] { return source; });
    auto main = TRMainViewController::initWithDefaultNib();
    TRMainViewController::setLocationSourceFactory(nullptr);
    main->setTitle("Map");
    root.window()->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    TRScreenGallerySetup::showScreen(root, driver, main);
    if (!ombGalleryWait(driver, [&] { return main->isInitMapDataLoaded(); }))
        return nullptr;
    driver.advance(2.5);
    RunLoop::drainMain();
    return main;
}

// Tracking the user at the place, so the add-point button comes.
void ombGalleryLocate(TRMainViewController& main, TestDriver& driver) {
    main.tryToStartCurrentUserLocating();
    ombGalleryWait(driver, [&] { return main.mapViewManager()->userLocatingMode() & 2; });
    TRLocationFix fix;
    fix.coordinate = kOmbGalleryPlace;
    fix.horizontalAccuracy = 12;
    main.mapViewManager()->updateUserLocation(fix);
    driver.advance(1);
    RunLoop::drainMain();
}

} // namespace

namespace TRScreenGalleryOnMapButtons {

void phoneButtons(View& root, TestDriver& driver) {
    TRScreenGalleryTemporaryHome home(kOmbGalleryHomePrefix);
    if (!home.ready())
        return;
    // The zoom buttons fade a while after the start: shown again here.
    if (auto main = ombGalleryMainScreen(root, driver))
        main->showZoomButtonsAnimated(false);
}

void expandRing(View& root, TestDriver& driver) {
    TRScreenGalleryTemporaryHome home(kOmbGalleryHomePrefix);
    if (!home.ready())
        return;
    auto main = ombGalleryMainScreen(root, driver);
    if (!main)
        return;
    ombGalleryLocate(*main, driver);
    auto add = main->onmapButtonOfID(TROnMapButtonIDAddWaypoint);
    if (!add || !add->isVisible())
        return;
    const Rect r = add->convertRectToView(add->bounds(), nullptr);
    // The finger stays down: the ring is open while it is.
    driver.touchDown(Point{r.x + r.width / 2, r.y + r.height / 2});
    driver.advance(0.4);
}

void mapUIMenu(View& root, TestDriver& driver) {
    TRScreenGalleryTemporaryHome home(kOmbGalleryHomePrefix);
    if (!home.ready())
        return;
    auto main = ombGalleryMainScreen(root, driver);
    if (!main)
        return;
    main->chooseMapUISettings();
    driver.advance(0.5);
}

} // namespace TRScreenGalleryOnMapButtons
