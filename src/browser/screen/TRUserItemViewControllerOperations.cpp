/*
 * Carries out the browser's delete, move, copy, save-link and clone-link actions, and brings the
 * list and the map into step with the store afterwards. An action that needs a destination first
 * shows a picker, whose block passes the chosen folder or layer to the second half of the action.
 * List entries change and notifications go out only after the write has succeeded, and a failed
 * short write ends in one shared alert. Bulk jobs pass results from their store block to their
 * success block in a shared object. Which rows need refreshing depends on what header_ is listing
 * at that moment.
 */
#include <algorithm>
#include <utility>

#include "browser/screen/TRBrowserStoreJob.h"
#include "browser/screen/TRUserItemViewController.h"
#include "browser/tree/TRCategoryPickerPanelController.h"
#include "browser/tree/TRItemPickerPanelController.h"
#include "foundation/log/KSFileLog.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserTag.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

// Delete, move, copy and link operations of the browser. Long ones run as
// bulk store jobs behind the progress panel; short ones write on the main
// thread in one transaction.

namespace {

std::string operationsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Copies the pointers into a list of the more general entry type, which the row handlers take. The
// items themselves are shared, not duplicated.
TRUserItemViewController::Entries
entriesOfOperationItems(const TRUserItemViewController::Items& items) {
    return {items.begin(), items.end()};
}

// A null item is accepted: dynamic_cast of null gives null, so it counts as no member. Being able
// to sit in a layer is not enough, because a layer ID of 0 means the item is in none.
bool isGISLayerMemberItem(const TRItem* item) {
    const auto* member = dynamic_cast<const TRGISLayerSupportItem*>(item);
    return member && member->GISLayerID() != 0;
}

// The result collections of a copy or a clone, filled on the store's queue
// and read on the main queue afterwards.
struct TRCopiedItemsResult {
    // Only the top-level results, which become the rows of the list and the root items of the
    // import notification.
    TRUserDataDAO::ItemList rootItems;
    // Feature classes that came into being with the copies. They must be added to the shared
    // manager before the rows that may refer to them are shown.
    TRUserDataDAO::FeatureClassList featureClasses;
    // Passed on with the import notification, so that the map can draw these copies.
    TRUserDataDAO::ItemList showOnMapItems;
};

} // namespace

// ---- Delete ----

void TRUserItemViewController::performDeleteOnItems(const Items& items) {
    // Collects what the store removed or touched. The IDs can go beyond the items passed in, since
    // the DAO deletes starting from root items and reports back through these sets.
    struct Deleted {
        platform::IndexSet itemIDs;
        platform::IndexSet featureClassIDs;
        platform::IndexSet shownItemIDs;
        platform::IndexSet changedItemIDs;
    };
    // Held by shared pointer because both job blocks use it after this method has returned.
    auto deleted = std::make_shared<Deleted>();
    // The success block holds a strong reference, so the controller stays alive until the job has
    // let go of its blocks.
    auto self = selfAs<TRUserItemViewController>();
    TRBrowserStoreJob job;
    job.title = KSFormat(operationsLocalized("MyMap_Delete_Item_TT"), uint64_t(items.size()));
    job.store = [items, deleted](TRUserDataDAO& dao, const KSProgressBlock& progress,
                                 KSQuitFlag* quit, KSError* error) {
        return dao
            .deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
                items, progress, &deleted->itemIDs, &deleted->featureClassIDs,
                &deleted->shownItemIDs, &deleted->changedItemIDs, quit, error);
    };
    // The order matters: the deleted classes leave the manager first, then the listed items drop
    // their references to them, and only then are rows removed and observers told. Otherwise a row
    // redrawn in between could still ask for a class that is gone.
    job.succeeded = [self, items, deleted] {
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfIDs(
            deleted->featureClassIDs);
        self->deselectAllItems();
        if (!deleted->featureClassIDs.empty())
            self->unbindListedItemsFromFeatureClassOfIDs(deleted->featureClassIDs);
        // The rows to remove come from the items the user chose, while the notification below
        // carries the full ID sets gathered by the store.
        self->handleDidDeleteItems(entriesOfOperationItems(items));
        // The items are still held by this block, so their layer membership can be read after the
        // delete. No members gives nullopt, which is turned into an empty set here.
        self->postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(
            deleted->itemIDs, deleted->shownItemIDs,
            allGISLayerMemberIDsInList(items).value_or(platform::IndexSet{}));
    };
    TRRunBrowserStoreJob(self, std::move(job));
}

