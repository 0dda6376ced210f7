/*
 * Fills the footer tool bar of the detail screen and carries out what its buttons start. The
 * buttons depend on the item's type, on whether it is stored and on the editing state; each has a
 * view ID, which didSelectToolView maps to an operation. Deleting works on a background queue and
 * comes back to the main queue with an outcome object, from which the notifications are posted.
 * Sharing, menu cells, routes in other apps and street view are reached through functions in a
 * binding, which are checked before they are called.
 */
#include "detail/screen/TRDetailInfoViewController.h"

#include <algorithm>

#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/runtime/KSDevice.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolViewContainer.h"

// The footer tool bar: which buttons the item and the editing state give,
// and the item operations only the bar starts (delete, select on map,
// share, the more menu).

namespace {

// View IDs of the buttons. They must stay distinct, because the container adds, finds and removes
// buttons by them and the switch in didSelectToolView tells taps apart by them.
constexpr int64_t kDetailToolSlot = 1;
constexpr int64_t kDetailToolSave = 18;
constexpr int64_t kDetailToolDelete = 20;
constexpr int64_t kDetailToolEdit = 24;
constexpr int64_t kDetailToolDiscard = 27;
constexpr int64_t kDetailToolDone = 28;
constexpr int64_t kDetailToolSelectOnMap = 36;
constexpr int64_t kDetailToolShare = 62;
constexpr int64_t kDetailToolMore = 66;
constexpr int64_t kDetailToolBack = 70;
constexpr int64_t kDetailToolClose = 72;

// Entries of the main screen's item menus shown in the more menu.
constexpr uint32_t kDetailMenuRouteFrom = 8;
constexpr uint32_t kDetailMenuRoutePassby = 9;
constexpr uint32_t kDetailMenuRouteTo = 10;
constexpr uint32_t kDetailMenuRouteOtherApps = 11;
constexpr uint32_t kDetailMenuStreetView = 12;
// The map follows the user's position.
constexpr int32_t kDetailFollowingUserLocationBit = 2;

std::string detailToolBarLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Tells whether the item is the track being recorded. *stopped is written only when the answer is
// true, so the caller has to initialise it.
bool detailToolBarIsRecordingTrack(const std::shared_ptr<TRItem>& item, bool* stopped) {
    auto recorder = TRDetailTrackRecorderBound();
    if (!recorder || !item || !recorder->isCurrentTrackingPath(item))
        return false;
    *stopped = recorder->isStopped();
    return true;
}

// Items that stand on their own in the store: not a route's segment or
// step, not a feature class's rule.
bool detailToolBarIsStandAloneType(const TRItem& item) {
    const TRItemType type = TRItemTypeOfClass(item.itemClass());
    return type != TRItemTypeDirectionSegment && type != TRItemTypeDirectionStep &&
           type != TRItemTypeFeatureClassRule;
}

} // namespace

// ---- Buttons ----

void TRDetailInfoViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    // The base class goes first, so that the steps below can restyle or remove a button it has
    // already put in, such as Back.
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // Other containers are left to the base class. Once this test has passed, the container is
    // known to be the footer's tool container, which the cast below relies on.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    if (isEditing())
        addEditingToolViews(tools);
    else
        addViewingToolViews(tools);
}

// True only right beside the main screen: children of main, this give true, while main, another
// screen, this give false.
bool TRDetailInfoViewController::isSecondChildOfMainScreen() const {
    auto* parent = parentViewController();
    if (!parent)
        return false;
    const auto& children = parent->childViewControllers();
    if (children.size() < 2 || children[1].get() != this)
        return false;
    auto main = mainViewController();
    return main && children[0] == main;
}

// Beside the main screen Back is exchanged for a Close button without a title; elsewhere an
// existing Back button gets its title. Both buttons lead to the same operation.
void TRDetailInfoViewController::adjustBackToolView(TRToolViewContainer& tools) {
    if (isSecondChildOfMainScreen()) {
        tools.removeButtonOfViewID(kDetailToolBack);
        tools.addOrFindButtonOfViewIDWithStyleTitle(kDetailToolClose, TRButtonToolStyleImageOnly,
                                                    std::nullopt);
    } else if (auto back = tools.subviewOfIDAs<TRButtonToolView>(kDetailToolBack)) {
        back->setButtonStyle(TRButtonToolStyleImageAboveTitle);
    }
}

