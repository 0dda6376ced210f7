#include "foundation/values/DTValueFormatting.h"

#include <optional>

#include <unicode/numberformatter.h>

#include "foundation/format/KSMeasurementFormatter.h"

namespace {

// The formatter's numbered date formats that values show.
constexpr int8_t kDateTimeFormat = 6; // "yyyy-MM-dd HH:mm:ss"
constexpr int8_t kDateFormat = 7;     // "yyyy-MM-dd"

// Significant digits in "en_US_POSIX": one formatter per thread and width, as
// ICU formatters are not to be shared between threads.
std::string posixNumberText(double v, int maxDigits) {
    using namespace icu::number;
    thread_local std::optional<LocalizedNumberFormatter> formatters[2];
    auto& formatter = formatters[maxDigits > 8 ? 1 : 0];
    if (!formatter)
        formatter = NumberFormatter::withLocale(icu::Locale("en_US_POSIX"))
                        .precision(Precision::minMaxSignificantDigits(1, maxDigits))
                        .grouping(UNUM_GROUPING_OFF);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = formatter->formatDouble(v, status).toString(status);
    std::string out;
    if (U_SUCCESS(status))
        text.toUTF8String(out);
    return out;
}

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

std::string DTValueJSONTextOfFloat(float v) {
    return posixNumberText(v, 8);
}

std::string DTValueJSONTextOfDouble(double v) {
    return posixNumberText(v, 16);
}
