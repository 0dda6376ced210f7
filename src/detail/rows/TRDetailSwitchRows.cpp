// The switches of the detail screen (selection, neat callout, show on map,
// direction indicator, working folder, and the tiled-map options among the
// information rows) and the arrival reminder with its repeat switch and
// range slider. Every switch that is stored writes through the value
// write-back: a store that refuses the write puts the item and the switch
// back, shows the error once and tells nobody.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/cells/TRRemindInfoCell.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/rows/TRDetailValueWriteBack.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserCategory.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/UserNotificationCenter.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

using Screen = TRDetailInfoViewController;

// Both reminder bounds are in metres and inclusive. switchRowsReminder checks them before it puts
// a remembered range back on the item.
constexpr int64_t kSwitchRowsMinRemindRange = 50;
constexpr int64_t kSwitchRowsMaxRemindRange = 5000;
// The comparison in switchRowsGuardAllows is strict: a parent with ID 10001 passes, while 10000
// passes only if it is the user root.
constexpr uint64_t kSwitchRowsFirstUserCategoryID = 10000;
// Height handed to the reminder cell as its closed height when the height of the opened row is
// worked out.
constexpr double kSwitchRowsRowHeight = 44;

std::string switchRowsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Builds a weak pointer to the screen from the shared owner of its responder base. The aliasing
// constructor keeps that owner's reference count while pointing at the Screen itself, so lock()
// fails once the owner is gone. A screen without a shared owner gives an empty pointer, and
// callbacks that lock it then do nothing.
std::weak_ptr<Screen> switchRowsWeak(Screen& screen) {
    auto self = screen.sharedResponder();
    return self ? std::weak_ptr<Screen>(std::shared_ptr<Screen>(self, &screen))
                : std::weak_ptr<Screen>();
}

// A store write of the item; nothing to write for an item only in memory.
std::function<bool(KSError*)>
switchRowsWrite(const std::shared_ptr<TRItem>& item, bool locked,
                std::function<bool(TRUserDataDAO& dao, uint64_t itemID)> write) {
    // An empty function, not one that returns false, stands for "nothing to store". A false result
    // would count as a refused write and undo a change that is fine for an item only in memory.
    if (!item || !item->isInDB())
        return {};
    // The closure holds its own reference to the item, so raw interface pointers that callers
    // capture in their write callbacks stay valid as long as this function exists.
    return [item, locked, write = std::move(write)](KSError* error) {
        auto dao = TRUserDataDAO::sharedDAO();
        if (!dao) {
            // This is the only place where the closure fills the error itself. When the write
            // callback returns false, that false alone marks the refusal.
            KSSetError(error, KSError::errorWithDomainCodeSimpleMessage(
                                  std::string("TRDetailInfoViewController"), 1, "No item store"));
            return false;
        }
        // The lock spans just the one write, and the result is kept in a local so that the unlock
        // comes before the return. Callers choose through the flag whether this function takes the
        // lock.
        if (locked)
            dao->lockForAccess();
        const bool written = write(*dao, item->itemID());
        if (locked)
            dao->unlockForAccess();
        return written;
    };
}

std::function<bool(KSError*)> switchRowsWriteDisplayMode(const std::shared_ptr<TRItem>& item,
                                                         bool locked) {
    // The display mode is read from the item when the write runs, not when this function is
    // called. The new flag must therefore already be set on the item by then, which is the job of
    // each caller's apply step.
    return switchRowsWrite(item, locked, [item](TRUserDataDAO& dao, uint64_t itemID) {
        auto* mapItem = dynamic_cast<TRMapItem*>(item.get());
        // An item that is not a TRMapItem has no display mode to store, so the write reports
        // failure and the change is taken back.
        return mapItem && dao.updateItemOfIDDisplayMode(itemID, mapItem->displayMode());
    });
}

