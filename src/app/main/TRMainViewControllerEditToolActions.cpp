// What the edit-tool menu asks of the main screen: a route through places
// the user picks, new drawn items and places, new items modelled on a
// feature class, a GIS layer or a stored template, snapping and leaving
// the editing mode. Every new item is stored before it reaches the map; a
// store that refuses tells the user instead of dropping the item silently.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <algorithm>
#include <filesystem>

#include "app/main/TREditToolShadowMenu.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSLocale.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSURLExtension.h"
#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "location/ui/TRAddPointViewController.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/mapitems/TRMediaPlacemarks.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/UIClock.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"

namespace {

using EditActItem = std::shared_ptr<TRMapItem>;

constexpr TRMapItemDisplayMode kEditActRouteDisplayMode = 5;
constexpr double kEditActRouteLineWidth = 3.0;
constexpr uint8_t kEditActRouteRed = 0, kEditActRouteGreen = 122, kEditActRouteBlue = 255,
                  kEditActRouteAlpha = 100;
// A new place is handed to the user for dragging once the map shows it.
constexpr double kEditActDragDelay = 0.25;
// Buttons that hide on their own go this long after the last menu closed.
constexpr double kEditActHideButtonsDelay = 2.0;
// Operation codes sent with the item-edited notification: the first after a GIS layer was switched
// on, the second after a file property got its new file.
constexpr uint32_t kEditActShowOnMapOperation = 1;
constexpr uint32_t kEditActRefreshPanelOperation = 5;
constexpr uint32_t kEditActTextOverlayCentreColumn = 13;
// Written for a copied item that is moved to the map's centre, which supplies a latitude and
// longitude but no height.
constexpr float kEditActNoAltitude = -100000;
constexpr uint64_t kEditActFileValueType = 21;
// Sits in the temporary directory. Each file import makes its own subfolder here and removes only
// that one when it ends.
constexpr const char* kEditActImportFolder = "com.kesora.tervio.import";

// The alert is general and gives no reason, so callers log the error with the item concerned
// before they call this.
void editActFailed(TRMainViewController& main) {
    main.showAlertWithTitleMessage(TRMainLocalizedString("Common_Error_TT"),
                                   TRMainLocalizedString("Common_Error_MSG"));
}

// Without a preferred category the new item goes to the user's root, so callers get an id in
// either case.
uint64_t editActCategoryID(TRMainViewController& main) {
    auto category = main.preferCategoryForSave();
    return category ? category->itemID() : TRUserCategoryIDUserRoot;
}

// With the setting on, a new place carries the moment it was added and
// the device's zone.
bool editActWriteTimeOfPlace(TRUserDataDAO& dao, const std::shared_ptr<TRItem>& item,
                             KSError* error) {
    // Having nothing to write counts as success. This lets callers chain the function with &&
    // inside an update for items of whatever kind, where false would fail the whole update.
    if (!std::dynamic_pointer_cast<TRUserPlacemark>(item) ||
        !TRSettingsDAO::sharedDAO().setTimeWhileAddingPlace())
        return true;
    return dao.updatePlaceOfIDTimestamp(item->itemID(), platform::wallSeconds(), false) &&
           dao.insertOrUpdateTimeZoneOffsetForItemOfID(KSLocalGMTOffset(), item->itemID(), error);
}

// A placemark is dragged a moment after it shows; other editable items
// enter on-map editing at once.
void editActHandOver(TRMainViewController& main, const EditActItem& item, bool dragPlacemark) {
    auto map = main.mapViewManager();
    if (!map || !item)
        return;
    if (std::dynamic_pointer_cast<TRUserPlacemark>(item)) {
        if (!dragPlacemark)
            return;
        // The delayed block holds the map weakly, so a pending drag doesn't keep it alive, but it
        // holds the item strongly so that the item still exists when the drag begins.
        std::weak_ptr<TRiOSMapViewManager> weakMap = map;
        platform::DispatchQueue::main()->after(kEditActDragDelay, [weakMap, item] {
            if (auto m = weakMap.lock())
                m->beginDragItem(item);
        });
        return;
    }
    // Placemarks have returned by now. Items that can't be edited by controls simply stay on the
    // map.
    if (std::dynamic_pointer_cast<TRControlEditableItem>(item))
        map->beginEditItem(item);
}

// The visible part of the map and its centre, typed for its projection.
struct EditActView {
    TRCoordinate2D centre;
    TRCoordinateRegionWithType region;
    TRMapProjectionID projection = TRMapProjectionIDWebMercator;
};

// Gathers what a copied template needs to be moved into view. The centre and the region both carry
// a coordinate type chosen for the map's projection, so they can be stored as record coordinates
// without further conversion.
EditActView editActVisibleView(const TRiOSMapViewManager& map) {
    EditActView view;
    view.projection = map.mapProjectionID();
    const TRLocationCoordinate centre = map.centerCoordinate();
    view.centre =
        TRCoordinate2DMakeForProjection(view.projection, 0, centre.latitude, centre.longitude);
    // The region is taken from the visible rect less the edge margins, while the centre above is
    // the map's own centre coordinate.
    view.region = TRCoordinateRegionWithTypeForMapRectInProjection(
        view.projection, 0, map.visibleMapRectExceptEdgeMargin(true));
    return view;
}

// ---- Route from picked places ----

std::shared_ptr<TRItem> editActPlaceOfEntry(const TRUserItemViewController::Entry& entry) {
    // A shortcut stands for the item it points to. The picker's filter and the collecting of its
    // results both come through here, so a shortcut accepted while picking resolves the same way
    // when the route is made.
    auto item = std::dynamic_pointer_cast<TRItem>(entry);
    if (auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(item))
        item = shortcut->originItem();
    return item;
}

// Makes a new annotation with the place's titles instead of using the place itself, so the route's
// step type and rotation don't alter the user's stored place.
std::shared_ptr<TRMapDirectionStepAnnotation> editActStep(const TRMapAnnotation& place,
                                                          TRAnnotationType type,
                                                          TRLocationCoordinate at,
                                                          TRCoordinateType coordinateType) {
    auto step = std::make_shared<TRMapDirectionStepAnnotation>();
    step->setRecordCoordinateRecordType(at, coordinateType);
    step->setAnnotationType(type);
    step->setTitle(place.title());
    step->setSubtitle(place.subtitle());
    step->setNeedRotateWithMap(true);
    return step;
}

// Needs at least one place, since the type comes from the first; makeDirectionRouteThroughPlaces
// makes sure there are two. Consecutive places are joined by straight lines, without any road
// routing.
std::shared_ptr<TRUserDirectionRoute>
editActRouteThrough(const std::vector<std::shared_ptr<TRMapAnnotation>>& places) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setDisplayModeMaskFromMode(kEditActRouteDisplayMode, kEditActRouteDisplayMode);
    route->setLineWidth(kEditActRouteLineWidth);
    route->setLineColor(
        KSColorMake(kEditActRouteRed, kEditActRouteGreen, kEditActRouteBlue, kEditActRouteAlpha));
    route->setShowOnMap(true);
    // The first place decides the coordinate type of the whole route. Places may be recorded in
    // different types, and a leg whose ends differed in type would be drawn in the wrong position.
    const TRCoordinateType type = places.front()->recordCoordinate().type;
    std::vector<TRLocationCoordinate> at;
    // All positions are converted before any leg is built, because leg i also reads position i +
    // 1.
    for (const auto& place : places) {
        const TRCoordinate3D record = place->recordCoordinate();
        at.push_back(TRCoordinateConvertType(record.type, type, record.latlng));
    }
    // For places A, B and C, A becomes the start with leg A to B, B a step with leg B to C, and C
    // the end with no leg of its own.
    for (size_t i = 0; i < places.size(); ++i) {
        const bool last = i + 1 == places.size();
        const TRAnnotationType stepType =
            i == 0 ? TRAnnotationTypeRouteStart
                   : (last ? TRAnnotationTypeRouteEnd : TRAnnotationTypeRouteStep);
        auto step = editActStep(*places[i], stepType, at[i], type);
        if (last) {
            route->addEndStep(step);
            // Leaving here keeps the leg below from reading a position past the end of the list.
            break;
        }
        const TRLocationCoordinate leg[2] = {at[i], at[i + 1]};
        auto line = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            leg, type, TRCoordinateListGeometryLine, 2);
        route->addStepWithCoordinateList(step, line.get());
    }
    return route;
}

} // namespace

