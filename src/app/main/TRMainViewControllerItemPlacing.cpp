// The main screen's own item operations: new items placed in the visible
// part of the map, items saved among the user's items, addresses written
// into placemarks, every item inside a rectangle deleted, a photo's item
// refreshed after its markup was saved, and an album's photos on the map.
#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "location/query/TRAppleGeoQuery.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/mapitems/TRSaveMapItem.h"
#include "ui/Window.h"

namespace {

// The on-map operation that has a map reload an edited item.
constexpr uint32_t kPlacingReloadOnMap = 4;
// The window width above which a new text box is a little smaller.
constexpr double kPlacingWideWindow = 400;
// Images and videos that carry a position.
constexpr uint32_t kAlbumOnMapFilter = 7;
// Both codes mean something only together with the error domain KSErrorDomainKSMediaUltility.
// finishAlbumLoad checks the domain first, so an equal number from another domain gets the general
// alert.
constexpr int64_t kAlbumNoAccessCode = 21;
constexpr int64_t kAlbumGoneCode = 13;

// The visible part of the map, its centre and the projection its
// midpoints are taken in.
struct TRVisibleArea {
    // The corners come with a coordinate type, and every shape built from this area has to be
    // stored with that same type. When the view crosses the antimeridian, the southwest longitude
    // is greater than the northeast one.
    TRCoordinateRegionWithType region;
    TRLocationCoordinate centre;
    TRMapProjectionID projection = TRMapProjectionIDWebMercator;

