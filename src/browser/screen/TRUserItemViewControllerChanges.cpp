/*
 * Keeps the rows of the item browser in step with the store. Notifications, download callbacks and
 * the import screen's hand-back are reduced to item IDs or entries, and these to list updates that
 * change items_ first and then tell the table what to insert, delete or redraw. Row numbers are
 * indexes into items_, so one holds only until entries are next added, removed or sorted. Edited
 * items are read anew and may end up as an addition, a removal or a redraw. A deletion can also
 * send the browser back to the user root.
 */
#include "browser/screen/TRUserItemViewController.h"

#include <algorithm>

#include "foundation/log/KSFileLog.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRRecentItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTag.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/UIClock.h"
#include "uikit/cells/TRSimpleCell.h"

namespace {

std::string changesLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The pointer leads into the notification's own userInfo, so it must not be kept longer than n. A
// missing key, a value of another kind and an empty set all give null, which callers take as
// nothing to do.
const platform::IndexSet* changesIndexSet(const platform::Notification& n, const char* key) {
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end() || !it->second.isIndexSet() || it->second.indexSet().empty())
        return nullptr;
    return &it->second.indexSet();
}

// A missing number stays distinct from 0, so the import handler can tell that no category was
// named.
std::optional<uint64_t> changesUnsigned(const platform::Notification& n, const char* key) {
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end() || !it->second.isNumber())
        return std::nullopt;
    return it->second.uint64Value();
}

bool changesBool(const platform::Notification& n, const char* key) {
    auto it = n.userInfo.find(key);
    return it != n.userInfo.end() && it->second.isNumber() && it->second.boolValue();
}

// Gives 0 for an entry that is no TRItem, such as a tag, and for a null entry. Callers that match
// by ID, such as rereadUpdatedEntries, therefore pass over 0.
uint64_t changesItemIDOf(const TRUserItemViewController::Entry& entry) {
    auto item = std::dynamic_pointer_cast<TRItem>(entry);
    return item ? item->itemID() : 0;
}

std::vector<platform::IndexPath> changesItemPaths(const std::vector<int64_t>& rows) {
    std::vector<platform::IndexPath> paths;
    paths.reserve(rows.size());
    for (int64_t row : rows)
        paths.push_back(platform::IndexPath{TRUserItemViewController::kItemSection, row});
    return paths;
}

} // namespace

// --- Rows of entries -----------------------------------------------------------

TRUserItemViewController::EntryRows::EntryRows(const Entries& entries) {
    // The map is a snapshot of the list it was built from. Replacing an entry by another with the
    // same key keeps it valid; inserting, erasing or sorting entries does not.
    for (size_t row = 0; row < entries.size(); ++row)
        rows_.emplace(keyOf(entries[row]), int64_t(row));
}

std::optional<int64_t> TRUserItemViewController::EntryRows::find(const Entry& entry) const {
    auto it = rows_.find(keyOf(entry));
    return it == rows_.end() ? std::nullopt : std::optional<int64_t>(it->second);
}

// The first number separates the kinds: an item with ID 7 gets {0, 7} and a tag with ID 7 gets {1,
// 7}, so they do not match. Items and tags are found by ID, which lets a freshly read copy find
// the row of the older object. Other entries go by address and match only themselves, and a null
// entry gets the address 0.
TRUserItemViewController::EntryRows::Key
TRUserItemViewController::EntryRows::keyOf(const Entry& entry) {
    if (const auto* item = dynamic_cast<const TRItem*>(entry.get()))
        return {0, item->itemID()};
    if (const auto* tag = dynamic_cast<const TRUserTag*>(entry.get()))
        return {1, tag->tagID()};
    return {2, uint64_t(reinterpret_cast<uintptr_t>(entry.get()))};
}

std::optional<int64_t> TRUserItemViewController::rowOfEntry(const Entry& entry) const {
    // Returns the first match and walks the list as it is now, so unlike an EntryRows built
    // earlier it can be used right after a change. For many lookups in an unchanged list,
    // EntryRows saves the repeated walk.
    for (size_t row = 0; row < items_.size(); ++row)
        if (items_[row] == entry || entryMatches(items_[row], entry))
            return int64_t(row);
    return std::nullopt;
}

