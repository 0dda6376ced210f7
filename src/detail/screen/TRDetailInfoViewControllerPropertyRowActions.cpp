/*
 * Turns taps on a custom-property row into edits of its value or its definition. An accessory tap
 * collects the actions that apply to the row, then runs the only one or shows a menu. Resetting
 * and clearing plain values end in saveValueOfCustomPropertyRelationAtIndexPath, while clearing a
 * stored photo or file removes it through the DAO and updates the row only on success. A name tap
 * pushes the definition screen with this controller as delegate, and its callbacks lead to the
 * handleDid methods that keep customProperties_ current. Blocks that may run later hold the
 * controller weakly and check it before use.
 */
#include "detail/cells/TRCustomPropertyRelationCell.h"
#include "detail/properties/TRPropertyDetailViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

// The accessory menu of a custom-property row (edit, reset to the class's
// value, clear), the name button that opens the definition, and what an
// edited definition changes in the rows.

namespace {

std::string rowActionsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Photo and file values refer to stored media by ID, so clearing them takes another path than
// setting a plain value to null.
bool rowActionsHoldsFile(TRPropertyValueType type) {
    return type == TRPropertyValueTypePhoto || type == TRPropertyValueTypeFile;
}

} // namespace

// The associated class's relation of the same property, if any.
static std::shared_ptr<TRPropertyRelationItem>
rowActionsClassRelation(const std::shared_ptr<TRUserFeatureClass>& featureClass,
                        const TRPropertyRelationItem& relation) {
    // Without an associated class or a definition on the row there is nothing to compare with, and
    // the callers treat null as having no default.
    if (!featureClass || !relation.property())
        return nullptr;
    const uint64_t propertyID = relation.property()->propertyID();
    // Matches by property ID, since the item and the class may hold separate objects for the same
    // property. The first match wins.
    for (const auto& candidate : featureClass->customPropertyRelations())
        if (candidate && candidate->property() && candidate->property()->propertyID() == propertyID)
            return candidate;
    return nullptr;
}

// Decides whether a reset is offered. A row without a counterpart in the class counts as not
// different, as there is no default to go back to.
bool TRDetailInfoViewController::customPropertyRelationDiffersFromClassDefault(
    const TRPropertyRelationItem& relation) const {
    auto classRelation = rowActionsClassRelation(associatedFeatureClass_, relation);
    if (!classRelation)
        return false;
    // property() needs no null check here: the lookup above returns a class relation only when the
    // row has a definition.
    switch (relation.property()->valueType()) {
    case TRPropertyValueTypeFile:
        return relation.fileIDValue() != classRelation->fileIDValue();
    case TRPropertyValueTypePhoto: {
        const uint64_t own = relation.imageIDValue();
        const uint64_t other = classRelation->imageIDValue();
        // Photos are compared by ID first and by content only when needed. Equal IDs, including 0
        // and 0, are the same; 0 against 12 differs without a query; 12 against 40 asks the store,
        // because two image records may hold the same picture.
        if (own == other)
            return false;
        if (own == 0 || other == 0)
            return true;
        bool equal = false;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            equal = dao.imageContentOfIDIsEqualToImageOfID(own, other);
        });
        return !equal;
    }
    default: {
        const bool ownEmpty = relation.hasNullValue();
        const bool otherEmpty = classRelation->hasNullValue();
        // Values are compared only when both exist. Two empty ones count as equal, and one empty
        // against one filled counts as different.
        if (ownEmpty || otherEmpty)
            return ownEmpty != otherEmpty;
        return !(relation.value() == classRelation->value());
    }
    }
}

