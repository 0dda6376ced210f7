/*
 * Looks up, shows and picks the parts of a join condition: a field by ID, a title-and-value row, a
 * field list panel and a check of a picked target class. The functions keep no state between calls
 * and read the class's relations at the time of the call. The one lasting effect is in the target
 * check, which writes the accepted class's ID to the settings.
 */
#include "style/featureclass/TRFeatureClassConditionRows.h"

#include "foundation/log/KSFileLog.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

constexpr const char* kConditionCellID = "condition.value";
constexpr const char* kConditionFieldCellID = "condition.field";

std::string conditionLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

std::shared_ptr<TRPropertyItem>
TRFeatureClassPropertyOfID(const std::shared_ptr<TRUserFeatureClass>& featureClass,
                           uint64_t propertyID) {
    // ID 0 stands for no field chosen, so it answers nil without a search.
    if (!featureClass || propertyID == 0)
        return nullptr;
    // Relations without a property are skipped, and the first match in relation order wins.
    for (const auto& relation : featureClass->customPropertyRelations())
        if (relation && relation->property() && relation->property()->propertyID() == propertyID)
            return relation->property();
    return nullptr;
}

std::shared_ptr<platform::TableViewCell> TRFeatureClassConditionCell(platform::TableView& tableView,
                                                                     const std::string& title,
                                                                     const std::string& value) {
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier(kConditionCellID));
    // A recycled cell already has its edit image, so only a new one is set up here.
    if (!cell) {
        cell =
            std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1, kConditionCellID);
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    }
    // Both texts are set on every pass, even an empty value, or a recycled cell would show the
    // value of another row.
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(value);
    return cell;
}

std::shared_ptr<TRSimpleTablePanelController> TRFeatureClassFieldPickerPanel(
    const std::string& title, const std::string& footer,
    const std::shared_ptr<TRUserFeatureClass>& featureClass,
    const std::shared_ptr<TRPropertyItem>& excluded,
    std::function<void(const std::shared_ptr<TRPropertyItem>& property)> onPick) {
    // The list as it is now: the panel lives shorter than the screen's choice.
    std::vector<std::shared_ptr<TRPropertyItem>> properties;
    // Skipping empty relations here keeps row numbers and list positions equal. With three
    // relations of which the second has no property, the panel has two rows and row 1 is the third
    // relation's field.
    for (const auto& relation : featureClass->customPropertyRelations())
        if (relation && relation->property())
            properties.push_back(relation->property());
    const std::string alreadySet =
        conditionLocalized("BuilLink_Condition_Property_Already_Set_As_OwnField");
    // Both blocks hold their own copy of the list, so a row means the same field for as long as
    // the panel lives, even if the class's relations change.
    return TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            title, footer, properties.size(),
            [properties, excluded, alreadySet](uint64_t row) {
                const auto& property = properties.at(size_t(row));
                auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                                           kConditionFieldCellID);
                cell->textLabel()->setText(property->name());
                // Compared by ID, since the same field may be held through another object.
                if (excluded && property->propertyID() == excluded->propertyID()) {
                    const auto& disabled =
                        TRUIResourceManager::currentScheme().cellDisabledTitleColor();
                    cell->detailTextLabel()->setText(alreadySet);
                    cell->textLabel()->setTextColor(disabled);
                    cell->detailTextLabel()->setTextColor(disabled);
                    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
                }
                return std::shared_ptr<platform::TableViewCell>(cell);
            },
            [properties, onPick = std::move(onPick)](uint64_t row) {
                // A row beyond the list or an empty onPick picks nothing.
                if (KSExpect(row < properties.size()) && onPick)
                    onPick(properties[size_t(row)]);
            },
            nullptr);
}

std::shared_ptr<TRUserFeatureClass>
TRFeatureClassAcceptTargetPick(const std::shared_ptr<TRItem>& item, TRBasicViewController& screen,
                               const char* screenName) {
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item);
    // The cast also gives null for a null item, so that is logged and refused too.
    if (!featureClass) {
        ks_detail::expectationFailed("[item isKindOfClass:[TRUserFeatureClass class]]",
                                     __PRETTY_FUNCTION__, screenName, __LINE__);
        return nullptr;
    }
    if (featureClass->customPropertyRelations().empty()) {
        screen.showAlertWithTitleMessage(
            conditionLocalized("ClassRelation_Alert_TT_No_Property_TT"),
            conditionLocalized("ClassRelation_Alert_TT_No_Property_MSG"));
        return nullptr;
    }
    // Written only after both refusals, so a class turned down above never becomes the last picked
    // one.
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(featureClass->itemID());
    if (auto managed =
            TRUserFeatureClassManager::sharedManager().featureClassOfID(featureClass->itemID()))
        return managed;
    return featureClass;
}
