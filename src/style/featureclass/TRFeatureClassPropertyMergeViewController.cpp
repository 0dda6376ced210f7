/*
 * Runs the screen on which a user sets up and starts a merge of fields from a target class into an
 * own class. Picks from the panels, the prefix input and the switches land in member fields
 * through small setters, which then refresh the affected rows. The key button checks that the
 * conditions are complete, copies the choices and runs the store transaction on a background
 * queue. The outcome comes back to the main queue, where the in-memory class is brought up to
 * date, a change notification is posted and the screen closes. Choices are remembered per own
 * class in a process-wide map, read by the constructor and written by saveConfiguration.
 */
#include "style/featureclass/TRFeatureClassPropertyMergeViewController.h"

#include <algorithm>
#include <map>

#include "browser/tree/TRItemPickerPanelController.h"
#include "detail/input/TRInputTextViewController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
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
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::TableView;

namespace {

using MergeConfiguration = TRFeatureClassPropertyMergeConfiguration;

constexpr const char* kMergePlaceholderCellID = "merge.placeholder";
constexpr const char* kMergePrefixCellID = "merge.prefix";

std::string mergeLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Holds the remembered choices, keyed by the item ID of the own class. The map is allocated once
// and deliberately never freed, so it cannot be destroyed at process exit while something still
// uses it. There is no lock, so callers must stay on one thread.
std::map<uint64_t, std::shared_ptr<MergeConfiguration>>& mergeConfigurations() {
    static auto* configurations = new std::map<uint64_t, std::shared_ptr<MergeConfiguration>>();
    return *configurations;
}

// Indexed by the row constants of the condition section: 0 own field, 1 target class, 2 target
// field. The order must match those constants, and also the presence checks made before a merge,
// which use the same index to name the missing condition.
const char* const kMergeConditionTitles[] = {"PropertyMerge_Condition_OwnField_TT",
                                             "PropertyMerge_Condition_TargetClass_TT",
                                             "PropertyMerge_Condition_TargetField_TT"};

// Compares fields by their comparable replacement rather than by pointer, so two distinct objects
// for the same field still match. A null on either side never matches, not even another null.
bool mergeSameProperty(const std::shared_ptr<TRPropertyItem>& a,
                       const std::shared_ptr<TRPropertyItem>& b) {
    return a && b && a->comparableReplacement() == b->comparableReplacement();
}

} // namespace

// Carries the outcome from the background transaction to the main queue. The worker fills it, then
// hands it over as a pointer to const, so finishMerge reads it after the writing has ended.
struct TRFeatureClassPropertyMergeViewController::MergeResult {
    bool committed = false;
    // Set when the transaction did not commit and a quit was requested. It keeps a user's cancel
    // apart from a real failure, which gets an alert.
    bool cancelled = false;
    uint64_t matchedItemCount = 0;
    TRUserDataDAO::RelationList addedRelations;
    platform::IndexSet changedItemIDs;
    platform::IndexSet changedAndShownItemIDs;
};

// Gives back the stored object itself, not a copy, or null when nothing was remembered for this
// class.
std::shared_ptr<MergeConfiguration>
MergeConfiguration::configurationOfFeatureClassID(uint64_t featureClassID) {
    auto found = mergeConfigurations().find(featureClassID);
    return found == mergeConfigurations().end() ? nullptr : found->second;
}

// Replaces an earlier entry for the same class as a whole; old and new choices are not combined.
void MergeConfiguration::setConfigurationForFeatureClassID(
    std::shared_ptr<MergeConfiguration> configuration, uint64_t featureClassID) {
    mergeConfigurations()[featureClassID] = std::move(configuration);
}

void MergeConfiguration::removeAllConfigurationsForTesting() {
    mergeConfigurations().clear();
}

