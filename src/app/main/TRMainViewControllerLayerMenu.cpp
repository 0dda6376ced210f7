// The layer button's menu (album photos, the followed item or the recorded
// track, reminders, drop pins, the platform base map and its projection),
// the platform map's layer-type menu and the projection screen.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include "app/main/TRMainAlbumPicker.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

// Builds the menu behind the layer button and the menu and screen it leads to. Rows are made
// afresh from the map manager, the settings and the store when the button is clicked, and their
// handlers hold the controller weakly, since they run later. The system map row opens a second
// menu of layer types and option switches; the projection row opens a list of choices. Bulk
// changes to reminders and pins go through a confirmation, then a single store transaction, and
// the map and other listeners are told after it commits.
constexpr uint64_t kLayerMenuCapacity = 8;
// The smallest a row's subtitle shrinks to, of its font's size.
constexpr double kLayerMenuSubtitleMinimumScale = 0.6;
constexpr uint64_t kSystemLayerSectionCapacity = 4;
constexpr uint64_t kSystemLayerOptionCapacity = 2;
// Layer type 4 of the platform map: no platform base map at all.
constexpr int64_t kLayerTypeNone = 4;
// A reminder turned off keeps no distance.
constexpr int64_t kLayerMenuRemindOffDistance = 0;
// Projection choices: 0 automatic, then the projections offered.
constexpr uint32_t kLayerProjectionChoices[] = {0, 13857, 2, 3};

// The platform map's tile-layer options in the menu's order: the bit, its
// texts, and whether the switch shows the bit set (else the bit hides a
// layer and the switch shows it clear).
struct LayerOptionRow {
    uint32_t bit;
    const char* title;
    const char* subtitle;
    bool showsSet;
};
constexpr uint32_t kLayerOptionDarkModeBit = 32;
// The option section walks this table from top to bottom and draws a separator just before the
// dark mode row, so moving that row also moves the line.
constexpr LayerOptionRow kLayerOptionRows[] = {
    {1, "Tool_Menu_TT_RealElev", "Tool_Menu_TT_RealElev_MSG", true},
    {8, "Tool_Menu_TT_MutedMode", "Tool_Menu_TT_MutedMode_MSG", true},
    {2, "Tool_Menu_TT_TrafficLayer", "Tool_Menu_TT_TrafficLayer_MSG", true},
    {4, "Tool_Menu_TT_3DBuilding", "Tool_Menu_TT_3DBuilding_MSG", false},
    {16, "Tool_Menu_TT_ShowPOIs", "Tool_Menu_TT_ShowPOIs_MSG", false},
    {kLayerOptionDarkModeBit, "Tool_Menu_TT_DisableDarkMode", "Tool_Menu_MSG_DisableDarkMode",
     true},
};

bool layerMenuOnTablet() {
    return platform::currentDevice().isTablet;
}

// The projection the platform map takes on its own for its layer type.
TRMapProjectionID layerMenuAutomaticProjection(const TRMapViewManager& map) {
    // With no platform base map there is no current tile layer to take a projection from, so the
    // road map's projection stands in.
    return map.mapTileLayerType() == kLayerTypeNone ? map.mapProjectionForTileLayerTypeRoadMap()
                                                    : map.mapProjectionForCurrentMapTileLayer();
}

std::string layerMenuAutomaticText(const TRMapViewManager& map) {
    return KSFormat("%@ (%@)", TRMainLocalizedString("Automatic"),
                    TRStringFromMapProjectionID(layerMenuAutomaticProjection(map)));
}

std::string layerMenuAlbumTitle(uint64_t count) {
    std::string title = TRMainLocalizedString("Tool_Menu_TT_LayerAlbumMap");
    // An empty album layer keeps the plain title; with 12 items " (12)" is appended. The cast to
    // long matches the %ld in the format.
    if (count != 0)
        title += KSFormat(" (%ld)", (long)count);
    return title;
}

std::string layerMenuAlbumSubtitle() {
    auto group = TRConfigurationsDAO::sharedDAO().mediaGroup();
    // A missing group, a group without a name and an empty name all fall back to the generic
    // subtitle.
    if (group && group->name() && !group->name()->empty())
        return *group->name();
    return TRMainLocalizedString("Tool_Menu_SubTT_LayerAlbumMap");
}