void TRUserItemViewController::scrollToItemRowAfterChange(int64_t row, bool hadEntries) {
    auto* table = tableView();
    if (!table)
        return;
    // hadEntries describes the list before the change. When it was empty there is nothing to
    // scroll past, and the tool views are refreshed instead; the same happens for a row outside
    // the list.
    if (hadEntries && row >= 0 && row < int64_t(items_.size()))
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            platform::IndexPath{kItemSection, row}, platform::TableViewScrollPosition::Middle,
            true);
    else
        // The select button comes with the first entry.
        reloadAllToolViews();
}

// --- List updates --------------------------------------------------------------

void TRUserItemViewController::handleDidAddItems(const Entries& entries) {
    auto* table = tableView();
    if (!table || entries.empty())
        return;
    // These values describe the list before the insertion, so they are taken first. oldCount is
    // also the row of the first new entry, and wasEmpty decides about the empty section. Recent
    // strings count as content too.
    const size_t oldCount = items_.size();
    const bool wasEmpty = items_.empty() && recentStringItems_.empty();
    resetListIndexOfItemsStartAt(entries, oldCount);
    items_.insert(items_.end(), entries.begin(), entries.end());
    int64_t target = int64_t(oldCount);
    const TRUserItemSortMode mode = currentSortMode();
    // In mode 1 new entries stay at the end, so inserting their rows is enough: with 3 entries
    // listed and 2 added, rows 3 and 4 are inserted. In other modes sorting may move old rows as
    // well, so the whole table is reloaded and the first new entry is looked up again to find
    // where to scroll.
    if (mode == 1) {
        std::vector<int64_t> rows;
        for (size_t row = oldCount; row < items_.size(); ++row)
            rows.push_back(int64_t(row));
        table->beginUpdates();
        table->insertRowsAtIndexPathsWithRowAnimation(changesItemPaths(rows), RowAnimation::Bottom);
        // The empty section changes only when the list stops being empty, and it is reloaded
        // within the same update as the insertion.
        if (wasEmpty)
            table->reloadSectionsWithRowAnimation({kEmptySection}, RowAnimation::Bottom);
        table->endUpdates();
    } else {
        resortItemsByMode(mode);
        table->reloadData();
        target = rowOfEntry(entries.front()).value_or(target);
    }
    scrollToItemRowAfterChange(target, oldCount > 0);
}

void TRUserItemViewController::handleDidDeleteItems(const Entries& entries) {
    auto* table = tableView();
    if (!table || entries.empty())
        return;
    std::vector<int64_t> rows;
    // Serves as a set here: only whether an entry is found matters, not its row in the given list.
    const EntryRows givenEntries(entries);
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        for (size_t row = 0; row < items_.size(); ++row) {
            const Entry& entry = items_[row];
            const bool given = entry && givenEntries.find(entry).has_value();
            // A shortcut whose own record is gone from the store is dropped as well, even if the
            // caller did not name it. The store is asked only for shortcuts that were not given.
            const bool deadLink = !given && std::dynamic_pointer_cast<TRUserShortcut>(entry) &&
                                  !dao.existItemOfID(changesItemIDOf(entry));
            if (given || deadLink)
                rows.push_back(int64_t(row));
        }
    });
    if (!rows.empty()) {
        // Erasing runs from the back so that the remaining numbers stay right. For rows 1 and 3,
        // erasing 1 first would move the entry at 3 to 2. The table is then given the same
        // numbers, which name the rows as they were before the update.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            items_.erase(items_.begin() + *it);
        table->beginUpdates();
        table->deleteRowsAtIndexPathsWithRowAnimation(changesItemPaths(rows), RowAnimation::Bottom);
        if (items_.empty() && recentStringItems_.empty())
            table->reloadSectionsWithRowAnimation({kEmptySection}, RowAnimation::Bottom);
        table->endUpdates();
        // With no entries left there is nothing to select, so selection mode ends before the tool
        // views are rebuilt.
        if (items_.empty())
            setSelectingAnimated(false, true);
        reloadAllToolViews();
    }
    // This is checked even when no row was removed, because the deleted item may be the folder on
    // screen or one above it in the path.
    if (header_ && header_->isListingFavorites() &&
        header_->containersAnyItemInItems(
            std::vector<TRHierarchyItemPtr>(entries.begin(), entries.end())))
        returnToUserRootAfterDeletion();
}

// header_ is used without a test here, so callers must have made sure that it is set.
void TRUserItemViewController::returnToUserRootAfterDeletion() {
    header_->setItemsAnimated({TRUserCategory::userRootCategory()}, false);
    // The rows of the deleted folder must not stay under the root's path.
    reloadDataForCurrentCategoryWithAnimation(RowAnimation::None);
}

