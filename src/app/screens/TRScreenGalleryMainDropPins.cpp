/*
 * Fills the drop-pin category of a temporary store with labels 1 to 99 and then hands the main
 * screen one pin more. dropPinMax prepares the home and the map region, shows the screen and waits
 * for its items to load. Only then does dropPinsStoreAll write the pins and put them on the map,
 * and the extra pin goes in after that has settled. A step that fails ends the function early,
 * leaving the picture as it stands.
 */
#include "app/screens/TRScreenGalleryMainDropPins.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/screens/TRScreenGalleryMainScreen.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertController.h"

using namespace platform;

namespace {

constexpr const char* kDropPinsHomePrefix = "tervio-screens-main-drop-pins-";
const TRLocationCoordinate kDropPinsPlace{46.95, 7.44};
constexpr int kDropPinsLimit = 99;
// The stored pins lie on a grid of this many columns this far apart.
constexpr int kDropPinsColumns = 9;
constexpr double kDropPinsStep = 0.0022;

// Every label from 1 to 99 taken, in one write, and shown on the map.
bool dropPinsStoreAll(TRMainViewController& main) {
    // Filled by reference inside the block and read after it, so this relies on updateWithBlock
    // having run the block by the time it returns.
    std::vector<std::shared_ptr<TRUserPlacemark>> pins;
    const std::string title =
        Bundle::main()->localizedStringForKeyValueTable("Placemark_TT_DropPin", "", "");
    const bool stored =
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            for (int i = 0; i < kDropPinsLimit; ++i) {
                // 99 pins in 9 columns make 11 rows, 0 to 10, so row 5 and column 4 are the
                // middle. Pin 0 lies at 46.939, 7.4312; pin 49, labelled 50, falls exactly on
                // kDropPinsPlace.
                const int row = i / kDropPinsColumns;
                const int column = i % kDropPinsColumns;
                auto pin = std::make_shared<TRUserPlacemark>(
                    TRLocationCoordinate{kDropPinsPlace.latitude + (row - 5) * kDropPinsStep,
                                         kDropPinsPlace.longitude + (column - 4) * kDropPinsStep},
                    TRCoordinateTypeReal, TRAnnotationTypeDropPin);
                const std::string label = std::to_string(i + 1);
                pin->setLabelText(label);
                pin->setTitle(title + " " + label);
                pin->setShowOnMap(true);
                if (!dao.addItemToParentOfID(pin, TRUserCategoryIDDropPin, e))
                    return false;
                pins.push_back(pin);
            }
            return true;
        });
    // The map gets the pins only after the whole write has succeeded, so it shows none that the
    // store refused.
    if (stored)
        for (const auto& pin : pins)
            main.mapViewManager()->addItemSelectedAnimated(pin, false, false);
    return stored;
}

} // namespace

namespace TRScreenGalleryMainDropPins {

void dropPinMax(View& root, TestDriver& driver) {
    // Alerts of an earlier screen of the gallery (whose window is gone) must
    // not stay counted as up.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    TRScreenGalleryTemporaryHome home(kDropPinsHomePrefix);
    if (!home.ready())
        return;
    // The span reaches 0.015 degrees to each side, and the outermost rows lie 0.011 from the
    // centre, so the grid fits inside.
    TRSettingsDAO::sharedDAO().setMapRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(kDropPinsPlace, 0.03, 0.03));
    auto main = TRScreenGalleryMainScreen::make(root);
    TRScreenGallerySetup::showScreen(root, driver, main);
    // Waits for the load alone, since settling makes sense only once the pins have been added.
    if (!TRScreenGalleryMainScreen::waitUntilLoaded(driver, *main))
        return;
    if (!dropPinsStoreAll(*main))
        return;
    TRScreenGalleryMainScreen::settle(driver);
    // The hundredth pin, as a long press makes it.
    auto pin = std::make_shared<TRUserPlacemark>(kDropPinsPlace, TRCoordinateTypeReal,
                                                 TRAnnotationTypeDropPin);
    pin->setShowOnMap(true);
    // This pin has no label and was not stored here: what becomes of it is left to the screen.
    main->handleMapOperationForMapItem(1, pin);
    driver.advance(0.5);
}

} // namespace TRScreenGalleryMainDropPins
