/*
 * Runs the item browser's table, which lists a folder, a tag, all tags or search results and lets
 * the user open, pick, reorder or select rows. The header holds the level being listed, so
 * navigation changes the header first and then asks for a reload. A reload copies what it needs
 * from the header on the main thread, reads the store on a background queue and returns to
 * applyLoad, which replaces items_ and refreshes the table and the tool bar. Rows of the item
 * section are indexes into items_. The work mode decides what a tap does and which buttons the bar
 * offers.
 */
#include "browser/screen/TRUserItemViewController.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "browser/cells/TRItemCell.h"
#include "foundation/image/KSImage.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringSearch.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/item/TRRecentItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserTag.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/UIClock.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

constexpr double kBrowserTableHeaderHeight = 10;
constexpr double kBrowserRowHeight = 60;
constexpr double kBrowserEmptyRowHeight = 100;
constexpr double kBrowserSpacerRowHeight = 60;
constexpr double kBrowserEmptyFontSize = 20;
// Open modes of the detail screen.
constexpr int32_t kBrowserDetailOpenView = 3;
constexpr int32_t kBrowserDetailOpenEdit = 4;
// The entries and recents a list starts with room for.
constexpr size_t kBrowserItemsCapacity = 64;
constexpr size_t kBrowserRecentsCapacity = 20;

std::string browserLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The maker and the lock that guards it. Binding writes the maker under the lock, and
// pushDetailOfItemOpenMode copies it out under the same lock.
struct BrowserDetailMaker {
    std::mutex lock;
    TRUserItemViewController::DetailScreenMaker maker;
};

// Created on the first call, which the language makes thread-safe for a local static, and not
// deleted, so it stays usable while other static objects are destroyed at exit.
BrowserDetailMaker& browserDetailMaker() {
    static auto* maker = new BrowserDetailMaker;
    return *maker;
}

} // namespace

// What one load read from the store, handed from the reading queue to the
// main queue.
struct TRUserItemViewController::LoadResult {
    Entries entries;
    std::vector<std::shared_ptr<TRRecentItem>> recents;
    // Read for the user root folder only. The other lists leave it 0, and 0 hides the row of the
    // built-in category.
    uint64_t buildInCount = 0;
    // The order the entries arrive in: 0 none, 1 custom order.
    TRUserItemSortMode listOrder = 0;
};

// Binds the maker for every browser at once. A push already under way goes on with the copy it
// took.
void TRUserItemViewController::setDetailScreenMaker(DetailScreenMaker maker) {
    std::lock_guard<std::mutex> hold(browserDetailMaker().lock);
    browserDetailMaker().maker = std::move(maker);
}

// --- Creation ------------------------------------------------------------------

TRUserItemViewController::TRUserItemViewController() {
    items_.reserve(kBrowserItemsCapacity);
    recentStringItems_.reserve(kBrowserRecentsCapacity);
    setTitle(browserLocalized("Category_Root_TT"));
    startObserveDefaultNotifications();
}

// The download observer is removed only if viewDidLoad added it. It is removed by plain address,
// since a destructor can no longer make a shared pointer to its own object.
TRUserItemViewController::~TRUserItemViewController() {
    *alive_ = false;
    stopObserveDefaultNotifications();
    if (observingDownloads_)
        if (auto downloads = TRTiledMapDownloadManager::sharedManager())
            downloads->removeDownloadObserver(this);
}

// Makes a browser that gives back one item. While the view is not loaded, setWorkMode and setTips
// only store their values, and loading the view picks them up.
std::shared_ptr<TRUserItemViewController>
TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemBlock(
    const std::string& tips, EnablePickItemBlock enable, DidPickItemBlock didPick) {
    auto browser = std::make_shared<TRUserItemViewController>();
    browser->setWorkMode(TRUserItemWorkModePickOne);
    browser->setEnablePickItemBlock(std::move(enable));
    browser->setDidPickItemBlock(std::move(didPick));
    browser->setTips(tips);
    return browser;
}

// Makes a browser that gives back several items. In this mode applyLoad turns selection on after
// each load, and a tap on a pickable row leaves it selected instead of closing the screen.
std::shared_ptr<TRUserItemViewController>
TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemsBlock(
    const std::string& tips, EnablePickItemBlock enable, DidPickItemsBlock didPick) {
    auto browser = std::make_shared<TRUserItemViewController>();
    browser->setWorkMode(TRUserItemWorkModePickSeveral);
    browser->setEnablePickItemBlock(std::move(enable));
    browser->setDidPickItemsBlock(std::move(didPick));
    browser->setTips(tips);
    return browser;
}

// Setting the same mode again does nothing, so the footer is not animated a second time. Before
// the view is loaded only the value is kept, as there is no footer to move yet.
void TRUserItemViewController::setWorkMode(TRUserItemWorkMode mode) {
    if (mode == workMode_)
        return;
    workMode_ = mode;
    if (!isViewLoaded())
        return;
    if (mode == TRUserItemWorkModeBrowse)
        showFooterViewAnimated(true);
    else
        hideFooterViewAnimated(true);
}

// The tips are kept even when there is no header to show them. With a header, a missing value is
// passed on as an empty string, which clears an earlier text.
void TRUserItemViewController::setTips(const std::optional<std::string>& tips) {
    pickTips_ = tips;
    if (!isViewLoaded() || !header_)
        return;
    header_->setTips(tips.value_or(std::string()));
    if (auto root = view())
        root->setNeedsLayout();
}

// --- Screen --------------------------------------------------------------------

void TRUserItemViewController::loadHeaderView() {
    header_ = std::make_shared<TRUserItemHeaderView>(keyboardAccessoryView(),
                                                     browserSelfAs<TRUserItemHeaderViewDelegate>());
    // Tips set before the header existed were only stored by setTips, and reach it here.
    if (pickTips_)
        header_->setTips(*pickTips_);
    setHeaderView(header_);
    updateHeaderViewAnimated(false);
}

void TRUserItemViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    if (auto* table = tableView()) {
        table->setAllowsMultipleSelection(false);
        table->setAllowsMultipleSelectionDuringEditing(true);
        // Section headers have height 0 in this table, so the gap above the first row comes from
        // this clear view.
        auto spacer = std::make_shared<platform::View>(
            platform::Rect{0, 0, table->bounds().width, kBrowserTableHeaderHeight});
        spacer->setBackgroundColor(platform::Color::clearColor());
        table->setTableHeaderView(spacer);
    }
    // The first load. It takes the level from header_ and returns at once without one, so the
    // header has to be in place by this point.
    reloadDataForCurrentCategoryWithAnimation(RowAnimation::None);
    if (auto downloads = TRTiledMapDownloadManager::sharedManager()) {
        downloads->addDownloadObserver(browserSelfAs<TRTiledMapDownloadManagerObserver>());
        // Remembered so that the destructor undoes only a registration that was made.
        observingDownloads_ = true;
    }
    if (auto* table = tableView()) {
        // The screen owns the recognizer through longPress_. A shared pointer in the recognizer's
        // block would make the two keep each other alive, so the block holds a weak one.
        std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
        longPress_ = std::make_shared<platform::LongPressGestureRecognizer>(
            [weak](platform::GestureRecognizer& recognizer) {
                if (auto self = weak.lock())
                    self->handleLongPress(recognizer);
            });
        longPress_->setNumberOfTouchesRequired(1);
        longPress_->setAllowableMovement(kLongPressMovement);
        longPress_->setDelegate(browserSelfAs<platform::GestureRecognizerDelegate>());
        table->addGestureRecognizer(longPress_);
    }
}

