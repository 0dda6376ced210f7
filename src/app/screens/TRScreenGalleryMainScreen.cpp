/*
 * Builds, shows and waits for the main screen on behalf of the gallery's pictures.
 * shownAtFirstLook chains the steps: make, show, wait for the items, settle. Callers that need
 * another container or work in between call the steps themselves, in that same order.
 */
#include "app/screens/TRScreenGalleryMainScreen.h"

#include <string>

#include "app/screens/TRScreenGallerySetup.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"

using namespace platform;

namespace TRScreenGalleryMainScreen {

// Each step gives the main queue up to 0.05 s and then moves the driver by 0.02 s. The condition
// is tested many times, so it should only look at state, and once more at the end to count what
// the last step brought about.
bool waitFor(TestDriver& driver, const std::function<bool()>& done, int steps) {
    for (int step = 0; step < steps && !done(); ++step) {
        RunLoop::runMainUntil(done, 0.05);
        driver.advance(0.02);
    }
    return done();
}

bool store(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    return TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

std::shared_ptr<TRMainViewController>
make(View& root, const std::shared_ptr<TRScriptedLocationSource>& source) {
    TRMapRegisterTiledMapItemClasses();
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("GALLERY"));
    // The factory is static, so it is set just for this construction and cleared again, keeping
    // the source from reaching screens made later.
    TRMainViewController::setLocationSourceFactory([source] { return source; });
    auto main = TRMainViewController::initWithDefaultNib();
    TRMainViewController::setLocationSourceFactory(nullptr);
    main->setTitle("Map");
    // The root must already be in a window.
    root.window()->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    return main;
}

void showInNavigation(Window& window, TestDriver& driver,
                      const std::shared_ptr<TRMainViewController>& main) {
    auto stack = std::make_shared<NavigationController>(main);
    stack->setNavigationBarHidden(true);
    std::static_pointer_cast<Window>(window.sharedView())->setRootViewController(stack);
    driver.settle();
}

bool waitUntilLoaded(TestDriver& driver, TRMainViewController& main) {
    return waitFor(driver, [&] { return main.isInitMapDataLoaded(); });
}

void settle(TestDriver& driver) {
    // Time moves first, so that the drain also runs what the animations and timers queued.
    driver.advance(2.5);
    RunLoop::drainMain();
}

bool waitForFirstLook(TestDriver& driver, TRMainViewController& main) {
    if (!waitUntilLoaded(driver, main))
        return false;
    settle(driver);
    return true;
}

std::shared_ptr<TRMainViewController>
shownAtFirstLook(View& root, TestDriver& driver,
                 const std::shared_ptr<TRScriptedLocationSource>& source) {
    auto main = make(root, source);
    TRScreenGallerySetup::showScreen(root, driver, main);
    return waitForFirstLook(driver, *main) ? main : nullptr;
}

} // namespace TRScreenGalleryMainScreen
