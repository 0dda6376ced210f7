/*
 * Gathers a join condition, a link type and two options in a table, then builds the links in one
 * store update on a background queue. The constructor restores what was remembered for the own
 * class, the pickers and switches change the members, and the key operation checks and copies them
 * for the worker. The worker's result returns to the main queue, where finishBuild reports it.
 * Choices are remembered on going back and after a successful build, in a process-wide map keyed
 * by the own class's ID.
 */
#include "style/featureclass/TRFeatureClassLinkRelationshipBuildViewController.h"

#include <map>

#include "browser/tree/TRItemPickerPanelController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/featureclass/TRFeatureClassConditionRows.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"

using platform::IndexPath;
using platform::TableView;

namespace {

using LinkConfiguration = TRFeatureClassLinkRelationshipBuildConfiguration;

constexpr const char* kLinkTypeCellID = "buildlink.type";

std::string linkLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Created on first use and never deleted, so no destructor runs on it at process exit. There is no
// lock, so access has to stay on one thread.
std::map<uint64_t, std::shared_ptr<LinkConfiguration>>& linkConfigurations() {
    static auto* configurations = new std::map<uint64_t, std::shared_ptr<LinkConfiguration>>();
    return *configurations;
}

// A type without a localized name gives an empty string.
std::string linkTypeName(int32_t linkType) {
    return TRLocalizedNameOfLinkType(uint64_t(linkType)).value_or("");
}

// Indexed by the condition row constants and by the presence check in onClickKeyOperation: 0 own
// field, 1 target class, 2 target field. A change of order must be made in all of these places.
const char* const kLinkConditionTitles[] = {"BuilLink_Condition_OwnField_TT",
                                            "BuilLink_Condition_TargetClass_TT",
                                            "BuilLink_Condition_TargetField_TT"};

} // namespace

// Answers nil when nothing was remembered. The result is the stored object itself, not a copy, so
// a change made through it would be seen by the next reader.
std::shared_ptr<LinkConfiguration>
LinkConfiguration::configurationOfFeatureClassID(uint64_t featureClassID) {
    auto found = linkConfigurations().find(featureClassID);
    return found == linkConfigurations().end() ? nullptr : found->second;
}

// An earlier entry for the same class is replaced as a whole.
void LinkConfiguration::setConfigurationForFeatureClassID(
    std::shared_ptr<LinkConfiguration> configuration, uint64_t featureClassID) {
    linkConfigurations()[featureClassID] = std::move(configuration);
}

void LinkConfiguration::removeAllConfigurationsForTesting() {
    linkConfigurations().clear();
}

TRFeatureClassLinkRelationshipBuildViewController::
    TRFeatureClassLinkRelationshipBuildViewController(
        std::shared_ptr<TRUserFeatureClass> featureClass)
    : featureClass_(std::move(featureClass)) {
    setTitle(linkLocalized("BuilLink_Title"));
    // Without a class or a remembered entry the members keep their defaults: no condition, link
    // type 4 and both options off.
    if (!featureClass_)
        return;
    auto remembered = LinkConfiguration::configurationOfFeatureClassID(featureClass_->itemID());
    if (!remembered)
        return;
    // Only IDs are remembered, so each object is looked up again. One that is no longer found
    // stays null, and its row shows no value.
    ownProperty_ = TRFeatureClassPropertyOfID(featureClass_, remembered->ownPropertyID);
    if (remembered->targetFeatureClassID)
        targetFeatureClass_ = TRUserFeatureClassManager::sharedManager().featureClassOfID(
            remembered->targetFeatureClassID);
    // A field is searched only within its class, so when the target class is not found the target
    // field stays empty as well.
    if (targetFeatureClass_)
        targetProperty_ =
            TRFeatureClassPropertyOfID(targetFeatureClass_, remembered->targetPropertyID);
    linkType_ = remembered->linkType;
    clearLinksToTarget_ = remembered->clearLinksToTarget;
    reverseLinkDirection_ = remembered->reverseLinkDirection;
}

void TRFeatureClassLinkRelationshipBuildViewController::saveConfiguration() {
    if (!featureClass_)
        return;
    // A new object each time, so a configuration handed out earlier is not changed by this save.
    auto configuration = std::make_shared<LinkConfiguration>();
    // A choice not made is stored as 0, which the constructor's lookups read as none.
    configuration->ownPropertyID = ownProperty_ ? ownProperty_->propertyID() : 0;
    configuration->targetFeatureClassID = targetFeatureClass_ ? targetFeatureClass_->itemID() : 0;
    configuration->targetPropertyID = targetProperty_ ? targetProperty_->propertyID() : 0;
    configuration->linkType = linkType_;
    configuration->clearLinksToTarget = clearLinksToTarget_;
    configuration->reverseLinkDirection = reverseLinkDirection_;
    LinkConfiguration::setConfigurationForFeatureClassID(configuration, featureClass_->itemID());
}

void TRFeatureClassLinkRelationshipBuildViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // The rows carry their edit image and checkmark as editing accessories, so the table stays in
    // editing mode for them to show. The editing style and indent overrides below remove the other
    // signs of that mode.
    setTableViewEditingAnimated(true, false);
}

std::optional<std::string>
TRFeatureClassLinkRelationshipBuildViewController::titleForKeyOperationButton() const {
    return linkLocalized("BuilLink_Action_Title");
}

void TRFeatureClassLinkRelationshipBuildViewController::onClickBackOperation() {
    TRBasicTableViewController::onClickBackOperation();
    // Going back keeps the choices even when nothing was built, or when only part of the condition
    // is set.
    saveConfiguration();
}

// ---- Choices ----

void TRFeatureClassLinkRelationshipBuildViewController::setOwnProperty(
    const std::shared_ptr<TRPropertyItem>& property) {
    ownProperty_ = property;
    reloadRows({IndexPath{kConditionSection, kOwnFieldRow}});
}

void TRFeatureClassLinkRelationshipBuildViewController::didPickTargetFeatureClassItem(
    const std::shared_ptr<TRItem>& item) {
    auto picked = TRFeatureClassAcceptTargetPick(
        item, *this, "TRFeatureClassLinkRelationshipBuildViewController");
    // A refused pick changes nothing. Picking the same class again must also stop here, or the
    // reset below would drop a target field that still fits.
    if (!picked || (targetFeatureClass_ && targetFeatureClass_->itemID() == picked->itemID()))
        return;
    targetFeatureClass_ = picked;
    // The field chosen before belongs to the old class, so it goes when the class changes, and
    // both rows are redrawn.
    targetProperty_ = nullptr;
    reloadRows({IndexPath{kConditionSection, kTargetClassRow},
                IndexPath{kConditionSection, kTargetFieldRow}});
}

void TRFeatureClassLinkRelationshipBuildViewController::setTargetProperty(
    const std::shared_ptr<TRPropertyItem>& property) {
    targetProperty_ = property;
    reloadRows({IndexPath{kConditionSection, kTargetFieldRow}});
}

void TRFeatureClassLinkRelationshipBuildViewController::setLinkType(int32_t linkType) {
    // The rows are collected before linkType_ changes, because the loop needs the old type to find
    // the row that loses its checkmark. With the types 1 and 4, going from 4 to 1 reloads rows 1
    // and 0, while picking 4 again reloads row 1 alone.
    std::vector<IndexPath> rows;
    for (size_t i = 0; i < supporttedLinkTypes_.size(); ++i)
        if (supporttedLinkTypes_[i] == linkType || supporttedLinkTypes_[i] == linkType_)
            rows.push_back(IndexPath{kLinkTypeSection, int64_t(i)});
    linkType_ = linkType;
    reloadRows(rows);
}

void TRFeatureClassLinkRelationshipBuildViewController::setReverseLinkDirection(bool reverse) {
    // No row reload is needed, since the switch's block in optionCell rewrites its own subtitle.
    reverseLinkDirection_ = reverse;
}

// ---- Table ----

int64_t TRFeatureClassLinkRelationshipBuildViewController::numberOfSectionsInTableView(TableView&) {
    return 3;
}

int64_t
TRFeatureClassLinkRelationshipBuildViewController::tableViewNumberOfRowsInSection(TableView&,
                                                                                  int64_t section) {
    switch (section) {
    case kConditionSection:
        return 3;
    case kLinkTypeSection:
        return int64_t(supporttedLinkTypes_.size());
    case kOptionSection:
        // Row 0 is the clearing of links and row 1 the reversed direction, as optionCell tells
        // them apart.
        return 2;
    default:
        return 0;
    }
}