    const TRLocationCoordinate& sw() const { return region.region.southwest; }
    const TRLocationCoordinate& ne() const { return region.region.northeast; }
    // Halves the distance as the map draws it, not in degrees. On a Web Mercator map the point
    // halfway between latitudes 0 and 60 lies near 35.3, not 30.
    TRLocationCoordinate mid(TRLocationCoordinate a, TRLocationCoordinate b) const {
        return TRCoordinateMidpointInProjection(region.type, projection, a.latitude, a.longitude,
                                                b.latitude, b.longitude);
    }
};

TRVisibleArea visibleArea(const TRiOSMapViewManager& map) {
    TRVisibleArea area;
    // The projection is read first because the region below is converted out of it, and mid()
    // later has to work in the same one.
    area.projection = map.mapProjectionID();
    area.region = TRCoordinateRegionWithTypeForMapRectInProjection(
        area.projection, 0, map.visibleMapRectExceptEdgeMargin(true));
    // This is the geographic centre. newPolygon replaces it with the projected centre in its own
    // copy of the area.
    area.centre = TRCoordinateRegionGetGeographicCenter(area.region.region);
    return area;
}

// Brings a longitude back into -180 to 180, with both ends left as they are: 185 becomes -175 and
// -190 becomes 170.
double wrappedLongitude(double longitude) {
    while (longitude > 180)
        longitude -= 360;
    while (longitude < -180)
        longitude += 360;
    return longitude;
}

// Puts the placemark at the user's position when the map is following it, otherwise at the map's
// centre. Only the first case gives an altitude; at the centre it stays TRCoordinateAltitudeNone.
std::shared_ptr<TRMapItem> newPlacemark(const TRiOSMapViewManager& map) {
    TRCoordinate2D where;
    float altitude = TRCoordinateAltitudeNone;
    auto position = map.currentUserPositionAnnotation();
    // Both halves are needed: the mode bit can be set while there is no position annotation yet,
    // and an annotation alone does not mean that the new place belongs there.
    if ((map.userLocatingMode() & 8) && position) {
        // The recorded coordinate already carries its own type, so it needs no conversion, unlike
        // the map's centre below.
        const TRCoordinate3D record = position->recordCoordinate();
        where = {record.latlng, record.type};
        altitude = record.altitude;
    } else {
        const TRLocationCoordinate centre = map.centerCoordinate();
        where = TRCoordinate2DMakeForProjection(map.mapProjectionID(), 0, centre.latitude,
                                                centre.longitude);
    }
    auto place =
        std::make_shared<TRUserPlacemark>(where.latlng, where.type, TRAnnotationTypeUserPlacemark);
    place->setRecordAltitude(altitude);
    return place;
}

// The shape's callout sits at its second point, where the map shows it.
void placeAtSecondPoint(TRMapItem& item, const TRVisibleArea& area,
                        const std::vector<TRLocationCoordinate>& points) {
    // The caller must pass at least two points, as the index is not checked. For a polyline this
    // is the end towards the southwest, for a polygon the left corner.
    const TRLocationCoordinate& second = points[1];
    item.setCoordinate(TRCoordinateForProjection(area.region.type, area.projection, 0,
                                                 second.latitude, second.longitude));
}

// The points must be in the area's coordinate type, because the list is labelled with it and
// nothing is converted here. The geometry type decides whether the same kind of list is a line or
// a polygon.
std::shared_ptr<TRCoordinateList> shapeList(const TRVisibleArea& area,
                                            const std::vector<TRLocationCoordinate>& points,
                                            uint8_t geometryType) {
    return std::make_shared<TRCoordinateList>(points.data(), area.region.type, nullptr, nullptr,
                                              uint8_t(1), geometryType, uint32_t(points.size()));
}

// A short diagonal through the centre, a quarter of the view's diagonal;
// its midpoints go the shorter way round the antimeridian.
std::shared_ptr<TRMapItem> newPolyline(const TRVisibleArea& area) {
    // Each end is found by halving twice from the centre towards a corner. In a view reaching from
    // -8 to 8, the corner at 8 gives 4 and then 2, the other side gives -2, and the line covers 4
    // of 16.
    const TRLocationCoordinate c = area.centre;
    const TRLocationCoordinate a = TRCoordinateNearestCenterOf(c, area.ne());
    const TRLocationCoordinate b = TRCoordinateNearestCenterOf(c, area.sw());
    const std::vector<TRLocationCoordinate> points = {TRCoordinateNearestCenterOf(a, c),
                                                      TRCoordinateNearestCenterOf(b, c)};
    auto line =
        std::make_shared<TRUserPolyline>(shapeList(area, points, TRCoordinateListGeometryLine));
    placeAtSecondPoint(*line, area, points);
    return line;
}

// A closed diamond halfway between the centre and the edges' midpoints.
std::shared_ptr<TRMapItem> newPolygon(TRVisibleArea area) {
    // The area is passed by value so that its centre can be replaced without touching the
    // caller's. With the projected centre the diamond's corners lie evenly around the middle on
    // the screen; the geographic centre would sit off it, more so at high latitudes.
    area.centre = TRCoordinateRegionGetCenterInProjection(area.region.type, area.projection,
                                                          area.region.region);
    const TRLocationCoordinate c = area.centre;
    const TRLocationCoordinate top{area.ne().latitude, c.longitude};
    const TRLocationCoordinate left{c.latitude, area.sw().longitude};
    const TRLocationCoordinate bottom{area.sw().latitude, c.longitude};
    const TRLocationCoordinate right{c.latitude, area.ne().longitude};
    // The order runs top, left, bottom, right, and the first point is repeated to close the ring,
    // so four corners make five points. In a view from -8 to 8 the corners lie at 4 and -4, half
    // the view's width and height. Changing the order also moves the callout, which takes the
    // second point.
    const std::vector<TRLocationCoordinate> points = {area.mid(c, top), area.mid(c, left),
                                                      area.mid(c, bottom), area.mid(c, right),
                                                      area.mid(c, top)};
    auto polygon =
        std::make_shared<TRUserPolygon>(shapeList(area, points, TRCoordinateListGeometryPolygon));
    placeAtSecondPoint(*polygon, area, points);
    return polygon;
}

// Each corner lies halfway between the centre and the view's matching corner, so on the map the
// region is half as wide and half as high as the view.
std::shared_ptr<TRMapItem> newRegion(const TRVisibleArea& area) {
    auto region = std::make_shared<TRUserRegion>();
    region->setRecordBoundingRegionWithType(
        TRCoordinateRegion{area.mid(area.centre, area.sw()), area.mid(area.centre, area.ne())},
        area.region.type);
    return region;
}

std::shared_ptr<TRMapItem> newCircle(const TRVisibleArea& area) {
    auto circle = std::make_shared<TRUserCircle>();
    // The two midpoints are half the view's diagonal apart, and a quarter of that is the radius.
    // For a diagonal of 8 km the span is about 4 km and the radius about 1 km.
    const double span = TRMetersBetweenCoodinates(area.mid(area.centre, area.ne()),
                                                  area.mid(area.centre, area.sw()));
    circle->setRecordCenterCoordinate2DRadiusInMeters({area.centre, area.region.type}, span / 4);
    return circle;
}

// A box around the centre, an eighth of the visible spans high and wide
// in a wide window and a sixth in a narrow one.
std::shared_ptr<TRMapItem> newTextOverlay(const TRVisibleArea& area, double windowWidth) {
    // The divisor gives the half height and half width, which are laid off on both sides of the
    // centre. A view 32 degrees high in a wide window gives 32 / 16 = 2 each way, a box 4 degrees
    // high. A width of exactly 400 still counts as narrow.
    const double d = windowWidth > kPlacingWideWindow ? 16 : 12;
    // Across the antimeridian the plain difference is negative: from 170 to -170 it is -340, and
    // adding 360 gives the true span of 20.
    double lonSpan = area.ne().longitude - area.sw().longitude;
    if (lonSpan < 0)
        lonSpan += 360;
    const double dLat = (area.ne().latitude - area.sw().latitude) / d;
    const double dLon = lonSpan / d;
    const TRLocationCoordinate c = area.centre;
    // Only the longitudes can leave their range here. With a centre at 179 and a half width of 2,
    // the box runs from 177 to -179, so its southwest longitude may be the greater one, as in the
    // visible area.
    const TRCoordinateRegion box{{c.latitude - dLat, wrappedLongitude(c.longitude - dLon)},
                                 {c.latitude + dLat, wrappedLongitude(c.longitude + dLon)}};
    // The target is halfway between the box's northeast corner and the point midway from the
    // centre to the view's corner, which puts it outside the box. Leaving the projection aside, a
    // view reaching to 8 with a box corner at 1 gives (4 + 1) / 2 = 2.5.
    const TRLocationCoordinate target = area.mid(area.mid(c, area.ne()), box.northeast);
    return std::make_shared<TRUserTextOverlay>(box, target, area.region.type);
}

// The width of the window the screen is in (its own before it is in one).
double windowWidthOf(TRMainViewController& screen) {
    auto screenView = screen.view();
    // A width of 0 falls on the narrow side of kPlacingWideWindow, so newTextOverlay still gets a
    // usable divisor of 12.
    if (!screenView)
        return 0;
    platform::Window* window = screenView->window();
    return window ? window->bounds().width : screenView->bounds().width;
}

// Also serves as the list of types that can be created: createNewMapItemOnMapForType gives up on a
// null key.
const char* titlePrefixKey(uint64_t itemType) {
    switch (itemType) {
    case TRItemTypePlacemark:
        return "Detail_Placemark_Default_Title_Prefix";
    case TRItemTypePolyline:
        return "Add_Polyline_Defaule_Title_Prefix";
    case TRItemTypePolygon:
        return "Add_Polygon_Defaule_Title_Prefix";
    case TRItemTypeRegion:
        return "Add_Save_Region_Default_Title_Prefix";
    case TRItemTypeCircle:
        return "Add_Circle_Default_Title_Prefix";
    case TRItemTypeTextOverlay:
        return "Add_Save_TextOverlay_Default_Title_Prefix";
    default:
        return nullptr;
    }
}

// False for a null item and for one whose class has no show-on-map flag, since the cast then gives
// null.
bool isShownOnMap(const TRItem* item) {
    auto flag = dynamic_cast<const TRShowOnMapSupportItem*>(item);
    return flag && flag->isShowOnMap();
}

// What one bulk delete took out of the store.
struct TRBulkDeleted {
    // The delete call fills these sets, except gisLayerMemberIDs, which deleteItemsInside collects
    // beforehand.
    platform::IndexSet itemIDs, featureClassIDs, shownIDs, changedIDs, gisLayerMemberIDs;
    // The items the rectangle held; their links and children come on top.
    size_t count = 0;
    KSError error;
    // The sets can be partly filled after a failure, so this has to be checked before they are
    // used.
    bool succeeded = false;
};

// Finds and deletes the items within one store update, so that both steps share its outcome. It
// runs on a background queue and therefore touches nothing of the screen; whatever the screen
// needs goes back in the result.
TRBulkDeleted deleteItemsInside(const std::shared_ptr<TRMapRectangle>& rectangle) {
    TRBulkDeleted deleted;
    deleted.succeeded = TRUserDataDAO::updateWithQuitBlock(
        nullptr, &deleted.error, [&](TRUserDataDAO& dao, KSQuitFlag* quit, KSError* e) {
            auto inside = dao.allAnalysisMapItemsContainedInRectangleMustBeVisible(rectangle, true);
            // A null result fails the update, whereas an empty list further down is a success with
            // a count of 0.
            if (!inside)
                return false;
            TRUserDataDAO::ItemList roots;
            for (const auto& item : *inside) {
                roots.push_back(item);
                // The parent's type has to be looked up before the delete, while the item's row
                // and its link to the parent can still be read.
                if (dao.itemTypeOfID(dao.parentIDOfItemID(item->itemID())) == TRItemTypeGISLayer)
                    deleted.gisLayerMemberIDs.insert(item->itemID());
            }
            // Counted from the roots, not from itemIDs: three items found with five children
            // between them are reported as 3.
            deleted.count = roots.size();
            if (roots.empty())
                return true;
            return dao
                .deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
                    roots, nullptr, &deleted.itemIDs, &deleted.featureClassIDs, &deleted.shownIDs,
                    &deleted.changedIDs, quit, e);
        });
    return deleted;
}