// Restores the remembered choices by looking up the stored IDs again. IDs are kept instead of
// objects, so a class or field that can no longer be found simply drops out.
TRFeatureClassPropertyMergeViewController::TRFeatureClassPropertyMergeViewController(
    std::shared_ptr<TRUserFeatureClass> featureClass)
    : featureClass_(std::move(featureClass)) {
    setTitle(mergeLocalized("PropertyMerge_Title"));
    if (!featureClass_)
        return;
    auto remembered = MergeConfiguration::configurationOfFeatureClassID(featureClass_->itemID());
    if (!remembered)
        return;
    ownProperty_ = TRFeatureClassPropertyOfID(featureClass_, remembered->ownPropertyID);
    // An ID of 0 means that no target class had been chosen when the choices were saved.
    if (remembered->targetFeatureClassID)
        targetFeatureClass_ = TRUserFeatureClassManager::sharedManager().featureClassOfID(
            remembered->targetFeatureClassID);
    // The target field, the prefix and the merge list belong to the target class. Without that
    // class they are left at their defaults, while the own field restored above stays.
    if (!targetFeatureClass_)
        return;
    targetProperty_ = TRFeatureClassPropertyOfID(targetFeatureClass_, remembered->targetPropertyID);
    namePrefix_ = remembered->namePrefix;
    // Keeps the saved order and skips fields that the target class no longer yields. With saved
    // IDs 4, 9 and 12 and no field found for 9, the list becomes 4 and 12.
    for (uint64_t propertyID : remembered->propertyIDsToMerge)
        if (auto property = TRFeatureClassPropertyOfID(targetFeatureClass_, propertyID))
            propertiesToMerge_.push_back(property);
}

// Snapshots the current choices, complete or not, under the own class's ID. It is called when the
// user goes back and after a successful merge has been acknowledged, so the next screen for that
// class starts from the same picks.
void TRFeatureClassPropertyMergeViewController::saveConfiguration() {
    if (!featureClass_)
        return;
    auto configuration = std::make_shared<MergeConfiguration>();
    // A choice not yet made is stored as ID 0.
    configuration->ownPropertyID = ownProperty_ ? ownProperty_->propertyID() : 0;
    configuration->targetFeatureClassID = targetFeatureClass_ ? targetFeatureClass_->itemID() : 0;
    configuration->targetPropertyID = targetProperty_ ? targetProperty_->propertyID() : 0;
    configuration->namePrefix = namePrefix_;
    for (const auto& property : propertiesToMerge_)
        configuration->propertyIDsToMerge.push_back(property->propertyID());
    MergeConfiguration::setConfigurationForFeatureClassID(configuration, featureClass_->itemID());
}

void TRFeatureClassPropertyMergeViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // The table stays in editing mode so that the prefix row's editing accessory is shown. The two
    // editing overrides further down remove the delete control and the indentation that this mode
    // would otherwise bring.
    setTableViewEditingAnimated(true, false);
}

std::optional<std::string>
TRFeatureClassPropertyMergeViewController::titleForKeyOperationButton() const {
    return mergeLocalized("PropertyMerge_Action_Title");
}

// Leaving without merging still remembers the choices.
void TRFeatureClassPropertyMergeViewController::onClickBackOperation() {
    TRBasicTableViewController::onClickBackOperation();
    saveConfiguration();
}

// ---- Choices ----

TRFeatureClassPropertyMergeViewController::PropertyList
TRFeatureClassPropertyMergeViewController::targetProperties() const {
    // Built anew on each call from the target class's relations, skipping null relations and
    // relations without a field. Row numbers of the field section index this filtered list, not
    // the raw relations: if the second of three relations has no field, row 1 shows the third.
    PropertyList properties;
    if (targetFeatureClass_)
        for (const auto& relation : targetFeatureClass_->customPropertyRelations())
            if (relation && relation->property())
                properties.push_back(relation->property());
    return properties;
}

// Linear search using field equality instead of pointer identity, so a field restored from memory
// is recognised in a freshly built list.
bool TRFeatureClassPropertyMergeViewController::isMerged(
    const std::shared_ptr<TRPropertyItem>& property) const {
    return std::any_of(propertiesToMerge_.begin(), propertiesToMerge_.end(),
                       [&](const auto& merged) { return mergeSameProperty(merged, property); });
}

void TRFeatureClassPropertyMergeViewController::setOwnProperty(
    const std::shared_ptr<TRPropertyItem>& property) {
    ownProperty_ = property;
    reloadRows({IndexPath{kConditionSection, kOwnFieldRow}});
}

