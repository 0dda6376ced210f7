#include "app/screens/TRScreenGallerySettings.h"

#include <memory>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "settings/TRMiscViewController.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// The settings the pictures show and a window changes are the gallery's
// own, in a home kept for the rest of the run: never a person's settings.
void settingsGalleryUseOwnHome() {
    static auto* home = [] {
        auto* made = new TRScreenGalleryTemporaryHome("tervio-screens-settings-");
        TRSettingsDAO::resetSharedDAOForTesting();
        // What a person changes in the window is reported as it is posted.
        for (const char* name : {TRMiscViewController::unitChangeNotification,
                                 TRMiscViewController::gpsAccuracyChangeNotification,
                                 TRMiscViewController::gpsActivityTypeChangeNotification})
            NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [name](const Notification&) {
                    TRScreenGallery::report(KSFormat("posted %s", name));
                },
                made);
        return made;
    }();
    (void)home;
}

// In a window, each screen shown is reported, so a person's next tap can
// wait for it.
class SettingsGalleryNavigationReport : public NavigationControllerDelegate {
public:
    void navigationControllerDidShowViewControllerAnimated(NavigationController&,
                                                           ViewController& controller,
                                                           bool) override {
        TRScreenGallery::report("settings shown: " + controller.className());
    }
};

// The screen at the root of a navigation filling the picture's window.
std::shared_ptr<TRMiscViewController> settingsGalleryShow(View& root, TestDriver& driver,
                                                          bool isTablet) {
    settingsGalleryUseOwnHome();
    auto screen = TRMiscViewController::controllerWithSectionIDsAndSectionCellIDs(
        TRMiscViewController::mainScreenSectionIDs(),
        TRMiscViewController::mainScreenSectionCellIDs(isTablet));
    TRScreenGallerySetup::showScreen(root, driver, screen);
    if (auto* window = root.window()) {
        auto stack = std::make_shared<NavigationController>(screen);
        stack->setNavigationBarHidden(true);
        static auto* report = new std::shared_ptr<SettingsGalleryNavigationReport>(
            std::make_shared<SettingsGalleryNavigationReport>()); // lives for the whole run
        stack->setDelegate(*report);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    driver.settle();
    return screen;
}

} // namespace

namespace TRScreenGallerySettings {

void phone(View& root, TestDriver& driver) {
    settingsGalleryShow(root, driver, false);
}

void tablet(View& root, TestDriver& driver) {
    const DeviceDescription saved = currentDevice();
    DeviceDescription device = saved;
    device.isTablet = true;
    setCurrentDevice(device);
    auto screen = settingsGalleryShow(root, driver, true);
    // Scrolled to the other settings, their header at the top.
    if (auto* table = screen->tableView()) {
        const int64_t others = screen->sectionOfSectionID(TRMiscSectionIDOthers);
        table->setContentOffset(Point{0, table->rectForHeaderInSection(others).y});
    }
    driver.settle();
    setCurrentDevice(saved);
}

void unitsChoice(View& root, TestDriver& driver) {
    auto screen = settingsGalleryShow(root, driver, false);
    screen->selectCellID(TRMiscCellIDDistanceFormat);
    driver.advance(1);
}

} // namespace TRScreenGallerySettings