// ---- Direction route from picked places ----

void TRMainViewController::editToolShadowMenuDidChooseMakeDirectionRouteAtCell(
    const std::shared_ptr<TRShadowMenuCell>& cell) {
    // The picker's callback may run after the main controller is gone, so it holds the controller
    // weakly and then drops the picked places.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto picker =
        TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemsBlock(
            TRMainLocalizedString("OnMapEdit_MakeRoute_PickPlace_Tips"),
            [](const std::shared_ptr<TRItem>& item) {
                // Limits picking to entries that are annotations, directly or through a shortcut,
                // because a route step needs a single position.
                return std::dynamic_pointer_cast<TRMapAnnotation>(editActPlaceOfEntry(item)) !=
                       nullptr;
            },
            [weak](const TRUserItemViewController::Entries& entries) {
                // Entries are filtered once more, as the callback receives plain items. The order
                // of picking becomes the order of the route, and too short a list is left for
                // makeDirectionRouteThroughPlaces to refuse.
                std::vector<std::shared_ptr<TRMapAnnotation>> places;
                for (const auto& entry : entries)
                    if (auto place =
                            std::dynamic_pointer_cast<TRMapAnnotation>(editActPlaceOfEntry(entry)))
                        places.push_back(place);
                if (auto self = weak.lock())
                    self->makeDirectionRouteThroughPlaces(places);
            });
    // The popover needs the menu cell to point at, so a tablet without a cell gets the pushed
    // screen, as a phone does.
    if (platform::currentDevice().isTablet && cell)
        showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(picker, cell,
                                                                                 true);
    else
        pushViewControllerBackTitleAnimated(picker, "", true);
}

