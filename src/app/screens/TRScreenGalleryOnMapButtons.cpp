/*
 * Brings the app's main screen into three states for a picture: zoom buttons shown, add-point ring
 * open, display menu open. Every entry point makes its temporary home first and leaves if that is
 * not ready, since the settings and the main screen are set up right after it. The home is a
 * local, so it lasts until the function returns. Opening the ring also needs a tracked position,
 * which is fed in before the button is looked up.
 */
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
#include "app/screens/TRScreenGalleryMainScreen.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"

using namespace platform;

namespace {

constexpr const char* kOmbGalleryHomePrefix = "tervio-screens-buttons-";
const TRLocationCoordinate kOmbGalleryPlace{47.05, 8.31};

// The main screen at its first look over the place, with the add-point
// button allowed.
std::shared_ptr<TRMainViewController> ombGalleryMainScreen(View& root, TestDriver& driver) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setAllowShowOnMapAddWaypointButton(true);
    settings.setMapRegion(TRCoordinateRegionMakeWithCenterAndSpan(kOmbGalleryPlace, 0.02, 0.02));
    return TRScreenGalleryMainScreen::shownAtFirstLook(root, driver);
}

// Tracking the user at the place, so the add-point button comes.
void ombGalleryLocate(TRMainViewController& main, TestDriver& driver) {
    main.tryToStartCurrentUserLocating();
    // The test masks one bit, so modes 2 and 3 end the wait while 0 and 1 do not. The fix is sent
    // after it, once tracking is on.
    TRScreenGalleryMainScreen::waitFor(
        driver, [&] { return main.mapViewManager()->userLocatingMode() & 2; });
    TRLocationFix fix;
    fix.coordinate = kOmbGalleryPlace;
    fix.horizontalAccuracy = 12;
    main.mapViewManager()->updateUserLocation(fix);
    // Work set off by the fix may wait on time or on the main queue, so both are run before the
    // caller looks for the button.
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
    // The touch lands in the middle of the button: one at 300, 600 that measures 44 by 44 is
    // pressed at 322, 622.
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