// Follows a jump that was asked for before the screen was on show. It acts only while the screen
// is being added to its parent, so returning from a detail screen does not jump again. Items to
// focus go before a category.
void TRUserItemViewController::viewWillAppear(bool animated) {
    TRBasicTableViewController::viewWillAppear(animated);
    if (!isMovingToParentViewController())
        return;
    if (!focusItemsWhenAppear_.empty()) {
        // Taken out and cleared before the jump, so the jump runs once. The clear is explicit
        // because the language does not promise that a moved-from vector is empty.
        Items focus = std::move(focusItemsWhenAppear_);
        focusItemsWhenAppear_.clear();
        performJumpToFolderOfItemsAnimated(focus, true);
    } else if (jumpToCategoryWhenAppear_) {
        auto category = std::move(jumpToCategoryWhenAppear_);
        jumpToCategoryWhenAppear_.reset();
        performJumpToCategoryAnimated(category, true);
    }
}

bool TRUserItemViewController::tableViewShowSperatorLineInHeaderOfSection(platform::TableView&,
                                                                          int64_t) {
    return false;
}

// --- Header --------------------------------------------------------------------

TRHierarchyItemPtr TRUserItemViewController::currentListItem() const {
    return header_ ? header_->currentListingItem() : nullptr;
}

bool TRUserItemViewController::isSearching() const {
    return header_ && header_->isSearching();
}

// Needs both the favorites content and a level that is an item. The cast of a null level gives
// null, so a header without a level counts as no folder list.
bool TRUserItemViewController::isFolderList() const {
    return header_ && header_->isListingFavorites() &&
           std::dynamic_pointer_cast<TRItem>(header_->currentListingItem()) != nullptr;
}

bool TRUserItemViewController::isTagList() const {
    return header_ && header_->isListingTag() &&
           std::dynamic_pointer_cast<TRUserTag>(header_->currentListingItem()) != nullptr;
}

bool TRUserItemViewController::isTagRootList() const {
    return header_ && header_->isListingAllTags();
}

void TRUserItemViewController::headerViewNeedsUpdateStyleBar(TRBasicHeaderView& header) {
    TRBasicTableViewController::headerViewNeedsUpdateStyleBar(header);
}

void TRUserItemViewController::headerViewDidClickToChangeHierarchyToItemWithSubitem(
    TRHierarchyHeaderView&, const TRHierarchyItemPtr&, const TRHierarchyItemPtr& subitem) {
    // The reload reads the new level from the header, so only the subitem matters here: it becomes
    // the row to scroll to and flash. Without a subitem the list is empty and nothing scrolls. The
    // rows move with Right, the opposite of the Left used when a folder or tag is opened.
    Entries scrollTo;
    if (subitem)
        scrollTo.push_back(subitem);
    reloadDataForCurrentCategoryWithAnimationScrollToItems(RowAnimation::Right, scrollTo);
}

void TRUserItemViewController::headerViewDidChangeContentTypeFromToAnimated(TRUserItemHeaderView&,
                                                                            TRUserItemContentType,
                                                                            TRUserItemContentType,
                                                                            bool) {
    // While the view is still loading, viewDidLoad starts the first load itself, so a content type
    // set during that time must not start another.
    if (!isViewLoaded() || isLoadingView())
        return;
    // Read and cleared by applyLoad. The list of another content type starts at its top instead of
    // at the offset the former list was scrolled to.
    newListStartsAtTop_ = true;
    reloadDataForCurrentCategoryWithAnimation(RowAnimation::None);
    reloadAllToolViews();
}

// --- Loading -------------------------------------------------------------------

void TRUserItemViewController::reloadDataForCurrentCategoryWithAnimation(RowAnimation animation) {
    reloadDataForCurrentCategoryWithAnimationScrollToItems(animation, {});
}

namespace {

// What a load reads, taken from the header on the main thread so the
// reading queue touches no screen state.
struct BrowserLoadRequest {
    TRUserItemContentType contentType = 0;
    bool searching = false;
    std::optional<std::string> keywords;
    bool tagRoot = false;
    // 0 stands for no tag, and the reading queue then goes on to ask whether the level is a
    // folder.
    uint64_t tagID = 0;
    uint64_t levelID = 0;
    bool folder = false;
    bool gisLayer = false;
    bool layerShown = false;
};

} // namespace

void TRUserItemViewController::reloadDataForCurrentCategoryWithAnimationScrollToItems(
    RowAnimation animation, const Entries& scrollTo) {
    // Each load takes a new number from loadGeneration_, and latestLoad_ carries the newest number
    // to the reading queue. For example, typing two letters starts loads 4 and 5. If 5 is stored
    // before 4 begins to read, 4 skips the store. If 4 was already reading, its result still
    // arrives, and the main queue drops it because 4 is not 5.
    if (!isViewLoaded() || !header_)
        return;
    const size_t oldCount = items_.size();
    BrowserLoadRequest request;
    request.contentType = header_->contentType();
    request.searching = header_->isSearching();
    request.keywords = keywords_;
    // A search covers no single level, so the tag and folder fields keep their defaults while one
    // is running.
    if (!request.searching) {
        auto level = header_->currentListingItem();
        if (request.contentType == TRUserItemContentTypeTag) {
            request.tagRoot = header_->isListingAllTags();
            if (auto tag = std::dynamic_pointer_cast<TRUserTag>(level))
                request.tagID = tag->tagID();
        } else if (request.contentType == TRUserItemContentTypeFavorites) {
            if (auto item = std::dynamic_pointer_cast<TRItem>(level)) {
                request.folder = true;
                request.levelID = item->itemID();
                if (auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(item)) {
                    request.gisLayer = true;
                    request.layerShown = layer->isShowOnMap();
                }
            }
        }
    }
    // Only keywords that count as an expression put up the busy screen. The flag travels with the
    // load, so the load that showed the screen is also the one that hides it, whether its result
    // is applied or dropped.
    const bool showBusy =
        request.searching && request.keywords && isExpressionText(*request.keywords);
    if (showBusy)
        showBusyScreenAnimated(true);
    const uint64_t generation = ++loadGeneration_;
    // Relaxed order is enough, because the reading queue uses the number only to skip work. The
    // comparison with loadGeneration_ on the main queue is what decides whether a result is
    // applied.
    latestLoad_->store(generation, std::memory_order_relaxed);
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([weak, request, generation, animation, scrollTo, showBusy, oldCount,
                 latest = latestLoad_] {
            auto result = std::make_shared<LoadResult>();
            // Typing starts a load per key: only the newest is read.
            const bool overtaken = latest->load(std::memory_order_relaxed) != generation;
            // An overtaken load and a missing store both leave dao null. The empty result still
            // goes to the main queue, where a busy screen put up for this load has to be taken
            // down.
            if (auto dao = overtaken ? nullptr : TRUserDataDAO::sharedDAO()) {
                // Held across all the reads below, so a search's items and recents, or a folder's
                // entries and built-in count, are read under one lock. A new branch must not
                // return before unlockForRead.
                dao->lockForRead();
                if (request.searching) {
                    SearchResult found = searchItemsInStore(*dao, request.keywords);
                    result->entries.assign(std::make_move_iterator(found.items.begin()),
                                           std::make_move_iterator(found.items.end()));
                    result->recents = std::move(found.recents);
                } else if (request.tagRoot) {
                    for (auto& tag : dao->allTagsWithDetail(true))
                        result->entries.push_back(tag);
                } else if (request.tagID != 0) {
                    if (auto list = dao->itemsWithTagIDSortByTitle(request.tagID, false))
                        result->entries.assign(std::make_move_iterator(list->begin()),
                                               std::make_move_iterator(list->end()));
                } else if (request.folder) {
                    if (auto list = dao->subitemsOfItemIDShouldBeTypesWithDetail(request.levelID,
                                                                                 {}, false))
                        result->entries.assign(std::make_move_iterator(list->begin()),
                                               std::make_move_iterator(list->end()));
                    // Numbers the entries from 0 in the order they were read. A move of a row
                    // numbers the list again in the same way.
                    resetListIndexOfItemsStartAt(result->entries, 0);
                    // The rows of a layer are its members: drawn with the
                    // layer and known by it.
                    if (request.gisLayer)
                        for (auto& entry : result->entries) {
                            if (auto shown =
                                    std::dynamic_pointer_cast<TRShowOnMapSupportItem>(entry))
                                shown->setShowOnMap(request.layerShown);
                            if (auto member =
                                    std::dynamic_pointer_cast<TRGISLayerSupportItem>(entry))
                                member->setGISLayerID(request.levelID);
                        }
                    if (request.levelID == TRUserCategoryIDUserRoot)
                        result->buildInCount =
                            dao->subitemCountOfItemID(TRUserCategoryIDBuildInData);
                    // Tells applyLoad that the entries already stand in custom order, so sort mode
                    // 1 needs no further sorting.
                    result->listOrder = 1;
                }
                dao->unlockForRead();
            }
            platform::DispatchQueue::main()->async(
                [weak, result, generation, animation, scrollTo, showBusy, oldCount] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    if (generation != self->loadGeneration_) {
                        // A newer load replaces this one; only its busy screen
                        // is undone.
                        if (showBusy)
                            self->hideBusyScreenAnimated(true);
                        return;
                    }
                    (void)oldCount;
                    self->applyLoad(std::move(*result), animation, scrollTo, showBusy);
                });
        });
}