TRMapItemArray layerMenuMapItems(const std::vector<std::shared_ptr<TRItem>>& items) {
    TRMapItemArray mapItems;
    // Items that are not map items are dropped, so the result can be shorter than the input, or
    // empty. Callers have to test the result's size, not the input's.
    for (const auto& item : items)
        if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
            mapItems.push_back(mapItem);
    return mapItems;
}

platform::Rect layerMenuRectInView(const std::shared_ptr<TROnMapButton>& button,
                                   platform::View* host) {
    // The button's frame is in its superview's coordinates, so the superview does the converting.
    // Without a button, superview or host there is nothing to convert and an empty rectangle is
    // returned.
    if (!button || !button->superview() || !host)
        return {};
    return button->superview()->convertRectToView(button->frame(), host);
}

// The menu's viewport; one not worked out yet (nothing laid out) falls back
// to the view.
platform::Rect layerMenuViewport(TRMainViewController& main, platform::View* host) {
    platform::Rect viewport = main.onmapMenuViewportInView(host);
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = host->bounds();
    return viewport;
}

// Asks before a bulk change: Cancel, or the button that runs `then`.
void layerMenuConfirm(TRMainViewController& main, const std::string& title,
                      const std::string& message, const char* buttonKey, int32_t style,
                      std::function<void()> then) {
    // Cancel has no handler, so `then` runs from the second button alone. The alert outlives this
    // call, which is why `then` is moved into the action and must not capture locals of the caller
    // by reference.
    KSPopAlertController::showAlertWithTitleMessageActionsInViewController(
        title, message,
        {KSPopAlertAction::actionWithTitleStyleHandler(TRMainLocalizedString("Cancel"),
                                                       KSPopAlertActionStyleCancel, nullptr),
         KSPopAlertAction::actionWithTitleStyleHandler(TRMainLocalizedString(buttonKey), style,
                                                       std::move(then))},
        &main);
}

} // namespace

// ---- The layer menu ----

void TRMainViewController::clickLayerButton(const std::shared_ptr<TROnMapButton>& button) {
    topLevelMenuDidPresent();
    auto menu = menuOfLayerWithNoArrow(false);
    if (!menu)
        return;
    menu->setDelegate(sharedMainController());
    // The earlier menu is dismissed before the member is overwritten, because layerMenu_ is this
    // controller's handle on it. A second click thus replaces the open menu instead of stacking
    // another on top.
    if (layerMenu_)
        layerMenu_->dismiss();
    layerMenu_ = menu;
    platform::View* host = view().get();
    if (!host)
        return;
    layerMenu_->presentInViewViewportTargetRectAnimation(
        host, layerMenuViewport(*this, host), layerMenuRectInView(button, host),
        KSShadowPanelPresentAnimationPopOutOfTarget);
}

std::shared_ptr<TRShadowMenu> TRMainViewController::menuOfLayerWithNoArrow(bool noArrow) {
    // This check also covers the cell builders called below: several of them use m_mapViewManager
    // without testing it, so they must not be called before a map manager exists.
    if (!m_mapViewManager)
        return nullptr;
    auto menu = TRShadowMenu::menuWithCellCapacity(kLayerMenuCapacity, noArrow);
    menu->addCell(layerMenuAlbumCell());
    menu->addCell(TRShadowMenuCell::seperatorLineCell());
    int added = 0;
    // The three optional builders return null when they have nothing to show, and their order here
    // is the order on screen.
    for (auto cell :
         {layerMenuFollowedOrTrackCell(), layerMenuRemindCell(), layerMenuDropPinCell()}) {
        if (!cell)
            continue;
        menu->addCell(cell);
        ++added;
    }
    // The extra separator comes in when at least two optional rows were added. With a track and
    // reminders but no pins, added is 2 and a line follows them; with pins alone, added is 1 and
    // the system map row comes right after.
    if (added >= 2)
        menu->addCell(TRShadowMenuCell::seperatorLineCell());
    menu->addCell(layerMenuSystemMapCell());
    menu->addCell(TRShadowMenuCell::seperatorLineCell());
    menu->addCell(layerMenuProjectionCell());
    return menu;
}

