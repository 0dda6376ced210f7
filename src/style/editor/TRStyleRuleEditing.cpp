/*
 * Builds two pieces of style-editing UI, a style picker and a rule row, and hands them back as
 * platform base types so that the caller needs no concrete class. Both functions keep no state
 * between calls.
 */
#include "style/editor/TRStyleRuleEditing.h"

#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "style/editor/TRFeatureClassRuleCell.h"
#include "style/editor/TRFeatureStyleIDPickerViewController.h"

// A preferType of 255 passes unchanged, while 257 becomes 0 rather than wrapping round to 1.
std::shared_ptr<platform::ViewController> TRFeatureStyleIDPickerForDetail(
    uint64_t preferType, const std::vector<uint32_t>& excludedStyleIDs,
    std::function<void(const std::shared_ptr<platform::ViewController>& picker, uint32_t styleID)>
        onPick) {
    // A type beyond a byte is no prefer type: no styles beside the behaviour ones.
    uint8_t type = preferType <= UINT8_MAX ? uint8_t(preferType) : 0;
    platform::IndexSet excluded(excludedStyleIDs.begin(), excludedStyleIDs.end());
    auto picker =
        TRFeatureStyleIDPickerViewController::controllerWithPreferTypeExcludedStyleIDsDelegate(
            type, excluded, nullptr);
    std::weak_ptr<TRFeatureStyleIDPickerViewController> weak = picker;
    // The picker stores this block, so a strong pointer to itself in it would keep the picker
    // alive for good.
    picker->setPickBlock([weak, onPick = std::move(onPick)](TRFeatureStyleIDPickerViewController&,
                                                            uint32_t styleID) {
        auto self = weak.lock();
        if (self && onPick)
            onPick(self, styleID);
    });
    return picker;
}

std::shared_ptr<platform::TableViewCell> TRFeatureClassRuleCellForDetail(
    const std::shared_ptr<platform::TableViewCell>& reused, const std::string& reuseIdentifier,
    const std::shared_ptr<TRItem>& rule, const std::shared_ptr<TRItem>& featureClass) {
    auto ruleItem = std::dynamic_pointer_cast<TRUserFeatureClassRule>(rule);
    if (!ruleItem)
        return nullptr;
    // A null or differently typed reused cell fails the cast and is replaced by a new one. A
    // featureClass of another kind likewise reaches the cell as null.
    auto cell = std::dynamic_pointer_cast<TRFeatureClassRuleCell>(reused);
    if (!cell)
        cell = std::make_shared<TRFeatureClassRuleCell>(reuseIdentifier);
    cell->setFeatureClass(std::dynamic_pointer_cast<TRUserFeatureClass>(featureClass));
    cell->setRule(ruleItem);
    return cell;
}
