/*
 * Keeps a list of tile-map layers in step with the user data store, the table and the map. The
 * constructor reads the list and repairs its z-orders, so the rows are built from an ordered list.
 * A change the user makes goes to the store first; only when that succeeds do the table and the
 * data-change notifications follow, and a refused write shows an alert instead. The notification
 * handlers at the end take in changes made elsewhere and skip the ones this screen posted.
 * Restacking is also remembered in zOrderChanged_ until the screen leaves its parent, when a
 * single reload covers the shown layers.
 */
#include "browser/layers/TRLayersViewController.h"

#include <algorithm>

#include "browser/cells/TRItemCell.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "foundation/log/KSFileLog.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemProtocols.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using platform::IndexPath;
using platform::TableView;
using platform::TableViewCellEditingStyle;
using platform::TableViewRowAnimation;

namespace {

std::string layersLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A layer that does not implement TRShowOnMapSupportItem counts as hidden.
bool layerIsShown(const TRMapTiledMap& layer) {
    auto* shown = dynamic_cast<const TRShowOnMapSupportItem*>(&layer);
    return shown && shown->isShowOnMap();
}

// Changes the object in memory only; storeShowOnMapOfLayer does the storing. A layer without
// show-on-map support is left as it is.
void setLayerShown(TRMapTiledMap& layer, bool show) {
    if (auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(&layer))
        shown->setShowOnMap(show);
}

// Focusing on a layer as wide as half the world or more shows nothing new.
bool layerCanBeFocused(const TRMapTiledMap& layer) {
    // A null rectangle means there is no area to move to. The width limit is strict: a layer a
    // quarter of the world wide can be focused, one exactly half as wide cannot.
    const TRMapRect rect = layer.boundingMapRect();
    return !TRMapRectIsNull(rect) && rect.size.width < TRMapSizeWorld.width / 2;
}

} // namespace

// ---- Creation

std::shared_ptr<TRLayersViewController> TRLayersViewController::initWithDefaultNib() {
    if (!TRMapViewManager::mainMapViewManager())
        return nullptr;
    return std::make_shared<TRLayersViewController>();
}

// The order matters: the repair works on the list just loaded, and observing starts last, when the
// list is complete. The destructor ends the observation started here.
TRLayersViewController::TRLayersViewController() {
    loadLayers();
    repairZOrders();
    setTitle(layersLocalized("Layers_EditingTitle"));
    setShortTitle(layersLocalized("Layers_ShortTitle"));
    setEditing(true);
    startObserveDefaultNotifications();
}

TRLayersViewController::~TRLayersViewController() {
    stopObserveDefaultNotifications();
}

// Reads hidden layers too, since they need a row from which they can be shown again. The result
// replaces the whole list with the objects just read, so pointers taken from the old list no
// longer match. The z-order code relies on the highest layer coming first.
void TRLayersViewController::loadLayers() {
    Layers layers;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { layers = dao.allTiledMapsWithVisibleOnly(false); });
    layers_ = std::move(layers);
}

// ---- Z-orders

TRLayersViewController::Layers
TRLayersViewController::repairedZOrdersOfLayers(const Layers& layers) {
    // Collects the lifted layers from the bottom up, so the caller stores only those. For z-orders
    // 5, 5, 7, 2 from the top, 7 stays above 2, the lower 5 becomes 8 and the top one 9, giving 9,
    // 8, 7, 2 with two layers changed.
    Layers changed;
    if (layers.size() < 2)
        return changed;
    int32_t below = layers.back()->zOrder();
    // The test lowers i before the body runs, so the walk starts at the second-lowest layer and
    // ends with row 0 without the unsigned index wrapping inside the body.
    for (size_t i = layers.size() - 1; i-- > 0;) {
        const LayerPtr& layer = layers[i];
        if (layer->zOrder() <= below) {
            layer->setZOrder(below + 1);
            changed.push_back(layer);
        }
        // Takes the z-order after a possible lift, so one lift can carry on to the layers above.
        below = layer->zOrder();
    }
    return changed;
}