void TRMainViewController::makeDirectionRouteThroughPlaces(
    const std::vector<std::shared_ptr<TRMapAnnotation>>& places) {
    // A start and an end are the minimum; with fewer places the user is told to pick more and
    // nothing is stored.
    if (places.size() < 2) {
        showAlertWithTitleMessage(
            TRMainLocalizedString("OnMapEdit_MakeRoute_PickPlace_Alert_MoreStep_TT"),
            TRMainLocalizedString("OnMapEdit_MakeRoute_PickPlace_Alert_MoreStep_MSG"));
        return;
    }
    // Listed places may come without their coordinates. Details are loaded into the same objects
    // only for those with an invalid type or position, and editActRouteThrough then reads the
    // records again.
    for (const auto& place : places) {
        const TRCoordinate3D record = place->recordCoordinate();
        if (record.type == TRCoordinateTypeInvalid || !TRLocationCoordinateIsValid(record.latlng))
            TRUserDataDAO::accessWithBlock(
                [&](TRUserDataDAO& dao) { dao.getDetailDataOfItem(place, nullptr); });
    }
    auto route = editActRouteThrough(places);
    const uint64_t categoryID = editActCategoryID(*this);
    KSError error;
    const bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        // The title is asked for inside the update because the suggestion comes from the store,
        // and it must be set before the route is written.
        route->setTitle(dao.suggestedTitleOfNewItemWithPrefix(
            TRMainLocalizedString("Detail_Directions_Default_Title_Prefix")));
        return dao.addItemToParentOfID(route, categoryID, e);
    });
    if (!added) {
        KSLogError("Can not add the route through the picked places: %@", error);
        editActFailed(*this);
        return;
    }
    // The other new items here pass false and are put on the map by an explicit call. The route
    // passes true and has no such call; it is only panned to and selected afterwards.
    postNotificationForDidImportItemCategoryIDTryToShow(route, categoryID, true);
    if (m_mapViewManager) {
        m_mapViewManager->panToItemCenterlizeZoomInAnimated(route, true, true, true);
        m_mapViewManager->selectItemWithMessageAnimated(route, std::nullopt, true);
    }
}

// ---- New drawn items and places ----

std::shared_ptr<TRMapItem> TRMainViewController::addNewMapItemOfTypeFromEditTool(
    uint64_t itemType, const std::function<bool(const TRMapItem&)>& isOfClass) {
    // Creates, checks, stores, announces and then shows the item, in that order. The class check
    // comes before the store, so an object of an unexpected class is never written. A null result
    // tells the caller not to start editing.
    auto item = createNewMapItemOnMapForType(itemType);
    if (!item || !isOfClass(*item))
        return nullptr;
    const uint64_t categoryID = editActCategoryID(*this);
    KSError error;
    const bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        // The item goes first because the time is written against its id. Both are in one update,
        // so a place isn't kept without its time when that second write fails.
        return dao.addItemToParentOfID(item, categoryID, e) &&
               editActWriteTimeOfPlace(dao, item, e);
    });
    if (!added) {
        KSLogError("Can not add the new item of type %@: %@", itemType, error);
        editActFailed(*this);
        return nullptr;
    }
    postNotificationForDidImportItemCategoryIDTryToShow(item, categoryID, false);
    // Without a map the item is still stored and returned; callers test the map again before they
    // start editing.
    if (m_mapViewManager)
        m_mapViewManager->addItemSelectedAnimated(item, false, false);
    return item;
}

void TRMainViewController::editToolShadowMenuDidChooseAddPolyline(const Menu&) {
    auto item = addNewMapItemOfTypeFromEditTool(TRItemTypePolyline, [](const TRMapItem& i) {
        return dynamic_cast<const TRUserPolyline*>(&i) != nullptr;
    });
    // Editing comes after the helper has put the item on the map, and is skipped when the item
    // couldn't be created or stored.
    if (item && m_mapViewManager)
        m_mapViewManager->beginEditItem(item);
}

void TRMainViewController::editToolShadowMenuDidChooseAddPolygon(const Menu&) {
    auto item = addNewMapItemOfTypeFromEditTool(TRItemTypePolygon, [](const TRMapItem& i) {
        return dynamic_cast<const TRUserPolygon*>(&i) != nullptr;
    });
    if (item && m_mapViewManager)
        m_mapViewManager->beginEditItem(item);
}

void TRMainViewController::editToolShadowMenuDidChooseAddCircle(const Menu&) {
    auto item = addNewMapItemOfTypeFromEditTool(TRItemTypeCircle, [](const TRMapItem& i) {
        return dynamic_cast<const TRUserCircle*>(&i) != nullptr;
    });
    if (item && m_mapViewManager)
        m_mapViewManager->beginEditItem(item);
}

// The menu's rectangle is stored as a region item, so both the type and the class check name the
// region and not a polygon.
void TRMainViewController::editToolShadowMenuDidChooseAddRectangle(const Menu&) {
    auto item = addNewMapItemOfTypeFromEditTool(TRItemTypeRegion, [](const TRMapItem& i) {
        return dynamic_cast<const TRUserRegion*>(&i) != nullptr;
    });
    if (item && m_mapViewManager)
        m_mapViewManager->beginEditItem(item);
}