std::string assetIdentifier(const std::shared_ptr<const KSMediaAsset>& asset) {
    return asset ? asset->localIdentifier : std::string();
}

} // namespace

// ---- New items in view -------------------------------------------------------------------------

std::shared_ptr<TRMapItem> TRMainViewController::createNewMapItemOnMapForType(uint64_t itemType) {
    // An unsupported type or a missing map ends the call before any item is made or the store is
    // asked for a title.
    const char* prefixKey = titlePrefixKey(itemType);
    if (!prefixKey || !m_mapViewManager)
        return nullptr;
    const TRiOSMapViewManager& map = *m_mapViewManager;
    const TRVisibleArea area = visibleArea(map);
    std::shared_ptr<TRMapItem> item;
    switch (itemType) {
    case TRItemTypePlacemark:
        item = newPlacemark(map);
        break;
    case TRItemTypePolyline:
        item = newPolyline(area);
        break;
    case TRItemTypePolygon:
        item = newPolygon(area);
        break;
    case TRItemTypeRegion:
        item = newRegion(area);
        break;
    case TRItemTypeCircle:
        item = newCircle(area);
        break;
    // Only the text overlay gets here, because titlePrefixKey has turned away the types it does
    // not know. A type added there needs its own case here too, or it would come out as a text
    // box.
    default:
        item = newTextOverlay(area, windowWidthOf(*this));
    }
    if (auto flag = dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
        flag->setShowOnMap(true);
    const std::string prefix = TRMainLocalizedString(prefixKey);
    // The title is set last, once the item exists. The store is only queried for it; the new item
    // is returned unsaved.
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { item->setTitle(dao.suggestedTitleOfNewItemWithPrefix(prefix)); });
    return item;
}

