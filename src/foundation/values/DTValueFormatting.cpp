#include "foundation/values/DTValueFormatting.h"

#include <cmath>
#include <memory>

#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "foundation/text/KSTextScanner.h"

namespace {

const icu::Locale& posixLocale() {
    static const auto* locale = new icu::Locale("en_US_POSIX");
    return *locale;
}

// One formatter per thread and pattern: ICU formatters are not to be shared
// between threads. It always writes UTC; callers shift the instant by the
// zone's offset, which keeps zone handling to KSTimeZone.
icu::SimpleDateFormat* utcDateFormat(bool withTime) {
    thread_local std::unique_ptr<icu::SimpleDateFormat> formats[2];
    auto& format = formats[withTime ? 1 : 0];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString pattern(withTime ? u"yyyy-MM-dd HH:mm:ss" : u"yyyy-MM-dd");
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, posixLocale(), status);
        if (U_FAILURE(status))
            return nullptr;
        made->adoptTimeZone(icu::TimeZone::getGMT()->clone());
        format = std::move(made);
    }
    return format.get();
}

// Days from 1970-01-01 of a proleptic Gregorian date; months outside 1-12
// roll into the neighbouring years, as a lenient calendar does.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    int64_t m0 = month - 1;
    int64_t years = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    year += years;
    int64_t m = m0 - years * 12 + 1;
    year -= m <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yoe = year - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The offset of a zone at a wall-clock time, found by one correction step.
int32_t offsetForWallTime(const KSTimeZone& zone, double wallSeconds) {
    int32_t guess = zone.secondsFromGMTForDate(wallSeconds);
    return zone.secondsFromGMTForDate(wallSeconds - guess);
}

// "+hh", "+hh:mm", "+hh mm" or "+hhmm" after the sign; nothing without digits.
std::optional<int64_t> scanOffset(KSTextScanner& scanner, bool plus) {
    int32_t hh = 0, mm = 0;
    if (!scanner.scanInt(&hh))
        return std::nullopt;
    if (hh >= 100) {
        mm = hh % 100;
        hh /= 100;
    } else {
        scanner.scanString(":");
        scanner.scanInt(&mm);
    }
    int64_t seconds = int64_t(hh) * 3600 + int64_t(mm) * 60;
    return plus ? seconds : -seconds;
}

std::string numberText(double v, int maxDigits) {
    using namespace icu::number;
    thread_local std::optional<LocalizedNumberFormatter> formatters[2];
    auto& formatter = formatters[maxDigits > 8 ? 1 : 0];
    if (!formatter)
        formatter = NumberFormatter::withLocale(posixLocale())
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
    if (!std::isfinite(secondsSince1970))
        return std::nullopt;
    KSTimeZone z = zone ? *zone : KSTimeZone::localTimeZone();
    double wall = secondsSince1970 + z.secondsFromGMTForDate(secondsSince1970);
    icu::SimpleDateFormat* format = utcDateFormat(withTime);
    if (!format)
        return std::nullopt;
    // Whole seconds, as the pattern has none: floor, like the calendar.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(format->getCalendar()->clone());
    calendar->setTime(std::floor(wall) * 1000.0, status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->format(*calendar, text, position);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<double> DTValueDateFromXMLTimeString(std::string_view text,
                                                   const std::optional<KSTimeZone>& defaultZone) {
    KSTextScanner scanner(text);
    int32_t year = 0, month = 1, day = 1, hour = 0, minute = 0;
    double second = 0;
    std::optional<int64_t> offset;
    if (!scanner.scanInt(&year))
        return std::nullopt;
    // Each part is read only when the one before it was complete.
    bool more = scanner.scanString("-") && scanner.scanInt(&month) && scanner.scanString("-") &&
                scanner.scanInt(&day);
    if (more && !scanner.isAtEnd()) {
        if (!scanner.scanString("T"))
            scanner.setScanLocation(scanner.scanLocation() + 1);
        more = scanner.scanInt(&hour) && scanner.scanString(":") && scanner.scanInt(&minute) &&
               scanner.scanString(":") && scanner.scanDouble(&second);
        if (more) {
            if (scanner.scanString("Z"))
                offset = 0;
            else if (bool plus = scanner.scanString("+"); plus || scanner.scanString("-"))
                offset = scanOffset(scanner, plus);
        }
    }
    double wall =
        double(daysFromCivil(year, month, day)) * 86400 + hour * 3600.0 + minute * 60.0 + second;
    if (!offset)
        offset = defaultZone ? offsetForWallTime(*defaultZone, wall) : 0;
    return wall - double(*offset);
}

std::string DTValueStringFromFloat(float v) {
    return numberText(v, 8);
}

std::string DTValueStringFromDouble(double v) {
    return numberText(v, 16);
}

std::string DTValueJSONTextOfFloat(float v) {
    return numberText(v, 8);
}

std::string DTValueJSONTextOfDouble(double v) {
    return numberText(v, 16);
}