void TRUserItemViewController::applyLoad(LoadResult result, RowAnimation animation,
                                         const Entries& scrollTo, bool showedBusy) {
    // The steps below depend on their order. The rows are replaced and sorted before the table
    // asks for them, the selection state is settled before the tool bar is rebuilt from it, and
    // scrolling comes last because it needs the new rows in the table.
    if (showedBusy)
        hideBusyScreenAnimated(true);
    const size_t oldCount = items_.size();
    const size_t oldRecents = recentStringItems_.size();
    items_.clear();
    recentStringItems_.clear();
    // Recent search texts are shown only when there are no entries, so a search with results lists
    // the results alone.
    if (!result.entries.empty())
        items_ = std::move(result.entries);
    else
        recentStringItems_ = std::move(result.recents);
    showBuildInCategory_ = result.buildInCount != 0;
    const TRUserItemSortMode mode = currentSortMode();
    // Sorts only when the order wanted differs from the order of arrival. A folder arrives with
    // order 1, so mode 1 leaves it alone and mode 2 sorts it. The other lists arrive with 0, so
    // any mode but 0 sorts them. Mode 0 keeps the order the store gave.
    if (mode != 0 && mode != result.listOrder)
        resortItemsByMode(mode);
    auto* table = tableView();
    if (table) {
        const size_t newCount = items_.size();
        // The rows are animated only when both the old and the new list are within the limit. One
        // long list on either side is enough to fall back to a plain reload.
        if (animation == RowAnimation::None || oldCount > kAnimatedReloadLimit ||
            newCount > kAnimatedReloadLimit) {
            table->reloadData();
        } else {
            // Names the sections whose rows may differ after a load. The spacer section always has
            // one row and is left out. The recents join when their number changed, as the table
            // must be told of it, and during any search, where the texts may change while their
            // number stays the same.
            std::vector<int64_t> sections{kBuildInSection, kItemSection, kEmptySection};
            if (isSearching() || oldRecents != recentStringItems_.size())
                sections.insert(sections.begin(), kRecentSection);
            table->reloadSectionsWithRowAnimation(sections, animation);
        }
        // A list that is about to scroll to given entries is not sent to the top first. The flag
        // is cleared below in either case, so it affects one load only.
        if (newListStartsAtTop_ && scrollTo.empty())
            table->setContentOffset(table->minimumContentOffset());
    }
    newListStartsAtTop_ = false;
    // Picking several is a lasting selection, so it is switched on again after each load. In the
    // other modes a running selection ends here, because the rows it was made on have been
    // replaced.
    if (workMode_ == TRUserItemWorkModePickSeveral)
        setSelectingAnimated(true, animation != RowAnimation::None);
    else if (isSelecting())
        setSelectingAnimated(false, animation != RowAnimation::None);
    reloadAllToolViews();
    if (!scrollTo.empty())
        scrollToItemsWithFlashAnimation(scrollTo, animation != RowAnimation::None);
}

// --- Rows of entries -----------------------------------------------------------

bool TRUserItemViewController::entryMatches(const Entry& a, const Entry& b) {
    // Compares by id, so an entry read again from the store matches the older object for the same
    // record. Items match only items and tags only tags: an item 12 and a tag 12 are different
    // entries. A null entry matches nothing, as its casts give null.
    auto itemA = std::dynamic_pointer_cast<TRItem>(a);
    auto itemB = std::dynamic_pointer_cast<TRItem>(b);
    if (itemA && itemB)
        return itemA->itemID() == itemB->itemID();
    auto tagA = std::dynamic_pointer_cast<TRUserTag>(a);
    auto tagB = std::dynamic_pointer_cast<TRUserTag>(b);
    return tagA && tagB && tagA->tagID() == tagB->tagID();
}

// A shortcut gives the item it points to, so callers work with the origin's id and type. The
// result is null for a tag, for a null entry and for a shortcut whose origin is gone, and callers
// have to check for that.
std::shared_ptr<TRItem> TRUserItemViewController::itemOfEntry(const Entry& entry) {
    auto item = std::dynamic_pointer_cast<TRItem>(entry);
    if (auto link = std::dynamic_pointer_cast<TRUserShortcut>(item))
        return link->originItem();
    return item;
}

std::optional<platform::IndexPath>
TRUserItemViewController::indexPathForItemAtRow(int64_t row) const {
    if (row < 0 || row >= int64_t(items_.size()))
        return std::nullopt;
    return platform::IndexPath{kItemSection, row};
}

std::vector<platform::IndexPath>
TRUserItemViewController::indexPathsForItemsAtRows(const platform::IndexSet& rows) const {
    std::vector<platform::IndexPath> paths;
    // A row above INT64_MAX is clamped before the cast, so it is turned down as past the end and
    // does not wrap to a negative number. Rows outside the list are dropped, so the result can be
    // shorter than the set.
    for (uint64_t row : rows)
        if (auto path = indexPathForItemAtRow(int64_t(std::min<uint64_t>(row, INT64_MAX))))
            paths.push_back(*path);
    return paths;
}