void TRMainViewController::editToolShadowMenuDidChooseAddTextOverlay(const Menu&) {
    auto item = addNewMapItemOfTypeFromEditTool(TRItemTypeTextOverlay, [](const TRMapItem& i) {
        return dynamic_cast<const TRUserTextOverlay*>(&i) != nullptr;
    });
    if (item && m_mapViewManager)
        m_mapViewManager->beginEditItem(item);
}

// Places differ from the drawn items above: they go through editActHandOver, which starts a drag
// 0.25 seconds later instead of opening an edit.
void TRMainViewController::editToolShadowMenuDidChooseAddPlace(const Menu&) {
    auto item = addNewMapItemOfTypeFromEditTool(TRItemTypePlacemark, [](const TRMapItem& i) {
        return dynamic_cast<const TRUserPlacemark*>(&i) != nullptr;
    });
    // With the centre indicator shown the user places the point by moving
    // the map, not by dragging it.
    if (item && m_mapViewManager && !m_mapViewManager->isShowingCenterIndicatorOnMap())
        editActHandOver(*this, item, true);
}

// ---- New items modelled on a stored item ----

std::vector<uint64_t> TRMainViewController::itemTypesForFeatureClassPreferType(uint8_t preferType) {
    // More than one type in the result makes addWithFeatureClass ask the user, and an empty result
    // makes it do nothing. Types keep the order given here when they are offered as choices.
    switch (preferType) {
    case TRFeatureClassPreferTypePoint:
        return {TRItemTypePlacemark};
    case TRFeatureClassPreferTypeLine:
        return {TRItemTypePolyline};
    case TRFeatureClassPreferTypePolygon:
        return {TRItemTypePolygon};
    // The one preference that leaves a choice: a polygon, a circle or a rectangle.
    case TRFeatureClassPreferTypeShape:
        return {TRItemTypePolygon, TRItemTypeCircle, TRItemTypeRegion};
    case TRFeatureClassPreferTypeCircle:
        return {TRItemTypeCircle};
    case TRFeatureClassPreferTypeRegion:
        return {TRItemTypeRegion};
    case TRFeatureClassPreferTypeTextOverlay:
        return {TRItemTypeTextOverlay};
    default:
        return {};
    }
}

void TRMainViewController::editToolShadowMenuDidChooseAddWithItem(
    const Menu&, const std::shared_ptr<TRItem>& item) {
    // A model must already be stored, because the paths below refer to it by its id or have the
    // store copy it.
    if (!item || !item->isInDB())
        return;
    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item))
        return addWithFeatureClass(featureClass);
    if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(item))
        return addMemberToGISLayer(layer);
    // Whatever is neither a feature class nor a GIS layer is treated as a template and duplicated.
    addCopyOfTemplateItem(item);
}

void TRMainViewController::addWithFeatureClass(
    const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    const auto types = itemTypesForFeatureClassPreferType(featureClass->preferType());
    if (types.empty())
        return;
    if (types.size() == 1)
        return addItemOfTypeForFeatureClass(types.front(), featureClass);
    // The lookup below uses at(), which throws for a missing key. A type added to a choice in
    // itemTypesForFeatureClassPreferType therefore needs a title here as well.
    static const std::map<uint64_t, const char*> kTitles = {
        {TRItemTypePlacemark, "EditTool_Menu_TT_AddPoint"},
        {TRItemTypePolyline, "EditTool_Menu_TT_AddPolyline"},
        {TRItemTypePolygon, "EditTool_Menu_TT_AddPolygon"},
        {TRItemTypeRegion, "EditTool_Menu_TT_AddRectangle"},
        {TRItemTypeCircle, "EditTool_Menu_TT_AddCircle"},
        {TRItemTypeTextOverlay, "EditTool_Menu_TT_AddTextOverlay"}};
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // One action per allowed type. Each keeps its own type and the feature class until it is
    // tapped, but holds the main controller weakly.
    KSPopAlertActions actions;
    for (uint64_t type : types)
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            TRMainLocalizedString(kTitles.at(type)), [weak, type, featureClass] {
                if (auto self = weak.lock())
                    self->addItemOfTypeForFeatureClass(type, featureClass);
            }));
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonActionsCompletionInViewController(
            TRMainLocalizedString("EditTool_FeatureClass_Need_ItemType_Sheet_TT"),
            KSFormat(TRMainLocalizedString("EditTool_FeatureClass_Need_ItemType_Sheet_MSG"),
                     featureClass->title().value_or("")),
            TRMainLocalizedString("Cancel"), nullptr, actions, nullptr, this);
}

