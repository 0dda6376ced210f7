/*
 * Turns the measured figures of a shape into localized text, either as labelled entries for a
 * property dictionary or as one running description for sharing. Both start from
 * TRShapeShareFigures and split on its closed flag: closed shapes show region size, perimeter and
 * area, open lines show distance, times, speed and heights. The small helpers fetch the user's
 * unit formats from the settings and answer nothing when there is no text, which makes the callers
 * leave that figure out.
 */
#include "model/shape/TRShapeMeasureTexts.h"

#include "foundation/text/KSTimeZone.h"
#include "model/shape/TRShapeSupport.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

using Formatter = TRMeasurementFormatter;

// Asked anew for each text, so no unit format is kept here between calls.
const TRSettingsDAO& settings() {
    return TRSettingsDAO::sharedDAO();
}

// 86400 seconds, a full day, marks a track without a zone. An offset of 0 is a real zone, GMT, and
// must not be treated as missing.
std::optional<KSTimeZone> zoneOf(int32_t offset) {
    if (offset == 86400)
        return std::nullopt;
    return KSTimeZone::timeZoneForSecondsFromGMT(offset);
}

// Both the type and the region are checked before formatting, so a shape without a usable region
// simply gets no size entry.
std::optional<std::string> regionSizeText(const TRShapeShareFigures& f) {
    if (f.regionType == TRCoordinateTypeInvalid || !TRCoordinateRegionIsWellFormed(f.region))
        return std::nullopt;
    return Formatter::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
        f.region, f.regionType, settings().distanceFormat(), false);
}

std::optional<std::string> altitudeText(float altitude) {
    return Formatter::stringFromAltitudeWithFormatReturnType(altitude, settings().altitudeFormat(),
                                                             0);
}

std::optional<std::string> speedText(double speed) {
    return Formatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(
        float(speed), settings().speedFormat(), true, 0);
}

// The dictionary key is the translated label and not the key passed in, so it changes with the
// language. An entry already under that label is replaced; without text none is made.
void put(platform::Dictionary& properties, const char* key,
         const std::optional<std::string>& text) {
    if (text)
        properties[TRShapeLocalizedString(key)] = platform::Value(*text);
}

// A missing part counts as not contained, so callers test separately that there is a text to add.
bool contains(const std::string& text, const std::optional<std::string>& part) {
    return part && text.find(*part) != std::string::npos;
}

} // namespace

std::optional<std::string> TRShapeDistanceText(double meters) {
    return Formatter::stringFromDistanceInMetersWithFormatReturnType(
        float(meters), settings().distanceFormat(), 0);
}

std::optional<std::string> TRShapeAreaText(double squareMeters) {
    return Formatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
        squareMeters, settings().areaFormat(), false, 0);
}

// Figures that are 0 or less are left out, so an unmeasured value never appears as a zero.
// Existing entries under other labels stay.
void TRShapeAddSharePropertiesTo(const TRShapeShareFigures& f, platform::Dictionary& properties) {
    if (f.closed) {
        put(properties, "Detail_Title_RegionSize", regionSizeText(f));
        if (f.length > 0)
            put(properties, "Detail_Title_Perimeter", TRShapeDistanceText(f.length));
        if (f.area > 0)
            put(properties, "Detail_Title_Area", TRShapeAreaText(f.area));
        // Closed shapes end here; their time, speed and height statistics are not looked at.
        return;
    }
    const TRCoordinateListStatistics& s = f.statistics;
    if (s.distance > 0)
        put(properties, "Detail_Title_Distance", TRShapeDistanceText(s.distance));
    // Start and stop are shown in the zone where the track was recorded, if it has one, and not in
    // that of the reader.
    std::optional<KSTimeZone> zone = zoneOf(f.timeZoneUTCOffset);
    if (s.startTime > 0)
        put(properties, "GPSTrack_Start_Time",
            Formatter::stringFromDateTimeZoneWithFormat(s.startTime, zone, 3));
    if (s.stopTime > 0)
        put(properties, "GPSTrack_Stop_Time",
            Formatter::stringFromDateTimeZoneWithFormat(s.stopTime, zone, 3));
    if (s.duration > 0)
        put(properties, "Detail_Title_Duration",
            Formatter::stringFromDurationInSecondsWithFormatShortFormat(s.duration, 4, false));
    if (s.averageSpeed > 0)
        put(properties, "Detail_Title_AvgSpeed", speedText(s.averageSpeed));
    if (f.hasAltitudes) {
        // Heights are compared with the "none" value and not with 0, because 0 and below are real
        // altitudes: a shore at -430 m still gets its entry.
        if (s.maxAltitude != TRCoordinateAltitudeNone)
            put(properties, "Detail_Title_MaxAltitude", altitudeText(s.maxAltitude));
        if (s.minAltitude != TRCoordinateAltitudeNone)
            put(properties, "Detail_Title_MinAltitude", altitudeText(s.minAltitude));
        if (s.totalClimbUp > 0)
            put(properties, "Detail_Title_TotalClimbUp", altitudeText(s.totalClimbUp));
        // The descent is held as a positive number and negated for display, so 120 is formatted as
        // -120.
        if (s.totalClimbDown > 0)
            put(properties, "Detail_Title_TotalClimbDown", altitudeText(-s.totalClimbDown));
    }
    if (s.pointCount != 0)
        put(properties, "Detail_Title_KeyPointCount",
            Formatter::stringFromCountWithFormat(s.pointCount, 2));
}

