/*
 * Carries the key button from a press to a stored definition. A press either enters editing or
 * checks the working copy, looks for a name conflict and asks before a changed value type wipes
 * existing values. The save then splits: a feature class's property is handed to the delegate,
 * with a store update only when values must go, while a public property is written to the store
 * first. Store updates run on a global queue and come back to the main queue, where the busy
 * screen is hidden before a failure alert or the delegate's report. Both paths end by leaving
 * editing or popping the screen.
 */
#include <algorithm>

#include "detail/properties/TRPropertyDetailViewController.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

std::string propertySaveLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The outcome of a public property's save, handed from the store's queue.
enum class PropertySaveOutcome { Failed, Added, Edited };

} // namespace

// ---- Key operation: edit, validate, ask, save

void TRPropertyDetailViewController::onClickKeyOperation() {
    if (!propertyItem_)
        return;
    // In view mode the first press only switches to editing and the second one saves. Outside view
    // mode each press goes straight to the checks below.
    if (viewMode_) {
        if (!editable_)
            return;
        if (!isEditing()) {
            setEditingAnimated(true, true);
            setTitle(propertySaveLocalized("PropertyDetail_Title_Edit"));
            updateHeaderViewAnimated(true);
            return;
        }
    }
    // The in-memory checks come first, so the store is not queried for a working copy that would
    // be refused anyway.
    if (!validateWorkingCopy())
        return;
    if (hasNameConflict()) {
        showAlertWithTitleMessage(propertySaveLocalized("PropertyDetail_Conflict_Alert_TT"),
                                  propertySaveLocalized("PropertyDetail_Conflict_Alert_MSG"));
        return;
    }
    // An id of 0 marks a property that is not stored yet, so it has no values to lose and the
    // count is skipped.
    uint64_t propertyID = propertyItem_->propertyID();
    if (propertyID != 0 && storedValueType() != propertyItem_->valueType()) {
        uint64_t count = 0;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { count = dao.countOfItemsHaveValueOfPropertyID(propertyID); });
        // With a changed type but a count of 0, nothing is asked and the save goes on without
        // clearing.
        if (count > 0) {
            // The button's block holds the screen weakly, so an open alert does not keep it alive.
            std::weak_ptr<TRPropertyDetailViewController> weak =
                selfAs<TRPropertyDetailViewController>();
            KSPopAlertController::
                showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
                    propertySaveLocalized("PropertyDetail_Clear_Value_Alert_TT"),
                    KSFormat(propertySaveLocalized("PropertyDetail_Clear_Value_Alert_MSG_FMT"),
                             count),
                    KSPopAlertController::defaultCancelButtonTitle(),
                    propertySaveLocalized("PropertyDetail_Clear_Value_Alert_Button"),
                    [weak] {
                        if (auto self = weak.lock())
                            self->saveWithClearing(true);
                    },
                    this);
            // The save goes on only from the destructive button. Cancelling runs no code here and
            // leaves the working copy as edited.
            return;
        }
    }
    saveWithClearing(false);
}

// The name must not be empty (blanks are a name); every option must be
// non-empty and suit the value type. A refused option takes the keyboard
// once its alert closes.
bool TRPropertyDetailViewController::validateWorkingCopy() {
    if (propertyItem_->name().empty()) {
        showAlertWithTitleMessage(propertySaveLocalized("PropertyDetail_Tile_Empty_Alert_TT"),
                                  propertySaveLocalized("PropertyDetail_Tile_Empty_Alert_MSG"));
        return false;
    }
    const auto& options = propertyItem_->optionalValues();
    // Without an option list the name is the only thing to check.
    if (!options)
        return true;
    // Stops at the first bad option, so one alert shows at a time. With options "A", "", "" the
    // loop passes index 0, alerts for index 1 and later focuses row 1; index 2 is reached on a
    // later save.
    for (size_t i = 0; i < options->size(); ++i) {
        std::optional<std::string> title;
        std::string message;
        if ((*options)[i].empty()) {
            title = propertySaveLocalized("PropertyDetail_Option_Empty_Alert_TT");
            message = propertySaveLocalized("PropertyDetail_Option_Empty_Alert_MSG");
        } else if (auto refusal = propertyItem_->validationStringForText((*options)[i])) {
            // The title stays unset here, so the alert carries only the refusal text.
            message = *refusal;
        } else {
            continue;
        }
        std::weak_ptr<TRPropertyDetailViewController> weak =
            selfAs<TRPropertyDetailViewController>();
        int64_t index = int64_t(i);
        KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
            title, message,
            [weak, index] {
                if (auto self = weak.lock())
                    self->focusOptionAtIndex(index);
            },
            this);
        return false;
    }
    return true;
}

