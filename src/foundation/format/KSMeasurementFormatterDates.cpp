// Duration and date texts, and dates read from EXIF and ISO 8601 texts.
#include <cmath>
#include <map>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "foundation/format/KSFormatSupport.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSICUTimeZone.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSTextScanner.h"
#include "foundation/values/KSSaturatingCast.h"
#include "platform/Format.h"

using namespace ks_format;

namespace {

// ---- Durations ----

constexpr int64_t secondsPerYear = 31536000; // 365 days
constexpr int64_t secondsPerDay = 86400;
constexpr int64_t secondsPerHour = 3600;
constexpr int64_t secondsPerMinute = 60;

// The unit word of a count: singular for 1, plural from 2.
struct DurationUnit {
    const char* singular;
    const char* plural;
    const char* singularShort;
    const char* pluralShort;

    std::string wordFor(int64_t count, bool shortFormat) const {
        if (count >= 2)
            return word(shortFormat ? pluralShort : plural);
        return word(shortFormat ? singularShort : singular);
    }
};

// Years have no short words.
constexpr DurationUnit years{"Unit_Year", "Unit_Years", "Unit_Year", "Unit_Years"};
constexpr DurationUnit days{"Unit_Day", "Unit_Days", "Unit_Day_Short", "Unit_Days_Short"};
constexpr DurationUnit hours{"Unit_Hour", "Unit_Hours", "Unit_Hour_Short", "Unit_Hours_Short"};
constexpr DurationUnit minutes{"Unit_Minute", "Unit_Minutes", "Unit_Minute_Short",
                               "Unit_Minutes_Short"};
constexpr DurationUnit seconds{"Unit_Second", "Unit_Seconds", "Unit_Second_Short",
                               "Unit_Seconds_Short"};

std::string clockText(int64_t s, bool shortFormat) {
    int64_t h = s / secondsPerHour;
    int64_t m = s % secondsPerHour / secondsPerMinute;
    int64_t sec = s % secondsPerMinute;
    if (shortFormat && h == 0)
        return KSFormat("%02ld:%02ld", m, sec);
    return KSFormat("%02ld:%02ld:%02ld", h, m, sec);
}

// Years, days and hours each followed by a blank, then minutes (format 2
// rounds anything below two minutes to one), then for format 3 seconds.
std::string wordsText(int64_t s, bool downToSeconds, bool shortFormat) {
    std::string text;
    int64_t remainder = s;
    auto part = [&](int64_t unitSeconds, const DurationUnit& unit) {
        int64_t count = remainder / unitSeconds;
        if (count >= 1)
            text += KSFormat("%ld %@ ", count, unit.wordFor(count, shortFormat));
        remainder -= count * unitSeconds;
    };
    part(secondsPerYear, years);
    part(secondsPerDay, days);
    part(secondsPerHour, hours);
    if (!downToSeconds || remainder >= secondsPerMinute) {
        if (remainder >= 2 * secondsPerMinute)
            text +=
                KSFormat("%ld %@", remainder / secondsPerMinute, minutes.wordFor(2, shortFormat));
        else if (remainder >= 1)
            text += KSFormat("1 %@", minutes.wordFor(1, shortFormat));
    }
    if (downToSeconds) {
        int64_t sec = remainder % secondsPerMinute;
        if (!text.empty() && sec >= 1)
            text += " ";
        if (sec >= 1)
            text += KSFormat("%ld %@", sec, seconds.wordFor(sec, shortFormat));
    }
    return text;
}

// The largest unit the duration reaches; nothing below one second unless
// asked for "1 second".
std::optional<std::string> largestUnitText(int64_t s, bool shortFormat, bool belowOneSecond) {
    static const struct {
        int64_t unitSeconds;
        const DurationUnit* unit;
    } units[] = {{secondsPerYear, &years},
                 {secondsPerDay, &days},
                 {secondsPerHour, &hours},
                 {secondsPerMinute, &minutes},
                 {1, &seconds}};
    for (const auto& u : units) {
        int64_t count = s / u.unitSeconds;
        if (count >= 1)
            return KSFormat("%ld %@", count, u.unit->wordFor(count, shortFormat));
    }
    if (belowOneSecond)
        return KSFormat("1 %@", seconds.wordFor(1, shortFormat));
    return std::nullopt;
}

std::optional<std::string> durationText(double value, int8_t format, bool shortFormat) {
    if (value < 0) {
        if (format == 1)
            return std::string(shortFormat ? "??:??" : "??:??:??");
        return std::nullopt;
    }
    int64_t s = KSSaturatingCast<int64_t>(value);
    switch (format) {
    case 1:
        return clockText(s, shortFormat);
    case 2:
    case 3:
        return wordsText(s, format == 3, shortFormat);
    case 4:
        return wordsText(s, s < 600, shortFormat);
    case 5:
        return largestUnitText(s, shortFormat, true);
    case 6: {
        auto unit = largestUnitText(s, shortFormat, false);
        if (!unit)
            return word("Duration_Previous_JustNow");
        return KSFormat(word("Duration_Previous_Format"), *unit);
    }
    default:
        return std::nullopt;
    }
}

// ---- Calendar ----

// Dates further than this from 1970 (some 4.7 million years) have no text:
// ICU's calendar pins dates beyond its range instead of failing.
constexpr double furthestDate = 1.5e14;
constexpr int64_t furthestYear = 5000000;

const icu::Locale& posixLocale() {
    static const icu::Locale* locale = new icu::Locale("en_US_POSIX");
    return *locale;
}

// The Gregorian calendar throughout, as ISO 8601 has it, without the
// switch from the Julian calendar in 1582.
icu::GregorianCalendar* newProlepticCalendar(UErrorCode& status) {
    auto* calendar = new icu::GregorianCalendar(*icu::TimeZone::getGMT(), posixLocale(), status);
    calendar->setGregorianChange(U_DATE_MIN, status);
    return calendar;
}

// Seconds since 1970 of calendar fields read in UTC. Months outside 1-12
// and days, hours and minutes beyond their range roll over; nothing for a
// year beyond the calendar. The caller checks the date it makes of it.
std::optional<double> utcDateOfFields(int64_t year, int64_t month, int64_t day, int64_t hour,
                                      int64_t minute, double second) {
    int64_t monthIndex = month - 1;
    int64_t yearCarry = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
    year += yearCarry;
    monthIndex -= yearCarry * 12;
    if (year > furthestYear || year < -furthestYear)
        return std::nullopt;
    // One calendar per thread: ICU calendars are not to be shared.
    thread_local std::unique_ptr<icu::GregorianCalendar> calendar;
    UErrorCode status = U_ZERO_ERROR;
    if (!calendar)
        calendar.reset(newProlepticCalendar(status));
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, int32_t(year));
    calendar->set(UCAL_MONTH, int32_t(monthIndex));
    calendar->set(UCAL_DATE, 1);
    UDate monthStart = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return monthStart / 1000 + double(day - 1) * secondsPerDay + double(hour) * secondsPerHour +
           double(minute) * secondsPerMinute + second;
}

