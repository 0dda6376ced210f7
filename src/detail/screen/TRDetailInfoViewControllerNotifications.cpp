/*
 * Sends and follows data-change notifications for the item of a detail screen. After an edit here,
 * onMapOperationForEditNotifyingMap chooses what the map is asked to do, and the posting methods
 * send it along with the item ids. In the other direction the handlers compare the ids they
 * receive with those of the item, its class, its parent and its sub-items, and then read again,
 * reload rows or close the screen. item_ and subitems_ are the state they share. The edit, delete
 * and icon handlers pass over notifications the screen sent itself.
 */
#include <vector>

#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapShape.h"
#include "model/store/TRDataChangeNotifications.h"
#include "model/style/TRFeatureStyle.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"

// What the detail screen tells the rest of the program after its edits, and
// how it follows the changes others make while it is open.

namespace {

using DetailRowAnimation = platform::TableViewRowAnimation;

// The index set under the key; null when it is missing or of another kind.
const platform::IndexSet* detailNotificationIDs(const platform::Notification& n, const char* key) {
    auto entry = n.userInfo.find(key);
    if (entry == n.userInfo.end() || !entry->second.isIndexSet())
        return nullptr;
    return &entry->second.indexSet();
}

// The item must be a map item, support being shown and have the flag on; failing one of these it
// counts as not shown.
bool detailItemIsShownOnMap(const TRItem& item) {
    const auto* showable = dynamic_cast<const TRShowOnMapSupportItem*>(&item);
    return showable && dynamic_cast<const TRMapItem*>(&item) && showable->isShowOnMap();
}

// The place icon of a style dictionary, 0 when it has none.
uint64_t detailPlaceIconOf(const TRStyleDictionary& styles) {
    if (!styles.count(TRFeatureStyleIDPlaceIcon))
        return 0;
    return styles.imageIDStyleForID(TRFeatureStyleIDPlaceIcon);
}

// An icon id of 0 means the style has none, so it never matches, even if the set holds a 0.
bool detailUsesIconIn(const TRStyleDictionary& styles, const platform::IndexSet& iconIDs) {
    const uint64_t iconID = detailPlaceIconOf(styles);
    return iconID != 0 && iconIDs.count(iconID);
}

// Drops the place icon when it is one of the deleted; YES when dropped.
bool detailDropDeletedIcon(TRStyleDictionary& styles, const platform::IndexSet& iconIDs) {
    if (!detailUsesIconIn(styles, iconIDs))
        return false;
    styles.erase(TRFeatureStyleIDPlaceIcon);
    return true;
}

} // namespace

// ---- Posting ----

uint32_t TRDetailInfoViewController::onMapOperationForEditNotifyingMap(bool notifyMap) const {
    // The order of the checks decides. A direction step gets the panel refresh even with notifyMap
    // true, and a layer member gets the reload even with notifyMap false. For the rest the map
    // reloads only if the caller asks for it and the item is shown.
    if (dynamic_cast<const TRMapDirectionStepAnnotation*>(item_.get()))
        return TROnMapOperationRefreshInfoPanel;
    // A layer member is drawn by its layer, which redraws whatever is asked.
    if (dynamic_cast<const TRMapGISLayer*>(parentItem_.get()))
        return TROnMapOperationReload;
    if (notifyMap && item_ && detailItemIsShownOnMap(*item_))
        return TROnMapOperationReload;
    return TROnMapOperationRefreshInfoPanel;
}

// A stored item is announced by its id. An unstored one has no id to send, so only a control point
// is announced, through its target item; other unstored items post nothing.
void TRDetailInfoViewController::handleDidEditItemAndNotifyMapIfNecessary(bool notifyMap) {
    if (!item_)
        return;
    if (item_->isInDB()) {
        // Worked out once from this item and used again for the items that refer to it, whether or
        // not those are on the map themselves.
        const uint32_t operation = onMapOperationForEditNotifyingMap(notifyMap);
        postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
            platform::IndexSet{item_->itemID()}, item_, {}, operation);
        // Items that refer to this one show something of it.
        if (referByItemOfIDs_ && !referByItemOfIDs_->empty())
            postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
                *referByItemOfIDs_, nullptr, {}, operation);
        return;
    }
    if (auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item_)) {
        if (auto target = point->targetItem())
            postNotificationForDidEditItemWithControlPoint(target, point);
    }
}