bool TRPropertyDetailViewController::hasNameConflict() {
    const std::string& name = propertyItem_->name();
    if (featureClass_) {
        // A given definition without a name counts as new, so no relation is skipped for it.
        bool editingExisting = oldPropertyItem_ && !oldPropertyItem_->name().empty();
        const auto& relations = featureClass_->customPropertyRelations();
        return std::any_of(relations.begin(), relations.end(), [&](const auto& relation) {
            if (!relation || !relation->property())
                return false;
            // The edited property is recognised by pointer, not by name or id; otherwise saving it
            // under its unchanged name would conflict with itself.
            if (editingExisting && relation->property() == oldPropertyItem_)
                return false;
            return relation->property()->name() == name;
        });
    }
    uint64_t foundID = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        foundID = dao.propertyIDOfNameTypeValueTypeFeatureClassID(
            name, propertyItem_->propertyType(), propertyItem_->valueType(), 0);
    });
    // 0 means nothing was found, and the property's own id is no conflict. If the lookup finds 7,
    // saving property 7 passes, while a new property with id 0 is refused.
    return foundID != 0 && foundID != propertyItem_->propertyID();
}

// For a class's property the given definition supplies the old type. A public one is read from the
// store on each call, so a type saved earlier from this screen counts as the old one. If the store
// has no such property, the working type is returned and no change is seen.
TRPropertyValueType TRPropertyDetailViewController::storedValueType() {
    if (featureClass_)
        return oldPropertyItem_ ? oldPropertyItem_->valueType() : propertyItem_->valueType();
    TRPropertyValueType stored = propertyItem_->valueType();
    uint64_t propertyID = propertyItem_->propertyID();
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        if (auto property = dao.propertyItemOfID(propertyID))
            stored = property->valueType();
    });
    return stored;
}

void TRPropertyDetailViewController::saveWithClearing(bool clearing) {
    if (featureClass_)
        saveFeatureClassPropertyWithClearing(clearing);
    else
        savePublicPropertyWithClearing(clearing);
}

// ---- Saving

// A class's property is stored with its class by the delegate; only the
// values of a changed type are cleared here. When the clearing fails,
// nothing is reported: the values are still there under the old type.
void TRPropertyDetailViewController::saveFeatureClassPropertyWithClearing(bool clearing) {
    // Nothing needs clearing, so the delegate is told at once, with no busy screen or queue.
    if (!clearing) {
        reportSave(!oldPropertyItem_ || oldPropertyItem_->name().empty());
        completeSave();
        return;
    }
    showBusyScreenAnimated(true);
    std::weak_ptr<TRPropertyDetailViewController> weak = selfAs<TRPropertyDetailViewController>();
    // The block takes its own shared pointers, so the store work never reads the screen's members
    // off the main thread.
    PropertyPtr property = oldPropertyItem_;
    FeatureClassPtr featureClass = featureClass_;
    platform::DispatchQueue::global()->async([weak, property, featureClass] {
        // Both sets are filled on the global queue and read later on the main queue, so they are
        // shared rather than local to the block.
        auto changed = std::make_shared<platform::IndexSet>();
        auto shown = std::make_shared<platform::IndexSet>();
        bool cleared = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao,
                                                                   KSError* error) {
            return dao
                .clearValueOfPrivatePropertyOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    property, featureClass, changed.get(), shown.get(), nullptr, nullptr, error);
        });
        platform::DispatchQueue::main()->async([weak, cleared, changed, shown] {
            auto self = weak.lock();
            if (!self)
                return;
            self->hideBusyScreenAnimated(true);
            if (!cleared) {
                self->showStoreFailure();
                return;
            }
            // Sent only when some item really lost a value, and before the delegate hears of the
            // edit.
            if (!changed->empty())
                self->postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
                    *changed, nullptr, *shown, 4);
            self->reportSave(!self->oldPropertyItem_ || self->oldPropertyItem_->name().empty());
            self->completeSave();
        });
    });
}