// ---- Saving among the user's items --------------------------------------------------------------

std::shared_ptr<TRMapItem>
TRMainViewController::saveMapItemToFavoritesSelectAfterAdded(const std::shared_ptr<TRMapItem>& item,
                                                             bool selectAfterAdded) {
    // An editable item that is already stored has nothing left to save. One that is stored but not
    // editable goes on and is saved among the user's items.
    if (!item || (item->isInDB() && item->isEditable()))
        return nullptr;
    auto category = preferCategoryForSave();
    // Without a preferred category the ID is 0, which is passed on both to the save and to the
    // notifications.
    const uint64_t categoryID = category ? category->itemID() : 0;
    auto saved = TRSaveMapItemToCategory(item, categoryID);
    if (!saved)
        return nullptr;
    auto savedMapItem = std::dynamic_pointer_cast<TRMapItem>(saved);
    // A result without a row in the store is handed back at once: the notifications, the map
    // changes and the address query below are for stored items.
    if (!saved->isInDB())
        return savedMapItem;
    // The save may return the very object it was given or a different one. The same object is
    // announced as an edit, with a map reload, and its category as changed; it must not be added
    // to the map as a second item.
    if (saved == item) {
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({item->itemID()}, item,
                                                                 kPlacingReloadOnMap);
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({categoryID}, nullptr, 0);
        if (selectAfterAdded && isShownOnMap(item.get()) && m_mapViewManager)
            m_mapViewManager->selectItemAtCoodinateWithMessageAnimated(item, item->coordinate(),
                                                                       std::nullopt, true);
        return item;
    }
    // From here on the saved item is a separate object, so the map has to be given it.
    if (savedMapItem && isShownOnMap(saved.get()) && m_mapViewManager)
        m_mapViewManager->addItemSelectedAnimated(savedMapItem, selectAfterAdded, true);
    // A saved tiled map also switches the main map to its projection. Image overlays are left out
    // although they pass the same cast, and a projection ID of 0 leaves the map as it is.
    auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(saved);
    if (tiled && !std::dynamic_pointer_cast<TRMapImageOverlay>(saved) && m_mapViewManager &&
        tiled->projectionID() != 0)
        TRSwitchMapProjection(m_mapViewManager.get(), tiled->projectionID(), this);
    postNotificationForDidImportItemCategoryIDTryToShow(saved, categoryID, false);
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(saved);
    // Saving the current position starts an address lookup for the new placemark, unless it
    // already has a subtitle, which the lookup would overwrite. The answer arrives after this
    // method has returned.
    if (std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item) && place &&
        (!place->subtitle() || place->subtitle()->empty()))
        startQueryAddressForAnnotationCompletionBlock(place, nullptr);
    return savedMapItem;
}