void TRUserItemViewController::handleDidEditItemOfIDs(const platform::IndexSet& itemIDs) {
    if (!tableView() || itemIDs.empty())
        return;
    // The links of the list by their origin's ID, with their rows.
    std::multimap<uint64_t, std::pair<std::shared_ptr<TRUserShortcut>, int64_t>> links;
    // A shortcut without an origin is left out. Several shortcuts may share one origin, hence the
    // multimap.
    for (size_t row = 0; row < items_.size(); ++row)
        if (auto link = std::dynamic_pointer_cast<TRUserShortcut>(items_[row]))
            if (auto origin = link->originItem())
                links.emplace(origin->itemID(), std::make_pair(link, int64_t(row)));
    Entries toAdd, toRemove;
    std::vector<int64_t> redraw;
    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return;
    // Rows are replaced in place below, never added or removed.
    const EntryRows listed(items_);
    // The lock is released by hand after the loop, so nothing in between may leave the method; the
    // loop body uses continue alone.
    dao->lockForAccess();
    for (uint64_t itemID : itemIDs) {
        // An ID the store cannot resolve is passed over, and its row, if it has one, stays as it
        // is.
        auto item = dao->itemOfIDWithDetail(itemID, false, nullptr);
        if (!item)
            continue;
        // Whether the item is listed and whether it belongs here decide together: belonging but
        // not listed means add, listed but not belonging means remove, and both means replace and
        // redraw. When neither holds, the item can still matter as the origin of a listed
        // shortcut.
        const std::optional<int64_t> row = listed.find(item);
        const bool belongs = shouldInCurrentListForItem(item);
        if (!row && belongs) {
            toAdd.push_back(item);
            continue;
        }
        if (row && !belongs) {
            toRemove.push_back(items_[size_t(*row)]);
            continue;
        }
        if (row) {
            if (items_[size_t(*row)] != item)
                items_[size_t(*row)] = item;
            redraw.push_back(*row);
        }
        // An example: item 12 lives in another folder and this list holds a shortcut to it at row
        // 4. The item has no row here and does not belong, so the code gets this far, gives the
        // shortcut the new origin and marks row 4 for redrawing.
        auto [first, last] = links.equal_range(itemID);
        for (auto it = first; it != last; ++it) {
            it->second.first->setOriginItem(item);
            redraw.push_back(it->second.second);
        }
    }
    // The lock is given back before the list is updated, as handleDidDeleteItems enters the store
    // again through accessWithBlock.
    dao->unlockForAccess();
    if (!toAdd.empty() && !toRemove.empty())
        replaceEntriesInOneUpdate(toRemove, toAdd);
    else if (!toAdd.empty())
        handleDidAddItems(toAdd);
    else if (!toRemove.empty())
        handleDidDeleteItems(toRemove);
    else if (!redraw.empty()) {
        // A row can be noted twice, once for its own item and once as a link to another edited
        // item. Rows 4, 1, 4 become 1, 4, so the table is told of each row once.
        std::sort(redraw.begin(), redraw.end());
        redraw.erase(std::unique(redraw.begin(), redraw.end()), redraw.end());
        tableView()->reloadRowsAtIndexPathsWithRowAnimation(changesItemPaths(redraw),
                                                            RowAnimation::Fade);
    }
}