std::optional<platform::IndexPath>
TRUserItemViewController::indexPathForItem(const Entry& entry) const {
    if (!entry)
        return std::nullopt;
    // Gives the first row that holds the same object or the same id. The pointer test also finds
    // an entry that is neither an item nor a tag, which entryMatches would not.
    for (size_t row = 0; row < items_.size(); ++row)
        if (items_[row] == entry || entryMatches(items_[row], entry))
            return platform::IndexPath{kItemSection, int64_t(row)};
    return std::nullopt;
}

std::vector<platform::IndexPath>
TRUserItemViewController::indexPathsForItems(const Entries& entries) const {
    std::vector<platform::IndexPath> paths;
    // Entries that are not listed are left out, so a place in the result does not tell which entry
    // it belongs to.
    for (const auto& entry : entries)
        if (auto path = indexPathForItem(entry))
            paths.push_back(*path);
    return paths;
}

void TRUserItemViewController::scrollToItemsWithFlashAnimation(const Entries& entries, bool flash) {
    auto* table = tableView();
    if (!table || items_.empty())
        return;
    std::vector<platform::IndexPath> flashed;
    bool first = true;
    // Built once for all the entries, in place of a walk through the list for each of them. The
    // row it gives is compared with the entry again before it is used.
    const EntryRows listed(items_);
    for (const auto& entry : entries) {
        std::optional<platform::IndexPath> path;
        if (auto row = entry ? listed.find(entry) : std::nullopt;
            row && entryMatches(items_[size_t(*row)], entry))
            path = platform::IndexPath{kItemSection, *row};
        // Only the first entry can move the table. The mark is cleared even if that entry is not
        // listed, so later entries flash where they are and do not scroll the list.
        if (first && path) {
            table->scrollToRowAtIndexPathAtScrollPositionAnimated(
                *path, platform::TableViewScrollPosition::Middle, false);
            // The rows scrolled to get their cells now, so they can flash.
            table->layoutIfNeeded();
        }
        first = false;
        if (!flash || !path)
            continue;
        // A row without a cell, or with a disabled one, is skipped and does not flash.
        auto cell = std::dynamic_pointer_cast<TRItemCell>(table->cellForRowAtIndexPath(*path));
        if (!cell || !cell->isEnabled())
            continue;
        cell->setHighlightedAnimated(true, true);
        flashed.push_back(*path);
    }
    if (flashed.empty())
        return;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    // The cells are asked for again by path when the time is up, since a table reuses its cells
    // and one lit earlier may show another row by then. The weak pointer lets the screen close
    // during the wait.
    platform::UIClock::scheduleAfter(kFlashSeconds, [weak, flashed] {
        auto self = weak.lock();
        auto* table = self ? self->tableView() : nullptr;
        if (!table)
            return;
        for (const auto& path : flashed)
            if (auto cell = table->cellForRowAtIndexPath(path))
                cell->setHighlightedAnimated(false, true);
    });
}

void TRUserItemViewController::reloadRowOfItemID(uint64_t itemID) {
    auto* table = tableView();
    // The first entry stands for the whole list: when it is not an item, as in the list of all
    // tags, there is no item row to look for.
    if (!table || items_.empty() || !std::dynamic_pointer_cast<TRItem>(items_.front()))
        return;
    for (size_t row = 0; row < items_.size(); ++row) {
        auto item = std::dynamic_pointer_cast<TRItem>(items_[row]);
        if (item && item->itemID() == itemID) {
            // The cell is filled again from the object in items_. The store is not read, so a
            // change has to be in that object before this call.
            table->reloadRowsAtIndexPathsWithRowAnimation(
                {platform::IndexPath{kItemSection, int64_t(row)}}, RowAnimation::Fade);
            return;
        }
    }
}

// --- Table ---------------------------------------------------------------------

int64_t TRUserItemViewController::numberOfSectionsInTableView(platform::TableView&) {
    return kSectionCount;
}

// The counts come straight from the loaded state. Whoever changes items_, recentStringItems_ or
// showBuildInCategory_ has to tell the table as well, or the rows it knows no longer match the
// data.
int64_t TRUserItemViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                 int64_t section) {
    switch (section) {
    case kRecentSection:
        return int64_t(recentStringItems_.size());
    case kBuildInSection:
        return showBuildInCategory_ ? 1 : 0;
    case kItemSection:
        return int64_t(items_.size());
    case kEmptySection:
        // The empty notice gives way to recent texts. A search with no result and 3 recents shows
        // 3 recent rows and no notice; with no recents it shows the notice. The built-in category
        // does not count, so an empty user root can show its row and the notice together.
        return items_.empty() && recentStringItems_.empty() ? 1 : 0;
    case kSpacerSection:
        return 1;
    default:
        return 0;
    }
}

double TRUserItemViewController::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                                  platform::IndexPath indexPath) {
    switch (indexPath.section) {
    case kEmptySection:
        return kBrowserEmptyRowHeight;
    case kSpacerSection:
        return kBrowserSpacerRowHeight;
    default:
        return kBrowserRowHeight;
    }
}

double TRUserItemViewController::tableViewHeightForHeaderInSection(platform::TableView&, int64_t) {
    return 0;
}

double TRUserItemViewController::tableViewHeightForFooterInSection(platform::TableView&, int64_t) {
    return 0;
}

std::shared_ptr<platform::TableViewCell>
TRUserItemViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) {
    // Each kind of row has its own reuse identifier, so a cell taken back from the table fits the
    // row. When the table has none to give, the cast yields null and a new cell is made.
    const int64_t row = indexPath.row;
    switch (indexPath.section) {
    case kRecentSection: {
        auto cell = std::dynamic_pointer_cast<TRItemCell>(
            tableView.dequeueReusableCellWithIdentifier("recent"));
        if (!cell)
            cell = std::make_shared<TRItemCell>("recent", false,
                                                browserSelfAs<TRSimpleCellDelegate>());
        // A row out of range still gets a cell, because the table needs one for each row it asks
        // about. Only the text is left unset.
        if (row >= 0 && row < int64_t(recentStringItems_.size()))
            cell->setItem(recentStringItems_[size_t(row)]);
        return cell;
    }
    case kBuildInSection: {
        auto cell = std::dynamic_pointer_cast<TRItemCell>(
            tableView.dequeueReusableCellWithIdentifier("buildin_category"));
        if (!cell)
            cell = std::make_shared<TRItemCell>("buildin_category", true,
                                                browserSelfAs<TRSimpleCellDelegate>());
        cell->setItem(TRUserCategory::buildInDataCategory());
        return cell;
    }
    case kItemSection:
        // This check is what allows tagCellForRow to index items_ and use the tag without checks
        // of its own.
        if (row >= 0 && row < int64_t(items_.size()) &&
            std::dynamic_pointer_cast<TRUserTag>(items_[size_t(row)]))
            return tagCellForRow(tableView, row);
        return itemCellForRow(tableView, row);
    case kEmptySection:
        return emptyCell(tableView);
    default: {
        auto cell = tableView.dequeueReusableCellWithIdentifier("dummy.row");
        if (!cell)
            cell =
                std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default,
                                                  TRTableViewCellBackgroundStyleClear, "dummy.row");
        return cell;
    }
    }
}