// Selection and callout switches change only stored items in the user's
// own folders (the root or a folder the user made).
bool switchRowsGuardAllows(const Screen& screen) {
    const auto& item = screen.item();
    const auto& parent = screen.parentItem();
    // The parent must itself be a TRUserCategory. An item with no parent, or with a parent of
    // another type, is refused before any ID is compared.
    if (!item || !item->isInDB() || !parent || !std::dynamic_pointer_cast<TRUserCategory>(parent))
        return false;
    return parent->itemID() > kSwitchRowsFirstUserCategoryID ||
           parent->itemID() == TRUserCategoryIDUserRoot;
}

// The bounding rows a downloaded map shows while its download area is the
// region rather than the drawn shape.
Screen::InformationList switchRowsRegionRows(const TRMapTiledMap& map) {
    using F = TRDetailValueFormatter;
    // Two corners are enough for four rows: the northeast one gives the north and east limits, the
    // southwest one the south and west limits.
    const TRCoordinateRegion region = map.recordBoundingRegion();
    const TRLocationCoordinate ne = region.northeast;
    const TRLocationCoordinate sw = region.southwest;
    auto coordinateRow = [](int64_t cellID, std::optional<std::string> text,
                            std::optional<std::string> copy) {
        // Each row carries two texts, one to show and one to copy, because the formatter has a
        // separate form for the clipboard.
        return TRDetailListItem::itemWithIDWithTextValueSupportCopyValueForCopyEditable(
            cellID, std::move(text), true, std::move(copy), true);
    };
    // The cell IDs here must stay in step with the list that switchRowsTiledMapOption removes when
    // shape bounds is turned on. A row added in one place only would stay behind on the screen or
    // be missing from it.
    return {coordinateRow(TRDetailCellIDRegionNorth, F::formattedLatitue(ne),
                          F::formattedLatitueForCopy(ne)),
            coordinateRow(TRDetailCellIDRegionEast, F::formattedLongitude(ne),
                          F::formattedLongitudeForCopy(ne)),
            coordinateRow(TRDetailCellIDRegionSouth, F::formattedLatitue(sw),
                          F::formattedLatitueForCopy(sw)),
            coordinateRow(TRDetailCellIDRegionWest, F::formattedLongitude(sw),
                          F::formattedLongitudeForCopy(sw)),
            TRDetailListItem::itemWithIDWithTextValueEditable(
                TRDetailCellIDRegionCoordinateType,
                TRMeasurementFormatter::stringFromCoordinateType(map.recordBoundingRegionType()),
                true)};
}

