/*
 * Turns a list of activities into a panel of rows, shows it, and reports one outcome when it
 * closes. The constructor filters the activities, showFromViewControllerTargetView picks overlay
 * or popover and lays out the view that loadView builds, and a tap goes on to chooseActivity or
 * cancelSheet. Both of those end in closeThen, which takes the sheet off the screen before the
 * completion runs. The flags closed_ and choosing_ are shared by these steps and let one choice or
 * one cancel through. The sheet must be owned by a shared_ptr before it is shown, because its
 * handlers are built from sharedResponder().
 */
#include "media/share/KSActivitySheet.h"

#include <algorithm>
#include <set>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "platform/Bundle.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "uikit/screen/TRBasicViewController.h"

using platform::Color;
using platform::Rect;

namespace {

// Sheets lying over a window, kept until they close.
std::set<std::shared_ptr<KSActivitySheetViewController>>& activitySheetsShown() {
    // The set is allocated once and never deleted, so no destructor runs on it at exit. An overlay
    // is just a subview of the window, and this strong reference keeps its controller alive if the
    // caller drops the returned pointer.
    static auto* sheets = new std::set<std::shared_ptr<KSActivitySheetViewController>>;
    return *sheets;
}

std::shared_ptr<platform::Button> activitySheetRow(const std::string& title,
                                                   const std::shared_ptr<KSImage>& icon) {
    auto row = std::make_shared<platform::Button>();
    row->setTitleForState(title, platform::ControlStateNormal);
    row->setTitleColorForState(Color::rgb(0, 122, 255), platform::ControlStateNormal);
    row->setTitleColorForState(Color::rgb(0, 80, 180), platform::ControlStateHighlighted);
    if (icon)
        row->setImageForState(icon, platform::ControlStateNormal);
    row->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
    row->setContentEdgeInsets({0, 16, 0, 16});
    // Equal and opposite insets move the title 12 points away from the icon without making its
    // area narrower.
    if (icon)
        row->setTitleEdgeInsets({0, 12, 0, -12});
    row->setBackgroundColor(Color::whiteColor());
    return row;
}

} // namespace

KSActivitySheetViewController::KSActivitySheetViewController(
    KSActivityItems items, std::vector<std::shared_ptr<KSActivity>> activities,
    KSActivitySheetCompletion completion)
    : items_(std::move(items)), completion_(std::move(completion)) {
    // Each activity is tested on the items resolved for its own type, as chooseActivity resolves
    // them again for the prepare step. The loop reads items_ because the parameter has already
    // been moved from.
    for (const auto& activity : activities)
        if (activity && activity->canPerformWithActivityItems(
                            KSActivityItemsResolvedForType(items_, activity->activityType())))
            shown_.push_back(activity);
}

// rows_ stays empty until loadView has run, so the index is checked against both vectors and an
// early call gets null. Row i belongs to shown_[i], an order loadView keeps by adding the rows in
// one pass.
std::shared_ptr<platform::Button>
KSActivitySheetViewController::rowButtonOfType(const std::string& type) const {
    for (size_t i = 0; i < shown_.size() && i < rows_.size(); ++i)
        if (shown_[i]->activityType() == type)
            return rows_[i];
    return nullptr;
}

// An empty list still gets the height of one row, 52, so the panel never collapses to zero.
double KSActivitySheetViewController::panelHeight() const {
    return std::max<double>(1, double(shown_.size())) * kRowHeight;
}

