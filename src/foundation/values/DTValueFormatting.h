#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/KSTimeZone.h"

// The date and number texts of typed values: the unit formatter's date
// formats 6 "yyyy-MM-dd HH:mm:ss" and 7 "yyyy-MM-dd", its ISO 8601 reader and
// its property number texts. Values reach the formatter only through these
// few functions.

// The date in a zone (the device's when none is given), with or without the
// time of day; nothing for a date beyond any calendar (NaN, infinities).
std::optional<std::string> DTValueDateText(double secondsSince1970,
                                           const std::optional<KSTimeZone>& zone, bool withTime);

// Seconds since 1970 of an ISO 8601 text: year "-" month "-" day, then ("T"
// or any one character) hours ":" minutes ":" seconds with an optional
// fraction, then "Z" or an offset (+hh, +hh:mm, +hh mm, +hhmm). Parts the
// text does not reach stay at month 1, day 1, 00:00:00; without an offset the
// default zone applies (UTC when none). Nothing when not even the year can be
// read or the date lies beyond the calendar.
std::optional<double> DTValueDateFromXMLTimeString(std::string_view text,
                                                   const std::optional<KSTimeZone>& defaultZone);

// Display texts of numbers in the current locale: 1 to 8 significant digits
// for floats, 1 to 16 for doubles, no grouping, no exponent. For the
// person's eyes only.
std::string DTValueStringFromFloat(float v);
std::string DTValueStringFromDouble(double v);

// The same digits with "." whatever the user's region: the number texts
// that are stored, exported or sent.
std::string DTValuePOSIXStringFromFloat(float v);
std::string DTValuePOSIXStringFromDouble(double v);

// The same digits as JSON and JavaScript literals: always a decimal point,
// whatever the user's region, as a comma would break the source. Finite
// numbers only.
std::string DTValueJSONTextOfFloat(float v);
std::string DTValueJSONTextOfDouble(double v);