// Clearing and adding or updating succeed or fail together: a failed
// update must not leave every item without its value, and the delegate
// hears only of a stored definition.
void TRPropertyDetailViewController::savePublicPropertyWithClearing(bool clearing) {
    showBusyScreenAnimated(true);
    std::weak_ptr<TRPropertyDetailViewController> weak = selfAs<TRPropertyDetailViewController>();
    PropertyPtr given = oldPropertyItem_;
    // The store's queue works on a copy; the screen's copy takes the new id
    // only once the transaction committed.
    PropertyPtr working = TRPropertyItem::itemWithProperty(propertyItem_.get());
    platform::DispatchQueue::global()->async([weak, given, working, clearing] {
        PropertySaveOutcome outcome = PropertySaveOutcome::Failed;
        uint64_t addedID = 0;
        bool saved =
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
                // Uses the given definition, not the working copy that already carries the new
                // type. Returning false here skips the write below.
                if (clearing && !dao.clearValueOfPublicProperty(given, error))
                    return false;
                if (working->propertyID() == 0) {
                    outcome = PropertySaveOutcome::Added;
                    return dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                        working->name(), working->propertyType(), working->valueType(),
                        working->optionalValues(), &addedID, error);
                }
                outcome = PropertySaveOutcome::Edited;
                return dao.updatePublicProperty(working, error);
            });
        // The outcome is set before the store call has succeeded, so a failed update must reset
        // it, or the delegate would be told of an unsaved definition.
        if (!saved)
            outcome = PropertySaveOutcome::Failed;
        platform::DispatchQueue::main()->async([weak, outcome, addedID] {
            auto self = weak.lock();
            if (!self)
                return;
            self->hideBusyScreenAnimated(true);
            if (outcome == PropertySaveOutcome::Failed) {
                self->showStoreFailure();
                return;
            }
            // The new id must be set before the report, so that the delegate receives the property
            // with its id.
            if (outcome == PropertySaveOutcome::Added)
                self->propertyItem_->setPropertyID(addedID);
            self->reportSave(outcome == PropertySaveOutcome::Added);
            self->completeSave();
        });
    });
}

// Must run before completeSave, which may pop the screen. Without a living delegate the report is
// dropped and the save still completes.
void TRPropertyDetailViewController::reportSave(bool added) {
    auto d = delegate_.lock();
    if (!d)
        return;
    if (added)
        d->vcDidAddProperty(*this, propertyItem_);
    else
        d->vcDidEditPropertyNewProperty(*this, oldPropertyItem_, propertyItem_);
}

// A screen outside view mode closes after its save. In view mode it stays open and undoes what the
// first key press did: editing off, view title back, header refreshed.
void TRPropertyDetailViewController::completeSave() {
    if (!viewMode_) {
        popViewControllerAnimated(true);
        return;
    }
    setEditingAnimated(false, true);
    setTitle(propertySaveLocalized("PropertyDetail_Title_View"));
    updateHeaderViewAnimated(true);
}

// Callers return right after this, skipping completeSave, so the screen stays open with the
// working copy intact and the user can press save again.
void TRPropertyDetailViewController::showStoreFailure() {
    showAlertWithTitleMessage(propertySaveLocalized("Common_Error_TT"),
                              propertySaveLocalized("Common_Error_MSG"));
}