// Chooses the buttons for a shown item. One of three cases applies first: a track being recorded,
// a stored item that can be edited, or an item that can still be saved. Select on map, share and
// more are then decided on their own.
void TRDetailInfoViewController::addViewingToolViews(TRToolViewContainer& tools) {
    adjustBackToolView(tools);
    const auto& item = item_;
    if (!item)
        return;
    const bool stored = item->isInDB();
    // Remembered and not acted on at once, so that Edit is added after the other buttons.
    bool editLast = false;
    bool selectOnMap = true;
    bool stopped = false;
    if (detailToolBarIsRecordingTrack(item, &stopped)) {
        // Saved only once the recorder has stopped; never edited in place.
        if (stopped)
            tools.addOrFindButtonOfViewIDWithStyle(kDetailToolSave,
                                                   TRButtonToolStyleImageAboveTitle);
        // Cleared for a running and for a stopped recording alike.
        selectOnMap = false;
    } else if (stored && item->isEditable()) {
        editLast = true;
    } else if (!dynamic_cast<const TRMapDirectionStepAnnotation*>(item.get()) &&
               !dynamic_cast<const TRMapAssetPhotoAnnotation*>(item.get()) &&
               !(dynamic_cast<const TRUserDirectionRoute*>(item.get()) && !stored)) {
        // Saved with the key button; steps, album photos and routes still
        // being planned are not saved from here.
        tools.addOrFindButtonOfViewIDWithStyle(kDetailToolSave, TRButtonToolStyleImageAboveTitle);
        selectOnMap = false;
    }
    const auto* mapItem = dynamic_cast<const TRMapItem*>(item.get());
    // The same limits as in handleClickSelectOnMapButton: the item must support being shown and
    // must not be opened from a map layer. Here it must be stored as well.
    if (selectOnMap && mapItem && stored &&
        dynamic_cast<const TRShowOnMapSupportItem*>(item.get()) &&
        !dynamic_cast<const TRMapGISLayer*>(parentItem_.get()))
        tools.addOrFindButtonOfViewIDWithStyle(kDetailToolSelectOnMap,
                                               TRButtonToolStyleImageAboveTitle);
    bool share = false;
    // The current position can be shared without being stored; other map items must be stored. A
    // stored item that fails this test is still judged by its type in the next one.
    if (mapItem && !dynamic_cast<const TRMapDirectionStepAnnotation*>(item.get()) &&
        !dynamic_cast<const TRMapControlPoint*>(item.get()) &&
        (stored || dynamic_cast<const TRMapCurrentPositionAnnotation*>(item.get())))
        share = true;
    else if (stored && detailToolBarIsStandAloneType(*item))
        share = true;
    if (share)
        tools.addOrFindButtonOfViewIDWithStyle(kDetailToolShare, TRButtonToolStyleImageAboveTitle);
    if (dynamic_cast<const TRMapAnnotation*>(item.get()))
        tools.addOrFindButtonOfViewIDWithStyle(kDetailToolMore, TRButtonToolStyleImageAboveTitle);
    if (editLast)
        tools.addOrFindButtonOfViewIDWithStyle(kDetailToolEdit, TRButtonToolStyleImageAboveTitle);
}

// The left side has three forms: a rule has no Back, a class with pending changes has Discard, and
// the rest keep Back or Close. Done is added in each case.
void TRDetailInfoViewController::addEditingToolViews(TRToolViewContainer& tools) {
    const bool rule = dynamic_cast<const TRUserFeatureClassRule*>(item_.get()) != nullptr;
    // The pending flag counts only for the class itself; a rule shows the same bar with or without
    // it.
    const bool applyPending = needToApplyFeatureClassWhileDone_ &&
                              dynamic_cast<const TRUserFeatureClass*>(item_.get()) != nullptr;
    if (rule) {
        // A rule is left with Done, which reports back to its class.
        tools.removeButtonOfViewID(kDetailToolBack);
        tools.addOrFindButtonOfViewID(kDetailToolSlot);
    } else if (applyPending) {
        tools.removeButtonOfViewID(kDetailToolBack);
        tools.addOrFindButtonOfViewIDWithStyleTitle(kDetailToolDiscard,
                                                    TRButtonToolStyleImageAboveTitle,
                                                    detailToolBarLocalized("discard"));
    } else {
        adjustBackToolView(tools);
    }
    // Fixed sub-items and built-in data get no Delete button, and neither do rules.
    if (!isFixedSubitem_ && !isBuildInData_ && !rule)
        tools.addOrFindButtonOfViewIDWithStyle(kDetailToolDelete, TRButtonToolStyleImageAboveTitle);
    // Only the title changes between the two cases. The ID stays the same, so a tap takes the same
    // path either way.
    tools.addOrFindButtonOfViewIDWithStyleTitle(
        kDetailToolDone, TRButtonToolStyleImageAboveTitle,
        applyPending ? std::optional<std::string>(detailToolBarLocalized("Detail_Button_ApplyAll"))
                     : TRButtonToolView::buttonTitleForToolViewID(kDetailToolDone));
}

