// The "edit" operation: a browser moves a placemark or reshapes a line,
// polygon or region of the store.
#include "foundation/runtime/KSRuntime.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/NotificationCenter.h"
#include "store/dao/TRUserDataDAO.h"
#include "webshare/json/TRWebShareGeoTexts.h"
#include "webshare/json/TRWebShareJSONQuery.h"

namespace {

constexpr const char* kSucceed = "{\"succeed\":true}";

// Keeps an absent parameter (nullopt) apart from one sent with an empty value.
std::optional<std::string> parameterOf(const TRWebShareParameters& parameters, const char* name) {
    auto entry = parameters.find(name);
    if (entry == parameters.end())
        return std::nullopt;
    return entry->second;
}

std::string badGeoFormat() {
    return TRWebShareJSONQuery::JSONForErrorCodeMessageKey(TRWebShareJSONErrorBadGeoFormat,
                                                           "Share_Web_Error_Bad_Geo_Format");
}

// Carries no message, because the updates here are run with a null error pointer and leave no
// description to pass on.
std::string updateFailed() {
    return TRWebShareJSONQuery::JSONForErrorCodeErrorMessage(TRWebShareJSONErrorUnknown,
                                                             std::nullopt);
}

// The store tells a missing row by its data-missing error; that is the item
// not existing, not a failed read.
bool isMissingRow(const KSError& error) {
    // The code is compared together with the domain, since the same number can mean something else
    // in another domain.
    return error.domain() == KSSqliteDatabaseErrorDomain &&
           error.code() == KSSqliteErrorDataMissing;
}

// Writes the shape's coordinates and type in one store transaction.
bool writeShapeCoordinates(const std::shared_ptr<TRMapShape>& shape) {
    // The block leaves the error pointer unused; success is told by the returned bool alone.
    return TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
        return dao.updateCoordinatesAndCoordinateTypeOfShape(shape);
    });
}

} // namespace

// Checks the item id, then the coordinate type, then loads the item and hands it to the editor for
// its class. Nothing is read from the store until both parameters have passed, and nothing is
// written until the chosen editor has parsed its geometry.
std::string TRWebShareJSONQuery::JSONForEditWithParameters(const TRWebShareParameters& parameters) {
    std::optional<std::string> itemIDText = parameterOf(parameters, "itemID");
    // An absent id becomes 0, the value refused just below.
    auto itemID = uint64_t(itemIDText ? KSString::longLongValue(*itemIDText) : 0);
    if (itemID == 0)
        return JSONForErrorCodeMessageKey(TRWebShareJSONErrorInvalidItemID,
                                          "Share_Web_Error_Invalid_ItemID");
    // Only the two types a web map draws in are usable: any other number
    // would be stored as the datum of the item's coordinates.
    std::optional<std::string> ctype = parameterOf(parameters, "ctype");
    auto type = TRCoordinateType(ctype ? KSString::longLongValue(*ctype) : TRCoordinateTypeInvalid);
    if (!ctype || (type != TRCoordinateTypeReal && type != TRCoordinateTypeGCJ02))
        return JSONForErrorCodeMessageKey(TRWebShareJSONErrorInvalidCType,
                                          "Share_Web_Error_Invalid_CType");

    KSError error;
    std::shared_ptr<TRItem> item;
    // The block fills the item and the error by reference; both are read right after the call, so
    // the block must have finished by then.
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { item = dao.itemOfIDWithDetail(itemID, true, &error); });
    if (!item) {
        // A null item with no error, or with the data-missing error, falls through to the "not
        // exist" answer. Any other error is a failed read and its description goes to the page.
        if (error && !isMissingRow(error))
            return JSONForErrorCodeErrorMessage(TRWebShareJSONErrorUnknown,
                                                error.localizedDescription());
        return JSONForErrorCodeMessageKey(TRWebShareJSONErrorItemNotExist,
                                          "Share_Web_Error_Item_Not_Exist");
    }
    if (std::dynamic_pointer_cast<TRUserPlacemark>(item))
        return editPlacemark(item, parameters, type);
    // Lines and polygons share one editor, which tells them apart again to pick the geometry type.
    if (std::dynamic_pointer_cast<TRUserPolyline>(item) ||
        std::dynamic_pointer_cast<TRUserPolygon>(item))
        return editLine(item, parameters, type);
    if (std::dynamic_pointer_cast<TRUserRegion>(item))
        return editRegion(item, parameters, type);
    return JSONForErrorCodeMessageKey(TRWebShareJSONErrorNotEditable,
                                      "Share_Web_Error_Not_Editable");
}