std::shared_ptr<TRShadowMenuCell> TRMainViewController::layerMenuAlbumCell() {
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // The tip tells the count the menu showed.
    const uint64_t count = m_mapViewManager->albumMediaItemCount();
    auto cell = TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        layerMenuAlbumTitle(count), layerMenuAlbumSubtitle(), KSImageNamed("menu_icon_layer_album"),
        nullptr, [weak](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
            auto self = weak.lock();
            if (!self || !self->m_mapViewManager)
                return;
            self->m_mapViewManager->deselectAnyItemAnimated(true);
            // Media already on the map are brought into view; otherwise the picker opens, anchored
            // to the layer button rather than to this row.
            if (self->m_mapViewManager->isShowingAlbumMediaItems())
                self->m_mapViewManager->panToAllAlbumMediaItemsAnimated(true);
            else
                self->showAlbumPickerInPopoverAtRect(
                    layerMenuRectInView(self->ombtnLayer_, self->view().get()));
        });
    cell->setAccessoryViewWithSwitch(m_mapViewManager->isShowingAlbumMediaItems());
    // Beside the switch a phone's menu leaves the subtitle too little room:
    // the text grows smaller to be read whole instead of being cut.
    if (auto* subtitle = cell->detailTextLabel()) {
        subtitle->setAdjustsFontSizeToFitWidth(true);
        subtitle->setMinimumScaleFactor(kLayerMenuSubtitleMinimumScale);
    }
    // Tapping the row pans or opens the picker, while the switch shows or removes the layer.
    // Keeping the two apart stops a tap meant for panning from also acting on the switch.
    cell->setTurnOnSwitchWhenSelected(false);
    cell->setDidChangeSwitchBlock([weak, count](KSSimpleCell& cell, platform::Switch& s,
                                                bool* dismiss) {
        auto self = weak.lock();
        if (!self || !self->m_mapViewManager)
            return;
        // Turning the switch on puts no media on the map by itself: it opens the picker, and media
        // arrive through the picker's answer.
        if (s.isOn()) {
            self->m_mapViewManager->deselectAnyItemAnimated(true);
            self->showAlbumPickerAtCell(cell.sharedView());
            // A phone pushes the picker over the map: the menu goes.
            if (dismiss)
                *dismiss = !layerMenuOnTablet();
            return;
        }
        // The row's texts are reset in place to what a newly built menu would show with no media
        // and no group, so the old count and album name don't linger beside a switch that is off.
        cell.textLabel()->setText(TRMainLocalizedString("Tool_Menu_TT_LayerAlbumMap"));
        if (cell.detailTextLabel())
            cell.detailTextLabel()->setText(TRMainLocalizedString("Tool_Menu_SubTT_LayerAlbumMap"));
        self->setAlbumMapHasBeenChangedAfterLoaded(false);
        self->m_mapViewManager->removeAllAlbumMediaItems();
        // The stored group is cleared along with the items on the map; otherwise
        // layerMenuAlbumSubtitle would go on showing the old album's name the next time the menu
        // is built.
        TRConfigurationsDAO::sharedDAO().setMediaGroup(nullptr);
        self->showTipPanelWithTips(
            KSFormat(TRMainLocalizedString("Layers_Photo_Album_Remove_Tips"), (long)count));
    });
    return cell;
}

void TRMainViewController::showAlbumPickerInPopoverAtRect(const platform::Rect& rect) {
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // Both answers are routed to the controller's own media picker handlers, with null in place of
    // a picker. Weak references let the controller go away while the picker is still open.
    auto made = TRMainMakeAlbumPicker(
        TRMainLocalizedString("Album_Group_Select_Footer_Show_On_Map"),
        [weak](const std::vector<std::shared_ptr<KSMediaItem>>& medias,
               const std::shared_ptr<KSMediaItemGroup>& group) {
            if (auto self = weak.lock())
                self->mediaPickerDidPickedMediasInGroup(nullptr, medias, group);
        },
        [weak] {
            if (auto self = weak.lock())
                self->mediaPickerDidCancel(nullptr);
        });
    // The delegate is kept in a member so that it outlives this call, as the user answers later.
    // Opening another picker replaces it.
    albumPickerAnswers_ = made.delegate;
    // The rectangle matters on a tablet alone, where it anchors the popover; elsewhere the picker
    // is pushed and rect goes unused.
    if (layerMenuOnTablet())
        showChildNavigationInPopoverWithRootViewControllerTargetRectWithArrowAnimated(
            made.picker, rect, false, true);
    else
        pushViewControllerAnimated(made.picker, true);
}