// Changing the target class discards whatever depended on the old one: the merge list, the target
// field and the prefix. The own field is kept, since it does not depend on the target.
void TRFeatureClassPropertyMergeViewController::didPickTargetFeatureClassItem(
    const std::shared_ptr<TRItem>& item) {
    auto picked =
        TRFeatureClassAcceptTargetPick(item, *this, "TRFeatureClassPropertyMergeViewController");
    // Picking the current class again is a no-op, so it does not wipe the switches or a prefix the
    // user has edited.
    if (!picked || (targetFeatureClass_ && targetFeatureClass_->itemID() == picked->itemID()))
        return;
    propertiesToMerge_.clear();
    targetFeatureClass_ = picked;
    targetProperty_ = nullptr;
    // Proposes the class title plus an underscore as the prefix: a class titled City gives City_.
    // A class without a title gives just the underscore.
    namePrefix_ = picked->title().value_or("") + "_";
    auto* table = tableView();
    if (!table)
        return;
    // The members above must already hold the new target here, because the table asks for row
    // counts and cells during the update. The batch applies the row and section reloads together.
    table->beginUpdates();
    table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{kConditionSection, kTargetClassRow},
                                                   IndexPath{kConditionSection, kTargetFieldRow}},
                                                  platform::TableViewRowAnimation::None);
    // The field section needs a reload as a whole since its row count can change, for example from
    // one placeholder row to five field rows. The option row changes from placeholder to prefix as
    // well.
    table->reloadSectionsWithRowAnimation({kOptionSection, kPropertySection},
                                          platform::TableViewRowAnimation::None);
    table->endUpdates();
    updateSelectAllButtonStatusInSection(kPropertySection);
}

void TRFeatureClassPropertyMergeViewController::setTargetProperty(
    const std::shared_ptr<TRPropertyItem>& property) {
    targetProperty_ = property;
    reloadRows({IndexPath{kConditionSection, kTargetFieldRow}});
}

// An empty string and no value are stored as different states, although the row shows both as
// empty text.
void TRFeatureClassPropertyMergeViewController::setNamePrefix(
    const std::optional<std::string>& prefix) {
    namePrefix_ = prefix;
    // Without a target class the option row is a placeholder that does not show the prefix, so
    // there is nothing to refresh.
    if (targetFeatureClass_)
        reloadRows({IndexPath{kOptionSection, 0}});
}

// Called by a field row's switch. The row itself is not reloaded, because the switch already shows
// its new state; the header's select-all button is refreshed instead.
void TRFeatureClassPropertyMergeViewController::setPropertyAtIndexMerged(uint64_t index,
                                                                         bool merged) {
    const PropertyList properties = targetProperties();
    // The list may be shorter than when the switch was made, so an index beyond it is rejected
    // before it is used.
    if (!KSExpect(index < properties.size()))
        return;
    const auto& property = properties[size_t(index)];
    // Turning on a field already in the list adds no duplicate, and turning off an absent one
    // removes nothing. Newly added fields go to the end, so the list follows the order of
    // switching rather than the order of the rows.
    if (merged && !isMerged(property))
        propertiesToMerge_.push_back(property);
    else if (!merged)
        propertiesToMerge_.erase(
            std::remove_if(propertiesToMerge_.begin(), propertiesToMerge_.end(),
                           [&](const auto& p) { return mergeSameProperty(p, property); }),
            propertiesToMerge_.end());
    updateSelectAllButtonStatusInSection(kPropertySection);
}

// ---- Select-all ----

bool TRFeatureClassPropertyMergeViewController::showSelectAllButtonInHeaderForSection(
    int64_t section) {
    return section == kPropertySection;
}

// Hidden while there are no fields to choose, which covers both a missing target class and a
// target class without usable fields.
bool TRFeatureClassPropertyMergeViewController::selectAllButtonHiddenInSection(int64_t section) {
    return section != kPropertySection || targetProperties().empty();
}

