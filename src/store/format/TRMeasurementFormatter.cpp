// Coordinate, heading, region-size and name texts, and the unit texts in
// the formats chosen in the settings.
#include "store/format/TRMeasurementFormatter.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/grid/TRPlusCode.h"
#include "geometry/grid/TRUTMGrid.h"
#include "geometry/math/KSMathHelpers.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRLocationAccuracy.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

constexpr double pi = std::numbers::pi;
constexpr int8_t returnNumberAndUnit = 0;

// The text depends on the language in use, so anything built from it is for display and not for
// storing, comparing or parsing.
std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::string notAvailable() {
    return localized("N/A");
}

// The methods of TRMeasurementFormatter answer nothing when there is no text to give; the
// TRStringFrom functions further down pass that through here, so their callers can show the result
// without a check.
std::string orNotAvailable(const std::optional<std::string>& text) {
    return text ? *text : notAvailable();
}

// The unit formatters take floats; doubles beyond a float's range become
// infinities (written "-") instead of an out-of-range conversion.
float toFloat(double value) {
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    // A NaN fails both comparisons above and arrives here, where the conversion is defined and
    // keeps it a NaN.
    return static_cast<float>(value);
}

std::optional<std::string> distanceText(double meters, int8_t format, bool shortFormat) {
    return KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
        toFloat(meters), format, shortFormat, returnNumberAndUnit);
}

// ---- Latitudes and longitudes ----

struct HemisphereKeys {
    const char* positive;
    const char* negative;
};

constexpr HemisphereKeys latitudeKeys{"North_Short", "South_Short"};
constexpr HemisphereKeys longitudeKeys{"East_Short", "West_Short"};

// Formats one angle in degrees. With direction the sign becomes a letter before the magnitude, so
// -33.5 as a latitude gives the south letter and 33.500000; without it the text is -33.500000. An
// unknown format, or an angle that cannot be split, gives nothing.
std::optional<std::string> angleText(double angle, TRCoordinateFormat format, bool direction,
                                     const HemisphereKeys& keys) {
    const bool negative = angle < 0;
    const std::string letter = direction ? localized(negative ? keys.negative : keys.positive) : "";
    // The minus is written as text because whole degrees are an integer: for -0.5 they are 0,
    // which has no sign, and the text would otherwise read as a northern or eastern angle.
    const char* sign = negative ? "-" : "";
    if (format == TRCoordinateFormatDeg)
        return direction ? KSFormat("%@ %.6lf", letter, std::fabs(angle))
                         : KSFormat("%.6lf", angle);
    if (format != TRCoordinateFormatDegMinSec && format != TRCoordinateFormatDegMin)
        return std::nullopt;
    int32_t degrees = 0, minutes = 0;
    double seconds = 0;
    if (!KSDegreesToDMS(&degrees, &minutes, &seconds, angle))
        return std::nullopt;
    if (format == TRCoordinateFormatDegMinSec)
        return direction ? KSFormat("%@ %d°%d'%.2lf\"", letter, degrees, minutes, seconds)
                         : KSFormat("%s%d°%d'%.2lf\"", sign, degrees, minutes, seconds);
    // Folds the seconds into the minutes: 12.5125 degrees are 12°30'45", and 30 + 45 / 60 is
    // 30.75, written as 12°30.7500'.
    const double decimalMinutes = minutes + seconds / 60;
    return direction ? KSFormat("%@ %d°%.4lf'", letter, degrees, decimalMinutes)
                     : KSFormat("%s%d°%.4lf'", sign, degrees, decimalMinutes);
}

// ---- Headings ----

double radians(double degrees) {
    return degrees * pi / 180;
}