std::vector<std::pair<TRLayersViewController::LayerPtr, int32_t>>
TRLayersViewController::zOrdersForMovingLayersFromRowToRow(const Layers& layers, int64_t from,
                                                           int64_t to) {
    // The z-orders in use are only handed round among the rows from `from` to `to`, so no new
    // value appears and layers outside that range keep theirs. Moving row 0 to row 2 in 40, 30,
    // 20, 10 gives the moved layer 20, row 1 gets 40 and row 2 gets 30. Moving row 3 to row 1
    // gives the moved layer 30, row 2 gets 10 and row 1 gets 20.
    std::vector<std::pair<LayerPtr, int32_t>> changes;
    const int64_t count = int64_t(layers.size());
    // An empty answer means there is nothing to do, which the caller takes as its cue to stop.
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return changes;
    const int64_t step = from < to ? 1 : -1;
    changes.emplace_back(layers[size_t(from)], layers[size_t(to)]->zOrder());
    // The loop has no condition of its own: it ends at `to`, which it surely reaches because the
    // checks above leave both rows in range and different.
    for (int64_t row = from + step;; row += step) {
        changes.emplace_back(layers[size_t(row)], layers[size_t(row - step)]->zOrder());
        if (row == to)
            break;
    }
    return changes;
}

// The repair sets the new z-orders on the objects themselves, so this method only has to store
// them. With fewer than two layers there is no order to repair and zOrderChanged_ stays false.
void TRLayersViewController::repairZOrders() {
    if (layers_.size() < 2)
        return;
    Layers changed = repairedZOrdersOfLayers(layers_);
    if (!changed.empty()) {
        KSError error;
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
            for (const LayerPtr& layer : changed)
                dao.updateTileMapZOrderOfItemID(layer->zOrder(), layer->itemID());
            return true;
        });
        KSLogError("ZOrder bug detected and auto fixed.");
    }
    // The map reloads the shown layers when the screen goes, repaired or not.
    zOrderChanged_ = true;
}

// ---- Screen

std::string TRLayersViewController::titleForHeader() const {
    return layersLocalized("Layers_EditingTitle");
}

void TRLayersViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    if (TableView* table = tableView()) {
        // A table in editing mode ignores taps on its rows unless this is set, and the row sheet
        // opens from such a tap.
        table->setAllowsSelectionDuringEditing(true);
        setTableViewEditingAnimated(true, false);
    }
    reloadAllToolViews();
}

void TRLayersViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    // The same call may come for other containers; only the footer's tool container gets the back
    // button. The unchecked cast below relies on that container being a TRToolViewContainer.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    tools.addOrFindButtonOfViewIDWithStyle(kBackToolViewID, TRButtonToolStyleImageAboveTitle);
}

void TRLayersViewController::viewDidDisappear(bool animated) {
    TRBasicTableViewController::viewDidDisappear(animated);
    // Disappearing under a pushed screen, such as a layer's detail, is not leaving: the flag then
    // stays set until this screen is removed from its parent.
    if (!isMovingFromParentViewController() || !zOrderChanged_)
        return;
    // Hidden layers are left out, as the map has nothing of theirs to reload. All the shown ones
    // go into one notification, which therefore names no single item.
    platform::IndexSet shown;
    for (const LayerPtr& layer : layers_)
        if (layerIsShown(*layer))
            shown.insert(layer->itemID());
    if (!shown.empty())
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(shown, nullptr,
                                                                 TROnMapOperationReload);
    zOrderChanged_ = false;
}

void TRLayersViewController::reloadSection() {
    if (TableView* table = tableView())
        table->reloadSectionsWithRowAnimation({0}, TableViewRowAnimation::Fade);
}

void TRLayersViewController::reloadRow(int64_t row) {
    if (TableView* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{0, row}},
                                                      TableViewRowAnimation::None);
}

// ---- Rows

int64_t TRLayersViewController::numberOfSectionsInTableView(TableView&) {
    return 1;
}

int64_t TRLayersViewController::tableViewNumberOfRowsInSection(TableView&, int64_t) {
    // An empty list still has one row, which carries the "no map" text. Code that adds or removes
    // rows has to reckon with it.
    return layers_.empty() ? 1 : int64_t(layers_.size());
}