// Builds the actions for the row from its current state: Edit is always there, Reset and Clear
// only when they would have an effect.
void TRDetailInfoViewController::cellDidTapAccessory(TRSimpleCell& cell) {
    auto* table = tableView();
    if (!table || !customProperties_)
        return;
    auto indexPath = table->indexPathForCell(&cell);
    // The cell's position is checked against the section and the list before it is used as an
    // index into customProperties_.
    if (!indexPath || indexPath->section != TRDetailInfoSectionCustomProperties ||
        indexPath->row < 0 || size_t(indexPath->row) >= customProperties_->size())
        return;
    const platform::IndexPath path = *indexPath;
    auto relation = (*customProperties_)[size_t(path.row)];
    if (!relation || !relation->property())
        return;
    const auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    const TRPropertyValueType type = relation->property()->valueType();
    bool clear = !relation->hasNullValue();
    // A file picked for a class waits in featureClassPropertyDocumentItems_, keyed by the
    // relation's address. The relation itself may still be empty, yet there is a pick to clear.
    if (featureClass && featureClassPropertyDocumentItems_.count(relation.get()) != 0)
        clear = true;
    // Only an item can be reset, and only for a property that belongs to a class; a class holds
    // the defaults itself.
    const bool reset = !featureClass && relation->property()->featureClassID() != 0 &&
                       customPropertyRelationDiffersFromClassDefault(*relation);

    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    std::vector<std::function<void()>> runs;
    std::vector<KSShadowMenu::CellPtr> cells;
    // Each action is kept twice, in runs for a direct call and in a menu cell, so both ways of
    // starting it do the same thing.
    auto entry = [&](const char* key, const char* icon, std::function<void()> run) {
        runs.push_back(run);
        cells.push_back(
            TRShadowMenuCell::
                cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
                    rowActionsLocalized(key), std::nullopt, std::string(icon), nullptr,
                    [run](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) { run(); }, nullptr));
    };
    // Editing goes through the same method as selecting the row. This entry is added
    // unconditionally, so runs is never empty when front() is called below.
    entry("Detail_Action_Edit_Value", "featureicon_edit", [weak, path] {
        auto self = weak.lock();
        if (self && self->tableView())
            self->tableViewDidSelectRowAtIndexPath(*self->tableView(), path);
    });
    if (reset)
        entry("Detail_Action_Edit_ResetDefault", "featureicon_reset", [weak, relation, path] {
            if (auto self = weak.lock())
                self->resetCustomPropertyRelationToDefaultAtIndexPath(relation, path);
        });
    if (clear)
        entry(rowActionsHoldsFile(type) ? "Detail_Action_Edit_ClearFile"
                                        : "Detail_Action_Edit_ClearValue",
              "featureicon_delete", [weak, relation, path] {
                  if (auto self = weak.lock())
                      self->clearCustomPropertyRelationAtIndexPath(relation, path);
              });
    // A menu with one entry is skipped. An empty value with no differing class default leaves only
    // Edit, so the tap starts editing at once.
    if (runs.size() == 1) {
        runs.front()();
        return;
    }
    auto menu = TRShadowMenu::menuWithCells(cells);
    auto root = view();
    if (!menu || !root)
        return;
    menu->setCancelTouchWhenAutoDismiss(true);
    // The menu points at the accessory view, or at the whole cell when there is none.
    const platform::View* target = cell.editingAccessoryView().get();
    menu->presentInViewTargetViewAnimation(root.get(), target ? target : &cell, 1);
}

// Asks for confirmation, then gives the row the class's value and saves it like any other edit.
// The relation must not be null, as it is dereferenced at once.
void TRDetailInfoViewController::resetCustomPropertyRelationToDefaultAtIndexPath(
    const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath) {
    auto classRelation = rowActionsClassRelation(associatedFeatureClass_, *relation);
    if (!classRelation) {
        KSLogError("Expectation failed: %@", std::string("featureClassRelation"));
        return;
    }
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            rowActionsLocalized("Detail_Custom_Property_Reset_Confirm_Alert_TT"),
            rowActionsLocalized("Detail_Custom_Property_Reset_Confirm_Alert_MSG"),
            rowActionsLocalized("No"), rowActionsLocalized("Reset"),
            [weak, relation, classRelation, indexPath] {
                auto self = weak.lock();
                if (!self)
                    return;
                // The class's value is read when the user confirms, not when the alert opens. The
                // save method needs it in the relation beforehand and puts the stored value back
                // if the write fails.
                DTValue copy = DTValue::valueOfValue(&classRelation->value());
                relation->setValue(&copy);
                self->saveValueOfCustomPropertyRelationAtIndexPath(relation, indexPath);
            },
            this);
}

