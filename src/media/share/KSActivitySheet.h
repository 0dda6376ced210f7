#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/share/KSActivity.h"
#include "ui/Button.h"
#include "ui/ViewController.h"

// What the sheet reports when it closes: the chosen activity's type (nil
// when cancelled), whether it completed, the items it returned (none here)
// and its error (none here).
using KSActivitySheetCompletion =
    std::function<void(const std::optional<std::string>& activityType, bool completed,
                       const KSActivityItems& returnedItems, const std::optional<KSError>& error)>;

// Our share sheet: a panel listing, in the order given, the activities that
// answer YES to canPerformWithActivityItems for the items (this platform has
// no services of its own to add). On a phone it lies over the window at the
// bottom with a cancel row; on a tablet it is a popover at the target view.
// Choosing a row runs the activity's perform step, which marks it and
// closes the sheet; the completion follows the close. Main thread only.
class KSActivitySheetViewController : public platform::ViewController {
public:
    static constexpr double kRowHeight = 52;
    static constexpr double kMargin = 8;
    static constexpr double kPanelWidth = 320;

    KSActivitySheetViewController(KSActivityItems items,
                                  std::vector<std::shared_ptr<KSActivity>> activities,
                                  KSActivitySheetCompletion completion);

    const std::vector<std::shared_ptr<KSActivity>>& shownActivities() const { return shown_; }
    const KSActivityItems& activityItems() const { return items_; }
    bool isOverlay() const { return overlay_; }
    bool isClosed() const { return closed_; }
    // The row of a shown activity (for touches), or null.
    std::shared_ptr<platform::Button> rowButtonOfType(const std::string& type) const;
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }

    // Shows the sheet over the presenter's window (phone) or as a popover
    // pointing at the target view (tablet).
    bool showFromViewControllerTargetView(platform::ViewController& presenter,
                                          const std::shared_ptr<platform::View>& targetView);
    // As a tap on the row or the cancel button would.
    bool chooseActivityOfType(const std::string& type);
    void cancelSheet();

    void loadView() override;
    std::string className() const override { return "KSActivitySheetViewController"; }

private:
    void chooseActivity(const std::shared_ptr<KSActivity>& activity);
    void closeThen(std::function<void()> after);
    void layoutPanel(const platform::Rect& bounds);
    double panelHeight() const;

    KSActivityItems items_;
    std::vector<std::shared_ptr<KSActivity>> shown_;
    KSActivitySheetCompletion completion_;
    std::shared_ptr<platform::View> panel_;
    std::vector<std::shared_ptr<platform::Button>> rows_;
    std::shared_ptr<platform::Button> cancelButton_;
    bool overlay_ = true;
    bool closed_ = false;
    bool choosing_ = false;
};

// Presents the sheet for a screen.
class KSActivityManager {
public:
    // Makes the screen the delegate of every own activity, shows the sheet
    // (excluded types left out) and, when it closes, calls the completion
    // and then the chosen activity's handleActivityDidSelect. Answers the
    // sheet (nil when it could not be shown).
    static std::shared_ptr<KSActivitySheetViewController>
    presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
        const std::shared_ptr<TRBasicViewController>& viewController,
        const std::shared_ptr<platform::View>& popTargetView, const KSActivityItems& items,
        const std::vector<std::shared_ptr<KSActivity>>& applicationActivities,
        const std::vector<std::string>& excludedActivityTypes,
        KSActivitySheetCompletion completion);
};
