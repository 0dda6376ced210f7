// The edit and more menus of a selected item: the overlay lists the entry
// IDs an item gets, and each becomes a menu row here, or nothing when the
// item is not of the entry's kind. The rows that change stored items write
// them in one transaction and touch the map and the notifications only once
// it has committed.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/TRToolOperation.h"
#include "detail/input/TRInputSnapPanelViewControllers.h"
#include "detail/properties/TRBulkSetPropertyValuesPanelViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/values/KSColor.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/search/TRNavigationHandOff.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TROnMapRotateEditor.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/mapitems/TRSaveMapItem.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

using ItemMenuWeakMain = std::weak_ptr<TRMainViewController>;
using ItemMenuMain = std::shared_ptr<TRMainViewController>;
using ItemMenuAction = std::function<void(const ItemMenuMain& main, KSSimpleCell& cell)>;

// Links of this type run along a line; reversing the line turns them round.
constexpr uint32_t kItemMenuLineLinkType = 1;
// The width the new area gets in itemMenuPolygonFromPath; the source line's width is not taken
// over.
constexpr double kItemMenuPolygonLineWidth = 1.0;
// Goes into the top byte of the fill colour, where 30 is 0x1E.
constexpr uint8_t kItemMenuPolygonFillAlpha = 30;

// Builds a row whose tap runs the action with a strong reference to the main screen, held for the
// length of the action. The row itself holds the screen weakly, so an open menu does not keep it
// alive, and a tap after it has gone does nothing.
std::shared_ptr<TRShadowMenuCell> itemMenuRow(const ItemMenuWeakMain& weak, const char* titleKey,
                                              const char* icon, ItemMenuAction action) {
    return TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        TRMainLocalizedString(titleKey), std::string(icon), nullptr,
        [weak, action = std::move(action)](KSSimpleCell& cell, bool*, KSSimpleCellCheckAction*) {
            if (auto self = weak.lock())
                action(self, cell);
        });
}

// A change the store refused is told, not only logged: the menu has gone,
// and on the map an undivided or unturned line, or a missing copy over its
// original, looks much like the change done.
void itemMenuShowStoreFailure(const ItemMenuMain& main) {
    main->showAlertWithTitleMessage(TRMainLocalizedString("Common_Error_TT"),
                                    TRMainLocalizedString("Common_Error_MSG"));
}

// The category that new shapes go into: the preferred one if there is one, otherwise the user's
// root.
uint64_t itemMenuCategoryID(const ItemMenuMain& main) {
    auto category = main->preferCategoryForSave();
    return category ? category->itemID() : TRUserCategoryIDUserRoot;
}

// ---- Entry 4: drag on the map ----

bool itemMenuIsGISLayerMember(const std::shared_ptr<TRMapItem>& item) {
    // Asks for the interface on the plain pointer, as nothing is kept. A missing item or one
    // without the interface is no member, and neither is one whose layer ID is 0.
    auto member = dynamic_cast<const TRGISLayerSupportItem*>(item.get());
    return member && member->GISLayerID() != 0;
}

void itemMenuDragOnMap(const ItemMenuMain& main, const std::shared_ptr<TRMapItem>& item) {
    auto map = main->mapViewManager();
    if (!map || !item)
        return;
    // Only items outside a layer are dragged whole. The menu offers this row for a layer's feature
    // only if it is editable, because the way below needs its points.
    if (!itemMenuIsGISLayerMember(item)) {
        map->beginDragItem(item);
        return;
    }
    // A layer's feature is moved through its points: dragging would take it
    // out of the layer's own drawing.
    if (!map->isEditingItem(item))
        map->beginEditItem(item);
    // Comes after editing has begun, so the item is selected as one being edited and the message
    // tells the user to move its points.
    map->selectItemWithMessageAnimated(
        item, TRMainLocalizedString("MapAct_Control_Point_Update_Subtitle_Move"), false);
}

// ---- Entry 7: dividing a line at a control point ----

