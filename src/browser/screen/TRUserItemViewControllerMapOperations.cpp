/*
 * Shows, hides, pans to and selects browser items on the map. One store job writes the show-on-map
 * flags and collects two ID sets, changed and unchanged; on success a block on the main queue
 * updates the listed rows, posts the change and only then calls the completion. Pan, focus and
 * select build on that completion: they turn hidden items on first and look for the map's instance
 * afterwards. Their completions hold the browser weakly, and when done they pop it if another
 * screen lies beneath.
 */
#include "browser/screen/TRUserItemViewController.h"

#include "browser/screen/TRBrowserStoreJob.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

std::string mapOpText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

bool mapOpIsShown(const std::shared_ptr<TRItem>& item) {
    auto* support = dynamic_cast<TRShowOnMapSupportItem*>(item.get());
    return support && support->isShowOnMap();
}

// Zero means that the item belongs to no layer; it also comes back for null and for item types
// without layer support.
uint64_t mapOpLayerIDOf(const std::shared_ptr<TRItem>& item) {
    auto* member = dynamic_cast<TRGISLayerSupportItem*>(item.get());
    return member ? member->GISLayerID() : 0;
}

// The sets the store fills while the flags are written; read on the main
// queue only after the transaction has ended.
struct MapOpShowSets {
    platform::IndexSet changed;
    platform::IndexSet unchanged;
};

void mapOpFollowShowChanges(TRUserItemViewController& browser, platform::IndexSet& changed,
                            bool show) {
    if (changed.empty())
        return;
    // Listed members of a changed layer are drawn with it: their rows
    // refresh and the post names them too.
    for (const auto& entry : browser.items()) {
        auto item = TRUserItemViewController::itemOfEntry(entry);
        if (!dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
            continue;
        // With changed = {7}, a listed item 12 whose layer is 7 is added, giving {7, 12}, while
        // items of other layers stay out. The caller's set is edited in place, so the completion
        // later gets 12 as well.
        uint64_t layerID = mapOpLayerIDOf(item);
        if (layerID != 0 && changed.count(layerID))
            changed.insert(item->itemID());
    }
    // The block writes the new flag into the listed entry in memory, and returns false for an
    // entry that has no such flag.
    browser.handleDidEditItemOfIDsWithUpdateBlock(
        changed, [show](const TRUserItemViewController::Entry& entry) {
            auto* support = dynamic_cast<TRShowOnMapSupportItem*>(
                TRUserItemViewController::itemOfEntry(entry).get());
            if (!support)
                return false;
            support->setShowOnMap(show);
            return true;
        });
    browser.postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        changed, nullptr, show ? TROnMapOperationShow : TROnMapOperationHide);
}

void mapOpLeaveBrowser(TRUserItemViewController& browser) {
    if (browser.couldPopSelf())
        browser.popViewControllerAnimated(true);
}

void mapOpPanTo(TRUserItemViewController& browser, const std::shared_ptr<TRItem>& item) {
    auto map = TRMapViewManager::mainMapViewManager();
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    // The map is asked for its own instance of the item, and that instance is what gets centred.
    // When there is none, the browser stays open.
    auto shown = map && mapItem ? map->existsItem(mapItem) : nullptr;
    if (!shown)
        return;
    map->panToItemCenterlizeZoomInAnimated(shown, true, true, false);
    mapOpLeaveBrowser(browser);
}

void mapOpSelect(TRUserItemViewController& browser, const std::shared_ptr<TRMapItem>& item) {
    // Unlike panning, a null item skips the map work but still closes the browser.
    if (item) {
        if (auto map = TRMapViewManager::mainMapViewManager()) {
            map->panToItemCenterlizeZoomInAnimated(item, true, false, false);
            if (item->isSelectable())
                map->selectItemAnimated(item, true);
        }
    }
    mapOpLeaveBrowser(browser);
}

} // namespace