// Brings the in-memory items in line with the store after classes were deleted. With classIDs {7},
// an item of class 7 is set to 0, which stands for no class, and an item of class 3 is left alone.
// Entries that cannot have a class fail the cast and are skipped.
void TRUserItemViewController::unbindListedItemsFromFeatureClassOfIDs(
    const platform::IndexSet& classIDs) {
    for (const auto& entry : items_) {
        auto* classified = dynamic_cast<TRClassifiedItem*>(itemOfEntry(entry).get());
        if (classified && classIDs.count(classified->associatedClassID()))
            classified->setAssociatedClassID(0);
    }
}

// Stops at the first tag that cannot be removed and reports failure for the whole batch. In that
// case neither the selection nor the rows change, so the user can try again with the same tags.
void TRUserItemViewController::performDeleteOnTags(
    const std::vector<std::shared_ptr<TRUserTag>>& tags) {
    bool written = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
        for (const auto& tag : tags)
            if (!dao.removeTagOfID(tag->tagID()))
                return false;
        return true;
    });
    if (!written) {
        showOperationFailedAlert();
        return;
    }
    deselectAllItems();
    handleDidDeleteItems({tags.begin(), tags.end()});
}

// The one alert for failed writes in these operations. It gives no cause, so callers simply return
// after showing it.
void TRUserItemViewController::showOperationFailedAlert() {
    showAlertWithTitleMessage(operationsLocalized("Common_Error_TT"),
                              operationsLocalized("Common_Error_MSG"));
}

// ---- Folder picker ----

void TRUserItemViewController::showFolderPickerForItems(const Items& items,
                                                        const std::string& footerKey,
                                                        FolderPickedBlock picked) {
    // Both picker blocks hold the controller weakly, so an open picker does not keep a closed
    // browser alive. The picked block receives the controller as an argument for the same reason:
    // callers need not capture it, and the locked pointer keeps it valid during the call.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    auto picker =
        TRCategoryPickerPanelController::pickerForItemsWithFooterSelectionBlockDismissBlock(
            items, operationsLocalized(footerKey),
            [weak, picked = std::move(picked)](const std::shared_ptr<TRUserCategory>& category) {
                // A selection without a category is ignored, as is one that arrives after the
                // controller has gone.
                if (auto self = weak.lock(); self && category)
                    picked(*self, category);
            },
            [weak] {
                // In selection mode the user's choice is kept when the picker closes, so another
                // action can be applied to it. Outside that mode the items were selected just for
                // this action, so the selection is cleared and the tool views are refreshed.
                auto self = weak.lock();
                if (!self || self->isSelecting())
                    return;
                self->deselectAllItems();
                self->reloadAllToolViews();
            });
    showChildViewControllerAnimatedCompletion(picker, true, nullptr);
}

// ---- Move ----

void TRUserItemViewController::performMoveOnItems(const Items& items) {
    // The items are captured by value because the picker answers long after this call has
    // returned.
    showFolderPickerForItems(
        items, "MyMap_Operation_MoveTo_PickCategoryInfo",
        [items](TRUserItemViewController& self, const std::shared_ptr<TRUserCategory>& folder) {
            self.moveItemsToPickedFolder(items, folder);
        });
}