void KSActivitySheetViewController::loadView() {
    auto root = std::make_shared<platform::View>(Rect{0, 0, kPanelWidth, panelHeight()});
    panel_ = std::make_shared<platform::View>(Rect{0, 0, kPanelWidth, panelHeight()});
    panel_->setBackgroundColor(Color::white(0.85));
    panel_->setClipsToBounds(true);
    root->addSubview(panel_);
    // The handlers hold weak pointers because the sheet owns the rows and the rows own the
    // handlers; a strong capture would make a cycle that keeps the sheet alive for good.
    std::weak_ptr<KSActivitySheetViewController> weak =
        std::static_pointer_cast<KSActivitySheetViewController>(sharedResponder());
    for (const auto& activity : shown_) {
        auto row = activitySheetRow(activity->activityTitle(), activity->activityImage());
        std::weak_ptr<KSActivity> weakActivity = activity;
        row->addTargetActionForControlEvents(
            this,
            [weak, weakActivity](platform::Control&, const platform::Event*) {
                auto self = weak.lock();
                auto chosen = weakActivity.lock();
                if (self && chosen)
                    self->chooseActivity(chosen);
            },
            platform::ControlEventTouchUpInside);
        panel_->addSubview(row);
        rows_.push_back(row);
    }
    cancelButton_ = activitySheetRow(
        platform::Bundle::main()->localizedStringForKeyValueTable("Cancel", "Cancel", ""), nullptr);
    cancelButton_->setContentHorizontalAlignment(
        platform::ControlContentHorizontalAlignment::Center);
    cancelButton_->addTargetActionForControlEvents(
        this,
        [weak](platform::Control&, const platform::Event*) {
            if (auto self = weak.lock())
                self->cancelSheet();
        },
        platform::ControlEventTouchUpInside);
    cancelButton_->setCornerRadius(10);
    // The cancel row is a sibling of the panel, not a child: it lies below the panel's bounds, and
    // the panel clips its content.
    root->addSubview(cancelButton_);
    setView(root);
}