// Sector upper bounds are inclusive, except the first.
const char* compassKey(double angle) {
    // North spans the wrap at a full turn, so it is answered in two places: here below 10 degrees,
    // and after the loop above 350. The angle must already lie within one turn, as a negative one
    // would also end here.
    if (angle < radians(10))
        return "Detail_Dir_N";
    struct Sector {
        double upTo;
        const char* key;
    };
    // The bounds must stay in rising order, because the first one that is not below the angle
    // wins: 85 degrees passes 80 and stops at 100, which is east. The four main directions take 20
    // degrees each and the ones between them 70.
    static const Sector sectors[] = {
        {radians(80), "Detail_Dir_NE"},  {radians(100), "Detail_Dir_E"},
        {radians(170), "Detail_Dir_SE"}, {radians(190), "Detail_Dir_S"},
        {radians(260), "Detail_Dir_SW"}, {radians(280), "Detail_Dir_W"},
        {radians(350), "Detail_Dir_NW"},
    };
    for (const Sector& sector : sectors)
        if (angle <= sector.upTo)
            return sector.key;
    return "Detail_Dir_N";
}

// ---- Region size ----

// Regions wider than half the world are measured along their centre
// latitude in four pieces: one geodesic between the edges would take the
// short way round (a whole-world region would have no width).
double regionWidth(const TRCoordinateRegion& region, TRLocationCoordinate centre) {
    const double west = region.southwest.longitude;
    const double span = TRCoordinateRegionGetSpan(region).longitudeDelta;
    // At most 180 degrees the direct geodesic already runs the right way. Four pieces bring even a
    // full 360 down to 90 degrees each, well short of the half turn where the shorter way would
    // flip.
    const int pieces = span > 180 ? 4 : 1;
    double width = 0;
    TRLocationCoordinate from{centre.latitude, west};
    for (int i = 1; i <= pieces; ++i) {
        // Each end is computed from the western edge rather than from the previous end, so
        // rounding does not add up. For west -180 and span 360 the ends are -90, 0, 90 and 180.
        TRLocationCoordinate to{centre.latitude, west + span * i / pieces};
        // An end may run past the 180th meridian, as with west 170 and span 200, where the first
        // is 220, the same meridian as -140. It is normalized before it is measured from.
        TRCoordinateNormalizeLongitude(to, true);
        width += TRMetersBetweenCoordinatesOnEllipsoid(from, to);
        from = to;
    }
    return width;
}

// ---- Names ----

const char* coordinateFormatTitles[] = {"Invalid", "TR_Coordinate_Format_TT_DegMinSec",
                                        "TR_Coordinate_Format_TT_DegMin",
                                        "TR_Coordinate_Format_TT_Deg"};

struct AccuracyName {
    double accuracy;
    const char* key;
};

// Searched for an exact match, which works because the settings hold these very constants. The
// negative entries must be found here, since a negative value without a name is shown as invalid.
constexpr AccuracyName accuracyNames[] = {
    {TRLocationAccuracyBestForNavigation, "Set_GPS_Accuracy_BestForNavigation"},
    {TRLocationAccuracyBest, "Set_GPS_Accuracy_Best"},
    {TRLocationAccuracyNearestTenMeters, "Set_GPS_Accuracy_NearestTenMeters"},
    {TRLocationAccuracyHundredMeters, "Set_GPS_Accuracy_HundredMeters"},
    {TRLocationAccuracyKilometer, "Set_GPS_Accuracy_Kilometer"},
    {TRLocationAccuracyThreeKilometers, "Set_GPS_Accuracy_ThreeKilometers"},
};

// Shared by the whole process and read for each MGRS text. It is atomic so that one thread may set
// it while another formats; relaxed order is enough because no other data is published with it.
std::atomic<int32_t> mgrsResolutionLevel{5};

// The measuring and grid functions are given WGS 84 coordinates. Callers rule out the invalid type
// first, as it would otherwise be passed on to the conversion.
TRLocationCoordinate toWGS84(TRCoordinateType type, TRLocationCoordinate coordinate) {
    if (type == TRCoordinateTypeReal)
        return coordinate;
    return TRCoordinateConvertType(type, TRCoordinateTypeReal, coordinate);
}

// An altitude that is not a number counts as unknown rather than spoiling
// the distance.
float knownAltitude(float altitude) {
    // Infinities are replaced too, not only NaN, as isfinite rejects both.
    return std::isfinite(altitude) ? altitude : TRCoordinateAltitudeNone;
}

} // namespace

// ---- TRMeasurementFormatter ----