// Posts the operation exactly as given, for callers that have already decided what the map has to
// do.
void TRDetailInfoViewController::handleDidEditItemAndNotifyMapWithOperation(uint32_t operation) {
    if (!item_)
        return;
    postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
        platform::IndexSet{item_->itemID()}, item_, {}, operation);
}

// Only a shape that supports render share and is on the map leads to a post; for other items the
// call does nothing.
void TRDetailInfoViewController::handleWillEditRenderShareItem() {
    auto shape = std::dynamic_pointer_cast<TRMapShape>(item_);
    if (!shape || !shape->supportRenderShare() || !detailItemIsShownOnMap(*shape))
        return;
    handleDidEditItemAndNotifyMapWithOperation(TROnMapOperationReload);
}

// Reached from enterEditModeStoringItem when saving gave another object than the one shown. The
// new item is announced as an import under the parent's id, or under 0 without a parent.
void TRDetailInfoViewController::handleDidReplaceWithItem(const ItemPtr& oldItem,
                                                          const ItemPtr& newItem) {
    (void)oldItem;
    postNotificationForDidImportItemCategoryIDTryToShow(
        newItem, parentItem_ ? parentItem_->itemID() : 0, true);
}

void TRDetailInfoViewController::handleDidSelectItem(const ItemPtr& item) {
    if (auto listener = delegate())
        listener->detailVCDidSelectItem(selfAs<TRDetailInfoViewController>(), item);
}

// ---- Observing ----

uint32_t TRDetailInfoViewController::implementedDataNotificationHandlers() const {
    // The flags name the four handlers for edited and deleted items and icons. Unit, coordinate
    // and arrival changes are not among them; startObserveDefaultNotifications adds those itself.
    return TRHandlesDidEditItem | TRHandlesDidDeleteItem | TRHandlesDidEditIcons |
           TRHandlesDidDeleteIcons;
}

void TRDetailInfoViewController::startObserveDefaultNotifications() {
    TRBasicTableViewController::startObserveDefaultNotifications();
    // Owned like the base set, so stopping removes them together. Made while
    // the screen is constructed (no shared pointer to it yet); the screen
    // stops observing in its destructor.
    TRDetailInfoViewController* self = this;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        TRUnitChangeNotification, nullptr,
        [self](const platform::Notification& n) { self->handleUnitDidChangeNotification(n); },
        notificationSender());
    center.addObserver(
        TRItemCoordsChangeNotification, nullptr,
        [self](const platform::Notification& n) {
            self->handleCoordinateDataChangeNotification(n);
        },
        notificationSender());
    center.addObserver(
        TRArrivalDistanceNotification, nullptr,
        [self](const platform::Notification& n) {
            self->handleDistanceArrivalChangeNotification(n);
        },
        notificationSender());
}

void TRDetailInfoViewController::stopObserveDefaultNotifications() {
    TRBasicTableViewController::stopObserveDefaultNotifications();
}