std::optional<std::string> TRLayersViewController::tableViewTitleForFooterInSection(TableView&,
                                                                                    int64_t) {
    return KSFormat(layersLocalized("Layers_Section_Custom_Footer"));
}

double TRLayersViewController::tableViewHeightForHeaderInSection(TableView&, int64_t) {
    return 0;
}

std::shared_ptr<platform::TableViewCell>
TRLayersViewController::tableViewCellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
    if (layers_.empty()) {
        // The two kinds of row use separate reuse identifiers, so a dequeued cell is of the class
        // that its branch casts to.
        auto cell = std::dynamic_pointer_cast<TRInfomationCell>(
            tableView.dequeueReusableCellWithIdentifier(kEmptyReuseIdentifier));
        if (!cell)
            cell = std::make_shared<TRInfomationCell>(platform::TableViewCellStyle::Default,
                                                      kEmptyReuseIdentifier);
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        cell->setInfoText(layersLocalized("Layers_Custom_No_Map"));
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TRItemCell>(
        tableView.dequeueReusableCellWithIdentifier(kLayerReuseIdentifier));
    // The delegate is handed over only when a cell is made; through it, accessory taps arrive in
    // cellDidTapAccessory.
    if (!cell)
        cell = std::make_shared<TRItemCell>(kLayerReuseIdentifier, false,
                                            layersSelfAs<TRSimpleCellDelegate>());
    if (hasRow(indexPath.row))
        cell->setItem(layers_[size_t(indexPath.row)]);
    return cell;
}

void TRLayersViewController::cellDidTapAccessory(TRSimpleCell& cell) {
    auto* itemCell = dynamic_cast<TRItemCell*>(&cell);
    if (!itemCell)
        return;
    // The cell is matched by object, not by row number, so the right layer is found after rows
    // have moved. This needs the cells to hold the same objects as layers_, which is why a handler
    // that replaces objects also reloads their rows.
    for (const LayerPtr& layer : layers_)
        if (layer.get() == itemCell->item().get()) {
            pushDetailOfLayer(layer, kAccessoryDetailOpenMode);
            return;
        }
}

bool TRLayersViewController::tableViewCanEditRowAtIndexPath(TableView&, IndexPath) {
    // The information row of an empty list is no layer, so it can be neither deleted nor, below,
    // dragged.
    return !layers_.empty();
}

TableViewCellEditingStyle
TRLayersViewController::tableViewEditingStyleForRowAtIndexPath(TableView&, IndexPath) {
    return TableViewCellEditingStyle::Delete;
}

bool TRLayersViewController::tableViewCanMoveRowAtIndexPath(TableView&, IndexPath) {
    return !layers_.empty();
}

void TRLayersViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    TableView&, TableViewCellEditingStyle style, IndexPath indexPath) {
    if (style == TableViewCellEditingStyle::Delete && hasRow(indexPath.row))
        deleteLayerAtRow(indexPath.row);
}

// A refused delete keeps the layer stored, so it keeps its row and its
// place on the map, and nobody is told it went.
void TRLayersViewController::deleteLayerAtRow(int64_t row) {
    // This copy keeps the layer alive for the log and the notification, and after its entry is
    // erased from the list.
    LayerPtr layer = layers_[size_t(row)];
    KSError error;
    if (!TRUserDataDAO::updateInTransactionWithBlock(
            true, &error,
            [&](TRUserDataDAO& dao, KSError* e) { return dao.deleteItem(layer, e); })) {
        KSLogError("Can not delete the layer (%lu), error: %@", layer->itemID(),
                   error.description());
        showWriteFailure();
        return;
    }
    // The delete handler of this screen skips its own notifications, so the entry and the row are
    // removed here by hand.
    postNotificationForDidDeleteItem(layer);
    layers_.erase(layers_.begin() + row);
    TableView* table = tableView();
    if (!table)
        return;
    // Deleting the last layer leaves the section with one row, the information row, so the row
    // count does not drop and a row deletion would not match it. With three layers left of four,
    // the row is simply animated away.
    if (layers_.empty())
        reloadSection();
    else
        table->deleteRowsAtIndexPathsWithRowAnimation({IndexPath{0, row}},
                                                      TableViewRowAnimation::Fade);
}

