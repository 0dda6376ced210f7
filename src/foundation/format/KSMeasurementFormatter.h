#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/KSTimeZone.h"

// Texts of measured values in the units the user chose: speeds, distances
// (also for speech), areas, altitudes, energies, data sizes, counts,
// durations and dates; typed distances and date texts read back. Unit words
// come from the common library's string table. Every operation may be
// called from any thread.
//
// Format numbers are small codes from the settings; format 0 is invalid
// everywhere and gives no text. The return type picks what a unit text holds:
// 1 the number only, 2 the unit word only, anything else the number, a blank
// and the unit word.
class KSMeasurementFormatter {
public:
    // Date formats the geometry texts use by name.
    static constexpr int8_t KSDateFormatXMLUTC = 13;  // "yyyy-MM-dd'T'HH:mm:ss'Z'", UTC
    static constexpr int8_t KSDateFormatXMLZone = 15; // "yyyy-MM-dd'T'HH:mm:ssZZZZZ"

    // Metres per second: 1 m/s, 2 km/h, 3 mph, 4 knots. Nothing for a
    // negative speed.
    static std::optional<std::string>
    stringFromSpeedInMPSWithFormatShortFormatReturnType(float speed, int8_t format,
                                                        bool shortFormat, int8_t returnType);

    // Metres: 1 km or m, 2 mi or yd, 3 m, 4 yd, 5 ft, 6 nmi, 7 m with one
    // decimal, 8 km, 9 mi, 10 mi or ft, 11 in. Nothing for a negative
    // distance.
    static std::optional<std::string>
    stringFromDistanceInMetersWithFormatShortFormatReturnType(float meters, int8_t format,
                                                              bool shortFormat, int8_t returnType);
    static std::optional<std::string>
    stringFromDistanceInMetersWithFormatReturnType(float meters, int8_t format, int8_t returnType);
    // The rounded text handed to speech synthesis, with long unit words.
    static std::optional<std::string>
    speechStringFromDistanceInMetersWithFormatReturnType(float meters, int8_t format,
                                                         int8_t returnType);

    // Square metres: 1 km² or m², 2 km², 3 m², 4 ha, 5 a, 6 sq nmi, 7 sq mi
    // or sq yd, 8 sq mi, 9 sq yd, 10 sq ft, 11 acres, 12 mu, 13 ping.
    static std::optional<std::string>
    stringFromAreaInSqMetersWithFormatShortFormatReturnType(double squareMeters, int8_t format,
                                                            bool shortFormat, int8_t returnType);

    // Metres: 1 m, 2 ft. Nothing at or below -100000, the mark of no altitude.
    static std::optional<std::string>
    stringFromAltitudeWithFormatReturnType(float altitude, int8_t format, int8_t returnType);

    // Calories: 1 kcal or cal, 2 cal, 3 J, 4 kcal, 5 kJ.
    static std::optional<std::string>
    stringFromEnergyInCalorieWithFormatReturnType(float calories, int8_t format, int8_t returnType);

    // Bytes: 1 the largest binary unit reached with one decimal, 2 the byte
    // count, 3 the largest unit in whole units.
    static std::optional<std::string>
    stringFromDataSizeInByteWithFormatReturnType(uint64_t bytes, int8_t format, int8_t returnType);

    // 1 short ("~ 15.0 K"), 2 plain digits, 3 digits grouped by ",", 4 number
    // of times in words, 5 the user's locale.
    static std::optional<std::string> stringFromCountWithFormat(uint64_t count, int8_t format);

    // The distance format a typed unit word names: 3 for no word, 0 for a
    // word that is no unit.
    static int8_t parseDistanceFormatOfInputUnit(std::string_view unit);
    // Metres of a number text in a single-unit distance format; 0 for a
    // text that is no number, a zero value or a format without one unit
    // (formats 1, 2 and 10 also leave a line in the error log).
    static double parseDistanceInMetersForNumberFormat(std::string_view number, int8_t format);
    static double parseDistanceInMetersForInputNumberUnitString(std::string_view number,
                                                                std::string_view unit);
    // A number and an optional unit word after it ("12 km"); metres when the
    // word is missing.
    static double parseDistanceInMetersForInputString(std::string_view text);