// Used by handleDidEditItemOfIDs when one edit both adds and removes entries. The caller has
// checked the table, and added must not be empty, because its first entry is the one scrolled to.
void TRUserItemViewController::replaceEntriesInOneUpdate(const Entries& removed,
                                                         const Entries& added) {
    auto* table = tableView();
    std::vector<int64_t> rows;
    const EntryRows listed(items_);
    for (const auto& entry : removed)
        if (auto row = listed.find(entry))
            rows.push_back(*row);
    // Erasing from the back needs ascending rows, and a row listed twice would take a neighbouring
    // entry with it.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Taken before the erasing, since scrollToItemRowAfterChange needs to know whether there were
    // entries before the change.
    const bool hadEntries = !items_.empty();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        items_.erase(items_.begin() + *it);
    const size_t kept = items_.size();
    resetListIndexOfItemsStartAt(added, kept);
    items_.insert(items_.end(), added.begin(), added.end());
    int64_t target = int64_t(kept);
    const TRUserItemSortMode mode = currentSortMode();
    // An example for mode 1: of 5 entries, rows 1 and 3 go and 2 come. Then kept is 3, the deleted
    // paths are 1 and 3 in the old numbering, and the inserted ones are 3 and 4 in the new.
    if (mode == 1) {
        std::vector<int64_t> inserted;
        for (size_t row = kept; row < items_.size(); ++row)
            inserted.push_back(int64_t(row));
        // Deletions name the rows before the update, insertions those after.
        table->beginUpdates();
        table->deleteRowsAtIndexPathsWithRowAnimation(changesItemPaths(rows), RowAnimation::Bottom);
        table->insertRowsAtIndexPathsWithRowAnimation(changesItemPaths(inserted),
                                                      RowAnimation::Bottom);
        table->endUpdates();
    } else {
        resortItemsByMode(mode);
        table->reloadData();
        target = rowOfEntry(added.front()).value_or(target);
    }
    reloadAllToolViews();
    scrollToItemRowAfterChange(target, hadEntries);
}

// Changes listed entries in place through the block, without reading them from the store or moving
// rows. The block is called once for each matching row and answers whether that row needs
// redrawing.
void TRUserItemViewController::handleDidEditItemOfIDsWithUpdateBlock(
    const platform::IndexSet& itemIDs, const UpdateBlock& block) {
    auto* table = tableView();
    if (!table || itemIDs.empty() || !block)
        return;
    std::vector<platform::IndexPath> paths;
    std::vector<platform::IndexPath> reselect;
    // The selection is noted before the reload, because reloading a row drops its selection; the
    // rows that were selected are selected again afterwards.
    const auto selected = table->indexPathsForSelectedRows();
    for (size_t row = 0; row < items_.size(); ++row) {
        const Entry& entry = items_[row];
        uint64_t itemID = changesItemIDOf(entry);
        // A shortcut matches by its own ID first and otherwise by its origin's. With itemIDs {12},
        // a shortcut with ID 30 that leads to item 12 is matched as 12, and the block receives the
        // shortcut, not the origin.
        if (auto link = std::dynamic_pointer_cast<TRUserShortcut>(entry))
            if (!itemIDs.count(itemID) && link->originItem())
                itemID = link->originItem()->itemID();
        if (!itemIDs.count(itemID) || !block(entry))
            continue;
        const platform::IndexPath path{kItemSection, int64_t(row)};
        paths.push_back(path);
        if (std::find(selected.begin(), selected.end(), path) != selected.end())
            reselect.push_back(path);
    }
    if (paths.empty())
        return;
    table->reloadRowsAtIndexPathsWithRowAnimation(paths, RowAnimation::Fade);
    for (const auto& path : reselect)
        table->selectRowAtIndexPathAnimatedScrollPosition(path, true,
                                                          platform::TableViewScrollPosition::None);
}

void TRUserItemViewController::handleDidCloneLinkOfShortcutsWithItems(const Items& links,
                                                                      const Items& items) {
    auto* table = tableView();
    if (!table)
        return;
    std::vector<platform::IndexPath> paths;
    // The two lists run in parallel: items[i] takes the place of links[i], and surplus entries of
    // the longer list are ignored. A link that is not listed, or whose item is null, is skipped.
    for (size_t i = 0; i < links.size() && i < items.size(); ++i) {
        auto row = rowOfEntry(links[i]);
        if (!row || !items[i])
            continue;
        // The item takes over the link's row, so the number of rows and their order stay the same
        // and a redraw is enough.
        items_[size_t(*row)] = items[i];
        paths.push_back(platform::IndexPath{kItemSection, *row});
    }
    if (!paths.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation(paths, RowAnimation::Fade);
}

// --- Notifications -------------------------------------------------------------

uint32_t TRUserItemViewController::implementedDataNotificationHandlers() const {
    // The tag notification is not among these flags, since startObserveDefaultNotifications
    // registers it separately.
    return TRHandlesDidImportItem | TRHandlesDidEditItem | TRHandlesDidDeleteItem |
           TRHandlesDidEditIcons | TRHandlesDidDeleteIcons | TRHandlesDidRestoreAllData;
}

void TRUserItemViewController::startObserveDefaultNotifications() {
    TRBasicTableViewController::startObserveDefaultNotifications();
    // Owned like the base set, so that stopping removes it with them. Made
    // while the browser is constructed: no shared pointer to it exists yet,
    // and the observation ends in its destructor.
    TRUserItemViewController* self = this;
    tagAddToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        TRTagAddNotification, nullptr,
        [self](const platform::Notification& n) { self->handleDidAddTagNotification(n); },
        notificationSender());
}