void TRMainViewController::addItemOfTypeForFeatureClass(
    uint64_t itemType, const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    auto item = createNewMapItemOnMapForType(itemType);
    auto classified = std::dynamic_pointer_cast<TRClassifiedItem>(item);
    // Refuses before anything is stored if the new item can't carry a class of this kind. A null
    // item fails the cast and ends here too.
    if (!classified || !classified->canBeAssociatedWithClassType(featureClass->preferType()))
        return;
    const uint64_t categoryID = editActCategoryID(*this);
    const std::string classTitle = featureClass->title().value_or("");
    // The store fills these in while it associates the item with the class. They are applied to
    // the item in memory only after the update has succeeded.
    TRStyleDictionary styleValues;
    KSError error;
    const bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        // A class without a title leaves the new item the title it was created with.
        if (!classTitle.empty())
            item->setTitle(dao.suggestedTitleOfNewItemWithPrefix(classTitle));
        // The association needs an item that is already stored, so it comes last. If it fails, the
        // whole update fails and no unclassified item remains.
        return dao.addItemToParentOfID(item, categoryID, e) &&
               editActWriteTimeOfPlace(dao, item, e) &&
               dao.associateItemWithFeatureClassStyleChangedByValues(item, featureClass,
                                                                     &styleValues, e);
    });
    if (!added) {
        KSLogError("Can not add an item of feature class %@: %@", featureClass->itemID(), error);
        editActFailed(*this);
        return;
    }
    // The object in memory follows the store only now, so after a failure it doesn't claim a class
    // it never got. The style is applied before the item is added, so the map shows it styled from
    // the start.
    classified->setAssociatedClassID(featureClass->itemID());
    TRApplyStyleValuesToItem(styleValues, item.get());
    postNotificationForDidImportItemCategoryIDTryToShow(item, categoryID, false);
    if (m_mapViewManager)
        m_mapViewManager->addItemSelectedAnimated(item, false, false);
    editActHandOver(*this, item, true);
}

void TRMainViewController::addMemberToGISLayer(const std::shared_ptr<TRMapGISLayer>& layer) {
    if (!m_mapViewManager)
        return;
    // Only a layer of the user's own can take members. For other layers this stays null, and the
    // method ends before anything is stored.
    auto stored = std::dynamic_pointer_cast<TRUserGISLayer>(layer);
    // A layer that isn't on the map is switched on first, so the user can see what is drawn into
    // it. This is an update of its own, so the layer stays on even if adding the member fails
    // later.
    if (!m_mapViewManager->existingGISLayerOfID(layer->itemID()) && stored) {
        KSError error;
        if (TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.updateShowOnMapOfItem(true, stored, e);
            }))
            postNotificationForDidEditItemOnMapOperation(stored, kEditActShowOnMapOperation);
    }
    static const std::map<TRMapGISLayerGeometryType, uint64_t> kMemberTypes = {
        {1, TRItemTypePlacemark}, {2, TRItemTypePolyline}, {3, TRItemTypePolygon}};
    auto type = kMemberTypes.find(layer->geoType());
    // Geometry types other than 1, 2 and 3 have no matching item kind, so no member is made for
    // them.
    if (type == kMemberTypes.end())
        return;
    auto member = createNewMapItemOnMapForType(type->second);
    if (!member || !stored)
        return;
    // The member's own flag is turned off because its display depends on the layer: further down
    // it is put on the map only when the layer is there.
    if (auto shown = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(member))
        shown->setShowOnMap(false);
    KSError error;
    const bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addMapItemToGISLayer(member, stored, e) &&
               editActWriteTimeOfPlace(dao, member, e);
    });
    if (!added) {
        KSLogError("Can not add a member to GIS layer %@: %@", layer->itemID(), error);
        editActFailed(*this);
        return;
    }
    // The layer's id goes in the category's place, because the layer is the new member's parent.
    postNotificationForDidImportItemCategoryIDTryToShow(member, layer->itemID(), false);
    // The map is asked again instead of reusing the earlier answer, as the layer may have been
    // added since by the notification sent above.
    if (m_mapViewManager->existingGISLayerOfID(layer->itemID()))
        m_mapViewManager->addItemSelectedAnimated(member, false, false);
    if (std::dynamic_pointer_cast<TRControlEditableItem>(member))
        m_mapViewManager->beginEditItem(member);
}