// Changes the loaded placemark first, then writes the coordinate read back from it to the row of
// the same id. Observers are told only after the store has accepted the update.
std::string TRWebShareJSONQuery::editPlacemark(const std::shared_ptr<TRItem>& item,
                                               const TRWebShareParameters& parameters,
                                               TRCoordinateType type) {
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
    // An absent position is parsed as an empty text, which gives the invalid coordinate and so the
    // bad format answer.
    TRLocationCoordinate coordinate =
        TRWebShareCoordinateFromPositionText(parameterOf(parameters, "position").value_or(""));
    if (!TRLocationCoordinateIsValid(coordinate))
        return badGeoFormat();
    // The recorded type is worked out from the requested type and the new position together, so it
    // can differ from the one the page sent.
    placemark->setRecordCoordinateRecordType(coordinate,
                                             TRCoordinateTypeForCoordinate(type, coordinate));
    platform::IndexSet relatedItemIDs;
    TRUserDataDAO::ItemList relatedShowOnMapItems;
    bool updated = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updatePlaceOfIDCoordinateRelatedItemIDsAddToRelatedShowOnMapItemsAddTo(
            placemark->itemID(), placemark->recordCoordinate(), &relatedItemIDs,
            &relatedShowOnMapItems, e);
    });
    if (!updated)
        return updateFailed();
    postItemEdit(placemark->itemID());
    // The update collected these ids. They go out in a second notification that asks for a reload
    // on the map, which the one for the edited item does not.
    if (!relatedItemIDs.empty())
        TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
            sender_, relatedItemIDs, nullptr, TROnMapOperationReload);
    return kSucceed;
}

// Replaces all coordinates of a line or polygon by the list in the request; points are not merged
// with the old ones.
std::string TRWebShareJSONQuery::editLine(const std::shared_ptr<TRItem>& item,
                                          const TRWebShareParameters& parameters,
                                          TRCoordinateType type) {
    // The pointer is used below without a null check, so both classes the caller lets through must
    // derive from TRMapPolyline.
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
    uint8_t geometryType = std::dynamic_pointer_cast<TRUserPolygon>(item)
                               ? TRCoordinateListGeometryPolygon
                               : TRCoordinateListGeometryLine;
    std::optional<std::string> text = parameterOf(parameters, "coordinates");
    // The view borrows from the local string above, which has to stay alive during the parse.
    std::shared_ptr<TRCoordinateList> list = TRWebShareCoordinateListFromText(
        text ? std::optional<std::string_view>(*text) : std::nullopt, geometryType, type);
    if (!list)
        return badGeoFormat();
    // The item keeps the coordinate type it was recorded in. A list parsed as WGS-84 for a line
    // recorded in GCJ-02 is converted before it is set. The comparison uses the list's own type,
    // because the parser may have turned a requested GCJ-02 into WGS-84.
    if (list->recordCoordinateType() != line->recordCoordinateType())
        list->updateAllCoordinatesToNewRecordCoordinateType(line->recordCoordinateType());
    // Must come before the write, which takes the coordinates from the shape itself.
    line->setCoordinateList(list);
    if (!writeShapeCoordinates(line))
        return updateFailed();
    postItemEdit(line->itemID());
    return kSucceed;
}

std::string TRWebShareJSONQuery::editRegion(const std::shared_ptr<TRItem>& item,
                                            const TRWebShareParameters& parameters,
                                            TRCoordinateType type) {
    auto region = std::dynamic_pointer_cast<TRUserRegion>(item);
    TRCoordinateRegion bounds =
        TRWebShareRegionFromBoundsText(parameterOf(parameters, "bounds").value_or(""));
    if (!TRCoordinateRegionIsWellFormed(bounds))
        return badGeoFormat();
    // The rule the list parser has for points, applied to corners: GCJ-02 stays only if a corner
    // lies in mainland China, otherwise the bounds are recorded as WGS-84.
    if (type == TRCoordinateTypeGCJ02 &&
        !TRCoordinateRegionHasCornerInMainlandChina(TRCoordinateTypeGCJ02, bounds))
        type = TRCoordinateTypeReal;
    // Unlike a line, a region takes on the type of the request instead of converting to its old
    // one.
    region->setRecordBoundingRegionWithType(bounds, type);
    if (!writeShapeCoordinates(region))
        return updateFailed();
    postItemEdit(region->itemID());
    return kSucceed;
}

// The edited item alone, without an operation for the map: observers
// refresh what they show of it.
void TRWebShareJSONQuery::postItemEdit(uint64_t itemID) const {
    // Copied to a local so that the block captures the pointer and not this object, which may be
    // gone when the main thread runs it. The sender serves as an identity here and is not
    // dereferenced.
    const void* sender = sender_;
    KSDispatchAsyncOnMainThread([sender, itemID] {
        platform::NotificationCenter::defaultCenter().post(
            TRItemEditNotification, sender,
            {{TRNotificationKeyItemIDs, platform::Value(platform::IndexSet{itemID})}});
    });
}
