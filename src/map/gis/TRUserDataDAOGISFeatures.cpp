// The light feature records of GIS layer members, read for a projection.
// Kept with the GIS layers since the store does not link the map library.

#include <cmath>
#include <limits>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/gis/TRMapGISLayer.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// The default for the latitude and longitude columns. Infinity fails the range test in
// isValidPlace, so a row that yields it is dropped, whereas a default of 0 would pass as a real
// place.
constexpr double kNoValue = std::numeric_limits<double>::infinity();

// The limits are inclusive, so the poles and both 180 degree meridians pass. NaN fails too, since
// comparisons with it are false.
bool isValidPlace(double latitude, double longitude) {
    return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

// The record of a t_place row whose columns are item id, latitude,
// longitude and coordinate type.
std::optional<TRMapGISFeature> pointFeatureOfRow(KSSqliteResultSet& rs,
                                                 TRMapProjectionID projection) {
    uint64_t itemID = rs.unsignedIntegerForColumnIndex(0);
    double latitude = rs.doubleForColumnIndexDefaultValue(1, kNoValue);
    double longitude = rs.doubleForColumnIndexDefaultValue(2, kNoValue);
    auto type =
        TRCoordinateType(rs.unsignedIntegerForColumnIndexDefaultValue(3, TRCoordinateTypeInvalid));
    if (itemID == 0 || !isValidPlace(latitude, longitude))
        return std::nullopt;
    return TRMapGISFeature::featureOfIDCoordinateCoordinateTypeForProjectionID(
        itemID, TRLocationCoordinate{latitude, longitude}, type, projection);
}

// The record of a t_shape row whose columns are item id, coordinate type
// and coordinates.
std::optional<TRMapGISFeature> shapeFeatureOfRow(KSSqliteResultSet& rs, uint8_t geoType,
                                                 TRMapProjectionID projection) {
    uint64_t itemID = rs.unsignedIntegerForColumnIndex(0);
    auto type =
        TRCoordinateType(rs.unsignedIntegerForColumnIndexDefaultValue(1, TRCoordinateTypeInvalid));
    // A missing blob becomes empty bytes, so the decoder is still called; a row that gives no list
    // or an empty one is dropped below.
    platform::Bytes blob = rs.dataForColumnIndex(2).value_or(platform::Bytes());
    // Whatever is not a curve is taken as a polygon. That holds because both callers let only
    // curve and surface types through isShapeType.
    uint8_t geometry = geoType == TRMapGISLayerGeometryTypeCurve ? TRCoordinateListGeometryLine
                                                                 : TRCoordinateListGeometryPolygon;
    std::shared_ptr<TRCoordinateList> list =
        TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(blob, type,
                                                                                  geometry);
    if (itemID == 0 || !list || list->count() == 0)
        return std::nullopt;
    TRCoordinateRegion region =
        TRCoordinateRegionOfCoordinates(reinterpret_cast<const double*>(list->recordCoordinates()),
                                        list->count(), true, nullptr, nullptr);
    // One bad coordinate can make a corner infinite or NaN, and such a box cannot be projected or
    // compared, so the row is left out.
    if (!std::isfinite(region.southwest.latitude) || !std::isfinite(region.southwest.longitude) ||
        !std::isfinite(region.northeast.latitude) || !std::isfinite(region.northeast.longitude))
        return std::nullopt;
    // The coordinate type comes from the list, not from the column, so that it describes the same
    // coordinates the region was computed from.
    return TRMapGISFeature::featureOfIDBoundingRegionCoordinateTypeForProjectionID(
        itemID, region, list->recordCoordinateType(), projection);
}

// The geometry types whose members are read from t_shape; points are read from t_place.
bool isShapeType(uint8_t geoType) {
    return geoType == TRMapGISLayerGeometryTypeCurve || geoType == TRMapGISLayerGeometryTypeSurface;
}

} // namespace

// Appends to the array without clearing it and returns how many records this call added. Rows
// without a usable geometry are not counted: 5 members of which one has no latitude give 4. A
// failed query also gives 0, just like an empty layer.
uint64_t TRUserDataDAO::addAllFeaturesOfGISLayerToArrayForProjectionID(
    const TRMapGISLayer* layer, std::vector<TRMapGISFeature>& features, uint32_t projectionID) {
    if (!layer || layer->itemID() == 0)
        return 0;
    uint8_t geoType = layer->geoType();
    std::shared_ptr<KSSqliteResultSet> rs;
    // The row functions read columns by index, so the order in each SELECT must stay in step with
    // them, and with the matching SELECT in featureOfItemIDGeoTypeProjectionID.
    if (geoType == TRMapGISLayerGeometryTypePoint)
        rs = m_sqliteDB->executeQuery(
            "SELECT p.item_id, p.latitude, p.longitude, p.coord_type FROM t_place p, t_item i "
            "WHERE p.item_id = i.id AND i.parent_id = ?",
            layer->itemID());
    else if (isShapeType(geoType))
        rs = m_sqliteDB->executeQuery(
            "SELECT s.item_id, s.coord_type, s.coordinates FROM t_shape s, t_item i WHERE "
            "s.item_id = i.id AND i.parent_id = ?",
            layer->itemID());
    else
        return 0;
    uint64_t added = 0;
    while (rs && rs->next()) {
        std::optional<TRMapGISFeature> feature =
            geoType == TRMapGISLayerGeometryTypePoint
                ? pointFeatureOfRow(*rs, projectionID)
                : shapeFeatureOfRow(*rs, geoType, projectionID);
        if (feature) {
            features.push_back(*feature);
            ++added;
        }
    }
    return added;
}

// The single-item counterpart, using the same row functions. It does not check that the item
// belongs to a layer, and the given geometry type alone decides which table is searched.
std::optional<TRMapGISFeature>
TRUserDataDAO::featureOfItemIDGeoTypeProjectionID(uint64_t itemID, uint8_t geoType,
                                                  uint32_t projectionID) {
    if (itemID == 0)
        return std::nullopt;
    std::shared_ptr<KSSqliteResultSet> rs;
    if (geoType == TRMapGISLayerGeometryTypePoint)
        rs = m_sqliteDB->executeQuery(
            "SELECT item_id, latitude, longitude, coord_type FROM t_place WHERE item_id = ?",
            itemID);
    else if (isShapeType(geoType))
        rs = m_sqliteDB->executeQuery(
            "SELECT s.item_id, s.coord_type, s.coordinates FROM t_shape s WHERE s.item_id = ?",
            itemID);
    else
        return std::nullopt;
    if (!rs || !rs->next())
        return std::nullopt;
    std::optional<TRMapGISFeature> feature = geoType == TRMapGISLayerGeometryTypePoint
                                                 ? pointFeatureOfRow(*rs, projectionID)
                                                 : shapeFeatureOfRow(*rs, geoType, projectionID);
    // Only one row is stepped, so the result set has not run to its end and is closed by hand. The
    // feature must be built before this, as the columns are read from the current row.
    rs->close();
    return feature;
}
