/*
 * Runs the edit mode of the detail screen's table: which rows carry a delete or add control, which
 * can be dragged, and what each action changes. The editing style chosen for a row comes back in
 * the commit call, which routes it by section to an insert or delete handler; drags go through a
 * similar switch to three reorder handlers. The handlers share item_ and the lists that back the
 * rows, so a row number doubles as a list index, shifted by one for links. Writes to the store run
 * inside TRUserDataDAO::updateWithBlock, and its result decides whether the lists, the table and
 * the rest of the screen follow. Pickers and input screens opened from add rows report back
 * through weak references to this controller.
 */
#include <algorithm>
#include <iterator>

#include "browser/tags/TRTagContainerView.h"
#include "detail/properties/TRInputPropertyViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/log/KSFileLog.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"

// Delete controls, add rows and reorder handles of the edit mode. A feature
// class (and its rules) is only changed in memory until Done; any other item
// is written at once, and the screen's lists follow only what the store took.

namespace {

using EditingStyle = platform::TableViewCellEditingStyle;

std::string rowEditingLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The style dictionary section 7 shows: the class's base styles or the rule's.
TRStyleDictionary* rowEditingStyleValues(TRItem* item) {
    // Returns a pointer into the item itself, so callers edit the live dictionary and must not
    // keep the pointer longer than the item. Null means the item is neither a feature class nor a
    // rule and has no editable styles.
    if (auto* featureClass = dynamic_cast<TRUserFeatureClass*>(item))
        return &featureClass->baseStyleValues();
    if (auto* rule = dynamic_cast<TRUserFeatureClassRule*>(item))
        return &rule->styleValues();
    return nullptr;
}

// A result of 0 means the property belongs to no feature class, and it is also the answer for a
// missing relation or property. Callers treat 0 as the item's own property, which may be deleted
// and reordered.
uint64_t rowEditingFeatureClassIDOf(const TRPropertyRelationItem* relation) {
    return relation && relation->property() ? relation->property()->featureClassID() : 0;
}

// Moves one element so that it ends up at index to, counted in the finished list. With A, B, C, D,
// moving 0 to 2 first leaves B, C, D and then gives B, C, A, D; moving 3 to 1 gives A, D, B, C. No
// index correction is needed in either direction because the insert happens after the erase.
// Indices out of range leave the list untouched.
template <typename T> void rowEditingMove(std::vector<T>& list, size_t from, size_t to) {
    if (from >= list.size() || to >= list.size() || from == to)
        return;
    // The element is copied out first, since erase destroys or overwrites its slot.
    T moved = list[from];
    list.erase(list.begin() + std::ptrdiff_t(from));
    list.insert(list.begin() + std::ptrdiff_t(to), std::move(moved));
}

} // namespace

// ---- Which control each row shows ----

platform::TableViewCellEditingStyle
TRDetailInfoViewController::tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                                   platform::IndexPath indexPath) {
    // Outside edit mode no row gets a style, so the cases below need not consider a table at rest.
    if (!tableView.isEditing() || !item_)
        return EditingStyle::None;
    const bool isFeatureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_) != nullptr;
    const int64_t row = indexPath.row;
    switch (indexPath.section) {
    case TRDetailInfoSectionImage:
        return hasImage() ? EditingStyle::Delete : EditingStyle::None;
    case TRDetailInfoSectionStyles: {
        // The rows past the stored values are add rows: with three styles, rows 0 to 2 can be
        // deleted and row 3 offers the insert. The sub-item and custom property sections use the
        // same split.
        auto* styles = rowEditingStyleValues(item_.get());
        const int64_t count = styles ? int64_t(styles->size()) : 0;
        return row < count ? EditingStyle::Delete : EditingStyle::Insert;
    }
    case TRDetailInfoSectionSubItems: {
        // Only a feature class edits its sub-items here, where they are its rules. The children of
        // other items can be reordered but get no delete or add control.
        if (!isFeatureClass)
            return EditingStyle::None;
        const int64_t count = subitems_ ? int64_t(subitems_->size()) : 0;
        return row < count ? EditingStyle::Delete : EditingStyle::Insert;
    }
    case TRDetailInfoSectionCustomProperties:
        return editingStyleOfCustomPropertyRow(row, isFeatureClass);
    case TRDetailInfoSectionAssociatedFeatureClass:
        // Under a GIS layer the class comes with the layer.
        if (associatedFeatureClass_ && !std::dynamic_pointer_cast<TRMapGISLayer>(parentItem_))
            return EditingStyle::Delete;
        return EditingStyle::None;
    case TRDetailInfoSectionLinks:
        // Row 0 is the item's GUID.
        return row > 0 ? EditingStyle::Delete : EditingStyle::None;
    default:
        return EditingStyle::None;
    }
}

