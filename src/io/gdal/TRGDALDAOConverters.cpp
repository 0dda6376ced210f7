// The converters of the GDAL reader: OGR geometries to items, field values
// to texts, and the property a field fills.

#include <charconv>
#include <cmath>

#include "geometry/coordlist/TRCoordinateList.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALLibrary.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"

namespace {

// Turns OGR geometries into placemarks, polylines and polygons, and field values into texts. Every
// vertex goes through gdalConvVertex, which applies the affine transform; gdalConvList gathers the
// vertices of a line or ring, and the shape converters wrap the resulting list in an item. The
// transformed values must already be WGS-84 degrees, since no CRS transformation happens here. A
// null item with an error set means a coordinate out of range; a null item without one means there
// was nothing to convert. Nothing is kept between calls, but the polyline converter may change the
// polyline passed to it.
constexpr double gdalConvSnapMargin = 0.000001;

// Absorbs the small overshoot that arithmetic leaves at the edge of the range: with bound 180,
// 180.0000005 becomes 180, while 180.00001 is returned as it is and left to the validity checks.
// NaN fails both comparisons and also comes back unchanged.
double gdalConvSnap(double value, double bound) {
    if (value < -bound && value >= -bound - gdalConvSnapMargin)
        return -bound;
    if (value > bound && value <= bound + gdalConvSnapMargin)
        return bound;
    return value;
}

// A vertex after the affine transform, values just outside the valid
// range snapped onto it. Z and M are ignored: imports are two-dimensional.
TRLocationCoordinate gdalConvVertex(OGRGeometryH geometry, int index,
                                    const KSGAffineTransform2D& t) {
    double x = OGR_G_GetX(geometry, index);
    double y = OGR_G_GetY(geometry, index);
    // x runs along the longitude and y along the latitude. With the identity transform the point
    // (13.4, 52.5) becomes latitude 52.5, longitude 13.4; note that the coordinate is made with
    // the latitude first.
    double longitude = t.a * x + t.c * y + t.tx;
    double latitude = t.b * x + t.d * y + t.ty;
    return TRLocationCoordinateMake(gdalConvSnap(latitude, 90), gdalConvSnap(longitude, 180));
}

// The check for lines and exterior rings. Longitude is not looked at, so 190 passes here, while
// single points and interior rings go through TRLocationCoordinateIsValid. A NaN latitude fails.
bool gdalConvLatitudeValid(TRLocationCoordinate c) {
    return c.latitude >= -90 && c.latitude <= 90;
}

// The format must hold exactly two floating-point conversions, latitude first.
KSError gdalConvCoordinateError(const char* format, TRLocationCoordinate c) {
    return TRGDALErrorWithCodeText(TRGDALErrorInvalidCoordinate,
                                   KSFormat(format, c.latitude, c.longitude));
}

// Tells gdalConvList which validity check and which error text to use.
enum class GDALConvRing { Line, Exterior, Interior };

// The points of a line string or ring; nil with an error at the first
// invalid one.
std::shared_ptr<TRCoordinateList> gdalConvList(OGRGeometryH geometry, uint8_t geometryType,
                                               GDALConvRing ring, const KSGAffineTransform2D& t,
                                               KSError* error) {
    // OGR counts 0 points for a geometry that holds none directly, such as a polygon; the result
    // is then an empty list, not null, and the callers test for it.
    int count = OGR_G_GetPointCount(geometry);
    // One slot more than the points: a list grows by a whole step when its
    // last free slot is taken, which would give every small shape room for
    // hundreds of points more than it holds.
    auto list =
        std::make_shared<TRCoordinateList>(uint32_t(std::max(count, 0)) + 1, 1, geometryType);
    for (int i = 0; i < count; ++i) {
        TRLocationCoordinate c = gdalConvVertex(geometry, i, t);
        bool valid = ring == GDALConvRing::Interior ? TRLocationCoordinateIsValid(c)
                                                    : gdalConvLatitudeValid(c);
        if (!valid) {
            const char* format = ring == GDALConvRing::Line
                                     ? "Invalid Point Coordinate in WGS84. (%.6f, %.6f). "
                                 : ring == GDALConvRing::Exterior
                                     ? "Invalid Line String Coordinate in WGS84. (%.6f, %.6f)."
                                     : "Invalid Interior Ring Coordinate in WGS84. (%.6f, %.6f).";
            KSSetError(error, gdalConvCoordinateError(format, c));
            // One invalid vertex gives up the whole list; the points gathered so far are dropped.
            return nullptr;
        }
        list->addCoordinateOfType(c, TRCoordinateTypeReal);
    }
    return list;
}

// Compares the stored records, not degrees, and allows no tolerance. Both indexes must be in
// range, so the caller has to rule out empty lists first. A list without altitudes counts as
// altitude 0 throughout.
bool gdalConvSameCoordinate(const TRCoordinateList& a, uint32_t i, const TRCoordinateList& b,
                            uint32_t j) {
    if (a.recordCoordinateType() != b.recordCoordinateType() ||
        !(a.recordCoordinates()[i] == b.recordCoordinates()[j]))
        return false;
    float altitudeA = a.altitudes() ? a.altitudes()[i] : 0;
    float altitudeB = b.altitudes() ? b.altitudes()[j] : 0;
    return altitudeA == altitudeB;
}

// The shortest decimal text that reads back as the same double, without an
// exponent, which the number readers do not take ("3000000000", "0.25").
std::string gdalConvNumber(double value) {
    // The largest double has 309 digits in fixed form and the tiniest ones need well under 400
    // characters, so the buffer always suffices and the result's error code is not looked at.
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string gdalConvTwoDigits(int value) {
    return KSFormat("%02d", value);
}

std::string gdalConvSeconds(float seconds) {
    // Whole seconds get no fraction: 7 gives "07" and 7.25 gives "07.250", where the width of 6
    // includes the point and three decimals.
    if (seconds == std::floor(seconds))
        return gdalConvTwoDigits(int(seconds));
    return KSFormat("%06.3f", double(seconds));
}

// OGR's time zone flag as an ISO 8601 suffix: none for unknown or local
// time, "Z" for UTC, else the offset.
std::string gdalConvZone(int flag) {
    if (flag < 100)
        return std::string();
    // OGR counts quarter hours from 100, which stands for UTC: flag 122 is 22 quarters, or 330
    // minutes, and gives "+05:30".
    int minutes = (flag - 100) * 15;
    if (minutes == 0)
        return "Z";
    char sign = minutes < 0 ? '-' : '+';
    minutes = std::abs(minutes);
    return KSFormat("%c%02d:%02d", sign, minutes / 60, minutes % 60);
}

// Dates and times as ISO 8601 texts, which the typed values read; OGR's own
// text ("2024/05/17 10:20:30") is no text they read.
std::optional<std::string> gdalConvDateText(OGRFeatureH feature, int index, int fieldType) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
    float second = 0;
    if (!OGR_F_GetFieldAsDateTimeEx(feature, index, &year, &month, &day, &hour, &minute, &second,
                                    &zone))
        return std::nullopt;
    std::string date = KSFormat("%04d-%02d-%02d", year, month, day);
    std::string time =
        gdalConvTwoDigits(hour) + ":" + gdalConvTwoDigits(minute) + ":" + gdalConvSeconds(second);
    // A date field drops the time, and a time field drops both date and zone. Only a full
    // date-time keeps everything, as in "2024-05-17T10:20:30Z" for flag 100.
    if (fieldType == OFTDate)
        return date;
    if (fieldType == OFTTime)
        return time;
    return date + "T" + time + gdalConvZone(zone);
}

} // namespace