bool TRFeatureClassPropertyMergeViewController::selectAllButtonSelectedInSection(int64_t section) {
    if (section != kPropertySection || !targetFeatureClass_)
        return false;
    return propertiesToMerge_.size() == targetFeatureClass_->customPropertyRelations().size();
}

void TRFeatureClassPropertyMergeViewController::didClickSelectAllButtonWithSelectedInSection(
    bool selected, int64_t section) {
    if (section != kPropertySection)
        return;
    const PropertyList properties = targetProperties();
    // Rows that will change must be collected before the list is replaced, since isMerged reads
    // that list. With fields A, B and C and just B merged, selecting all collects rows 0 and 2,
    // and clearing collects row 1.
    std::vector<IndexPath> changed;
    for (size_t i = 0; i < properties.size(); ++i)
        if (isMerged(properties[i]) != selected)
            changed.push_back(IndexPath{kPropertySection, int64_t(i)});
    // Selecting all takes over the row order, dropping any order left from single switches.
    propertiesToMerge_ = selected ? properties : PropertyList{};
    reloadRows(changed);
    updateSelectAllButtonStatusInSection(kPropertySection);
}

// ---- Table ----

int64_t TRFeatureClassPropertyMergeViewController::numberOfSectionsInTableView(TableView&) {
    return 3;
}

int64_t TRFeatureClassPropertyMergeViewController::tableViewNumberOfRowsInSection(TableView&,
                                                                                  int64_t section) {
    switch (section) {
    case kConditionSection:
        return 3;
    case kOptionSection:
        return 1;
    case kPropertySection:
        // Without a target class the single row is the placeholder. A target class without fields
        // gives 0 rows, not a placeholder.
        return targetFeatureClass_ ? int64_t(targetProperties().size()) : 1;
    default:
        return 0;
    }
}

std::optional<std::string>
TRFeatureClassPropertyMergeViewController::tableViewTitleForHeaderInSection(TableView&,
                                                                            int64_t section) {
    switch (section) {
    case kConditionSection:
        return mergeLocalized("PropertyMerge_Condition_Section_Header");
    case kOptionSection:
        return mergeLocalized("PropertyMerge_Option_Section_Header");
    case kPropertySection:
        return mergeLocalized("PropertyMerge_Property_Section_Header");
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
TRFeatureClassPropertyMergeViewController::tableViewTitleForFooterInSection(TableView&,
                                                                            int64_t section) {
    switch (section) {
    case kConditionSection:
        return mergeLocalized("PropertyMerge_Condition_Section_Footer");
    case kOptionSection:
        return mergeLocalized("PropertyMerge_Option_AddPrefix_Editor_MSG");
    case kPropertySection:
        return mergeLocalized("PropertyMerge_Property_Section_Footer");
    default:
        return std::nullopt;
    }
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassPropertyMergeViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                          IndexPath indexPath) {
    if (indexPath.section == kConditionSection)
        return conditionCell(tableView, indexPath.row);
    // One check serves both remaining sections: until a target class is picked, the option row and
    // the field row show the same hint.
    if (!targetFeatureClass_)
        return placeholderCell(tableView);
    if (indexPath.section == kOptionSection)
        return prefixCell(tableView);
    return propertyCell(indexPath.row);
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassPropertyMergeViewController::conditionCell(TableView& tableView, int64_t row) {
    // Stays empty for a condition not chosen yet, so the row then shows its title with an empty
    // value. The row also indexes the title array and must therefore be 0 to 2, which the
    // section's fixed count of three rows ensures.
    std::string value;
    if (row == kOwnFieldRow && ownProperty_)
        value = ownProperty_->name();
    else if (row == kTargetClassRow && targetFeatureClass_)
        value = targetFeatureClass_->title().value_or("");
    else if (row == kTargetFieldRow && targetProperty_)
        value = targetProperty_->name();
    return TRFeatureClassConditionCell(tableView, mergeLocalized(kMergeConditionTitles[row]),
                                       value);
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassPropertyMergeViewController::placeholderCell(TableView& tableView) {
    // The cast also yields null when nothing was dequeued, so both cases lead to a new cell.
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kMergePlaceholderCellID));
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(kMergePlaceholderCellID);
    cell->textLabel()->setText(mergeLocalized("PropertyMerge_Condition_NoTarget_Tips"));
    cell->textLabel()->setTextAlignment(platform::TextAlignment::Center);
    cell->textLabel()->setTextColor(TRUIResourceManager::currentScheme().commonTextLightColor());
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassPropertyMergeViewController::prefixCell(TableView& tableView) {
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kMergePrefixCellID));
    // The accessory is set once at creation and stays with the cell through reuse; the texts below
    // are set on each pass because they can change.
    if (!cell) {
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1,
                                              kMergePrefixCellID);
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    }
    cell->textLabel()->setText(mergeLocalized("PropertyMerge_Option_AddPrefix_TT"));
    cell->detailTextLabel()->setText(namePrefix_.value_or(""));
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRFeatureClassPropertyMergeViewController::propertyCell(int64_t row) {
    const PropertyList properties = targetProperties();
    const auto& property = properties.at(size_t(row));
    // The cell's callback holds the screen weakly. A strong reference would form a cycle, as the
    // screen holds the table and the table its cells.
    std::weak_ptr<TRFeatureClassPropertyMergeViewController> weak =
        selfAs<TRFeatureClassPropertyMergeViewController>();
    // The callback captures the row rather than the field, so it relies on the section being
    // reloaded when the target class changes.
    return TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
        property->name(), std::nullopt, isMerged(property),
        [weak, row](TRSwitchCell&, bool on, bool*) {
            if (auto self = weak.lock())
                self->setPropertyAtIndexMerged(uint64_t(row), on);
        });
}

