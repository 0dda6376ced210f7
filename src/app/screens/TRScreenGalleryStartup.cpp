/*
 * Shows the start-up repair panel or the malformed-database panel over a plain drawn map. Both go
 * through startupGalleryShowPanel, which shows the map screen and then adds the panel as its
 * child. The panels are subclasses of the real controllers whose answers are redirected, so a
 * confirmed repair or a tapped button is passed to TRScreenGallery::report as text. The repair
 * scene also selects a row once its panel is up.
 */
#include "app/screens/TRScreenGalleryStartup.h"
#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"

#include <memory>
#include <string>

#include "app/startup/TRDatabaseMalformedPanelController.h"
#include "app/startup/TRStartupLocalized.h"
#include "app/startup/TRStartupRepairPanelController.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "uikit/screen/TRBasicViewController.h"

using namespace platform;

namespace {

// What the panels stand over while a start waits: the main screen's empty
// map.
class StartupGalleryMapScreen : public TRBasicViewController {
public:
    bool willLoadHeaderViewWhenInit() const override { return false; }
    bool willLoadFooterViewWhenInit() const override { return false; }
    void loadContentView() override {
        auto content = std::make_shared<View>(Rect{0, 0, 390, 844});
        content->setBackgroundColor(Color::rgb(222, 232, 214));
        for (int i = 0; i < 6; ++i) {
            // The roads lie at 90, 220 and so on down to 740. Writing 90.0 makes the sum a double;
            // an int worked out from i would be a narrowing conversion inside the braces and
            // wouldn't compile.
            auto road = std::make_shared<View>(Rect{0, 90.0 + 130 * i, 390, 6});
            road->setBackgroundColor(Color::rgb(250, 250, 245));
            content->addSubview(road);
        }
        // Added after the roads, so the river is drawn across them.
        auto river = std::make_shared<View>(Rect{230, 0, 14, 844});
        river->setBackgroundColor(Color::rgb(170, 205, 235));
        content->addSubview(river);
        setContentView(content);
    }
};

// Every repair offered and the footer of repeated failed starts, whatever
// this home's settings and recovery store hold; the choice is reported.
class StartupGalleryRepairPanel : public TRStartupRepairPanelController {
public:
    StartupGalleryRepairPanel() {
        // Set directly on the base class's member in place of any list it worked out. repairPanel
        // selects row 2, so keep at least three entries.
        m_operationIDs = {TRStartupRepairOperationHideAllMediaItems,
                          TRStartupRepairOperationHideAllItems,
                          TRStartupRepairOperationDiscardTrackPathRecovery};
        setDidConfirmBlock([](const Dictionary& options) {
            std::string keys;
            // Joins the option keys with commas and leaves out their values: keys a and b are
            // reported as "repair: a, b", and an empty dictionary as "repair: nothing".
            for (const auto& [key, value] : options)
                keys += (keys.empty() ? "" : ", ") + key;
            TRScreenGallery::report("repair: " + (keys.empty() ? std::string("nothing") : keys));
        });
    }
    std::optional<std::string> tableViewTitleForFooterInSection(TableView&,
                                                                int64_t section) override {
        if (section != 0)
            return std::nullopt;
        return TRStartupLocalizedString("StartupRepair_MSG");
    }
};

// The buttons only say what they were asked: the gallery's files are the
// user's.
class StartupGalleryMalformedPanel : public TRDatabaseMalformedPanelController {
public:
    // Replaces the base class's handler without calling it, so a tap runs nothing of that handler
    // and only the button's number is reported.
    void buttonCellDidTap(TRButtonCell& cell) override {
        TRScreenGallery::report("malformed: button " + std::to_string(cell.buttonID()));
    }
};

void startupGalleryShowPanel(View& root, TestDriver& driver,
                             const std::shared_ptr<TRBasicViewController>& panel) {
    // The insets go in before the first layout, and root must already have a window. The panel is
    // added last because it needs the shown host as its parent.
    root.window()->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    auto host = std::make_shared<StartupGalleryMapScreen>();
    TRScreenGallerySetup::showScreen(root, driver, host);
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(1);
}

} // namespace

namespace TRScreenGalleryStartup {

void repairPanel(View& root, TestDriver& driver) {
    auto panel = std::make_shared<StartupGalleryRepairPanel>();
    startupGalleryShowPanel(root, driver, panel);
    // Done after the panel is shown, when its table can be expected to exist; without one the
    // picture simply has no selected row. The path means the third row of the first section.
    if (const auto& table = panel->tableView())
        table->selectRowAtIndexPathAnimatedScrollPosition(IndexPath{0, 2}, false,
                                                          TableViewScrollPosition::None);
    driver.advance(0.5);
}

void malformedDatabasePanel(View& root, TestDriver& driver) {
    startupGalleryShowPanel(root, driver, std::make_shared<StartupGalleryMalformedPanel>());
}

} // namespace TRScreenGalleryStartup