void TRUserItemViewController::moveItemsToPickedFolder(
    const Items& items, const std::shared_ptr<TRUserCategory>& folder) {
    // The selection is cleared before any early return, so it is gone even when nothing has to
    // move or the write fails.
    deselectAllItems();
    reloadAllToolViews();
    // The items already belong to the folder on screen.
    if (header_->isListingUserCategoryOfID(folder->itemID()))
        return;
    bool written = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.moveItemsToCategoryOfID(items, folder->itemID(), e);
    });
    if (!written) {
        showOperationFailedAlert();
        return;
    }
    // Only in the folder tree does a move take the items out of the list on screen. A search
    // result or a tag list still contains them, so their rows stay. The call removes rows here;
    // the items live on in the target folder.
    if (header_->isListingFavorites())
        handleDidDeleteItems(entriesOfOperationItems(items));
    // The target folder may itself be a row of the current list, and that row has to reflect its
    // new content.
    reloadRowOfItemID(folder->itemID());
}

// ---- Move into a GIS layer ----

void TRUserItemViewController::performMoveItemsToLayerOfGeometryType(const Items& items,
                                                                     uint8_t geometryType) {
    // Weak for the same reason as in the folder picker: the block may be called after the
    // controller has gone.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    // The picker is limited to GIS layers of the one geometry type given, so the items cannot be
    // sent to a layer of another type.
    auto picker = std::make_shared<TRItemPickerPanelController>(
        operationsLocalized("GISLayerPicker_TT"),
        operationsLocalized("MyMap_Operation_MoveToLayer_PickLayerInfo"), TRItemTypeGISLayer,
        platform::IndexSet{geometryType}, nullptr,
        [weak, items](const std::shared_ptr<TRItem>& item) {
            auto self = weak.lock();
            if (!self)
                return;
            auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(item);
            // The picker hands back a general item. Anything but a layer is unexpected here and is
            // dropped without touching the store.
            if (!KSExpect(layer != nullptr))
                return;
            self->moveItemsToPickedLayer(items, layer);
        },
        nullptr);
    showChildViewControllerAnimatedCompletion(picker, true, nullptr);
}

void TRUserItemViewController::moveItemsToPickedLayer(
    const Items& items, const std::shared_ptr<TRUserGISLayer>& layer) {
    // Both sets are gathered before the write, so shownIDs describes the map as it was before the
    // move. For items 4 and 5 with only 5 on the map, allIDs is {4, 5} and shownIDs is {5}.
    platform::IndexSet allIDs;
    platform::IndexSet shownIDs;
    for (const auto& item : items) {
        allIDs.insert(item->itemID());
        const auto* showable = dynamic_cast<const TRShowOnMapSupportItem*>(item.get());
        if (showable && showable->isShowOnMap())
            shownIDs.insert(item->itemID());
    }
    bool written = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.moveItemsToGISLayer(items, layer, e);
    });
    if (!written) {
        showOperationFailedAlert();
        return;
    }
    // The items leave the list as single rows whatever list is on screen, and the layer is
    // reported as edited because its content has grown.
    handleDidDeleteItems(entriesOfOperationItems(items));
    handleDidEditItemOfIDs({layer->itemID()});
    // The map drops them as single items and draws them with the layer.
    postNotificationForDidDeleteItemOfIDsShownItemOfIDs(allIDs, shownIDs);
    // A hidden layer must not bring its new members onto the map, so the show operation is sent
    // only when the layer itself is shown. It covers allIDs, so members that were hidden as single
    // items are included too.
    if (layer->isShowOnMap())
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(allIDs, nullptr,
                                                                 TROnMapOperationShow);
    reloadRowOfItemID(layer->itemID());
}

// ---- Copy ----