void TRUserItemViewController::stopObserveDefaultNotifications() {
    TRBasicTableViewController::stopObserveDefaultNotifications();
    tagAddToken_ = 0;
}

void TRUserItemViewController::handleDidEditItemNotification(const platform::Notification& n) {
    if (!isViewLoaded() || isOwnNotification(n))
        return;
    // News of the current position annotation is turned away before the store is asked.
    if (std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(
            TRNotificationItem(n, TRNotificationKeyItem)))
        return;
    if (const auto* itemIDs = changesIndexSet(n, TRNotificationKeyItemIDs))
        handleDidEditItemOfIDs(*itemIDs);
}

void TRUserItemViewController::handleDidDeleteItemNotification(const platform::Notification& n) {
    if (!isViewLoaded() || isOwnNotification(n))
        return;
    const auto* itemIDs = changesIndexSet(n, TRNotificationKeyItemIDs);
    if (!itemIDs)
        return;
    // The entries are collected first, because handleDidDeleteItems erases from items_, which this
    // loop is walking through.
    Entries deleted;
    for (const auto& entry : items_) {
        if (!std::dynamic_pointer_cast<TRItem>(entry))
            continue;
        // The feature class of a listed item may be among the deleted.
        auto classified = std::dynamic_pointer_cast<TRClassifiedItem>(itemOfEntry(entry));
        // Only the reference to the deleted class is cleared, and the entry stays listed unless
        // its own ID was deleted too.
        if (classified && itemIDs->count(classified->associatedClassID()))
            classified->setAssociatedClassID(0);
        const uint64_t itemID = changesItemIDOf(entry);
        if (itemID != 0 && itemIDs->count(itemID))
            deleted.push_back(entry);
    }
    if (!deleted.empty())
        handleDidDeleteItems(deleted);
    // The folder on screen (or one above it) may be what was deleted: its
    // rows are not among the deleted IDs, so the path is checked apart.
    if (!header_ || !header_->isListingFavorites())
        return;
    // The path check takes items, so bare ones that carry nothing but the deleted IDs stand in for
    // them.
    std::vector<TRHierarchyItemPtr> probes;
    for (uint64_t itemID : *itemIDs)
        probes.push_back(TRItem::itemWithIDTitleSubtitle(itemID, std::nullopt, std::nullopt));
    if (header_->containersAnyItemInItems(probes))
        returnToUserRootAfterDeletion();
}

void TRUserItemViewController::handleDidImportItemNotification(const platform::Notification& n) {
    if (isOwnNotification(n))
        return;
    if (!KSExpect(isViewLoaded()))
        return;
    // A changed order affects the whole list, and the full reload makes the finer steps below
    // unnecessary.
    if (changesBool(n, TRNotificationKeyOrderChanged)) {
        reloadDataForCurrentCategoryWithAnimation(RowAnimation::Fade);
        return;
    }
    const std::optional<uint64_t> categoryID = changesUnsigned(n, TRNotificationKeyCategoryID);
    // An import can also move items out of the folder on screen. Their rows go first, so that the
    // additions below start from a list that matches the store.
    if (categoryID && isFolderList() && changesItemIDOf(currentListItem()) == *categoryID)
        dropEntriesMovedAwayFromCategory(*categoryID);
    const Items roots = TRNotificationItems(n, TRNotificationKeyTopItemIDs);
    if (!roots.empty() && categoryID) {
        Entries added;
        // The test for an existing row keeps an item that is already listed from being added
        // twice. If nothing is left to add, handleDidAddItems returns at once.
        for (const auto& item : roots)
            if (shouldInCurrentListForItemOfCategoryID(item, *categoryID) && !rowOfEntry(item))
                added.push_back(item);
        handleDidAddItems(added);
    }
    if (const auto* updated = changesIndexSet(n, TRNotificationKeyUpdatedItems))
        rereadUpdatedEntries(*updated);
    if (header_ && header_->isListingFavorites() &&
        header_->isListingUserCategoryOfID(TRUserCategoryIDUserRoot)) {
        uint64_t count = 0;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            count = dao.subitemCountOfItemID(TRUserCategoryIDBuildInData);
        });
        // The section is reloaded only when it has to appear or disappear: a count going from 2 to
        // 5 changes nothing here, while 0 to 1 does.
        if ((count != 0) != showBuildInCategory_ && tableView()) {
            showBuildInCategory_ = count != 0;
            tableView()->reloadSectionsWithRowAnimation({kBuildInSection}, RowAnimation::Fade);
        }
    }
}