TRLocationCoordinate
TRGDALDAO::coordinateFromOGRPointAffineTransform(void* point, const KSGAffineTransform2D& transform,
                                                 KSError* error) {
    auto geometry = static_cast<OGRGeometryH>(point);
    // A missing or empty point is no error: the invalid coordinate comes back with `error`
    // untouched.
    if (!geometry || OGR_G_IsEmpty(geometry))
        return TRLocationCoordinateInvalid;
    TRLocationCoordinate c = gdalConvVertex(geometry, 0, transform);
    if (!TRLocationCoordinateIsValid(c)) {
        KSSetError(error, gdalConvCoordinateError("Invalid Lat/Lng in WGS84. (%.6f, %.6f).", c));
        return TRLocationCoordinateInvalid;
    }
    return c;
}

std::shared_ptr<TRUserPlacemark>
TRGDALDAO::placemarkFromOGRPointAffineTransform(void* point, const KSGAffineTransform2D& transform,
                                                KSError* error) {
    // An error of its own, because the caller may pass none or one that is already set. It alone
    // tells a coordinate out of range, which is reported, from an empty point, which is not.
    KSError own;
    TRLocationCoordinate c = coordinateFromOGRPointAffineTransform(point, transform, &own);
    if (own) {
        KSSetError(error, own);
        return nullptr;
    }
    if (c == TRLocationCoordinateInvalid)
        return nullptr;
    return std::make_shared<TRUserPlacemark>(c, TRCoordinateTypeReal,
                                             TRAnnotationTypeUserPlacemark);
}