void itemMenuFinishDividing(const ItemMenuMain& main, const std::shared_ptr<TRMapShape>& target,
                            uint64_t pointIndex, bool summarySubtitle) {
    auto map = main->mapViewManager();
    // Pending edits of a stored line are written before the division, because pointIndex counts
    // the points of the line as edited. An item not in the store has nothing to update and skips
    // this.
    if (target->isInDB())
        main->saveEditedItemToDBAndNotify(target, true);
    // Editing ends before the line is divided, so the map does not go on editing a line that its
    // pieces replace. It stays ended even if the store refuses the division.
    if (map)
        map->stopEditing();
    // Filled by the store inside the transaction below and used after it, for the summaries and
    // the notifications. Room is made for the two parts of one cut.
    TRUserDataDAO::ItemList pieces;
    pieces.reserve(2);
    KSError error;
    // The whole division is one update. If it fails, the user is told and no notification goes
    // out, so the map keeps the undivided line.
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.divideShapeAtPointOfIndexToItems(target, pointIndex, &pieces, e);
        })) {
        KSLogError("Can not divide the line %@ at point %@: %@", target->itemID(), pointIndex,
                   error);
        itemMenuShowStoreFailure(main);
        return;
    }
    uint64_t parentID = 0;
    TRUserDataDAO::accessWithBlock(
        [&](TRUserDataDAO& dao) { parentID = dao.parentIDOfItemID(target->itemID()); });
    // Each piece has its own length and times, so the old line's summary fits neither. Pieces that
    // are not tracks are passed over.
    if (summarySubtitle) {
        for (const auto& piece : pieces) {
            auto track = std::dynamic_pointer_cast<TRMapTrackPath>(piece);
            if (!track)
                continue;
            const std::string summary = TRTrackPathSummaryText(*track);
            bool written = false;
            // Written by itself after the division has been stored. A failure here is logged and
            // does not undo the division.
            TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
                written = dao.updateItemOfIDDescription(track->itemID(), summary);
            });
            if (!written)
                KSLogError("Can not write the summary of the divided track %@", track->itemID());
            track->setSubtitle(summary);
        }
    }
    // The old line is announced as deleted before its pieces arrive, so the listeners do not hold
    // both at once. The pieces go in twice: as the imported items and as the items to show on the
    // map.
    main->postNotificationForDidDeleteItem(target);
    main->postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
        pieces, parentID, {}, {}, {}, {}, pieces, true);
    main->showTipPanelWithTips(TRMainLocalizedString("OnMapEdit_Divide_Tips_Done"));
}

void itemMenuDivideLine(const ItemMenuMain& main, const std::shared_ptr<TRMapControlPoint>& point) {
    // Checked when the row is tapped, since the editing may have changed while the menu was open.
    // The point must belong to the item now being edited, be one of its data points, and lie where
    // the shape allows a cut.
    auto map = main->mapViewManager();
    auto edited = map ? map->currentEditingItem() : nullptr;
    auto target = std::dynamic_pointer_cast<TRMapShape>(edited);
    if (!target || point->targetItem() != edited || !point->isDataPointOfTarget() ||
        !target->supportDividingAtPointOfIndex(point->index()))
        return;
    // A subtitle the recorder wrote is redone for each piece; one the user
    // wrote stays as the division leaves it.
    bool summarySubtitle = false;
    if (auto track = std::dynamic_pointer_cast<TRMapTrackPath>(target)) {
        // Compared before anything changes: the summary is worked out from the whole track and
        // equals the subtitle only while the track is undivided and unedited by the user. A track
        // without a subtitle gets none written.
        auto subtitle = track->subtitle();
        summarySubtitle = subtitle && *subtitle == TRTrackPathSummaryText(*track);
    }
    ItemMenuWeakMain weak = main;
    // The index is taken out now and the alert keeps only that and the line, not the control
    // point, which may go when editing ends.
    const uint64_t pointIndex = point->index();
    // Nothing is changed until the user confirms. The alert holds the main screen weakly, so
    // confirming after it has gone does nothing.
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            TRMainLocalizedString("OnMapEdit_Divide_Alert_Confirm_TT"),
            TRMainLocalizedString("OnMapEdit_Divide_Alert_Confirm_MSG"),
            TRMainLocalizedString("Cancel"),
            TRMainLocalizedString("OnMapEdit_Divide_Alert_Confirm_Divide"),
            [weak, target, pointIndex, summarySubtitle] {
                if (auto self = weak.lock())
                    itemMenuFinishDividing(self, target, pointIndex, summarySubtitle);
            },
            main.get());
}

