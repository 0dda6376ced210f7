#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"

// The texts of the detail screen's values. The row builders, the row
// updates and the editors all format through these, so a value reads the
// same wherever it is shown. Each call reads the unit formats of the
// settings at that moment: a unit change shows at the next build or update.
class TRDetailValueFormatter {
public:
    TRDetailValueFormatter() = delete;

    // In the settings' latitude/longitude format, hemisphere letter first;
    // none for an invalid coordinate. The copy texts are the signed decimal
    // degrees with six decimals, whatever the display format.
    static std::optional<std::string> formattedLatitue(TRLocationCoordinate coordinate);
    static std::optional<std::string> formattedLatitueForCopy(TRLocationCoordinate coordinate);
    static std::optional<std::string> formattedLongitude(TRLocationCoordinate coordinate);
    static std::optional<std::string> formattedLongitudeForCopy(TRLocationCoordinate coordinate);

    // "N/A" for exactly the no-altitude mark; any other value is formatted.
    static std::optional<std::string> formattedAltitude(float altitude);
    // The altitude text with the slope angle in brackets; the angle alone
    // when there is no altitude.
    static std::optional<std::string> formattedSlopeWithAltitude(double slope, float altitude);
    // "N/A" below 0.
    static std::optional<std::string> formattedSpeed(float metersPerSecond);
    static std::optional<std::string> formattedDistanceInMeter(float meters);
    // "Invalid" below 0.
    static std::optional<std::string> formattedAccuracy(double meters);
    static std::optional<std::string> formattedArea(double squareMeters);
    static std::optional<std::string>
    formattedSizeOfRegionCoordinateType(const TRCoordinateRegion& region,
                                        TRCoordinateType coordinateType);
    static std::optional<std::string> formattedFileSize(uint64_t bytes);
    // Clock style for a track, spelled units otherwise.
    static std::optional<std::string> formattedDurationInSecondsIsTrackPath(double seconds,
                                                                            bool isTrackPath);
    // "N/A" at 0 and before; the offset 86400 (not set) shows local time.
    static std::optional<std::string> formattedTimestampTimeZoneUTCOffset(double seconds,
                                                                          int32_t utcOffset);
    static std::optional<std::string> formattedTimeZoneOffset(int32_t utcOffset);
    static std::optional<std::string> formattedCacheValidDuration(int32_t seconds);
    static std::optional<std::string> formattedUserZoomExtraLevel(int32_t delta);
    // Texts of 9 characters and more become their first 5 and "...". The
    // cut never splits a surrogate pair (it keeps 4 units then), so the
    // result stays valid text.
    static std::optional<std::string> shortStringForString(const std::optional<std::string>& text);

    // The row id of an assist coordinate type: 1 UTM (6), 2 MGRS (7), 3 plus
    // code (8); 0 (none) for the others.
    static int64_t assistCoordinateCellIDOfType(int64_t assistType);
    // The row id of the settings' assist coordinate type.
    static int64_t assistCoordinateCellID();
    // The grid text of the settings' assist type; none without one.
    static std::optional<std::string> assistCoordinateText(const TRCoordinate2D& coordinate);
};

// A text of the program's string table (empty default value).
std::string TRDetailLocalizedString(const std::string& key);
