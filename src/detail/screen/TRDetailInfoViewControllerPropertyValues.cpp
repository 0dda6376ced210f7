/*
 * Builds the list behind the custom-property section and stores the files and media chosen on the
 * screen. Rows come from the store or, for a feature class, from the class itself, and table
 * updates compare the new list with the old one. A chosen file is first copied into a temporary
 * folder on a background queue, then handed to the store for an item or kept aside for a class
 * until Done. Results return to the main queue, where rows and busy screen are updated. Replacing
 * the item's media takes a similar way, and for an image overlay it also clears the cached tiles.
 */
#include <algorithm>
#include <filesystem>

#include "detail/info/TRDetailValueFormatter.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSURLExtension.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/table/KSTableViewExtension.h"

// Section 10's list of property values, the files and photos chosen for
// them, the item's media and the tile cache of a map.

namespace {

// propertyValuesRemoveTemporaryCopy recognises a copy's own folder by this parent name, so copies
// have to be put below a folder of exactly this name.
constexpr const char* kPropertyValuesImportFolder = "com.kesora.tervio.import";

std::string propertyValuesLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

bool propertyValuesIsFileOrPhoto(const TRPropertyItem& property) {
    return property.valueType() == TRPropertyValueTypePhoto ||
           property.valueType() == TRPropertyValueTypeFile;
}

// Compares instead of subtracting, because an unsigned difference wraps: 2 - 3 would be a huge
// positive number, while this gives -1.
int propertyValuesCompare(uint64_t a, uint64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Two rows are the same row when everything they show matches.
int propertyValuesCompareShown(const std::shared_ptr<TRPropertyRelationItem>& a,
                               const std::shared_ptr<TRPropertyRelationItem>& b) {
    // Neither pointer may be null, as both are dereferenced at once. A relation without a property
    // comes before one that has it, and two without count as the same row.
    const auto& pa = a->property();
    const auto& pb = b->property();
    if (!pa || !pb)
        return pa == pb ? 0 : (pa ? 1 : -1);
    if (int c = propertyValuesCompare(pa->propertyID(), pb->propertyID()))
        return c;
    if (int c = pa->name().compare(pb->name()))
        return c;
    if (int c = propertyValuesCompare(uint64_t(pa->propertyType()), uint64_t(pb->propertyType())))
        return c;
    if (int c = propertyValuesCompare(uint64_t(pa->valueType()), uint64_t(pb->valueType())))
        return c;
    if (int c = propertyValuesCompare(pa->featureClassID(), pb->featureClassID()))
        return c;
    // Values have no order here: a difference gives 1 whichever side comes first, so the result
    // tells whether rows match and is no basis for sorting.
    return a->value().isEqualToValue(b->value()) ? 0 : 1;
}

// Rows of a list change: the same row when id, name and value type match.
int propertyValuesCompareIdentity(const std::shared_ptr<TRPropertyRelationItem>& a,
                                  const std::shared_ptr<TRPropertyRelationItem>& b) {
    // The value is not compared, so a row whose value was edited is still the same row, where
    // propertyValuesCompareShown would report a difference.
    const auto& pa = a->property();
    const auto& pb = b->property();
    if (!pa || !pb)
        return pa == pb ? 0 : (pa ? 1 : -1);
    if (int c = propertyValuesCompare(pa->propertyID(), pb->propertyID()))
        return c;
    if (int c = pa->name().compare(pb->name()))
        return c;
    return propertyValuesCompare(uint64_t(pa->valueType()), uint64_t(pb->valueType()));
}

// A move falls back to a copy and delete across file systems.
bool propertyValuesMoveOrCopy(const std::string& from, const std::string& to, bool move,
                              KSError* error) {
    // The target's folder may not exist yet, and both rename and copy need it. If it cannot be
    // created, ec stays set and the steps below are passed over down to the error report.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
    if (!ec && move) {
        // Rename needs no second copy of the data. Its failure is not final: ec is cleared so that
        // the copy gets its turn, and from then on the copy and the removal decide the result.
        std::filesystem::rename(from, to, ec);
        if (!ec)
            return true;
        ec.clear();
    }
    if (!ec)
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    // The source goes after a complete copy, so a failed copy leaves it in place. If just this
    // removal fails, the result is false although the target is whole, and the caller has to deal
    // with that target.
    if (!ec && move)
        std::filesystem::remove(from, ec);
    if (ec) {
        if (error)
            *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                "NSPOSIXErrorDomain", ec.value(), "Can not copy file", ec.message());
        return false;
    }
    return true;
}

// The copy and its own folder, once the folder is empty. A file straight in
// the import folder (an album export) leaves that folder: others write there.
void propertyValuesRemoveTemporaryCopy(const std::string& path, bool removeFile) {
    std::error_code ignored;
    if (removeFile)
        std::filesystem::remove(path, ignored);
    // Writing "import" for the folder named above: for import/ID/plan.pdf the folder is ID and its
    // parent is import, so ID is removed. For import/1.jpg the folder is import itself, whose
    // parent has another name, and it stays. A folder that still holds something survives too,
    // because remove fails on a directory that is not empty.
    auto folder = std::filesystem::path(path).parent_path();
    if (folder.parent_path().filename() == kPropertyValuesImportFolder)
        std::filesystem::remove(folder, ignored);
}

// An empty string stands for a missing document as well as for one without a URL.
std::string propertyValuesDocumentPath(const TRDocumentItem* document) {
    return document && document->url() ? KSURL::path(*document->url()) : std::string();
}

} // namespace

