#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers, fractions and coordinates written as text.
namespace KSString {

// Tests by ICU regular expression over the whole text.
bool isNumber(std::string_view s);   // ^\s*[-+]?\d+(\.\d+)?\s*$
bool isInteger(std::string_view s);  // ^\s*[-+]?\d+\s*$
bool isUInteger(std::string_view s); // ^\d+$
bool isFraction(std::string_view s); // ^\s*[-+]?[1-9][0-9]*\s*/\s*[1-9][0-9]*\s*$
bool isDecimal(std::string_view s);  // ^\s*[-+]?\d+\.\d+\s*$
bool mayBePhoneNumber(std::string_view s);
// A number written with a decimal comma, as an earlier release stored
// numbers on desktops of such regions ("2,5", "-0,75", "\u22121,5"): blanks,
// an optional sign, ASCII digits, one ",", ASCII digits, blanks. Answers the
// same number as a number text ("2.5", "-0.75", "-1.5"); nothing for any
// other text, a number text included, and nothing where the comma may as
// well group thousands (one to three digits not starting with 0, a comma,
// three digits: "1,234").
std::optional<std::string> numberTextOfDecimalCommaText(std::string_view s);

// 0 when "/" is absent or stands first (last for the denominator).
int64_t numeratorValueOfFraction(std::string_view s);
int64_t denominatorValueOfFraction(std::string_view s);
// Units after the first "."; 0 when there is none.
uint64_t decimalDigitCount(std::string_view s);

// "100.00" -> "100", "1.50" -> "1.5".
std::string stringByTrimmingUncessaryNumberEnding(std::string_view s);
// Digits after the first n become "0"; other bytes than digits and "." are
// dropped.
std::string stringOfFloorNumberWithSignificateDigiCount(std::string_view s, uint64_t n);

// Latitudes and longitudes in decimal or degree-minute-second form, with
// hemisphere letters (N S E W) or Chinese words. Out of range, unreadable
// or empty: -180 and invalid. The range check applies to plain numbers too.
// `partlyRead` tells whether text is left after what was read ("48,1" reads
// as 48 with ",1" left): a reader of files refuses such a text rather than
// take the part.
double latitudeValue(std::string_view s, bool* invalid = nullptr, bool* partlyRead = nullptr);
double longitudeValue(std::string_view s, bool* invalid = nullptr, bool* partlyRead = nullptr);

} // namespace KSString