// Only the first match is acted on: the item or its class, then the parent, then the sub-items. If
// item 5 under parent 9 is shown and the ids are 5 and 9, the item is read again and the parent
// branch does not run.
void TRDetailInfoViewController::handleDidEditItemNotification(const platform::Notification& n) {
    if (!isViewLoaded() || isOwnNotification(n))
        return;
    const ItemPtr keyItem = TRNotificationItem(n, TRNotificationKeyItem);
    if (std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(keyItem)) {
        setItem(keyItem);
        return;
    }
    const platform::IndexSet* itemIDs = detailNotificationIDs(n, TRNotificationKeyItemIDs);
    if (!itemIDs || !item_)
        return;
    const uint64_t itemID = item_->itemID();
    // Missing class and parent give 0, as does an unstored item, and the tests below leave 0 out
    // so that absent things cannot match.
    const uint64_t classID = associatedFeatureClass_ ? associatedFeatureClass_->itemID() : 0;
    const uint64_t parentID = parentItem_ ? parentItem_->itemID() : 0;
    if ((classID != 0 && itemIDs->count(classID)) || (itemID != 0 && itemIDs->count(itemID))) {
        // A change of the class also reads the item again, not the class alone, and setItem then
        // refreshes the screen from that one result.
        ItemPtr reread;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { reread = dao.itemOfIDWithDetail(itemID, true, nullptr); });
        // A read that finds nothing leaves the screen as it is rather than
        // blank: a delete notification closes it if the item went.
        if (reread)
            setItem(reread);
        else
            KSLogError("Detail screen: item %lu edited elsewhere could not be read again", itemID);
        return;
    }
    if (parentID != 0 && itemIDs->count(parentID)) {
        // Only the parent has changed, so it alone is read, without detail, and the item on the
        // screen stays the same object.
        ItemPtr parent;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { parent = dao.parentOfItemIDWithDetail(itemID, false); });
        setItemParentRefreshUI(parent, true);
        return;
    }
    replaceEditedSubitems(*itemIDs, keyItem);
}

// Swaps edited sub-items in place, so the number and order of rows stay the same and reloading the
// changed rows is enough. With sub-items 4, 8 and 15, ids 8 and 15 and key item 8, row 1 takes the
// key item, row 2 is read from the store, and row 0 is untouched.
void TRDetailInfoViewController::replaceEditedSubitems(const platform::IndexSet& itemIDs,
                                                       const ItemPtr& keyItem) {
    if (!subitems_)
        return;
    std::vector<platform::IndexPath> paths;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (size_t i = 0; i < subitems_->size(); ++i) {
            const ItemPtr& subitem = (*subitems_)[i];
            if (!subitem || !itemIDs.count(subitem->itemID()))
                continue;
            ItemPtr replacement = keyItem && keyItem->itemID() == subitem->itemID()
                                      ? keyItem
                                      : dao.itemOfIDWithDetail(subitem->itemID(), true, nullptr);
            // A sub-item that cannot be read keeps its present object and row; if it was deleted,
            // the delete notification removes it.
            if (!replacement)
                continue;
            (*subitems_)[i] = replacement;
            paths.push_back(platform::IndexPath{TRDetailInfoSectionSubItems, int64_t(i)});
        }
    });
    if (!paths.empty() && tableView())
        tableView()->reloadRowsAtIndexPathsWithRowAnimation(paths, DetailRowAnimation::Fade);
}

// Closes the screen when its item or its parent was deleted, and otherwise drops the deleted
// sub-items. Own notifications are sorted out before the loaded view is expected, so they do not
// trip that check.
void TRDetailInfoViewController::handleDidDeleteItemNotification(const platform::Notification& n) {
    if (isOwnNotification(n))
        return;
    if (!KSExpect(isViewLoaded()))
        return;
    const platform::IndexSet* itemIDs = detailNotificationIDs(n, TRNotificationKeyItemIDs);
    if (!itemIDs || !item_)
        return;
    const uint64_t itemID = item_->itemID();
    const uint64_t parentID = parentItem_ ? parentItem_->itemID() : 0;
    if ((itemID != 0 && itemIDs->count(itemID)) || (parentID != 0 && itemIDs->count(parentID))) {
        popViewControllerAnimated(true);
        return;
    }
    if (!subitems_)
        return;
    std::vector<platform::IndexPath> paths;
    std::vector<ItemPtr> kept;
    // Row numbers are taken from the list as it was before the removal. Sub-items 3, 0, 7 and 9
    // with ids 3 and 9 deleted give rows 0 and 3, and the list keeps 0 and 7; an unstored sub-item
    // always stays.
    for (size_t i = 0; i < subitems_->size(); ++i) {
        const ItemPtr& subitem = (*subitems_)[i];
        if (subitem && subitem->itemID() != 0 && itemIDs->count(subitem->itemID()))
            paths.push_back(platform::IndexPath{TRDetailInfoSectionSubItems, int64_t(i)});
        else
            kept.push_back(subitem);
    }
    if (paths.empty())
        return;
    *subitems_ = std::move(kept);
    // The list is already the shorter one here, so the table finds the row count it expects once
    // these rows are gone.
    if (tableView())
        tableView()->deleteRowsAtIndexPathsWithRowAnimation(paths, DetailRowAnimation::Fade);
}