std::optional<std::string>
TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
    TRLocationCoordinate coordinate, TRCoordinateFormat format, bool direction) {
    // The whole coordinate is checked, so a bad longitude also leaves the latitude without a text.
    // The longitude method below does the same, and the two halves of a pair agree on validity.
    if (!TRLocationCoordinateIsValid(coordinate))
        return std::nullopt;
    return angleText(coordinate.latitude, format, direction, latitudeKeys);
}

std::optional<std::string>
TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
    TRLocationCoordinate coordinate, TRCoordinateFormat format, bool direction) {
    if (!TRLocationCoordinateIsValid(coordinate))
        return std::nullopt;
    return angleText(coordinate.longitude, format, direction, longitudeKeys);
}

std::optional<std::string> TRMeasurementFormatter::stringFromCoordinateWithFormatDirection(
    TRLocationCoordinate coordinate, TRCoordinateFormat format, bool direction) {
    auto latitude =
        stringOfLatitudeFromCoordinateWithFormatDirection(coordinate, format, direction);
    auto longitude =
        stringOfLongitudeFromCoordinateWithFormatDirection(coordinate, format, direction);
    if (!latitude || !longitude)
        return std::nullopt;
    return KSFormat("%@, %@", *latitude, *longitude);
}

std::optional<std::string>
TRMeasurementFormatter::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
    const TRCoordinateRegion& region, TRCoordinateType type, int8_t distanceFormat,
    bool shortFormat) {
    // A malformed region gives the localized word for invalid, while nothing is returned only when
    // the distance formatter has no text for a side. Callers have to tell these two outcomes
    // apart.
    if (!TRCoordinateRegionIsWellFormed(region))
        return localized("Invalid");
    const TRCoordinateRegion wgs84 =
        TRCoordinateRegionConvertType(type, TRCoordinateTypeReal, region);
    // Checked again because the conversion moves the corners, and the measuring below relies on a
    // well-formed region.
    if (!TRCoordinateRegionIsWellFormed(wgs84))
        return localized("Invalid");
    const TRLocationCoordinate centre = TRCoordinateRegionGetCenter(wgs84);
    const double width = regionWidth(wgs84, centre);
    // The height is taken along the centre meridian, from the southern to the northern edge. It
    // needs no pieces, because latitudes span at most 180 degrees.
    const double height = TRMetersBetweenCoordinatesOnEllipsoid(
        {wgs84.southwest.latitude, centre.longitude}, {wgs84.northeast.latitude, centre.longitude});
    auto widthText = distanceText(width, distanceFormat, shortFormat);
    auto heightText = distanceText(height, distanceFormat, shortFormat);
    if (!widthText || !heightText)
        return std::nullopt;
    return KSFormat("%@ × %@", *widthText, *heightText);
}

// The angle is in radians and may be negative or exceed a turn. With -pi / 2 it wraps to 3 pi / 2,
// which is 270 degrees and falls in the west sector; format 1 puts "270° " in front, any other
// format gives the direction alone.
std::optional<std::string>
TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(double angle, int8_t format) {
    if (!std::isfinite(angle))
        return std::nullopt;
    const double wrapped = KSWrapValueIntoRange(false, angle, 0, 2 * pi, 2 * pi);
    // Angles of many turns lose the fraction of a turn when wrapped.
    if (!(wrapped >= 0 && wrapped <= 2 * pi))
        return std::nullopt;
    std::string text;
    if (format == 1)
        text = KSFormat("%.0f° ", wrapped * 180 / pi);
    return text + localized(compassKey(wrapped));
}

std::string TRMeasurementFormatter::stringFromCoordinateType(TRCoordinateType type) {
    switch (type) {
    case TRCoordinateTypeReal:
        return localized("TR_CoordsType_Real");
    case TRCoordinateTypeGCJ02:
        return localized("TR_CoordsType_GCJ02");
    default:
        return localized("TR_CoordsType_Unknown");
    }
}