// Decides in order: rows past the list are the add row, properties that are not editable get
// nothing, and a feature class may delete the rest. For other items the property's owning class
// settles it.
platform::TableViewCellEditingStyle
TRDetailInfoViewController::editingStyleOfCustomPropertyRow(int64_t row,
                                                            bool isFeatureClass) const {
    const int64_t count = customProperties_ ? int64_t(customProperties_->size()) : 0;
    // This check must come before the list is indexed. It also covers a list that is not set,
    // since count is then 0 and row 0 becomes the add row.
    if (row >= count)
        return EditingStyle::Insert;
    const auto& relation = (*customProperties_)[size_t(row)];
    if (!relation || !relation->property() || !relation->property()->isEditable())
        return EditingStyle::None;
    if (isFeatureClass)
        return EditingStyle::Delete;
    // A value of a property the item's class defines goes with the class.
    return rowEditingFeatureClassIDOf(relation.get()) == 0 ? EditingStyle::Delete
                                                           : EditingStyle::None;
}

// Rows without a control keep their place; a row with one makes room for it,
// since the view layer draws the control over the content otherwise (the
// name buttons of the property rows sit right under it).
bool TRDetailInfoViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    // Asks the editing style method instead of repeating its rules, so indentation and control
    // cannot disagree.
    return tableViewEditingStyleForRowAtIndexPath(tableView, indexPath) != EditingStyle::None;
}

// Tells the table which rows get a reorder handle. The add rows must not move because they have no
// element behind them, hence the comparisons with the list sizes; field rows are checked only when
// the move is carried out.
bool TRDetailInfoViewController::tableViewCanMoveRowAtIndexPath(platform::TableView& tableView,
                                                                platform::IndexPath indexPath) {
    (void)tableView;
    switch (indexPath.section) {
    case TRDetailInfoSectionFields:
        return true;
    case TRDetailInfoSectionSubItems:
        return subitems_ && indexPath.row >= 0 && indexPath.row < int64_t(subitems_->size());
    case TRDetailInfoSectionCustomProperties: {
        if (!customProperties_ || indexPath.row < 0 ||
            indexPath.row >= int64_t(customProperties_->size()))
            return false;
        // In a feature class the whole property list belongs to the class, so each of its rows may
        // move. For other items, properties defined by a class stay where they are.
        if (std::dynamic_pointer_cast<TRUserFeatureClass>(item_))
            return true;
        return rowEditingFeatureClassIDOf((*customProperties_)[size_t(indexPath.row)].get()) == 0;
    }
    default:
        return false;
    }
}

// ---- Reordering ----

void TRDetailInfoViewController::tableViewMoveRowAtIndexPathToIndexPath(
    platform::TableView& tableView, platform::IndexPath from, platform::IndexPath to) {
    // Rows are checked for negative values here because the handlers take size_t, where -1 would
    // turn into a huge index. A move between sections is ignored, as the handlers reorder within a
    // single list.
    if (from == to || from.section != to.section || from.row < 0 || to.row < 0)
        return;
    switch (from.section) {
    case TRDetailInfoSectionCustomProperties:
        moveCustomPropertyRow(tableView, size_t(from.row), size_t(to.row));
        break;
    case TRDetailInfoSectionSubItems:
        moveSubItemRow(tableView, size_t(from.row), size_t(to.row));
        break;
    case TRDetailInfoSectionFields:
        moveFieldRow(tableView, size_t(from.row), size_t(to.row));
        break;
    default:
        break;
    }
}

