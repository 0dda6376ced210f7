/*
 * Taps the update switch on the settings screen and follows the result to the version request, the
 * stored setting and the alert. The fixture sets the language and binds the application's parts,
 * the test then puts its own bundle and services in place, and only after that does open() show
 * the screen. The delegate, binding, language and settings are shared by the process, so TearDown
 * resets them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "app/shell/TRAppDelegate.h"
#include "app/shell/TRSettingsScreenBindings.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "settings/TRMiscViewController.h"
#include "settings/TRSettingsSeams.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

std::string bindingText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The settings screen as the root of a phone window, its application parts
// bound to a delegate the application knows.
class SettingsBindingTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        // Fixes the language, so that the texts do not depend on the machine running the test.
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        delegate = std::make_shared<TRAppDelegate>();
        platform::Application::shared().setDelegate(delegate);
        TRSettingsScreenBindAppParts();
    }
    void TearDown() override {
        // The fixture lets go of the screen before the base class tears down.
        settings.reset();
        TRScreenTest::TearDown();
        TRSettingsSetAppBinding({});
        platform::Application::shared().setDelegate(nullptr);
        delegate.reset();
        platform::setPreferredLanguages(std::nullopt);
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    // Not part of SetUp, so that a test can first choose the bundle, services and settings the
    // screen will meet.
    void open() {
        settings = TRMiscViewController::controllerWithSectionIDsAndSectionCellIDs(
            TRMiscViewController::mainScreenSectionIDs(),
            TRMiscViewController::mainScreenSectionCellIDs(false));
        makeWindow(platform::Size{390, 844}, false, settings);
    }

    std::shared_ptr<TRAppDelegate> delegate;
    std::shared_ptr<TRMiscViewController> settings;
};

} // namespace

// Turning the update check on asks the version service at once and says so
// even when the program is up to date.
TEST_F(SettingsBindingTest, UpdateSwitchChecksAtOnce) {
    // The bundle and the services have to live until the last check, as their destructors undo the
    // version and the addresses.
    ShellBundle bundle("2.6.0");
    // The service's 2.6 against the program's 2.6.0 must count as up to date, although the two
    // texts differ.
    ShellServices services(R"({"status": "OK", "version": "2.6", "brief": "x"})");
    // The setting is stored the other way round: disabled true shows the switch off, and turning
    // it on must store false.
    TRSettingsDAO::sharedDAO().setDisableAskForUpdate(true);
    open();
    auto path = settings->indexPathOfCellID(TRMiscCellIDCheckUpdate);
    ASSERT_TRUE(path);
    auto* table = settings->tableView();
    // Brings the row into view, so that its cell exists and the tap can land on the switch.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
        *path, platform::TableViewScrollPosition::Middle, false);
    driver->settle();
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(table->cellForRowAtIndexPath(*path));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->isOn());
    driver->tap(middle(inWindow(cell->theSwitch())));
    // The answer comes over a real loopback connection, so the loop runs until an alert shows, for
    // at most 20 seconds.
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return shownAlert() != nullptr; }, 20));
    EXPECT_EQ(services.checks(), 1u);
    EXPECT_FALSE(TRSettingsDAO::sharedDAO().disableAskForUpdate());
    // The message names the program's own 2.6.0, not the 2.6 the service sent.
    EXPECT_EQ(shownAlert()->alertMessage(),
              KSFormat(bindingText("App_LatestVersion_NoNeed_Fmt"), std::string("2.6.0")));
}