std::shared_ptr<TRUserPolyline>
TRGDALDAO::polylineFromOGRLineStringAffineTransformMergeToLineIfPossible(
    void* lineString, const KSGAffineTransform2D& transform,
    const std::shared_ptr<TRUserPolyline>& mergeTo, KSError* error) {
    auto geometry = static_cast<OGRGeometryH>(lineString);
    if (!geometry)
        return nullptr;
    // All points are converted before `mergeTo` is touched, so an invalid vertex leaves the
    // earlier polyline as it was.
    auto list = gdalConvList(geometry, 2, GDALConvRing::Line, transform, error);
    if (!list || list->count() == 0)
        return nullptr;
    std::shared_ptr<TRCoordinateList> previous = mergeTo ? mergeTo->coordinateList() : nullptr;
    if (previous && previous->count() > 0) {
        // The new line starts where the earlier one ends (A-B-C, then C-D), so its points are
        // added to the earlier polyline's own list. The caller gets `mergeTo` itself back and can
        // tell a merge from a new polyline by comparing pointers.
        if (gdalConvSameCoordinate(*list, 0, *previous, previous->count() - 1)) {
            previous->addCoordinateList(list.get());
            return mergeTo;
        }
        // The new line ends where the earlier one starts (C-D, then A-B-C). Its points must come
        // first, so the earlier points are added to the new list, which then replaces the old one.
        // Lines that share only their starts or only their ends are not joined, as no line is
        // reversed.
        if (gdalConvSameCoordinate(*list, list->count() - 1, *previous, 0)) {
            list->addCoordinateList(previous.get());
            mergeTo->setCoordinateList(list);
            return mergeTo;
        }
    }
    return std::make_shared<TRUserPolyline>(list);
}

std::shared_ptr<TRUserPolygon> TRGDALDAO::polygonFromOGRPolygonAffineTransform(
    void* polygon, const KSGAffineTransform2D& transform, KSError* error) {
    auto geometry = static_cast<OGRGeometryH>(polygon);
    // For a polygon OGR counts rings: ring 0 is the exterior, those after it are the holes.
    if (!geometry || OGR_G_GetGeometryCount(geometry) < 1)
        return nullptr;
    auto list = gdalConvList(OGR_G_GetGeometryRef(geometry, 0), 3, GDALConvRing::Exterior,
                             transform, error);
    if (!list || list->count() == 0)
        return nullptr;
    for (int ring = 1; ring < OGR_G_GetGeometryCount(geometry); ++ring) {
        auto interior = gdalConvList(OGR_G_GetGeometryRef(geometry, ring), 3,
                                     GDALConvRing::Interior, transform, error);
        // An invalid hole costs the whole polygon; it is not stored without the hole.
        if (!interior)
            return nullptr;
        // The list is split into parts only when the first hole with points arrives, so a polygon
        // without one keeps the plain list. The exterior has to go in before that hole, as the
        // order of the parts tells them apart.
        if (interior->count() > 0 && list->segmentCount() == 0) {
            // The exterior ring becomes the first part.
            auto outer = std::make_shared<TRCoordinateList>(list->count(), 1, 3);
            outer->addCoordinateListAsSegment(list.get());
            list = outer;
        }
        list->addCoordinateListAsSegment(interior.get());
    }
    return std::make_shared<TRUserPolygon>(list);
}

