/*
 * Handles the browser's text search, its recent search texts, the sort modes and the sort menu.
 * Text from the header becomes keywords_ and a reload is requested; the store search returns
 * matching items or, failing those, recent texts. A separate sort mode is remembered for searches,
 * folder lists and tag lists. Sorting first reads a key from each entry and then orders the keys
 * alone, which lets a mode chosen from the menu be sorted on a background queue. loadGeneration_
 * then tells whether the result still belongs to the list on screen.
 */
#include "browser/screen/TRUserItemViewController.h"

#include <algorithm>

#include "browser/cells/TRItemCell.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "model/item/TRItem.h"
#include "model/item/TRRecentItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

using SearchSortMode = TRUserItemSortMode;

// The modes run from 1 to 4 without a gap, and sortEntriesByMode relies on this in its range
// check. 0 is left free to mean no sorting.
constexpr SearchSortMode kSortCustom = 1;
constexpr SearchSortMode kSortCustomDesc = 2;
constexpr SearchSortMode kSortTitle = 3;
constexpr SearchSortMode kSortTitleDesc = 4;

// Links a mode to its localization key and icon for one menu row.
struct SortMenuEntry {
    SearchSortMode mode;
    const char* titleKey;
    const char* iconName;
};

// Searched by mode, so its order does not decide the menu's order. A mode missing from here gets
// no menu row, even if the current list offers it.
constexpr SortMenuEntry kSortMenuEntries[] = {
    {kSortCustom, "MyMap_Sort_Custom", "featureicon_blank"},
    {kSortCustomDesc, "MyMap_Sort_Custom_Desc", "featureicon_blank"},
    {kSortTitle, "MyMap_Sort_By_Title", "featureicon_orderby_az"},
    {kSortTitleDesc, "MyMap_Sort_By_Title_Desc", "featureicon_orderby_za"},
};

std::string searchLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The sort key of an entry: its list index in the custom orders, its title
// (none when empty) in the title orders.
struct SortKey {
    // When false, index and title are not looked at; the entry is placed by this flag alone.
    bool present = false;
    uint64_t index = 0;
    std::string title;
};

// Gives a key without a value for a null entry, for one that has no list order in the custom
// modes, and for one whose title is missing or empty in the title modes.
SortKey sortKeyOfEntry(const TRHierarchyItem* entry, SearchSortMode mode) {
    SortKey key;
    if (!entry)
        return key;
    if (mode == kSortCustom || mode == kSortCustomDesc) {
        if (const auto* ordered = dynamic_cast<const TRListOrderEditableItem*>(entry)) {
            key.present = true;
            key.index = ordered->listIdx();
        }
        return key;
    }
    std::optional<std::string> title = entry->title();
    if (title && !title->empty()) {
        key.present = true;
        key.title = std::move(*title);
    }
    return key;
}

// -1, 0 or 1, ascending; an entry without a key goes after one with it.
int64_t compareSortKeys(const SortKey& a, const SortKey& b, SearchSortMode mode) {
    // Two entries without a key count as equal, so the stable sort leaves them in their existing
    // order.
    if (!a.present || !b.present)
        return a.present == b.present ? 0 : (a.present ? -1 : 1);
    // The indexes are compared, not subtracted, because they are unsigned: 2 minus 5 would wrap
    // round to a huge value instead of going below zero.
    if (mode == kSortCustom || mode == kSortCustomDesc)
        return a.index == b.index ? 0 : (a.index < b.index ? -1 : 1);
    // The localized comparison may return any signed value, so it is reduced to -1, 0 or 1 like
    // the other branch.
    const int64_t order = KSString::localizedStandardCompare(a.title, b.title);
    return order == 0 ? 0 : (order < 0 ? -1 : 1);
}

using KeyedEntries = std::vector<std::pair<SortKey, TRUserItemViewController::Entry>>;

// Keys are read once (titles are compared many times), and on the thread
// that owns the entries: the sort itself touches only the keys.
KeyedEntries keyEntriesForSort(const TRUserItemViewController::Entries& entries,
                               SearchSortMode mode) {
    KeyedEntries keyed;
    keyed.reserve(entries.size());
    for (const auto& entry : entries)
        keyed.emplace_back(sortKeyOfEntry(entry.get(), mode), entry);
    return keyed;
}