// ---- Addresses ----------------------------------------------------------------------------------

void TRMainViewController::startQueryAddressForAnnotationCompletionBlock(
    const std::shared_ptr<TRMapAnnotation>& annotation,
    std::function<void(bool found)> completion) {
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(annotation);
    // Null and annotations of other classes end up here, and the completion is called before the
    // method returns.
    if (!place) {
        if (completion)
            completion(false);
        return;
    }
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    // The callback holds the screen weakly and the placemark strongly, so a pending query does not
    // keep the screen alive but the place lasts until the answer is handled.
    TRPlacemarkQueryAddress(
        place, [weak, place, completion](bool found, std::optional<std::string> address) {
            auto self = weak.lock();
            // The order matters: the screen and the address are tested before they are used. The
            // completion below runs even if the screen is gone, and then reports false, since
            // nothing was written.
            const bool written =
                self && found && address && self->writeQueriedAddressOfPlacemark(place, *address);
            if (completion)
                completion(written);
        });
}

bool TRMainViewController::writeQueriedAddressOfPlacemark(
    const std::shared_ptr<TRUserPlacemark>& place, const std::string& address) {
    // The store is written before the object in memory, so a failed update leaves the old subtitle
    // in place. A placemark that is not stored skips this step and just has its subtitle changed.
    if (place->isInDB()) {
        KSError error;
        const bool committed =
            TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
                // One deleted meanwhile has no row left to write.
                return dao.itemTypeOfID(place->itemID()) == 0 ||
                       dao.updateItemOfIDDescription(place->itemID(), address);
            });
        if (!committed)
            return false;
    }
    place->setSubtitle(address);
    // The icon depends on the address only if the label is drawn on the map and contains the
    // description token; otherwise the redraw is skipped.
    const auto& label = place->labelText();
    if (place->needDisplayTextOnMap() && label &&
        label->find("[:description]") != std::string::npos) {
        // The cached icons still show the old text, so they have to go before the map asks for the
        // icon again.
        TRUserImage::removeAllIconCachesOfImageID(place->mapIconID());
        if (m_mapViewManager)
            m_mapViewManager->updateIconOfAnnotation(place);
    }
    if (auto overlay = infoController(); overlay && overlay->isForItemOf(place))
        overlay->updateBasicInfoForCurrentItem();
    // Operation 0 is sent instead of kPlacingReloadOnMap, as the icon has already been brought up
    // to date above.
    if (place->isInDB())
        postNotificationForDidEditItemOfIDsKeyItemOnMapOperation({place->itemID()}, nullptr, 0);
    return true;
}