void TRDetailInfoViewController::reloadCustomPropertiesNeedLockNeedUpdateUI(bool needLock,
                                                                            bool needUpdateUI) {
    // Taken before the reset, since the table update at the end compares the new rows with these.
    RelationList oldRows = customProperties_.value_or(RelationList{});
    customProperties_.reset();
    if (!item_)
        return;
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_);
    // An item outside the database has no stored values to read, so the list stays unset and the
    // table untouched. A class is exempt because it brings its own list.
    if (!featureClass && !item_->isInDB())
        return;
    const uint64_t classID = associatedFeatureClass_ ? associatedFeatureClass_->itemID() : 0;
    // The block works through references to locals and its result is read right after the call, so
    // this code relies on the block having run by then.
    TRUserDataDAO::queryWithLockBlock(needLock, [&](TRUserDataDAO& dao) {
        if (featureClass) {
            // The class's own list: edits of the rows are edits of the class.
            customProperties_ = featureClass->customPropertyRelations();
            return;
        }
        RelationList own = dao.customPropertyRelationsForItemOfIDOnlyPrivate(item_->itemID(), false)
                               .value_or(RelationList{});
        // A layer shows its own values even with a class attached, and so does an item whose class
        // is missing or has no fields. The two lists are merged in the remaining case.
        bool layer = std::dynamic_pointer_cast<TRMapGISLayer>(item_) != nullptr;
        if (layer || !associatedFeatureClass_ ||
            associatedFeatureClass_->customPropertyRelations().empty()) {
            customProperties_ = std::move(own);
            return;
        }
        RelationList list;
        // The class sets the order and the item fills it in. With class fields 1 and 2 and own
        // values for 2 and 3, the list starts as 1, 2; the own value for 2 then takes the second
        // place and 3 is appended, which gives 1, 2, 3 with 1 still empty unless it is a script.
        for (const auto& template_ : associatedFeatureClass_->customPropertyRelations()) {
            if (!template_ || !template_->property())
                continue;
            // Only scripts carry the class's value; every other field starts
            // empty and takes the item's own value below.
            bool script = template_->property()->valueType() == TRPropertyValueTypeScript;
            // A new relation is made around the class's property, so that a value set on this row
            // does not end up in the class's own relation.
            list.push_back(TRPropertyRelationItem::relationWithPropertyAndValue(
                template_->property(), script ? &template_->value() : nullptr));
        }
        for (const auto& relation : own) {
            if (!relation || !relation->property())
                continue;
            bool placed = false;
            // Matching is by property ID, and the first match is swapped in its place. This goes
            // for scripts too: a relation stored for the item replaces the one that carried the
            // class's value.
            for (auto& entry : list)
                if (entry->property()->propertyID() == relation->property()->propertyID()) {
                    entry = relation;
                    placed = true;
                    break;
                }
            if (!placed)
                list.push_back(relation);
        }
        customProperties_ = std::move(list);
    });
    if (!customProperties_)
        customProperties_ = RelationList{};
    // A property owned by another class does not belong on this item. With class 5 attached, a
    // property of class 7 is dropped, while one of class 5 and one with owner 0 stay. Without an
    // attached class classID is 0, and a property owned by any class goes.
    if (!featureClass && !customProperties_->empty()) {
        auto invalid = [classID](const std::shared_ptr<TRPropertyRelationItem>& relation) {
            uint64_t owner =
                relation && relation->property() ? relation->property()->featureClassID() : 0;
            return owner != 0 && owner != classID;
        };
        auto& list = *customProperties_;
        // Such a row is reported as a failed expectation, and then the list is repaired so that
        // the row is not shown.
        if (std::any_of(list.begin(), list.end(), invalid)) {
            ks_detail::expectationFailed(
                "![_customProperties containsObjectMatched:invalidRelationsBlock]",
                __PRETTY_FUNCTION__, __FILE__, __LINE__);
            list.erase(std::remove_if(list.begin(), list.end(), invalid), list.end());
        }
    }
    auto* table = tableView();
    if (!needUpdateUI || !table)
        return;
    // The comparator includes the values, so a row whose value changed in the store no longer
    // matches its old version.
    table->beginUpdates();
    KSUITableView::updateRowsInSectionByComparingCellsWithOldCellsUsingComparatorWithRowAnimation<
        std::shared_ptr<TRPropertyRelationItem>>(
        *table, TRDetailInfoSectionCustomProperties, *customProperties_, oldRows,
        propertyValuesCompareShown, platform::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void TRDetailInfoViewController::changeDataAndUpdateCustomPropertiesCell(
    const std::function<void()>& change) {
    if (!change)
        return;
    // The old rows are rebuilt as new relations because change may alter the present ones in
    // place; with the same pointers on both sides the comparison would see no difference.
    RelationList oldRows;
    for (const auto& relation : customProperties_.value_or(RelationList{}))
        oldRows.push_back(TRPropertyRelationItem::relationWithRelation(relation.get()));
    // This lets change work on the list without a check of its own. It must leave the optional
    // set, since it is dereferenced again afterwards.
    if (!customProperties_)
        customProperties_ = RelationList{};
    change();
    // A feature class's rows are its fields: Done writes what the class holds.
    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_))
        featureClass->customPropertyRelations() = *customProperties_;
    auto* table = tableView();
    if (!table)
        return;
    table->beginUpdates();
    KSUITableView::updateRowsInSectionByComparingCellsWithOldCellsUsingComparatorWithRowAnimation<
        std::shared_ptr<TRPropertyRelationItem>>(
        *table, TRDetailInfoSectionCustomProperties, *customProperties_, oldRows,
        propertyValuesCompareIdentity, platform::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void TRDetailInfoViewController::showDocumentPickerViewControllerAnimated(
    const std::shared_ptr<platform::ViewController>& picker, bool animated) {
    // A null picker is ignored, so the caller need not test what it passes.
    if (picker)
        presentViewControllerAnimatedCompletion(picker, animated, nullptr);
}

// Works in stages: check the arguments, find the row, bring the file into a folder of its own in
// the background, then pass that copy on from the main queue to the method that updates the row. A
// completion, if given, runs once on each way out: before the return when the arguments are
// refused, later otherwise.
void TRDetailInfoViewController::
    updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        const std::shared_ptr<TRPropertyRelationItem>& property, uint64_t itemID,
        const std::string& path, bool deleteSource, FilePropertyCompletion completion) {
    auto finish = [completion](bool succeeded, bool cancelled, const KSError& error) {
        if (completion)
            completion(succeeded, cancelled, error);
    };
    const bool featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_) != nullptr;
    const auto& definition = property ? property->property() : nullptr;
    std::error_code ec;
    // itemID must be that of the item on screen, so a request made for another item is refused
    // instead of changing this one. A property with ID 0 is accepted for a class alone, and the
    // path must name a regular file, not a folder.
    if (!item_ || itemID == 0 || itemID != item_->itemID() || !definition || path.empty() ||
        (definition->propertyID() == 0 && !featureClass) ||
        !std::filesystem::is_regular_file(path, ec)) {
        finish(false, false, KSError());
        return;
    }
    // The ID does not tell rows apart when several fields of a class have ID 0, so the name must
    // match too. The search yields a row number because the update method works by index path.
    size_t index = kNoPropertyIndex;
    const auto& list = customProperties_.value_or(RelationList{});
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& row = list[i] ? list[i]->property() : nullptr;
        if (row && propertyValuesIsFileOrPhoto(*row) &&
            row->propertyID() == definition->propertyID() && row->name() == definition->name()) {
            index = i;
            break;
        }
    }
    if (index == kNoPropertyIndex) {
        finish(false, false, KSError());
        return;
    }
    if (featureClass && !isEditing())
        onClickKeyOperation();

    // The flag behind this cancel button is read once after the copy and then handed to the store
    // for the write.
    showBusyScreenWithTitleCancelButtonAnimated(
        propertyValuesLocalized("Detail_Operation_AddFile_Loading"), true, true);
    // A new folder for each call lets the file keep its own name, say plan.pdf, without clashing
    // with another copy of that name.
    std::string folder = platform::paths::join(
        platform::paths::join(platform::paths::temporary(), kPropertyValuesImportFolder),
        KSString::aUUID());
    std::string target =
        platform::paths::join(folder, std::filesystem::path(path).filename().string());
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // A large file would block the screen, hence the background queue. The screen is held weakly
    // during the copy, unlike during the store's write, so closing it at this stage gives the
    // change up.
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([weak, path, target, deleteSource, index, featureClass, finish] {
            KSError error;
            bool copied = propertyValuesMoveOrCopy(path, target, deleteSource, &error);
            KSDispatchAsyncOnMainThread([weak, copied, error, target, index, featureClass, finish] {
                // A failed copy may have left part of the file, or all of it
                // when only the source could not be removed.
                auto self = weak.lock();
                // With the screen gone the copy is deleted and the outcome is reported as a
                // cancel, not as an error.
                if (!self) {
                    propertyValuesRemoveTemporaryCopy(target, true);
                    finish(false, true, error);
                    return;
                }
                // The copy itself does not look at the flag, so a cancel pressed meanwhile takes
                // effect here, before the store is touched.
                bool cancelled = self->pointerOfDidClickCancel()->load();
                if (cancelled || !copied) {
                    self->hideBusyScreenAnimated(true);
                    propertyValuesRemoveTemporaryCopy(target, true);
                    finish(copied, cancelled, error);
                    return;
                }
                auto document = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(target));
                // The row number was found before the copy started; the method called here checks
                // it against the list as it is now.
                self->updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
                    platform::IndexPath::indexPathForRowInSection(
                        int64_t(index), TRDetailInfoSectionCustomProperties),
                    document, self->pointerOfDidClickCancel(),
                    [weak, target, featureClass, finish](bool succeeded, bool cancelledWrite,
                                                         const KSError& e) {
                        // Hidden in this innermost callback and not earlier, because the store's
                        // write still runs under the busy screen.
                        if (auto shown = weak.lock())
                            shown->hideBusyScreenAnimated(true);
                        // The store took the copy of a stored item, or left
                        // it behind; a class keeps it until Done.
                        if (!featureClass)
                            propertyValuesRemoveTemporaryCopy(target, true);
                        finish(succeeded, cancelledWrite, e);
                    });
            });
        });
}