// Works like showAlbumPickerInPopoverAtRect but anchors the tablet popover to a view, here the
// menu row whose switch was turned on. The two share albumPickerAnswers_, so a change to the
// picker's callbacks has to be made in both.
void TRMainViewController::showAlbumPickerAtCell(const std::shared_ptr<platform::View>& cell) {
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto made = TRMainMakeAlbumPicker(
        TRMainLocalizedString("Album_Group_Select_Footer_Show_On_Map"),
        [weak](const std::vector<std::shared_ptr<KSMediaItem>>& medias,
               const std::shared_ptr<KSMediaItemGroup>& group) {
            if (auto self = weak.lock())
                self->mediaPickerDidPickedMediasInGroup(nullptr, medias, group);
        },
        [weak] {
            if (auto self = weak.lock())
                self->mediaPickerDidCancel(nullptr);
        });
    albumPickerAnswers_ = made.delegate;
    if (layerMenuOnTablet())
        showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(made.picker, cell,
                                                                                 true);
    else
        pushViewControllerAnimated(made.picker, true);
}

std::shared_ptr<TRShadowMenuCell> TRMainViewController::layerMenuFollowedOrTrackCell() {
    // A followed item takes precedence over the recorded track. While something is being followed,
    // the track gets no row here, even if it has points.
    std::shared_ptr<TRMapItem> item = m_mapViewManager->currentFollowingItem();
    std::string title;
    std::optional<std::string> subtitle;
    if (item) {
        title = TRMainLocalizedString("FollowItem_Default_Title");
        subtitle = item->titleForList();
    } else {
        auto manager = TRGPSTrackManager::sharedManager();
        // The row needs both a recorded point and a path object; without either the builder
        // returns null and the menu leaves the row out.
        if (!manager || manager->trackedPointCount() == 0 || !manager->trackPath())
            return nullptr;
        item = manager->trackPath();
        title = item->titleForList();
        subtitle = item->subtitleForViewItemCallout();
    }
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    return TRShadowMenuCell::
        cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlockDidTapButtonBlock(
            title, subtitle, item->iconImageForList(), KSImageNamed("cell_button_detail"),
            [weak, item](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                if (auto self = weak.lock(); self && self->m_mapViewManager)
                    self->m_mapViewManager->selectItemAtCoodinateWithMessageAnimated(
                        item, item->coordinate(), std::nullopt, true);
            },
            [weak, item](KSSimpleCell&, platform::Button&, bool*) {
                if (auto self = weak.lock())
                    self->showDetailInfoViewControllerForItemSubitemEditing(item, nullptr, false);
            });
}

std::shared_ptr<TRShadowMenuCell> TRMainViewController::layerMenuRemindCell() {
    // The count is tested first, so the list isn't fetched when there are no reminders. The list
    // is still checked for emptiness, as the handlers below take it to hold at least one item.
    if (m_mapViewManager->remindItemCount() == 0)
        return nullptr;
    // This list is a snapshot: the number in the title, the picker, the confirmation text and the
    // final change all use it. A reminder added while the menu is open is not touched by turning
    // off all.
    const TRMapItemArray items = m_mapViewManager->allRemindItems();
    if (items.empty())
        return nullptr;
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    return TRShadowMenuCell::
        cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlockDidTapButtonBlock(
            KSFormat("%@ (%ld)", TRMainLocalizedString("Tool_Menu_TT_LayerRemindItems"),
                     (long)items.size()),
            TRMainLocalizedString("Tool_Menu_STT_LayerRemindItems"),
            KSImageNamed("featureicon_arrival_alert"), KSImageNamed("cell_button_delete"),
            [weak, items](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                auto self = weak.lock();
                if (!self)
                    return;
                // One reminder is selected directly, since a picker with a single entry would only
                // add a step. Two or more open the picker over the content view, and nothing
                // happens if there is no content view.
                if (items.size() == 1)
                    self->selectItemOnMapIfNotSelected(items.front());
                else if (auto content = self->contentView())
                    self->showItemPickerForItemsAtTargetRectDelegate(items, content->bounds(),
                                                                     self);
            },
            [weak, items](KSSimpleCell&, platform::Button&, bool*) {
                auto self = weak.lock();
                if (!self)
                    return;
                // The confirmation is answered after this handler has returned. Capturing the
                // locked pointer would keep the controller alive as long as the alert, so a weak
                // one is handed on and locked again when the button is pressed.
                std::weak_ptr<TRMainViewController> again = self;
                layerMenuConfirm(
                    *self, TRMainLocalizedString("OnMap_RemoveAll_DropPin_TT"),
                    KSFormat(TRMainLocalizedString("OnMap_DisableAll_ArrivalNotification"),
                             (long)items.size()),
                    "TurnOffAll", KSPopAlertActionStyleDefault, [again, items] {
                        if (auto s = again.lock())
                            s->turnOffRemindersOfItems(items);
                    });
            });
}