std::optional<double> withinCalendar(std::optional<double> date) {
    if (!date || !(std::fabs(*date) <= furthestDate))
        return std::nullopt;
    return date;
}

// ---- Date formats ----

struct DateFormatEntry {
    const char* pattern; // a fixed pattern in "en_US_POSIX"; null for styles
    icu::DateFormat::EStyle dateStyle;
    icu::DateFormat::EStyle timeStyle;
    bool utc; // the given zone is ignored
};

// Fixed patterns write the extended year ("u"): dates before year 1 then
// read back as the same date.
const DateFormatEntry* dateFormatEntry(int8_t format) {
    using F = icu::DateFormat;
    static const auto& entries = *new std::map<int8_t, DateFormatEntry>{
        {1, {nullptr, F::kShort, F::kShort, false}},
        {2, {nullptr, F::kMedium, F::kMedium, false}},
        {3, {nullptr, F::kLong, F::kLong, false}},
        {4, {nullptr, F::kMedium, F::kNone, false}},
        {5, {"uuuu-MM-dd HH:mm", F::kNone, F::kNone, false}},
        {6, {"uuuu-MM-dd HH:mm:ss", F::kNone, F::kNone, false}},
        {7, {"uuuu-MM-dd", F::kNone, F::kNone, false}},
        {8, {"uuuu-MM-dd HH:mm:ss.SSZZZZZ", F::kNone, F::kNone, false}},
        {10, {"uuuu-MM-dd HH:mm:ss", F::kNone, F::kNone, false}},
        {11, {"uuuuMMdd_HHmmss", F::kNone, F::kNone, false}},
        {12, {"uuuu.MM.dd", F::kNone, F::kNone, false}},
        {13, {"uuuu-MM-dd'T'HH:mm:ss'Z'", F::kNone, F::kNone, true}},
        {14, {"uuuuMMddHHmmss", F::kNone, F::kNone, true}},
        {15, {"uuuu-MM-dd'T'HH:mm:ssZZZZZ", F::kNone, F::kNone, false}},
        {16, {nullptr, F::kShort, F::kNone, false}},
        {17, {nullptr, F::kLong, F::kNone, false}},
        {22, {"uuuu:MM:dd HH:mm:ss", F::kNone, F::kNone, true}},
        {31, {nullptr, F::kNone, F::kMedium, false}},
        {41, {"uuuuMMdd", F::kNone, F::kNone, false}},
    };
    auto it = entries.find(format);
    return it == entries.end() ? nullptr : &it->second;
}

std::unique_ptr<icu::DateFormat> newDateFormat(const DateFormatEntry& entry,
                                               const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> formatter;
    if (entry.pattern) {
        formatter = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(entry.pattern), posixLocale(), status);
        if (U_SUCCESS(status))
            formatter->adoptCalendar(newProlepticCalendar(status));
    } else if (entry.timeStyle == icu::DateFormat::kNone) {
        formatter.reset(icu::DateFormat::createDateInstance(entry.dateStyle, locale));
    } else if (entry.dateStyle == icu::DateFormat::kNone) {
        formatter.reset(icu::DateFormat::createTimeInstance(entry.timeStyle, locale));
    } else {
        formatter.reset(
            icu::DateFormat::createDateTimeInstance(entry.dateStyle, entry.timeStyle, locale));
    }
    if (U_FAILURE(status) || !formatter)
        return nullptr;
    return formatter;
}