std::optional<std::string>
TRFeatureClassLinkRelationshipBuildViewController::tableViewTitleForHeaderInSection(
    TableView&, int64_t section) {
    switch (section) {
    case kConditionSection:
        return linkLocalized("BuilLink_Condition_Section_Header");
    case kLinkTypeSection:
        return linkLocalized("BuilLink_LinkType_Section_Header");
    case kOptionSection:
        return linkLocalized("BuilLink_Option_Section_Header");
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
TRFeatureClassLinkRelationshipBuildViewController::tableViewTitleForFooterInSection(
    TableView&, int64_t section) {
    if (section == kConditionSection)
        return linkLocalized("BuilLink_Condition_Section_Footer");
    // The footer names types 1 and 4 by fixed numbers, not from supporttedLinkTypes_, so a change
    // to that list has to be carried over here.
    if (section == kLinkTypeSection)
        return KSFormat(linkLocalized("BuilLink_LinkType_Section_Footer"), linkTypeName(1),
                        linkTypeName(4));
    return std::nullopt;
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassLinkRelationshipBuildViewController::tableViewCellForRowAtIndexPath(
    TableView& tableView, IndexPath indexPath) {
    switch (indexPath.section) {
    case kConditionSection:
        return conditionCell(tableView, indexPath.row);
    case kLinkTypeSection:
        return linkTypeCell(tableView, indexPath.row);
    // With three sections in the table, only the option section reaches the default.
    default:
        return optionCell(indexPath.row);
    }
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassLinkRelationshipBuildViewController::conditionCell(TableView& tableView,
                                                                 int64_t row) {
    // Stays empty for a part not chosen yet, so the row shows its title alone.
    std::string value;
    if (row == kOwnFieldRow && ownProperty_)
        value = ownProperty_->name();
    else if (row == kTargetClassRow && targetFeatureClass_)
        value = targetFeatureClass_->title().value_or("");
    else if (row == kTargetFieldRow && targetProperty_)
        value = targetProperty_->name();
    // The row indexes the title array without a check, so it must be 0 to 2, which the row count
    // of this section ensures.
    return TRFeatureClassConditionCell(tableView, linkLocalized(kLinkConditionTitles[row]), value);
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassLinkRelationshipBuildViewController::linkTypeCell(TableView& tableView, int64_t row) {
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kLinkTypeCellID));
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(kLinkTypeCellID);
    // A row beyond the list throws here, so the row count must keep following the list's size.
    const int32_t type = supporttedLinkTypes_.at(size_t(row));
    cell->textLabel()->setText(linkTypeName(type));
    // Set for both cases, as a recycled cell may still carry the checkmark of another row.
    cell->setEditingAccessoryViewOfType(type == linkType_ ? TRSimpleCellAccessoryTypeCheckmark
                                                          : TRSimpleCellAccessoryTypeSpacer);
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassLinkRelationshipBuildViewController::optionCell(int64_t row) {
    // The switch blocks hold the screen weakly, so a cell that outlives it does not keep it alive.
    // A late change then does nothing.
    std::weak_ptr<TRFeatureClassLinkRelationshipBuildViewController> weak =
        selfAs<TRFeatureClassLinkRelationshipBuildViewController>();
    // Option cells are made anew rather than dequeued, so each switch keeps the block of its own
    // option.
    if (row == 0)
        return TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
            linkLocalized("BuilLink_Option_ClearLinkTo_TT"),
            linkLocalized("BuilLink_Option_ClearLinkTo_MSG"), clearLinksToTarget_,
            [weak](TRSwitchCell&, bool on, bool*) {
                if (auto self = weak.lock())
                    self->setClearLinksToTarget(on);
            });
    // Shared by the first display and the switch's block, so the subtitle is chosen the same way
    // in both: on reads from the target, off reads to the target.
    auto subtitleOf = [](bool on) {
        return linkLocalized(on ? "BuilLink_Option_DicectionReverse_MSG_FromTarget"
                                : "BuilLink_Option_DicectionReverse_MSG_ToTarget");
    };
    return TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
        linkLocalized("BuilLink_Option_DicectionReverse_TT"), subtitleOf(reverseLinkDirection_),
        reverseLinkDirection_, [weak, subtitleOf](TRSwitchCell& cell, bool on, bool*) {
            auto self = weak.lock();
            if (!self)
                return;
            self->setReverseLinkDirection(on);
            // The text is changed in place, which leaves the switch the user has just moved
            // undisturbed by a row reload.
            if (cell.detailTextLabel())
                cell.detailTextLabel()->setText(subtitleOf(on));
        });
}

platform::TableViewCellEditingStyle
TRFeatureClassLinkRelationshipBuildViewController::tableViewEditingStyleForRowAtIndexPath(
    TableView&, IndexPath) {
    // Keeps delete and insert controls off the rows while the table is in editing mode.
    return platform::TableViewCellEditingStyle::None;
}

bool TRFeatureClassLinkRelationshipBuildViewController::
    tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&, IndexPath) {
    return false;
}

void TRFeatureClassLinkRelationshipBuildViewController::tableViewDidSelectRowAtIndexPath(
    TableView& tableView, IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.section == kLinkTypeSection) {
        setLinkType(supporttedLinkTypes_.at(size_t(indexPath.row)));
        return;
    }
    // Option rows are changed by their switches, so a tap on the row itself only deselects it.
    if (indexPath.section != kConditionSection)
        return;
    if (indexPath.row == kOwnFieldRow)
        showOwnFieldPicker();
    else if (indexPath.row == kTargetClassRow)
        showTargetClassPicker();
    else if (indexPath.row == kTargetFieldRow)
        showTargetFieldPicker();
}