bool TRUserItemViewController::isEntryEnabledForPick(const Entry& entry) const {
    // Without a pick block, or while browsing, every entry is enabled. Folders stay enabled during
    // a pick so that the user can walk through them to the items inside. Tags and links to nothing
    // have no item and count as not pickable, and the block is asked about a link's origin, not
    // the link.
    if (workMode_ == TRUserItemWorkModeBrowse || !enablePickItemBlock_)
        return true;
    auto item = itemOfEntry(entry);
    if (!item)
        return false;
    if (std::dynamic_pointer_cast<TRUserCategory>(item))
        return true;
    return enablePickItemBlock_(item);
}

std::shared_ptr<platform::TableViewCell>
TRUserItemViewController::itemCellForRow(platform::TableView& tableView, int64_t row) {
    auto cell =
        std::dynamic_pointer_cast<TRItemCell>(tableView.dequeueReusableCellWithIdentifier("item"));
    if (!cell)
        cell = std::make_shared<TRItemCell>("item", true, browserSelfAs<TRSimpleCellDelegate>());
    if (row < 0 || row >= int64_t(items_.size()))
        return cell;
    const Entry& entry = items_[size_t(row)];
    // The cell gets the entry itself, while the checks below look at the origin. A shortcut to a
    // folder is therefore treated as a folder, though its row still holds the shortcut.
    cell->setItem(std::dynamic_pointer_cast<TRItem>(entry));
    if (workMode_ == TRUserItemWorkModeBrowse || !enablePickItemBlock_) {
        cell->setEnabled(true);
        return cell;
    }
    auto item = itemOfEntry(entry);
    if (item && std::dynamic_pointer_cast<TRUserCategory>(item)) {
        cell->setEnabled(true);
        // A tap on a folder opens it even while several items are being picked, which the
        // indicator shows.
        if (workMode_ == TRUserItemWorkModePickSeveral)
            cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
        return cell;
    }
    const bool enabled = isEntryEnabledForPick(entry);
    cell->setEnabled(enabled);
    // An enabled row offers its detail button while the table is in editing state, where a tap on
    // the row itself picks it. A disabled row loses both accessories, as a reused cell may still
    // carry those of its former row.
    if (enabled) {
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeDetailButton);
    } else {
        cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
    }
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRUserItemViewController::tagCellForRow(platform::TableView& tableView, int64_t row) {
    auto cell =
        std::dynamic_pointer_cast<TRSimpleCell>(tableView.dequeueReusableCellWithIdentifier("tag"));
    if (!cell)
        cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle,
                                              TRTableViewCellBackgroundStyleMultiSelect, "tag",
                                              browserSelfAs<TRSimpleCellDelegate>());
    // The row has to be in range and hold a tag. tableViewCellForRowAtIndexPath checks both before
    // it calls, and nothing is checked again here.
    auto tag = std::dynamic_pointer_cast<TRUserTag>(items_[size_t(row)]);
    cell->imageView()->setImage(tag->iconImageForList());
    cell->textLabel()->setText(tag->title().value_or(std::string()));
    cell->detailTextLabel()->setText(tag->subtitleForList().value_or(std::string()));
    cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
    cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRUserItemViewController::emptyCell(platform::TableView& tableView) {
    auto cell = std::dynamic_pointer_cast<TRInfomationCell>(
        tableView.dequeueReusableCellWithIdentifier("empty"));
    if (!cell)
        cell = std::make_shared<TRInfomationCell>(platform::TableViewCellStyle::Default, "empty");
    // The general text is replaced for a search first and for the list of all tags second, so a
    // search without results gets the search text whatever the header listed before.
    std::string key = "MyMap_No_Item_TT";
    if (isSearching())
        key = "MyMap_No_SearchResult_TT";
    else if (isTagRootList())
        key = "MyMap_No_Tags";
    cell->setInfoTextWithFont(browserLocalized(key),
                              platform::Font::boldSystemFont(kBrowserEmptyFontSize));
    return cell;
}

bool TRUserItemViewController::tableViewCanEditRowAtIndexPath(platform::TableView&,
                                                              platform::IndexPath indexPath) {
    if (indexPath.section != kItemSection || indexPath.row < 0 ||
        indexPath.row >= int64_t(items_.size()))
        return false;
    // Only picking several narrows the rows: tags, folders and links whose origin is gone can not
    // be ticked there. In the other modes each row of the list can be edited.
    if (workMode_ != TRUserItemWorkModePickSeveral)
        return true;
    const Entry& entry = items_[size_t(indexPath.row)];
    if (!std::dynamic_pointer_cast<TRItem>(entry))
        return false;
    auto item = itemOfEntry(entry);
    return item && !std::dynamic_pointer_cast<TRUserCategory>(item);
}

bool TRUserItemViewController::tableViewCanMoveRowAtIndexPath(platform::TableView&,
                                                              platform::IndexPath indexPath) {
    if (workMode_ == TRUserItemWorkModePickSeveral || indexPath.section != kItemSection)
        return false;
    // A row can be dragged only in a folder shown in custom order, mode 1. There the rows stand as
    // the store keeps them. In a sorted list or a search a new place on the screen would say
    // nothing about the stored order.
    return !isSearching() && isFolderList() && sortModeForFolder_ == 1 && indexPath.row >= 0 &&
           indexPath.row < int64_t(items_.size());
}

platform::IndexPath
TRUserItemViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
    platform::TableView& tableView, platform::IndexPath from, platform::IndexPath proposed) {
    if (isSearching() || proposed.section != from.section)
        return from;
    // A drop below the last row is pulled back to it: with 5 rows, a proposed row 7 becomes row 4.
    // A drop in another section, or on a row that can not move, sends the row back to where it
    // started.
    if (proposed.row >= int64_t(items_.size()))
        proposed.row = int64_t(items_.size()) - 1;
    return tableViewCanMoveRowAtIndexPath(tableView, proposed) ? proposed : from;
}

void TRUserItemViewController::tableViewMoveRowAtIndexPathToIndexPath(platform::TableView&,
                                                                      platform::IndexPath from,
                                                                      platform::IndexPath to) {
    const int64_t count = int64_t(items_.size());
    if (from.section != kItemSection || to.section != kItemSection || from.row == to.row ||
        from.row < 0 || from.row >= count || to.row < 0 || to.row >= count || !isFolderList())
        return;
    auto level = std::dynamic_pointer_cast<TRItem>(currentListItem());
    auto moved = std::dynamic_pointer_cast<TRItem>(items_[size_t(from.row)]);
    // The item now at the target row is read before the list changes, since the store is told the
    // new place by that item's id and not by a row number.
    auto target = std::dynamic_pointer_cast<TRItem>(items_[size_t(to.row)]);
    if (level && moved && target) {
        KSError error;
        const uint64_t levelID = level->itemID();
        const uint64_t movedID = moved->itemID();
        const uint64_t targetID = target->itemID();
        // A row whose order was not stored goes back, with an alert: left at
        // its new place it would show an order the store does not have.
        if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.changeItemsOrderOfCategoryOfIDFromIDToID(levelID, movedID, targetID, e);
            })) {
            KSLogError("Can not change the order of items, error: %@", error.description());
            restoreRowAfterFailedMove(from.row, to.row);
            reloadAllToolViews();
            return;
        }
    }
    // The same index serves for moves up and down, because it counts in the list after the erase.
    // With A B C D, moving row 0 to row 2 first leaves B C D, and the insert at 2 gives B C A D.
    Entry entry = items_[size_t(from.row)];
    items_.erase(items_.begin() + from.row);
    items_.insert(items_.begin() + to.row, entry);
    resetListIndexOfItemsStartAt(items_, 0);
    // The table drops its selection with a move: the selection buttons
    // follow.
    reloadAllToolViews();
}