// A display-mode switch among the information rows of a tiled map.
void switchRowsTiledMapOption(Screen& screen, int64_t cellID, bool on) {
    // Applies one of four options to a tiled map. The inverted Y option exists on online maps
    // alone and has a store call of its own, while the other three are written together as the
    // display mode. The edit's callbacks capture locals by reference, so they are valid only until
    // this function returns.
    auto map = std::dynamic_pointer_cast<TRMapTiledMap>(screen.item());
    if (!KSExpect(map != nullptr))
        return;
    auto online = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(map);
    // This check is what lets the default branch below use the online pointer without testing it.
    // For the other three options the pointer may be null.
    if (cellID == TRDetailCellIDInvertY && !KSExpect(online != nullptr))
        return;
    auto set = [map, online, cellID](bool value) {
        switch (cellID) {
        case TRDetailCellIDShapeBounds:
            map->setMeticulousBoundaryEnbale(value);
            break;
        case TRDetailCellIDShowFromNearbyLevels:
            map->setRenderFromNearbyLevelsEnbale(value);
            break;
        case TRDetailCellIDOfflineMode:
            map->setLocalModeEnbale(value);
            break;
        // Reached for the inverted Y option only, since switchCellDidChange passes no ID here
        // beyond the four. A new option needs its own case, or it would land on a pointer that may
        // be null.
        default:
            online->setInvertYIndex(value);
            break;
        }
    };
    // Tracks the state the row should show, as the row is updated by cell ID and not through the
    // cell. Example: on is true and the store refuses, so revert sets shown to false, and refresh
    // then passes false with a UI refresh. After an accepted write shown still equals on and no UI
    // refresh is asked for.
    bool shown = on;
    TRValueWriteBack edit;
    edit.apply = [&] { set(on); };
    edit.revert = [&] {
        set(!on);
        shown = !on;
    };
    // The switch shows the state already; a refused write turns it back.
    edit.refresh = [&] {
        screen.updateInformationCellWithIntValueRefreshUI(cellID, shown, !(shown == on));
    };
    if (cellID == TRDetailCellIDInvertY)
        edit.write =
            switchRowsWrite(screen.item(), false, [online](TRUserDataDAO& dao, uint64_t id) {
                // Like the display mode, the value is read from the map at write time, after apply
                // has set it.
                return dao.updateTileMapInvertYOfItemID(online->invertYIndex(), id);
            });
    else
        edit.write = switchRowsWriteDisplayMode(screen.item(), false);
    edit.announce = [&] {
        // With shape bounds on, the drawn shape is the boundary and the five region rows go.
        // Turning it off puts them back right below the switch, built afresh from the map's
        // current region.
        if (cellID == TRDetailCellIDShapeBounds) {
            if (on)
                screen.removeInformationCellOfIDs(
                    {TRDetailCellIDRegionNorth, TRDetailCellIDRegionEast, TRDetailCellIDRegionSouth,
                     TRDetailCellIDRegionWest, TRDetailCellIDRegionCoordinateType});
            else
                screen.insertInformationCellsAfterCellOfID(switchRowsRegionRows(*map),
                                                           TRDetailCellIDShapeBounds);
        }
        // The cache is cleared only for the inverted Y option, only when there is something
        // cached, and only while the user has not disabled automatic clearing. The setting is a
        // "disable" flag, hence the negation.
        if (cellID == TRDetailCellIDInvertY && map->cacheSize() > 0 &&
            !TRSettingsDAO::sharedDAO().disableAutoClearOnlinemapCacheAfterEdit())
            screen.clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(map, false, false,
                                                                              false);
        screen.handleDidEditItem();
    };
    edit.failureLog = KSFormat("Can not update switch %lld of tiled map", cellID);
    TRDetailWriteBackValue(screen, edit);
}

// Selection (18) and neat callout (19).
void switchRowsMapItemFlag(Screen& screen, TRSwitchCell& cell, bool on) {
    const int64_t cellID = cell.switchCellID();
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(screen.item());
    // A refusal by the guard happens before anything is changed on the item. The switch has
    // already moved to the new state, so setting it to the opposite brings back the old one, with
    // no store write and no notification.
    if (!mapItem || !switchRowsGuardAllows(screen)) {
        cell.setOn(!on);
        return;
    }
    const bool selection = cellID == TRDetailCellIDAllowSelection;
    auto set = [mapItem, selection](bool value) {
        selection ? mapItem->setSelectable(value) : mapItem->setNeatCallout(value);
    };
    // Refresh asks the item instead of using the requested value. The same line therefore shows
    // the new state after apply and the old one after revert.
    auto state = [mapItem, selection] {
        return selection ? mapItem->isSelectable() : mapItem->isNeatCallout();
    };
    TRValueWriteBack edit;
    edit.apply = [&] { set(on); };
    edit.revert = [&] { set(!on); };
    edit.refresh = [&] { cell.setOn(state()); };
    edit.write = switchRowsWriteDisplayMode(screen.item(), false);
    edit.announce = [&] {
        // The two flags need different map updates: selectability has an operation of its own,
        // while a callout change only refreshes the info panel.
        screen.handleDidEditItemAndNotifyMapWithOperation(
            selection ? TROnMapOperationSelectableChanged : TROnMapOperationRefreshInfoPanel);
    };
    edit.failureLog =
        selection ? "Can not update selectable of item" : "Can not update neat callout of item";
    TRDetailWriteBackValue(screen, edit);
}