// Puts a document into a file or photo row. For a class the change stays in memory and the
// completion runs before the method returns; for an item the store writes in the background and
// the completion follows on the main queue. Callers must cope with both orders.
void TRDetailInfoViewController::
    updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
        platform::IndexPath indexPath, const std::shared_ptr<TRDocumentItem>& document,
        KSQuitFlag* quit, FilePropertyCompletion completion) {
    auto finish = [completion](bool succeeded, bool cancelled, const KSError& error) {
        if (completion)
            completion(succeeded, cancelled, error);
    };
    const auto& list = customProperties_.value_or(RelationList{});
    // A row out of range or without a property is reported as a failed expectation and completed
    // as a failure, instead of being indexed.
    if (indexPath.row < 0 || size_t(indexPath.row) >= list.size() || !list[size_t(indexPath.row)] ||
        !list[size_t(indexPath.row)]->property()) {
        ks_detail::expectationFailed("indexPath.row < _customProperties.count", __PRETTY_FUNCTION__,
                                     __FILE__, __LINE__);
        finish(false, false, KSError());
        return;
    }
    auto relation = list[size_t(indexPath.row)];
    if (std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
        // Nothing goes to the store here. The document waits in
        // featureClassPropertyDocumentItems_, and the mark set below records that Done has
        // something to apply.
        replaceFeatureClassPropertyRelationWithDocumentItem(relation, document);
        if (auto* table = tableView())
            table->reloadRowsAtIndexPathsWithRowAnimation({indexPath},
                                                          platform::TableViewRowAnimation::None);
        setNeedToApplyFeatureClassWhileDone(true);
        finish(true, false, KSError());
        return;
    }
    const auto valueType = relation->property()->valueType();
    if (valueType != TRPropertyValueTypeFile && valueType != TRPropertyValueTypePhoto) {
        finish(false, false, KSError());
        return;
    }
    const bool file = valueType == TRPropertyValueTypeFile;
    // Path and IDs are read now, so the background block works with plain copies and does not
    // touch item_.
    const std::string path = propertyValuesDocumentPath(document.get());
    const uint64_t propertyID = relation->property()->propertyID();
    const uint64_t itemID = item_ ? item_->itemID() : 0;
    // Held until the result is back on the main queue: the quit flag may be
    // the screen's own, which the store reads while it writes.
    auto held = selfAs<TRDetailInfoViewController>();
    // The lambda is mutable so that held can be moved on to the main-queue block. If it were
    // copied, the background queue could be left with the last reference and destroy the screen
    // there.
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([held = std::move(held), relation, indexPath, quit, file, path, propertyID, itemID,
                 finish]() mutable {
            KSError error;
            uint64_t storedID = 0;
            bool written = TRUserDataDAO::updateWithQuitBlock(
                quit, &error, [&](TRUserDataDAO& dao, KSQuitFlag* quitFlag, KSError* e) {
                    // Files and photos go through separate store calls, but both return the new ID
                    // in storedID. The true in each asks the store to delete the source file.
                    return file
                               ? dao.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                                     path, propertyID, itemID, true, {}, &storedID, quitFlag, e)
                               : dao.updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                                     path, propertyID, itemID, true, {}, &storedID, quitFlag, e);
                });
            KSDispatchAsyncOnMainThread(
                [self = std::move(held), relation, indexPath, quit, file, path, written, storedID,
                 error, finish] {
                    // A cancel that comes after the commit is too late: the
                    // store holds the new value, so must the row.
                    bool cancelled = !written && quit && quit->load();
                    if (cancelled || !self) {
                        finish(written, !written, error);
                        return;
                    }
                    // The relation takes the new ID after a successful write, so a failure leaves
                    // its old value. The ID is set before the reload, so the redrawn row finds it.
                    if (written && storedID != 0) {
                        if (file)
                            relation->setFileIDValue(storedID);
                        else
                            relation->setImageIDValue(storedID);
                        if (auto* table = self->tableView())
                            table->reloadRowsAtIndexPathsWithRowAnimation(
                                {indexPath}, platform::TableViewRowAnimation::None);
                        self->handleDidEditItemAndNotifyMapIfNecessary(false);
                    } else {
                        KSLogError(file ? "Can not save file at path \"%@\" with error: %@"
                                        : "Can not save image at path \"%@\" with error: %@",
                                   path, error);
                    }
                    // A plain failure arrives with cancelled false, which is how the callers know
                    // that an alert is due.
                    finish(written, false, error);
                });
        });
}