// The formatter of a format for this thread: ICU formatters are set to a
// zone before each use, so a thread must never see another's settings.
// Styled formats are kept per locale and follow a change of it.
icu::DateFormat* threadDateFormat(int8_t format, const DateFormatEntry& entry) {
    thread_local std::map<std::pair<int8_t, std::string>, std::unique_ptr<icu::DateFormat>> cache;
    icu::Locale locale = entry.pattern ? posixLocale() : currentLocale();
    auto& formatter = cache[{format, locale.getName()}];
    if (!formatter)
        formatter = newDateFormat(entry, locale);
    return formatter.get();
}

std::optional<std::string> dateText(double date, const std::optional<KSTimeZone>& timeZone,
                                    int8_t format) {
    const DateFormatEntry* entry = dateFormatEntry(format);
    if (!entry)
        return std::nullopt;
    icu::DateFormat* formatter = threadDateFormat(format, *entry);
    if (!formatter)
        return std::nullopt;
    // Every call sets its zone: a formatter never keeps one from an
    // earlier call.
    if (entry->utc)
        formatter->setTimeZone(*icu::TimeZone::getGMT());
    else
        formatter->adoptTimeZone(
            KSICUTimeZone(timeZone ? *timeZone : KSTimeZone::localTimeZone(), date).release());
    icu::UnicodeString text;
    formatter->format(date * 1000, text);
    return utf8(text);
}

} // namespace

std::optional<std::string> KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
    double seconds, int8_t format, bool shortFormat) {
    return durationText(seconds, format, shortFormat);
}

std::optional<std::string> KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
    std::optional<double> date, const std::optional<KSTimeZone>& timeZone, int8_t format) {
    if (!date || !(std::fabs(*date) <= furthestDate))
        return std::nullopt;
    switch (format) {
    case 15:
        if (timeZone && timeZone->secondsFromGMT() == 0)
            format = 13;
        break;
    case 20:
    case 21: {
        auto plain = dateText(*date, timeZone, 10);
        bool midnight = plain && plain->ends_with("00:00:00");
        if (format == 20)
            format = midnight ? 4 : 2;
        else
            format = midnight ? 16 : 1;
        break;
    }
    default:
        break;
    }
    return dateText(*date, timeZone, format);
}

std::optional<double>
KSMeasurementFormatter::dateFromEXIFTimeString(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    uint64_t length = KSString::length(*text);
    if (length < 8 || length > 19)
        return std::nullopt;
    KSTextScanner scanner(*text);
    scanner.setCharactersToBeSkipped(std::nullopt);
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!(scanner.scanInt(&year) && scanner.scanString(":") && scanner.scanInt(&month) &&
          scanner.scanString(":") && scanner.scanInt(&day)))
        return std::nullopt;
    if (!scanner.isAtEnd() &&
        !(scanner.scanString(" ") && scanner.scanInt(&hour) && scanner.scanString(":") &&
          scanner.scanInt(&minute) && scanner.scanString(":") && scanner.scanInt(&second)))
        return std::nullopt;
    return withinCalendar(utcDateOfFields(year, month, day, hour, minute, second));
}

namespace {

// The offset after "+" or "-": hours, and minutes after an optional ":" or
// blank; four digits are hours and minutes run together.
std::optional<int64_t> scanOffset(KSTextScanner& scanner) {
    bool plus = scanner.scanString("+");
    if (!plus && !scanner.scanString("-"))
        return std::nullopt;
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

// The offset of a zone at a wall-clock time: the offset at the instant that
// wall time names, found by one correction step (exact outside the hour a
// clock change skips or repeats).
int32_t offsetForWallTime(const KSTimeZone& zone, double wallSeconds) {
    int32_t guess = zone.secondsFromGMTForDate(wallSeconds);
    return zone.secondsFromGMTForDate(wallSeconds - guess);
}

// Seconds with their fraction kept to the nanosecond.
double toNanoseconds(double seconds) {
    double whole = std::trunc(seconds);
    return whole + std::trunc((seconds - whole) * 1e9) / 1e9;
}

} // namespace

std::optional<double> KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(
    const std::optional<std::string>& text, const std::optional<KSTimeZone>& defaultTimeZone) {
    if (!text)
        return std::nullopt;
    KSTextScanner scanner(*text);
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
        if (more)
            offset = scanner.scanString("Z") ? 0 : scanOffset(scanner);
    }
    if (!std::isfinite(second))
        return std::nullopt;
    auto wall = utcDateOfFields(year, month, day, hour, minute, toNanoseconds(second));
    if (!wall)
        return std::nullopt;
    if (!offset)
        offset = defaultTimeZone ? offsetForWallTime(*defaultTimeZone, *wall) : 0;
    return withinCalendar(*wall - double(*offset));
}