// Written first, in one transaction; the items, the map and the others
// learn of it only once it is committed, so a rollback leaves every
// reminder as it was, on screen as in the store.
void TRMainViewController::turnOffRemindersOfItems(const TRMapItemArray& items) {
    // The list and the ID set live outside the block because they are filled during the
    // transaction and used after it. On a failure they may be partly filled, and the early return
    // discards them.
    TRMapItemArray turnedOff;
    platform::IndexSet itemIDs;
    KSError error;
    const bool committed = TRUserDataDAO::updateInTransactionWithBlock(
        true, &error, [&](TRUserDataDAO& dao, KSError*) {
            for (const auto& item : items) {
                // An item without reminder support is skipped: it is neither written nor counted
                // as a failure, so it can't cancel the change for the others.
                if (!dynamic_cast<TRRemindSupportItem*>(item.get()))
                    continue;
                // One failed write ends the whole batch. With three items and a failure on the
                // second, the first is already in turnedOff, but the false result keeps the loop
                // after the transaction from running, so no object is changed.
                if (!dao.updateItemOfIDRemindDistance(item->itemID(), kLayerMenuRemindOffDistance))
                    return false;
                turnedOff.push_back(item);
                // An item with ID 0 is left out of the notification, though its object and its
                // reminder on the map are still updated below.
                if (item->itemID() != 0)
                    itemIDs.insert(item->itemID());
            }
            return true;
        });
    if (!committed) {
        KSLogError("Reminders not turned off: %@", error);
        return;
    }
    for (const auto& item : turnedOff) {
        // The cast result is used without a test because turnedOff holds just those items that
        // passed the same cast inside the transaction.
        dynamic_cast<TRRemindSupportItem*>(item.get())->setRemindEnable(false);
        if (m_mapViewManager)
            m_mapViewManager->removeRemindOfItem(item);
    }
    // When no nonzero ID was collected there is nothing to announce, so no notification is posted.
    if (!itemIDs.empty())
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(itemIDs, nullptr, 0);
}

std::shared_ptr<TRShadowMenuCell> TRMainViewController::layerMenuDropPinCell() {
    TRUserDataDAO::ItemList pins;
    // The block fills the local list, which is read on the very next line, so this relies on the
    // query having run by the time the call returns.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { pins = dao.allDropPins(); });
    if (pins.empty())
        return nullptr;
    // A single pin appears under its own name, while several share a general title with the count:
    // three pins end in " (3)".
    const std::string title = pins.size() == 1
                                  ? pins.front()->titleForList()
                                  : TRMainLocalizedString("Tool_Menu_TT_LayerDropPin") +
                                        KSFormat(" (%ld)", (long)pins.size());
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    return TRShadowMenuCell::
        cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlockDidTapButtonBlock(
            title, std::nullopt, KSImageNamed("featureicon_blank"),
            KSImageNamed("cell_button_delete"),
            [weak, pins](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                auto self = weak.lock();
                if (!self)
                    return;
                const TRMapItemArray items = layerMenuMapItems(pins);
                // The converted list decides, not pins.size(). One map item is selected, several
                // open the picker, and if no pin converts the tap does nothing.
                if (items.size() == 1)
                    self->selectItemOnMapIfNotSelected(items.front());
                else if (auto content = self->contentView(); content && !items.empty())
                    self->showItemPickerForItemsAtTargetRectDelegate(items, content->bounds(),
                                                                     self);
            },
            [weak, pins](KSSimpleCell&, platform::Button&, bool*) {
                auto self = weak.lock();
                if (!self)
                    return;
                // As with the reminders, the alert's handler gets a fresh weak reference. The pins
                // themselves are held strongly, so the deletion covers the same pins the message
                // counted, not those added since.
                std::weak_ptr<TRMainViewController> again = self;
                layerMenuConfirm(*self, TRMainLocalizedString("OnMap_RemoveAll_DropPin_TT"),
                                 KSFormat(TRMainLocalizedString("OnMap_RemoveAll_DropPin_MSG"),
                                          (long)pins.size()),
                                 "RemoveAll", KSPopAlertActionStyleDestructive, [again, pins] {
                                     if (auto s = again.lock())
                                         s->removeAllDropPins(pins);
                                 });
            });
}