// A class's row can refer to a stored file or to a waiting document. The stored ID becomes 0, and
// the new document replaces an earlier one along with its temporary copy. A null document
// therefore just clears the row.
void TRDetailInfoViewController::replaceFeatureClassPropertyRelationWithDocumentItem(
    const std::shared_ptr<TRPropertyRelationItem>& relation,
    const std::shared_ptr<TRDocumentItem>& document) {
    if (!relation)
        return;
    const auto& property = relation->property();
    if (property && property->valueType() == TRPropertyValueTypeFile)
        relation->setFileIDValue(0);
    else if (property && property->valueType() == TRPropertyValueTypePhoto)
        relation->setImageIDValue(0);
    // The key is the relation's address, so the entry belongs to this very object; a copy of the
    // relation would not find it.
    auto previous = featureClassPropertyDocumentItems_.find(relation.get());
    if (previous != featureClassPropertyDocumentItems_.end()) {
        std::string path = propertyValuesDocumentPath(previous->second.get());
        // The earlier copy was being kept for Done. Once the entry is erased its path is no longer
        // known here, so the file goes first.
        if (!path.empty())
            propertyValuesRemoveTemporaryCopy(path, true);
        featureClassPropertyDocumentItems_.erase(previous);
    }
    if (document)
        featureClassPropertyDocumentItems_[relation.get()] = document;
}

