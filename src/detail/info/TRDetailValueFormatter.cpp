/*
 * Turns the raw values of the detail screen into display text. Special inputs, such as a missing
 * altitude or a negative speed, are answered here with a localized word; the rest goes to
 * TRMeasurementFormatter, with the unit format read from the settings DAO during the call where
 * the user can choose one. The copy texts, file sizes, durations and time stamps pass fixed
 * formats instead. Nothing is cached between calls, so they can come in any order.
 */
#include "detail/info/TRDetailValueFormatter.h"

#include <cmath>

#include "foundation/text/KSLocale.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

std::string trdvfNotAvailable() {
    return TRDetailLocalizedString("N/A");
}

TRSettingsDAO& trdvfSettings() {
    return TRSettingsDAO::sharedDAO();
}

// The slope is a ratio of rise to run, not an angle: 1.0 gives 45 degrees, 0.5 about 26.6, and a
// negative slope a negative angle.
double trdvfSlopeDegrees(double slope) {
    return std::atan(slope) * 180.0 / M_PI;
}

// True for the first half of a UTF-16 pair only: U+1F600 is D83D DE00, and just D83D passes.
bool trdvfIsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

std::string TRDetailLocalizedString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::optional<std::string> TRDetailValueFormatter::formattedLatitue(TRLocationCoordinate c) {
    return TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
        c, trdvfSettings().latlngFormat(), true);
}

std::optional<std::string> TRDetailValueFormatter::formattedLatitueForCopy(TRLocationCoordinate c) {
    return TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
        c, TRCoordinateFormatDeg, false);
}

std::optional<std::string> TRDetailValueFormatter::formattedLongitude(TRLocationCoordinate c) {
    return TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
        c, trdvfSettings().latlngFormat(), true);
}

std::optional<std::string>
TRDetailValueFormatter::formattedLongitudeForCopy(TRLocationCoordinate c) {
    return TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
        c, TRCoordinateFormatDeg, false);
}

std::optional<std::string> TRDetailValueFormatter::formattedAltitude(float altitude) {
    // An exact comparison, not a test for below 0, because heights below sea level are real
    // values. The mark must arrive unchanged: after any arithmetic it would be formatted as a
    // height.
    if (altitude == TRCoordinateAltitudeNone)
        return trdvfNotAvailable();
    return TRMeasurementFormatter::stringFromAltitudeWithFormatReturnType(
        altitude, trdvfSettings().altitudeFormat(), 0);
}

std::optional<std::string> TRDetailValueFormatter::formattedSlopeWithAltitude(double slope,
                                                                              float altitude) {
    // This case has to come before formattedAltitude, which would answer "N/A" and give "N/A (6°)"
    // for a slope of 0.1 instead of "6°".
    if (slope != 0 && altitude == TRCoordinateAltitudeNone)
        return KSFormat("%.0f°", trdvfSlopeDegrees(slope));
    std::optional<std::string> text = formattedAltitude(altitude);
    // Exactly 0 counts as no slope and drops the brackets, while a tiny slope such as 0.001 still
    // shows "(0°)". With neither slope nor altitude the result is "N/A".
    if (slope == 0)
        return text;
    return KSFormat("%@ (%.0f°)", text.value_or(""), trdvfSlopeDegrees(slope));
}

std::optional<std::string> TRDetailValueFormatter::formattedSpeed(float metersPerSecond) {
    // Standing still is a real reading, so 0 is formatted as a speed.
    if (metersPerSecond < 0)
        return trdvfNotAvailable();
    return TRMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
        metersPerSecond, trdvfSettings().speedFormat(), false, 0);
}

std::optional<std::string> TRDetailValueFormatter::formattedDistanceInMeter(float meters) {
    return TRMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
        meters, trdvfSettings().distanceFormat(), 0);
}

std::optional<std::string> TRDetailValueFormatter::formattedAccuracy(double meters) {
    // Tested here because formattedDistanceInMeter doesn't look at the sign and would pass a
    // negative radius on as a length.
    if (meters < 0)
        return TRDetailLocalizedString("Invalid");
    return formattedDistanceInMeter(float(meters));
}

std::optional<std::string> TRDetailValueFormatter::formattedArea(double squareMeters) {
    std::optional<std::string> text =
        TRMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
            squareMeters, trdvfSettings().areaFormat(), false, 0);
    // Both a missing and an empty text become "N/A". The area itself isn't tested, so the
    // formatter decides which values have no text.
    if (!text || text->empty())
        return trdvfNotAvailable();
    return text;
}