// Posted only after the deletion committed: a rollback keeps every pin, so
// the map and the lists must keep them too.
void TRMainViewController::removeAllDropPins(const std::vector<std::shared_ptr<TRItem>>& pins) {
    // The IDs are gathered while deleting and used after the transaction. If a deletion fails they
    // are dropped with the early return.
    platform::IndexSet itemIDs;
    KSError error;
    const bool committed = TRUserDataDAO::updateInTransactionWithBlock(
        true, &error, [&](TRUserDataDAO& dao, KSError* failure) {
            for (const auto& pin : pins) {
                // The first failed deletion stops the loop and returns false for the whole batch.
                // The block's own error pointer is passed on to the call, so the cause can be
                // reported by the log line below.
                if (!dao.deleteItem(pin, failure))
                    return false;
                itemIDs.insert(pin->itemID());
            }
            return true;
        });
    if (!committed) {
        KSLogError("Drop pins not removed: %@", error);
        return;
    }
    // The same set serves both arguments: the pins deleted are also given as the shown items.
    postNotificationForDidDeleteItemOfIDsShownItemOfIDs(itemIDs, itemIDs);
}

std::shared_ptr<TRShadowMenuCell> TRMainViewController::layerMenuSystemMapCell() {
    const int64_t type = m_mapViewManager->mapTileLayerType();
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto icon = TRMapViewManager::iconNameForTiledLayerOfType(type);
    return TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        TRMainLocalizedString("Tool_Menu_TT_SystemMapLayer"),
        m_mapViewManager->localizedTitleForTiledLayerOfType(type),
        icon ? KSImageNamed(*icon) : nullptr, nullptr,
        [weak](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
            if (auto self = weak.lock())
                self->chooseSystemLayers();
        });
}

std::shared_ptr<TRShadowMenuCell> TRMainViewController::layerMenuProjectionCell() {
    const uint32_t chosen = TRSettingsDAO::sharedDAO().systemMapProjectionID();
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    return TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        TRMainLocalizedString("Layers_Projection_System_Map_Menu_Title"),
        chosen != 0 ? TRStringFromMapProjectionID(chosen)
                    : layerMenuAutomaticText(*m_mapViewManager),
        KSImageNamed("featureicon_projection"), nullptr,
        [weak](KSSimpleCell& cell, bool* dismiss, KSSimpleCellCheckAction*) {
            auto self = weak.lock();
            if (!self)
                return;
            // The row is passed as the popover's anchor. If the cast yields null, the screen is
            // pushed instead, so a null cell needs no handling here.
            self->chooseSystemLayerProjectionAtCell(
                std::dynamic_pointer_cast<TRShadowMenuCell>(cell.sharedView()));
            // A tablet opens the screen in a popover at the row.
            if (dismiss)
                *dismiss = !layerMenuOnTablet();
        });
}

// ---- The platform map's layer types and options ----