// Reorders in memory for a feature class and through the store for other items. The store is told
// property IDs instead of row numbers, so both IDs are read before the list changes.
void TRDetailInfoViewController::moveCustomPropertyRow(platform::TableView& tableView, size_t from,
                                                       size_t to) {
    if (!customProperties_ || from >= customProperties_->size() || to >= customProperties_->size())
        return;
    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
        rowEditingMove(*customProperties_, from, to);
        // The screen's list is reordered first and then copied over the class's relations as a
        // whole, which leaves both in the same order.
        featureClass->customPropertyRelations() = *customProperties_;
        setNeedToApplyFeatureClassWhileDone(true);
        return;
    }
    // These are references into the list, valid only while it is unchanged. They are used up
    // before the move at the end of the method.
    const auto& source = (*customProperties_)[from];
    const auto& target = (*customProperties_)[to];
    const uint64_t fromID = source && source->property() ? source->property()->propertyID() : 0;
    const uint64_t toID = target && target->property() ? target->property()->propertyID() : 0;
    KSError error;
    const bool moved = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.changePublicPropertiesOrderFromIDToID(fromID, toID, e);
    });
    if (!moved) {
        KSLogError("Can not change order of properties with error: %@", error);
        // The table has moved the row already: it goes back where the list has it.
        tableView.reloadSectionsWithRowAnimation({TRDetailInfoSectionCustomProperties},
                                                 platform::TableViewRowAnimation::None);
        return;
    }
    // Runs only after the store accepted the new order, so a failed write leaves the list as the
    // reference for the section reload above.
    rowEditingMove(*customProperties_, from, to);
}

// Reorders rules of a feature class, or children of any other item. Children are identified to the
// store by the category's ID, which is this item's, and by the IDs of the items at the two
// positions.
void TRDetailInfoViewController::moveSubItemRow(platform::TableView& tableView, size_t from,
                                                size_t to) {
    if (!subitems_ || from >= subitems_->size() || to >= subitems_->size())
        return;
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    if (featureClass) {
        rowEditingMove(*subitems_, from, to);
        // The same two indices are applied to both lists, which is right only while subitems_ and
        // the class's rules run in parallel. Adding a rule appends to both and deleting one
        // removes it from both to keep that true.
        rowEditingMove(featureClass->rules(), from, to);
        setNeedToApplyFeatureClassWhileDone(true);
        return;
    }
    const uint64_t categoryID = item_ ? item_->itemID() : 0;
    const uint64_t fromID = (*subitems_)[from] ? (*subitems_)[from]->itemID() : 0;
    const uint64_t toID = (*subitems_)[to] ? (*subitems_)[to]->itemID() : 0;
    KSError error;
    const bool moved = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.changeItemsOrderOfCategoryOfIDFromIDToID(categoryID, fromID, toID, e);
    });
    if (!moved) {
        // The list must keep the order the store has.
        KSLogError("Can not change order of items with error: %@", error);
        tableView.reloadSectionsWithRowAnimation({TRDetailInfoSectionSubItems},
                                                 platform::TableViewRowAnimation::None);
        showAlertWithTitleMessage(rowEditingLocalized("Common_Error_TT"),
                                  rowEditingLocalized("Common_Error_MSG"));
        return;
    }
    rowEditingMove(*subitems_, from, to);
}

// Field order lives in the table item itself, so there is no separate list to update on the
// screen. The item performs the move and reports failure, after which the section is reloaded to
// undo the move the table has already shown.
void TRDetailInfoViewController::moveFieldRow(platform::TableView& tableView, size_t from,
                                              size_t to) {
    auto table = std::dynamic_pointer_cast<TRUserDataTableItem>(item_);
    if (!KSExpect(table != nullptr))
        return;
    // Both indices must name existing fields; moving to an index equal to the count is refused, so
    // the last valid target is count - 1.
    const size_t count = table->fieldNames().size();
    if (!KSExpect(from < count) || !KSExpect(to < count))
        return;
    KSError error;
    if (!table->moveFieldAtIndexToIndex(from, to, &error)) {
        KSLogError("Can not move field with error: %@", error);
        tableView.reloadSectionsWithRowAnimation({TRDetailInfoSectionFields},
                                                 platform::TableViewRowAnimation::None);
    }
}

// ---- Delete and insert ----

void TRDetailInfoViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    platform::TableView& tableView, platform::TableViewCellEditingStyle style,
    platform::IndexPath indexPath) {
    // The handlers below cast the row to unsigned or use it as an offset and check only its upper
    // end, so negative rows are stopped here. A style of None falls through without effect.
    if (!item_ || indexPath.row < 0)
        return;
    if (style == EditingStyle::Insert)
        insertRowAtIndexPath(tableView, indexPath);
    else if (style == EditingStyle::Delete)
        deleteRowAtIndexPath(tableView, indexPath);
}

// Starts the add flow of the section. Styles and properties open another screen first and change
// nothing yet, while a rule is created at once and then opened.
void TRDetailInfoViewController::insertRowAtIndexPath(platform::TableView& tableView,
                                                      platform::IndexPath indexPath) {
    switch (indexPath.section) {
    case TRDetailInfoSectionStyles:
        pushStyleIDPickerForNewStyleValue();
        break;
    case TRDetailInfoSectionCustomProperties:
        // A feature class defines new properties, so the user first picks a value type. Any other
        // item receives a value for a property and goes to the input screen instead.
        if (std::dynamic_pointer_cast<TRUserFeatureClass>(item_))
            showValueTypePanelForNewClassProperty();
        else
            pushPropertyInputForNewPropertyValue();
        break;
    case TRDetailInfoSectionSubItems:
        addRuleAtIndexPath(tableView, indexPath);
        break;
    default:
        break;
    }
}

// Opens a picker for a style the item does not have yet. The choice returns through
// featureStyleIDPickerDidPickFeatureStyleOfID; this method leaves the dictionary alone.
void TRDetailInfoViewController::pushStyleIDPickerForNewStyleValue() {
    auto* styles = rowEditingStyleValues(item_.get());
    if (!styles)
        return;
    // A rule has no preferred type of its own, so it is taken from the class shown as its parent.
    // If neither the item nor its parent is a class, 0 is passed.
    auto* owner = dynamic_cast<TRUserFeatureClass*>(item_.get());
    if (!owner)
        owner = dynamic_cast<TRUserFeatureClass*>(parentItem_.get());
    const uint64_t preferType = owner ? uint64_t(owner->preferType()) : 0;
    // Styles already set are listed by ID so that the picker can leave them out; each ID has one
    // entry in the dictionary.
    std::vector<uint32_t> excluded;
    std::transform(styles->begin(), styles->end(), std::back_inserter(excluded),
                   [](const auto& entry) { return uint32_t(entry.first); });
    auto maker = TRDetailStyleEditingBindingBound().makeStyleIDPicker;
    if (!maker)
        return;
    // The callback holds the controller weakly, so the picker does not keep this screen alive, and
    // a pick made after the screen is gone is dropped.
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    auto picker =
        maker(preferType, excluded,
              [weak](const std::shared_ptr<platform::ViewController>& shown, uint32_t styleID) {
                  if (auto self = weak.lock())
                      self->featureStyleIDPickerDidPickFeatureStyleOfID(shown, styleID);
              });
    if (picker)
        pushViewControllerAnimated(picker, true);
}

