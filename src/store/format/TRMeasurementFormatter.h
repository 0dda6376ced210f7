#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/collections/KSIntegerSet.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSTimeZone.h"
#include "geometry/coordinates/TRCoordinateTypes.h"

// How latitudes and longitudes are written: 1 degrees, minutes and seconds,
// 2 degrees and decimal minutes, 3 decimal degrees (0 is invalid).
using TRCoordinateFormat = int8_t;
inline constexpr TRCoordinateFormat TRCoordinateFormatInvalid = 0;
inline constexpr TRCoordinateFormat TRCoordinateFormatDegMinSec = 1;
inline constexpr TRCoordinateFormat TRCoordinateFormatDegMin = 2;
inline constexpr TRCoordinateFormat TRCoordinateFormatDeg = 3;

// The grid references a coordinate can be written in; the same numbers as
// the assisting coordinate types of the settings.
using TRGridKind = int64_t;
inline constexpr TRGridKind TRGridKindUTM = 1;
inline constexpr TRGridKind TRGridKindMGRS = 2;
inline constexpr TRGridKind TRGridKindOpenLocationCode = 3;

// The product's texts beside the common library's unit texts: coordinates,
// region sizes, compass headings and the names of coordinate types, grids,
// projections and location accuracies. Texts come from the main bundle's
// string table.
class TRMeasurementFormatter : public KSMeasurementFormatter {
public:
    TRMeasurementFormatter() = delete;

    // Nothing for an invalid coordinate or a format other than 1 to 3. With
    // `direction` the hemisphere letter comes first and the angle is written
    // without sign.
    static std::optional<std::string>
    stringOfLatitudeFromCoordinateWithFormatDirection(TRLocationCoordinate coordinate,
                                                      TRCoordinateFormat format, bool direction);
    static std::optional<std::string>
    stringOfLongitudeFromCoordinateWithFormatDirection(TRLocationCoordinate coordinate,
                                                       TRCoordinateFormat format, bool direction);
    // "latitude, longitude".
    static std::optional<std::string>
    stringFromCoordinateWithFormatDirection(TRLocationCoordinate coordinate,
                                            TRCoordinateFormat format, bool direction);

    // "width × height" of a region in its coordinate type, measured on
    // WGS-84 through its centre, in a distance format; "Invalid" for a
    // region that is not well-formed (or of the invalid type), nothing when
    // the distance format gives no text.
    static std::optional<std::string> stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
        const TRCoordinateRegion& region, TRCoordinateType type, int8_t distanceFormat,
        bool shortFormat);

    // The compass word of a heading in radians (any turn), after the whole
    // degrees with format 1. Nothing for an angle that is not finite.
    static std::optional<std::string> stringFromHeadingAngleInRadFormat(double angle,
                                                                        int8_t format);

    static std::string stringFromCoordinateType(TRCoordinateType type);
    // Each number read as an 8-bit type.
    static std::optional<std::vector<std::string>>
    stringsOfCoordinateTypes(const std::optional<std::vector<int64_t>>& types);
    static std::string stringFromAssistCoordinateType(int64_t type);
    // The name of a known projection, "EPSG:<code>" above 10000, else the
    // unknown-projection text with the id.
    static std::string stringFromMapProjectionID(TRMapProjectionID projectionID);
    // The levels as "3-5,7"; nothing for no set or an empty one.
    static std::optional<std::string> stringFromMapZoomLevels(const KSIntegerSet* zoomLevels);

    // Nothing for a format outside 0 to 3. The list forms answer an empty
    // title for such a format, so titles stay beside their codes.
    static std::optional<std::string> titleOfCoordinateFormat(TRCoordinateFormat format);
    static std::optional<std::vector<std::string>>
    titlesOfCoordinateFormats(const std::optional<std::vector<int64_t>>& formats);
    // The platform's accuracies by name, other distances in the settings'
    // distance format, "Invalid" for other negative values (and NaN).
    // Nothing when the distance format gives no text; the list forms read
    // each number as an integer and answer an empty title there.
    static std::optional<std::string> titleOfLocationAccuracy(double accuracy);
    static std::optional<std::vector<std::string>>
    titlesOfLocationAccuracies(const std::optional<std::vector<int64_t>>& accuracies);
};

// ---- Texts in the units chosen in the settings ----
// Each answers the localised "N/A" where there is no text, never nothing.

// Latitude and longitude in the settings' coordinate format, with letters.
std::string TRStringFromCoordinate(double latitude, double longitude);
// Decimal degrees without letters, separated by "," or a blank and then a
// blank; nothing for an invalid coordinate.
std::optional<std::string> TRDecimalLatLngString(bool comma, TRLocationCoordinate coordinate);
std::optional<std::string> TRDecimalLngLatString(bool comma, TRLocationCoordinate coordinate);
std::string TRStringFromAltitude(double meters);
// With the whole degrees first.
std::string TRStringFromHeading(double angle);
// "±" and the distance; "N/A" unless above 0.
std::string TRStringFromAccuracy(double meters);
// Short unit words; "N/A" for a negative speed.
std::string TRStringFromSpeed(double metersPerSecond);
std::string TRStringFromDistance(bool shortFormat, double meters);
// The distance between two points (with altitudes) and the bearing from
// the first: "<distance> <word>" when compact, "<distance>, <degrees>°
// <word>" otherwise; the same-place word below 2 m, "N/A" for a point of
// the invalid type or outside the world.
std::string TRStringFromDistanceAndBearingInStyle(const TRCoordinate3D& from,
                                                  const TRCoordinate3D& to, bool compact,
                                                  bool shortFormat);
std::string TRStringFromDistanceAndBearing(const TRCoordinate3D& from, const TRCoordinate3D& to,
                                           bool shortFormat);
// "N/A" also for an area of 0.
std::string TRStringFromArea(bool shortFormat, double squareMeters);
// A clock text; words (down to minutes from ten minutes up).
std::string TRStringFromDuration(double seconds);
std::string TRStringFromDurationInWords(double seconds);
// The user's date and time styles, without and with seconds.
std::string TRStringFromDateTime(std::optional<double> date,
                                 const std::optional<KSTimeZone>& timeZone);
std::string TRStringFromDateTimeWithSeconds(std::optional<double> date,
                                            const std::optional<KSTimeZone>& timeZone);
// One decimal in the largest binary unit reached.
std::string TRStringFromDataSize(uint64_t bytes);
std::string TRStringFromMapProjectionID(TRMapProjectionID projectionID);
// The UTM, MGRS (at TRMGRSResolutionLevel()) or precise plus-code text of a
// coordinate of the given type.
std::string TRGridStringFromCoordinate(TRCoordinateType type, TRGridKind kind,
                                       TRLocationCoordinate coordinate);

// The MGRS resolution (0 for 100 km to 5 for 1 m) of the grid texts and the
// place search; 5 until set. Values outside 0 to 5 are brought to the
// nearer end.
int32_t TRMGRSResolutionLevel();
void TRSetMGRSResolutionLevel(int32_t level);
