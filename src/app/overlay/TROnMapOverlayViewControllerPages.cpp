// The rows of the map download pages and of the screenshot page: a page
// title with its description, the online map picker, the zoom levels the
// download takes, the figures and the last error of a running download,
// and the fresh screenshot.

#include <algorithm>
#include <set>

#include "app/measure/TRUIZoomLevelItem.h"
#include "app/overlay/TRDownloadErrorInfoView.h"
#include "app/overlay/TRFullImagePreviewInfoView.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRPageTitleInfoView.h"
#include "app/overlay/TRPropertyInfoView.h"
#include "browser/picker/TRItemPickerInfoView.h"
#include "browser/picker/TRItemPickerOrder.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRUserNonMapItems.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/info/TRDescriptionInfoViews.h"
#include "uikit/info/TRDummyInfoView.h"

namespace {

// Passes no table name, so the lookup is by key in the main bundle alone.
std::string pagesLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Both members are localization keys rather than display text, and callers put them through
// pagesLocalized(). They point at string literals, so a copy owns nothing and stays valid.
struct PageTexts {
    const char* title;
    const char* description;
};

// The texts of the running download's page by the manager's status; none
// above the known statuses.
std::optional<PageTexts> pagesDownloadingTexts(int32_t status, bool hasNetworkError) {
    switch (status) {
    case TRTiledMapDownloadManagerStatusNoMap:
        return PageTexts{"DownloadMap_Downloading_Title_Stopped",
                         "DownloadMap_Downloading_Desc_Stopped"};
    case TRTiledMapDownloadManagerStatusAllSettled:
        return PageTexts{"DownloadMap_Downloading_Title_Finished",
                         "DownloadMap_Downloading_Desc_Finished"};
    case TRTiledMapDownloadManagerStatusPrepared:
        // This is the one status where the error flag matters: the same paused state reads as
        // paused with errors or without, depending on whether the manager still holds a network
        // error.
        return hasNetworkError
                   ? PageTexts{"DownloadMap_Downloading_Title_Paused_With_Errors",
                               "DownloadMap_Downloading_Desc_Paused_With_Errors"}
                   : PageTexts{"DownloadMap_Downloading_Title_Paused_Without_Error",
                               "DownloadMap_Downloading_Desc_Paused_Without_Error"};
    case TRTiledMapDownloadManagerStatusWaitingConnection:
        return PageTexts{"DownloadMap_Downloading_Title_WaitConnection",
                         "DownloadMap_Downloading_Desc_WaitConnection"};
    case TRTiledMapDownloadManagerStatusDownloading:
        return PageTexts{"DownloadMap_Downloading_Title_Downloading",
                         "DownloadMap_Downloading_Desc_Downloading"};
    case TRTiledMapDownloadManagerStatusPausing:
        return PageTexts{"DownloadMap_Downloading_Title_Pausing",
                         "DownloadMap_Downloading_Desc_Pleasewait"};
    // Mixes two other states: the title of a plain pause with the description of waiting for a
    // connection.
    case TRTiledMapDownloadManagerStatusPausingForConnection:
        return PageTexts{"DownloadMap_Downloading_Title_Pausing",
                         "DownloadMap_Downloading_Desc_WaitConnection"};
    case TRTiledMapDownloadManagerStatusStopping:
    case TRTiledMapDownloadManagerStatusStoppingAndDeleting:
        return PageTexts{"DownloadMap_Downloading_Title_Stopping",
                         "DownloadMap_Downloading_Desc_Pleasewait"};
    // An unlisted status gives no texts, and the caller must test for that before it dereferences
    // the result.
    default:
        return std::nullopt;
    }
}

// A null manager counts as having no error. A true result therefore also proves the pointer
// non-null, which appendOrUpdateDownloadErrorInfoWhileKeepOrder() relies on.
bool pagesHasNetworkError(const std::shared_ptr<TRTiledMapDownloadManager>& downloads) {
    return downloads && bool(downloads->lastNetworkError());
}

} // namespace

