#include "app/screens/TRScreenGalleryMainMenus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/screens/TRScreenGalleryMainScreen.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"

using namespace platform;

namespace {

constexpr const char* kMainMenusHomePrefix = "tervio-screens-main-menus-";
const TRLocationCoordinate kMainMenusPlace{46.95, 7.44};
constexpr double kMainMenusTabletWidth = 1024;

std::shared_ptr<TRUserPlacemark> mainMenusStore(const std::string& title, uint64_t parentID,
                                                TRAnnotationType type, double north) {
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{kMainMenusPlace.latitude + north, kMainMenusPlace.longitude},
        TRCoordinateTypeReal, type);
    place->setTitle(title);
    return TRScreenGalleryMainScreen::store(place, parentID) ? place : nullptr;
}

// The main screen at its first look over the place.
std::shared_ptr<TRMainViewController> mainMenusScreen(View& root, TestDriver& driver) {
    TRSettingsDAO::sharedDAO().setMapRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(kMainMenusPlace, 0.03, 0.03));
    return TRScreenGalleryMainScreen::shownAtFirstLook(root, driver);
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

void measureMenu(View& root, TestDriver& driver) {
    // The measure-tools button stands on the map only while it measures:
    // the menu points at the tool button's place.
    mainMenusPicture(root, driver, [&](TRMainViewController& main) {
        main.clickMeasureToolButton(main.onmapButtonOfID(TROnMapButtonIDMore));
    });
}

void measureMenuMeasuring(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver, [&](TRMainViewController& main) {
        auto map = main.mapViewManager();
        map->setMapMode(2);
        map->setCurrentMeasuringType(1);
        // As the map's change into measuring does: its button comes out.
        main.layoutOnMapButtons();
        main.restoreMainVisibleButtonsAnimated(false);
        // Each point joins the area once the map is editing it.
        for (const auto& [north, east] : std::initializer_list<std::pair<double, double>>{
                 {0.004, -0.004}, {0.006, 0.003}, {-0.002, 0.005}, {-0.005, -0.002}}) {
            map->handleAddMeasurePointAtCoordinate(
                {kMainMenusPlace.latitude + north, kMainMenusPlace.longitude + east});
            driver.advance(0.3);
            RunLoop::drainMain();
        }
        driver.advance(0.5);
        main.clickMeasureToolButton(main.onmapButtonOfID(TROnMapButtonIDMeasureTool));
    });
}

void itemPicker(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver, [&](TRMainViewController& main) {
        TRMapItemArray places;
        for (const char* title :
             {"Spring", "Hut", "Bench", "Fire place", "Shelter", "Viewpoint", "Parking"})
            if (auto place = mainMenusStore(title, TRUserCategoryIDUserRoot,
                                            TRAnnotationTypeUserPlacemark, 0.0001 * places.size()))
                places.push_back(place);
        main.mapViewManager()->addItemsSelectedAnimated(places, false, false);
        // The map groups them when its clustering has waited its turn.
        driver.advance(2.5);
        RunLoop::drainMain();
        driver.advance(0.5);
        // A picture needs no answer to a pick.
        main.showItemPickerForItemsAtCoordinateDelegate(places, kMainMenusPlace, nullptr);
    });
}

// One placemark selected and its overlay shown where the screen puts it;
// its rows load on the global queue, then it lays out again.
void mainMenusItemOverlay(TRMainViewController& main, TestDriver& driver) {
    auto place = mainMenusStore("Spring below the ridge", TRUserCategoryIDUserRoot,
                                TRAnnotationTypeUserPlacemark, 0);
    if (!place)
        return;
    place->setSubtitle(std::string("Drinking water all summer"));
    auto map = main.mapViewManager();
    // Not selected on the map: its callout would open an overlay of its own.
    map->addItemSelectedAnimated(place, false, false);
    // Its icon is drawn on the global queue.
    driver.advance(0.5);
    RunLoop::runMainUntil([] { return false; }, 1);
    driver.advance(0.5);
    const Point at =
        map->convertCoordinateToPointToView(place->coordinate(), main.contentView().get());
    main.showInfoControllerForItemAtTargetRect(place, Rect{at.x - 15, at.y - 15, 30, 30});
    driver.advance(0.5);
    RunLoop::runMainUntil([] { return false; }, 1);
    if (auto overlay = main.infoController())
        overlay->resizeToFit();
}

void itemBanner(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver,
                     [&](TRMainViewController& main) { mainMenusItemOverlay(main, driver); });
}

void itemPanelTablet(View& root, TestDriver& driver) {
    const DeviceDescription phone = currentDevice();
    DeviceDescription tablet = phone;
    tablet.isTablet = true;
    setCurrentDevice(tablet);
    // A tablet's width: the panel floats between the button columns.
    if (auto* window = root.window())
        window->setFrame(Rect{0, 0, kMainMenusTabletWidth, window->bounds().height});
    driver.settle();
    mainMenusPicture(root, driver,
                     [&](TRMainViewController& main) { mainMenusItemOverlay(main, driver); });
    setCurrentDevice(phone);
}

void screenshotOverlay(View& root, TestDriver& driver) {
    mainMenusPicture(root, driver, [&](TRMainViewController& main) {
        TRMapItemArray places;
        for (const auto& [title, north] : std::initializer_list<std::pair<const char*, double>>{
                 {"Camp", 0.004}, {"Spring", -0.003}, {"Viewpoint", 0.008}})
            if (auto place = mainMenusStore(title, TRUserCategoryIDUserRoot,
                                            TRAnnotationTypeUserPlacemark, north))
                places.push_back(place);
        main.mapViewManager()->addItemsSelectedAnimated(places, false, false);
        // Their icons are drawn on the global queue.
        driver.advance(0.5);
        RunLoop::runMainUntil([] { return false; }, 1);
        driver.advance(0.5);
        main.chooseScreenshot();
    });
}

} // namespace TRScreenGalleryMainMenus
