/*
 * Builds an ICU zone from the zone's name, falling back to a fixed offset.
 */
#include "foundation/text/KSICUTimeZone.h"

#include <unicode/simpletz.h>
#include <unicode/unistr.h>

std::unique_ptr<icu::TimeZone> KSICUTimeZone(const KSTimeZone& zone, double date) {
    std::unique_ptr<icu::TimeZone> icu(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.name())));
    // ICU answers its unknown zone, not null, for a name it cannot resolve. SimpleTimeZone takes
    // milliseconds.
    if (!icu || *icu == icu::TimeZone::getUnknown())
        icu = std::make_unique<icu::SimpleTimeZone>(zone.secondsFromGMTForDate(date) * 1000,
                                                    icu::UnicodeString::fromUTF8(zone.name()));
    return icu;
}