namespace {

// Moves the copy into the visible map and writes where it now is.
bool editActPlaceCopy(TRUserDataDAO& dao, const std::shared_ptr<TRItem>& copy,
                      const TRiOSMapViewManager& map, KSError* error) {
    // Runs inside the update that made the copy, so returning false undoes the copy too. Circles
    // and regions are also map shapes, so their branches must come before the general one, which
    // would move them differently.
    const EditActView view = editActVisibleView(map);
    // Sets the flag on the object only; each branch below writes it to the store along with the
    // new position.
    if (auto shown = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(copy))
        shown->setShowOnMap(true);
    if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(copy)) {
        auto position = map.currentUserPositionAnnotation();
        TRCoordinate3D at{view.centre.latlng, view.centre.type, kEditActNoAltitude};
        // With bit 8 of the locating mode set and a position known, the place goes to the user
        // instead of the map's centre and takes the recorded altitude. A mode of 9 passes the
        // test, a mode of 7 doesn't.
        if ((map.userLocatingMode() & 8) && position)
            at = position->recordCoordinate();
        place->pureSetRecordCoordinateRecordType(at.latlng, at.type);
        place->setRecordAltitude(at.altitude);
        // The flag, coordinate, altitude and time are separate writes. The first one to fail stops
        // the rest and fails the copy.
        return dao.updateShowOnMapOfItem(true, place, error) &&
               dao.updatePlaceOfIDCoordinate(place->itemID(), at, error) &&
               dao.updatePlaceOfIDAltitude(place->itemID(), at.altitude) &&
               editActWriteTimeOfPlace(dao, place, error);
    }
    // Shared by the circle, the region and the other shapes: the object must already hold its new
    // coordinates, because they are written from the object itself.
    auto storeShape = [&](const std::shared_ptr<TRMapShape>& shape) {
        return dao.updateShowOnMapOfItem(true, shape, error) &&
               dao.updateCoordinatesAndCoordinateTypeOfShape(shape);
    };
    if (auto circle = std::dynamic_pointer_cast<TRUserCircle>(copy)) {
        // Only the centre moves; the template's radius is kept whatever the zoom, so the circle
        // can be larger than the screen.
        circle->setRecordCenterCoordinate2DRadiusInMeters(view.centre, circle->radiusInMeters());
        return storeShape(circle);
    }
    if (auto region = std::dynamic_pointer_cast<TRUserRegion>(copy)) {
        const TRLocationCoordinate c = view.centre.latlng;
        // Moves a corner half the way towards the centre. With longitudes 10 to 30 in view and the
        // centre at 20, the corners land on 15 and 25, so the region spans half the view each way.
        // Its size comes from the view, not from the template.
        auto halfway = [&](TRLocationCoordinate corner) {
            return TRCoordinateMidpointInProjection(view.region.type, view.projection,
                                                    corner.latitude, corner.longitude, c.latitude,
                                                    c.longitude);
        };
        TRCoordinateRegion half = view.region.region;
        half.southwest = halfway(view.region.region.southwest);
        half.northeast = halfway(view.region.region.northeast);
        region->setRecordBoundingRegionWithType(half, view.region.type);
        return storeShape(region);
    }
    auto shape = std::dynamic_pointer_cast<TRMapShape>(copy);
    // Both casts are needed, since storeShape also writes the show-on-map flag. Other shapes keep
    // their form and are shifted to the new centre.
    if (shape && std::dynamic_pointer_cast<TRShowOnMapSupportItem>(copy)) {
        shape->setCoordinatesWithNewCenter(
            TRCoordinate3D{view.centre.latlng, view.centre.type, kEditActNoAltitude});
        return storeShape(shape);
    }
    if (auto text = std::dynamic_pointer_cast<TRUserTextOverlay>(copy)) {
        text->setCoordinatesWithNewCenter(view.centre);
        // A text overlay is placed by its centre alone, so just that column is written besides the
        // flag.
        return dao.updateShowOnMapOfItem(true, text, error) &&
               dao.updateColumnOfTextOverlay(kEditActTextOverlayCentreColumn, text);
    }
    // Items without a position, such as those that aren't map items, are valid copies that need no
    // placing.
    return true;
}

} // namespace

// Needs the map even for items that are never drawn, because placing the copy reads the visible
// view.
void TRMainViewController::addCopyOfTemplateItem(const std::shared_ptr<TRItem>& item) {
    if (!m_mapViewManager)
        return;
    const uint64_t categoryID = editActCategoryID(*this);
    std::shared_ptr<TRItem> copy;
    KSError error;
    // The copy, its detail and its new place commit together: a failure
    // leaves no hidden copy at the template's place.
    const bool copied = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        TRUserDataDAO::ItemList roots;
        if (!dao.copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
                {item}, categoryID, nullptr, &roots, nullptr, nullptr, nullptr, e))
            return false;
        if (roots.size() != 1)
            return true;
        // The details are loaded before the copy is placed, since placing uses them: a circle, for
        // example, keeps the radius read here.
        if (!dao.getDetailDataOfItem(roots.front(), e) ||
            !editActPlaceCopy(dao, roots.front(), *m_mapViewManager, e))
            return false;
        // Set as the last step, so outside the update a non-null copy means that every write
        // before it succeeded.
        copy = roots.front();
        return true;
    });
    if (!copied) {
        KSLogError("Can not copy the template item %@: %@", item->itemID(), error);
        editActFailed(*this);
        return;
    }
    // The update can succeed without a copy, when copying gave no root or several. There is then
    // nothing to announce or show.
    if (!copy)
        return;
    postNotificationForDidImportItemCategoryIDTryToShow(copy, categoryID, false);
    // A copy that isn't a map item has been announced by now, and it needs neither the map nor a
    // drag.
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(copy);
    if (!mapItem)
        return;
    m_mapViewManager->addItemSelectedAnimated(mapItem, false, false);
    editActHandOver(*this, mapItem, true);
}

// ---- Snapping and the editing mode ----