// ---- Bulk delete --------------------------------------------------------------------------------

void TRMainViewController::bulkDeleteItemsInRectangle(
    const std::shared_ptr<TRMapRectangle>& rectangle) {
    if (!rectangle)
        return;
    // The busy screen stays up across both queue hops until finishBulkDelete hides it.
    showBusyScreenAnimated(true);
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    platform::DispatchQueue::global()->async([weak, rectangle] {
        // The result is shared so that the block for the main queue carries a pointer instead of
        // copies of all the ID sets.
        auto deleted = std::make_shared<TRBulkDeleted>(deleteItemsInside(rectangle));
        // Alerts, notifications and map changes belong on the main queue, so just the store work
        // is done in the background.
        platform::DispatchQueue::main()->async([weak, deleted] {
            if (auto self = weak.lock())
                self->finishBulkDelete(deleted->succeeded, deleted->count, deleted->itemIDs,
                                       deleted->featureClassIDs, deleted->shownIDs,
                                       deleted->changedIDs, deleted->gisLayerMemberIDs);
        });
    });
}

void TRMainViewController::finishBulkDelete(bool succeeded, size_t count,
                                            const platform::IndexSet& itemIDs,
                                            const platform::IndexSet& featureClassIDs,
                                            const platform::IndexSet& shownIDs,
                                            const platform::IndexSet& changedIDs,
                                            const platform::IndexSet& gisLayerMemberIDs) {
    // Hidden before the outcome is examined, so that it goes away on failure as well and does not
    // cover the alert.
    hideAllBusyScreenAnimated(true);
    if (!succeeded) {
        showAlertWithTitleMessage(TRMainLocalizedString("Common_Error_TT"),
                                  TRMainLocalizedString("Common_Error_MSG"));
        return;
    }
    // With nothing in the rectangle there is nothing to announce, but the closing alert still
    // appears and reports 0.
    if (!itemIDs.empty()) {
        // Children, links and feature classes go with their roots: the map,
        // the lists and the class manager all hear of every one of them.
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfIDs(featureClassIDs);
        postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(itemIDs, shownIDs,
                                                                             gisLayerMemberIDs);
        // These items remain in the store but were altered by the delete, so they are announced as
        // edited and reloaded on the map.
        if (!changedIDs.empty())
            postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(changedIDs, nullptr,
                                                                     kPlacingReloadOnMap);
    }
    showAlertWithTitleMessage(
        std::nullopt, KSFormat(TRMainLocalizedString("EditTool_BulkDelete_Succeed_Alert_MSG"),
                               std::to_string(count)));
}