void TRFeatureClassLinkRelationshipBuildViewController::showOwnFieldPicker() {
    std::weak_ptr<TRFeatureClassLinkRelationshipBuildViewController> weak =
        selfAs<TRFeatureClassLinkRelationshipBuildViewController>();
    // No field is excluded here, even when the own class is also the target. The target field
    // picker is the one that marks a clash.
    auto panel = TRFeatureClassFieldPickerPanel(
        linkLocalized("BuilLink_Condition_OwnField_Picker_Title"),
        linkLocalized("BuilLink_Condition_OwnField_Picker_Footer"), featureClass_, nullptr,
        [weak](const std::shared_ptr<TRPropertyItem>& property) {
            if (auto self = weak.lock())
                self->setOwnProperty(property);
        });
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRFeatureClassLinkRelationshipBuildViewController::showTargetClassPicker() {
    std::weak_ptr<TRFeatureClassLinkRelationshipBuildViewController> weak =
        selfAs<TRFeatureClassLinkRelationshipBuildViewController>();
    auto panel = std::make_shared<TRItemPickerPanelController>(
        linkLocalized("FeatureClassPicker_TT"),
        linkLocalized("BuilLink_Condition_TargetClass_Picker_Tips"), TRItemTypeFeatureClass,
        std::nullopt, targetFeatureClass_,
        [weak](const std::shared_ptr<TRItem>& item) {
            // The pick is not stored directly: didPickTargetFeatureClassItem may refuse it, and it
            // clears the target field when the class changes.
            if (auto self = weak.lock())
                self->didPickTargetFeatureClassItem(item);
        },
        nullptr);
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRFeatureClassLinkRelationshipBuildViewController::showTargetFieldPicker() {
    // The field list comes from the target class, so that has to be chosen first.
    if (!targetFeatureClass_) {
        showAlertWithTitleMessage(
            linkLocalized("BuilLink_Condition_TargetField_Alert_NoClass_TT"),
            linkLocalized("BuilLink_Condition_TargetField_Alert_NoClass_MSG"));
        return;
    }
    std::weak_ptr<TRFeatureClassLinkRelationshipBuildViewController> weak =
        selfAs<TRFeatureClassLinkRelationshipBuildViewController>();
    // A field joined to itself would match each item with itself, so within one class the own
    // field is passed as the excluded one. If own and target class both have ID 7 and the own
    // field has ID 3, field 3 is shown as already set. With different classes, or no own field
    // yet, nothing is marked.
    const bool sameClass = targetFeatureClass_->itemID() == featureClass_->itemID();
    auto panel = TRFeatureClassFieldPickerPanel(
        linkLocalized("BuilLink_Condition_TargetField_Picker_Title"),
        linkLocalized("BuilLink_Condition_TargetField_Picker_Footer"), targetFeatureClass_,
        sameClass ? ownProperty_ : nullptr,
        [weak](const std::shared_ptr<TRPropertyItem>& property) {
            if (auto self = weak.lock())
                self->setTargetProperty(property);
        });
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// ---- Build ----

void TRFeatureClassLinkRelationshipBuildViewController::onClickKeyOperation() {
    // Same order as kLinkConditionTitles, so the index of the first gap also names it. With an own
    // field but no target class, the target field is empty too, yet the alert names only index 1,
    // the target class.
    const bool present[] = {ownProperty_ != nullptr, targetFeatureClass_ != nullptr,
                            targetProperty_ != nullptr};
    for (size_t i = 0; i < 3; ++i)
        if (!present[i]) {
            showAlertWithTitleMessage(
                linkLocalized("BuilLink_Alert_Miss_Condition_TT"),
                KSFormat(linkLocalized("BuilLink_Alert_Miss_Condition_MSG_Fmt"),
                         linkLocalized(kLinkConditionTitles[i])));
            return;
        }
    // A strong pointer this time: the worker uses the cancel flag and progress block taken from
    // the screen, so the screen must live until the build ends.
    auto self = selfAs<TRFeatureClassLinkRelationshipBuildViewController>();
    if (!self || !featureClass_)
        return;
    showProgressWithTitleCancelButtonAnimated(linkLocalized("BuilLink_Building_Progress_Title"),
                                              true, true);
    // The worker gets copies and so never reads the screen's members, which belong to the main
    // thread.
    auto featureClass = featureClass_, target = targetFeatureClass_;
    auto own = ownProperty_, targetProperty = targetProperty_;
    const uint32_t linkType = uint32_t(linkType_);
    const bool clear = clearLinksToTarget_, reverse = reverseLinkDirection_;
    KSQuitFlag* quit = pointerOfDidClickCancel();
    KSProgressBlock progress = updateProgressBlock();
    // The block is mutable so that it can move self on to the main queue at its end.
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([self, quit, progress, featureClass, target, own, targetProperty, linkType, clear,
                 reverse]() mutable {
            BuildResult result;
            KSError error;
            // The cancel flag goes straight to the link builder, while the update itself gets none
            // and the flag it hands to the block is ignored. The captures by reference rely on the
            // block running before this call returns.
            result.committed = TRUserDataDAO::updateWithQuitBlock(
                nullptr, &error, [&](TRUserDataDAO& dao, KSQuitFlag*, KSError* e) {
                    return dao
                        .buildLinkRelationshipOfTypeFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyClearLinksToTargetReverseLinkDirectionOnProgressLinkCountQuit(
                            linkType, featureClass, target, own, targetProperty, clear, reverse,
                            progress, &result.linkCount, quit, e);
                });
            // A cancel counts only if nothing was committed, so a tap that comes after the commit
            // is still reported as success. An update that fails after a cancel request is taken
            // as cancelled and is not logged.
            result.cancelled = !result.committed && KSQuitRequested(quit);
            if (!result.committed && !result.cancelled)
                KSLogError("Links not built: %@", error.description());
            // Moving self leaves the worker without a reference, so if this was the last one the
            // screen is destroyed on the main queue.
            platform::DispatchQueue::main()->async(
                [self = std::move(self), result] { self->finishBuild(result); });
        });
}

void TRFeatureClassLinkRelationshipBuildViewController::finishBuild(const BuildResult& result) {
    // Comes before every return, or a cancelled or failed build would leave the busy screen up.
    hideAllBusyScreenAnimated(true);
    // A cancelled build shows no message and stays on the screen with the choices as they were.
    if (result.cancelled)
        return;
    if (!result.committed) {
        showAlertWithTitleMessage(linkLocalized("Common_Error_TT"),
                                  linkLocalized("Common_Error_MSG"));
        return;
    }
    // Reached only after a commit, so observers are not told of links that were rolled back.
    postNotificationForDidEditItemOnMapOperation(featureClass_, TROnMapOperationNone);
    std::string from = featureClass_->title().value_or("");
    std::string to = targetFeatureClass_ ? targetFeatureClass_->title().value_or("") : "";
    // The message names the classes in link direction: with own class A and target B, a reversed
    // build names B first and then A.
    if (reverseLinkDirection_)
        std::swap(from, to);
    std::weak_ptr<TRFeatureClassLinkRelationshipBuildViewController> weak =
        selfAs<TRFeatureClassLinkRelationshipBuildViewController>();
    KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
        linkLocalized("BuilLink_Building_Succeed_TT"),
        KSFormat(linkLocalized("BuilLink_Building_Succeed_MSG"),
                 KSFormat("%llu", (unsigned long long)result.linkCount), from, to),
        [weak] {
            if (auto self = weak.lock()) {
                // Saving and leaving wait for the alert to complete. If the screen is gone by
                // then, neither happens.
                self->saveConfiguration();
                self->popViewControllerAnimated(true);
            }
        },
        this);
}

void TRFeatureClassLinkRelationshipBuildViewController::reloadRows(
    const std::vector<IndexPath>& paths) {
    // Without a table there is nothing to redraw, and the cells read the members when they are
    // made.
    if (auto* table = tableView(); table && !paths.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation(paths, platform::TableViewRowAnimation::None);
}