// ---- Entry 13: reversing a line ----

void itemMenuReverseLine(const ItemMenuMain& main, const std::shared_ptr<TRMapPolyline>& line) {
    std::shared_ptr<TRCoordinateList> reversed;
    // The lock covers only the copying. No return stands between here and unlock, so a line
    // without coordinates also releases it before the method leaves.
    line->lockForReading();
    if (auto list = line->coordinateList())
        reversed = std::make_shared<TRCoordinateList>(*list);
    line->unlock();
    if (!reversed)
        return;
    // Turns the private copy, outside the lock; the line's own list is untouched.
    reversed->reverse();
    // The store is written from a reversed copy: the line on the map turns
    // only once the store has it, so a refused write leaves it as stored.
    auto written = std::make_shared<TRMapPolyline>(reversed);
    // The store finds the row to update by this ID. The carrier has only the ID and the reversed
    // points, which is what updateCoordinatesOfShape is given it for.
    written->setItemID(line->itemID());
    KSError error;
    // Points and links change in one update, so a line is not stored reversed with its links still
    // running the old way. If the points can't be written, the links are not tried, and either
    // failure makes the block return false.
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateCoordinatesOfShape(written) &&
                   dao.reverseLinksWithTypeOfItemID(kItemMenuLineLinkType, line->itemID(), e);
        })) {
        KSLogError("Can not reverse the line %@: %@", line->itemID(), error);
        itemMenuShowStoreFailure(main);
        return;
    }
    // Reached only after the store has accepted the change. The map is then told to reload this
    // line, and has to read the new list, so the notification comes second.
    line->setCoordinateList(reversed);
    main->postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({line->itemID()}, line,
                                                                   TROnMapOperationReload);
}

// ---- Entries 14 and 15: a new line or area from an item ----

void itemMenuStoreNewShape(const ItemMenuMain& main, const std::shared_ptr<TRMapShape>& shape,
                           const char* titlePrefixKey) {
    // Shared end of both ways to make a shape from an item: it is titled, stored, announced and
    // then put on the map selected. The caller must have set its geometry and look already.
    const uint64_t categoryID = itemMenuCategoryID(main);
    KSError error;
    // The title is worked out in the same update that adds the item, so the suggestion and the
    // insertion see the same state of the store.
    if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            shape->setTitle(
                dao.suggestedTitleOfNewItemWithPrefix(TRMainLocalizedString(titlePrefixKey)));
            return dao.addItemToParentOfID(shape, categoryID, e);
        })) {
        KSLogError("Can not store the new shape: %@", error);
        itemMenuShowStoreFailure(main);
        return;
    }
    // Announced without a request to show it, because the call below puts it on the map itself and
    // selects it.
    main->postNotificationForDidImportItemCategoryIDTryToShow(shape, categoryID, false);
    if (auto map = main->mapViewManager())
        map->addItemSelectedAnimated(shape, true, false);
}

void itemMenuPolylineFromRoute(const ItemMenuMain& main,
                               const std::shared_ptr<TRUserDirectionRoute>& route) {
    // A route without coordinates gives no line, and the tap ends quietly.
    auto list = route->coordinateList();
    if (!list)
        return;
    // The points are copied, so editing the new line does not move the route it came from.
    auto line = std::make_shared<TRUserPolyline>(std::make_shared<TRCoordinateList>(*list));
    line->setSubtitle(route->subtitle());
    line->setShowOnMap(true);
    itemMenuStoreNewShape(main, line, "Add_Polyline_Defaule_Title_Prefix");
}