// ---- Marked-up photos ---------------------------------------------------------------------------

void TRMainViewController::handleDidSavedMarkupForMediaEncodedData(
    const std::shared_ptr<KSMediaItem>& media, const platform::Bytes& encodedData) {
    if (!media)
        return;
    const uint64_t itemID = media->dataID();
    // A drawing with no annotation encodes to nothing: the photo is back to
    // its unmarked self and its row holds no markup at all.
    std::optional<std::vector<uint8_t>> markup;
    if (!encodedData.empty())
        markup.emplace(encodedData.begin(), encodedData.end());
    // The markup is stored with the media, so the item's ID is first turned into its media ID. A
    // failed write is logged and the method carries on to the map.
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        KSError error;
        if (!dao.updateUserImageOfIDWithMarkupData(dao.mediaIDOfItemID(itemID), markup, &error))
            KSLogError("Can not save the markup of item %@: %@", itemID, error);
    });
    if (!m_mapViewManager)
        return;
    // Refreshing makes sense just for an item the map currently holds, and that item has to be
    // both a user item and a map item.
    auto shown = std::dynamic_pointer_cast<TRUserItem>(m_mapViewManager->existsItemOfID(itemID));
    auto item = std::dynamic_pointer_cast<TRMapItem>(shown);
    if (!item)
        return;
    KSError error;
    const bool committed =
        TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            // The call requires this flag, but it is not read afterwards: the reload below depends
            // on the update having succeeded.
            bool updated = false;
            return dao.updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(item, &updated, e);
        });
    if (committed)
        m_mapViewManager->reloadItem(item);
}

// ---- Album on the map ---------------------------------------------------------------------------

void TRMainViewController::loadMediasFromGroupToMapWithCompletionBlock(
    const std::shared_ptr<KSMediaItemGroup>& group, AlbumLoadCompletion completion) {
    // A null group means that no album is to be shown: its photos leave the map, the remembered
    // group is cleared, and the completion reports neither a cancel nor an error.
    if (!group) {
        if (m_mapViewManager)
            m_mapViewManager->removeAllAlbumMediaItems();
        TRConfigurationsDAO::sharedDAO().setMediaGroup(nullptr);
        if (completion)
            completion(false, KSError());
        return;
    }
    const std::string name = group->name().value_or("");
    showProgressWithTitleCancelButtonAnimated(
        KSFormat(TRMainLocalizedString("Album_Media_Loading_Title"), name), true, true);
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    const KSQuitFlag* cancel = pointerOfDidClickCancel();
    // The stop flag lets the fetch end early when the user taps cancel on the progress screen.
    KSMediaGroupFetchItemsAsync(
        group, kAlbumOnMapFilter, KSMediaStopFlag(sharedScreen(), cancel), updateProgressBlock(),
        [weak, name, cancel, completion](const auto& items, const KSError& error) {
            // The answer is passed to the main queue with its own copies of the items and the
            // error, because the references given to the callback need not outlast it.
            platform::DispatchQueue::main()->async([weak, name, cancel, completion, items, error] {
                auto self = weak.lock();
                if (!self)
                    return;
                // Read before the busy screen is hidden, so that nothing hiding does to the flag
                // can change the outcome of this load.
                const bool cancelled = cancel->load();
                self->hideAllBusyScreenAnimated(true);
                self->finishAlbumLoad(name, cancelled, items, error, completion);
            });
        });
}