std::optional<std::string>
TRGDALDAO::getValueStringOfFeatureWithDefnAtIndexEncoding(void* feature, void* defn, int index,
                                                          KSStringEncoding encoding) {
    auto handle = static_cast<OGRFeatureH>(feature);
    // Unset and null fields have no value: read through the numeric
    // readers they would give 0, and an empty depth would become a depth.
    if (!OGR_F_IsFieldSetAndNotNull(handle, index))
        return std::nullopt;
    // `defn` must be the definition of this feature's layer, as the same index is used for both.
    OGRFieldDefnH field = OGR_FD_GetFieldDefn(static_cast<OGRFeatureDefnH>(defn), index);
    OGRFieldType type = OGR_Fld_GetType(field);
    switch (type) {
    case OFTInteger64:
        // The 32-bit reader would clamp a large value such as 3000000000, so 64-bit fields have
        // their own case.
        return KSFormat("%lld", (long long)OGR_F_GetFieldAsInteger64(handle, index));
    case OFTReal:
        return gdalConvNumber(OGR_F_GetFieldAsDouble(handle, index));
    case OFTInteger:
        return KSFormat("%d", OGR_F_GetFieldAsInteger(handle, index));
    case OFTDate:
    case OFTTime:
    case OFTDateTime:
        return gdalConvDateText(handle, index, type);
    default:
        break;
    }
    // The text belongs to OGR and may be overwritten by a later call on the feature, so it is
    // decoded into a string of our own at once. Only this path uses the encoding; the numbers and
    // dates above are plain ASCII.
    const char* text = OGR_F_GetFieldAsString(handle, index);
    if (!text)
        return std::nullopt;
    return KSString::stringWithBytesEncoding(std::string_view(text), encoding);
}

std::shared_ptr<TRPropertyRelationItem>
TRGDALDAO::propertyRelationMatchedPropertyFeatureClassIDInFeatureClassPropertyRelations(
    const TRPropertyItem& property, uint64_t featureClassID,
    const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations) {
    // Null relations and relations without a property never match, so both loops below may use the
    // property of a match without a further check.
    auto matches = [&](const std::shared_ptr<TRPropertyRelationItem>& relation) {
        const auto& own = relation ? relation->property() : nullptr;
        return own && own->name() == property.name() &&
               own->propertyType() == property.propertyType() &&
               own->valueType() == property.valueType();
    };
    // The first pass wants the feature class as well; the second takes the first match of any
    // class. With matching relations of classes 7 and 4 in this order, class 4 finds the second
    // one and class 9 falls back to the first.
    for (const auto& relation : relations)
        if (matches(relation) && relation->property()->featureClassID() == featureClassID)
            return relation;
    for (const auto& relation : relations)
        if (matches(relation))
            return relation;
    return nullptr;
}

TRGDALLayerGeometryType TRGDALDAO::layerGeometryTypeOfGeometryType(int geometryType) {
    // Flattening removes the Z and M variants, so a 3D point counts as a point. Single and multi
    // geometries share one layer type.
    switch (wkbFlatten(static_cast<OGRwkbGeometryType>(geometryType))) {
    case wkbPoint:
    case wkbMultiPoint:
        return TRGDALLayerGeometryTypePoint;
    case wkbLineString:
    case wkbMultiLineString:
        return TRGDALLayerGeometryTypeLine;
    case wkbPolygon:
    case wkbMultiPolygon:
        return TRGDALLayerGeometryTypePolygon;
    // A layer declared without geometry is a data layer, not an unknown one, so listing the layers
    // does not read through its features.
    case wkbNone:
        return TRGDALLayerGeometryTypeData;
    // Geometry collections and curve types end here along with the undeclared type. A layer
    // declared as one of them therefore has its features counted one by one.
    default:
        return TRGDALLayerGeometryTypeUnknown;
    }
}