// Shows a panel with one row per value type, and selecting a row opens the screen that adds a
// property of that type to the class. This controller is that screen's delegate.
void TRDetailInfoViewController::showValueTypePanelForNewClassProperty() {
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    // Both callbacks below capture a copy of this list, so the row that showed a type and the row
    // that was tapped refer to the same entry, and the list outlives this method.
    auto types = TRPropertyDetailViewController::valueTypesEnabledForPropertyItemFeatureClass(
        nullptr, nullptr);
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            rowEditingLocalized("PropertyDetail_PickValueType_Panel_TT"), std::nullopt,
            types.size(),
            [types](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
                auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle(3),
                                                           std::string("ValueType"));
                if (row < types.size())
                    cell->textLabel()->setText(TRPropertyItem::stringForValueType(types[row]));
                return cell;
            },
            [weak, featureClass, types](uint64_t row) {
                auto self = weak.lock();
                // Covers a selection that arrives after the screen is gone, as well as a row
                // outside the list, before types is indexed.
                if (!self || row >= types.size())
                    return;
                auto screen = TRPropertyDetailViewController::
                    viewControllerForAddingPropertyBelongsToFeatureClassWithValueTypeDelegate(
                        featureClass, types[row],
                        std::static_pointer_cast<TRPropertyDetailViewControllerDelegate>(self));
                if (screen)
                    self->pushViewControllerAnimated(screen, true);
            },
            nullptr);
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// Opens the input screen for a property value, with the properties already on the item excluded.
// Additions, edits and deletions made there each come back to their own handler on this
// controller.
void TRDetailInfoViewController::pushPropertyInputForNewPropertyValue() {
    platform::IndexSet excluded;
    // When no list has been loaded, an empty one is walked and nothing is excluded. Relations
    // without a property have no ID to exclude and are skipped.
    for (const auto& relation : customProperties_.value_or(RelationList{}))
        if (relation && relation->property())
            excluded.insert(relation->property()->propertyID());
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // Builds a callback from a pointer to a member function, so the three handlers share the same
    // weak capture and turn into no-ops once the controller is gone.
    auto forward = [weak](void (TRDetailInfoViewController::*handler)(
                       const std::shared_ptr<TRPropertyItem>&)) {
        return [weak, handler](const std::shared_ptr<TRPropertyItem>& property) {
            if (auto self = weak.lock())
                ((*self).*handler)(property);
        };
    };
    auto input = TRInputPropertyViewController::
        controllerWithExcludedPropertyIDsCompletionBlockPropertyDidEditBlockPropertyDidDeleteBlock(
            excluded, forward(&TRDetailInfoViewController::handleDidAddProperty),
            forward(&TRDetailInfoViewController::handleDidEditProperty),
            forward(&TRDetailInfoViewController::handleDidDeleteProperty));
    if (input)
        pushViewControllerAnimated(input, true);
}

// Creates an untitled-by-user rule, appends it to the screen and to the class, and opens it for
// editing. The class is only marked as changed; leaving the rule's screen does not take the rule
// back here.
void TRDetailInfoViewController::addRuleAtIndexPath(platform::TableView& tableView,
                                                    platform::IndexPath indexPath) {
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    if (!featureClass)
        return;
    // Numbers count the rules; they are no ids and may repeat.
    const size_t number = (subitems_ ? subitems_->size() : 0) + 1;
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    // With three rules the next title ends in 4. If the first of the three is then deleted and
    // another added, the size is 2 and the new title ends in 3 again, next to the existing one.
    rule->setTitle(rowEditingLocalized("Condition") + " " + std::to_string(number));
    rule->setSubtitle(std::nullopt);
    if (!subitems_)
        subitems_ = std::vector<ItemPtr>{};
    // The same pointer goes to the end of both lists. Deletion later finds the rule in the class
    // by that pointer, and reordering depends on the equal positions.
    subitems_->push_back(rule);
    featureClass->rules().push_back(rule);
    // indexPath is the add row, whose index equals the old rule count and so is the new rule's
    // index. The list has already grown when the table is told, since a table view compares its
    // row counts with the data source.
    tableView.insertRowsAtIndexPathsWithRowAnimation({indexPath},
                                                     platform::TableViewRowAnimation::None);
    setNeedToApplyFeatureClassWhileDone(true);
    // The class is passed as the parent item, which is where the rule's own screen looks for the
    // preferred type when it offers styles.
    auto screen = controllerWithItemParentItemOpenModeDelegate(
        rule, item_, 5,
        std::static_pointer_cast<TRDetailInfoViewControllerDelegate>(
            selfAs<TRDetailInfoViewController>()));
    if (screen)
        pushViewControllerAnimated(screen, true);
}

// Sends the delete to the handler of its section. Each handler checks its row or state again, so a
// stale index path does not reach past the end of a list.
void TRDetailInfoViewController::deleteRowAtIndexPath(platform::TableView& tableView,
                                                      platform::IndexPath indexPath) {
    switch (indexPath.section) {
    case TRDetailInfoSectionImage:
        deleteImageOfItem(tableView);
        break;
    case TRDetailInfoSectionStyles:
        deleteStyleValueAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionSubItems:
        deleteRuleAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionCustomProperties:
        deleteCustomPropertyAtIndexPath(tableView, indexPath);
        break;
    case TRDetailInfoSectionAssociatedFeatureClass:
        unbindFeatureClass(tableView);
        break;
    case TRDetailInfoSectionLinks:
        deleteLinkAtIndexPath(tableView, indexPath);
        break;
    default:
        break;
    }
}