void TRUserItemViewController::performCopyOnItems(const Items& items) {
    showFolderPickerForItems(
        items, "MyMap_Operation_CopyTo_PickCategoryInfo",
        [items](TRUserItemViewController& self, const std::shared_ptr<TRUserCategory>& folder) {
            // Folder ID 0 is not accepted as a target for copies, and picking it does nothing. The
            // move above has no such check.
            if (folder->itemID() != 0)
                self.copyItemsToPickedFolder(items, folder->itemID());
        });
}

void TRUserItemViewController::copyItemsToPickedFolder(const Items& items, uint64_t folderID) {
    // Filled by the store block and read by the success block, so it has to outlive this method.
    auto copied = std::make_shared<TRCopiedItemsResult>();
    auto self = selfAs<TRUserItemViewController>();
    TRBrowserStoreJob job;
    job.title = operationsLocalized("MyMap_Copying_Item");
    job.store = [items, folderID, copied](TRUserDataDAO& dao, const KSProgressBlock& progress,
                                          KSQuitFlag* quit, KSError* error) {
        return dao
            .copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
                items, folderID, progress, &copied->rootItems, &copied->featureClasses,
                &copied->showOnMapItems, quit, error);
    };
    job.succeeded = [self, folderID, copied] {
        // The classes go in before any row or map update that may look them up.
        TRUserFeatureClassManager::sharedManager().addFeatureClasses(copied->featureClasses);
        self->deselectAllItems();
        self->reloadAllToolViews();
        // Three cases: the target folder itself is on screen, so the copies are added as rows;
        // another folder of the tree is on screen, so only the target's own row can need a
        // refresh, done at the end; any other list, such as a search, is loaded again because the
        // copies may belong in it.
        if (self->header_->isListingUserCategoryOfID(folderID))
            self->handleDidAddItems(entriesOfOperationItems(copied->rootItems));
        else if (!self->header_->isListingFavorites())
            self->reloadDataForCurrentCategoryWithAnimation(platform::TableViewRowAnimation::None);
        self->postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
            copied->rootItems, folderID, {}, {}, {}, {}, copied->showOnMapItems, false);
        self->reloadRowOfItemID(folderID);
    };
    TRRunBrowserStoreJob(self, std::move(job));
}

// ---- Save links ----

void TRUserItemViewController::performCreateLinkOnItems(const Items& items) {
    showFolderPickerForItems(
        items, "MyMap_Operation_SaveLinkTo_PickCategoryInfo",
        [items](TRUserItemViewController& self, const std::shared_ptr<TRUserCategory>& folder) {
            if (folder->itemID() != 0)
                self.saveLinksToPickedFolder(items, folder->itemID());
        });
}

void TRUserItemViewController::saveLinksToPickedFolder(const Items& items, uint64_t folderID) {
    // Done before the write, so the selection is cleared on failure as well.
    deselectAllItems();
    reloadAllToolViews();
    // Gathers the new links for the row update. If the write fails it is simply dropped, and no
    // row is added for it.
    Items links;
    links.reserve(items.size());
    bool written = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        for (const auto& item : items) {
            auto link = std::make_shared<TRUserShortcut>();
            // A link never points at another link.
            auto asLink = std::dynamic_pointer_cast<TRUserShortcut>(item);
            // For a link to place P the new link gets P as its origin, not the link. Following one
            // level is enough as long as each stored link obeys the same rule.
            link->setOriginItem(asLink ? asLink->originItem() : item);
            // The first link that cannot be added ends the loop and makes the whole write count as
            // failed.
            if (!dao.addItemToParentOfID(link, folderID, e))
                return false;
            links.push_back(link);
        }
        return true;
    });
    if (!written) {
        showOperationFailedAlert();
        return;
    }
    // The same three cases as after a copy: add rows in the target folder, refresh the target's
    // row elsewhere in the tree, or load any other list again.
    if (header_->isListingUserCategoryOfID(folderID))
        handleDidAddItems(entriesOfOperationItems(links));
    else if (header_->isListingFavorites())
        reloadRowOfItemID(folderID);
    else
        reloadDataForCurrentCategoryWithAnimation(platform::TableViewRowAnimation::None);
}