// One name for each entry and in the same order, so a list can be matched to its types by
// position. No list gives nothing, whereas an empty list gives an empty one.
std::optional<std::vector<std::string>>
TRMeasurementFormatter::stringsOfCoordinateTypes(const std::optional<std::vector<int64_t>>& types) {
    if (!types)
        return std::nullopt;
    std::vector<std::string> names;
    names.reserve(types->size());
    for (int64_t type : *types)
        names.push_back(stringFromCoordinateType(static_cast<TRCoordinateType>(type)));
    return names;
}

std::string TRMeasurementFormatter::stringFromAssistCoordinateType(int64_t type) {
    switch (type) {
    case TRGridKindUTM:
        return localized("AssistCType_UTM_TT");
    case TRGridKindMGRS:
        return localized("AssistCType_MGRS_TT");
    case TRGridKindOpenLocationCode:
        return localized("AssistCType_PlusCode_TT");
    default:
        return localized("None");
    }
}

std::string TRMeasurementFormatter::stringFromMapProjectionID(TRMapProjectionID projectionID) {
    switch (projectionID) {
    case TRMapProjectionIDUndefined:
        return localized("TR_Map_CoordsType_Undefined");
    case TRMapProjectionIDWebMercatorChina:
        return localized("TR_Map_CoordsType_WebMercatorChina");
    case TRMapProjectionIDWebMercatorGrandChina:
        return localized("TR_Map_CoordsType_WebMercatorGrandChina");
    case TRMapProjectionIDWebMercator:
        return localized("TR_Map_CoordsType_WebMercator");
    case TRMapProjectionIDEPSG4326:
        return localized("TR_Map_CoordsType_EPSG4326");
    default:
        break;
    }
    // Ids above 10000 carry an EPSG code with 10000 added, so 13857 reads "EPSG:3857". The named
    // projections are matched first and keep their own titles whatever their number.
    if (projectionID > 10000)
        return KSFormat("EPSG:%d", projectionID - 10000);
    // The localized text serves as the format string here, so each translation must keep a
    // placeholder that fits one integer.
    return KSFormat(localized("TR_Map_CoordsType_Unknown"), projectionID);
}

std::optional<std::string>
TRMeasurementFormatter::stringFromMapZoomLevels(const KSIntegerSet* zoomLevels) {
    if (!zoomLevels)
        return std::nullopt;
    return zoomLevels->description();
}

std::optional<std::string>
TRMeasurementFormatter::titleOfCoordinateFormat(TRCoordinateFormat format) {
    // The format is used directly as an index, so the title table must follow the numbering of
    // TRCoordinateFormat. The negative test comes first, as the cast to size_t would turn such a
    // value into a huge one.
    if (format < 0 || size_t(format) >= std::size(coordinateFormatTitles))
        return std::nullopt;
    return localized(coordinateFormatTitles[size_t(format)]);
}

std::optional<std::vector<std::string>> TRMeasurementFormatter::titlesOfCoordinateFormats(
    const std::optional<std::vector<int64_t>>& formats) {
    if (!formats)
        return std::nullopt;
    std::vector<std::string> titles;
    titles.reserve(formats->size());
    // A format without a title adds an empty text instead of being left out, which keeps the
    // titles in step with the formats.
    for (int64_t format : *formats)
        titles.push_back(
            titleOfCoordinateFormat(static_cast<TRCoordinateFormat>(format)).value_or(""));
    return titles;
}

// Tries the named accuracies, then falls back to a distance: 100 has a name, 50 is written as a
// distance in the chosen unit, and -3 or a NaN is invalid.
std::optional<std::string> TRMeasurementFormatter::titleOfLocationAccuracy(double accuracy) {
    for (const AccuracyName& name : accuracyNames)
        if (accuracy == name.accuracy)
            return localized(name.key);
    if (accuracy >= 0)
        return distanceText(accuracy, TRSettingsDAO::sharedDAO().distanceFormat(), false);
    return localized("Invalid");
}

std::optional<std::vector<std::string>> TRMeasurementFormatter::titlesOfLocationAccuracies(
    const std::optional<std::vector<int64_t>>& accuracies) {
    if (!accuracies)
        return std::nullopt;
    std::vector<std::string> titles;
    titles.reserve(accuracies->size());
    for (int64_t accuracy : *accuracies)
        titles.push_back(titleOfLocationAccuracy(static_cast<double>(accuracy)).value_or(""));
    return titles;
}