void TRMainViewController::chooseSystemLayers() {
    // The local copy keeps the manager alive for the rest of this method. The handlers don't
    // capture it; they fetch it again through the controller, so they act on whichever manager is
    // current when tapped.
    auto map = m_mapViewManager;
    if (!map)
        return;
    // With no list of types, or an empty one, no menu appears at all, not even the option
    // switches.
    const auto types = map->allAvailableLayerTypes();
    if (!types || types->empty())
        return;
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    const auto& scheme = TRUIResourceManager::currentScheme();
    auto typeSection =
        KSSimpleCellSection::sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
            TRMainLocalizedString("Tool_Menu_TT_SystemMapLayer"), scheme.menuCellSectionTitleFont(),
            scheme.menuCellSectionTitleColor(), scheme.menuCellBGColor(),
            platform::EdgeInsets{6, 10, 10, 10}, kSystemLayerSectionCapacity);
    // The type is read once, and both the check marks and the set of options offered below follow
    // from this value.
    const int64_t current = map->mapTileLayerType();
    for (int64_t type : *types) {
        auto title = map->localizedTitleForTiledLayerOfType(type);
        auto cell = TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            title.value_or(""), TRMapViewManager::iconNameForTiledLayerOfType(type), nullptr,
            [weak, type](KSSimpleCell&, bool*, KSSimpleCellCheckAction* action) {
                auto self = weak.lock();
                auto manager = self ? self->m_mapViewManager : nullptr;
                // Tapping the type already in use ends here, before the map is changed or the
                // row's action is set. The comparison uses the manager's type at the time of the
                // tap, not the one read when the menu was built.
                if (!manager || manager->mapTileLayerType() == type)
                    return;
                if (action)
                    *action = 4;
                // The type has to change first, because the projection asked for below is that of
                // the current tile layer. Asked earlier, it would answer for the old type.
                manager->changeMapTileLayerType(type);
                // Without a platform base map there is no tile layer to match, so the map keeps
                // the projection it has.
                if (type == kLayerTypeNone)
                    return;
                const TRMapProjectionID projection = manager->mapProjectionForCurrentMapTileLayer();
                // The switch is made when the projection really differs; two layer types sharing a
                // projection change without it.
                if (projection != manager->mapProjectionID())
                    TRSwitchMapProjection(manager.get(), projection, self.get());
            });
        cell->setChecked(type == current);
        typeSection->addCell(cell);
    }

    auto optionSection = KSSimpleCellSection::sectionWithCapacity(kSystemLayerOptionCapacity);
    optionSection->addCell(TRShadowMenuCell::seperatorLineCell());
    const uint32_t options = map->mapTileLayerOption();
    for (const LayerOptionRow& row : kLayerOptionRows) {
        // Options the current layer type doesn't support get no row, so the number of switches
        // varies with the type.
        if (!map->supportOptionOfMapTileLayer(row.bit, current))
            continue;
        if (row.bit == kLayerOptionDarkModeBit)
            optionSection->addCell(TRShadowMenuCell::seperatorLineCell());
        auto cell = TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
            TRMainLocalizedString(row.title), TRMainLocalizedString(row.subtitle),
            KSImageNamed("featureicon_blank"), nullptr,
            [](KSSimpleCell& cell, bool*, KSSimpleCellCheckAction*) {
                // A tap anywhere on the row flips the switch, then calls the change block directly
                // so that the map follows. The block gets null for its dismiss flag, so a block
                // installed on these rows must not write through it untested.
                auto theSwitch = std::dynamic_pointer_cast<platform::Switch>(cell.accessoryView());
                if (!theSwitch)
                    return;
                theSwitch->setOnAnimated(!theSwitch->isOn(), true);
                if (cell.didChangeSwitchBlock())
                    cell.didChangeSwitchBlock()(cell, *theSwitch, nullptr);
            });
        // With options equal to 5, bits 1 and 4 are set. The row for bit 1 shows on; the row for
        // bit 4 hides a layer, so its switch shows off; the row for bit 16, which is clear, shows
        // on.
        const bool set = (options & row.bit) != 0;
        cell->setAccessoryViewWithSwitch(row.showsSet ? set : !set);
        cell->setDidChangeSwitchBlock([weak, row](KSSimpleCell&, platform::Switch& s, bool*) {
            auto self = weak.lock();
            auto manager = self ? self->m_mapViewManager : nullptr;
            if (!manager)
                return;
            // This undoes the inversion used for display: for a row with showsSet false, turning
            // the switch off sets the bit.
            const bool bitSet = row.showsSet ? s.isOn() : !s.isOn();
            // The options are read again at the time of the change, so earlier flips in the same
            // menu are kept. Starting from 9, turning off bit 8 gives 1; turning off the switch
            // for bit 4, a hiding bit, then gives 5.
            const uint32_t before = manager->mapTileLayerOption();
            manager->changeMapTileLayerOption(bitSet ? (before | row.bit) : (before & ~row.bit));
            // Turning a layer on (or a hiding bit on) may not work everywhere:
            // told once.
            TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
            if (bitSet && row.bit != kLayerOptionDarkModeBit &&
                !settings.hasAlertedMapOptionLimitation()) {
                self->showAlertWithTitleMessage(
                    TRMainLocalizedString("Usage_Alert_Map_Option_Limited_Support_TT"),
                    TRMainLocalizedString("Usage_Alert_Map_Option_Limited_Support_MSG"));
                // The flag is stored once the alert has been shown, and it is shared by the option
                // rows, so a later change to another option stays silent as well.
                settings.setHasAlertedMapOptionLimitation(true);
            }
        });
        optionSection->addCell(cell);
    }

    auto menu = std::make_shared<TRShadowMenu>(
        std::vector<KSShadowMenu::SectionPtr>{typeSection, optionSection}, true);
    menu->setDelegate(sharedMainController());
    platform::View* host = view().get();
    if (!host)
        return;
    // Although it is opened from a row of the first menu, this one is placed by the layer button,
    // which stays on the map whatever becomes of that row.
    menu->presentInViewViewportTargetRectAnimation(host, layerMenuViewport(*this, host),
                                                   layerMenuRectInView(ombtnLayer_, host),
                                                   KSShadowPanelPresentAnimationFadeIn);
}