// Dispatches on the content type and requests the rows of that page from top to bottom, so the
// order of the calls matters when keepOrder is false. Each callee checks its own conditions again
// and may add nothing. Content types not listed here get no rows from this method.
void TROnMapOverlayViewController::appendOrUpdatePageInfoViewsWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_)
        return;
    switch (contentType_) {
    case TROnMapOverlayContentTypeDownloadSetMap:
        appendOrUpdatePageTitleInfoViewWhileKeepOrder(keepOrder);
        appendOrUpdateOnlineMapItemPickerWhileKeepOrder(keepOrder);
        break;
    case TROnMapOverlayContentTypeDownloadSetRegion:
        appendOrUpdatePageTitleInfoViewWhileKeepOrder(keepOrder);
        break;
    case TROnMapOverlayContentTypeDownloadSetZoomLevels:
        appendOrUpdatePageTitleInfoViewWhileKeepOrder(keepOrder);
        appendOrUpdatePropertyInfoViewWhileKeepOrder(keepOrder);
        appendOrUpdateZoomLevelItemPickerWhileKeepOrder(keepOrder);
        break;
    case TROnMapOverlayContentTypeDownloading:
        appendOrUpdatePageTitleInfoViewWhileKeepOrder(keepOrder);
        appendOrUpdatePropertyInfoViewWhileKeepOrder(keepOrder);
        appendOrUpdateDownloadErrorInfoWhileKeepOrder(keepOrder);
        appendOrUpdateDummyFooterWhileKeepOrder(keepOrder);
        break;
    case TROnMapOverlayContentTypeScreenShot:
        appendOrUpdatePageTitleInfoViewWhileKeepOrder(keepOrder);
        appendOrUpdateSeperatorWhileKeepOrder(keepOrder);
        appendOrUpdateFullscreenImagePreviewWhileKeepOrder(keepOrder);
        break;
    default:
        break;
    }
}

// Picks the texts in two stages. The fixed pages get their keys from the content type before the
// row is requested, while the download page gets them afterwards from the manager's status.
// Returns null for content types without a page title, so no row is requested for them.
std::shared_ptr<TRPageTitleInfoView>
TROnMapOverlayViewController::appendOrUpdatePageTitleInfoViewWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_)
        return nullptr;
    std::optional<PageTexts> texts;
    switch (contentType_) {
    case TROnMapOverlayContentTypeDownloadSetMap:
        texts = PageTexts{"DownloadMap_Condition_Title_MapName",
                          "DownloadMap_Condition_Desc_MapName"};
        break;
    case TROnMapOverlayContentTypeDownloadSetRegion:
        texts = PageTexts{"DownloadMap_Condition_Title_Region", "DownloadMap_Condition_Desc_Region"};
        break;
    case TROnMapOverlayContentTypeDownloadSetZoomLevels:
        texts = PageTexts{"DownloadMap_Condition_Title_ZoomLevel",
                          "DownloadMap_Condition_Desc_ZoomLevel"};
        break;
    case TROnMapOverlayContentTypeScreenShot:
        texts = PageTexts{"Screenshot_Panel_TT", "Screenshot_Panel_Subtitle"};
        break;
    // Leaves texts empty on purpose; the isForDownloading() branch below has to fill it before it
    // is dereferenced.
    case TROnMapOverlayContentTypeDownloading:
        break;
    default:
        return nullptr;
    }
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRPageTitleInfoView>(
        TROnMapOverlayRowPageTitle, !keepOrder);
    if (!row)
        return nullptr;
    if (isForDownloading()) {
        auto downloads = TRTiledMapDownloadManager::sharedManager();
        // Without a manager the status falls back to 0 and goes through the same lookup as a real
        // one.
        const int32_t status = downloads ? downloads->status() : 0;
        texts = pagesDownloadingTexts(status, pagesHasNetworkError(downloads));
        // With no texts for the status, the row is still returned, but nothing is written to it,
        // so a row found from an earlier pass keeps what it showed.
        if (!texts)
            return row;
        // The finished description is a format string that takes the localized
        // DownloadMap_Tool_DownloadDoneAndShow text as its argument. It therefore needs its own
        // call and returns before the plain one below.
        if (status == TRTiledMapDownloadManagerStatusAllSettled) {
            row->setTitleDescriptionDetectHeightChange(
                pagesLocalized(texts->title),
                KSFormat(pagesLocalized(texts->description),
                         pagesLocalized("DownloadMap_Tool_DownloadDoneAndShow")),
                false);
            return row;
        }
    }
    row->setTitleDescriptionDetectHeightChange(pagesLocalized(texts->title),
                                               pagesLocalized(texts->description), false);
    return row;
}

