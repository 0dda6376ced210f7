/*
 * Lets the user choose a feature class and three options, then applies them to a fixed list of
 * items. Choices live in members and are mirrored to the settings, from which the next screen
 * starts. Applying copies the choices, runs the store update on a background queue and returns to
 * the main queue with one result object. There the outcome is settled: styles are copied to the
 * items and a change is announced, or the earlier class IDs are put back. One flag spans the whole
 * run and blocks a second start.
 */
#include "style/featureclass/TRFeatureClassApplyViewController.h"

#include "browser/cells/TRItemCell.h"
#include "browser/tree/TRItemPickerPanelController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::TableView;

namespace {

// The two forms of the class row use different cell types, so each has its own reuse identifier
// and a dequeued cell fits its cast.
constexpr const char* kApplyClassCellID = "apply.class";
constexpr const char* kApplyNoClassCellID = "apply.noclass";

std::string applyLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

// Members are filled directly, not through the setters, which would write the same values straight
// back to the settings. A last ID of 0 means no class was picked before; featureClass_ then stays
// null and the row shows its placeholder.
TRFeatureClassApplyViewController::TRFeatureClassApplyViewController(ItemList items)
    : items_(std::move(items)) {
    auto& settings = TRSettingsDAO::sharedDAO();
    if (uint64_t lastID = settings.lastPickedFeatureClassID())
        featureClass_ = TRUserFeatureClassManager::sharedManager().featureClassOfID(lastID);
    removeOriginalTags_ = settings.featureClassApplyOpt_removeExistingTags();
    binding_ = settings.featureClassApplyOpt_bindAsAssociated();
    applyTitle_ = settings.featureClassApplyOpt_applyTitle();
    setTitle(applyLocalized("FeatureClass_Apply_Option_Title"));
}

// The screen has to be owned by a shared_ptr, because its blocks and the apply run get their
// references through selfAs.
std::shared_ptr<TRFeatureClassApplyViewController>
TRFeatureClassApplyViewController::controllerWithItems(ItemList items) {
    return std::make_shared<TRFeatureClassApplyViewController>(std::move(items));
}

// Member and setting change together, so a switch flipped here is kept even if the user leaves
// without applying. The two setters below work the same way.
void TRFeatureClassApplyViewController::setRemoveOriginalTags(bool remove) {
    removeOriginalTags_ = remove;
    TRSettingsDAO::sharedDAO().setFeatureClassApplyOpt_removeExistingTags(remove);
}

void TRFeatureClassApplyViewController::setBinding(bool binding) {
    binding_ = binding;
    TRSettingsDAO::sharedDAO().setFeatureClassApplyOpt_bindAsAssociated(binding);
}

void TRFeatureClassApplyViewController::setApplyTitle(bool applyTitle) {
    applyTitle_ = applyTitle;
    TRSettingsDAO::sharedDAO().setFeatureClassApplyOpt_applyTitle(applyTitle);
}

// Two or more items get a panel, and so does a single category, since it can stand for many items.
// One plain item or an empty list runs without a panel, and so without a way to cancel.
bool TRFeatureClassApplyViewController::needsProgressPanel() const {
    if (items_.size() > 1)
        return true;
    return items_.size() == 1 && dynamic_cast<const TRUserCategory*>(items_[0].get()) != nullptr;
}

void TRFeatureClassApplyViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
}

std::optional<std::string> TRFeatureClassApplyViewController::titleForKeyOperationButton() const {
    return applyLocalized("FeatureClass_Apply_Option_Act");
}

// ---- Table ----

int64_t TRFeatureClassApplyViewController::numberOfSectionsInTableView(TableView&) {
    return 3;
}

int64_t TRFeatureClassApplyViewController::tableViewNumberOfRowsInSection(TableView&,
                                                                          int64_t section) {
    // The two rows of the during section are binding and title; optionCell tells them apart by
    // row, so this count and its branches must change together.
    return section == kDuringSection ? 2 : 1;
}