platform::TableViewCellEditingStyle
TRFeatureClassPropertyMergeViewController::tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                                  IndexPath) {
    return platform::TableViewCellEditingStyle::None;
}

bool TRFeatureClassPropertyMergeViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(
    TableView&, IndexPath) {
    return false;
}

void TRFeatureClassPropertyMergeViewController::tableViewDidSelectRowAtIndexPath(
    TableView& tableView, IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    // The prefix can be edited once a target class exists; before that, a tap on the placeholder
    // does nothing beyond the deselection.
    if (indexPath.section == kOptionSection) {
        if (targetFeatureClass_)
            showPrefixInput();
        return;
    }
    // Field rows are operated through their switches, so selecting one has no further effect.
    if (indexPath.section != kConditionSection)
        return;
    if (indexPath.row == kOwnFieldRow)
        showOwnFieldPicker();
    else if (indexPath.row == kTargetClassRow)
        showTargetClassPicker();
    else if (indexPath.row == kTargetFieldRow)
        showTargetFieldPicker();
}

void TRFeatureClassPropertyMergeViewController::showOwnFieldPicker() {
    std::weak_ptr<TRFeatureClassPropertyMergeViewController> weak =
        selfAs<TRFeatureClassPropertyMergeViewController>();
    auto panel = TRFeatureClassFieldPickerPanel(
        mergeLocalized("PropertyMerge_Condition_OwnField_Picker_Title"),
        mergeLocalized("PropertyMerge_Condition_OwnField_Picker_Footer"), featureClass_, nullptr,
        [weak](const std::shared_ptr<TRPropertyItem>& property) {
            if (auto self = weak.lock())
                self->setOwnProperty(property);
        });
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRFeatureClassPropertyMergeViewController::showTargetClassPicker() {
    std::weak_ptr<TRFeatureClassPropertyMergeViewController> weak =
        selfAs<TRFeatureClassPropertyMergeViewController>();
    // The current target class is handed to the panel along with the item type that limits the
    // pick to classes. The pick then goes through didPickTargetFeatureClassItem, which decides
    // whether to accept it.
    auto panel = std::make_shared<TRItemPickerPanelController>(
        mergeLocalized("FeatureClassPicker_TT"),
        mergeLocalized("PropertyMerge_Condition_TargetClass_Picker_Tips"), TRItemTypeFeatureClass,
        std::nullopt, targetFeatureClass_,
        [weak](const std::shared_ptr<TRItem>& item) {
            if (auto self = weak.lock())
                self->didPickTargetFeatureClassItem(item);
        },
        nullptr);
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRFeatureClassPropertyMergeViewController::showTargetFieldPicker() {
    // The fields to offer come from the target class, so the user is asked to choose that first
    // instead of seeing a picker.
    if (!targetFeatureClass_) {
        showAlertWithTitleMessage(
            mergeLocalized("PropertyMerge_Condition_TargetField_Alert_NoClass_TT"),
            mergeLocalized("PropertyMerge_Condition_TargetField_Alert_NoClass_MSG"));
        return;
    }
    std::weak_ptr<TRFeatureClassPropertyMergeViewController> weak =
        selfAs<TRFeatureClassPropertyMergeViewController>();
    // A class may be merged with itself. In that case the own key field is passed to the panel
    // too; for two different classes it has no bearing on the target's fields and null is passed.
    const bool sameClass = targetFeatureClass_->itemID() == featureClass_->itemID();
    auto panel = TRFeatureClassFieldPickerPanel(
        mergeLocalized("PropertyMerge_Condition_TargetField_Picker_Title"),
        mergeLocalized("PropertyMerge_Condition_TargetField_Picker_Footer"), targetFeatureClass_,
        sameClass ? ownProperty_ : nullptr,
        [weak](const std::shared_ptr<TRPropertyItem>& property) {
            if (auto self = weak.lock())
                self->setTargetProperty(property);
        });
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRFeatureClassPropertyMergeViewController::showPrefixInput() {
    std::weak_ptr<TRFeatureClassPropertyMergeViewController> weak =
        selfAs<TRFeatureClassPropertyMergeViewController>();
    // The prefix may be left empty, as the argument after the initial value switches off the
    // non-empty requirement. Returning true accepts the text, even if this screen has gone in the
    // meantime.
    auto input = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
            mergeLocalized("PropertyMerge_Option_AddPrefix_Editor_TT"),
            mergeLocalized("PropertyMerge_Option_AddPrefix_Editor_MSG"), namePrefix_, false,
            std::nullopt, 0, [weak](const std::string& text, std::optional<std::string>*) {
                if (auto self = weak.lock())
                    self->setNamePrefix(text);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

// ---- Merge ----

void TRFeatureClassPropertyMergeViewController::onClickKeyOperation() {
    // Same order as the condition titles, so index i names the missing condition. With an own
    // field but neither target class nor target field, the loop stops at i = 1 and the alert asks
    // for the target class.
    const bool present[] = {ownProperty_ != nullptr, targetFeatureClass_ != nullptr,
                            targetProperty_ != nullptr};
    for (size_t i = 0; i < 3; ++i)
        if (!present[i]) {
            showAlertWithTitleMessage(
                mergeLocalized("PropertyMerge_Alert_Miss_Condition_TT"),
                KSFormat(mergeLocalized("PropertyMerge_Alert_Miss_Condition_MSG_Fmt"),
                         mergeLocalized(kMergeConditionTitles[i])));
            return;
        }
    if (propertiesToMerge_.empty()) {
        showAlertWithTitleMessage(mergeLocalized("PropertyMerge_Alert_Miss_Property_TT"),
                                  mergeLocalized("PropertyMerge_Alert_Miss_Property_MSG_Fmt"));
        return;
    }
    // A strong reference is taken on purpose: it keeps the screen alive until the background work
    // has reported back, which the raw cancel pointer taken from it below also depends on.
    auto self = selfAs<TRFeatureClassPropertyMergeViewController>();
    if (!self || !featureClass_)
        return;
    showProgressWithTitleCancelButtonAnimated(
        mergeLocalized("PropertyMerge_Merging_Progress_Title"), true, true);
    // The choices are copied on the main thread so that the worker does not read this screen's
    // members. The list and prefix are real copies; the classes and fields are shared pointers to
    // the same objects.
    auto featureClass = featureClass_, target = targetFeatureClass_;
    auto own = ownProperty_, targetKey = targetProperty_;
    auto properties = propertiesToMerge_;
    auto prefix = namePrefix_;
    KSQuitFlag* quit = pointerOfDidClickCancel();
    KSProgressBlock progress = updateProgressBlock();
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([self, quit, progress, featureClass, target, own, targetKey, properties,
                 prefix]() mutable {
            auto result = std::make_shared<MergeResult>();
            KSError error;
            // The lambda captures by reference, which works because result and error outlive this
            // blocking call. The value returned tells whether the transaction was committed.
            result->committed = TRUserDataDAO::updateWithQuitBlock(
                quit, &error, [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* e) {
                    return dao
                        .featureClassMergePropertiesOfTargetFeatureClassWithPropertyAndTargetPropertyNamePrefixOnProgressAddedPropertyRelationsAddToMatchedItemCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
                            featureClass, properties, target, own, targetKey, prefix, progress,
                            &result->addedRelations, &result->matchedItemCount,
                            &result->changedItemIDs, &result->changedAndShownItemIDs, runnerQuit,
                            e);
                });
            // A cancel that arrives after the commit does not count: the data has changed, so the
            // result must still be handled as a success.
            result->cancelled = !result->committed && KSQuitRequested(quit);
            if (!result->committed && !result->cancelled)
                KSLogError("Properties not merged: %@", error.description());
            // The strong reference is moved, not copied, into the main-queue block. The worker
            // thus keeps none of its own and cannot be the one to release the screen, which
            // belongs to the main thread.
            platform::DispatchQueue::main()->async(
                [self = std::move(self), result = std::shared_ptr<const MergeResult>(result)] {
                    self->finishMerge(result);
                });
        });
}

// Ends the merge on the main thread. A cancel or a failure leaves the screen open with its choices
// untouched, so the user can try again; success updates memory, notifies and then offers the way
// out.
void TRFeatureClassPropertyMergeViewController::finishMerge(
    const std::shared_ptr<const MergeResult>& result) {
    if (result->cancelled) {
        hideAllBusyScreenAnimated(true);
        return;
    }
    if (!result->committed) {
        hideAllBusyScreenAnimated(true);
        showAlertWithTitleMessage(mergeLocalized("Common_Error_TT"),
                                  mergeLocalized("Common_Error_MSG"));
        return;
    }
    platform::IndexSet changed = result->changedItemIDs;
    const bool added = !result->addedRelations.empty();
    // When the merge needed no new fields, the own class itself is unchanged: it is neither
    // extended nor listed as changed, and the notification carries no key item.
    if (added) {
        // A reference is needed here, so that the new relations are appended to the class object
        // itself. This happens after the commit, so memory does not gain fields from a rolled-back
        // merge.
        auto& relations = featureClass_->customPropertyRelations();
        relations.insert(relations.end(), result->addedRelations.begin(),
                         result->addedRelations.end());
        TRUserFeatureClassManager::sharedManager().updateFeatureClassOfIDWithFeatureClass(
            featureClass_->itemID(), featureClass_);
        changed.insert(featureClass_->itemID());
    }
    // Posted after the class has been updated, so that observers reading it find the new fields.
    // Changed items and those also shown on the map are passed as separate sets.
    postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
        changed, added ? featureClass_ : nullptr, result->changedAndShownItemIDs,
        TROnMapOperationReload);
    hideAllBusyScreenAnimated(true);
    // The alert's completion may run after the screen is gone, in which case nothing is saved or
    // popped.
    std::weak_ptr<TRFeatureClassPropertyMergeViewController> weak =
        selfAs<TRFeatureClassPropertyMergeViewController>();
    // The count is turned into text first, as the localized format takes it as a string argument.
    KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
        mergeLocalized("PropertyMerge_Merging_Succeed_TT"),
        KSFormat(mergeLocalized("PropertyMerge_Merging_Succeed_MSG"),
                 KSFormat("%llu", (unsigned long long)result->matchedItemCount)),
        [weak] {
            if (auto self = weak.lock()) {
                self->saveConfiguration();
                self->popViewControllerAnimated(true);
            }
        },
        this);
}

// Does nothing without a table or without paths, so the setters can be used before the view
// exists.
void TRFeatureClassPropertyMergeViewController::reloadRows(const std::vector<IndexPath>& paths) {
    if (auto* table = tableView(); table && !paths.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation(paths, platform::TableViewRowAnimation::None);
}