// Descending order flips the comparison instead of reversing the sorted list, so entries with
// equal keys keep their relative order both ways. Entries without a key also change ends: for
// titles B, none, A the ascending result is A, B, none and the descending one is none, B, A.
void sortKeyedEntries(KeyedEntries& keyed, SearchSortMode mode) {
    const bool descending = mode == kSortCustomDesc || mode == kSortTitleDesc;
    std::stable_sort(keyed.begin(), keyed.end(), [mode, descending](const auto& a, const auto& b) {
        const int64_t order = compareSortKeys(a.first, b.first, mode);
        return descending ? order > 0 : order < 0;
    });
}

} // namespace

// --- Searching -----------------------------------------------------------------

bool TRUserItemViewController::isExpressionText(const std::string& text) {
    // Both brackets must be present, in whatever order. While the user has typed only "[" the text
    // is still an ordinary keyword; it becomes an expression once "]" is there as well.
    return text.find('[') != std::string::npos && text.find(']') != std::string::npos;
}

// Fills either items or recents, not both: recents are fetched only when there are no keywords or
// nothing matched them. Missing keywords are treated like empty ones.
TRUserItemViewController::SearchResult
TRUserItemViewController::searchItemsInStore(TRUserDataDAO& dao,
                                             const std::optional<std::string>& keywords) {
    SearchResult result;
    if (keywords && !keywords->empty()) {
        // The same limit from the settings applies to both kinds of search, so a broad keyword
        // cannot fill the list without bound.
        const uint64_t limit = TRSettingsDAO::sharedDAO().maxSearchSuggestionCount();
        if (isExpressionText(*keywords)) {
            // An expression that does not compile finds nothing.
            if (auto found = dao.itemsMatchedExpressionLimitedCountLimitedTypeOrderByTitle(
                    *keywords, limit, 0, false))
                result.items = std::move(*found);
        } else {
            result.items = dao.itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
                *keywords, limit, 0, false, false);
        }
        if (!result.items.empty())
            return result;
    }
    // Only entries that really are recent items are taken; others are dropped by the cast.
    for (auto& item : dao.recentsForSearchUserItemMatchKeyword(keywords.value_or(std::string())))
        if (auto recent = std::dynamic_pointer_cast<TRRecentItem>(item))
            result.recents.push_back(std::move(recent));
    return result;
}

// Runs on each change of the text. For an expression the keywords are cleared, but the reload
// still happens, so results of the earlier text do not stay on screen.
void TRUserItemViewController::headerViewDidChangeSearchText(TRUserItemHeaderView& header) {
    const std::string text = header.searchText();
    // Expressions are evaluated for every stored item: only the return key
    // searches them.
    if (isExpressionText(text))
        keywords_.reset();
    else
        keywords_ = text;
    newListStartsAtTop_ = true;
    reloadDataForCurrentCategoryWithAnimation(RowAnimation::None);
}

bool TRUserItemViewController::headerViewShouldReturnSearchText(TRUserItemHeaderView& header) {
    keywords_ = header.searchText();
    // Ordinary text was already searched while it was typed, so only an expression needs a reload
    // here.
    if (isExpressionText(*keywords_))
        reloadDataForCurrentCategoryWithAnimation(RowAnimation::None);
    const std::string text = *keywords_;
    KSError error;
    // Recording the text is a convenience: if it fails, the error is logged and the search goes on
    // as usual.
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
            dao.addRecentSearchUserItemString(text);
            return true;
        }))
        KSLogError("Can not record the search text, error: %@", error.description());
    return true;
}