// ---- Taps ----

void TRDetailInfoViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    // Save, Edit and Done share one operation, as the bar shows no more than one of them at a
    // time.
    case kDetailToolSave:
    case kDetailToolEdit:
    case kDetailToolDone:
        onClickKeyOperation();
        break;
    // Discard, too, is a way of leaving and goes through the same operation as Back and Close.
    case kDetailToolDiscard:
    case kDetailToolBack:
    case kDetailToolClose:
        onClickBackOperation();
        break;
    case kDetailToolDelete:
        confirmDeleteItem();
        break;
    case kDetailToolSelectOnMap:
        handleClickSelectOnMapButton();
        break;
    case kDetailToolShare:
        shareItemFromToolView(toolView);
        break;
    case kDetailToolMore:
        showMoreMenuFromToolView(toolView);
        break;
    // IDs without an operation are ignored, among them the slot that is added for a rule.
    default:
        break;
    }
}

void TRDetailInfoViewController::confirmDeleteItem() {
    // The alert keeps its handler until it is answered; held weakly, the screen can go away before
    // that and the answer then does nothing.
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            detailToolBarLocalized("Detail_Alert_Delete_Confirm_TT"),
            detailToolBarLocalized("Detail_Alert_Delete_Confirm_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(), detailToolBarLocalized("Delete"),
            [weak] {
                if (auto self = weak.lock())
                    self->handleClickDeleteButton();
            },
            this);
}

// Does nothing when no share function is bound or there is no item, even though the button may be
// showing.
void TRDetailInfoViewController::shareItemFromToolView(TRToolView& toolView) {
    auto share = TRDetailToolBarBindingBound().shareItem;
    if (!share || !item_)
        return;
    share(item_, sharedScreen(),
          std::static_pointer_cast<platform::View>(toolView.sharedResponder()));
}

// ---- Delete ----

// What one delete changed, handed from the store's queue to the main one.
struct TRDetailDeleteOutcome {
    // Filled on the background queue and read on the main queue only after the hop, so the two
    // never use the sets at the same time.
    platform::IndexSet deletedIDs;
    platform::IndexSet deletedFeatureClassIDs;
    platform::IndexSet deletedAndShownIDs;
    platform::IndexSet changedIDs;
    // With both flags false the delete has failed. They are never both true, because a cancel is
    // recorded only when nothing was committed.
    bool committed = false;
    bool cancelled = false;
};

// Deletes in the background behind a progress screen with a cancel button. finishDeleteOfItem does
// everything on the main queue that follows from the result.
void TRDetailInfoViewController::handleClickDeleteButton() {
    // A copy of its own, so the delete and its notifications speak of the same item even if item_
    // changes meanwhile.
    auto item = item_;
    if (!item)
        return;
    showProgressWithTitleCancelButtonAnimated(detailToolBarLocalized("Deleting"), true, true);
    // Held until the main queue is back: the quit flag lives in the screen.
    auto self = selfAs<TRDetailInfoViewController>();
    auto progress = updateProgressBlock();
    platform::DispatchQueue::global(platform::QueuePriority::Default)->async([self, item,
                                                                              progress]() mutable {
        auto outcome = std::make_shared<TRDetailDeleteOutcome>();
        KSQuitFlag* quit = self->pointerOfDidClickCancel();
        KSError error;
        outcome->committed = TRUserDataDAO::updateWithQuitBlock(
            quit, &error, [&](TRUserDataDAO& dao, KSQuitFlag* q, KSError* e) {
                return dao
                    .deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
                        {item}, progress, &outcome->deletedIDs, &outcome->deletedFeatureClassIDs,
                        &outcome->deletedAndShownIDs, &outcome->changedIDs, q, e);
            });
        // A cancel pressed too late does not count: once the delete is committed it is reported as
        // done, otherwise the screens would go on showing a deleted item.
        outcome->cancelled = !outcome->committed && KSQuitRequested(quit);
        // Handed over whole: the screen must not die on this thread when the
        // main queue is done with it first.
        platform::DispatchQueue::main()->async(
            [self = std::move(self), item = std::move(item), outcome] {
                self->finishDeleteOfItem(item, *outcome);
            });
    });
}

