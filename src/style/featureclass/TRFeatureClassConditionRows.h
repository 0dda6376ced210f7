#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TRBasicViewController;
class TRItem;
class TRPropertyItem;
class TRSimpleTablePanelController;
class TRUserFeatureClass;
namespace platform {
class TableView;
class TableViewCell;
} // namespace platform

// The join conditions the link builder and the property merge share: an
// own field, a target class and a target field, each shown in a
// title-and-value row and chosen from a panel.

// The property of the class's first relation with the id, or nil.
std::shared_ptr<TRPropertyItem>
TRFeatureClassPropertyOfID(const std::shared_ptr<TRUserFeatureClass>& featureClass,
                           uint64_t propertyID);

// A condition row: title and value, the edit image shown in editing mode.
std::shared_ptr<platform::TableViewCell> TRFeatureClassConditionCell(platform::TableView& tableView,
                                                                     const std::string& title,
                                                                     const std::string& value);

// The field list of a class: one row per relation, by name. The excluded
// property (the own key field when the class is also the target) shows the
// detail "BuilLink_Condition_Property_Already_Set_As_OwnField" greyed and
// cannot be picked.
std::shared_ptr<TRSimpleTablePanelController> TRFeatureClassFieldPickerPanel(
    const std::string& title, const std::string& footer,
    const std::shared_ptr<TRUserFeatureClass>& featureClass,
    const std::shared_ptr<TRPropertyItem>& excluded,
    std::function<void(const std::shared_ptr<TRPropertyItem>& property)> onPick);

// A target class picked from the class picker: anything but a feature
// class is logged and refused, a class without fields refused with an
// alert over the screen; else it becomes the last picked class and the
// manager's object for it is answered (the picked one when the manager
// lacks it).
std::shared_ptr<TRUserFeatureClass>
TRFeatureClassAcceptTargetPick(const std::shared_ptr<TRItem>& item, TRBasicViewController& screen,
                               const char* screenName);
