// The date functions of the condition grammar over ICU's calendar and date
// formats.
#include <cmath>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSICUTimeZone.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "platform/Locale.h"

namespace {

// Dates further from 1970 than this (some 4.7 million years) have no
// calendar fields: ICU pins dates beyond its range instead of failing.
constexpr double kFurthestDate = 1.5e14;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

// The field of a date in the calendar; nothing where it has none.
std::optional<int32_t> calendarField(double seconds, const KSTimeZone& zone,
                                     UCalendarDateFields field) {
    // Written as a negated "not within" test so that NaN is refused too: a comparison with NaN is
    // false, and a plain "greater than" would let it through to the calendar.
    if (!(std::fabs(seconds) <= kFurthestDate))
        return std::nullopt;
    // One calendar per thread: ICU calendars are not to be shared.
    thread_local std::unique_ptr<icu::GregorianCalendar> calendar;
    // Names the zone the calendar holds at present. It must change together with adoptTimeZone
    // below, or fields would be read in the zone of an earlier call.
    thread_local std::string calendarZone;
    UErrorCode status = U_ZERO_ERROR;
    if (!calendar) {
        calendar = std::make_unique<icu::GregorianCalendar>(status);
        // A calendar that failed to build is dropped, so the next call on this thread tries again
        // instead of using it.
        if (U_FAILURE(status)) {
            calendar.reset();
            return std::nullopt;
        }
        calendarZone.clear();
    }
    // A new calendar has an empty zone name here, so a named zone differs and is adopted. Zones
    // without a name can't be told apart by name, so they are adopted anew on each call.
    if (calendarZone != zone.name() || zone.name().empty()) {
        // The calendar takes ownership of the zone, hence the release().
        calendar->adoptTimeZone(KSICUTimeZone(zone, seconds).release());
        calendarZone = zone.name();
    }
    // ICU counts in milliseconds: 86400 seconds becomes 86400000. ICU calls do nothing once the
    // status is a failure, so one check after get covers both.
    calendar->setTime(seconds * 1000.0, status);
    int32_t value = calendar->get(field, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<DTExpressionComp> DTExpressionDateOfText(const DTExpressionComp& f,
                                                       std::span<const DTExpressionComp> p,
                                                       KSError* error) {
    const auto* text = p[0].string();
    if (!text) {
        DTExpressionGrammaSetError(
            error, 5, "function %@ should have 1 string parameter, while received %@.", f, p[0]);
        return std::nullopt;
    }
    // A string token may be without a text; the error below then shows it as empty.
    auto date = KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(
        text->string, KSTimeZone::localTimeZone());
    if (!date) {
        DTExpressionGrammaSetError(error, 5, "function %@ could not format a date from %@.", f,
                                   text->string.value_or(""));
        return std::nullopt;
    }
    return DTExpressionComp::componetWithTimeSince1970(*date);
}

std::optional<DTExpressionComp> DTExpressionDateField(const DTExpressionComp& f,
                                                      std::span<const DTExpressionComp> p,
                                                      const DTExpressionCalendar& calendar,
                                                      KSError* error) {
    const auto* timestamp = p[0].timestamp();
    if (!timestamp) {
        DTExpressionGrammaSetError(
            error, 5, "function %@ requires a time parameter, while received %@.", f, p[0]);
        return std::nullopt;
    }
    // The weekday is what remains when the tag is not year, month or day. A further date function
    // sent here needs its own case, or it would answer the weekday without an error.
    UCalendarDateFields field = UCAL_DAY_OF_WEEK;
    switch (f.tag()) {
    case DTExpressionConditionTagYear:
        field = UCAL_YEAR;
        break;
    case DTExpressionConditionTagMonth:
        field = UCAL_MONTH;
        break;
    case DTExpressionConditionTagDay:
        field = UCAL_DATE;
        break;
    default:
        break;
    }
    // The zone comes from the calendar passed in, while DTExpressionDateOfText and
    // DTExpressionFormatDate use the local one.
    auto value = calendarField(timestamp->timeSince1970, calendar.timeZone, field);
    if (!value) {
        DTExpressionGrammaSetError(error, 5, "function %@ could not get date value from %@.", f,
                                   p[0]);
        return std::nullopt;
    }
    // ICU counts months from 0; the language from 1. Weekdays already run
    // from 1 (Sunday) to 7.
    int32_t result = field == UCAL_MONTH ? *value + 1 : *value;
    // For Friday 15 March 2024, ICU gives month 2, day 15 and weekday 6; the results are 3, 15 and
    // 6.
    return DTExpressionComp::componetWithValue(double(result));
}

std::optional<DTExpressionComp> DTExpressionFormatDate(const DTExpressionComp& f,
                                                       const DTExpressionComp& timestamp,
                                                       const DTExpressionComp& pattern,
                                                       KSError* error) {
    // Neither token's kind is checked here: the caller must pass a string token as the pattern and
    // a time token as the timestamp.
    const auto& text = pattern.string()->string;
    auto invalid = [&] {
        DTExpressionGrammaSetError(error, 7, "invalid params of function %@. (%@, %@).", f,
                                   timestamp, pattern);
        return std::nullopt;
    };
    double seconds = timestamp.timestamp()->timeSince1970;
    if (!text || text->empty() || !(std::fabs(seconds) <= kFurthestDate))
        return invalid();
    // Without "HH" the pattern asks for a text people read (month and day
    // names), so it takes the user's region.
    bool posix = text->find("HH") != std::string::npos;
    // The search is case sensitive: "yyyy-MM-dd HH:mm" is written with the fixed POSIX locale,
    // "MMM d" and "hh:mm a" with the user's.
    icu::Locale locale = posix ? icu::Locale("en_US_POSIX")
                               : icu::Locale(platform::currentLocaleIdentifier().c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(*text), locale, status);
    if (U_FAILURE(status))
        return invalid();
    // Has to come before format, which would otherwise write the date in ICU's default zone. The
    // formatter owns the zone from here on.
    formatter.adoptTimeZone(KSICUTimeZone(KSTimeZone::localTimeZone(), seconds).release());
    icu::UnicodeString written;
    formatter.format(seconds * 1000.0, written);
    return DTExpressionComp::componetWithString(utf8(written));
}