bool TRMainViewController::editToolShadowMenuDidChooseEnableSnapEnable(const Menu&, bool enable) {
    // The setting keeps the choice for later, while the map manager applies it to the current map;
    // without a map only the setting changes.
    TRSettingsDAO::sharedDAO().setEnableSnapToPlaceWhenEditing(enable);
    if (m_mapViewManager)
        m_mapViewManager->setSnapWhenEditingEnable(enable);
    return true;
}

void TRMainViewController::editToolShadowMenuDidChooseQuitEditingMode(const Menu&) {
    // Mode 0 is the map outside its special modes. The test avoids setting the mode again when
    // there is nothing to leave.
    if (m_mapViewManager && m_mapViewManager->mapMode() != 0)
        m_mapViewManager->setMapMode(0);
}

// ---- The add-point screen's save ----

bool TRMainViewController::addPointViewControllerDidClickSave(TRAddPointViewController& screen) {
    // Returns false when nothing was saved. A point with media is imported from its file as a
    // placemark, while a plain one is saved as a favourite and then given its time.
    auto annotation = screen.annotation();
    if (!annotation)
        return false;
    if (auto media = screen.media()) {
        auto category = preferCategoryForSavePhoto();
        const uint64_t categoryID = category ? category->itemID() : TRUserCategoryIDUserRoot;
        const TRCoordinate3D at = annotation->recordCoordinate();
        KSError error;
        // The import receives the position, titles and time together, so this path needs no second
        // update. Media without a file URL passes an empty path, and a failed import ends the
        // save.
        auto place = TRImportMediaFileAsPlacemark(
            media->fileURL() ? KSURL::path(*media->fileURL()) : std::string(), at.type, true,
            annotation->title(), annotation->subtitle(), screen.time(), categoryID, true,
            at.latlng.latitude, at.latlng.longitude, at.altitude, &error);
        if (!place)
            return false;
        // The place is added to the map only if the import marked it as shown; whether it is
        // selected as well is up to a setting.
        if (place->isShowOnMap() && m_mapViewManager)
            m_mapViewManager->addItemSelectedAnimated(
                place, TRSettingsDAO::sharedDAO().needSelectPhotoAfterAddedToMap(), false);
        postNotificationForDidImportItemCategoryIDTryToShow(place, categoryID, false);
        startQueryAddressForAnnotationCompletionBlock(place, nullptr);
    } else {
        auto saved = saveMapItemToFavoritesSelectAfterAdded(annotation, false);
        if (!saved)
            return false;
        // The point is already saved when its time is written in a separate update. A failure
        // there is just logged and the save still counts, so the user doesn't lose the point over
        // its time.
        const double time = screen.time();
        KSError error;
        if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
                return dao.updatePlaceOfIDTimestamp(saved->itemID(), time);
            }))
            KSLogError("Can not set the time of the new point %@: %@", saved->itemID(), error);
    }
    showTipPanelWithTips(TRMainLocalizedString("OnMap_CurrentPos_Saved"));
    return true;
}

// ---- Document picker and file properties ----

void TRMainViewController::showDocumentPickerViewControllerAnimated(
    const std::shared_ptr<platform::ViewController>& picker, bool animated) {
    if (!picker)
        return;
    if (!platform::currentDevice().isTablet) {
        pushViewControllerAnimated(picker, animated);
        return;
    }
    // The item selected last serves as the popover's anchor. No map, no selection and an empty
    // selection all end as null and give a popover without a target.
    auto selectedItems = m_mapViewManager ? m_mapViewManager->allSelectedItems() : std::nullopt;
    auto selected = selectedItems && !selectedItems->empty() ? selectedItems->back() : nullptr;
    if (!selected) {
        showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(picker, nullptr,
                                                                                 animated);
        return;
    }
    // A selected item can only have come from the map manager, so it is used here without another
    // test.
    platform::Rect rect = targetRectForMapItemsDefaultCoordinateExpand(
        {selected}, m_mapViewManager->centerCoordinate(), 30);
    // The rect is measured in the content view, but the popover is placed in the controller's
    // view. Without the conversion the arrow would be off whenever the two have different origins.
    if (auto content = contentView(); content && view())
        rect = content->convertRectToView(rect, view().get());
    showChildNavigationInPopoverWithRootViewControllerTargetRectWithArrowAnimated(picker, rect,
                                                                                  true, animated);
}