// The line's points closed into a ring: the first point again at the end.
std::shared_ptr<TRCoordinateList> itemMenuClosedRingOfList(const TRCoordinateList& list) {
    // The list must have at least one point and readable coordinates, since front() on an empty
    // vector is undefined. itemMenuPolygonFromPath asks for three points before it calls this.
    const uint32_t count = list.count();
    std::vector<TRLocationCoordinate> coordinates(list.recordCoordinates(),
                                                  list.recordCoordinates() + count);
    // Three points A, B, C become A, B, C, A, which is why the lists below are made with count +
    // 1.
    coordinates.push_back(coordinates.front());
    // The altitudes need the same closing entry as the coordinates. Without it the list would be
    // told to read one altitude more than there are.
    if (list.dimension() & TRCoordinateListDimensionAltitudes) {
        std::vector<float> altitudes(list.altitudes(), list.altitudes() + count);
        altitudes.push_back(altitudes.front());
        return TRCoordinateList::init3DListWithCoordinatesCoordinateTypeAltitudesGeometryTypeCount(
            coordinates.data(), list.recordCoordinateType(), altitudes.data(),
            TRCoordinateListGeometryPolygon, count + 1);
    }
    // The coordinates are used as recorded, not converted, so their type has to go along with
    // them.
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        coordinates.data(), list.recordCoordinateType(), TRCoordinateListGeometryPolygon,
        count + 1);
}

void itemMenuPolygonFromPath(const ItemMenuMain& main, const std::shared_ptr<TRMapPolyline>& line) {
    std::shared_ptr<TRCoordinateList> ring;
    // The ring is built entirely under the lock, because it reads the line's arrays directly.
    line->lockForReading();
    // Fewer than three points enclose no area. No ring is made then, and the method leaves after
    // unlocking without storing anything.
    if (auto list = line->coordinateList(); list && list->count() >= 3 && list->recordCoordinates())
        ring = itemMenuClosedRingOfList(*list);
    line->unlock();
    if (!ring)
        return;
    auto polygon = std::make_shared<TRUserPolygon>(ring);
    polygon->setLineWidth(kItemMenuPolygonLineWidth);
    // A fill below 0xFF000000 keeps its lower three bytes and gets 0x1E as its top byte:
    // 0x80336699 becomes 0x1E336699. A fill with 0xFF on top gives the area no fill.
    const KSColor fill = line->fillColor();
    polygon->setFillColor(fill < 0xFF000000
                              ? (fill & 0x00FFFFFF) | KSColor(kItemMenuPolygonFillAlpha) << 24
                              : KSColorNone);
    polygon->setShowOnMap(true);
    // The area takes over the line's own coordinate; it is not worked out from the ring.
    polygon->setCoordinate(line->coordinate());
    itemMenuStoreNewShape(main, polygon, "Add_Polygon_Defaule_Title_Prefix");
}

// ---- Entries 17 and 18: what lies inside a rectangle ----

void itemMenuConfirmBulkDelete(const ItemMenuMain& main,
                               const std::shared_ptr<TRMapRectangle>& rectangle) {
    // The alert keeps the rectangle, so it is still there at the confirmation even if the map has
    // dropped it. The items inside are looked up only when the deletion runs, not when the
    // question is asked.
    ItemMenuWeakMain weak = main;
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            TRMainLocalizedString("EditTool_BulkDelete_Confirm_Alert_TT"),
            TRMainLocalizedString("EditTool_BulkDelete_Confirm_Alert_MSG"),
            TRMainLocalizedString("No"),
            TRMainLocalizedString("EditTool_BulkDelete_Confirm_Alert_Act"),
            [weak, rectangle] {
                if (auto self = weak.lock())
                    self->bulkDeleteItemsInRectangle(rectangle);
            },
            main.get());
}

void itemMenuShowBulkPropertyValues(const ItemMenuMain& main,
                                    const TRBulkSetPropertyValuesView::Items& items) {
    // Ends the busy screen that itemMenuBulkPropertyValues put up. It comes before both ways out,
    // so neither the alert nor the panel appears beneath it.
    main->hideBusyScreenAnimated(true);
    if (items.empty()) {
        main->showAlertWithTitleMessage(
            TRMainLocalizedString("EditTool_Alert_No_Visible_Feature_TT"),
            TRMainLocalizedString("EditTool_Alert_No_Visible_Feature_MSG"));
        return;
    }
    main->showChildViewControllerAnimatedCompletion(
        std::make_shared<TRBulkSetPropertyValuesPanelViewController>(items), true, nullptr);
}