// A search result or a dropped pin goes when its show switch is touched.
void switchRowsDeleteTemporaryItem(Screen& screen, TRSwitchCell& cell) {
    // Takes its own reference to the item, because the item is still needed for the notification
    // after it has been deleted from the store.
    auto item = screen.item();
    KSError error;
    const bool deleted = TRUserDataDAO::updateWithBlock(
        &error, [&](TRUserDataDAO& dao, KSError* e) { return dao.deleteItem(item, e); });
    if (!deleted) {
        KSLogError("Can not delete item with error: %@", error);
        // The switch still shows the touched state at this point, so inverting it restores what
        // the user saw before. The screen stays open because the item still exists.
        cell.setOn(!cell.isOn());
        screen.showAlertWithTitleMessage(switchRowsLocalized("Common_Error_TT"),
                                         switchRowsLocalized("Common_Error_MSG"));
        return;
    }
    // Listeners are told only after the delete has succeeded. Items that refer to the deleted one
    // are then reported as edited with a map reload, and leaving the screen comes last because its
    // item no longer exists.
    screen.postNotificationForDidDeleteItem(item);
    const auto& referrers = screen.referByItemOfIDs();
    if (referrers && !referrers->empty())
        screen.postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
            *referrers, nullptr, {}, TROnMapOperationReload);
    screen.popViewControllerAnimated(true);
}

void switchRowsShowOnMap(Screen& screen, TRSwitchCell& cell, bool on) {
    const auto& item = screen.item();
    const auto& parent = screen.parentItem();
    auto* annotation = dynamic_cast<TRMapAnnotation*>(item.get());
    // Either condition is enough, and the requested switch state plays no part: touching the
    // switch on such an item deletes it in both directions. This must come before the normal path,
    // which would only change the flag and keep the item.
    if ((parent && parent->itemID() == TRUserCategoryIDSearchResult) ||
        (annotation && annotation->annotationType() == TRAnnotationTypeDropPin)) {
        switchRowsDeleteTemporaryItem(screen, cell);
        return;
    }
    auto* showable = dynamic_cast<TRShowOnMapSupportItem*>(item.get());
    if (!KSExpect(showable != nullptr))
        return;
    auto& scheme = TRUIResourceManager::currentScheme();
    TRValueWriteBack edit;
    edit.apply = [&] { showable->setShowOnMap(on); };
    edit.revert = [&] { showable->setShowOnMap(!on); };
    // The title colour follows the item's state together with the switch, so a refused write turns
    // back both.
    edit.refresh = [&] {
        const bool shown = showable->isShowOnMap();
        cell.setOn(shown);
        if (platform::Label* title = cell.textLabel())
            title->setTextColor(shown ? scheme.cellTitleShowOnMapColor()
                                      : scheme.cellDefaultTitleColor());
    };
    // An item only in memory leaves the write unset; the change then lives on the object alone.
    // The write captures the item and the flag by value and does not depend on this function's
    // locals.
    if (item->isInDB())
        edit.write = [item, on](KSError* error) {
            return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.updateShowOnMapOfItem(on, item, e);
            });
        };
    edit.announce = [&] {
        screen.handleDidEditItemAndNotifyMapWithOperation(
            showable->isShowOnMap() ? TROnMapOperationShow : TROnMapOperationHide);
    };
    edit.failureLog = "Can not update show on map of item";
    TRDetailWriteBackValue(screen, edit);
}

// Works without the write-back: the flag is set on the item and the map is told straight away. The
// item may not take the requested value, so its state is read back at the end and the switch is
// moved only if the two differ.
void switchRowsIndicator(Screen& screen, TRSwitchCell& cell, bool on) {
    auto* indicator = dynamic_cast<TRIndicatorSupportItem*>(screen.item().get());
    if (!KSExpect(indicator != nullptr))
        return;
    indicator->setIndicatorEnable(on);
    screen.handleDidEditItemAndNotifyMapWithOperation(TROnMapOperationIndicatorChanged);
    if (indicator->isIndicatorEnable() != on)
        cell.setOn(indicator->isIndicatorEnable());
}