std::optional<std::string>
TRDetailValueFormatter::formattedSizeOfRegionCoordinateType(const TRCoordinateRegion& region,
                                                            TRCoordinateType coordinateType) {
    return TRMeasurementFormatter::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
        region, coordinateType, trdvfSettings().distanceFormat(), false);
}

std::optional<std::string> TRDetailValueFormatter::formattedFileSize(uint64_t bytes) {
    return TRMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(bytes, 1, 0);
}

std::optional<std::string>
TRDetailValueFormatter::formattedDurationInSecondsIsTrackPath(double seconds, bool isTrackPath) {
    return TRMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
        seconds, isTrackPath ? 1 : 4, true);
}

std::optional<std::string>
TRDetailValueFormatter::formattedTimestampTimeZoneUTCOffset(double seconds, int32_t utcOffset) {
    // 0 stands for no time, so a moment at exactly 0 can't be shown.
    if (seconds <= 0)
        return trdvfNotAvailable();
    return TRMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        seconds, KSTimeZoneForGMTOffset(utcOffset), 2);
}

std::optional<std::string> TRDetailValueFormatter::formattedTimeZoneOffset(int32_t utcOffset) {
    if (utcOffset != KSGMTOffsetUnspecified)
        return KSTimeZoneNameOfGMTOffset(utcOffset);
    // The table text is itself a format: each translation needs one placeholder, which takes the
    // name of the local offset at the time of the call.
    return KSFormat(TRDetailLocalizedString("Detail_Value_TimeZone_Unspecified"),
                    KSTimeZoneNameOfGMTOffset(KSLocalGMTOffset()));
}

std::optional<std::string> TRDetailValueFormatter::formattedCacheValidDuration(int32_t seconds) {
    // The sign carries meaning: below 0 never expires, 0 switches the cache off, and only values
    // from 1 up are formatted as a duration.
    if (seconds < 0)
        return TRDetailLocalizedString("Detail_Edit_TiledMap_ValidDuration_Alway");
    if (seconds == 0)
        return TRDetailLocalizedString("Disabled");
    return TRMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(seconds, 5,
                                                                                    false);
}

std::optional<std::string> TRDetailValueFormatter::formattedUserZoomExtraLevel(int32_t delta) {
    switch (delta) {
    case -2:
        return TRDetailLocalizedString("TiledMap_ZoomDelta_-2");
    case -1:
        return TRDetailLocalizedString("TiledMap_ZoomDelta_-1");
    case 0:
        return TRDetailLocalizedString("TiledMap_ZoomDelta_Default");
    case 1:
        return TRDetailLocalizedString("TiledMap_ZoomDelta_+1");
    case 2:
        return TRDetailLocalizedString("TiledMap_ZoomDelta_+2");
    default:
        // Levels without a text of their own show the signed number: 3 gives "+3" and -4 gives
        // "-4".
        return KSFormat("%+d", delta);
    }
}

std::optional<std::string>
TRDetailValueFormatter::shortStringForString(const std::optional<std::string>& text) {
    if (!text)
        return text;
    // Lengths are counted in UTF-16 units, not bytes, so an accented letter of two UTF-8 bytes
    // counts once.
    std::u16string units = KSString::utf16(*text);
    if (units.size() < 9)
        return text;
    // Index 4 exists because at least 9 units are left here. If it holds a high surrogate, its
    // other half is at index 5 and a cut after 5 units would part them: "abcd", an emoji and
    // "efgh" make 10 units and become "abcd...". Plain "123456789" becomes "12345...".
    size_t keep = trdvfIsHighSurrogate(units[4]) ? 4 : 5;
    return KSString::fromUTF16(std::u16string_view(units).substr(0, keep)) + "...";
}

// assistCoordinateText takes the 0 as "no grid text", so a new type needs a case here before its
// text can appear.
int64_t TRDetailValueFormatter::assistCoordinateCellIDOfType(int64_t assistType) {
    switch (assistType) {
    case 1:
        return 6;
    case 2:
        return 7;
    case 3:
        return 8;
    default:
        return 0;
    }
}

int64_t TRDetailValueFormatter::assistCoordinateCellID() {
    return assistCoordinateCellIDOfType(trdvfSettings().assistCoordinateType());
}

std::optional<std::string>
TRDetailValueFormatter::assistCoordinateText(const TRCoordinate2D& coordinate) {
    // Read once, so the check and the conversion use the same type.
    int64_t type = trdvfSettings().assistCoordinateType();
    if (assistCoordinateCellIDOfType(type) == 0)
        return std::nullopt;
    return TRGridStringFromCoordinate(coordinate.type, type, coordinate.latlng);
}