void TRLayersViewController::showWriteFailure() {
    showAlertWithTitleMessage(layersLocalized("Common_Error_TT"),
                              layersLocalized("Common_Error_MSG"));
}

void TRLayersViewController::tableViewMoveRowAtIndexPathToIndexPath(TableView&, IndexPath from,
                                                                    IndexPath to) {
    // The layers keep their old z-orders until the store has accepted the new ones. That is what
    // lets a refused move be undone by reloading the table from the unchanged list.
    auto changes = zOrdersForMovingLayersFromRowToRow(layers_, from.row, to.row);
    if (changes.empty())
        return;
    // All the new z-orders or none: a half-stored move would give two layers
    // one z-order. A refused one puts the dragged row back where it is stored.
    KSError error;
    if (!TRUserDataDAO::updateInTransactionWithBlock(
            true, &error, [&](TRUserDataDAO& dao, KSError*) {
                // Answering false at the first refused write makes the whole transaction fail,
                // including the z-orders written before it.
                for (const auto& [layer, zOrder] : changes)
                    if (!dao.updateTileMapZOrderOfItemID(zOrder, layer->itemID()))
                        return false;
                return true;
            })) {
        KSLogError("Can not store the z-orders of the moved layers, error: %@",
                   error.description());
        reloadSection();
        showWriteFailure();
        return;
    }
    for (const auto& [layer, zOrder] : changes)
        layer->setZOrder(zOrder);
    // Sorting by the new z-orders gives the order the table already shows after the drag. With
    // distinct z-orders the moved layer lands at `to`, which the lookup below depends on.
    std::stable_sort(layers_.begin(), layers_.end(), [](const LayerPtr& a, const LayerPtr& b) {
        return a->zOrder() > b->zOrder();
    });
    const LayerPtr& moved = layers_[size_t(to.row)];
    // In the right-hand panel the map is in view, so a shown layer is reloaded at once; otherwise
    // the reload waits for viewDidDisappear.
    if (isInRightChildNavigationView() && layerIsShown(*moved))
        postNotificationForDidEditItemOnMapOperation(moved, TROnMapOperationReload);
    zOrderChanged_ = true;
}

// ---- The row sheet

void TRLayersViewController::tableViewDidSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (hasRow(indexPath.row))
        showSheetForRow(indexPath.row);
}

void TRLayersViewController::showSheetForRow(int64_t row) {
    // A copy, not a reference into layers_, because the sheet's handlers outlive this call and the
    // list may change in the meantime.
    const LayerPtr layer = layers_[size_t(row)];
    std::weak_ptr<TRLayersViewController> weak = selfAs<TRLayersViewController>();
    // Rows may move while the sheet is up: the actions find the layer again.
    auto action = [&](const char* key, void (TRLayersViewController::*perform)(int64_t)) {
        // The outer lambda may capture by reference, as it is used only within this method. The
        // handler it makes runs later, so it holds its own copies, and the screen only weakly, so
        // an open sheet does not keep it alive.
        return KSPopAlertAction::actionWithTitleHandler(
            layersLocalized(key), [weak, layer, perform] {
                auto self = weak.lock();
                if (!self)
                    return;
                auto at = std::find(self->layers_.begin(), self->layers_.end(), layer);
                // A layer no longer in the list makes the action do nothing.
                if (at != self->layers_.end())
                    ((*self).*perform)(int64_t(at - self->layers_.begin()));
            });
    };
    KSPopAlertActions actions;
    // The choice of actions follows the layer's state when the sheet opens: hide and refresh for a
    // shown layer, show for a hidden one. The detail action is offered for both.
    if (layerIsShown(*layer)) {
        actions.push_back(
            action("Layers_Operation_HideFromMap", &TRLayersViewController::hideLayerAtRow));
        actions.push_back(
            action("Layers_Operation_RefreshInMap", &TRLayersViewController::refreshLayerAtRow));
        if (layerCanBeFocused(*layer))
            actions.push_back(
                action("Layers_Operation_FocusOnMap", &TRLayersViewController::focusOnLayerAtRow));
    } else {
        actions.push_back(
            action("Layers_Operation_ShowOnMap", &TRLayersViewController::showLayerAtRow));
    }
    actions.push_back(action("Detail_Nav_Title", &TRLayersViewController::openDetailOfLayerAtRow));
    std::shared_ptr<platform::View> anchor;
    if (TableView* table = tableView())
        anchor = table->cellForRowAtIndexPath(IndexPath{0, row});
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        layer->titleForList(), actions,
        [weak, layer] {
            // Cancelling runs none of the actions, so the row selected by the tap is deselected
            // here, at whatever place the layer has by then.
            auto self = weak.lock();
            TableView* table = self ? self->tableView() : nullptr;
            if (!table)
                return;
            auto at = std::find(self->layers_.begin(), self->layers_.end(), layer);
            if (at != self->layers_.end())
                table->deselectRowAtIndexPathAnimated(
                    IndexPath{0, int64_t(at - self->layers_.begin())}, true);
        },
        nullptr, this, anchor);
}