std::optional<std::string>
TRFeatureClassApplyViewController::tableViewTitleForHeaderInSection(TableView&, int64_t section) {
    switch (section) {
    case kPickClassSection:
        return applyLocalized("FeatureClass_Apply_Option_Header_PickClass");
    case kBeforeSection:
        return applyLocalized("FeatureClass_Apply_Option_Header_Before");
    case kDuringSection:
        return applyLocalized("FeatureClass_Apply_Option_Header_During");
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
TRFeatureClassApplyViewController::tableViewTitleForFooterInSection(TableView&, int64_t section) {
    if (section == kPickClassSection)
        return applyLocalized("FeatureClass_Apply_Option_Footer_PickClass");
    return std::nullopt;
}

// Sections other than the class section hold only switches, which optionCell picks by section and
// row.
std::shared_ptr<platform::TableViewCell>
TRFeatureClassApplyViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                  IndexPath indexPath) {
    if (indexPath.section == kPickClassSection)
        return featureClassCell(tableView);
    return optionCell(indexPath);
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassApplyViewController::featureClassCell(TableView& tableView) {
    // Without a class the row shows a centred, greyed hint, yet keeps the edit accessory because
    // tapping it still opens the picker.
    if (!featureClass_) {
        auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
            tableView.dequeueReusableCellWithIdentifier(kApplyNoClassCellID));
        if (!cell)
            cell = std::make_shared<TRSimpleCell>(kApplyNoClassCellID);
        cell->textLabel()->setText(applyLocalized("FeatureClass_Apply_Option_NoPickedClass"));
        cell->textLabel()->setTextAlignment(platform::TextAlignment::Center);
        cell->textLabel()->setTextColor(
            TRUIResourceManager::currentScheme().cellDisabledTitleColor());
        cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TRItemCell>(
        tableView.dequeueReusableCellWithIdentifier(kApplyClassCellID));
    if (!cell)
        cell = std::make_shared<TRItemCell>(kApplyClassCellID, nullptr);
    cell->setItem(featureClass_);
    // After the item, which picks the accessory of its kind.
    cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassApplyViewController::optionCell(IndexPath indexPath) {
    // The switch blocks hold the screen weakly: the screen's table shows the cells that own them,
    // so strong references could form a cycle. The cells are built anew on each call and take
    // their state from the members, so a rebuilt row shows the current choice.
    std::weak_ptr<TRFeatureClassApplyViewController> weak =
        selfAs<TRFeatureClassApplyViewController>();
    if (indexPath.section == kBeforeSection)
        return TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
            applyLocalized("FeatureClass_DeleteOrginTag_TT"), std::nullopt, removeOriginalTags_,
            [weak](TRSwitchCell&, bool on, bool*) {
                if (auto self = weak.lock())
                    self->setRemoveOriginalTags(on);
            });
    // Only the during section gets this far: row 0 is binding, any other row is the title switch.
    if (indexPath.row == 0)
        return TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
            applyLocalized("FeatureClass_Apply_Option_Associate_TT"),
            applyLocalized("FeatureClass_Apply_Option_Associate_MSG"), binding_,
            [weak](TRSwitchCell&, bool on, bool*) {
                if (auto self = weak.lock())
                    self->setBinding(on);
            });
    return TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
        applyLocalized("FeatureClass_Apply_Option_ApplyTitle_TT"),
        applyLocalized("FeatureClass_Apply_Option_ApplyTitle_MSG"), applyTitle_,
        [weak](TRSwitchCell&, bool on, bool*) {
            if (auto self = weak.lock())
                self->setApplyTitle(on);
        });
}

void TRFeatureClassApplyViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                         IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    // Taps on option rows are merely deselected; those values change through the switches.
    if (indexPath.section == kPickClassSection && indexPath.row == 0)
        showFeatureClassPicker();
}

void TRFeatureClassApplyViewController::showFeatureClassPicker() {
    std::weak_ptr<TRFeatureClassApplyViewController> weak =
        selfAs<TRFeatureClassApplyViewController>();
    // The current class, possibly null, is passed along to the picker, and the choice comes back
    // through the block, which does nothing once this screen is gone.
    auto panel = std::make_shared<TRItemPickerPanelController>(
        applyLocalized("FeatureClassPicker_TT"), applyLocalized("FeatureClass_Choose2Apply_Tips"),
        TRItemTypeFeatureClass, std::nullopt, featureClass_,
        [weak](const std::shared_ptr<TRItem>& item) {
            if (auto self = weak.lock())
                self->didPickFeatureClassItem(item);
        },
        nullptr);
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRFeatureClassApplyViewController::didPickFeatureClassItem(
    const std::shared_ptr<TRItem>& item) {
    // An item of another kind, or null, is logged and dropped, leaving the earlier class and the
    // saved ID as they were.
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item);
    if (!featureClass) {
        ks_detail::expectationFailed("[item isKindOfClass:[TRUserFeatureClass class]]",
                                     __PRETTY_FUNCTION__, "TRFeatureClassApplyViewController",
                                     __LINE__);
        return;
    }
    featureClass_ = featureClass;
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(featureClass->itemID());
    // The row is reloaded rather than edited in place, because going from no class to a class also
    // changes the cell type.
    if (auto* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{kPickClassSection, 0}},
                                                      platform::TableViewRowAnimation::None);
}

// ---- Apply ----