// ---- Clone links ----

void TRUserItemViewController::performCloneLinkOnItems(const Items& links) {
    // The tag root is held as a fixed category too: only a folder of the
    // folder tree takes the copies.
    auto folder = std::dynamic_pointer_cast<TRUserCategory>(currentListItem());
    // Without a current folder in the folder tree there is no place to put the copies, so nothing
    // is started.
    if (!folder || !header_->isListingFavorites())
        return;
    // Two parallel lists of the same links in the same order: the typed one goes to the store, the
    // general one to the row update. Selected items that are not links are left out of both.
    std::vector<std::shared_ptr<TRUserShortcut>> shortcuts;
    Items linkItems;
    for (const auto& item : links)
        if (auto link = std::dynamic_pointer_cast<TRUserShortcut>(item)) {
            shortcuts.push_back(link);
            linkItems.push_back(item);
        }
    const uint64_t folderID = folder->itemID();
    auto cloned = std::make_shared<TRCopiedItemsResult>();
    auto self = selfAs<TRUserItemViewController>();
    TRBrowserStoreJob job;
    // Counts only the real links. If three items are selected and two are links, the title says 2.
    job.title =
        KSFormat(operationsLocalized("MyMap_Cloning_Link_Item"), uint64_t(shortcuts.size()));
    job.store = [shortcuts, folderID, cloned](TRUserDataDAO& dao, const KSProgressBlock& progress,
                                              KSQuitFlag* quit, KSError* error) {
        return dao
            .cloneLinkOnShortcutsToCategoryOfIDOnProgressRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
                shortcuts, folderID, progress, &cloned->rootItems, &cloned->featureClasses,
                &cloned->showOnMapItems, quit, error);
    };
    job.succeeded = [self, linkItems, folderID, cloned] {
        TRUserFeatureClassManager::sharedManager().addFeatureClasses(cloned->featureClasses);
        self->deselectAllItems();
        self->reloadAllToolViews();
        // Takes both the links and their clones, so the list can be updated in a single step
        // instead of a separate delete and add.
        self->handleDidCloneLinkOfShortcutsWithItems(linkItems, cloned->rootItems);
        self->postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
            cloned->rootItems, folderID, {}, {}, {}, {}, cloned->showOnMapItems, false);
    };
    TRRunBrowserStoreJob(self, std::move(job));
}

// ---- GIS-layer members of a list ----

bool TRUserItemViewController::hasGISLayerMemberInList(const Entries& list) {
    // An entry that is not an item becomes null in the cast and counts as no member. Item IDs play
    // no part here, so a member with ID 0 makes this true although the ID list below leaves it
    // out.
    return std::any_of(list.begin(), list.end(), [](const Entry& entry) {
        return isGISLayerMemberItem(dynamic_cast<const TRItem*>(entry.get()));
    });
}

bool TRUserItemViewController::hasGISLayerMemberInList(const Items& list) {
    return hasGISLayerMemberInList(entriesOfOperationItems(list));
}

// Returns nullopt instead of an empty set when there is nothing to report. For item 5 in layer 9
// and item 6 in no layer, the result is {5}.
std::optional<platform::IndexSet>
TRUserItemViewController::allGISLayerMemberIDsInList(const Entries& list) {
    platform::IndexSet ids;
    for (const auto& entry : list) {
        const auto* item = dynamic_cast<const TRItem*>(entry.get());
        // The member check must come first: it is false for null, which protects the itemID call
        // after it.
        if (isGISLayerMemberItem(item) && item->itemID() != 0)
            ids.insert(item->itemID());
    }
    if (ids.empty())
        return std::nullopt;
    return ids;
}

std::optional<platform::IndexSet>
TRUserItemViewController::allGISLayerMemberIDsInList(const Items& list) {
    return allGISLayerMemberIDsInList(entriesOfOperationItems(list));
}