void switchRowsWorkingFolder(Screen& screen, bool on) {
    auto category = std::dynamic_pointer_cast<TRUserCategory>(screen.item());
    if (!KSExpect(category != nullptr))
        return;
    // There is no "no working folder" state: switching the option off makes the user's root
    // category the working one.
    TRConfigurationsDAO::sharedDAO().setWorkingCategory(on ? category
                                                           : TRUserCategory::userRootCategory());
}

// ---- Arrival reminder ----

std::optional<platform::IndexPath> switchRowsReminderIndexPath(const Screen& screen) {
    // The row number is the position of the reminder in the parameter list, so the section must
    // show its rows in exactly that order. Without a reminder in the list there is no path, and
    // both callers do nothing.
    const auto& parameters = screen.parameters();
    auto found = std::find(parameters.begin(), parameters.end(), TRDetailCellIDReminder);
    if (found == parameters.end())
        return std::nullopt;
    return platform::IndexPath::indexPathForRowInSection(int64_t(found - parameters.begin()),
                                                         TRDetailInfoSectionParameters);
}

void switchRowsReloadReminder(Screen& screen) {
    auto indexPath = switchRowsReminderIndexPath(screen);
    if (indexPath && screen.tableView())
        screen.tableView()->reloadRowsAtIndexPathsWithRowAnimation(
            {*indexPath}, platform::TableViewRowAnimation::None);
}

// The opened reminder shows whole when the row sits too low in the screen.
void switchRowsRevealReminder(Screen& screen) {
    auto indexPath = switchRowsReminderIndexPath(screen);
    platform::TableView* table = screen.tableView();
    if (!indexPath || !table || !screen.isViewLoaded())
        return;
    // The height is asked for as if the reminder were enabled, so the check does not depend on the
    // height the table currently has for the row.
    const double openHeight = TRRemindInfoCell::cellHeightForRemindEnabledWithRemindDisabledHeight(
        true, kSwitchRowsRowHeight);
    // The row is converted into the coordinates of the screen's view, which takes the scroll
    // position into account and makes it comparable with the view's bounds.
    const platform::Rect row =
        table->convertRectToView(table->rectForRowAtIndexPath(*indexPath), screen.view().get());
    const platform::Rect content = screen.view()->bounds();
    // Measures the space from the top of the row to the bottom of the view. With a view 800 high
    // starting at 0 and a row at 700, 100 is left; if the opened row needs 150, the table scrolls
    // until the row's bottom edge is in view.
    if (content.y + content.height - row.y < openHeight)
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            *indexPath, platform::TableViewScrollPosition::Bottom, true);
}

// The desktop asks nobody; on a system that asks, a first reminder asks
// for alerts and sounds, and a refusal points the user to the settings.
void switchRowsCheckNotificationPermission(Screen& screen) {
    // The answer arrives through a callback, possibly after the user has left the screen. The weak
    // pointer neither keeps the screen alive for it nor leaves it dangling.
    std::weak_ptr<Screen> weak = switchRowsWeak(screen);
    auto& center = platform::UserNotificationCenter::current();
    center.getNotificationSettingsWithCompletionHandler(
        [weak](platform::NotificationAuthorizationStatus status) {
            if (status == platform::NotificationAuthorizationStatus::NotDetermined) {
                // No handler is passed, so the answer to this first prompt is not followed up
                // here. If the user declines, the denied branch shows the alert the next time a
                // reminder is switched on.
                platform::UserNotificationCenter::current()
                    .requestAuthorizationWithOptionsCompletionHandler(
                        platform::NotificationAuthorizationOptionAlert |
                            platform::NotificationAuthorizationOptionSound,
                        nullptr);
            } else if (status == platform::NotificationAuthorizationStatus::Denied) {
                // The alert is user interface work, so it moves to the main queue, and the screen
                // is locked only there, at the moment it is needed.
                platform::DispatchQueue::main()->async([weak] {
                    if (auto self = weak.lock())
                        self->showGotoTervioSettingAlertWithTitleMessage(
                            switchRowsLocalized("Placemark_Arrival_Notification_Auth_Denied_TT"),
                            switchRowsLocalized("Placemark_Arrival_Notification_Auth_Denied_MSG"));
                });
            }
        });
}