void TRDetailInfoViewController::updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
    const std::string& path, bool fileIsTemp, const KSProgressBlock& progress, KSQuitFlag* quit,
    std::function<void()> completion) {
    // Callers show a busy screen first: without the adding state nothing is
    // stored, but the completion still runs so that they can hide it. A
    // temporary copy nobody takes goes too.
    if (!imageContentView_ || !imageContentView_->isSelected() || !item_) {
        if (fileIsTemp) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        if (completion)
            completion();
        return;
    }
    // Read once before the background work, so the write goes to the item that was on screen when
    // the request came.
    const uint64_t itemID = item_->itemID();
    // Held until the result is back, as the quit flag may be the screen's.
    auto held = selfAs<TRDetailInfoViewController>();
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([held = std::move(held), path, fileIsTemp, progress, quit, itemID,
                 completion]() mutable {
            KSError error;
            std::shared_ptr<KSMediaItem> media;
            bool written = TRUserDataDAO::updateWithQuitBlock(
                quit, &error, [&](TRUserDataDAO& dao, KSQuitFlag* quitFlag, KSError* e) {
                    // The media is read back within the same update, right after the write. If the
                    // write fails, the read is skipped and media stays null.
                    if (!dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                            itemID, path, fileIsTemp, progress, quitFlag, e))
                        return false;
                    media = dao.mediaOfItemID(itemID);
                    return true;
                });
            KSDispatchAsyncOnMainThread([self = std::move(held), path, quit, written, media, error,
                                         completion] {
                // A finished write is shown even if a cancel came late, and a failure without a
                // cancel is passed on to be logged. A cancel that stopped the write is skipped, as
                // there is nothing to show or to log.
                if (self && (written || !(quit && quit->load())))
                    self->finishMediaUpdate(path, written, media, error);
                // Deselecting ends the adding state whatever the outcome; the guard at the top
                // asks for that state, so another picture needs a new selection.
                if (self && self->imageContentView_)
                    self->imageContentView_->setSelectedAnimated(false, true);
                if (completion)
                    completion();
            });
        });
}

