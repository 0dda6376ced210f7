/*
 * Forwards the date and number texts of values to KSMeasurementFormatter and the KSString number
 * functions, choosing the numbered date format or the POSIX variant on the way. Nothing is cached
 * or checked here: an empty optional from the formatter goes straight back to the caller.
 */
#include "foundation/values/DTValueFormatting.h"

#include <optional>

#include "foundation/format/KSMeasurementFormatter.h"

namespace {

// The formatter's numbered date formats that values show.
constexpr int8_t kDateTimeFormat = 6; // "yyyy-MM-dd HH:mm:ss"
constexpr int8_t kDateFormat = 7;     // "yyyy-MM-dd"

} // namespace

std::optional<std::string> DTValueDateText(double secondsSince1970,
                                           const std::optional<KSTimeZone>& zone, bool withTime) {
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        secondsSince1970, zone, withTime ? kDateTimeFormat : kDateFormat);
}

std::optional<double> DTValueDateFromXMLTimeString(std::string_view text,
                                                   const std::optional<KSTimeZone>& defaultZone) {
    return KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(std::string(text),
                                                                        defaultZone);
}

std::string DTValueStringFromFloat(float v) {
    return KSStringFromFloat(v);
}

std::string DTValueStringFromDouble(double v) {
    return KSStringFromDouble(v);
}

std::string DTValuePOSIXStringFromFloat(float v) {
    return KSPOSIXStringFromFloat(v);
}

std::string DTValuePOSIXStringFromDouble(double v) {
    return KSPOSIXStringFromDouble(v);
}

// Does not filter NaN or infinities itself; DTValue::formattedValueForJson turns those into null
// before it calls this or the double version.
std::string DTValueJSONTextOfFloat(float v) {
    return KSPOSIXStringFromFloat(v);
}

std::string DTValueJSONTextOfDouble(double v) {
    return KSPOSIXStringFromDouble(v);
}