// --- Selecting rows ------------------------------------------------------------

std::optional<platform::IndexPath>
TRUserItemViewController::tableViewWillSelectRowAtIndexPath(platform::TableView&,
                                                            platform::IndexPath indexPath) {
    // A null path refuses the tap. The empty notice and the spacer are not entries, so they never
    // become selected.
    if (indexPath.section == kEmptySection || indexPath.section == kSpacerSection)
        return std::nullopt;
    // Asks the pick block again at the moment of the tap. The one difference from the enabled
    // state of the cells is an entry without an item: a link to nothing looks disabled but takes
    // the tap, and pickOneItem then ignores it.
    if (indexPath.section == kItemSection && workMode_ != TRUserItemWorkModeBrowse &&
        enablePickItemBlock_ && indexPath.row >= 0 && indexPath.row < int64_t(items_.size())) {
        const Entry& entry = items_[size_t(indexPath.row)];
        auto item = itemOfEntry(entry);
        // Tags, folders and links to nothing always answer a tap.
        if (item && !std::dynamic_pointer_cast<TRUserCategory>(item) && !enablePickItemBlock_(item))
            return std::nullopt;
    }
    return indexPath;
}

void TRUserItemViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                                                platform::IndexPath indexPath) {
    TRBasicTableViewController::tableViewDidSelectRowAtIndexPath(tableView, indexPath);
    switch (indexPath.section) {
    case kRecentSection: {
        tableView.deselectRowAtIndexPathAnimated(indexPath, true);
        if (indexPath.row < 0 || indexPath.row >= int64_t(recentStringItems_.size()))
            return;
        auto text = recentStringItems_[size_t(indexPath.row)]->title();
        if (header_)
            header_->setSearchText(text);
        // A load searches for keywords_, not for the text in the header's field, so both are set
        // before the reload.
        keywords_ = text;
        reloadDataForCurrentCategoryWithAnimation(RowAnimation::None);
        return;
    }
    case kBuildInSection:
        tableView.deselectRowAtIndexPathAnimated(indexPath, true);
        if (header_)
            header_->pushItemAnimated(TRUserCategory::buildInDataCategory(), true);
        // The category is pushed first, as the load takes its level from the header.
        reloadDataForCurrentCategoryWithAnimation(RowAnimation::Left);
        return;
    case kItemSection:
        break;
    default:
        return;
    }
    // During a selection a tap only changes which rows are selected, so the buttons that depend on
    // the count are refreshed and nothing opens. Picking several goes on from here, because a tap
    // must still open folders and tags in that mode.
    if (isSelecting() && workMode_ != TRUserItemWorkModePickSeveral) {
        reloadAllToolViews();
        return;
    }
    if (indexPath.row < 0 || indexPath.row >= int64_t(items_.size()))
        return;
    selectEntryRow(items_[size_t(indexPath.row)], indexPath);
}

void TRUserItemViewController::selectEntryRow(const Entry& entry, platform::IndexPath indexPath) {
    auto* table = tableView();
    // Tags and folders are tested before the work mode, so they open in every mode. What remains
    // is an item that can be picked or worked on.
    if (auto tag = std::dynamic_pointer_cast<TRUserTag>(entry)) {
        if (table)
            table->deselectRowAtIndexPathAnimated(indexPath, true);
        if (header_)
            header_->pushItemAnimated(tag, true);
        reloadDataForCurrentCategoryWithAnimation(RowAnimation::Left);
        return;
    }
    auto item = itemOfEntry(entry);
    if (item && std::dynamic_pointer_cast<TRUserCategory>(item)) {
        if (table)
            table->deselectRowAtIndexPathAnimated(indexPath, true);
        // Passes the origin, so a shortcut to a folder opens the folder it points to.
        openCategory(item);
        return;
    }
    switch (workMode_) {
    case TRUserItemWorkModePickOne:
        if (table)
            table->deselectRowAtIndexPathAnimated(indexPath, true);
        pickOneItem(item);
        return;
    case TRUserItemWorkModePickSeveral:
        // The row stays selected; the select button finishes the pick.
        return;
    default:
        // Passes the entry and not its origin, so the operation still knows when it was a shortcut
        // that was tapped.
        onOperationOfItemIndexPath(entry, indexPath);
        return;
    }
}

void TRUserItemViewController::openCategory(const std::shared_ptr<TRItem>& category) {
    if (!header_)
        return;
    // A folder found by a search can lie anywhere, so the level in the header does not tell its
    // path. The parents are read from the store and set as the hierarchy, and the folder is pushed
    // on top of them below, as it is outside a search. Without a store the chain is empty and the
    // folder is pushed alone.
    if (isSearching()) {
        Items chain;
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            dao->lockForAccess();
            chain = dao->parentsOfItemID(category->itemID());
            dao->unlockForAccess();
        }
        header_->setContentTypeWithHierarchyItemsAnimated(
            TRUserItemContentTypeFavorites,
            std::vector<TRHierarchyItemPtr>(chain.begin(), chain.end()), false);
    }
    header_->pushItemAnimated(category, true);
    reloadDataForCurrentCategoryWithAnimation(RowAnimation::Left);
}

void TRUserItemViewController::pickOneItem(const std::shared_ptr<TRItem>& item) {
    // A link whose origin is gone can not be picked.
    if (!item)
        return;
    // The pop may release the last reference to this screen while its members are still needed
    // below. This one keeps it alive until the method returns.
    auto keep = selfAs<TRUserItemViewController>();
    popViewControllerAnimated(true);
    if (!didPickItemBlock_)
        return;
    // Folder lists are read without details, so the details are filled in before the block
    // receives the item. Without a store it gets the item as it was listed.
    if (auto dao = TRUserDataDAO::sharedDAO()) {
        dao->lockForAccess();
        dao->getDetailDataOfItem(item, nullptr);
        dao->unlockForAccess();
    }
    didPickItemBlock_(item);
}

void TRUserItemViewController::tableViewDidDeselectRowAtIndexPath(platform::TableView& tableView,
                                                                  platform::IndexPath indexPath) {
    TRBasicTableViewController::tableViewDidDeselectRowAtIndexPath(tableView, indexPath);
    // The selection buttons depend on how many rows are selected, so a deselected row refreshes
    // them. While picking several, the bar is built without looking at the count and is left
    // alone.
    if (indexPath.section == kItemSection && isSelecting() &&
        workMode_ != TRUserItemWorkModePickSeveral)
        reloadAllToolViews();
}

// --- Accessory, detail and long press ------------------------------------------

void TRUserItemViewController::cellDidTapAccessory(TRSimpleCell& cell) {
    // The item is taken from the cell and not looked up by row, so this serves list rows, the
    // built-in category and recent texts alike. On a recent text the accessory removes it, on
    // anything else it opens the detail screen.
    auto* itemCell = dynamic_cast<TRItemCell*>(&cell);
    if (!itemCell || !itemCell->item())
        return;
    if (std::dynamic_pointer_cast<TRRecentItem>(itemCell->item())) {
        removeRecentTextOfCell(*itemCell);
        return;
    }
    showDetailOfItemEditing(itemCell->item(), false);
}