void TRDetailInfoViewController::finishDeleteOfItem(const ItemPtr& item,
                                                    const TRDetailDeleteOutcome& outcome) {
    // The progress screen is taken away for each outcome, before any alert or change of screen.
    hideBusyScreenAnimated(true);
    // The user asked for this, so no alert appears and the screen stays open on the item.
    if (outcome.cancelled)
        return;
    if (!outcome.committed) {
        showAlertWithTitleMessage(detailToolBarLocalized("Common_Error_TT"),
                                  detailToolBarLocalized("Common_Error_MSG"));
        return;
    }
    // The manager first, so screens following the delete post no longer
    // find the class.
    TRUserFeatureClassManager::sharedManager().removeFeatureClassOfIDs(
        outcome.deletedFeatureClassIDs);
    // Items that refer to the deleted one are posted as edited with a reload, ahead of the delete
    // post.
    if (referByItemOfIDs_ && !referByItemOfIDs_->empty())
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(*referByItemOfIDs_, nullptr,
                                                                 TROnMapOperationReload);
    // Stays empty unless the item belongs to a map layer; a layer ID of 0 means it belongs to
    // none.
    platform::IndexSet layerMemberIDs;
    if (const auto* member = dynamic_cast<const TRGISLayerSupportItem*>(item.get());
        member && member->GISLayerID() != 0)
        layerMemberIDs.insert(item->itemID());
    postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(
        outcome.deletedIDs, outcome.deletedAndShownIDs, layerMemberIDs);
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(outcome.changedIDs, nullptr,
                                                             TROnMapOperationReload);
    // Last, because the steps above still use this screen and its item is now gone from the store.
    popViewControllerAnimated(true);
}

// ---- Select on map ----

void TRDetailInfoViewController::handleClickSelectOnMapButton() {
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item_);
    auto* showable = dynamic_cast<TRShowOnMapSupportItem*>(item_.get());
    if (!mapItem || !showable || dynamic_cast<const TRMapGISLayer*>(parentItem_.get()))
        return;
    if (!showable->isShowOnMap()) {
        // An item that is not in the store skips the write and is changed in memory only.
        if (mapItem->isInDB()) {
            KSError error;
            bool written =
                TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                    return dao.updateShowOnMapOfItem(true, mapItem, e);
                });
            // The item stays hidden and the map untouched.
            if (!written)
                return;
        }
        // Set only after the store has taken the change, so the object and its stored record
        // agree.
        showable->setShowOnMap(true);
        turnOnShowOnMapRow();
        // Comes before the lookup below, so the map is told to show the item before existsItem
        // searches for it.
        handleDidEditItemAndNotifyMapWithOperation(TROnMapOperationShow);
    }
    // On a phone this screen covers the map, so the main screen is brought back first.
    if (KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch())
        popToViewControllerAnimated(mainViewController().get(), true);
    auto manager = TRMapViewManager::mainMapViewManager();
    if (!manager)
        return;
    // The map may hold its own object for the item, and that one is panned to and selected. If the
    // map has none, nothing more happens.
    if (auto shown = manager->existsItem(mapItem)) {
        manager->panToItemCenterlizeZoomInAnimated(shown, true, false, false);
        manager->selectItemAnimated(shown, true);
    }
}

// Brings the visible switch in line with the new state without reloading its row. It does nothing
// when the item has no such row or the table returns no cell for it.
void TRDetailInfoViewController::turnOnShowOnMapRow() {
    auto found = std::find(parameters_.begin(), parameters_.end(), TRDetailCellIDShowOnMap);
    if (found == parameters_.end() || !tableView())
        return;
    // The position in parameters_ is the row number: the third entry is row 2.
    const platform::IndexPath path{TRDetailInfoSectionParameters,
                                   int64_t(found - parameters_.begin())};
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(tableView()->cellForRowAtIndexPath(path));
    if (!cell)
        return;
    cell->setOn(true);
    if (cell->textLabel())
        cell->textLabel()->setTextColor(
            TRUIResourceManager::currentScheme().cellTitleShowOnMapColor());
}