// Brings the file into a temporary folder on a background queue, lets the store take it from
// there, and reports on the main thread. The completion may be empty. It is called once on each
// path, and when the arguments are refused it runs before this method returns.
void TRMainViewController::updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
    const std::shared_ptr<TRPropertyRelationItem>& property, uint64_t itemID,
    const std::string& path, bool deleteSource, FilePropertyCompletion completion) {
    auto finish = [completion](bool succeeded, bool cancelled, const KSError& error) {
        if (completion)
            completion(succeeded, cancelled, error);
    };
    const auto& definition = property ? property->property() : nullptr;
    // Ids of 0 mark something not stored yet. These refusals report neither success nor
    // cancellation, carry an empty error and show no busy screen.
    if (!definition || itemID == 0 || definition->propertyID() == 0 || !KSFileExistAtPath(path) ||
        definition->valueType() != kEditActFileValueType)
        return finish(false, false, KSError());
    std::shared_ptr<TRItem> item;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { item = dao.itemOfIDWithDetail(itemID, false, nullptr); });
    // A property value belongs to an ordinary item, so a feature class is refused just like an id
    // that finds nothing.
    if (!item || std::dynamic_pointer_cast<TRUserFeatureClass>(item))
        return finish(false, false, KSError());

    showBusyScreenWithTitleCancelButtonAnimated(
        TRMainLocalizedString("Detail_Operation_AddFile_Loading"), true, true);
    // Keeps the original file name inside a folder with a fresh unique name. Two imports of
    // photo.jpg therefore don't collide, and the store still sees photo.jpg.
    const std::string target = platform::paths::join(
        platform::paths::join(
            platform::paths::join(platform::paths::temporary(), kEditActImportFolder),
            KSString::aUUID()),
        std::filesystem::path(path).filename().string());
    const uint64_t propertyID = definition->propertyID();
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // The cancel flag is a plain pointer obtained from this controller, while alive_ is shared and
    // can outlive it. That is why alive is read before the flag in the tests below.
    KSQuitFlag* quit = pointerOfDidClickCancel();
    auto alive = alive_;
    platform::DispatchQueue::global(platform::QueuePriority::High)->async([=] {
        KSError error;
        std::error_code ec;
        // The result isn't examined, because a folder that couldn't be created makes the move or
        // copy below fail with its own error.
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
        bool succeeded = deleteSource ? KSFileMoveItem(path, target, &error)
                                      : KSFileCopyItem(path, target, &error);
        // Remains 0 when the store step is skipped or gives no id, which is how the report below
        // knows that nothing was committed.
        uint64_t fileID = 0;
        if (succeeded && alive->load() && !quit->load()) {
            KSError storeError;
            succeeded = TRUserDataDAO::updateWithQuitBlock(
                quit, &storeError, [&](TRUserDataDAO& dao, KSQuitFlag* q, KSError* e) {
                    // The true asks the store to delete its source, which here is the temporary
                    // file. The user's original was already moved or left alone according to
                    // deleteSource.
                    return dao
                        .updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                            target, propertyID, itemID, true, nullptr, &fileID, q, e);
                });
            if (!succeeded)
                error = storeError;
        }
        // Returns to the main thread because the busy screen, the notification and the completion
        // belong to the interface.
        KSDispatchAsyncOnMainThread([=] {
            auto self = weak.lock();
            // A replacement the store already committed is no longer
            // cancellable: it is reported and announced as done.
            const bool committed = succeeded && fileID != 0;
            // If the user cancels after the commit, cancelled is false and the import counts as
            // done. If the controller has gone without a commit it is true, and the flag isn't
            // read.
            const bool cancelled = !committed && (alive->load() ? quit->load() : true);
            if (self)
                self->hideAllBusyScreenAnimated(true);
            const bool ok = committed;
            // A cancelled import is neither logged nor announced, as the user asked for it to
            // stop.
            if (!cancelled) {
                if (ok && self)
                    self->postNotificationForDidEditItemOnMapOperation(
                        item, kEditActRefreshPanelOperation);
                else if (!ok)
                    KSLogError("Can not update file property at path \"%@\" with error: %@", path,
                               error);
            }
            // Removes this import's whole folder on success, failure and cancellation alike, so
            // leftovers don't pile up in the temporary directory.
            std::error_code cleanup;
            std::filesystem::remove_all(std::filesystem::path(target).parent_path(), cleanup);
            // Called even if the controller is gone, so the caller is not left waiting.
            finish(ok, cancelled, error);
        });
    });
}

// ---- Menus closing ----

void TRMainViewController::panelDidDismiss(KSShadowPanel& panel) {
    // The closed panel is recognised by its address. The owning pointer is reset before
    // topLevelMenuDidDismiss runs, since that method takes a set pointer for an open menu. The
    // reset may free the panel, so it must not be used afterwards.
    if (layerMenu_.get() == &panel)
        layerMenu_.reset();
    else if (toolMenu_.get() == &panel)
        toolMenu_.reset();
    else
        return;
    topLevelMenuDidDismiss();
}

void TRMainViewController::topLevelMenuDidDismiss() {
    // Hiding is scheduled only when both menus are closed, the setting asks for hidden buttons and
    // they aren't all hidden already. Closing one menu while the other is open does nothing.
    if (layerMenu_ || toolMenu_ || !TRSettingsDAO::sharedDAO().areOnMapButtonsHidden() ||
        hideAllButtons_)
        return;
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // An earlier request is dropped so that the wait starts again. With menus closing at 0 and 1.5
    // seconds, the buttons hide at 3.5 seconds and not at 2. The name must match the one used for
    // scheduling, or the old request would still fire.
    platform::UIClock::cancelPreviousPerformRequests(this, "hideButtonsWithAnimation");
    platform::UIClock::performAfterDelay(this, "hideButtonsWithAnimation", kEditActHideButtonsDelay,
                                         [weak] {
                                             if (auto self = weak.lock())
                                                 self->hideButtonsWithAnimation();
                                         });
}
