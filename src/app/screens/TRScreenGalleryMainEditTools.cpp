#include "app/screens/TRScreenGalleryMainEditTools.h"

#include <functional>
#include <memory>
#include <string>

#include "app/main/TREditToolShadowMenu.h"
#include "app/main/TRMainViewController.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

using namespace platform;

namespace {

constexpr const char* kEditToolsHomePrefix = "tervio-screens-main-edit-tools-";
const TRLocationCoordinate kEditToolsPlace{46.95, 7.44};

bool editToolsWait(TestDriver& driver, const std::function<bool()>& done) {
    for (int step = 0; step < 400 && !done(); ++step) {
        RunLoop::runMainUntil(done, 0.05);
        driver.advance(0.02);
    }
    return done();
}

bool editToolsStore(const std::shared_ptr<TRItem>& item) {
    return TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e);
    });
}

// The main screen, root of a navigation stack without a bar (what the
// program's window holds), loaded to its first look; `open` then brings up
// what the picture shows, which has half a second to settle.
void editToolsPicture(View& root, TestDriver& driver,
                      const std::function<void(TRMainViewController&)>& open) {
    TRScreenGalleryTemporaryHome home(kEditToolsHomePrefix);
    auto* window = root.window();
    if (!home.ready() || !window)
        return;
    TRMapRegisterTiledMapItemClasses();
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("GALLERY"));
    TRSettingsDAO::sharedDAO().setMapRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(kEditToolsPlace, 0.03, 0.03));
    auto source = TRScriptedLocationSource::create();
    TRMainViewController::setLocationSourceFactory([source] { return source; });
    auto main = TRMainViewController::initWithDefaultNib();
    TRMainViewController::setLocationSourceFactory(nullptr);
    main->setTitle("Map");
    window->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    auto stack = std::make_shared<NavigationController>(main);
    stack->setNavigationBarHidden(true);
    std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    driver.settle();
    if (!editToolsWait(driver, [&] { return main->isInitMapDataLoaded(); }))
        return;
    driver.advance(2.5);
    RunLoop::drainMain();
    open(*main);
    driver.advance(0.5);
    RunLoop::drainMain();
    driver.settle();
}

} // namespace

namespace TRScreenGalleryMainEditTools {

void featureClassTypeSheet(View& root, TestDriver& driver) {
    editToolsPicture(root, driver, [&](TRMainViewController& main) {
        auto shapes = std::make_shared<TRUserFeatureClass>();
        shapes->setTitle(std::string("Fields"));
        shapes->setPreferType(TRFeatureClassPreferTypeShape);
        if (!editToolsStore(shapes))
            return;
        main.editToolShadowMenuDidChooseAddWithItem(TREditToolShadowMenu::menuWithDelegate(nullptr),
                                                    shapes);
    });
}

void routePlacePicker(View& root, TestDriver& driver) {
    editToolsPicture(root, driver, [&](TRMainViewController& main) {
        double north = 0;
        for (const char* title : {"Spring", "Hut", "Viewpoint", "Parking"}) {
            auto place = std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{kEditToolsPlace.latitude + north, kEditToolsPlace.longitude},
                TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
            place->setTitle(std::string(title));
            editToolsStore(place);
            north += 0.003;
        }
        main.editToolShadowMenuDidChooseMakeDirectionRouteAtCell(nullptr);
    });
}

} // namespace TRScreenGalleryMainEditTools