// ---- Texts in the settings' units ----

std::string TRStringFromCoordinate(double latitude, double longitude) {
    // Direction letters are asked for here, so the shown text has no minus signs; the degree
    // format follows the settings.
    return orNotAvailable(TRMeasurementFormatter::stringFromCoordinateWithFormatDirection(
        {latitude, longitude}, TRSettingsDAO::sharedDAO().latlngFormat(), true));
}

namespace {

std::optional<std::string> decimalPair(bool comma, TRLocationCoordinate coordinate,
                                       bool latitudeFirst) {
    using F = TRMeasurementFormatter;
    // Plain degrees are fixed here whatever the settings say, and with no direction letters the
    // minus sign stays. With a comma, 12.5 and -45 give "12.500000, -45.000000", or the reverse
    // order for longitude first.
    auto latitude = F::stringOfLatitudeFromCoordinateWithFormatDirection(
        coordinate, TRCoordinateFormatDeg, false);
    auto longitude = F::stringOfLongitudeFromCoordinateWithFormatDirection(
        coordinate, TRCoordinateFormatDeg, false);
    if (!latitude || !longitude)
        return std::nullopt;
    const char separator = comma ? ',' : ' ';
    return latitudeFirst ? KSFormat("%@%c %@", *latitude, separator, *longitude)
                         : KSFormat("%@%c %@", *longitude, separator, *latitude);
}

} // namespace

std::optional<std::string> TRDecimalLatLngString(bool comma, TRLocationCoordinate coordinate) {
    return decimalPair(comma, coordinate, true);
}

std::optional<std::string> TRDecimalLngLatString(bool comma, TRLocationCoordinate coordinate) {
    return decimalPair(comma, coordinate, false);
}

std::string TRStringFromAltitude(double meters) {
    return orNotAvailable(KSMeasurementFormatter::stringFromAltitudeWithFormatReturnType(
        toFloat(meters), TRSettingsDAO::sharedDAO().altitudeFormat(), returnNumberAndUnit));
}

std::string TRStringFromHeading(double angle) {
    return orNotAvailable(TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(angle, 1));
}

std::string TRStringFromAccuracy(double meters) {
    // Written as a negated test so that a NaN is caught together with zero and negative values,
    // none of which is a usable accuracy.
    if (!(meters > 0))
        return notAvailable();
    auto distance = distanceText(meters, TRSettingsDAO::sharedDAO().distanceFormat(), false);
    if (!distance)
        return notAvailable();
    return KSFormat("±%@", *distance);
}

std::string TRStringFromSpeed(double metersPerSecond) {
    return orNotAvailable(
        KSMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
            toFloat(metersPerSecond), TRSettingsDAO::sharedDAO().speedFormat(), true,
            returnNumberAndUnit));
}

std::string TRStringFromDistance(bool shortFormat, double meters) {
    return orNotAvailable(
        distanceText(meters, TRSettingsDAO::sharedDAO().distanceFormat(), shortFormat));
}

// Distance and heading go from the first point to the second, so swapping them turns the direction
// round. Each point is brought to WGS 84 by its own type first, which lets points of different
// types be compared.
std::string TRStringFromDistanceAndBearingInStyle(const TRCoordinate3D& from,
                                                  const TRCoordinate3D& to, bool compact,
                                                  bool shortFormat) {
    if (from.type == TRCoordinateTypeInvalid || to.type == TRCoordinateTypeInvalid ||
        !TRLocationCoordinateIsValid(from.latlng) || !TRLocationCoordinateIsValid(to.latlng))
        return notAvailable();
    const TRLocationCoordinate a = toWGS84(from.type, from.latlng);
    const TRLocationCoordinate b = toWGS84(to.type, to.latlng);
    // Altitudes count only towards the distance; the heading below uses latitude and longitude
    // alone.
    const double meters = TRMetersBetweenCoordinatesWithAltitudes(
        a, b, knownAltitude(from.altitude), knownAltitude(to.altitude));
    // Points less than two metres apart are called the same place and get no direction.
    if (meters < 2)
        return localized("Detail_Dir_Same");
    auto distance = distanceText(meters, TRSettingsDAO::sharedDAO().distanceFormat(), shortFormat);
    auto heading = TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(
        TRAzimuthBetweenCoordinates(a, b), compact ? 0 : 1);
    // A point pair without a distance text or without a heading shows as not available as a whole,
    // never as half a text.
    if (!distance || !heading)
        return notAvailable();
    // The compact style has a space and the direction name; the other adds a comma, and its
    // heading also carries the degrees, since format 1 was asked for above.
    return KSFormat(compact ? "%@ %@" : "%@, %@", *distance, *heading);
}