// Turns the reminder on or off, choosing a starting range when it goes on. What is stored is the
// remind distance as the item reports it after apply. The repeat switch and the range slider have
// their own handlers further down.
void switchRowsReminder(Screen& screen, TRSwitchCell& cell, bool on) {
    auto* remind = dynamic_cast<TRRemindSupportItem*>(screen.item().get());
    if (!KSExpect(remind != nullptr))
        return;
    // The old values are taken before apply runs, because switching on may overwrite both the
    // range and the leaving flag and revert needs them.
    const int64_t rangeBefore = remind->remindRangeInMeter();
    const bool leavingBefore = remind->isRemindForLeaving();
    const int64_t lastRange = screen.tmpLastValidRemindRange();
    TRValueWriteBack edit;
    edit.apply = [&] {
        // Switching off stops after this call. Switching on also resets the reminder to arrival
        // and then tries the last range chosen on this screen: 50 and 5000 are accepted, while 49
        // or 5001 leaves the item's own range as it is.
        remind->setRemindEnable(on);
        if (!on)
            return;
        remind->setRemindForLeaving(false);
        if (lastRange >= kSwitchRowsMinRemindRange && lastRange <= kSwitchRowsMaxRemindRange)
            remind->setRemindRangeInMeter(lastRange);
    };
    edit.revert = [&] {
        remind->setRemindRangeInMeter(rangeBefore);
        remind->setRemindForLeaving(leavingBefore);
    };
    edit.refresh = [&] {
        // The range and repeat controls are filled only when the cell really is a reminder cell
        // and the reminder is enabled; otherwise there is nothing to update.
        if (auto* reminder = dynamic_cast<TRRemindInfoCell*>(&cell);
            reminder && remind->isRemindEnable())
            reminder->setRangeInmeterRepeat(float(remind->remindRangeInMeter()),
                                            remind->isRemindRepeatEnable());
    };
    edit.write = switchRowsWrite(screen.item(), true, [remind](TRUserDataDAO& dao, uint64_t id) {
        return dao.updateItemOfIDRemindDistance(id, remind->remindRangeInMeter());
    });
    edit.announce = [&] {
        // The row is reloaded before it is revealed, so that the table scrolls to the opened row.
        // Permission is looked at last and only when the item reports the reminder as enabled, so
        // switching off never prompts.
        switchRowsReloadReminder(screen);
        if (on)
            switchRowsRevealReminder(screen);
        screen.handleDidEditItemAndNotifyMapWithOperation(TROnMapOperationReminderChanged);
        if (remind->isRemindEnable())
            switchRowsCheckNotificationPermission(screen);
    };
    edit.failureLog = "Can not update remind distance of item";
    // Refresh above sets range and repeat but not the switch itself, so after a refused write the
    // row is reloaded to show the item's restored state.
    if (!TRDetailWriteBackValue(screen, edit))
        switchRowsReloadReminder(screen);
}

} // namespace

void TRDetailInfoViewController::switchCellDidChange(TRSwitchCell& cell) {
    // The handlers below rely on this check and use the item without testing it for null again.
    if (!item_)
        return;
    // The cell has already taken its new state when this is called, so the value is what the user
    // asks for, not what the item holds. Handlers that refuse must move the switch back
    // themselves.
    const bool on = cell.isOn();
    switch (cell.switchCellID()) {
    case TRDetailCellIDAllowSelection:
    case TRDetailCellIDNeatCallout:
        switchRowsMapItemFlag(*this, cell, on);
        break;
    case TRDetailCellIDShapeBounds:
    case TRDetailCellIDShowFromNearbyLevels:
    case TRDetailCellIDOfflineMode:
    case TRDetailCellIDInvertY:
        switchRowsTiledMapOption(*this, cell.switchCellID(), on);
        break;
    case TRDetailCellIDShowOnMap:
        switchRowsShowOnMap(*this, cell, on);
        break;
    case TRDetailCellIDIndicator:
        switchRowsIndicator(*this, cell, on);
        break;
    case TRDetailCellIDReminder:
        switchRowsReminder(*this, cell, on);
        break;
    case TRDetailCellIDWorkingFolder:
        switchRowsWorkingFolder(*this, on);
        break;
    default:
        break;
    }
}

