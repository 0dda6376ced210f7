// Geometric questions of the analysis tools: which map items lie completely
// inside a region, and whether items of a feature class are in a selection.
// Containment is decided on the stored columns and blobs; item objects are
// built only for the rows that pass.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapItem.h"
#include "model/property/TRSystemProperty.h"
#include "model/shape/TRMapRectangle.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

// Finds the map items lying wholly inside a query region, and tells whether a selection holds an
// item of a given feature class. The region search checks its bounds, walks the rows of t_item and
// lets rowInside choose by type which table's geometry to test. Latitudes must be in order, but
// longitudes are only range-checked, so a region from 170 to -170 is accepted; a NaN bound fails
// the comparisons and is refused. The class search looks at the selected objects first and then
// asks the database about each container the traversal hands over.
bool isValidQueryRegion(const TRCoordinateRegionWithType& region) {
    const TRCoordinateRegion& r = region.region;
    auto inLongitudes = [](double longitude) { return longitude >= -180 && longitude <= 180; };
    return region.type != TRCoordinateTypeInvalid && r.southwest.latitude >= -90 &&
           r.southwest.latitude <= r.northeast.latitude && r.northeast.latitude <= 90 &&
           inLongitudes(r.southwest.longitude) && inLongitudes(r.northeast.longitude);
}

// Both corners of a stored region inside the query region: the north-east
// first, as the shapes store it.
bool cornersInside(const TRCoordinateRegionWithType& query, const TRCoordinateRegion& stored,
                   TRCoordinateType storedType) {
    // The invalid marker must be caught here, or its corner values would be tested as if they were
    // real coordinates.
    if (stored == TRCoordinateRegionInvalid || storedType == TRCoordinateTypeInvalid)
        return false;
    // The stored type goes along with each corner because the query region may be in another
    // coordinate type.
    return TRCoordinateRegionWithTypeContainsCoordinate(query, storedType, stored.northeast) &&
           TRCoordinateRegionWithTypeContainsCoordinate(query, storedType, stored.southwest);
}

// A NULL column becomes an empty span, so the decoders see a NULL and a zero-length blob alike.
std::span<const uint8_t> blobOf(const std::optional<std::span<const uint8_t>>& blob) {
    return blob ? *blob : std::span<const uint8_t>();
}

// An item without a t_place row counts as outside. The column indexes follow the SELECT list: 0
// latitude, 1 longitude, 2 coordinate type.
bool placeInside(KSSqliteDatabase& db, const TRCoordinateRegionWithType& query, uint64_t itemID) {
    auto rs = db.executeQuery("SELECT latitude,longitude,coord_type FROM t_place WHERE item_id = ?",
                              itemID);
    bool inside = false;
    if (rs && rs->next())
        inside = TRCoordinateRegionWithTypeContainsCoordinate(
            query, TRCoordinateType(rs->intForColumnIndex(2)),
            {rs->doubleForColumnIndex(0), rs->doubleForColumnIndex(1)});
    if (rs)
        rs->close();
    return inside;
}

// Tests the whole coordinate list, not a bounding box, so one point outside the region rejects the
// path.
bool pathInside(KSSqliteDatabase& db, const TRCoordinateRegionWithType& query, uint64_t itemID) {
    auto rs =
        db.executeQuery("SELECT coordinates,coord_type FROM t_shape WHERE item_id = ?", itemID);
    bool inside = false;
    if (rs && rs->next()) {
        // The blob is read without a copy and belongs to the current row, so decoding and the test
        // both finish before the result set is closed.
        auto list = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
            blobOf(rs->dataNoCopyForColumnIndex(0)), TRCoordinateType(rs->intForColumnIndex(1)), 2);
        inside = list && list->isAllCoordinatsContainedByRegion(query);
    }
    if (rs)
        rs->close();
    return inside;
}

// For these types the coordinates column holds an encoded region, while pathInside reads a
// coordinate list from the same column. A type sent to the wrong helper would have its blob
// decoded in the wrong format.
bool areaShapeInside(KSSqliteDatabase& db, const TRCoordinateRegionWithType& query,
                     uint64_t itemID) {
    auto rs =
        db.executeQuery("SELECT coordinates, coord_type FROM t_shape WHERE item_id = ?", itemID);
    bool inside = false;
    if (rs && rs->next())
        inside = cornersInside(
            query, TRCoordinateRegionFromEncodedBlob(blobOf(rs->dataNoCopyForColumnIndex(0))),
            TRCoordinateType(rs->intForColumnIndex(1)));
    if (rs)
        rs->close();
    return inside;
}

// A region with its type in a blob column of the query's first row.
bool typedRegionInside(const TRCoordinateRegionWithType& query,
                       const std::shared_ptr<KSSqliteResultSet>& rs) {
    bool inside = false;
    if (rs && rs->next()) {
        TRCoordinateRegionWithType stored =
            TRCoordinateRegionWithTypeFromEncodedBlob(blobOf(rs->dataNoCopyForColumnIndex(0)));
        inside = cornersInside(query, stored.region, stored.type);
    }
    // Closes the result set for the caller: rowInside passes the query result straight in and
    // keeps no handle to it.
    if (rs)
        rs->close();
    return inside;
}