void TRUserItemViewController::showDetailOfItemEditing(const Entry& entry, bool editing) {
    auto item = itemOfEntry(entry);
    if (!item)
        return;
    // The details are read into the item before the screen is made, so the maker receives it
    // filled. For a shortcut this is the origin, which is also what the screen shows.
    TRUserDataDAO::accessWithBlock(
        [&](TRUserDataDAO& dao) { dao.getDetailDataOfItem(item, nullptr); });
    pushDetailOfItemOpenMode(item, editing ? kBrowserDetailOpenEdit : kBrowserDetailOpenView);
}

void TRUserItemViewController::pushDetailOfItemOpenMode(const std::shared_ptr<TRItem>& item,
                                                        int32_t openMode) {
    if (!item)
        return;
    // The maker is copied under the lock and called after its release. It runs code from
    // elsewhere, and a call to setDetailScreenMaker from inside it would otherwise wait for a lock
    // its own thread holds.
    DetailScreenMaker maker;
    {
        std::lock_guard<std::mutex> hold(browserDetailMaker().lock);
        maker = browserDetailMaker().maker;
    }
    if (!maker) {
        KSLog("No detail screen is bound for the item browser");
        return;
    }
    DetailScreen detail = maker(item, openMode, selfAs<TRUserItemViewController>());
    // A maker may turn the item down by giving no screen. Nothing is pushed then, and
    // detailDelegate_ keeps its former value.
    if (!detail.screen)
        return;
    detailDelegate_ = detail.delegate;
    pushViewControllerAnimated(detail.screen, true);
}

void TRUserItemViewController::detailVCJumpToFolderOfItem(
    const std::shared_ptr<platform::ViewController>&, const std::shared_ptr<TRItem>& item) {
    if (!item)
        return;
    auto* navigation = navigationController();
    // With no navigation, or when this screen is already on top, there is nothing to pop and the
    // jump runs at once.
    if (!navigation || navigation->topViewController().get() == this) {
        performJumpToFolderOfItemsAnimated({item}, true);
        return;
    }
    popToViewControllerAnimated(this, true);
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    // The jump waits for kJumpAfterPopDelay so that it follows the pop. The item is held for that
    // time, while the screen is held weakly and may go away, in which case no jump is made.
    platform::UIClock::scheduleAfter(kJumpAfterPopDelay, [weak, item] {
        if (auto self = weak.lock())
            self->performJumpToFolderOfItemsAnimated({item}, true);
    });
}

// Choosing an item in the detail screen changes nothing in the browser.
void TRUserItemViewController::detailVCDidSelectItem(
    const std::shared_ptr<platform::ViewController>&, const std::shared_ptr<TRItem>&) {}

bool TRUserItemViewController::gestureRecognizerShouldBegin(
    platform::GestureRecognizer& recognizer) {
    // Only the browser's own long press is restricted. Any other recognizer that asks this
    // delegate may begin. While the table is being edited the long press is held back, so touches
    // are left to ticking and dragging rows.
    if (&recognizer != longPress_.get())
        return true;
    auto* table = tableView();
    return table && !table->isEditing();
}

void TRUserItemViewController::handleLongPress(platform::GestureRecognizer& recognizer) {
    // A long press reports further states as the finger moves and lifts. Acting on Began alone
    // starts the operation once for each press.
    if (recognizer.state() != platform::GestureRecognizerState::Began)
        return;
    auto* table = tableView();
    if (!table || isTagRootList() || isSelecting() || workMode_ != TRUserItemWorkModeBrowse)
        return;
    auto path = table->indexPathForRowAtPoint(recognizer.locationInView(table));
    if (!path)
        return;
    Entry entry;
    // Only the built-in category and the rows of the list give an entry. A press on a recent text,
    // the empty notice or the spacer leaves it null and does nothing.
    if (path->section == kBuildInSection && showBuildInCategory_)
        entry = TRUserCategory::buildInDataCategory();
    else if (path->section == kItemSection && path->row >= 0 && path->row < int64_t(items_.size()))
        entry = items_[size_t(path->row)];
    if (!entry)
        return;
    // The row is selected first, so the operation starts with the row in the same state as after a
    // tap.
    table->selectRowAtIndexPathAnimatedScrollPosition(*path, false,
                                                      platform::TableViewScrollPosition::None);
    onOperationOfItemIndexPath(entry, *path);
}

// --- Membership and the folder for new items ----------------------------------

bool TRUserItemViewController::shouldInCurrentListForItemOfCategoryID(
    const std::shared_ptr<TRItem>& item, uint64_t categoryID) {
    if (!item)
        return false;
    // During a search the title alone decides and the category is ignored: with the keyword
    // "lake", an item titled "Blue Lake" belongs to the list wherever it is stored. Without
    // keywords, or without a title, nothing belongs.
    if (isSearching()) {
        if (!keywords_ || keywords_->empty())
            return false;
        auto title = item->title();
        return title && KSString::containsCaseInsensitiveSubstring(*title, *keywords_);
    }
    auto level = currentListItem();
    if (!level)
        return false;
    if (auto tag = std::dynamic_pointer_cast<TRUserTag>(level)) {
        // Starts as false, so an item does not belong when the block is not run.
        bool has = false;
        TRUserDataDAO::accessWithBlock(
            [&](TRUserDataDAO& dao) { has = dao.hasTagOfIDForItem(tag->tagID(), item); });
        return has;
    }
    auto levelItem = std::dynamic_pointer_cast<TRItem>(level);
    // Items are not counted as members of these two levels, even if the category passed in has the
    // same id. For other item levels the direct parent must be the listed one, so an item deeper
    // down does not belong.
    if (!levelItem || levelItem->itemID() == TRUserCategoryIDRecents ||
        levelItem->itemID() == TRUserCategoryIDTags)
        return false;
    return categoryID == levelItem->itemID();
}

bool TRUserItemViewController::shouldInCurrentListForItem(const std::shared_ptr<TRItem>& item) {
    if (!item)
        return false;
    uint64_t parentID = 0;
    // Asks the store for the parent by the item's id, then leaves the decision to
    // shouldInCurrentListForItemOfCategoryID. The parent matters only when a folder is listed, as
    // a search goes by title and a tag by its own lookup.
    TRUserDataDAO::accessWithBlock(
        [&](TRUserDataDAO& dao) { parentID = dao.parentIDOfItemID(item->itemID()); });
    return shouldInCurrentListForItemOfCategoryID(item, parentID);
}

std::shared_ptr<TRUserCategory> TRUserItemViewController::preferCategoryForSave() {
    if (header_ && header_->isListingFavorites()) {
        auto category = std::dynamic_pointer_cast<TRUserCategory>(header_->currentListingItem());
        // The listed folder takes new items only if it is the user root or its id is above 10000:
        // 10001 is accepted and 10000 is not. For any other level, and for tags, the working
        // category is used.
        if (category &&
            (category->itemID() == TRUserCategoryIDUserRoot || category->itemID() > 10000))
            return category;
    }
    return TRConfigurationsDAO::sharedDAO().workingCategory();
}

std::shared_ptr<KSImage>
TRUserItemViewController::featureIconImageFromImage(const std::shared_ptr<KSImage>& image) {
    // Only the width is compared. A picture that already has the wanted width comes back as the
    // same object, without a resize, and a null image comes back as null.
    if (!image || image->width() == kFeatureIconSide)
        return image;
    // The resize takes fit modes, not view content modes (whose centre is
    // the fit modes' top left): a small picture is centred.
    const KSGFitMode mode =
        image->width() < kFeatureIconSide ? KSGFitModeCenter : KSGFitModeAspectFill;
    return KSImageProcess::resizeImageWithScaleModeForSize(
        image, mode, KSGSizeMake(kFeatureIconSide, kFeatureIconSide));
}