// Removes the image in the store first and clears the screen only when that worked. On failure the
// user gets an alert and the shown image is left alone.
void TRDetailInfoViewController::deleteImageOfItem(platform::TableView& tableView) {
    if (!hasImage())
        return;
    const uint64_t itemID = item_->itemID();
    KSError error;
    const bool removed =
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateItemOfIDMeidaWithContentOfFileHrefDeleteSourceOnProgressQuit(
                itemID, std::string(), std::nullopt, false, nullptr, nullptr, e);
        });
    if (!removed) {
        // The photo stays where the store keeps it.
        KSLogError("Can not remove image of item with error: %@", error);
        showAlertWithTitleMessage(rowEditingLocalized("Common_Error_TT"),
                                  rowEditingLocalized("Common_Error_MSG"));
        return;
    }
    // An image overlay also has cached tiles drawn from its file. The cache call comes before the
    // path is reset, so it still receives the overlay with its file path in place.
    if (auto overlay = std::dynamic_pointer_cast<TRMapImageOverlay>(item_)) {
        clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(overlay, false, false, false);
        overlay->setFilePath(std::nullopt);
    }
    imageContentView_->setMediaItem(nullptr);
    tableView.reloadSectionsWithRowAnimation({TRDetailInfoSectionImage},
                                             platform::TableViewRowAnimation::None);
    handleDidEditItem();
}

// Removes one style from the class or rule in memory, then the matching table row. The flag set
// near the end causes the class to be applied on Done.
void TRDetailInfoViewController::deleteStyleValueAtIndexPath(platform::TableView& tableView,
                                                             platform::IndexPath indexPath) {
    auto* styles = rowEditingStyleValues(item_.get());
    if (!styles || styles->empty() || indexPath.row >= int64_t(styles->size()))
        return;
    // Rows follow the iteration order of the dictionary, so row 2 is the third entry. The check
    // above keeps the iterator short of the end.
    auto entry = std::next(styles->begin(), std::ptrdiff_t(indexPath.row));
    // The ID is copied before the erase, which invalidates entry; it is still needed for the
    // thumbnail check.
    const TRFeatureStyleID styleID = entry->first;
    styles->erase(entry);
    tableView.deleteRowsAtIndexPathsWithRowAnimation({indexPath},
                                                     platform::TableViewRowAnimation::None);
    // Only some styles affect the thumbnail. For those the item's icon is rebuilt, and the
    // sub-item rows are redrawn as well.
    if (TRFeatureStyle::needUpdateThumbnailWithFeatureStyleOfID(styleID)) {
        setItemIcon();
        tableView.reloadSectionsWithRowAnimation({TRDetailInfoSectionSubItems},
                                                 platform::TableViewRowAnimation::None);
    }
    setNeedToApplyFeatureClassWhileDone(true);
    handleDidEditItemAndNotifyMapIfNecessary(false);
}

// Removes a rule from the screen's list by row and from the class by pointer. Nothing reaches the
// store here, so there is no failure path to handle.
void TRDetailInfoViewController::deleteRuleAtIndexPath(platform::TableView& tableView,
                                                       platform::IndexPath indexPath) {
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    if (!featureClass || !subitems_ || indexPath.row >= int64_t(subitems_->size()))
        return;
    // Held by value, because the erase on the next step destroys the list's own copy and the
    // pointer is needed to search the class's rules.
    auto rule = (*subitems_)[size_t(indexPath.row)];
    subitems_->erase(subitems_->begin() + std::ptrdiff_t(indexPath.row));
    auto& rules = featureClass->rules();
    rules.erase(std::remove_if(rules.begin(), rules.end(),
                               [&](const auto& candidate) { return candidate == rule; }),
                rules.end());
    // Comes after both lists have shrunk, so the row count the table asks for matches the single
    // deleted row.
    tableView.deleteRowsAtIndexPathsWithRowAnimation({indexPath},
                                                     platform::TableViewRowAnimation::None);
    setNeedToApplyFeatureClassWhileDone(true);
}