// Each case must match the table and blob format in which the type keeps its geometry. A map item
// type that is not listed here falls to the default and is never reported as inside.
bool rowInside(KSSqliteDatabase& db, const TRCoordinateRegionWithType& query, uint64_t itemID,
               uint32_t itemType) {
    switch (itemType) {
    case TRItemTypePlacemark:
    case TRItemTypeDirectionSegment:
    case TRItemTypeDirectionStep:
        return placeInside(db, query, itemID);
    case TRItemTypePolyline:
    case TRItemTypePolygon:
    case TRItemTypeTrackPath:
    case TRItemTypeDirectionRoute:
        return pathInside(db, query, itemID);
    case TRItemTypeRegion:
    // Ellipses and circles are judged by the corners of their stored region, so one is rejected
    // when a corner sticks out even if the curve itself would fit.
    case TRItemTypeEllipse:
    case TRItemTypeCircle:
        return areaShapeInside(db, query, itemID);
    case TRItemTypeImageOverlay:
    case TRItemTypeOfflineTiledMap:
    case TRItemTypeOnlineTiledMap:
    case TRItemTypeDownloadTiledMap:
        return typedRegionInside(
            query, db.executeQuery("SELECT bounding FROM t_tiled_map WHERE item_id = ?", itemID));
    case TRItemTypeScreenshot:
        return typedRegionInside(
            query, db.executeQuery(
                       "SELECT value FROM t_property_lkp WHERE item_id = ? AND property_id = ?",
                       itemID, uint64_t(TRSystemPropertyIDRegion)));
    default:
        return false;
    }
}

} // namespace

// With mustBeVisible, an item inside a GIS layer takes the layer's flag: its own show_on_map of 0
// under a layer with 1 still passes, and 1 under a layer with 0 does not. The outer join keeps
// items without a parent row; their parent type is NULL, so the CASE falls back to the item's own
// flag.
std::optional<std::vector<std::shared_ptr<TRMapItem>>>
TRUserDataDAO::allMapItemsContainedInRegionMustBeVisibleFilterTypes(
    const TRCoordinateRegionWithType& region, bool mustBeVisible, const TypeSet& filterTypes) {
    // No value means the region was refused, which callers can tell from an empty list.
    if (!isValidQueryRegion(region))
        return std::nullopt;
    // Members of a GIS layer are as visible as their layer.
    auto rs = mustBeVisible
                  ? m_sqliteDB->executeQuery(
                        "SELECT t_item.* FROM t_item LEFT OUTER JOIN t_item AS t_parent_item ON "
                        "t_parent_item.id = t_item.parent_id WHERE (CASE WHEN t_parent_item.type "
                        "= ? THEN t_parent_item.show_on_map ELSE t_item.show_on_map END) = 1",
                        uint32_t(TRItemTypeGISLayer))
                  : m_sqliteDB->executeQuery("SELECT * FROM t_item");
    std::vector<std::shared_ptr<TRMapItem>> items;
    while (rs && rs->next()) {
        auto itemType = uint32_t(rs->intForColumn("type"));
        // An empty filter admits every type. The check stands before rowInside because that runs a
        // further query for each row.
        if (!filterTypes.empty() && !filterTypes.count(itemType))
            continue;
        // This query runs on the same connection while the outer result set is still open on its
        // row, which is read again below.
        if (!rowInside(*m_sqliteDB, region, rs->unsignedIntegerForColumn("id"), itemType))
            continue;
        std::shared_ptr<TRItem> item = itemFromRecordSet(*rs);
        if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item))
            items.push_back(std::move(mapItem));
        else
            KSLogError("Item %lu of type %u is no map item, not in region.",
                       rs->unsignedIntegerForColumn("id"), itemType);
    }
    if (rs)
        rs->close();
    return items;
}

// Only placemarks, polylines and polygons take part. The result has no value for a missing
// rectangle, and also when the rectangle's region is refused by the region search.
std::optional<std::vector<std::shared_ptr<TRMapItem>>>
TRUserDataDAO::allAnalysisMapItemsContainedInRectangleMustBeVisible(
    const std::shared_ptr<TRMapRectangle>& rectangle, bool mustBeVisible) {
    if (!rectangle)
        return std::nullopt;
    return allMapItemsContainedInRegionMustBeVisibleFilterTypes(
        rectangle->recordBoundingRegionWithType(), mustBeVisible,
        {TRItemTypePlacemark, TRItemTypePolyline, TRItemTypePolygon});
}

// Must be called on an object owned by a shared_ptr, since shared_from_this is used for the
// traversal.
bool TRUserDataDAO::hasProjectBoundaryOfFeatureClassUnderRootItems(
    const std::shared_ptr<TRUserFeatureClass>& featureClass, const ItemList& rootItems) {
    if (!featureClass)
        return false;
    uint64_t classID = featureClass->itemID();
    for (const auto& item : rootItems) {
        // Items that may have subitems are left to the traversal below; the others are answered
        // from the loaded object without a query.
        if (!item || TRItemTypeMayHaveSubitems(TRItemTypeOfClass(item->itemClass())))
            continue;
        auto* classified = dynamic_cast<const TRClassifiedItem*>(item.get());
        if (classified && classified->associatedClassID() == classID)
            return true;
    }
    KSSqliteDatabase& db = *m_sqliteDB;
    // The root item block is empty because the loop above has already checked those items. The
    // container query leaves out GIS layers, so a layer row carrying the class ID does not count
    // as a member, and a failed query counts as no match.
    return existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        false, {}, [&](uint64_t containerID) {
            return TRUserDataDAOQueries::exists(
                       db, nullptr,
                       "SELECT 1 FROM t_item WHERE parent_id = ? AND type <> ? AND "
                       "feature_class_id = ?",
                       containerID, uint32_t(TRItemTypeGISLayer), classID)
                .value_or(false);
        });
}