// ---- More menu ----

void TRDetailInfoViewController::showMoreMenuFromToolView(TRToolView& toolView) {
    // Only annotations have this menu, the same condition under which the More button is added.
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item_);
    auto root = view();
    if (!annotation || !root)
        return;
    const TRDetailToolBarBinding binding = TRDetailToolBarBindingBound();
    if (!binding.toolMenuCell)
        return;
    // Room for the fullest menu: three route entries, other apps, the line and street view make 6.
    auto menu = TRShadowMenu::menuWithCellCapacity(6);
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    for (uint32_t entry : {kDetailMenuRouteFrom, kDetailMenuRoutePassby, kDetailMenuRouteTo}) {
        auto cell = binding.toolMenuCell(entry, annotation);
        if (!cell)
            continue;
        // The route is drawn on the main map: on a phone the map comes first.
        auto own = cell->didSelectRowBlock();
        // Wraps the cell's own handler instead of replacing it. That handler runs even when the
        // screen is gone, since it was copied out beforehand.
        cell->setDidSelectRowBlock(
            [weak, own](KSSimpleCell& selected, bool* dismiss, KSSimpleCellCheckAction* action) {
                auto self = weak.lock();
                if (self && KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch())
                    self->popToAppRootViewControllerAnimated(true);
                if (own)
                    own(selected, dismiss, action);
            });
        menu->addCell(cell);
    }
    const bool following = [&] {
        auto manager = TRMapViewManager::mainMapViewManager();
        return manager && (manager->userLocatingMode() & kDetailFollowingUserLocationBit);
    }();
    // Leaves out routes in other apps for the user's current position while the map is following
    // it. The position alone or the following alone does not hide the entry.
    if (!(following && dynamic_cast<const TRMapCurrentPositionAnnotation*>(annotation.get()))) {
        if (auto cell = binding.toolMenuCell(kDetailMenuRouteOtherApps, annotation)) {
            auto show = binding.showRouteToOtherApps;
            // This replaces the cell's handler. The annotation is held strongly so that it
            // outlasts the menu, the screen only weakly.
            cell->setDidSelectRowBlock(
                [weak, annotation, show](KSSimpleCell& selected, bool*, KSSimpleCellCheckAction*) {
                    auto self = weak.lock();
                    if (self && show)
                        show(annotation, self.get(),
                             std::static_pointer_cast<platform::View>(selected.sharedResponder()));
                });
            menu->addCell(cell);
        }
    }
    // A line under the route entries only: alone it would make a menu of
    // nothing.
    if (menu->numberOfAllCells() != 0)
        menu->addCell(TRShadowMenuCell::seperatorLineCell());
    if (auto cell = binding.toolMenuCell(kDetailMenuStreetView, annotation)) {
        auto show = binding.showStreetView;
        cell->setDidSelectRowBlock([weak, annotation, show](KSSimpleCell&, bool*,
                                                            KSSimpleCellCheckAction*) {
            auto self = weak.lock();
            if (!self || !show)
                return;
            auto* navigation = self->navigationController();
            // The callee takes a shared pointer, which sharedResponder supplies for the raw one;
            // without a navigation controller it gets null.
            show(annotation, navigation ? std::dynamic_pointer_cast<platform::NavigationController>(
                                              navigation->sharedResponder())
                                        : nullptr);
        });
        menu->addCell(cell);
    }
    // Each cell may be refused by the binding, and an empty menu is not shown.
    if (menu->numberOfAllCells() == 0)
        return;
    const platform::Rect target = toolView.convertRectToView(toolView.bounds(), root.get());
    platform::Rect viewport = root->bounds();
    // Cuts the area down to the part above the button, so the menu does not cover the bar. With a
    // view 800 high starting at 0 and the button at 740, the height becomes 740. If the button's
    // top lies outside the view, the full bounds are kept.
    if (target.y > viewport.y && target.y < viewport.y + viewport.height)
        viewport.height = target.y - viewport.y;
    menu->presentInViewViewportTargetRectAnimation(root.get(), viewport, target, 0);
}