// ---- Icons edited or deleted elsewhere ----

bool TRDetailInfoViewController::followsIconNotification(const platform::Notification& n) const {
    // The shared test of both icon handlers. It passes only with a loaded view, a stored item, a
    // foreign notification and at least one icon id.
    if (!isViewLoaded() || isOwnNotification(n) || !item_ || !item_->isInDB())
        return false;
    const platform::IndexSet* iconIDs = detailNotificationIDs(n, TRNotificationKeyIconIDs);
    if (!iconIDs || iconIDs->empty())
        return false;
    // A layer member with a class is drawn by the class's styles, which the
    // layer keeps; its own icon ids mean nothing here.
    const auto* member = dynamic_cast<const TRGISLayerSupportItem*>(item_.get());
    return !(member && member->GISLayerID() != 0 && associatedFeatureClass_);
}

void TRDetailInfoViewController::handleDidEditIconsNotification(const platform::Notification& n) {
    if (!followsIconNotification(n))
        return;
    // The pointer can be followed without a check because followsIconNotification has just found
    // this set and seen that it is not empty. The delete handler relies on the same.
    const platform::IndexSet& iconIDs = *detailNotificationIDs(n, TRNotificationKeyIconIDs);
    // A class can use an icon in its base styles and in its rules. The rules are the sub-items of
    // the class screen, so a hit there reloads that section.
    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
        std::vector<int64_t> sections;
        if (detailUsesIconIn(featureClass->baseStyleValues(), iconIDs))
            sections.push_back(TRDetailInfoSectionStyles);
        for (const auto& rule : featureClass->rules()) {
            if (rule && detailUsesIconIn(rule->styleValues(), iconIDs)) {
                // One rule is enough, as the section is reloaded whole.
                sections.push_back(TRDetailInfoSectionSubItems);
                break;
            }
        }
        reloadSectionsForIconChanges(sections, DetailRowAnimation::None);
        return;
    }
    if (auto rule = std::dynamic_pointer_cast<TRUserFeatureClassRule>(item_)) {
        if (detailUsesIconIn(rule->styleValues(), iconIDs))
            reloadSectionsForIconChanges({TRDetailInfoSectionStyles}, DetailRowAnimation::Fade);
        return;
    }
    if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_)) {
        if (iconIDs.count(placemark->mapIconID()))
            setItemIcon();
        return;
    }
    // Other kinds of item have their icon id looked up in the store, between lock and unlock.
    // Without a shared DAO it stays 0.
    uint64_t iconID = 0;
    if (auto dao = TRUserDataDAO::sharedDAO()) {
        dao->lockForAccess();
        iconID = dao->iconIDOfItemID(item_->itemID());
        dao->unlockForAccess();
    }
    if (iconIDs.count(iconID))
        setItemIcon();
}