std::string TRStringFromDistanceAndBearing(const TRCoordinate3D& from, const TRCoordinate3D& to,
                                           bool shortFormat) {
    return TRStringFromDistanceAndBearingInStyle(from, to, true, shortFormat);
}

// An area of exactly zero counts as not measured. The value goes on as a double, without the
// narrowing that distances, altitudes and speeds pass through.
std::string TRStringFromArea(bool shortFormat, double squareMeters) {
    if (squareMeters == 0)
        return notAvailable();
    return orNotAvailable(
        KSMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
            squareMeters, TRSettingsDAO::sharedDAO().areaFormat(), shortFormat,
            returnNumberAndUnit));
}

// The format is fixed at 1, not read from the settings; the variant in words below differs only in
// asking for format 4.
std::string TRStringFromDuration(double seconds) {
    return orNotAvailable(
        KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(seconds, 1, true));
}

std::string TRStringFromDurationInWords(double seconds) {
    return orNotAvailable(
        KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(seconds, 4, true));
}

std::string TRStringFromDateTime(std::optional<double> date,
                                 const std::optional<KSTimeZone>& timeZone) {
    return orNotAvailable(
        KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(date, timeZone, 2));
}

std::string TRStringFromDateTimeWithSeconds(std::optional<double> date,
                                            const std::optional<KSTimeZone>& timeZone) {
    return orNotAvailable(
        KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(date, timeZone, 6));
}

std::string TRStringFromDataSize(uint64_t bytes) {
    return orNotAvailable(KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(
        bytes, 1, returnNumberAndUnit));
}

std::string TRStringFromMapProjectionID(TRMapProjectionID projectionID) {
    return TRMeasurementFormatter::stringFromMapProjectionID(projectionID);
}

std::string TRGridStringFromCoordinate(TRCoordinateType type, TRGridKind kind,
                                       TRLocationCoordinate coordinate) {
    if (type == TRCoordinateTypeInvalid || !TRLocationCoordinateIsValid(coordinate))
        return notAvailable();
    const TRLocationCoordinate wgs84 = toWGS84(type, coordinate);
    // A valid input can still be moved out of range by the conversion, so the result is checked
    // again before a grid function sees it.
    if (!TRLocationCoordinateIsValid(wgs84))
        return notAvailable();
    switch (kind) {
    case TRGridKindUTM:
        return orNotAvailable(TRUTMStringFromCoordinate(nullptr, wgs84));
    case TRGridKindMGRS:
        // Only MGRS depends on the shared resolution level, which is read at the moment of the
        // call; a change affects later texts and not those already made.
        return orNotAvailable(TRMGRSStringFromCoordinate(TRMGRSResolutionLevel(), nullptr, wgs84));
    case TRGridKindOpenLocationCode:
        return orNotAvailable(TRPlusCodeFromCoordinate(true, wgs84));
    default:
        return notAvailable();
    }
}

int32_t TRMGRSResolutionLevel() {
    return mgrsResolutionLevel.load(std::memory_order_relaxed);
}

void TRSetMGRSResolutionLevel(int32_t level) {
    // Out-of-range levels are pulled to the nearest end instead of being refused: 9 is stored as 5
    // and -1 as 0. Readers can therefore rely on a level from 0 to 5.
    mgrsResolutionLevel.store(std::clamp(level, 0, 5), std::memory_order_relaxed);
}