// Removes the text from the store first, then from the list, then from the table. If the store
// refuses, the row stays, so the screen does not hide a text that would come back with the next
// load.
void TRUserItemViewController::removeRecentTextOfCell(TRItemCell& cell) {
    auto recent = std::dynamic_pointer_cast<TRRecentItem>(cell.item());
    auto* table = tableView();
    if (!recent || !table)
        return;
    const std::string text = recent->title().value_or(std::string());
    KSError error;
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.removeRecentSearchUserItemString(text, e);
        })) {
        KSLogError("Can not remove the recent search text, error: %@", error.description());
        return;
    }
    // Looks for this very object, not for equal text. If a reload has replaced the list meanwhile,
    // the stored text is gone but there is no row to delete.
    auto it = std::find(recentStringItems_.begin(), recentStringItems_.end(), recent);
    if (it == recentStringItems_.end())
        return;
    // The row number is worked out before the erase, which makes the iterator invalid.
    const int64_t row = it - recentStringItems_.begin();
    // The list must be shortened before the table updates, because the table's row count has to
    // agree with the deleted row when the batch ends.
    recentStringItems_.erase(it);
    table->beginUpdates();
    table->deleteRowsAtIndexPathsWithRowAnimation({platform::IndexPath{kRecentSection, row}},
                                                  RowAnimation::Fade);
    // Reloaded in the same batch, so this section and the removed row change together.
    table->reloadSectionsWithRowAnimation({kEmptySection}, RowAnimation::Bottom);
    table->endUpdates();
}

// --- Sort modes ----------------------------------------------------------------

TRUserItemSortMode TRUserItemViewController::currentSortMode() const {
    // Searching is tested first, so while a search is on, its own mode applies and those of the
    // folder and tag lists stay as they were.
    if (isSearching())
        return sortModeForSearch_;
    if (isFolderList())
        return sortModeForFolder_;
    if (isTagList() || isTagRootList())
        return sortModeForTag_;
    // 0 is below the first real mode, so sorting by it leaves the order alone.
    return 0;
}

// The tests come in the same order as in currentSortMode. They must stay alike, or a mode would be
// stored for one kind of list and read back for another. In a list of no known kind the mode is
// not kept.
void TRUserItemViewController::updateCurrenrSortMode(TRUserItemSortMode mode) {
    if (isSearching())
        sortModeForSearch_ = mode;
    else if (isFolderList())
        sortModeForFolder_ = mode;
    else if (isTagList() || isTagRootList())
        sortModeForTag_ = mode;
}

// Custom order is offered only for folder lists; searches and tag lists can be sorted by title
// alone. nullopt means the list cannot be sorted, and the sort button then does nothing.
std::optional<std::vector<TRUserItemSortMode>>
TRUserItemViewController::currentAvaliableSortModes() const {
    if (isSearching())
        return std::vector<TRUserItemSortMode>{kSortTitle, kSortTitleDesc};
    if (isFolderList())
        return std::vector<TRUserItemSortMode>{kSortCustom, kSortCustomDesc, kSortTitle,
                                               kSortTitleDesc};
    if (isTagList() || isTagRootList())
        return std::vector<TRUserItemSortMode>{kSortTitle, kSortTitleDesc};
    return std::nullopt;
}

// Numbers the entries in their present order. Entries without a list order are passed over and use
// up no number: with first 10 and the second of three entries having no order, the others get 10
// and 11.
void TRUserItemViewController::resetListIndexOfItemsStartAt(const Entries& entries,
                                                            uint64_t first) {
    for (const auto& entry : entries)
        if (auto ordered = std::dynamic_pointer_cast<TRListOrderEditableItem>(entry))
            ordered->setListIdx(first++);
}

// Sorts in place on the calling thread and ignores modes outside 1 to 4. Each entry is moved into
// the sorted list's place, so the list keeps its length and its entries.
void TRUserItemViewController::sortEntriesByMode(Entries& entries, TRUserItemSortMode mode) {
    if (mode < kSortCustom || mode > kSortTitleDesc)
        return;
    KeyedEntries keyed = keyEntriesForSort(entries, mode);
    sortKeyedEntries(keyed, mode);
    for (size_t i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].second);
}

// The direct counterpart of sortListByChosenMode: it finishes before returning and leaves the
// table to the caller.
void TRUserItemViewController::resortItemsByMode(TRUserItemSortMode mode) {
    sortEntriesByMode(items_, mode);
    updateCurrenrSortMode(mode);
}

// --- The sort menu -------------------------------------------------------------