void TRMainViewController::finishAlbumLoad(
    const std::string& name, bool cancelled,
    const std::optional<std::vector<std::shared_ptr<KSMediaItem>>>& items, const KSError& error,
    const AlbumLoadCompletion& completion) {
    // A cancel takes precedence over an error and over items that did arrive. The photos on the
    // map and the remembered group stay as they were, and the completion's first argument is true
    // only here.
    if (cancelled) {
        if (completion)
            completion(true, KSError());
        return;
    }
    if (error) {
        KSLogError("Load System Asset Error: %@", error.description());
        const bool mediaDomain = error.domain() == KSErrorDomainKSMediaUltility;
        if (mediaDomain && error.code() == kAlbumNoAccessCode) {
            showGotoTervioSettingAlertWithTitleMessage(
                std::nullopt, TRMainLocalizedString("Album_Loading_Error_Denied"));
        } else if (mediaDomain && error.code() == kAlbumGoneCode) {
            // An album that no longer exists is cleared in the same way as a null group. The other
            // two error cases leave the map and the remembered group alone.
            if (m_mapViewManager)
                m_mapViewManager->removeAllAlbumMediaItems();
            TRConfigurationsDAO::sharedDAO().setMediaGroup(nullptr);
            showAlertWithTitleMessage(
                std::nullopt,
                KSFormat(TRMainLocalizedString("Album_Loading_Error_Group_Not_Exist_Format"),
                         name));
        } else {
            showAlertWithTitleMessage(std::nullopt,
                                      TRMainLocalizedString("Album_Loading_Error_UnKnown"));
        }
        if (completion)
            completion(false, error);
        return;
    }
    // A missing list is treated like an empty one: the album has no photo to place, so it is
    // cleared and the user is told. The completion then gets the same arguments as after a
    // successful load.
    if (items && !items->empty())
        replaceAlbumMediaOnMap(*items);
    else {
        if (m_mapViewManager)
            m_mapViewManager->removeAllAlbumMediaItems();
        TRConfigurationsDAO::sharedDAO().setMediaGroup(nullptr);
        showAlertWithTitleMessage(
            std::nullopt,
            KSFormat(TRMainLocalizedString("Album_Media_No_Meda_With_Location"), name));
    }
    if (completion)
        completion(false, KSError());
}

// Photos still in the album keep their annotations, and with them their
// selection and grouping; only the ones that left go and the new ones come.
void TRMainViewController::replaceAlbumMediaOnMap(
    const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
    if (!m_mapViewManager)
        return;
    // Photos are matched by asset identifier, not by object, since each load brings new media
    // objects. With A and B on the map and B and C in the album, B is kept, A goes and C is added.
    std::set<std::string> wanted;
    for (const auto& media : medias)
        if (media)
            wanted.insert(assetIdentifier(media->originalAsset()));
    std::set<std::string> kept;
    TRMapItemArray gone;
    // Items to remove are gathered first and taken off after the loop. An album item that is not
    // an asset photo annotation cannot be matched and is removed too.
    for (const auto& item : m_mapViewManager->allAlbumMediaItems()) {
        auto photo = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(item);
        const std::string identifier = photo ? assetIdentifier(photo->mediaAsset()) : std::string();
        if (photo && wanted.count(identifier))
            kept.insert(identifier);
        else
            gone.push_back(item);
    }
    if (!gone.empty())
        m_mapViewManager->removeItemsAnimated(gone, false);
    TRMapItemArray added;
    // New annotations are made just for identifiers not found on the map, which is why the kept
    // ones must be known by now.
    for (const auto& media : medias)
        if (media && !kept.count(assetIdentifier(media->originalAsset())))
            added.push_back(std::make_shared<TRMapAssetPhotoAnnotation>(*media));
    if (!added.empty())
        m_mapViewManager->addItemsSelectedAnimated(added, false, false);
}