void TRDetailInfoViewController::finishMediaUpdate(const std::string& path, bool written,
                                                   const std::shared_ptr<KSMediaItem>& media,
                                                   const KSError& error) {
    // A write whose media could not be read back is handled like a failure: it is logged and the
    // screen keeps the old picture.
    if (!written || !media) {
        KSLogError("Can not save image at path \"%@\" with error: %@", path, error);
        return;
    }
    // A placemark's picture takes the placemark's position. For an image overlay the cached tiles
    // belong to the old picture, so they are cleared without a question before the overlay gets
    // its new file. The clearing sends no notification, because handleDidEditItem runs at the end
    // of this method.
    if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_)) {
        auto real = placemark->realCoordinate();
        media->setCoordinate({real.latitude, real.longitude});
    } else if (auto overlay = std::dynamic_pointer_cast<TRMapImageOverlay>(item_)) {
        clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(overlay, false, false, false);
        if (media->fileURL())
            overlay->setFilePath(KSURL::path(*media->fileURL()));
    }
    // The view gets its media before the section is reloaded, so the reload shows the new picture.
    imageContentView_->setMediaItem(media);
    if (auto* table = tableView())
        table->reloadSectionsWithRowAnimation({TRDetailInfoSectionImage},
                                              platform::TableViewRowAnimation::Fade);
    handleDidEditItem();
}