void TRUserItemViewController::onClickSortButton(TRToolView& toolView) {
    auto modes = currentAvaliableSortModes();
    auto root = view();
    if (!modes || !root)
        return;
    auto menu = TRShadowMenu::menuWithCellCapacity(modes->size());
    menu->setCancelTouchWhenAutoDismiss(true);
    // Read once, so that the row of the mode in use can be checked below.
    const TRUserItemSortMode current = currentSortMode();
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    for (TRUserItemSortMode mode : *modes) {
        const auto* entry = std::find_if(std::begin(kSortMenuEntries), std::end(kSortMenuEntries),
                                         [mode](const SortMenuEntry& e) { return e.mode == mode; });
        if (entry == std::end(kSortMenuEntries))
            continue;
        auto cell = TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            searchLocalized(entry->titleKey), std::string(entry->iconName), nullptr,
            [weak, mode](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                // The menu row holds the controller weakly, so a tap after the browser has closed
                // does nothing.
                if (auto self = weak.lock())
                    self->sortListByChosenMode(mode);
            });
        cell->setChecked(mode == current);
        menu->addCell(cell);
    }
    // The button's bounds are in its own coordinates and must be converted to those of the root
    // view, in which the menu is placed.
    menu->presentInViewViewportTargetRectAnimation(
        root.get(), root->bounds(), toolView.convertRectToView(toolView.bounds(), root.get()), 0);
}

// Remembers the mode at once, reads the keys here, sorts them on a background queue and applies
// the result on the main queue. Until then the busy screen is shown.
void TRUserItemViewController::sortListByChosenMode(TRUserItemSortMode mode) {
    // The mode belongs to the list kind on screen now, and a load started
    // meanwhile sorts by it.
    updateCurrenrSortMode(mode);
    showBusyScreenAnimated(true);
    // The table keeps showing the list as it is while a copy is sorted.
    auto original = std::make_shared<const Entries>(items_);
    // The keys are read before leaving this thread, so the background block does not touch the
    // entries' titles or indexes.
    auto keyed = std::make_shared<KeyedEntries>(keyEntriesForSort(items_, mode));
    // Taken now and compared on return. If it was 5 here and a load has made it 6, the sorted copy
    // belongs to an old list and is thrown away.
    const uint64_t generation = loadGeneration_;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([weak, original, keyed, mode, generation] {
            sortKeyedEntries(*keyed, mode);
            platform::DispatchQueue::main()->async([weak, original, keyed, mode, generation] {
                auto self = weak.lock();
                if (!self)
                    return;
                // Comes before the checks below, so the busy screen is also taken down when the
                // result is discarded.
                self->hideBusyScreenAnimated(true);
                // Another list was loaded meanwhile: it is no longer this
                // list, and its load sorted it.
                if (generation != self->loadGeneration_)
                    return;
                // A list changed meanwhile (an edit) is sorted as it is.
                if (self->items_ == *original)
                    for (size_t i = 0; i < keyed->size(); ++i)
                        self->items_[i] = std::move((*keyed)[i].second);
                else
                    sortEntriesByMode(self->items_, mode);
                auto* table = self->tableView();
                if (!table)
                    return;
                table->reloadData();
                // An empty list has no first row to scroll to.
                if (!self->items_.empty())
                    table->scrollToRowAtIndexPathAtScrollPositionAnimated(
                        platform::IndexPath{kItemSection, 0},
                        platform::TableViewScrollPosition::Middle, true);
            });
        });
}

// --- Row moves -----------------------------------------------------------------

void TRUserItemViewController::restoreRowAfterFailedMove(int64_t from, int64_t to) {
    (void)from;
    (void)to;
    // The table took the row to its new place; the list kept the stored
    // order. Once the table has finished the drag, it reads the rows again.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    // Runs after the current main-queue work, and holds the controller weakly because the browser
    // may close before then.
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        // A missing controller also gives a null table, so one check covers both.
        auto* table = self ? self->tableView() : nullptr;
        if (!table)
            return;
        table->reloadData();
        self->showAlertWithTitleMessage(searchLocalized("Common_Error_TT"),
                                        searchLocalized("Common_Error_MSG"));
    });
}