// --- Footer tool bar -----------------------------------------------------------

bool TRUserItemViewController::isSecondScreenOverMainScreen() const {
    auto* navigation = navigationController();
    if (!navigation)
        return false;
    // Counts only as the second screen directly above the main one. A browser deeper in the stack,
    // or above some other screen, is not one and keeps its back button.
    const auto& screens = navigation->viewControllers();
    // The main map screen lives above this floor; its class name tells it.
    return screens.size() >= 2 && screens[1].get() == this &&
           screens[0]->className() == "TRMainViewController";
}

void TRUserItemViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // The call can be for a container other than the footer's. Only the footer's is known to be a
    // TRToolViewContainer, and the casts here and in the add methods below rely on that.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    if (workMode_ == TRUserItemWorkModePickSeveral) {
        // Back is exchanged for close only while a back button is there, so a later pass finds
        // nothing to exchange and leaves the bar as it is.
        if (tools.subviewOfID(kBackToolViewID)) {
            tools.removeButtonOfViewID(kBackToolViewID);
            tools.addOrFindButtonOfViewIDWithStyleTitle(kCloseToolViewID,
                                                        TRButtonToolStyleImageOnly, std::nullopt);
        }
        if (isFolderList() || isTagList() || isTagRootList() || isSearching())
            tools.addOrFindButtonOfViewIDWithStyle(kSortToolViewID,
                                                   TRButtonToolStyleImageAboveTitle);
        if (isFolderList())
            tools.addOrFindButtonOfViewIDWithStyle(kMoreToolViewID,
                                                   TRButtonToolStyleImageAboveTitle);
        // While several items are being picked this button finishes the pick, which is why it is
        // present in every such list and does not depend on the selection.
        tools.addOrFindButtonOfViewIDWithStyle(kBeginSelectToolViewID, TRButtonToolStyleTextOnly);
        return;
    }
    if (isSelecting())
        addSelectingToolViews(tools);
    else
        addBrowseToolViews(tools);
}

void TRUserItemViewController::addBrowseToolViews(KSContainerView& container) {
    auto& tools = static_cast<TRToolViewContainer&>(container);
    if (isSecondScreenOverMainScreen()) {
        tools.removeButtonOfViewID(kBackToolViewID);
        tools.addOrFindButtonOfViewIDWithStyleTitle(kCloseToolViewID, TRButtonToolStyleImageOnly,
                                                    std::nullopt);
    } else if (auto back = tools.subviewOfIDAs<TRButtonToolView>(kBackToolViewID)) {
        back->setButtonStyleWithTitle(TRButtonToolStyleImageAboveTitle,
                                      titleForBackOperationButton());
    }
    tools.addOrFindButtonOfViewIDWithStyle(kSortToolViewID, TRButtonToolStyleImageAboveTitle);
    if (workMode_ == TRUserItemWorkModeBrowse) {
        // Adding is offered only in a folder, since a tag or a search is no place to put a new
        // item. The more button is there for any list while browsing, but only for folders while
        // picking one item.
        if (isFolderList())
            tools.addOrFindButtonOfViewIDWithStyle(kAddToolViewID,
                                                   TRButtonToolStyleImageAboveTitle);
        tools.addOrFindButtonOfViewIDWithStyle(kMoreToolViewID, TRButtonToolStyleImageAboveTitle);
        // Selecting is offered only when the list has rows to select.
        if (!items_.empty())
            tools.addOrFindButtonOfViewIDWithStyle(kBeginSelectToolViewID,
                                                   TRButtonToolStyleImageAboveTitle);
    } else if (isFolderList()) {
        tools.addOrFindButtonOfViewIDWithStyle(kMoreToolViewID, TRButtonToolStyleImageAboveTitle);
    }
}

void TRUserItemViewController::addSelectingToolViews(KSContainerView& container) {
    auto& tools = static_cast<TRToolViewContainer&>(container);
    // In the list of all tags a selection can only be deleted, and the button is enabled once at
    // least one tag is selected. Items get operation, style and share instead, and close and back
    // are removed.
    if (isTagRootList()) {
        tools.addOrFindButtonOfViewIDWithStyle(kDeleteToolViewID, TRButtonToolStyleImageAboveTitle);
        tools.setButtonOfViewIDEnable(kDeleteToolViewID, selectedItemCount() > 0);
    } else {
        tools.removeButtonOfViewID(kCloseToolViewID);
        tools.removeButtonOfViewID(kBackToolViewID);
        tools.addOrFindButtonOfViewIDWithStyle(kOperationToolViewID,
                                               TRButtonToolStyleImageAboveTitle);
        tools.addOrFindButtonOfViewIDWithStyle(kStyleToolViewID, TRButtonToolStyleImageAboveTitle);
        tools.addOrFindButtonOfViewIDWithStyle(kShareToolViewID, TRButtonToolStyleImageAboveTitle);
    }
    addSelectionToolViews(tools);
}

void TRUserItemViewController::addSelectionToolViews(KSContainerView& container) {
    auto& tools = static_cast<TRToolViewContainer&>(container);
    if (!items_.empty()) {
        const int64_t selected = selectedItemCount();
        // One of three buttons is chosen by the count. With 5 rows, 0 selected offers to select
        // all, 5 offers to deselect all, and 1 to 4 give the selection button. Each has its own
        // id, by which didSelectToolView finds the action.
        int64_t id = kSelectionToolViewID;
        if (selected == 0)
            id = kSelectAllToolViewID;
        else if (selected >= int64_t(items_.size()))
            id = kDeselectAllToolViewID;
        tools.addOrFindButtonOfViewIDWithStyle(id, TRButtonToolStyleImageAboveTitle);
    }
    tools.addOrFindButtonOfViewIDWithStyle(kEndSelectToolViewID, TRButtonToolStyleImageAboveTitle);
}

void TRUserItemViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kDeleteToolViewID:
        onClickDeleteButtonOnItems(selectedItemsExceptLayerMember(false));
        break;
    case kSortToolViewID:
        onClickSortButton(toolView);
        break;
    case kMoreToolViewID:
        onClickMoreMenuButton(toolView);
        break;
    case kAddToolViewID:
        onClickAddButton(toolView);
        break;
    case kOperationToolViewID:
        onClickOperationButton(toolView);
        break;
    case kStyleToolViewID:
        onClickStyleButton(toolView);
        break;
    case kShareToolViewID:
        onClickShareButton(toolView);
        break;
    case kBeginSelectToolViewID:
    // Beginning and ending a selection share one handler. While several items are being picked,
    // the begin button arrives here to finish the pick.
    case kEndSelectToolViewID:
        onClickSelect();
        break;
    case kSelectionToolViewID:
        onClickSelectionButton(toolView);
        break;
    case kSelectAllToolViewID:
        onClickSelectAll();
        break;
    case kDeselectAllToolViewID:
        onClickDeselectAll();
        break;
    default:
        // The ids without a case here, close and back among them, are left to the base screen.
        TRBasicTableViewController::didSelectToolView(toolView);
        break;
    }
}