// Deletes a property from a class in memory, or a property value from an item through the store.
// Both paths end in the same list update, except that a failed store write returns early and keeps
// the row.
void TRDetailInfoViewController::deleteCustomPropertyAtIndexPath(platform::TableView& tableView,
                                                                 platform::IndexPath indexPath) {
    if (!customProperties_ || indexPath.row >= int64_t(customProperties_->size()))
        return;
    // A copy, not a reference into the list: std::remove shifts elements while comparing them with
    // this value, and a reference could change under it halfway through.
    auto relation = (*customProperties_)[size_t(indexPath.row)];
    auto property = relation ? relation->property() : nullptr;
    if (!property)
        return;
    const auto valueType = property->valueType();
    const bool isFeatureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_) != nullptr;
    // An image ID of 0 stands for no picture, so there are no previews to clear.
    if (valueType == TRPropertyValueTypePhoto && relation->imageIDValue() != 0)
        TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(relation->imageIDValue());
    if (isFeatureClass) {
        // Photo and file values refer to a document item, which is detached by passing null before
        // the relation leaves the list.
        if (valueType == TRPropertyValueTypePhoto || valueType == TRPropertyValueTypeFile)
            replaceFeatureClassPropertyRelationWithDocumentItem(relation, nullptr);
        setNeedToApplyFeatureClassWhileDone(true);
    } else if (!removeCustomPropertyValueFromStore(tableView, property)) {
        return;
    }
    // The list is changed inside the helper's callback, so data and cells are updated in one go.
    // Removal is by pointer, and the row index is not needed any more.
    changeDataAndUpdateCustomPropertiesCell([&] {
        auto& rows = *customProperties_;
        rows.erase(std::remove(rows.begin(), rows.end(), relation), rows.end());
    });
    handleDidEditItemAndNotifyMapIfNecessary(false);
}

// Returns true once the store has dropped the value, which is the caller's permission to remove
// the row. On success it also brings the item's styles and icon up to date.
bool TRDetailInfoViewController::removeCustomPropertyValueFromStore(
    platform::TableView& tableView, const std::shared_ptr<TRPropertyItem>& property) {
    auto* mapItem = dynamic_cast<TRMapItem*>(item_.get());
    // Read before the removal, and used afterwards to refresh the icon of an item that shows text
    // on the map even if no style changed.
    const bool label = mapItem && mapItem->needDisplayTextOnMap();
    TRStyleDictionary changed;
    KSError error;
    const bool removed =
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.removePropertyFromItemStyleChangedByValues(property, item_, &changed, e);
        });
    if (!removed) {
        // The row stays: the store still holds the value.
        KSLogError("Can not remove property %@ with error: %@", property->name(), error);
        tableView.reloadSectionsWithRowAnimation({TRDetailInfoSectionCustomProperties},
                                                 platform::TableViewRowAnimation::None);
        showAlertWithTitleMessage(rowEditingLocalized("Common_Error_TT"),
                                  rowEditingLocalized("Common_Error_MSG"));
        return false;
    }
    // The store reports which styles changed as a result of the removal. They are copied onto the
    // item in memory before the icon and the information rows are rebuilt, because those are drawn
    // from the item.
    if (!changed.empty()) {
        TRApplyStyleValuesToItem(changed, item_.get());
        setItemIcon();
        setItemInformationsAndRefreshUI(true);
    } else if (label) {
        setItemIcon();
    }
    return true;
}

