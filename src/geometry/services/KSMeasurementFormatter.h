#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/text/KSTimeZone.h"

// The two date functions of the unit formatter that geometry texts need
// (time arrays beside WKT): ISO 8601 dates in and out. The app shell's
// formatter, with its other date formats, durations and units, takes this
// class over.
class KSMeasurementFormatter {
public:
    // Date formats this stand-in writes.
    static constexpr int8_t KSDateFormatXMLUTC = 13;  // "yyyy-MM-dd'T'HH:mm:ss'Z'", UTC
    static constexpr int8_t KSDateFormatXMLZone = 15; // "yyyy-MM-dd'T'HH:mm:ssZZZZZ"

    // The text of a date (seconds since 1970) in a format; nothing for no
    // date, a date that is not finite or more than 2^53 seconds away, and
    // for formats other than 13 and 15. Format 13 is always UTC;
    // format 15 uses the given zone (the local one when none) and becomes
    // format 13 for a given zone at offset 0.
    static std::optional<std::string>
    stringFromDateTimeZoneWithFormat(std::optional<double> date,
                                     const std::optional<KSTimeZone>& timeZone, int8_t format);

    // Seconds since 1970 of an ISO 8601 text: year "-" month "-" day, then
    // ("T" or any one character) hours ":" minutes ":" seconds with an
    // optional fraction, then "Z" or an offset (+hh, +hh:mm, +hh mm, +hhmm).
    // Parts the text does not reach stay at month 1, day 1, 00:00:00; without
    // an offset the default zone applies (UTC when none). Nothing when not
    // even the year can be read.
    static std::optional<double>
    dateFromXMLTimeStringDefaultTimeZone(const std::optional<std::string>& text,
                                         const std::optional<KSTimeZone>& defaultTimeZone);
};
