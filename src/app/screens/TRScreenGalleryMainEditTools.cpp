/*
 * Draws two things that the edit-tool menu leads to, by calling the main screen's menu handlers
 * directly instead of tapping through the menu. Both pictures pass a lambda to editToolsPicture,
 * which owns the temporary home and the screen and runs the lambda once the screen has loaded and
 * settled. The lambdas first store the items that the handler needs, then call it.
 */
#include "app/screens/TRScreenGalleryMainEditTools.h"

#include <functional>
#include <memory>
#include <string>

#include "app/main/TREditToolShadowMenu.h"
#include "app/main/TRMainViewController.h"
#include "app/screens/TRScreenGalleryMainScreen.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"

using namespace platform;

namespace {

constexpr const char* kEditToolsHomePrefix = "tervio-screens-main-edit-tools-";
const TRLocationCoordinate kEditToolsPlace{46.95, 7.44};

// The main screen, root of a navigation stack without a bar (what the
// program's window holds), loaded to its first look; `open` then brings up
// what the picture shows, which has half a second to settle.
void editToolsPicture(View& root, TestDriver& driver,
                      const std::function<void(TRMainViewController&)>& open) {
    // Declared before the screen, so it is destroyed after this function's own hold on the screen
    // is released.
    TRScreenGalleryTemporaryHome home(kEditToolsHomePrefix);
    auto* window = root.window();
    if (!home.ready() || !window)
        return;
    TRSettingsDAO::sharedDAO().setMapRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(kEditToolsPlace, 0.03, 0.03));
    auto main = TRScreenGalleryMainScreen::make(root);
    TRScreenGalleryMainScreen::showInNavigation(*window, driver, main);
    if (!TRScreenGalleryMainScreen::waitForFirstLook(driver, *main))
        return;
    // A lambda that returns early ends only itself; the steps below still run.
    open(*main);
    driver.advance(0.5);
    // Runs what the half second left on the main queue, so that the last settle takes in its
    // effects.
    RunLoop::drainMain();
    driver.settle();
}

} // namespace

namespace TRScreenGalleryMainEditTools {

void featureClassTypeSheet(View& root, TestDriver& driver) {
    editToolsPicture(root, driver, [&](TRMainViewController& main) {
        auto shapes = std::make_shared<TRUserFeatureClass>();
        shapes->setTitle(std::string("Fields"));
        // The preference for shapes is what makes the add handler ask for a kind of item, so it is
        // set before the class is stored and passed on.
        shapes->setPreferType(TRFeatureClassPreferTypeShape);
        if (!TRScreenGalleryMainScreen::store(shapes))
            return;
        main.editToolShadowMenuDidChooseAddWithItem(TREditToolShadowMenu::menuWithDelegate(nullptr),
                                                    shapes);
    });
}

void routePlacePicker(View& root, TestDriver& driver) {
    editToolsPicture(root, driver, [&](TRMainViewController& main) {
        // Degrees north of the centre, so the places stand in a column at 46.95, 46.953, 46.956
        // and 46.959, within the 0.015 degrees shown to each side.
        double north = 0;
        for (const char* title : {"Spring", "Hut", "Viewpoint", "Parking"}) {
            auto place = std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{kEditToolsPlace.latitude + north, kEditToolsPlace.longitude},
                TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
            place->setTitle(std::string(title));
            TRScreenGalleryMainScreen::store(place);
            north += 0.003;
        }
        // Null stands for the menu cell, as no row was tapped.
        main.editToolShadowMenuDidChooseMakeDirectionRouteAtCell(nullptr);
    });
}

} // namespace TRScreenGalleryMainEditTools
