/*
 * Switches a detail screen between viewing and editing, and holds back the write of an edited
 * feature class until Done. clickRight_core is the toggle in which a plain key press, a confirmed
 * discard and a committed apply end; entering edit mode with an item that is not stored, or not
 * editable, first saves it. An edited rule reaches the class screen through
 * detailVCDidEditSubitem, which raises needToApplyFeatureClassWhileDone_. Done then gathers the
 * data on the main thread, writes it in a transaction on a worker and finishes on the main queue,
 * where the flag falls and edit mode ends.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "browser/tags/TRTagContainerView.h"
#include "detail/editors/TRExpressionEditorView.h"
#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/log/KSFileLog.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/mapitems/TRSaveMapItem.h"
#include "ui/TableView.h"
#include "ui/View.h"
#include "uikit/alert/KSPopAlertController.h"

// Edit mode, the key and back operations, and the apply of an edited
// feature class at Done.

namespace {

std::string detailEditLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The panel shows the store's progress at most this far: the class is read
// again and the map told after the store is done.
constexpr double kDetailEditApplyProgressShare = 0.99;

// What the apply at Done writes, taken on the main thread when it starts: the
// screen's item, parent and picked files may change while the worker runs.
struct DetailEditFeatureClassApply {
    // Shared with the screen, not copied: an id the store gives, or one reset after a rollback,
    // shows in the class the screen holds.
    std::shared_ptr<TRUserFeatureClass> featureClass;
    // 0 when the screen has no parent item.
    uint64_t categoryID = 0;
    // Keyed by property name, which a property has even while its id is still 0.
    std::map<std::string, std::shared_ptr<TRDocumentItem>> documents;
    // Properties, and below them rules, whose id was 0 at the start; kept so that a rollback sets
    // back just these.
    std::vector<std::shared_ptr<TRPropertyItem>> newProperties;
    std::vector<std::shared_ptr<TRUserFeatureClassRule>> newRules;
};

// Walks the class's relations and rules and notes which have no id yet. With properties of ids 7
// and 0 and rules of ids 0 and 12, newProperties gets the second property and newRules the first
// rule.
DetailEditFeatureClassApply detailEditGatherFeatureClassApply(
    std::shared_ptr<TRUserFeatureClass> featureClass,
    const TRDetailInfoViewController::ItemPtr& parentItem,
    const std::map<const TRPropertyRelationItem*, std::shared_ptr<TRDocumentItem>>& picked) {
    DetailEditFeatureClassApply apply;
    apply.featureClass = std::move(featureClass);
    apply.categoryID = parentItem ? parentItem->itemID() : 0;
    for (const auto& relation : apply.featureClass->customPropertyRelations()) {
        const auto& property = relation ? relation->property() : nullptr;
        if (!property)
            continue;
        if (property->propertyID() == 0)
            apply.newProperties.push_back(property);
        // Kept by the relation's identity; looked up through the class's own
        // relations, so only live ones are read.
        auto document = picked.find(relation.get());
        if (document != picked.end())
            apply.documents[property->name()] = document->second;
    }
    for (const auto& rule : apply.featureClass->rules())
        if (rule && rule->itemID() == 0)
            apply.newRules.push_back(rule);
    return apply;
}

// Runs the class update in one store transaction and returns whether it was committed. False
// covers a cancel as well as a failure, so a caller that must tell them apart asks the quit flag.
// It uses no member of the screen, which lets the worker at Done and the direct update at the end
// share it.
bool detailEditRunFeatureClassApply(const DetailEditFeatureClassApply& apply,
                                    platform::IndexSet* changedItemIDs,
                                    platform::IndexSet* changedAndShownItemIDs,
                                    const KSProgressBlock& progress, KSQuitFlag* quit,
                                    KSError* error) {
    const bool committed = TRUserDataDAO::updateWithQuitBlock(
        quit, error, [&](TRUserDataDAO& dao, KSQuitFlag* quitFlag, KSError* e) {
            return dao
                .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    apply.featureClass, apply.categoryID, apply.documents, changedItemIDs,
                    changedAndShownItemIDs, progress, quitFlag, e);
        });
    if (!committed) {
        // The ids the store gave inside the rolled-back transaction are gone.
        for (const auto& property : apply.newProperties)
            property->setPropertyID(0);
        // With the rolled-back id left on it, a rule would not count as new at the next gathering,
        // and a second failure would not reset it. The same goes for the properties above.
        for (const auto& rule : apply.newRules)
            rule->setItemID(0);
    }
    return committed;
}

} // namespace

// The content views are passed no mode, so the base has to hold the new one before they are
// updated. clickRight_core does not come through here: it calls the base and sets the views
// itself.
void TRDetailInfoViewController::setEditingAnimated(bool editing, bool animated) {
    platform::ViewController::setEditingAnimated(editing, animated);
    applyEditingToContentViews(animated);
}

// ---- Key operation ----

void TRDetailInfoViewController::onClickKeyOperation() {
    // An unsaved recording that has stopped comes before the toggle, as its track is stored only
    // after the user agrees. A recording still running goes on to the checks below.
    auto recorder = TRDetailTrackRecorderBound();
    if (item_ && !item_->isInDB() && recorder && recorder->isCurrentTrackingPath(item_) &&
        recorder->isStopped()) {
        askToSaveRecordingTrack();
        return;
    }
    if (isEditing() && needToApplyFeatureClassWhileDone_) {
        if (std::dynamic_pointer_cast<TRUserFeatureClassRule>(item_)) {
            // The class screen that opened the rule applies it at its own Done.
            if (auto parent = std::dynamic_pointer_cast<TRDetailInfoViewController>(delegate()))
                parent->detailVCDidEditSubitem(*this, item_);
            clickRight_core();
            return;
        }
        if (std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
            // Edit mode is still on when this returns; finishApplyFeatureClassAtDone toggles it
            // after the write is committed.
            applyFeatureClassAtDone();
            return;
        }
    }
    clickRight_core();
}

// The work is done in the button's block alone, so a cancelled alert leaves both the recording and
// the edit mode as they were. The block holds the screen weakly, since the screen may be gone when
// the button is pressed.
void TRDetailInfoViewController::askToSaveRecordingTrack() {
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelAndButtonTitleOnClickedButtonInViewController(
            detailEditLocalized("GPSTrack_Save_Act_TT"),
            detailEditLocalized("GPSTrack_Save_Act_MSG"), detailEditLocalized("GPSTrack_Save"),
            [weak] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (self->isEditing()) {
                    // An earlier save was refused and left the screen editing
                    // the unsaved track: toggling would only leave edit mode.
                    self->enterEditModeStoringItem();
                    self->reloadAllToolViews();
                    self->updateHeaderViewAnimated(true);
                } else {
                    // The screen is viewing here, so the toggle enters edit mode, and the track is
                    // stored on the way because it is not in the store yet.
                    self->clickRight_core();
                }
                // The recording is forgotten only once its track is stored: after
                // a refused save the points are still there to save again.
                if (self->item_ && self->item_->isInDB()) {
                    if (auto recorder = TRDetailTrackRecorderBound())
                        recorder->removeAllData();
                }
            },
            this);
}

// ---- Toggle of the edit mode ----

void TRDetailInfoViewController::clickRight_core() {
    // Typing ends first, so that a field still being edited can hand over its text before the mode
    // changes.
    if (auto view = viewIfLoaded())
        view->endEditing(true);
    const bool editing = !isEditing();
    // Naming the base skips this class's own override, and with it applyEditingToContentViews; the
    // views are switched one by one below, without animation.
    platform::ViewController::setEditingAnimated(editing, false);
    // Editing shows the title itself, which may be missing, while viewing shows the one used in
    // lists.
    if (item_)
        titleView_->setTitle(editing ? item_->title() : std::optional(item_->titleForList()));
    titleView_->setEditingAnimated(editing, false);
    tagContainerView_->setEditingAnimated(editing, false);
    noteView_->setEditingAnimated(editing, false);
    textContentView_->setEditingAnimated(editing, false);
    expressionEditView_->setEditingAnimated(editing, false);
    imageContentView_->setEditingAnimated(editing, false);

    if (editing) {
        // A stored and editable item is edited in place. One that is not in the store, or is there
        // but not editable, is first saved to the preferred category.
        if (!item_ || (item_->isInDB() && item_->isEditable()))
            setItemInformationsAndRefreshUI(false);
        else
            enterEditModeStoringItem();
        showTextOverlayContentForEditing(true);
    } else {
        // A screen that closes at the end of editing stops here, so sections and tool views are
        // not refreshed for a screen that is being popped.
        if (dismissWhenEndEditing_) {
            popViewControllerAnimated(true);
            return;
        }
        setItemInformationsAndRefreshUI(false);
        showTextOverlayContentForEditing(false);
    }

    // The table follows only after the item is settled: the sections to reload depend on item_,
    // which saving may have replaced.
    if (auto* table = tableView()) {
        table->setEditingAnimated(editing, true);
        reloadSectionsForEditModeChange();
    }
    reloadAllToolViews();
    updateHeaderViewAnimated(true);
}

// Saves the item to the preferred category and shows the result. A missing category and a refused
// save both end in the alert, with edit mode, already on by then, left on; askToSaveRecordingTrack
// counts on this when it tries again.
void TRDetailInfoViewController::enterEditModeStoringItem() {
    auto category = preferCategoryForSave();
    auto stored = category ? TRSaveMapItemToCategory(item_, category->itemID()) : nullptr;
    if (!stored) {
        showAlertWithTitleMessage(detailEditLocalized("Detail_Save_Failed_TT"),
                                  detailEditLocalized("Detail_Save_Failed_MSG"));
        return;
    }
    // When the same object comes back, others are told of an edit. A different object takes the
    // old one's place on the screen and is announced as an import instead.
    if (stored == item_) {
        setItem(stored);
        handleDidEditItem();
        return;
    }
    ItemPtr old = item_;
    setItem(stored);
    handleDidReplaceWithItem(old, stored);
}

// Items other than text overlays are left alone, so clickRight_core can call this without checking
// the kind.
void TRDetailInfoViewController::showTextOverlayContentForEditing(bool editing) {
    auto text = std::dynamic_pointer_cast<TRMapTextOverlay>(item_);
    if (!text)
        return;
    // Editing works on the expression; viewing shows what the map shows.
    if (editing)
        textContentView_->setExpression(text->text());
    else
        textContentView_->setNormalText(
            TRTextLabelExpressionManager::sharedManager()->onMapLabelForItemUseCache(*text, true));
    textContentView_->scrollToTop();
}

void TRDetailInfoViewController::reloadSectionsForEditModeChange() {
    auto* table = tableView();
    if (!table)
        return;
    // Tags and image join only when the item has none. A feature class with tags but no image
    // gives notes, image, the eight sections of the fixed list and its own two, 12 in all.
    std::vector<int64_t> sections{TRDetailInfoSectionNotes};
    if (!hasTag())
        sections.push_back(TRDetailInfoSectionTags);
    if (!hasImage())
        sections.push_back(TRDetailInfoSectionImage);
    for (int64_t section : {TRDetailInfoSectionAssociatedFeatureClass, TRDetailInfoSectionSubItems,
                            TRDetailInfoSectionParent, TRDetailInfoSectionOperations,
                            TRDetailInfoSectionParameters, TRDetailInfoSectionInformations,
                            TRDetailInfoSectionCustomProperties, TRDetailInfoSectionLinks})
        sections.push_back(section);
    if (std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
        sections.push_back(TRDetailInfoSectionClassRelations);
        sections.push_back(TRDetailInfoSectionStyles);
    } else if (std::dynamic_pointer_cast<TRUserFeatureClassRule>(item_)) {
        sections.push_back(TRDetailInfoSectionConditionExpression);
        sections.push_back(TRDetailInfoSectionStyles);
    } else if (std::dynamic_pointer_cast<TRMapTextOverlay>(item_)) {
        sections.push_back(TRDetailInfoSectionTextContent);
    } else if (std::dynamic_pointer_cast<TRUserDataTableItem>(item_)) {
        sections.push_back(TRDetailInfoSectionFields);
    }
    table->beginUpdates();
    table->reloadSectionsWithRowAnimation(sections, platform::TableViewRowAnimation::Fade);
    table->endUpdates();
}

// ---- Back operation ----

void TRDetailInfoViewController::onClickBackOperation() {
    // The question is asked only when a class has changes waiting for Done; otherwise the base
    // goes back at once.
    auto* table = tableView();
    if (table && table->isEditing() && needToApplyFeatureClassWhileDone_ &&
        std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
        confirmDiscardOfFeatureClassChanges();
        return;
    }
    TRBasicTableViewController::onClickBackOperation();
}

// The edits live in the class object in memory, so discarding them means reading the class again
// from the store and showing that copy in its place.
void TRDetailInfoViewController::confirmDiscardOfFeatureClassChanges() {
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            detailEditLocalized("Detail_FS_Discard_Confirm_TT"),
            detailEditLocalized("Detail_FS_Discard_Confirm_MSG"), detailEditLocalized("No"),
            detailEditLocalized("Discard"),
            [weak] {
                auto self = weak.lock();
                if (!self || !self->item_)
                    return;
                self->setNeedToApplyFeatureClassWhileDone(false);
                const uint64_t classID = self->item_->itemID();
                ItemPtr stored;
                KSError error;
                TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                    stored = dao.itemOfIDWithDetail(classID, true, &error);
                });
                if (stored)
                    self->setItemWithParentItemAndSelectedSubitem(stored, self->parentItem_,
                                                                  nullptr);
                else
                    KSLogError("Feature class %llu not read again to discard its changes: %@",
                               static_cast<unsigned long long>(classID), error.description());
                // Unless dismissWhenEndEditing_ is set, a discard ends in viewing mode on this
                // same screen; leaving it takes another back operation.
                self->clickRight_core();
            },
            this);
}

// ---- Pending apply of a feature class ----

void TRDetailInfoViewController::setNeedToApplyFeatureClassWhileDone(bool flag) {
    // An unchanged value ends here, so several edits in a row queue a single reload of the tool
    // views.
    if (flag == needToApplyFeatureClassWhileDone_)
        return;
    needToApplyFeatureClassWhileDone_ = flag;
    if (!flag || !isViewLoaded())
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The reload waits for a later turn of the main queue, after the caller is finished:
    // detailVCDidEditSubitem raises the flag first and may toggle the edit mode right after.
    KSDispatchAsyncOnMainThread([weak] {
        if (auto self = weak.lock())
            self->reloadAllToolViews();
    });
}

// Called by a rule's own screen at its Done. It marks the class as changed without writing it, and
// does nothing unless this screen shows a feature class and the other one a rule.
void TRDetailInfoViewController::detailVCDidEditSubitem(TRDetailInfoViewController& detail,
                                                        const ItemPtr& subitem) {
    (void)subitem;
    auto rule = std::dynamic_pointer_cast<TRUserFeatureClassRule>(detail.item());
    if (!std::dynamic_pointer_cast<TRUserFeatureClass>(item_) || !rule)
        return;
    setNeedToApplyFeatureClassWhileDone(true);
    // onClickKeyOperation applies the class only when the screen is editing and the flag is up, so
    // a viewing screen is switched to edit mode. That also reloads the sub-items section, and the
    // single row below needs no reload.
    if (!isEditing()) {
        clickRight_core();
        return;
    }
    if (!isViewLoaded() || !subitems_ || !tableView())
        return;
    // Pointers are compared, so the edited rule is found only if it is the very object in the
    // list. Found as the third entry, it reloads row 2; not found, it reloads nothing.
    auto at = std::find(subitems_->begin(), subitems_->end(), ItemPtr(rule));
    if (at == subitems_->end())
        return;
    tableView()->reloadRowsAtIndexPathsWithRowAnimation(
        {platform::IndexPath{TRDetailInfoSectionSubItems, int64_t(at - subitems_->begin())}},
        platform::TableViewRowAnimation::None);
}

// Gathers on this thread, writes on a global queue and brings the result back to the main queue.
// The busy screen goes up before the checks, so each early return has to take it down again.
void TRDetailInfoViewController::applyFeatureClassAtDone() {
    if (auto view = viewIfLoaded())
        view->endEditing(true);
    showProgressWithTitleCancelButtonAnimated(
        detailEditLocalized("Detail_Done_ApplyFeatureClass_TT"), true, true);
    // Held until the result is back on the main queue: the quit flag is the
    // screen's.
    auto self = selfAs<TRDetailInfoViewController>();
    if (!self) {
        hideBusyScreenAnimated(false);
        return;
    }
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    if (!featureClass) {
        hideBusyScreenAnimated(false);
        return;
    }
    // The worker reads only this, never the screen's members.
    auto apply =
        std::make_shared<const DetailEditFeatureClassApply>(detailEditGatherFeatureClassApply(
            std::move(featureClass), parentItem_, featureClassPropertyDocumentItems_));
    std::weak_ptr<TRDetailInfoViewController> weak = self;
    KSQuitFlag* quit = pointerOfDidClickCancel();
    // Mutable so that the worker can move its strong pointer into the last main-queue block; a
    // const capture would be copied, and one reference would stay behind on the worker.
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([self, weak, quit, apply]() mutable {
            platform::IndexSet changed;
            platform::IndexSet changedAndShown;
            KSError error;
            const bool committed = detailEditRunFeatureClassApply(
                *apply, &changed, &changedAndShown,
                [weak](float progress) {
                    // A store progress of 0.5 shows as 0.495 and a full 1.0 as 0.99;
                    // finishApplyFeatureClassAtDone sets the rest.
                    if (auto screen = weak.lock())
                        screen->updateProgress(progress * kDetailEditApplyProgressShare);
                },
                quit, &error);
            // A cancel counts only when nothing was committed. Pressed too late, with the data
            // already stored, it changes nothing and the run goes on as a success.
            const bool cancelled = !committed && KSQuitRequested(quit);
            if (!committed && !cancelled)
                KSLogError("Feature class not applied at Done: %@", error.description());
            if (committed)
                // Queued ahead of the result, as the picked files' copies are
                // stored now.
                platform::DispatchQueue::main()->async([weak] {
                    if (auto screen = weak.lock())
                        screen->deleteFeatureClassPropertyDocuments();
                });
            // Handed over whole: the screen must not die on this thread when the
            // main queue is done with it first.
            platform::DispatchQueue::main()->async([self = std::move(self), committed, cancelled,
                                                    changed, changedAndShown] {
                self->finishApplyFeatureClassAtDone(committed, cancelled, changed, changedAndShown);
            });
        });
}

// Main queue only. A cancelled run just hides the busy screen, with edit mode and the pending flag
// kept. A committed one refreshes the class list, tells the other screens and leaves edit mode.
void TRDetailInfoViewController::finishApplyFeatureClassAtDone(
    bool committed, bool cancelled, platform::IndexSet changedItemIDs,
    const platform::IndexSet& changedAndShownItemIDs) {
    if (cancelled) {
        hideBusyScreenAnimated(true);
        return;
    }
    if (committed && item_) {
        const uint64_t classID = item_->itemID();
        std::shared_ptr<TRUserFeatureClass> stored;
        KSError error;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            stored = std::dynamic_pointer_cast<TRUserFeatureClass>(
                dao.itemOfIDWithDetail(classID, true, &error));
        });
        // The class list keeps its earlier copy rather than losing the class.
        if (stored)
            TRUserFeatureClassManager::sharedManager().updateFeatureClassOfIDWithFeatureClass(
                classID, stored);
        else
            KSLogError("Feature class %llu not read again after its apply at Done; the class "
                       "list keeps its earlier copy: %@",
                       static_cast<unsigned long long>(classID), error.description());
        // The class is added whatever ids the store reported, since other detail screens look for
        // the class's id to know that they must read their item again.
        changedItemIDs.insert(classID);
        postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
            changedItemIDs, item_, changedAndShownItemIDs, TROnMapOperationReload);
    }
    updateProgress(1.0);
    hideBusyScreenAnimated(true);
    if (!committed) {
        // Edit mode and the pending apply stay, so Done can try again.
        showAlertWithTitleMessage(detailEditLocalized("Common_Error_TT"),
                                  detailEditLocalized("Common_Error_MSG"));
        return;
    }
    // Lowered before edit mode ends; left up, the next Done would apply the class once more.
    setNeedToApplyFeatureClassWhileDone(false);
    clickRight_core();
}

// The same write as at Done, but on the calling thread, which waits until the transaction is over.
// It shows no busy screen and posts no notification; both are left to the caller, as is the
// message on failure.
bool TRDetailInfoViewController::
    updateFeatureClassWithChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        platform::IndexSet* changedItemIDs, platform::IndexSet* changedAndShownItemIDs,
        const KSProgressBlock& progress, KSQuitFlag* quit, KSError* error) {
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    if (!featureClass) {
        ks_detail::expectationFailed("[_item isKindOfClass:[TRUserFeatureClass class]]",
                                     __PRETTY_FUNCTION__, __FILE__, __LINE__);
        return false;
    }
    // Reads the screen's members, so only on the main thread; the apply at
    // Done gathers them there and writes on a worker.
    const bool committed = detailEditRunFeatureClassApply(
        detailEditGatherFeatureClassApply(std::move(featureClass), parentItem_,
                                          featureClassPropertyDocumentItems_),
        changedItemIDs, changedAndShownItemIDs, progress, quit, error);
    // The picked files go only after a commit, because another try after a failure still needs
    // them.
    if (committed)
        deleteFeatureClassPropertyDocuments();
    return committed;
}