// Sets the flag and stores it; a refused write puts the flag back and tells
// the user, so the row and the map keep what is stored.
bool TRLayersViewController::storeShowOnMapOfLayer(const LayerPtr& layer, bool show) {
    setLayerShown(*layer, show);
    KSError error;
    if (TRUserDataDAO::updateInTransactionWithBlock(
            true, &error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.updateShowOnMapOfItem(show, layer, e);
            }))
        return true;
    // Restoring by negation presumes the layer had the opposite state before the call. The sheet
    // ensures this by offering hide only for shown layers and show only for hidden ones.
    setLayerShown(*layer, !show);
    KSLogError("Can not change the layer (%lu) on the map, error: %@", layer->itemID(),
               error.description());
    showWriteFailure();
    return false;
}

void TRLayersViewController::hideLayerAtRow(int64_t row) {
    const LayerPtr layer = layers_[size_t(row)];
    if (!storeShowOnMapOfLayer(layer, false))
        return;
    // Reached only once the flag is stored, so the row and the notification both tell of the
    // stored state.
    reloadRow(row);
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({layer->itemID()}, layer,
                                                             TROnMapOperationHide);
}

void TRLayersViewController::showLayerAtRow(int64_t row) {
    const LayerPtr layer = layers_[size_t(row)];
    if (!storeShowOnMapOfLayer(layer, true))
        return;
    reloadRow(row);
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({layer->itemID()}, layer,
                                                             TROnMapOperationShow);
    // A layer too wide to focus on, or without bounds, is shown without moving the map.
    if (layerCanBeFocused(*layer))
        panToLayer(layer);
    goBackUnlessInRightPanel();
}

void TRLayersViewController::refreshLayerAtRow(int64_t row) {
    const LayerPtr layer = layers_[size_t(row)];
    // Nothing is stored or changed in the list by a refresh, so the row is only deselected and the
    // notification does the rest.
    if (TableView* table = tableView())
        table->deselectRowAtIndexPathAnimated(IndexPath{0, row}, true);
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({layer->itemID()}, layer,
                                                             TROnMapOperationReload);
    goBackUnlessInRightPanel();
}

void TRLayersViewController::focusOnLayerAtRow(int64_t row) {
    // Does not check the layer's extent itself; the sheet offers this action only when
    // layerCanBeFocused agrees.
    panToLayer(layers_[size_t(row)]);
    goBackUnlessInRightPanel();
}

void TRLayersViewController::openDetailOfLayerAtRow(int64_t row) {
    if (TableView* table = tableView())
        table->deselectRowAtIndexPathAnimated(IndexPath{0, row}, true);
    // Opens the same detail screen as the accessory does, told apart only by the open mode: 4 from
    // here, 3 from there.
    pushDetailOfLayer(layers_[size_t(row)], kSheetDetailOpenMode);
}