// Takes the text by value and appends to it, so the caller's string stays as it was. Each figure
// brings its own separator, and the last one is cut off at the end.
std::string TRShapeSimpleDescription(const TRShapeShareFigures& f, std::string text) {
    if (f.closed) {
        std::optional<std::string> size = regionSizeText(f);
        if (size)
            text += KSFormat("%@: %@ ", TRShapeLocalizedString("Detail_Title_RegionSize"), *size);
        std::optional<std::string> length =
            f.length > 0 ? TRShapeDistanceText(f.length) : std::nullopt;
        if (length)
            text += KSFormat("%@: %@, ", TRShapeLocalizedString("Detail_Title_Perimeter"), *length);
        std::optional<std::string> area = f.area > 0 ? TRShapeAreaText(f.area) : std::nullopt;
        if (area)
            text += KSFormat("%@: %@, ", TRShapeLocalizedString("Detail_Title_Area"), *area);
    } else {
        const TRCoordinateListStatistics& s = f.statistics;
        std::optional<std::string> length =
            f.length > 0 ? TRShapeDistanceText(f.length) : std::nullopt;
        // The text handed in may already name the length or the duration, as a track's subtitle
        // does. Given "5 km", a length that formats as "5 km" is not added a second time.
        if (length && !contains(text, length))
            text += KSFormat("%@, ", *length);
        std::optional<std::string> duration =
            s.duration > 0
                ? Formatter::stringFromDurationInSecondsWithFormatShortFormat(s.duration, 4, true)
                : std::nullopt;
        if (duration && !contains(text, duration))
            text += KSFormat("%@, ", *duration);
        std::optional<std::string> speed =
            s.averageSpeed > 0 ? speedText(s.averageSpeed) : std::nullopt;
        if (speed)
            text += KSFormat("%@: %@ , ", TRShapeLocalizedString("Detail_Title_AvgSpeed"), *speed);
        // Heights and climbs go into the description for sport types 2, 3 and 4 only; the property
        // entries above have no such limit.
        bool onFoot = s.sportType == 2 || s.sportType == 3 || s.sportType == 4;
        if (onFoot && f.hasAltitudes) {
            // The range needs both ends, so one missing altitude drops it entirely.
            if (s.minAltitude != TRCoordinateAltitudeNone &&
                s.maxAltitude != TRCoordinateAltitudeNone)
                text += KSFormat("%@: %@ ~ %@, ", TRShapeLocalizedString("Detail_Title_Elevation"),
                                 altitudeText(s.minAltitude), altitudeText(s.maxAltitude));
            if (s.totalClimbUp > 0)
                text += KSFormat("%@: %@, ", TRShapeLocalizedString("Detail_Title_TotalClimbUp"),
                                 altitudeText(s.totalClimbUp));
            if (s.totalClimbDown > 0)
                text += KSFormat("%@: %@, ", TRShapeLocalizedString("Detail_Title_TotalClimbDown"),
                                 altitudeText(-s.totalClimbDown));
        }
    }
    // "5 km, 1 h, " becomes "5 km, 1 h". The size test comes first because size() is unsigned: for
    // a shorter text, size() - 2 would wrap around and compare would throw.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0)
        text.resize(text.size() - 2);
    text += "\n";
    // The translated footer is itself the format string, so each translation has to keep a
    // placeholder for the app name. The footer is added even when no figure was.
    text += KSFormat(TRShapeLocalizedString("ShareItem_Footer_ShareFrom"), TRAppInfo::appName());
    return text;
}