void TRUserItemViewController::dropEntriesMovedAwayFromCategory(uint64_t categoryID) {
    auto* table = tableView();
    if (!table)
        return;
    platform::IndexSet present;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { present = dao.subitemIDsOfItemIDShouldBeTypes(categoryID, {}); });
    std::vector<int64_t> rows;
    // Entries are compared with the IDs the store now holds under the folder, so this needs no
    // list of what was moved.
    for (size_t row = 0; row < items_.size(); ++row)
        if (!present.count(changesItemIDOf(items_[row])))
            rows.push_back(int64_t(row));
    if (rows.empty())
        return;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        items_.erase(items_.begin() + *it);
    table->beginUpdates();
    table->deleteRowsAtIndexPathsWithRowAnimation(changesItemPaths(rows), RowAnimation::None);
    if (items_.empty() && recentStringItems_.empty())
        table->reloadSectionsWithRowAnimation({kEmptySection}, RowAnimation::None);
    table->endUpdates();
}

void TRUserItemViewController::rereadUpdatedEntries(const platform::IndexSet& itemIDs) {
    auto* table = tableView();
    if (!table)
        return;
    std::vector<platform::IndexPath> paths;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (size_t row = 0; row < items_.size(); ++row) {
            const uint64_t itemID = changesItemIDOf(items_[row]);
            if (itemID == 0 || !itemIDs.count(itemID))
                continue;
            // An item that can no longer be read keeps its old object in the row. The row is
            // redrawn in either case, and it keeps its place, as nothing is sorted here.
            if (auto item = dao.itemOfIDWithDetail(itemID, false, nullptr))
                items_[row] = item;
            paths.push_back(platform::IndexPath{kItemSection, int64_t(row)});
        }
    });
    if (!paths.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation(paths, RowAnimation::None);
}

void TRUserItemViewController::handleDidAddTagNotification(const platform::Notification& n) {
    if (!isViewLoaded() || !isTagRootList())
        return;
    auto it = n.userInfo.find(TRNotificationKeyTagName);
    if (it == n.userInfo.end() || !it->second.isString() || it->second.string().empty())
        return;
    const std::string name = it->second.string();
    // A tag is built just for the lookup and becomes the new row if it is not listed yet. Finding
    // it by rowOfEntry needs the tag ID, so the ID is set before that call.
    auto tag = std::make_shared<TRUserTag>();
    bool listed = false;
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        tag->setTagID(dao.tagIDOfTagNamed(name));
        tag->setTitle(name);
        // A tag the store does not know is no row to show.
        listed = tag->tagID() == 0 || rowOfEntry(tag).has_value();
        // The items of the tag are counted only when a row will actually show the number.
        if (!listed)
            tag->setSubItemCount(dao.countOfItemsWithTagID(tag->tagID()));
    });
    if (!listed)
        handleDidAddItems({tag});
}

void TRUserItemViewController::handleDidEditIconsNotification(const platform::Notification& n) {
    redrawRowsUsingIcons(n, false);
}

void TRUserItemViewController::handleDidDeleteIconsNotification(const platform::Notification& n) {
    redrawRowsUsingIcons(n, true);
}