    // Localised titles of format codes; nothing beyond a table. The list
    // forms read each number as an 8-bit code and answer an empty title for
    // a code beyond the table, so titles stay beside their codes.
    static std::optional<std::string> titleOfSpeedFormat(int8_t format);
    static std::optional<std::string> titleOfDistanceFormat(int8_t format);
    static std::optional<std::string> titleOfAreaFormat(int8_t format);
    static std::optional<std::string> titleOfAltitudeFormat(int8_t format);
    static std::optional<std::vector<std::string>>
    titlesOfSpeedFormats(const std::optional<std::vector<int64_t>>& formats);
    static std::optional<std::vector<std::string>>
    titlesOfDistanceFormats(const std::optional<std::vector<int64_t>>& formats);
    static std::optional<std::vector<std::string>>
    titlesOfAreaFormats(const std::optional<std::vector<int64_t>>& formats);
    static std::optional<std::vector<std::string>>
    titlesOfAltitudeFormats(const std::optional<std::vector<int64_t>>& formats);

    // Durations: 1 clock ("01:02:05"), 2 words down to minutes, 3 words
    // down to seconds, 4 format 2 from ten minutes and else 3, 5 the largest
    // unit, 6 the largest unit as time ago. A negative duration is "??:??"
    // (short) or "??:??:??" in format 1 and nothing in the others.
    static std::optional<std::string>
    stringFromDurationInSecondsWithFormatShortFormat(double seconds, int8_t format,
                                                     bool shortFormat);

    // The text of a date (seconds since 1970) in a numbered format: the
    // user's styles in the current locale (1-4, 16, 17, 20, 21, 31) or
    // fixed patterns in "en_US_POSIX" (5-8, 10-15, 22, 41). The given zone
    // applies, the local one when none, except in the UTC formats 13, 14 and
    // 22. Nothing for no date, a date beyond the calendar (some 4.7 million
    // years away) and unknown formats.
    static std::optional<std::string>
    stringFromDateTimeZoneWithFormat(std::optional<double> date,
                                     const std::optional<KSTimeZone>& timeZone, int8_t format);

    // "yyyy:MM:dd" with an optional " HH:mm:ss", read in UTC; nothing for
    // other texts.
    static std::optional<double> dateFromEXIFTimeString(const std::optional<std::string>& text);
    // An ISO 8601 text: year "-" month "-" day, then ("T" or any one
    // character) hours ":" minutes ":" seconds with an optional fraction,
    // then "Z" or an offset (+hh, +hh:mm, +hh mm, +hhmm). Parts the text
    // does not reach stay at month 1, day 1, 00:00:00; without an offset the
    // default zone's offset at that wall time applies (UTC when none).
    // Nothing when not even the year can be read or the date lies beyond
    // the calendar.
    static std::optional<double>
    dateFromXMLTimeStringDefaultTimeZone(const std::optional<std::string>& text,
                                         const std::optional<KSTimeZone>& defaultTimeZone);
};

// The number rule of every unit text: "-" for NaN and infinities; whole
// numbers from 100, fewer fraction digits with the short flag, scientific
// from a million (from 10 000 when short) written "1.2×10⁷"; below 1 the
// small flag keeps fractions that would otherwise round to "0". Where the
// language groups by 10^4 (its "Unit_Number_Format_Wan" word is not empty)
// values from 10 000 up to 10^8 are written in that unit. Current locale:
// unit texts are for the person's eyes (screens, speech, texts people share),
// never a number a file, a row or a wire text keeps.
std::optional<std::string> KSStringFromMeasurementNumber(bool shortFormat, bool smallFractions,
                                                         int64_t minimumFractionDigits,
                                                         double value);
// Property values shown to the person: up to 8 (float) or 16 (double)
// significant digits, no grouping, in the current locale ("2,5" on a German
// desktop). Never for a text that is stored, exported or sent: those take
// the POSIX forms below.
std::string KSStringFromFloat(float value);
std::string KSStringFromDouble(double value);
// The same digits as the C locale writes them, in every region: "." before
// the fraction, "-" for the sign, no grouping and no exponent. The number
// texts of the store, of files and of the wire.
std::string KSPOSIXStringFromFloat(float value);
std::string KSPOSIXStringFromDouble(double value);