// Detaches the item from its feature class, in the store first and then in memory. The properties
// defined by the class depend on this link, so several sections have to be refreshed together.
void TRDetailInfoViewController::unbindFeatureClass(platform::TableView& tableView) {
    if (!associatedFeatureClass_)
        return;
    KSError error;
    const bool removed =
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.removeFeatureClassOfItem(item_, e);
        });
    if (!removed) {
        // The item keeps its class in the store, so the screen keeps it too.
        KSLogError("Can not remove feature class of item with error: %@", error);
        tableView.reloadSectionsWithRowAnimation({TRDetailInfoSectionAssociatedFeatureClass},
                                                 platform::TableViewRowAnimation::None);
        showAlertWithTitleMessage(rowEditingLocalized("Common_Error_TT"),
                                  rowEditingLocalized("Common_Error_MSG"));
        return;
    }
    // The item's class ID is cleared before the custom properties are reloaded, so that the reload
    // sees an item without a class.
    auto* classified = dynamic_cast<TRClassifiedItem*>(item_.get());
    if (KSExpect(classified != nullptr))
        classified->setAssociatedClassID(0);
    associatedFeatureClass_ = nullptr;
    // The second flag holds back the UI update, since the property section is redrawn with the
    // other affected sections below.
    reloadCustomPropertiesNeedLockNeedUpdateUI(true, false);
    if (tagContainerView_)
        tagContainerView_->updateItemFeatureClassTags({});
    tableView.reloadSectionsWithRowAnimation(
        {TRDetailInfoSectionTags, TRDetailInfoSectionAssociatedFeatureClass,
         TRDetailInfoSectionParameters, TRDetailInfoSectionInformations,
         TRDetailInfoSectionCustomProperties},
        platform::TableViewRowAnimation::None);
    handleDidEditItem();
}

// Removes a link between two items and then its row. Row 3 stands for index 2 in linkInfos_, while
// the table is still given the original row.
void TRDetailInfoViewController::deleteLinkAtIndexPath(platform::TableView& tableView,
                                                       platform::IndexPath indexPath) {
    // Row 0 is the GUID: link n sits in row n + 1.
    if (indexPath.row < 1 || size_t(indexPath.row - 1) >= linkInfos_.size())
        return;
    const size_t index = size_t(indexPath.row - 1);
    auto link = linkInfos_[index];
    if (!link || !link->item())
        return;
    // The store needs the true direction of the link. For a forward link this item is the source;
    // for a backward one the other item is, so the two ends swap.
    const auto& from = link->linkForwards() ? item_ : link->item();
    const auto& to = link->linkForwards() ? link->item() : item_;
    platform::IndexSet changedIDs;
    KSError error;
    const bool removed =
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.removeLinkFromItemToItemWithTypeChangedItemIDsAddTo(
                from, to, uint32_t(link->linkType()), &changedIDs, e);
        });
    if (!removed) {
        KSLogError("Can not remove link with error: %@", error);
        showAlertWithTitleMessage(rowEditingLocalized("Common_Error_TT"),
                                  rowEditingLocalized("Common_Error_MSG"));
        return;
    }
    // The entry goes before the table row so that the counts agree. The shared pointer taken
    // earlier is a copy and is unaffected by the erase.
    linkInfos_.erase(linkInfos_.begin() + std::ptrdiff_t(index));
    tableView.deleteRowsAtIndexPathsWithRowAnimation({indexPath},
                                                     platform::TableViewRowAnimation::None);
    // The store call collected the IDs of the items it changed, and the notification passes them
    // on with a reload operation for the map.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        this, changedIDs, nullptr, TROnMapOperationReload);
}

// ---- Which rows can be selected ----

std::optional<platform::IndexPath>
TRDetailInfoViewController::tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                                              platform::IndexPath indexPath) {
    // Returning no index path refuses the selection, while returning the given one allows it.
    // Title, notes, text, tags and bottom rows are never selectable. Information rows are all
    // selectable in edit mode; otherwise a row must be editable, have a value that can be copied,
    // or be one of the three cell kinds named below.
    switch (indexPath.section) {
    case TRDetailInfoSectionTitle:
    case TRDetailInfoSectionNotes:
    case TRDetailInfoSectionTextContent:
    case TRDetailInfoSectionTags:
    case TRDetailInfoSectionBottom:
        return std::nullopt;
    case TRDetailInfoSectionInformations: {
        if (tableView.isEditing())
            return indexPath;
        if (indexPath.row < 0 || size_t(indexPath.row) >= informations_.size())
            return std::nullopt;
        const auto& row = informations_[size_t(indexPath.row)];
        if (!row)
            return std::nullopt;
        const int64_t cellID = row->cellID();
        if (row->editable() || supportValueCopyForCellID(cellID) ||
            cellID == TRDetailCellIDTransitLineAgency || cellID == TRDetailCellIDDirectionStep ||
            cellID == TRDetailCellIDData)
            return indexPath;
        return std::nullopt;
    }
    default:
        return indexPath;
    }
}