void TRDetailInfoViewController::cellDidChangeSwitchOfRepeat(TRRemindInfoCell& cell) {
    // Being a map item is required as well as supporting reminders, because the repeat setting is
    // stored through the display mode, which only a TRMapItem has.
    auto placemark = std::dynamic_pointer_cast<TRMapItem>(item_);
    auto* remind = dynamic_cast<TRRemindSupportItem*>(item_.get());
    if (!KSExpect(placemark && remind))
        return;
    const bool repeat = cell.enableRepeat();
    const bool repeatBefore = remind->isRemindRepeatEnable();
    const bool leavingBefore = remind->isRemindForLeaving();
    TRValueWriteBack edit;
    edit.apply = [&] {
        remind->setRemindRepeatEnable(repeat);
        // A reminder for leaving is kept only together with repeat. Example: with both on,
        // switching repeat off clears both, and a refused write restores both from the values
        // saved above.
        if (remind->isRemindForLeaving() && !repeat)
            remind->setRemindForLeaving(false);
    };
    edit.revert = [&] {
        remind->setRemindRepeatEnable(repeatBefore);
        remind->setRemindForLeaving(leavingBefore);
    };
    edit.write = switchRowsWriteDisplayMode(item_, true);
    edit.announce = [this] {
        handleDidEditItemAndNotifyMapWithOperation(TROnMapOperationReminderChanged);
    };
    edit.failureLog = "Can not update remind repeat of item";
    if (!TRDetailWriteBackValue(*this, edit))
        switchRowsReloadReminder(*this);
}

void TRDetailInfoViewController::cellDidChangeRangeOfRemind(TRRemindInfoCell& cell) {
    auto* remind = dynamic_cast<TRRemindSupportItem*>(item_.get());
    if (!KSExpect(remind != nullptr))
        return;
    // Fractions of a metre from the slider are cut off, not rounded: 149.9 becomes 149.
    const auto range = int64_t(std::trunc(double(cell.rangeInmeter())));
    const int64_t rangeBefore = remind->remindRangeInMeter();
    const int64_t lastBefore = tmpLastValidRemindRange_;
    TRValueWriteBack edit;
    edit.apply = [&] {
        remind->setRemindRangeInMeter(range);
        // Remembers the range as the item reports it after the set, not the raw slider value.
        // switchRowsReminder offers this number again the next time the reminder is switched on.
        tmpLastValidRemindRange_ = remind->remindRangeInMeter();
    };
    // The item and the remembered range go back together. Otherwise a range the store refused
    // could return when the reminder is next switched on.
    edit.revert = [&] {
        remind->setRemindRangeInMeter(rangeBefore);
        tmpLastValidRemindRange_ = lastBefore;
    };
    edit.write = switchRowsWrite(item_, false, [remind](TRUserDataDAO& dao, uint64_t id) {
        return dao.updateItemOfIDRemindDistance(id, remind->remindRangeInMeter());
    });
    edit.announce = [this] {
        handleDidEditItemAndNotifyMapWithOperation(TROnMapOperationReminderChanged);
    };
    edit.failureLog = "Can not update remind distance of item";
    // There is no refresh step in this edit, so reloading the row is what puts the slider back
    // after a refusal.
    if (!TRDetailWriteBackValue(*this, edit))
        switchRowsReloadReminder(*this);
}
