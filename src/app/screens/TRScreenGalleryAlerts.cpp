/*
 * Draws pop-up alerts and a tips panel over a fake list of notes. Each screen function first lays
 * the backdrop, which also clears alerts left by an earlier screen, then shows its alert or panel,
 * and lastly runs the driver so the picture holds the finished state. The button handlers are left
 * empty, so pressing one runs no code of the gallery's.
 */
#include "app/screens/TRScreenGalleryAlerts.h"

#include <memory>
#include <string>

#include "ui/Label.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/panel/TRTipsPanel.h"

using namespace platform;

namespace {

// A list-like screen under the alert, so the dimming shows.
void alertsBackdrop(View& root) {
    // Alerts of an earlier screen of the gallery (whose window is gone)
    // must not stay counted as up.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    // The bar and rows are sized for the gallery's 390-point window, not from the root's bounds.
    auto bar = std::make_shared<View>(Rect{0, 0, 390, 100});
    bar->setBackgroundColor(Color::rgb(40, 110, 180));
    root.addSubview(bar);
    auto title = std::make_shared<Label>(Rect{20, 56, 350, 30});
    title->setFont(Font::boldSystemFont(20));
    title->setTextColor(Color{1, 1, 1, 1});
    title->setText("Field notes");
    root.addSubview(title);
    const char* rows[] = {"Boundary walk", "Well 14",      "North pasture",    "Fence repairs",
                          "Spring survey", "Soil samples", "Gate to the lane", "Old oak"};
    // Rows start 10 points under the bar and step by 45: 44 for the label and 1 for the divider's
    // gap. The eighth row therefore starts at 110 + 7 * 45 = 425 and ends at 469.
    double y = 110;
    for (const char* row : rows) {
        auto label = std::make_shared<Label>(Rect{20, y, 350, 44});
        label->setFont(Font::systemFont(17));
        label->setTextColor(Color{0.13, 0.13, 0.15, 1});
        label->setText(row);
        root.addSubview(label);
        // The divider starts level with the text and runs to the right edge, 20 + 370 = 390. Half
        // a point is one pixel at the gallery's scale of 2.
        auto line = std::make_shared<View>(Rect{20, y + 44, 370, 0.5});
        line->setBackgroundColor(Color::white(0.8));
        root.addSubview(line);
        y += 45;
    }
}

// For an alert built by hand instead of by one of the controller's show helpers. It is shown
// without animation and with no view controller named, then the driver settles.
void alertsShow(const KSPopAlertController::Ptr& alert, TestDriver& driver) {
    alert->showInViewControllerAnimated(nullptr, false);
    driver.settle();
}

} // namespace

namespace TRScreenGalleryAlerts {

void alertOneButton(View& root, TestDriver& driver) {
    alertsBackdrop(root);
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        std::string("Export finished"),
        std::string("12 items were written to Boundary walk.kmz in Documents."), nullptr);
    driver.advance(0.3);
}

// Passes the default cancel title and a destructive "Delete", each with an empty handler.
void alertTwoButtons(View& root, TestDriver& driver) {
    alertsBackdrop(root);
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            std::string("Delete 3 items?"),
            std::string("They are removed from the map and from every folder."),
            KSPopAlertController::defaultCancelButtonTitle(), {}, std::string("Delete"), {},
            nullptr);
    driver.advance(0.3);
}

// Three actions are more than the helpers used above take, so the alert is built from an action
// list and passed to alertsShow.
void alertThreeButtons(View& root, TestDriver& driver) {
    alertsBackdrop(root);
    auto alert = std::make_shared<KSPopAlertController>(
        std::string("Location is off"),
        std::string("Turn on location in Settings to place the photo on the map, or use the "
                    "last known position."),
        KSPopAlertActions{
            KSPopAlertAction::actionWithTitleHandler("Settings", {}),
            KSPopAlertAction::actionWithTitleHandler("Use last known position", {}),
            KSPopAlertAction::actionWithTitleStyleHandler(
                KSPopAlertController::defaultCancelButtonTitle(), KSPopAlertActionStyleCancel, {}),
        },
        KSPopAlertStyleAlert, nullptr);
    alertsShow(alert, driver);
}

// The two null arguments leave out the view controller and the view to show the sheet at.
void actionSheet(View& root, TestDriver& driver) {
    alertsBackdrop(root);
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        std::string("Share the track as"),
        {KSPopAlertAction::actionWithTitleHandler("KML", {}),
         KSPopAlertAction::actionWithTitleHandler("GPX", {}),
         KSPopAlertAction::actionWithTitleHandler("CSV", {}),
         KSPopAlertAction::actionWithTitleStyleHandler("Remove from the map",
                                                       KSPopAlertActionStyleDestructive, {})},
        nullptr, nullptr);
    driver.advance(0.3);
}

// Unlike the alerts, the panel goes straight into the root, with the root's whole bounds as its
// viewport.
void tipsPanel(View& root, TestDriver& driver) {
    alertsBackdrop(root);
    auto tips = std::make_shared<TRTipsPanel>("Saved to Favourites");
    tips->showInViewViewportAutoDismissAfterDismissCompletion(root, root.bounds(), 0, {});
    driver.advance(0.3);
}

} // namespace TRScreenGalleryAlerts