void itemMenuBulkPropertyValues(const ItemMenuMain& main,
                                const std::shared_ptr<TRMapRectangle>& rectangle) {
    // Put up before the search starts and taken down by itemMenuShowBulkPropertyValues. The two
    // belong together, so a new way out between them must hide it too.
    main->showBusyScreenAnimated(true);
    ItemMenuWeakMain weak = main;
    // The search may take long in a large store, so it runs off the main queue. The rectangle is
    // held by the block until the search is done.
    platform::DispatchQueue::global()->async([weak, rectangle] {
        TRBulkSetPropertyValuesView::Items items;
        // If the store returns no list, items stays empty, which ends in the same alert as a
        // rectangle with nothing in it.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            if (auto inside =
                    dao.allAnalysisMapItemsContainedInRectangleMustBeVisible(rectangle, true))
                items.assign(inside->begin(), inside->end());
        });
        // Views may be touched only on the main queue, so the result goes back there. The list is
        // moved across rather than copied, and is dropped if the main screen has gone.
        platform::DispatchQueue::main()->async([weak, items = std::move(items)] {
            if (auto self = weak.lock())
                itemMenuShowBulkPropertyValues(self, items);
        });
    });
}

// ---- Direction entries ----

void itemMenuRouteWith(const ItemMenuMain& main, const std::shared_ptr<TRMapAnnotation>& place,
                       void (TRSearchDirectionViewController::*put)(
                           const TRSearchDirectionViewController::ConditionObject&)) {
    // The one shared direction screen, which also shows below. The member pointer says which part
    // of the route the place becomes.
    auto search = main->sharedSearchDirectionViewController();
    if (!search)
        return;
    ((*search).*put)(platform::Value::object<TRItem>(place));
    // Shown after the place has been put in. The list is empty because there are no items to
    // focus.
    main->showSharedSearchDirecionViewControllerWithFocusItemsWhenAppear({});
}

void itemMenuStreetView(const ItemMenuMain& main, const std::shared_ptr<TRMapAnnotation>& place) {
    // Passes the navigation controller on as a shared pointer, obtained through its responder.
    // With no navigation controller the call gets null.
    auto* navigation = main->navigationController();
    TRShowStreetViewOfItem(place, navigation
                                      ? std::dynamic_pointer_cast<platform::NavigationController>(
                                            navigation->sharedResponder())
                                      : nullptr);
}

} // namespace