// Reads overlay_, so that must be decided first. The overlay is laid out from the bottom up. In
// bounds of 320 by 568 with three rows, the width is 304 and x is 8, the cancel row starts at 568
// - 8 - 52 = 508, and the panel at 508 - 8 - 156 = 344.
void KSActivitySheetViewController::layoutPanel(const Rect& bounds) {
    const double height = panelHeight();
    if (overlay_) {
        const double width = std::min(bounds.width - 2 * kMargin, 400.0);
        const double x = (bounds.width - width) / 2;
        const double cancelY = bounds.height - kMargin - kRowHeight;
        cancelButton_->setHidden(false);
        cancelButton_->setFrame({x, cancelY, width, kRowHeight});
        panel_->setFrame({x, cancelY - kMargin - height, width, height});
        panel_->setCornerRadius(10);
    } else {
        cancelButton_->setHidden(true);
        panel_->setFrame({0, 0, bounds.width, height});
    }
    // Every row but the last is one point short, and the grey panel shows through the gap as a
    // separator. Three rows start at 0, 52 and 104 and are 51, 51 and 52 high.
    for (size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setFrame({0, double(i) * kRowHeight, panel_->bounds().width,
                            kRowHeight - (i + 1 < rows_.size())});
}

bool KSActivitySheetViewController::showFromViewControllerTargetView(
    platform::ViewController& presenter, const std::shared_ptr<platform::View>& targetView) {
    auto presenterView = presenter.view();
    platform::Window* window = presenterView ? presenterView->window() : nullptr;
    if (!window) {
        KSLogError("The share sheet has no window to show in");
        return false;
    }
    auto self = std::static_pointer_cast<KSActivitySheetViewController>(sharedResponder());
    // Set before view() and layoutPanel, which depends on it. A tablet without a target view also
    // gets the overlay, since a popover would have nothing to point at.
    overlay_ = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() || !targetView;
    auto root = view();
    if (overlay_) {
        const Rect bounds = window->bounds();
        root->setFrame(bounds);
        root->setBackgroundColor(Color::white(0, 0.4));
        layoutPanel(bounds);
        window->addSubview(root);
        activitySheetsShown().insert(self);
        return true;
    }
    const platform::Size size{kPanelWidth, panelHeight()};
    setPreferredContentSize(size);
    root->setFrame({0, 0, size.width, size.height});
    layoutPanel(root->bounds());
    setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    if (auto* popover = popoverPresentationController()) {
        // The source rectangle is read in the source view's coordinates, so the target's bounds
        // are converted to the presenter's view first.
        popover->setSourceView(presenterView);
        popover->setSourceRect(
            targetView->convertRectToView(targetView->bounds(), presenterView.get()));
        popover->setPermittedArrowDirections(platform::PopoverArrowDirectionAny);
    }
    presenter.presentViewControllerAnimatedCompletion(self, true, nullptr);
    return true;
}

bool KSActivitySheetViewController::chooseActivityOfType(const std::string& type) {
    for (const auto& activity : shown_)
        if (activity->activityType() == type) {
            chooseActivity(activity);
            return true;
        }
    return false;
}

// choosing_ is never cleared, so after the first choice further taps and cancelSheet do nothing,
// and the activity's finish handler is what closes the sheet. The handler is set before
// performActivity so that an activity finishing at once still finds it.
void KSActivitySheetViewController::chooseActivity(const std::shared_ptr<KSActivity>& activity) {
    if (closed_ || choosing_)
        return;
    choosing_ = true;
    activity->prepareWithActivityItems(
        KSActivityItemsResolvedForType(items_, activity->activityType()));
    std::weak_ptr<KSActivitySheetViewController> weak =
        std::static_pointer_cast<KSActivitySheetViewController>(sharedResponder());
    const std::string type = activity->activityType();
    // The sheet owns the activity and the activity owns this handler, hence the weak capture. The
    // type is copied so that the handler need not refer to its own activity.
    activity->setFinishHandler([weak, type](bool completed) {
        if (auto self = weak.lock())
            self->closeThen([self, type, completed] {
                if (self->completion_)
                    self->completion_(type, completed, {}, std::nullopt);
            });
    });
    activity->performActivity();
}

void KSActivitySheetViewController::cancelSheet() {
    if (closed_ || choosing_)
        return;
    auto self = std::static_pointer_cast<KSActivitySheetViewController>(sharedResponder());
    closeThen([self] {
        if (self->completion_)
            self->completion_(std::nullopt, false, {}, std::nullopt);
    });
}

// closed_ is set first, so a second call returns without running its function. An overlay is
// removed and the function runs before this returns; a popover runs it after the dismissal ends.
// The local self keeps the sheet alive when erasing it from the set drops what may be the last
// other reference.
void KSActivitySheetViewController::closeThen(std::function<void()> after) {
    if (closed_)
        return;
    closed_ = true;
    auto self = std::static_pointer_cast<KSActivitySheetViewController>(sharedResponder());
    if (overlay_) {
        if (auto root = viewIfLoaded())
            root->removeFromSuperview();
        activitySheetsShown().erase(self);
        after();
        return;
    }
    dismissViewControllerAnimatedCompletion(true, [self, after = std::move(after)] { after(); });
}

std::shared_ptr<KSActivitySheetViewController> KSActivityManager::
    presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
        const std::shared_ptr<TRBasicViewController>& viewController,
        const std::shared_ptr<platform::View>& popTargetView, const KSActivityItems& items,
        const std::vector<std::shared_ptr<KSActivity>>& applicationActivities,
        const std::vector<std::string>& excludedActivityTypes,
        KSActivitySheetCompletion completion) {
    if (!viewController)
        return nullptr;
    std::vector<std::shared_ptr<KSActivity>> activities;
    for (const auto& activity : applicationActivities) {
        if (!activity)
            continue;
        // The delegate is set before the exclusion test, so excluded activities get it too.
        activity->setDelegate(viewController);
        if (std::find(excludedActivityTypes.begin(), excludedActivityTypes.end(),
                      activity->activityType()) == excludedActivityTypes.end())
            activities.push_back(activity);
    }
    // The wrapper holds its own copy of the list, which keeps the activities alive until the
    // sheet's completion is released. The caller's completion runs first, then the first activity
    // marked as selected is told, and the loop stops there. If the sheet cannot be shown, neither
    // happens and the caller gets null.
    auto sheet = std::make_shared<KSActivitySheetViewController>(
        items, activities,
        [activities, completion = std::move(completion)](
            const std::optional<std::string>& type, bool completed, const KSActivityItems& returned,
            const std::optional<KSError>& error) {
            if (completion)
                completion(type, completed, returned, error);
            for (const auto& activity : activities)
                if (activity->selected()) {
                    activity->handleActivityDidSelect();
                    break;
                }
        });
    if (!sheet->showFromViewControllerTargetView(*viewController, popTargetView))
        return nullptr;
    return sheet;
}