// Lists the stored online maps and marks the one the prepared download already uses. Without a
// manager, condition or base map the list is still shown, with nothing selected.
std::shared_ptr<TRItemPickerInfoView>
TROnMapOverlayViewController::appendOrUpdateOnlineMapItemPickerWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_ || contentType_ != TROnMapOverlayContentTypeDownloadSetMap)
        return nullptr;
    std::vector<std::shared_ptr<TRItem>> maps;
    // The block fills the local vector by reference, and the next statement already reads it, so
    // the query has to finish before it returns.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (auto& map : dao.allOnlineTiledMaps())
            maps.push_back(map);
    });
    // Grouping comes before the search for the selected map, because the index found below must
    // refer to the list exactly as the picker receives it.
    maps = TRGroupItemsForPicker(maps);
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto condition = downloads ? downloads->preparingCondition() : nullptr;
    auto baseMap = condition ? condition->baseMap() : nullptr;
    // An optional rather than a plain number, since 0 is a valid index. With maps A, B, C and a
    // base map equal to C, the loop stops at index 2. The first equal map wins.
    std::optional<uint64_t> selected;
    for (size_t i = 0; baseMap && i < maps.size(); ++i)
        if (maps[i]->isEqual(*baseMap)) {
            selected = i;
            break;
        }
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRItemPickerInfoView>(
        TROnMapOverlayRowOnlineMapPicker, !keepOrder);
    if (!row)
        return nullptr;
    // The items go in before the selection, which addresses them by index.
    row->setItems(maps, 1, false, pickerOwner(), false);
    if (selected && row->collectionView())
        row->collectionView()->selectCellWithIndex(*selected, true);
    return row;
}

// Upper bound for both ends of the range. With 0 as the lower bound, the zoom picker never builds
// more than 31 items.
constexpr int64_t kOverlayMaxTileZoom = 30;

// Returns the levels to show as selected and reports the allowed range through the two pointers,
// which must not be null. It is more than a getter: it may reset the condition's levels to the
// default, and it writes the filtered set back to the condition.
KSIntegerSet TROnMapOverlayViewController::cleanedDownloadZoomLevels(int64_t* minLevel,
                                                                    int64_t* maxLevel) {
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto condition = downloads ? downloads->preparingCondition() : nullptr;
    auto baseMap = condition ? condition->baseMap() : nullptr;
    int64_t low = baseMap ? baseMap->minTileZoom() : 0;
    int64_t high = baseMap ? baseMap->maxTileZoom() : 20;
    // Levels come from map definitions read from outside: the picker lists
    // one item a level, so only levels tiles can have are taken.
    low = std::clamp<int64_t>(low, 0, kOverlayMaxTileZoom);
    // A map declaring -3 to 45 ends up with 0 to 30.
    high = std::clamp<int64_t>(high, 0, kOverlayMaxTileZoom);
    // A map whose range is upside down serves the usual levels.
    if (high < low) {
        // A range of 12 to 5, for example, becomes 0 to 20, the same range used when there is no
        // base map.
        low = 0;
        high = 20;
    }
    *minLevel = low;
    *maxLevel = high;
    // The range has been written out by now, so the caller can still list the levels, none of them
    // selected.
    if (!condition)
        return KSIntegerSet();
    KSIntegerSet levels = condition->zoomLevels();
    // An empty set is replaced by the condition's default, then read again because levels is a
    // local copy. The default passes through the same range filter below.
    if (levels.isEmpty()) {
        condition->resetZoomLevelToDefault();
        levels = condition->zoomLevels();
    }
    // Levels to drop are collected first, so the set is not changed while it is being enumerated.
    // With a range of 5 to 18, the set 3, 10, 22 is reduced to 10. If every level lies outside,
    // the result is empty and the default is not tried again in this call.
    std::vector<int64_t> outside;
    levels.enumerateIntegersUsingBlock([&](int64_t level, bool*) {
        if (level < low || level > high)
            outside.push_back(level);
    });
    for (int64_t level : outside)
        levels.removeInteger(level);
    // Stores the filtered set, so the condition holds the same levels the picker shows as
    // selected.
    condition->setZoomLevels(&levels);
    return levels;
}

