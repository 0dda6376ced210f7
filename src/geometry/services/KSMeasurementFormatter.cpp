#include "geometry/services/KSMeasurementFormatter.h"

#include <cmath>

#include "foundation/text/KSTextScanner.h"
#include "platform/Format.h"

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date; months outside 1-12
// roll into the neighbouring years, as a lenient calendar does.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    int64_t m0 = month - 1;
    year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    int64_t m = m0 - (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12)) * 12 + 1;
    year -= m <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yoe = year - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilTime {
    int64_t year, month, day, hour, minute, second;
};

CivilTime civilFromSeconds(int64_t seconds) {
    int64_t days = seconds >= 0 ? seconds / 86400 : -((86399 - seconds) / 86400);
    int64_t rest = seconds - days * 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    return CivilTime{year, month, day, rest / 3600, rest % 3600 / 60, rest % 60};
}

std::string xmlText(double date, int32_t offset, bool utcLetter) {
    // Whole seconds, as the pattern has no fraction.
    CivilTime t = civilFromSeconds(int64_t(std::floor(date)) + offset);
    std::string text = KSFormat("%04ld-%02ld-%02ldT%02ld:%02ld:%02ld", t.year, t.month, t.day,
                                t.hour, t.minute, t.second);
    if (utcLetter || offset == 0)
        return text + "Z";
    int32_t a = offset < 0 ? -offset : offset;
    text += KSFormat("%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
    if (a % 60)
        text += KSFormat(":%02d", a % 60);
    return text;
}

// The offset of a zone at a wall-clock time: the offset at the instant that
// wall time names, found by one correction step (exact outside the hour a
// clock change skips or repeats).
int32_t offsetForWallTime(const KSTimeZone& zone, double wallSeconds) {
    int32_t guess = zone.secondsFromGMTForDate(wallSeconds);
    return zone.secondsFromGMTForDate(wallSeconds - guess);
}

} // namespace

std::optional<std::string> KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
    std::optional<double> date, const std::optional<KSTimeZone>& timeZone, int8_t format) {
    // Dates beyond this many seconds (some 285 million years) have no
    // calendar text: the day arithmetic would leave the 64-bit integers.
    constexpr double furthestDate = 0x1p53;
    if (!date || !(std::fabs(*date) <= furthestDate))
        return std::nullopt;
    if (format == KSDateFormatXMLZone && timeZone && timeZone->secondsFromGMT() == 0)
        format = KSDateFormatXMLUTC;
    switch (format) {
    case KSDateFormatXMLUTC:
        return xmlText(*date, 0, true);
    case KSDateFormatXMLZone: {
        KSTimeZone zone = timeZone ? *timeZone : KSTimeZone::localTimeZone();
        return xmlText(*date, zone.secondsFromGMTForDate(*date), false);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(
    const std::optional<std::string>& text, const std::optional<KSTimeZone>& defaultTimeZone) {
    if (!text)
        return std::nullopt;
    KSTextScanner scanner(*text);
    int32_t year = 0, month = 1, day = 1, hour = 0, minute = 0;
    double second = 0;
    // Wide enough for any offset the digits spell (+2147483647 hours).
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
            if (scanner.scanString("Z")) {
                offset = 0;
            } else if (bool plus = scanner.scanString("+"); plus || scanner.scanString("-")) {
                int32_t hh = 0, mm = 0;
                if (scanner.scanInt(&hh)) {
                    if (hh >= 100) {
                        mm = hh % 100;
                        hh /= 100;
                    } else {
                        scanner.scanString(":");
                        scanner.scanInt(&mm);
                    }
                    int64_t seconds = int64_t(hh) * 3600 + int64_t(mm) * 60;
                    offset = plus ? seconds : -seconds;
                }
            }
        }
    }
    double wall =
        double(daysFromCivil(year, month, day)) * 86400 + hour * 3600.0 + minute * 60.0 + second;
    if (!offset)
        offset = defaultTimeZone ? offsetForWallTime(*defaultTimeZone, wall) : 0;
    return wall - *offset;
}
