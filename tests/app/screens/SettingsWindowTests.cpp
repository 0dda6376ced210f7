// The settings screen live in a window ("tervio-screens --window settings"):
// a click on the distance row opens its choice, a click on the second unit
// closes it back to the settings and posts the unit change once.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "settings/TRMiscViewController.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"

using namespace tervio::test;

namespace {

// The distance row and the choice's second row, read from the same screens
// built headless at the window's size.
struct SettingsWindowPoints {
    platform::Point distanceRow;
    platform::Point secondChoice;
    bool found = false;
};

SettingsWindowPoints settingsWindowPoints() {
    SettingsWindowPoints result;
    withGalleryScreen("settings", [&](const auto& window, platform::TestDriver& driver) {
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto settings =
            stack ? std::dynamic_pointer_cast<TRMiscViewController>(stack->topViewController())
                  : nullptr;
        auto path =
            settings ? settings->indexPathOfCellID(TRMiscCellIDDistanceFormat) : std::nullopt;
        auto row = path ? settings->tableView()->cellForRowAtIndexPath(*path) : nullptr;
        if (!row)
            return;
        result.distanceRow = galleryWindowCentre(*row);
        settings->selectCellID(TRMiscCellIDDistanceFormat);
        driver.advance(1);
        auto choice =
            std::dynamic_pointer_cast<TRInputOptionsViewController>(stack->topViewController());
        auto second = choice ? choice->tableView()->cellForRowAtIndexPath(platform::IndexPath{0, 1})
                             : nullptr;
        if (second) {
            result.secondChoice = galleryWindowCentre(*second);
            result.found = true;
        }
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class SettingsWindow : public GalleryWindowTest<SettingsWindow> {};

TEST_F(SettingsWindow, AUnitChosenIsStoredPostedAndShown) {
    const SettingsWindowPoints points = settingsWindowPoints();
    ASSERT_TRUE(points.found);
    SCOPED_TRACE(KSFormat("row %.0f,%.0f choice %.0f,%.0f", points.distanceRow.x,
                          points.distanceRow.y, points.secondChoice.x, points.secondChoice.y));
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"settings"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "settings", window));
    auto count = [&](const std::string& line) {
        return galleryWindowCount(program.output(), line);
    };

    // A click the busy window missed is given again once nothing came of it.
    ASSERT_TRUE(galleryWindowClickUntil(
        *display_, window, points.distanceRow,
        [&] { return count("settings shown: TRInputOptionsViewController") >= 1; }, 3, 20))
        << program.output();
    EXPECT_EQ(count("settings shown: TRInputOptionsViewController"), 1u) << program.output();
    EXPECT_TRUE(galleryWindowClickUntil(
        *display_, window, points.secondChoice,
        [&] { return count("settings shown: TRMiscViewController") >= 1; }, 3, 20))
        << program.output();
    EXPECT_TRUE(
        hostWaitUntil([&] { return count("posted com.kesora.tervio.unitChange") == 1; }, 30))
        << program.output();
}

#endif

} // namespace
