#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Plus codes (Open Location Code): digits of "23456789CFGHJMPQRVWX", a "+"
// after the eighth digit, "0" as padding; pairs of latitude and longitude
// digits in base 20 down to 1/8000 degree (ten digits), then grid digits of
// 5 rows by 4 columns. At most 15 digits are used. The system writes codes
// of 10 digits (about 14 m) or 11 digits (about 3 m).

inline constexpr size_t TRPlusCodeDefaultLength = 10;
inline constexpr size_t TRPlusCodePreciseLength = 11;
inline constexpr size_t TRPlusCodeMaxLength = 15;

// The area a code stands for, in degrees.
struct TRPlusCodeArea {
    double south = 0;
    double west = 0;
    double north = 0;
    double east = 0;
    size_t codeLength = 0;
};

// ---- Codec ----

// The code of a position with `length` digits (cut to 15); the number of
// characters written, 0 for a length that is no code length (below 2, or
// odd below 10) or a position that is not finite.
size_t TRPlusCodeEncode(double latitude, double longitude, size_t length, std::string* code);
size_t TRPlusCodeEncodeDefault(double latitude, double longitude, std::string* code);
// The area of a full code; false for any other text.
bool TRPlusCodeDecode(const std::string& code, TRPlusCodeArea* area);
// The middle of the area, at most latitude 90 and longitude 180.
TRLocationCoordinate TRPlusCodeAreaCenter(const TRPlusCodeArea& area);

bool TRPlusCodeIsValid(const std::string& code);
// Valid, with fewer than 8 digits before the "+".
bool TRPlusCodeIsShort(const std::string& code);
// Valid, not short, and its first digits inside the world.
bool TRPlusCodeIsFull(const std::string& code);
// The full code nearest to the reference whose ending is the short code (a
// full code is answered upper-cased); the number of characters, 0 on
// failure.
size_t TRPlusCodeRecoverNearest(const std::string& shortCode, double referenceLatitude,
                                double referenceLongitude, std::string* code);

// ---- System functions ----

// The code of a WGS-84 coordinate with 11 digits when precise, else 10;
// nothing for an invalid coordinate.
std::optional<std::string> TRPlusCodeFromCoordinate(bool precise, TRLocationCoordinate coordinate);
// The centre of a code's area; a short code is completed around the
// reference. The code used is handed out through `fullCode` (when given)
// only on success; the invalid coordinate otherwise.
TRLocationCoordinate TRCoordinateFromPlusCode(const std::optional<std::string>& text,
                                              std::string* fullCode,
                                              TRLocationCoordinate reference);