std::shared_ptr<TRShadowMenuCell>
TRMainViewController::toolMenuCellOfIDForMapItem(uint32_t entryID,
                                                 const std::shared_ptr<TRMapItem>& item) {
    // The rows made below hold the screen through this weak pointer, so a cell does not tie the
    // screen to its menu.
    const ItemMenuWeakMain weak = sharedMainController();
    // The item is tried for each kind once, and the cases below test the results. A missing item
    // fails all of these casts, so the rows that need a kind are left out for it.
    auto place = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item);
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
    auto rectangle = std::dynamic_pointer_cast<TRMapRectangle>(item);
    const bool editable = std::dynamic_pointer_cast<TRControlEditableItem>(item) != nullptr;
    switch (entryID) {
    case TRToolMenuItemSeparator:
        return TRShadowMenuCell::seperatorLineCell();
    case TRToolMenuItemAdjustPoints:
        // Whether points can be adjusted depends on the editable interface, not on the item's
        // class, so lines, areas and other items go the same way.
        if (!editable)
            return nullptr;
        return itemMenuRow(weak, "EditTool_Adjust_PointsCoordinate", "featureicon_edit",
                           [item](const ItemMenuMain& main, KSSimpleCell&) {
                               auto map = main->mapViewManager();
                               if (!map)
                                   return;
                               // The selection is cleared before editing begins, so the item's
                               // selected state and its overlay do not linger beside the edit
                               // points.
                               map->deselectAnyItemAnimated(true);
                               map->beginEditItem(item);
                           });
    case TRToolMenuItemHide:
        return itemMenuRow(weak, "EditTool_RemoveMenu_Hide_TT", "featureicon_showonmap",
                           [item](const ItemMenuMain& main, KSSimpleCell&) {
                               main->handleToolOperationForMapItem(TRToolOperationHide, item);
                           });
    case TRToolMenuItemMoveByDistanceAndAngle:
        return itemMenuRow(
            weak, "EditTool_MoveMenu_TT_MoveWithDistanceAndAngle", "featureicon_movebyangle",
            [item](const ItemMenuMain& main, KSSimpleCell&) {
                // The selection goes before the panel comes up, and also when there is no item to
                // move.
                if (auto map = main->mapViewManager())
                    map->deselectAnyItemAnimated(true);
                if (!item)
                    return;
                auto panel = std::make_shared<TRInputMovePanelViewController>(item);
                // The delegate is set before the panel is shown, so its first message already
                // reaches the main screen.
                panel->setDelegate(
                    std::static_pointer_cast<TRInputMovePanelViewControllerDelegate>(main));
                main->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
            });
    case TRToolMenuItemDragOnMap:
        // A layer's feature that is not editable gets no row: itemMenuDragOnMap moves such
        // features through their points, and this one has none to offer.
        if (!item || (itemMenuIsGISLayerMember(item) && !editable))
            return nullptr;
        return itemMenuRow(
            weak, "EditTool_MoveMenu_TT_DragOnMap", "featureicon_dragonmap",
            [item](const ItemMenuMain& main, KSSimpleCell&) { itemMenuDragOnMap(main, item); });
    case TRToolMenuItemRotate: {
        auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
        if (!placemark)
            return nullptr;
        return itemMenuRow(weak, "EditTool_Rotate_TT", "featureicon_rotate",
                           [placemark](const ItemMenuMain& main, KSSimpleCell&) {
                               auto map = main->mapViewManager();
                               // The editor is a view laid over the map, so it needs the map's
                               // container. With no map or no container the tap does nothing.
                               auto container = map ? map->platformContainerView() : nullptr;
                               if (!container)
                                   return;
                               container->showOnMapEditor(
                                   TROnMapEditView::initWithTargetItemDelegate<TROnMapRotateEditor>(
                                       placemark, main.get()));
                           });
    }
    case TRToolMenuItemFastAppend:
        if (!point)
            return nullptr;
        return itemMenuRow(weak, "Tool_Menu_Title_Fast_Append_After", "featureicon_point_fastadd",
                           [point](const ItemMenuMain& main, KSSimpleCell&) {
                               auto map = main->mapViewManager();
                               // Tested at the tap, not when the menu is made. Adding that already
                               // runs after this very point is left as it is rather than started
                               // again.
                               if (!map || map->isFastAddingAfter(point))
                                   return;
                               map->beginFastAddingAfterWithTips(point, true);
                               // The banner reads its text from the map's editing state, so it is
                               // reloaded only after adding has begun.
                               main->reloadEditingTopBannerPanel();
                           });
    case TRToolMenuItemDivideLine:
        if (!point)
            return nullptr;
        // The row appears for any control point. Whether the line can be cut there is decided at
        // the tap, in itemMenuDivideLine.
        return itemMenuRow(
            weak, "Tool_Menu_Title_Divide_Line", "featureicon_line_divide",
            [point](const ItemMenuMain& main, KSSimpleCell&) { itemMenuDivideLine(main, point); });
    case TRToolMenuItemRouteFrom:
    case TRToolMenuItemRoutePassBy:
    case TRToolMenuItemRouteTo: {
        if (!place)
            return nullptr;
        // The three direction entries differ in title, icon and the method that takes the place,
        // so one row description covers them and they share a single action.
        struct RouteRow {
            const char* titleKey;
            const char* icon;
            void (TRSearchDirectionViewController::*put)(
                const TRSearchDirectionViewController::ConditionObject&);
        };
        const RouteRow row = entryID == TRToolMenuItemRouteFrom
                                 ? RouteRow{"Detail_Title_Route_From", "featureicon_nav_from",
                                            &TRSearchDirectionViewController::setStartAnnotation}
                             : entryID == TRToolMenuItemRoutePassBy
                                 ? RouteRow{"Detail_Title_Route_Passby", "featureicon_nav_pass",
                                            &TRSearchDirectionViewController::addPassbyAnnotation}
                                 : RouteRow{"Detail_Title_Route_To", "featureicon_nav_to",
                                            &TRSearchDirectionViewController::setEndAnnotation};
        // The member pointer is copied into the action, since row is gone by the time of the tap.
        return itemMenuRow(weak, row.titleKey, row.icon,
                           [place, put = row.put](const ItemMenuMain& main, KSSimpleCell&) {
                               itemMenuRouteWith(main, place, put);
                           });
    }
    case TRToolMenuItemRouteInOtherApp:
        if (!place)
            return nullptr;
        return itemMenuRow(
            weak, "Detail_Title_Route_To_OtherApp", "featureicon_blank",
            [place](const ItemMenuMain& main, KSSimpleCell& cell) {
                // The tapped cell is passed along as a view, which gives the sheet something to
                // point at. If the cell's responder is no view, the cast gives null.
                TRShowRouteToOtherAppsActionSheet(
                    place, main.get(),
                    std::dynamic_pointer_cast<platform::View>(cell.sharedResponder()));
            });
    case TRToolMenuItemStreetView:
        if (!place)
            return nullptr;
        return itemMenuRow(
            weak, "Detail_Title_StreetView", "featureicon_streetview",
            [place](const ItemMenuMain& main, KSSimpleCell&) { itemMenuStreetView(main, place); });
    case TRToolMenuItemReverse:
        // The cast accepts every kind of polyline, derived classes included, so tracks that are
        // polylines get this row too.
        if (!line)
            return nullptr;
        return itemMenuRow(
            weak, "EditTool_Adjust_Reverse", "featureicon_reverse",
            [line](const ItemMenuMain& main, KSSimpleCell&) { itemMenuReverseLine(main, line); });
    case TRToolMenuItemPolylineFromRoute: {
        auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item);
        if (!route)
            return nullptr;
        return itemMenuRow(weak, "EditTool_Adjust_PolylineFromDirectionRoute",
                           "featureicon_add_polyline",
                           [route](const ItemMenuMain& main, KSSimpleCell&) {
                               itemMenuPolylineFromRoute(main, route);
                           });
    }
    case TRToolMenuItemPolygonFromPath:
        // The number of points is not looked at here. A line with fewer than three still gets the
        // row, and the tap then makes nothing.
        if (!line)
            return nullptr;
        return itemMenuRow(weak, "EditTool_Adjust_PolygonFromPath", "featureicon_add_polygon",
                           [line](const ItemMenuMain& main, KSSimpleCell&) {
                               itemMenuPolygonFromPath(main, line);
                           });
    case TRToolMenuItemInputSize:
        if (!rectangle)
            return nullptr;
        return itemMenuRow(
            weak, "OMInputSize_Menu_TT", "featureicon_size",
            [rectangle](const ItemMenuMain& main, KSSimpleCell&) {
                auto panel = std::make_shared<TRInputSizePanelViewController>(rectangle);
                // As with the move panel, the main screen is made the delegate before the panel
                // goes up.
                panel->setDelegate(
                    std::static_pointer_cast<TRInputSizePanelViewControllerDelegate>(main));
                main->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
            });
    case TRToolMenuItemBulkDelete:
        if (!rectangle)
            return nullptr;
        return itemMenuRow(weak, "EditTool_BulkDelete_TT", "featureicon_bulkdelete",
                           [rectangle](const ItemMenuMain& main, KSSimpleCell&) {
                               itemMenuConfirmBulkDelete(main, rectangle);
                           });
    case TRToolMenuItemBulkProperty:
        if (!rectangle)
            return nullptr;
        return itemMenuRow(weak, "EditTool_BulkProperty_TT", "featureicon_bulkedit",
                           [rectangle](const ItemMenuMain& main, KSSimpleCell&) {
                               itemMenuBulkPropertyValues(main, rectangle);
                           });
    default:
        // An unknown entry answers like one that does not suit the item. The caller has to leave
        // out a null row, not add it to the menu.
        return nullptr;
    }
}