// Serves edited and deleted icons alike. It looks at the visible rows of the item section and
// redraws those whose icon is among the given IDs.
void TRUserItemViewController::redrawRowsUsingIcons(const platform::Notification& n, bool deleted) {
    auto* table = tableView();
    if (!isViewLoaded() || !table || isOwnNotification(n))
        return;
    const auto* iconIDs = changesIndexSet(n, TRNotificationKeyIconIDs);
    if (!iconIDs)
        return;
    std::vector<platform::IndexPath> paths;
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        for (const auto& path : table->indexPathsForVisibleRows()) {
            // Rows of other sections have no entry in items_, and the bounds are checked before
            // the row is used as an index.
            if (path.section != kItemSection || path.row < 0 || path.row >= int64_t(items_.size()))
                continue;
            auto entry = std::dynamic_pointer_cast<TRItem>(items_[size_t(path.row)]);
            auto item = entry && entry->isInDB() ? itemOfEntry(entry) : nullptr;
            if (!item)
                continue;
            // A feature class may use any of the icons.
            if (std::dynamic_pointer_cast<TRUserFeatureClass>(item)) {
                paths.push_back(path);
                continue;
            }
            auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
            // A placemark carries its icon ID itself; for other items the store is asked, which is
            // why the loop runs inside accessWithBlock.
            const uint64_t iconID =
                placemark ? placemark->mapIconID() : dao.iconIDOfItemID(item->itemID());
            if (!iconIDs->count(iconID))
                continue;
            // The placemark in memory would otherwise go on naming an icon that no longer exists.
            if (deleted && placemark)
                placemark->setMapIconID(0);
            paths.push_back(path);
        }
    });
    if (!paths.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation(paths, RowAnimation::None);
}

void TRUserItemViewController::handleDidRestoreAllDataNotification(const platform::Notification&) {
    if (!isViewLoaded() || !header_)
        return;
    auto root = TRUserCategory::userRootCategory();
    // Any folder on the old path may be gone after a restore, so the browser goes back to the user
    // root. From another kind of list the content type has to be switched along with the path.
    if (header_->isListingFavorites())
        header_->setItemsAnimated({root}, false);
    else
        header_->setContentTypeWithHierarchyItemsAnimated(TRUserItemContentTypeFavorites, {root},
                                                          false);
    reloadDataForCurrentCategoryWithAnimation(RowAnimation::None);
}

// --- Downloads of tiled maps ---------------------------------------------------

void TRUserItemViewController::tiledMapDownloadManagerTiledMapDidChangeProgress(
    TRTiledMapDownloadManager&, const MapRef& map) {
    auto* table = tableView();
    if (!table || !map)
        return;
    auto row = rowOfEntry(map);
    if (!row)
        return;
    // A row that is off screen has no cell, so nothing is done for it. Writing the label directly
    // spares a row reload for each step of progress.
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        table->cellForRowAtIndexPath(platform::IndexPath{kItemSection, *row}));
    if (cell && cell->detailTextLabel())
        cell->detailTextLabel()->setText(map->subtitleForList().value_or(std::string()));
}

void TRUserItemViewController::tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(
    TRTiledMapDownloadManager&, const MapRef&) {}

void TRUserItemViewController::tiledMapDownloadManagerTiledMapDidChangeStatus(
    TRTiledMapDownloadManager&, const MapRef& map) {
    // Without an ID the map could not be read back from the store by handleDidEditItemOfIDs.
    if (!map || map->itemID() == 0)
        return;
    const uint64_t itemID = map->itemID();
    // Statuses may come from any thread: the list is looked at on the main
    // queue only.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    platform::DispatchQueue::main()->async([weak, map, itemID] {
        auto self = weak.lock();
        // The list may have changed by the time the queue gets here, so the row is looked for now
        // and not when the status arrived.
        if (self && self->rowOfEntry(map))
            self->handleDidEditItemOfIDs(platform::IndexSet{itemID});
    });
}

// --- The import screen's hand-back ---------------------------------------------

void TRUserItemViewController::importViewControllerWillPostImportNotificationsWithRootItems(
    platform::ViewController&, const Items& rootItems) {
    // Set before the pop, so that an appearance caused by the pop already finds the items to open.
    setFocusItemsWhenAppear(rootItems);
    popToViewControllerAnimated(this, true);
    // The plain success tip is shown only when no install message for tiled maps was.
    if (!TRShowInstallMessageOfTiledMaps(&rootItems))
        showTipPanelWithTips(changesLocalized("Import_Succeed"));
    // Coming back by a pop is no push: the pending folder is opened here
    // once the pop has finished, unless an appearance took it already.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    platform::UIClock::scheduleAfter(kJumpAfterPopDelay, [weak] {
        auto self = weak.lock();
        if (!self || self->focusItemsWhenAppear_.empty())
            return;
        // The pending items are taken out and the member is emptied before the jump, so that an
        // appearance during the jump does not open the folder a second time. The explicit clear is
        // needed because a moved-from vector is not guaranteed to be empty.
        Items focus = std::move(self->focusItemsWhenAppear_);
        self->focusItemsWhenAppear_.clear();
        self->performJumpToFolderOfItemsAnimated(focus, true);
    });
}