void TRLayersViewController::panToLayer(const LayerPtr& layer) {
    if (auto map = TRMapViewManager::mainMapViewManager())
        map->panToItemCenterlizeZoomInAnimated(layer, true, true, true);
}

// In the right-hand panel the map stays in sight beside the screen.
void TRLayersViewController::goBackUnlessInRightPanel() {
    if (!isInRightChildNavigationView())
        onClickBackOperation();
}

void TRLayersViewController::pushDetailOfLayer(const LayerPtr& layer, int32_t openMode) {
    // The detail screen comes from a bound factory, so this class does not depend on its type.
    // With no factory bound, or a null screen returned, nothing is pushed.
    const auto& make = TRBrowserScreenBindingBound().layerDetailScreen;
    if (!make)
        return;
    if (auto screen = make(layer, openMode))
        pushViewControllerAnimated(screen, true);
}

// ---- Data-change notifications

uint32_t TRLayersViewController::implementedDataNotificationHandlers() const {
    // Names the three handlers overridden below; keep the mask and the overrides in step.
    return TRHandlesDidEditItem | TRHandlesDidDeleteItem | TRHandlesDidImportItem;
}

void TRLayersViewController::handleDidEditItemNotification(const platform::Notification& n) {
    if (!isViewLoaded() || isOwnNotification(n) || layers_.empty())
        return;
    auto ids = n.userInfo.find(TRNotificationKeyItemIDs);
    // A notification without a usable set of item IDs is ignored.
    if (ids == n.userInfo.end() || !ids->second.isIndexSet() || ids->second.indexSet().empty())
        return;
    const platform::IndexSet& edited = ids->second.indexSet();
    std::vector<IndexPath> rows;
    // Each edited layer is read again and replaces the old object at the same index, so the order
    // and the row count stay and only those rows need reloading. With layers 3, 7, 9 and edited
    // IDs 7 and 20, only row 1 is reloaded.
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        for (size_t i = 0; i < layers_.size(); ++i) {
            if (!edited.count(layers_[i]->itemID()))
                continue;
            // A layer gone from the store keeps its old object.
            auto again = std::dynamic_pointer_cast<TRMapTiledMap>(
                dao.itemOfIDWithDetail(layers_[i]->itemID(), true, nullptr));
            if (!again)
                continue;
            layers_[i] = again;
            rows.push_back(IndexPath{0, int64_t(i)});
        }
    });
    if (TableView* table = tableView(); table && !rows.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation(rows, TableViewRowAnimation::None);
}

void TRLayersViewController::handleDidDeleteItemNotification(const platform::Notification& n) {
    if (!isViewLoaded() || isOwnNotification(n) || layers_.empty())
        return;
    auto ids = n.userInfo.find(TRNotificationKeyItemIDs);
    if (ids == n.userInfo.end() || !ids->second.isIndexSet())
        return;
    const platform::IndexSet& deleted = ids->second.indexSet();
    // Deleted items are often not layers at all, so the list is read again only when one of its
    // own is among them. If layers 3 and 7 are listed, deleting 7 and 12 reloads and deleting 12
    // alone does not.
    if (std::none_of(layers_.begin(), layers_.end(),
                     [&](const LayerPtr& layer) { return deleted.count(layer->itemID()) > 0; }))
        return;
    loadLayers();
    reloadSection();
}

void TRLayersViewController::handleDidImportItemNotification(const platform::Notification& n) {
    // Unlike the other two handlers this one goes on with an empty list, since an import can bring
    // the first layer.
    if (!isViewLoaded() || isOwnNotification(n))
        return;
    bool hasLayer = false;
    for (const auto& item : TRNotificationItems(n, TRNotificationKeyTopItemIDs))
        hasLayer = hasLayer || std::dynamic_pointer_cast<TRMapTiledMap>(item) != nullptr;
    if (!hasLayer)
        return;
    // An imported layer may belong anywhere in the stack, so the whole list is read again rather
    // than adding the layer at one end. Reloading the section also replaces the information row if
    // the list was empty.
    loadLayers();
    reloadSection();
}