void TRUserItemViewController::performShowOnMapOnItemsShowShowProgressOnCompletion(
    const Items& items, bool show, bool showProgress, ShowOnMapCompletion completion) {
    auto sets = std::make_shared<MapOpShowSets>();
    auto self = selfAs<TRUserItemViewController>();
    // The three job outcomes share one completion through this pointer. Callers may pass a null
    // one, which finish checks before calling.
    auto done = std::make_shared<ShowOnMapCompletion>(std::move(completion));
    auto finish = [done](bool finished, const std::optional<platform::IndexSet>& ids) {
        if (*done)
            (*done)(finished, ids);
    };

    TRBrowserStoreJob job;
    job.title = mapOpText("MyMap_Updating_Item_TT");
    job.showsPanel = showProgress;
    job.store = [items, show, showProgress, sets](TRUserDataDAO& dao,
                                                  const KSProgressBlock& progress, KSQuitFlag* quit,
                                                  KSError* error) {
        // Hiding needs no unchanged set: only what changed is handed on.
        return dao
            .updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                items, show, showProgress ? progress : KSProgressBlock(), &sets->changed,
                show ? &sets->unchanged : nullptr, quit, error);
    };
    // A cancelled job ends quietly and a failed one with an alert; both report false and no IDs.
    job.cancelled = [finish] { finish(false, std::nullopt); };
    job.failed = [self, finish] {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            mapOpText("Common_Error_TT"), mapOpText("Common_Error_MSG"), self.get());
        finish(false, std::nullopt);
    };
    job.succeeded = [self, sets, show, finish] {
        self->deselectAllItems();
        self->reloadAllToolViews();
        // The job callbacks hold the browser strongly, but the queued block does not: if the
        // screen is gone by then, the row refresh and the notification are skipped and the
        // completion still runs.
        std::weak_ptr<TRUserItemViewController> weak = self;
        platform::DispatchQueue::main()->async([weak, sets, show, finish] {
            auto browser = weak.lock();
            if (browser)
                mapOpFollowShowChanges(*browser, sets->changed, show);
            // The copy is taken after the follow-up step, so it includes the layer members added
            // there. With changed {5} and unchanged {8, 9} the completion gets {5, 8, 9}; when
            // hiding, the unchanged set is empty.
            platform::IndexSet all = sets->changed;
            all.insert(sets->unchanged.begin(), sets->unchanged.end());
            finish(true, all);
        });
    };
    TRRunBrowserStoreJob(self, std::move(job));
}

void TRUserItemViewController::performFocusOnMapOnItemsShowProgress(const Items& items,
                                                                    bool showProgress) {
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    performShowOnMapOnItemsShowShowProgressOnCompletion(
        items, true, showProgress,
        [weak](bool finished, const std::optional<platform::IndexSet>& ids) {
            auto browser = weak.lock();
            // Items that were already shown come back as unchanged and are among these IDs, so
            // focusing on them still pans. An empty set leaves the browser open.
            if (!browser || !finished || !ids || ids->empty())
                return;
            if (auto map = TRMapViewManager::mainMapViewManager())
                map->panToExistItemsOfIDsIgnoreIfIntersectedAnimated(*ids, true, true);
            mapOpLeaveBrowser(*browser);
        });
}

void TRUserItemViewController::performPanToItem(const std::shared_ptr<TRItem>& item) {
    deselectAllItems();
    reloadAllToolViews();
    // This also stops a null item, because casting a null pointer gives null.
    if (!dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
        return;
    if (mapOpIsShown(item)) {
        mapOpPanTo(*this, item);
        return;
    }
    // A hidden item is shown first. The pan waits for the completion, which runs after the change
    // has been posted, and is dropped if the job failed or was cancelled.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    performShowOnMapOnItemsShowShowProgressOnCompletion(
        {item}, true, false, [weak, item](bool finished, const std::optional<platform::IndexSet>&) {
            auto browser = weak.lock();
            if (browser && finished)
                mapOpPanTo(*browser, item);
        });
}

void TRUserItemViewController::performSelectOnMapForItem(const std::shared_ptr<TRItem>& item) {
    deselectAllItems();
    reloadAllToolViews();
    if (!item)
        return;
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    if (mapOpLayerIDOf(item) != 0) {
        // A member is drawn inside its layer: the map holds no instance of
        // it, so the item itself, with its geometry read, is selected.
        bool read = false;
        TRUserDataDAO::accessWithBlock(
            [&](TRUserDataDAO& dao) { read = dao.getDetailDataOfItem(item, nullptr); });
        // If the read fails, nothing is selected and the browser stays open.
        if (read)
            mapOpSelect(*this, mapItem);
        return;
    }
    if (!dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
        return;
    // Kept as a lambda so that the lookup happens at the time of use: for a hidden item, that is
    // after the show has completed.
    auto instanceOnMap = [mapItem]() -> std::shared_ptr<TRMapItem> {
        auto map = TRMapViewManager::mainMapViewManager();
        return map && mapItem ? map->existsItem(mapItem) : nullptr;
    };
    if (mapOpIsShown(item)) {
        mapOpSelect(*this, instanceOnMap());
        return;
    }
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    performShowOnMapOnItemsShowShowProgressOnCompletion(
        {item}, true, false,
        [weak, instanceOnMap](bool finished, const std::optional<platform::IndexSet>&) {
            auto browser = weak.lock();
            if (browser && finished)
                mapOpSelect(*browser, instanceOnMap());
        });
}