// Clears in one of three ways: a plain value is set to null and saved, a class's media pick is
// dropped in memory, and an item's photo or file is removed from the store.
void TRDetailInfoViewController::clearCustomPropertyRelationAtIndexPath(
    const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath) {
    const TRPropertyValueType type = relation->property()->valueType();
    if (!rowActionsHoldsFile(type)) {
        // The null has to be set first, because the save method writes whatever the relation
        // holds.
        relation->setValue(nullptr);
        saveValueOfCustomPropertyRelationAtIndexPath(relation, indexPath);
        return;
    }
    // The image ID is kept aside because it is set to 0 in the relation before the row is redrawn,
    // while the preview cache is found by it. For a file it stays 0, which skips the preview
    // steps.
    const uint64_t photoID = type == TRPropertyValueTypePhoto ? relation->imageIDValue() : 0;
    if (std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
        if (photoID != 0)
            TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(photoID);
        // Nothing of a class is stored before Done: the pick is only dropped.
        replaceFeatureClassPropertyRelationWithDocumentItem(relation, nullptr);
        if (auto* table = tableView())
            table->reloadRowsAtIndexPathsWithRowAnimation({indexPath},
                                                          platform::TableViewRowAnimation::None);
        setNeedToApplyFeatureClassWhileDone(true);
        return;
    }
    // The IDs are copied out so that the removal block can work without touching item_ or the
    // controller.
    const uint64_t propertyID = relation->property()->propertyID();
    const uint64_t itemID = item_ ? item_->itemID() : 0;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // Common ending for photo and file removal. It updates views, so it has to be called on the
    // main queue: the photo path calls it directly, the file path dispatches back first.
    auto finish = [weak, relation, indexPath, type, photoID](bool removed) {
        auto self = weak.lock();
        if (!self)
            return;
        self->hideAllBusyScreenAnimated(true);
        if (!removed) {
            // The value stays, and so does its preview.
            self->showAlertWithTitleMessage(rowActionsLocalized("Common_Error_TT"),
                                            rowActionsLocalized("Common_Error_MSG"));
            return;
        }
        // The preview and the ID in the relation go only after the store has confirmed the
        // removal.
        if (photoID != 0)
            TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(photoID);
        if (type == TRPropertyValueTypePhoto)
            relation->setImageIDValue(0);
        else
            relation->setFileIDValue(0);
        if (auto* table = self->tableView())
            table->reloadRowsAtIndexPathsWithRowAnimation({indexPath},
                                                          platform::TableViewRowAnimation::None);
        // Passes false, as no label or style change is worked out when media is cleared.
        self->handleDidEditItemAndNotifyMapIfNecessary(false);
    };
    // A photo is removed at once on the calling thread, without a question. Only a file goes on to
    // the confirmation and the background queue below.
    if (type == TRPropertyValueTypePhoto) {
        KSError error;
        bool removed = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.removeMeidaOfPropertyIDForItemOfID(propertyID, itemID, e);
        });
        if (!removed)
            KSLogError("Can not remove image with error: %@", error.description());
        finish(removed);
        return;
    }
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            rowActionsLocalized("Detail_Action_Edit_ClearFile_Confirm_TT"),
            rowActionsLocalized("Detail_Action_Edit_ClearFile_Confirm_MSG"),
            rowActionsLocalized("Cancel"), rowActionsLocalized("Delete"),
            [weak, propertyID, itemID, finish] {
                auto self = weak.lock();
                if (!self)
                    return;
                // The busy screen goes up before the work is queued, and finish takes it down
                // whether or not the removal succeeded.
                self->showBusyScreenAnimated(true);
                platform::DispatchQueue::global(platform::QueuePriority::Default)
                    ->async([propertyID, itemID, finish] {
                        KSError error;
                        bool removed = TRUserDataDAO::updateWithBlock(
                            &error, [&](TRUserDataDAO& dao, KSError* e) {
                                return dao.removeFileOfPropertyIDForItemOfID(propertyID, itemID, e);
                            });
                        if (!removed)
                            KSLogError("Can not remove file with error: %@", error.description());
                        // Returns to the main queue, since finish reloads rows and may show an
                        // alert.
                        platform::DispatchQueue::main()->async(
                            [finish, removed] { finish(removed); });
                    });
            },
            this);
}

