/*
 * Shows the main screen with a scripted walk being recorded, with or without the realtime panel.
 * withMainScreen sets up the home, settings, location source and screen, then lends the screen and
 * source to a callback. Both pictures use that callback to replay the walk, giving each fix to the
 * track manager and to the source. The source must be the one the screen was built with, or the
 * screen would not hear the fixes.
 */
#include "app/screens/TRScreenGalleryMainLayout.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/screens/TRScreenGalleryMainScreen.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"

using namespace platform;

namespace {

// Named so that the gallery's other pictures take its store for theirs.
constexpr const char* kMainLayoutGalleryHomePrefix = "tervio-screens-main-";
const TRLocationCoordinate kMainLayoutGalleryStart{46.55, 7.98};

// Ten minutes of a walk uphill, a fix every 20 s, 30 m apart.
std::vector<TRLocationFix> mainLayoutGalleryWalk() {
    std::vector<TRLocationFix> fixes;
    // The bound is inclusive: 31 fixes span 30 steps, ending 600 s and 900 m from the start at an
    // altitude of 1516.
    for (int i = 0; i <= 30; ++i) {
        TRLocationFix fix;
        // Each point is measured from the start, not from the point before, so the walk is a
        // straight line and rounding does not add up.
        fix.coordinate = TRCoordinateAtDistanceAndAzimuth(kMainLayoutGalleryStart, 35, 30.0 * i);
        fix.timestamp = 1765700000 + 20.0 * i;
        fix.horizontalAccuracy = 5;
        fix.verticalAccuracy = 4;
        fix.altitude = 1420 + 3.2 * i;
        // Cycles through 1.45, 1.55 and 1.65, close to the 1.5 m/s that 30 m in 20 s gives.
        fix.speed = 1.45 + 0.1 * (i % 3);
        fixes.push_back(fix);
    }
    return fixes;
}

// Locating, then the walk recorded fix by fix as the screen hears it.
void mainLayoutGalleryRecordWalk(TRMainViewController& main, TRScriptedLocationSource& source,
                                 TestDriver& driver) {
    main.tryToStartCurrentUserLocating();
    // The result is not checked: if locating never comes on, the walk is still recorded once the
    // wait runs out.
    TRScreenGalleryMainScreen::waitFor(
        driver, [&] { return main.mapViewManager()->userLocatingMode() & 2; });
    auto manager = TRGPSTrackManager::sharedManager();
    if (!manager || !manager->discardAndStartNewTracking())
        return;
    // The screen is told of the start by a direct call, before the first fix arrives.
    main.gpsTrackManagerDidStartTracking(manager.get());
    for (const TRLocationFix& fix : mainLayoutGalleryWalk()) {
        // The manager records the fix first, so the track already holds it when the screen hears
        // of it from the source.
        manager->trackLocationWithCoordinateType(fix, 0);
        source.sendLocation(fix);
        RunLoop::drainMain();
        // The fixes carry times 20 s apart, but the driver moves only 0.3 s for each, about 9 s
        // for the whole walk.
        driver.advance(0.3);
    }
    // The marker glides to the last fix on the main queue's own timers.
    RunLoop::runMainUntil([] { return false; }, 0.6);
    driver.advance(1);
}

} // namespace

namespace TRScreenGalleryMainLayout {

void withMainScreen(View& root, TestDriver& driver, const MainPicture& picture) {
    TRScreenGalleryTemporaryHome home(kMainLayoutGalleryHomePrefix);
    if (!home.ready())
        return;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setSpeedFormat(2);
    settings.setAltitudeFormat(1);
    settings.setDistanceFormat(1);
    settings.setAreOnMapDashboardVisible(true);
    settings.setAreOnMapDashboardContainsAltitude(true);
    settings.setMapRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(kMainLayoutGalleryStart, 0.012, 0.012));

    auto source = TRScriptedLocationSource::create();
    source->setHeadingAvailable(false);
    auto main = TRScreenGalleryMainScreen::shownAtFirstLook(root, driver, source);
    // Null when the items did not load in time; the picture callback is then never run.
    if (!main)
        return;
    picture(*main, *source);
    // Work the callback left on the main queue runs here, while the screen and the temporary home
    // still exist.
    RunLoop::drainMain();
}

void recordingWithDashboard(View& root, TestDriver& driver) {
    withMainScreen(root, driver, [&](TRMainViewController& main, TRScriptedLocationSource& source) {
        mainLayoutGalleryRecordWalk(main, source, driver);
    });
}

void recordingWithRealtimePanel(View& root, TestDriver& driver) {
    withMainScreen(root, driver, [&](TRMainViewController& main, TRScriptedLocationSource& source) {
        mainLayoutGalleryRecordWalk(main, source, driver);
        // Opened after the replay, so the panel comes up over a recording that already has its
        // fixes.
        main.showRealtimePanelAnimated(true);
        driver.advance(1);
    });
}

} // namespace TRScreenGalleryMainLayout