void TRDetailInfoViewController::clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(
    const std::shared_ptr<TRMapTiledMap>& map, bool alert, bool doneAlert, bool notification) {
    // An empty cache ends the call without a question or a message, so callers need no check of
    // their own.
    if (!map || map->cacheSize() == 0)
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The same block serves both ways, run at once or from the alert's button. It owns the map but
    // holds the screen weakly: if the screen is gone by the time of the tap, the cache stays.
    auto clear = [weak, map, doneAlert, notification] {
        auto self = weak.lock();
        if (!self)
            return;
        // Read before the removal, since the message tells how much was freed. The cell further
        // down asks for the size again and shows what is left.
        uint64_t cleared = map->cacheSize();
        // The map's open handle goes before its file.
        map->invalidateTileDAO();
        TRTiledMapCache::removeTileCacheOfID(map->cacheID());
        self->updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDCacheSize, TRDetailValueFormatter::formattedFileSize(map->cacheSize()),
            true);
        if (notification)
            self->handleDidEditItem();
        std::string done =
            KSFormat(propertyValuesLocalized("Detail_Operation_ClearCache_Done"),
                     TRDetailValueFormatter::formattedFileSize(cleared).value_or(""));
        if (doneAlert)
            self->showAlertWithTitleMessage(std::nullopt, done);
        else
            self->showTipPanelWithTips(done);
    };
    // Without the question the clearing is over when the method returns, which finishMediaUpdate
    // relies on before it sets the new path.
    if (!alert) {
        clear();
        return;
    }
    // The size in the question is measured now; the size in the final message is measured when the
    // button is tapped, so the two can differ.
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            propertyValuesLocalized("Detail_TiledMap_Ask_ClearCache_TT"),
            KSFormat(propertyValuesLocalized("Detail_TiledMap_Ask_ClearCache_MSG"),
                     TRDetailValueFormatter::formattedFileSize(map->cacheSize()).value_or("")),
            propertyValuesLocalized("Later"), nullptr,
            propertyValuesLocalized("Detail_TiledMap_Ask_ClearCache_Now"), clear, this);
}