// Opens the definition behind the tapped row. The mode depends on what the screen shows and on who
// owns the property.
void TRDetailInfoViewController::customPropertyRelationCellDidTapName(
    TRCustomPropertyRelationCell& cell) {
    auto* table = tableView();
    // Without a table the index path is empty and takes the same logged exit as a cell from
    // another section.
    auto indexPath = table ? table->indexPathForCell(&cell) : std::nullopt;
    if (!indexPath || indexPath->section != TRDetailInfoSectionCustomProperties) {
        KSLogError("Expectation failed: %@",
                   std::string("indexPath.section == TRDetailInfoSectionCustomProperties"));
        return;
    }
    if (!customProperties_ || indexPath->row < 0 ||
        size_t(indexPath->row) >= customProperties_->size())
        return;
    auto relation = (*customProperties_)[size_t(indexPath->row)];
    auto property = relation ? relation->property() : nullptr;
    if (!property)
        return;
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    auto delegate = std::static_pointer_cast<TRPropertyDetailViewControllerDelegate>(
        selfAs<TRDetailInfoViewController>());
    std::shared_ptr<TRPropertyDetailViewController> screen;
    // While a class is being edited, its property screen opens without being switched to view
    // mode; the other cases go through setViewModeWithEditable below.
    if (featureClass && isEditing()) {
        screen =
            TRPropertyDetailViewController::viewControllerWithPropertyBelongsToFeatureClassDelegate(
                property, featureClass, delegate);
    } else {
        // The owning class is the shown item when that is itself a class, otherwise the class
        // associated with the item. A property with class ID 0 is public and needs no owner.
        if (property->featureClassID() != 0)
            screen = TRPropertyDetailViewController::
                viewControllerWithPropertyBelongsToFeatureClassDelegate(
                    property, featureClass ? featureClass : associatedFeatureClass_, delegate);
        else
            screen = TRPropertyDetailViewController::viewControllerWithPublicPropertyDelegate(
                property, delegate);
        // Only a public property may be changed from an item; a class's own
        // fields change on the class.
        screen->setViewModeWithEditable(!featureClass && property->featureClassID() == 0);
    }
    pushViewControllerAnimated(screen, true);
}

// Takes over an edited definition: property is the one that was opened, newProperty carries the
// new contents. These are copied into property, so other holders of that object see the change
// too.
void TRDetailInfoViewController::vcDidEditPropertyNewProperty(
    TRPropertyDetailViewController& vc, const std::shared_ptr<TRPropertyItem>& property,
    const std::shared_ptr<TRPropertyItem>& newProperty) {
    (void)vc;
    if (!property || !newProperty || !customProperties_)
        return;
    const bool featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_) != nullptr;
    const size_t index = indexInCustomPropertiesForProperty(property);
    // A property without a row leaves relation null. The value clean-up is then skipped, but the
    // definition is still updated at the end.
    std::shared_ptr<TRPropertyRelationItem> relation =
        index < customProperties_->size() ? (*customProperties_)[index] : nullptr;
    // This has to happen before setWithProperty, which overwrites the old type in property. Going
    // from photo to text, for example, drops the cached preview while the image ID is still known,
    // and only then empties the value.
    if (relation && property->valueType() != newProperty->valueType()) {
        // The old value means nothing under the new type.
        const TRPropertyValueType oldType = property->valueType();
        if (oldType == TRPropertyValueTypePhoto && relation->imageIDValue() != 0)
            TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(relation->imageIDValue());
        if (featureClass && rowActionsHoldsFile(oldType))
            replaceFeatureClassPropertyRelationWithDocumentItem(relation, nullptr);
        relation->setValue(nullptr);
    }
    // The row holds another object with the same ID, which can happen only for an item, since a
    // class is matched by object. The edited object is filled first and handleDidEditProperty then
    // puts it into the row.
    if (relation && relation->property() != property) {
        property->setWithProperty(newProperty.get());
        handleDidEditProperty(property);
        return;
    }
    // Here the row already uses this very object, or there is no row, so changing it in place
    // inside the update block is enough.
    changeDataAndUpdateCustomPropertiesCell([&] { property->setWithProperty(newProperty.get()); });
    if (featureClass)
        setNeedToApplyFeatureClassWhileDone(true);
}

void TRDetailInfoViewController::vcDidAddProperty(TRPropertyDetailViewController& vc,
                                                  const std::shared_ptr<TRPropertyItem>& property) {
    (void)vc;
    // A null property is turned away by the handler, which also chooses the position of the new
    // row.
    handleDidAddProperty(property);
}

void TRDetailInfoViewController::vcDidDeleteProperty(
    TRPropertyDetailViewController& vc, const std::shared_ptr<TRPropertyItem>& property) {
    (void)vc;
    // Does nothing when the deleted property has no row on this screen.
    handleDidDeleteProperty(property);
}