void TRFeatureClassApplyViewController::onClickKeyOperation() {
    if (applying_)
        return;
    if (!featureClass_) {
        showAlertWithTitleMessage(std::nullopt,
                                  applyLocalized("FeatureClass_Apply_Option_No_Class_Alert_TT"));
        return;
    }
    // Checked before applying_ is set, so this early return cannot leave the screen locked.
    auto self = selfAs<TRFeatureClassApplyViewController>();
    if (!self)
        return;
    const bool withPanel = needsProgressPanel();
    // Set before the work is queued, so a second tap is ignored even when no panel covers the
    // screen. finishApply clears it on every outcome.
    applying_ = true;
    if (withPanel)
        showProgressWithTitleCancelButtonAnimated(
            KSFormat(applyLocalized("MyMap_Updating_Item_TT"), int(items_.size())), true, true);
    // The panel keeps the user from changing the choices meanwhile; the
    // worker still reads its own copies, never the screen's members.
    auto items = items_;
    auto featureClass = featureClass_;
    const bool binding = binding_, removeTags = removeOriginalTags_, applyTitle = applyTitle_;
    // Null without a panel, as there is then no cancel button to raise the flag. The worker's
    // strong self keeps the screen alive while this pointer is in use.
    KSQuitFlag* quit = withPanel ? pointerOfDidClickCancel() : nullptr;
    // Class IDs are noted before the worker starts, so that finishApply can restore them if the
    // update does not commit. A shortcut is replaced by its origin item, which is the one carrying
    // the class; a missing origin or an item without a class is skipped by the cast.
    std::vector<std::pair<std::shared_ptr<TRItem>, uint64_t>> classesBefore;
    for (const auto& given : items_) {
        std::shared_ptr<TRItem> item = given;
        if (auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(given))
            item = shortcut->originItem();
        if (auto* classified = dynamic_cast<TRClassifiedItem*>(item.get()))
            classesBefore.emplace_back(item, classified->associatedClassID());
    }
    std::weak_ptr<TRFeatureClassApplyViewController> weak = self;
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([self, weak, quit, withPanel, items, featureClass, binding, removeTags, applyTitle,
                 classesBefore = std::move(classesBefore)]() mutable {
            ApplyResult result;
            result.classesBefore = std::move(classesBefore);
            KSError error;
            KSProgressBlock progress;
            // The store's progress is scaled to its share of the bar, so a value of 1 from the
            // store shows as kStoreProgressShare. Without a panel the block stays empty.
            if (withPanel)
                progress = [weak](float value) {
                    if (auto screen = weak.lock())
                        screen->updateProgress(value * kStoreProgressShare);
                };
            // The inner block fills the sets and style values in result by reference, while the
            // return value alone tells whether they were committed.
            result.committed = TRUserDataDAO::updateWithQuitBlock(
                quit, &error, [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* e) {
                    return dao
                        .updateItemsFromRootItemsUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToStyleChangedByValuesQuit(
                            items, featureClass, binding, removeTags, applyTitle, progress,
                            &result.changedItemIDs, nullptr, &result.changedAndShownItemIDs,
                            &result.styleChanges, runnerQuit, e);
                });
            // A commit wins over a late cancel: if the user cancels but the update still commits,
            // the run counts as a success. An uncommitted run with the flag raised is a cancel and
            // is not logged; any other uncommitted run is a failure.
            result.cancelled = !result.committed && withPanel && KSQuitRequested(quit);
            if (!result.committed && !result.cancelled)
                KSLogError("Feature class not applied: %@", error.description());
            // Handed over whole: the screen must not die on this thread.
            platform::DispatchQueue::main()->async(
                [self = std::move(self), result = std::move(result), withPanel] {
                    self->finishApply(result, withPanel);
                });
        });
}

void TRFeatureClassApplyViewController::finishApply(const ApplyResult& result,
                                                    bool withProgressPanel) {
    // Cleared first, so that after a cancel or an error the user can start again from the same
    // screen.
    applying_ = false;
    // Applies to cancel and failure alike: the in-memory items get back the class IDs noted before
    // the run, to agree with a store that kept nothing.
    if (!result.committed)
        for (const auto& [item, classID] : result.classesBefore)
            if (auto* classified = dynamic_cast<TRClassifiedItem*>(item.get()))
                classified->setAssociatedClassID(classID);
    // A cancel always had a panel, so it is hidden without a check. The screen stays open and
    // shows no alert, since the user asked for the stop.
    if (result.cancelled) {
        hideAllBusyScreenAnimated(true);
        return;
    }
    // A commit that changed nothing skips the styles and the notification but still closes the
    // screen below.
    if (result.committed && !result.changedItemIDs.empty()) {
        if (withProgressPanel)
            updateProgressTitleCancelButton(applyLocalized("MyMap_Updating_Map_TT"), false);
        // Shortcuts are resolved as they were before the run, because the changed IDs are compared
        // with the origin's ID. Say items 5 and 8 were given and only 8 changed: 5 is passed over,
        // and 8 takes its new values if styleChanges has an entry for it.
        for (const auto& given : items_) {
            std::shared_ptr<TRItem> item = given;
            if (auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(given))
                item = shortcut->originItem();
            if (!item || !result.changedItemIDs.count(item->itemID()))
                continue;
            auto styles = result.styleChanges.find(item->itemID());
            if (styles != result.styleChanges.end())
                TRApplyStyleValuesToItem(styles->second, item.get());
        }
        // Posted after the loop, so that listeners reading the given items already find the new
        // style values.
        postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
            result.changedItemIDs, nullptr, result.changedAndShownItemIDs, TROnMapOperationReload);
    }
    if (withProgressPanel)
        hideAllBusyScreenAnimated(true);
    if (result.committed) {
        popViewControllerAnimated(true);
        return;
    }
    // Reached only by an uncommitted run that was not cancelled. The panel is already hidden by
    // now, and the screen stays open with its choices intact.
    showAlertWithTitleMessage(applyLocalized("Common_Error_TT"),
                              applyLocalized("Common_Error_MSG"));
}