std::shared_ptr<TRItemPickerInfoView>
TROnMapOverlayViewController::appendOrUpdateZoomLevelItemPickerWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_ || contentType_ != TROnMapOverlayContentTypeDownloadSetZoomLevels)
        return nullptr;
    int64_t low = 0;
    int64_t high = 0;
    const KSIntegerSet levels = cleanedDownloadZoomLevels(&low, &high);
    std::set<uint64_t> selected;
    TRItemPicker::Items items;
    // The range is inclusive at both ends and adds one item a level, so a cell's index is its
    // level minus low. With low 5, levels 8 and 9 select the cells 3 and 4.
    for (int64_t level = low; level <= high; ++level) {
        if (levels.containsInteger(level))
            selected.insert(uint64_t(level - low));
        items.push_back(TRUIZoomLevelItem::itemOfZoomLevel(int32_t(level)));
    }
    bool existed = false;
    auto row =
        infoViewContainer_->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<TRItemPickerInfoView>(
            TROnMapOverlayRowZoomLevelPicker, &existed, !keepOrder);
    if (!row)
        return nullptr;
    // A rebuilt page keeps its entries and shows the condition's levels
    // again, whatever the user changed meanwhile.
    if (!existed)
        row->setItems(items, 3, true, pickerOwner(), false);
    else if (row->collectionView())
        row->collectionView()->deselectAllCellsAnimated(true);
    if (row->collectionView())
        row->collectionView()->selectCellWithIndexes(selected, true);
    return row;
}

std::shared_ptr<TRDownloadErrorInfoView>
TROnMapOverlayViewController::appendOrUpdateDownloadErrorInfoWhileKeepOrder(bool keepOrder) {
    // The manager is fetched before the guard because the guard needs it. Once the error check has
    // passed, the pointer is known to be non-null and is used below without another test.
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    if (!infoViewContainer_ || !isForDownloading() || !pagesHasNetworkError(downloads))
        return nullptr;
    bool existed = false;
    auto row = infoViewContainer_
                   ->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<TRDownloadErrorInfoView>(
                       TROnMapOverlayRowDownloadError, &existed, !keepOrder);
    if (row)
        row->setErrorDetectHeightChange(downloads->lastNetworkError(), existed);
    return row;
}

std::shared_ptr<TRFullImagePreviewInfoView>
TROnMapOverlayViewController::appendOrUpdateFullscreenImagePreviewWhileKeepOrder(bool keepOrder) {
    // The cast yields null for a missing item as well as for one that is not a screenshot, so the
    // guard below covers both.
    auto screenshot = std::dynamic_pointer_cast<TRUserScreenshot>(item_);
    if (!infoViewContainer_ || !isForScreenShot() || !screenshot)
        return nullptr;
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRFullImagePreviewInfoView>(
        TROnMapOverlayRowFullImage, !keepOrder);
    if (row)
        row->setImageDetectHeightChange(screenshot->image(), false);
    return row;
}