void TRDetailInfoViewController::handleDidDeleteIconsNotification(const platform::Notification& n) {
    if (!followsIconNotification(n))
        return;
    // In memory only: the screen that deleted the icons changed the store.
    const platform::IndexSet& iconIDs = *detailNotificationIDs(n, TRNotificationKeyIconIDs);
    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_)) {
        // The class's own icon is apart from the place icons in its styles, so it is cleared and
        // redrawn even when no style used a deleted icon.
        if (iconIDs.count(featureClass->iconID())) {
            featureClass->setIconID(0);
            setItemIcon();
        }
        std::vector<int64_t> sections;
        if (detailDropDeletedIcon(featureClass->baseStyleValues(), iconIDs))
            sections.push_back(TRDetailInfoSectionStyles);
        bool rulesChanged = false;
        // The drop stands before the || so that it runs for each rule. If two rules use deleted
        // icon 12, the other order would stop at the first and leave the icon in the second.
        for (const auto& rule : featureClass->rules())
            rulesChanged =
                (rule && detailDropDeletedIcon(rule->styleValues(), iconIDs)) || rulesChanged;
        if (rulesChanged)
            sections.push_back(TRDetailInfoSectionSubItems);
        reloadSectionsForIconChanges(sections, DetailRowAnimation::None);
        return;
    }
    if (auto rule = std::dynamic_pointer_cast<TRUserFeatureClassRule>(item_)) {
        if (detailDropDeletedIcon(rule->styleValues(), iconIDs))
            reloadSectionsForIconChanges({TRDetailInfoSectionStyles}, DetailRowAnimation::Fade);
        return;
    }
    if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_)) {
        // The id is cleared before the icon is drawn again, so setItemIcon no longer finds the
        // deleted one on the placemark.
        if (iconIDs.count(placemark->mapIconID())) {
            placemark->setMapIconID(0);
            setItemIcon();
        }
        return;
    }
    // The remembered id is compared, not the store's: the store has been changed by now and may no
    // longer name the deleted icon for this item.
    if (iconIDs.count(lastIconID_))
        setItemIcon();
}

// An empty list means that no style used the icons, and nothing is redrawn. Otherwise the item's
// icon is set again along with the sections, even when there is no table.
void TRDetailInfoViewController::reloadSectionsForIconChanges(
    const std::vector<int64_t>& sections, platform::TableViewRowAnimation animation) {
    if (sections.empty())
        return;
    if (tableView())
        tableView()->reloadSectionsWithRowAnimation(sections, animation);
    setItemIcon();
}

// ---- Changes of the map and the settings ----

void TRDetailInfoViewController::handleCoordinateDataChangeNotification(
    const platform::Notification& n) {
    auto mapItem =
        std::dynamic_pointer_cast<TRMapItem>(TRNotificationItem(n, TRNotificationKeyItem));
    if (!mapItem)
        return;
    // A move of the user's position concerns the screen whatever item it shows, so it is handled
    // before the comparison with the item.
    if (std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(mapItem)) {
        handleUserLocationChanges();
        return;
    }
    // Compared with isEqual and not by pointer, so another object that stands for the same item
    // counts too.
    if (!mapItem->isEqual(item_.get()))
        return;
    // A shape goes through its general change handler, while an annotation has a single point, so
    // only its recorded coordinate is passed on.
    if (std::dynamic_pointer_cast<TRMapShape>(mapItem))
        handleStaticChangesForItem(mapItem);
    else if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(mapItem))
        updateItemCoordinateRefreshUI(annotation->recordCoordinate(), true);
}

void TRDetailInfoViewController::handleDistanceArrivalChangeNotification(
    const platform::Notification& n) {
    auto item = TRNotificationItem(n, TRNotificationKeyItem);
    // The item must be an annotation and support reminders as well; arrival changes of other items
    // are dropped.
    if (std::dynamic_pointer_cast<TRMapAnnotation>(item) &&
        std::dynamic_pointer_cast<TRRemindSupportItem>(item))
        handleArrivalNotificationChangesOfItem(item);
}

void TRDetailInfoViewController::handleUnitDidChangeNotification(const platform::Notification& n) {
    (void)n;
    // Before the view is loaded there is nothing on the screen to refresh.
    if (isViewLoaded())
        setItemInformationsAndRefreshUI(true);
}