// ---- The projection used with the platform map ----

void TRMainViewController::chooseSystemLayerProjectionAtCell(
    const std::shared_ptr<TRShadowMenuCell>& cell) {
    if (!m_mapViewManager)
        return;
    // Keys and names are parallel lists: entry i of one belongs to entry i of the other, so both
    // must grow together in the loop.
    std::vector<platform::Value> keys;
    std::vector<std::string> names;
    for (uint32_t projection : kLayerProjectionChoices) {
        keys.emplace_back(projection);
        names.push_back(projection == 0 ? TRMainLocalizedString("Automatic")
                                        : TRStringFromMapProjectionID(projection));
    }
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto screen = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            TRMainLocalizedString("Layers_Projection_System_Map_Title"),
            KSFormat(TRMainLocalizedString("Layers_Projection_System_Map_Edit_Desc"),
                     TRMainLocalizedString("Automatic")),
            keys, names, platform::Value(TRSettingsDAO::sharedDAO().systemMapProjectionID()),
            [weak](const platform::Value& key, const std::string&, std::optional<std::string>*) {
                // The keys were made from 32-bit values, so narrowing the 64-bit reading back
                // loses nothing.
                const uint32_t chosen = uint32_t(key.uint64Value());
                // The choice is stored before the controller and the map are looked up, so it is
                // kept even if the controller has gone or no platform base map is in use.
                TRSettingsDAO::sharedDAO().setSystemMapProjectionID(chosen);
                auto self = weak.lock();
                auto map = self ? self->m_mapViewManager : nullptr;
                if (!map || map->mapTileLayerType() == kLayerTypeNone)
                    return true;
                // Automatic is resolved to the current tile layer's projection here, while the
                // setting keeps 0. A later look at the menu can therefore show a different
                // automatic projection if the layer type has changed.
                const TRMapProjectionID projection =
                    chosen == 0 ? map->mapProjectionForCurrentMapTileLayer() : chosen;
                // Zero names no projection to switch to, and a projection already in use needs no
                // switch; in both cases the choice is simply accepted.
                if (projection != 0 && projection != map->mapProjectionID())
                    TRSwitchMapProjection(map.get(), projection, self.get());
                return true;
            });
    if (!screen)
        return;
    // The automatic entry alone gets a detail text, naming the projection it stands for now. The
    // block works this out when asked, so it needs the map manager and gives nothing once that is
    // gone.
    screen->setDetailBlock([weak](const platform::Value& key) -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self || !self->m_mapViewManager || uint32_t(key.uint64Value()) != 0)
            return std::nullopt;
        return TRStringFromMapProjectionID(layerMenuAutomaticProjection(*self->m_mapViewManager));
    });
    // The popover needs a row to point at, so a tablet without a cell gets the screen pushed, just
    // as a phone does.
    if (layerMenuOnTablet() && cell)
        showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(screen, cell,
                                                                                 true);
    else
        pushViewControllerAnimated(screen, true);
}
