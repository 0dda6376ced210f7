// The OGR geometry of an exported item, in WGS-84 (x the longitude) and then
// transformed into the target CRS.

#include <memory>

#include "geometry/coordlist/TRCoordinateList.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRGDALLibrary.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"

namespace {

// Turns an item into a new OGR feature whose geometry is picked by the item's runtime type.
// Points, lines and rings are built by small helpers from coordinate lists, while regions, text
// boxes and circles are first turned into such lists and then take the polygon path. The method at
// the end transforms the result and hands it to the feature, leaving the attribute fields unset. A
// null geometry means failure unless the item is a plain data item, which is signalled through a
// separate flag.
constexpr uint8_t kGDALGeometryPolygonList = 3;
constexpr uint32_t kGDALCirclePointsInQuadrant = 16;

// Both the dimension flag and the altitude array must be present, otherwise the list is written as
// 2D.
bool gdalGeometryListHasAltitudes(const TRCoordinateList& list) {
    return (list.dimension() & TRCoordinateListDimensionAltitudes) && list.altitudes();
}

// Appends the half-open range from start to end, cut off at the list's count, so an end that is
// too large does no harm.
void gdalGeometryAddPoints(OGRGeometryH target, const TRCoordinateList& list, uint32_t start,
                           uint32_t end, bool threeD) {
    for (uint32_t i = start; i < end && i < list.count(); ++i) {
        TRLocationCoordinate c = list.realCoordinateAtIndex(i);
        if (threeD) {
            float altitude = list.altitudeAtIndexDefaultValue(i, 0);
            // A vertex without altitude gets 0 in a 3D line, so the marker value never reaches the
            // output as a height.
            if (altitude == TRCoordinateAltitudeNone)
                altitude = 0;
            OGR_G_AddPoint(target, c.longitude, c.latitude, altitude);
        } else {
            OGR_G_AddPoint_2D(target, c.longitude, c.latitude);
        }
    }
}

// A null list gives null, but an empty list gives an empty line string, which still counts as a
// geometry. The caller owns the result.
OGRGeometryH gdalGeometryLine(const TRCoordinateList* list) {
    if (!list)
        return nullptr;
    OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
    gdalGeometryAddPoints(line, *list, 0, list->count(), gdalGeometryListHasAltitudes(*list));
    return line;
}

// Each part a ring, the first the exterior; every ring closed.
OGRGeometryH gdalGeometryPolygon(const TRCoordinateList* list) {
    if (!list)
        return nullptr;
    bool threeD = gdalGeometryListHasAltitudes(*list);
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    // A list with no segments, or with one, is written whole as a single ring. With two parts
    // starting at 0 and 6, the first ring takes points 0 to 5.
    uint32_t parts = std::max<uint32_t>(list->segmentCount(), 1);
    for (uint32_t part = 0; part < parts; ++part) {
        OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
        uint32_t start = parts > 1 ? list->segmentStartIndexOf(part) : 0;
        uint32_t end = parts > 1 ? list->nextSegmentStartIndexOf(part) : list->count();
        gdalGeometryAddPoints(ring, *list, start, end, threeD);
        OGR_G_CloseRings(ring);
        // The polygon takes ownership of the ring, so it must not be destroyed here.
        OGR_G_AddGeometryDirectly(polygon, ring);
    }
    return polygon;
}

OGRGeometryH gdalGeometryRegionRing(const TRCoordinateRegion& region, TRCoordinateType type) {
    auto list = TRCoordinateList::init2DListWithCoordinateRegionCoordinateTypeGeometryType(
        region, type, kGDALGeometryPolygonList);
    return gdalGeometryPolygon(list.get());
}

// The caller owns the returned geometry. Null with noGeometry false means the item cannot be
// exported; null with it true means a feature without geometry is wanted.
OGRGeometryH gdalGeometryOfItem(const TRItem& item, bool& noGeometry) {
    noGeometry = false;
    if (const auto* placemark = dynamic_cast<const TRUserPlacemark*>(&item)) {
        TRLocationCoordinate c = placemark->realCoordinate();
        float altitude = placemark->recordCoordinate().altitude;
        // A placemark without altitude stays a 2D point, so an altitude of 0 remains distinct from
        // an absent one.
        OGRGeometryH point =
            OGR_G_CreateGeometry(altitude == TRCoordinateAltitudeNone ? wkbPoint : wkbPoint25D);
        if (altitude == TRCoordinateAltitudeNone)
            OGR_G_SetPoint_2D(point, 0, c.longitude, c.latitude);
        else
            OGR_G_SetPoint(point, 0, c.longitude, c.latitude, altitude);
        return point;
    }
    if (const auto* line = dynamic_cast<const TRUserPolyline*>(&item))
        return gdalGeometryLine(line->coordinateList().get());
    if (const auto* track = dynamic_cast<const TRUserTrackPath*>(&item))
        return gdalGeometryLine(track->coordinateList().get());
    if (const auto* route = dynamic_cast<const TRUserDirectionRoute*>(&item))
        return gdalGeometryLine(route->coordinateList().get());
    if (const auto* multi = dynamic_cast<const TRUserMultiPolyline*>(&item)) {
        OGRGeometryH lines = OGR_G_CreateGeometry(wkbMultiLineString);
        // Missing parts are skipped. If none is left, the empty multi line string is still
        // returned and the feature is still made.
        for (const auto& part : multi->polylines())
            if (OGRGeometryH line = part ? gdalGeometryLine(part->coordinateList().get()) : nullptr)
                OGR_G_AddGeometryDirectly(lines, line);
        return lines;
    }
    if (const auto* polygon = dynamic_cast<const TRUserPolygon*>(&item))
        return gdalGeometryPolygon(polygon->coordinateList().get());
    if (const auto* region = dynamic_cast<const TRUserRegion*>(&item))
        return gdalGeometryRegionRing(region->recordBoundingRegion(),
                                      region->recordBoundingRegionType());
    if (const auto* circle = dynamic_cast<const TRUserCircle*>(&item))
        return gdalGeometryPolygon(
            circle->coordinateListForPointsOnCircleWithCountInQuadrant(kGDALCirclePointsInQuadrant)
                .get());
    if (const auto* text = dynamic_cast<const TRUserTextOverlay*>(&item))
        return gdalGeometryRegionRing(text->recordTextBoundingRegion(),
                                      text->recordCoordinateType());
    if (dynamic_cast<const TRUserDataItem*>(&item)) {
        noGeometry = true;
        return nullptr;
    }
    return nullptr;
}

} // namespace

// Returns an OGRFeatureH that the caller must destroy, or null when the item has no usable
// geometry or the transformation fails.
void* TRGDALDAO::createFeatureFromItemWithFeatureDefnCoordinateTransformation(
    const TRItem& item, void* featureDefn, void* transformation) {
    bool noGeometry = false;
    OGRGeometryH geometry = gdalGeometryOfItem(item, noGeometry);
    if (!geometry && !noGeometry)
        return nullptr;
    // Without a transformation the coordinates stay in WGS-84.
    if (geometry && transformation &&
        OGR_G_Transform(geometry, static_cast<OGRCoordinateTransformationH>(transformation)) !=
            OGRERR_NONE) {
        // No feature owns the geometry yet, so it has to be freed here.
        OGR_G_DestroyGeometry(geometry);
        return nullptr;
    }
    OGRFeatureH feature = OGR_F_Create(static_cast<OGRFeatureDefnH>(featureDefn));
    // From here on the feature owns the geometry and frees it with itself.
    if (geometry)
        OGR_F_SetGeometryDirectly(feature, geometry);
    return feature;
}
