/*
 * Converts coordinates to plus codes and back, and completes short codes with the help of a
 * reference position. Up to ten digits form latitude and longitude pairs in base 20, and further
 * digits each pick a cell in a grid of 5 rows by 4 columns. Encoding and decoding count in whole
 * units of the finest step, which keeps rounding errors out of the digits. The validity checks
 * guard decoding, which relies on them to look up digits without testing for failure, and the two
 * functions at the end combine these steps for callers holding a coordinate or a text.
 */
#include "geometry/grid/TRPlusCode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A digit's value is its position here, so the order is part of the code format.
constexpr const char* alphabet = "23456789CFGHJMPQRVWX";
constexpr char separator = '+';
constexpr char padding = '0';
constexpr size_t separatorPosition = 8;
constexpr size_t pairCodeLength = 10;
constexpr size_t gridCodeLength = 5;
constexpr int64_t base = 20;
constexpr int64_t gridRows = 5;
constexpr int64_t gridColumns = 4;
// Degrees in units of the finest step: 1/8000 degree for pairs, split by
// 5^5 rows and 4^5 columns of grid digits.
constexpr int64_t pairPrecision = 8000;
// 25,000,000 latitude units per degree.
constexpr int64_t latIntegerMultiplier = pairPrecision * 3125; // 5^5
// 8,192,000 longitude units per degree; it differs from latitude because a grid cell is split into
// 4 columns but 5 rows.
constexpr int64_t lngIntegerMultiplier = pairPrecision * 1024; // 4^5
constexpr int64_t pairFirstPlaceValue = 160000;                // 20^4
constexpr int64_t gridLatFirstPlaceValue = 625;                // 5^4
constexpr int64_t gridLngFirstPlaceValue = 256;                // 4^4
// Codes are held in text buffers of 255 characters.
constexpr size_t maxTextLength = 254;

// Gives 0 to 19, or -1 for a character outside the alphabet, separator and padding included. Lower
// case is accepted: 'c' counts as 'C' and gives 8.
int digitValue(char c) {
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    for (int i = 0; i < 20; ++i) {
        if (alphabet[i] == c)
            return i;
    }
    return -1;
}

std::string upper(const std::string& code) {
    std::string out = code;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return out;
}

// The latitude height of a code area of `length` digits.
double latitudePrecision(size_t length) {
    // Each pair divides the height by 20: 2 digits give 20 degrees, 4 give 1 degree and 10 give
    // 1/8000 degree.
    if (length <= pairCodeLength)
        return std::pow(double(base), std::floor(double(length) / -2 + 2));
    return std::pow(double(base), -3) / std::pow(double(gridRows), double(length - pairCodeLength));
}

// Brings a finite longitude into the range from -180 up to but not including 180, so 180 becomes
// -180.
double normalizedLongitude(double longitude) {
    // Far longitudes are first brought within a turn or so (fmod is exact),
    // so the steps below end even where adding 360 no longer changes them.
    if (std::fabs(longitude) > 540)
        longitude = std::fmod(longitude, 360);
    while (longitude < -180)
        longitude += 360;
    while (longitude >= 180)
        longitude -= 360;
    return longitude;
}

// Degrees to whole units, steadied so that a value a rounding error below a
// step boundary (2.35 x 8000 giving 18799.999...) lands on the boundary.
int64_t toUnits(double degrees, int64_t multiplier) {
    return int64_t(std::floor(std::round(degrees * double(multiplier) * 1e6) / 1e6));
}

} // namespace

// ---- Validity ----

bool TRPlusCodeIsValid(const std::string& code) {
    if (code.empty() || code.size() > maxTextLength)
        return false;
    size_t sep = code.find(separator);
    if (sep == std::string::npos || code.find(separator, sep + 1) != std::string::npos)
        return false;
    // Digits before the separator come in pairs, so it stands at an even position, at most 8.
    if (sep > separatorPosition || sep % 2 == 1)
        return false;
    size_t pad = code.find(padding);
    if (pad != std::string::npos) {
        // Padding only in full codes, after at least two digits, as one even
        // run reaching the separator, which ends the code.
        if (sep < separatorPosition || pad == 0)
            return false;
        size_t padEnd = code.find_first_not_of(padding, pad);
        size_t run = padEnd - pad;
        // At least one pair has to remain, so the padding covers 2, 4 or 6 digits.
        if (padEnd != sep || run % 2 == 1 || run > separatorPosition - 2)
            return false;
        if (sep != code.size() - 1)
            return false;
    }
    // One digit after the separator, or none anywhere, is no code.
    if (code.size() - sep - 1 == 1 || code.size() == 1)
        return false;
    for (size_t i = 0; i < code.size(); ++i) {
        // The separator and the padding are not in the alphabet and would fail the digit test.
        if (i == sep || (pad != std::string::npos && i >= pad && i < sep))
            continue;
        if (digitValue(code[i]) < 0)
            return false;
    }
    return true;
}

bool TRPlusCodeIsShort(const std::string& code) {
    return TRPlusCodeIsValid(code) && code.find(separator) < separatorPosition;
}

bool TRPlusCodeIsFull(const std::string& code) {
    if (!TRPlusCodeIsValid(code) || TRPlusCodeIsShort(code))
        return false;
    // The first latitude digit counts steps of 20 degrees from the south pole: 'C' is 8 and starts
    // at 160 of 180 degrees, while 'F' is 9 and would start at 180, beyond the north pole.
    if (digitValue(code[0]) * base >= 180)
        return false;
    // The same for longitude, where 'V' (17, starting at 340 of 360 degrees) is the highest first
    // digit.
    if (code.size() > 1 && code[1] != separator && digitValue(code[1]) * base >= 360)
        return false;
    return true;
}

// ---- Encoding and decoding ----

size_t TRPlusCodeEncode(double latitude, double longitude, size_t length, std::string* code) {
    // Below ten digits a code consists of whole pairs, so odd lengths are refused there.
    if (length < 2 || (length < pairCodeLength && length % 2 == 1))
        return 0;
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return 0;
    length = std::min(length, TRPlusCodeMaxLength);
    latitude = std::clamp(latitude, -90.0, 90.0);
    // The pole itself would start a cell beyond the world.
    if (latitude == 90)
        latitude -= latitudePrecision(length) / 2;
    longitude = normalizedLongitude(longitude);

    // Counting from the south pole and from -180 makes both values non-negative, which the
    // remainders below need to be usable as alphabet indices.
    int64_t latVal = toUnits(latitude, latIntegerMultiplier) + 90 * latIntegerMultiplier;
    latVal = std::clamp<int64_t>(latVal, 0, 180 * latIntegerMultiplier - 1);
    int64_t lngVal = toUnits(longitude, lngIntegerMultiplier) + 180 * lngIntegerMultiplier;
    int64_t lngSpan = 360 * lngIntegerMultiplier;
    // Rounding in toUnits can lift a longitude just below 180 to 180 itself; the remainder wraps
    // that to 0, the western edge.
    lngVal = ((lngVal % lngSpan) + lngSpan) % lngSpan;

    // Filled from the last digit to the first. The five grid places stay unset for codes of up to
    // ten digits and are not read then.
    char digits[pairCodeLength + gridCodeLength];
    if (length > pairCodeLength) {
        for (size_t i = 0; i < gridCodeLength; ++i) {
            int64_t row = latVal % gridRows;
            int64_t column = lngVal % gridColumns;
            digits[pairCodeLength + gridCodeLength - 1 - i] = alphabet[row * gridColumns + column];
            latVal /= gridRows;
            lngVal /= gridColumns;
        }
    } else {
        // Drops the part that only grid digits could express, leaving units of 1/8000 degree.
        latVal /= 3125;
        lngVal /= 1024;
    }
    // Latitude takes the even places and longitude the odd ones. For 0, 0 the values are 720000
    // and 1440000, giving latitude digits 4, 10, 0, 0, 0 and longitude digits 9, 0, 0, 0, 0, so
    // the code reads 6FG22222+22.
    for (size_t i = 0; i < pairCodeLength / 2; ++i) {
        digits[pairCodeLength - 1 - 2 * i] = alphabet[lngVal % base];
        digits[pairCodeLength - 2 - 2 * i] = alphabet[latVal % base];
        latVal /= base;
        lngVal /= base;
    }

    std::string out;
    // Short lengths are padded up to the separator: the same point with 4 digits gives 6FG20000+.
    if (length < separatorPosition) {
        out.assign(digits, length);
        out.append(separatorPosition - length, padding);
        out += separator;
    } else {
        out.assign(digits, separatorPosition);
        out += separator;
        out.append(digits + separatorPosition, length - separatorPosition);
    }
    if (code)
        *code = out;
    return out.size();
}

size_t TRPlusCodeEncodeDefault(double latitude, double longitude, std::string* code) {
    return TRPlusCodeEncode(latitude, longitude, TRPlusCodeDefaultLength, code);
}

// Yields the cell a full code names. Returns false for short or invalid codes and leaves the area
// untouched.
bool TRPlusCodeDecode(const std::string& code, TRPlusCodeArea* area) {
    if (!TRPlusCodeIsFull(code))
        return false;
    std::string digits;
    for (char c : code) {
        if (c == separator)
            continue;
        if (c == padding)
            break;
        digits += c;
    }
    // Digits past the maximum are valid in the text but add nothing to the area, and codeLength
    // reports the shortened count.
    if (digits.size() > TRPlusCodeMaxLength)
        digits.resize(TRPlusCodeMaxLength);

    int64_t normalLat = -90 * pairPrecision;
    int64_t normalLng = -180 * pairPrecision;
    int64_t gridLat = 0, gridLng = 0;
    size_t pairDigits = std::min(digits.size(), pairCodeLength);
    int64_t placeValue = pairFirstPlaceValue;
    for (size_t i = 0; i < pairDigits; i += 2) {
        normalLat += digitValue(digits[i]) * placeValue;
        normalLng += digitValue(digits[i + 1]) * placeValue;
        // Not divided after the last pair, so placeValue ends as the size of the cell: 8000 units,
        // or 1 degree, for 4 digits.
        if (i + 2 < pairDigits)
            placeValue /= base;
    }
    double latPrecision = double(placeValue) / pairPrecision;
    double lngPrecision = double(placeValue) / pairPrecision;
    if (digits.size() > pairCodeLength) {
        int64_t rowValue = gridLatFirstPlaceValue;
        int64_t columnValue = gridLngFirstPlaceValue;
        for (size_t i = pairCodeLength; i < digits.size(); ++i) {
            int d = digitValue(digits[i]);
            // A grid digit is row times 4 plus column, so 'G' with value 10 means row 2, column 2.
            gridLat += (d / gridColumns) * rowValue;
            gridLng += (d % gridColumns) * columnValue;
            if (i + 1 < digits.size()) {
                rowValue /= gridRows;
                columnValue /= gridColumns;
            }
        }
        latPrecision = double(rowValue) / latIntegerMultiplier;
        lngPrecision = double(columnValue) / lngIntegerMultiplier;
    }
    // Pair and grid parts stay whole numbers until here, so no error builds up from digit to
    // digit.
    double south = double(normalLat) / pairPrecision + double(gridLat) / latIntegerMultiplier;
    double west = double(normalLng) / pairPrecision + double(gridLng) / lngIntegerMultiplier;
    if (area)
        *area =
            TRPlusCodeArea{south, west, south + latPrecision, west + lngPrecision, digits.size()};
    return true;
}

TRLocationCoordinate TRPlusCodeAreaCenter(const TRPlusCodeArea& area) {
    return TRLocationCoordinateMake(std::min((area.south + area.north) / 2, 90.0),
                                    std::min((area.west + area.east) / 2, 180.0));
}

// Completes a short code to the match nearest the reference and returns its length, or 0 on
// failure. A full code needs no reference and comes back in upper case.
size_t TRPlusCodeRecoverNearest(const std::string& shortCode, double referenceLatitude,
                                double referenceLongitude, std::string* code) {
    if (!TRPlusCodeIsShort(shortCode)) {
        if (!TRPlusCodeIsFull(shortCode))
            return 0;
        std::string full = upper(shortCode);
        if (code)
            *code = full;
        return full.size();
    }
    if (!std::isfinite(referenceLatitude) || !std::isfinite(referenceLongitude))
        return 0;
    referenceLatitude = std::clamp(referenceLatitude, -90.0, 90.0);
    referenceLongitude = normalizedLongitude(referenceLongitude);
    std::string shortUpper = upper(shortCode);
    // The number of leading digits left out. With the separator at position 4, four are missing
    // and the cell repeats every 20^0 = 1 degree.
    size_t paddingLength = separatorPosition - shortUpper.find(separator);
    double resolution = std::pow(double(base), 2 - double(paddingLength) / 2);
    double halfResolution = resolution / 2;

    std::string reference;
    TRPlusCodeEncode(referenceLatitude, referenceLongitude, TRPlusCodeMaxLength, &reference);
    TRPlusCodeArea area;
    // Borrowing the missing digits from the reference gives a cell in the reference's own block,
    // which may not be the nearest match.
    if (!TRPlusCodeDecode(reference.substr(0, paddingLength) + shortUpper, &area))
        return 0;
    TRLocationCoordinate centre = TRPlusCodeAreaCenter(area);
    // With a resolution of 1 degree, a reference at 47.9 and a centre at 47.1, the centre lies
    // more than half a step below, so it moves up to 48.1.
    double latitude = centre.latitude;
    double longitude = centre.longitude;
    // The cell repeats every `resolution` degrees: take the repeat nearest
    // to the reference, within the poles.
    if (referenceLatitude + halfResolution < latitude && latitude - resolution >= -90)
        latitude -= resolution;
    else if (referenceLatitude - halfResolution > latitude && latitude + resolution <= 90)
        latitude += resolution;
    // Longitude needs no limit like the poles, since encoding wraps it around.
    if (referenceLongitude + halfResolution < longitude)
        longitude -= resolution;
    else if (referenceLongitude - halfResolution > longitude)
        longitude += resolution;
    // Encoding the centre rather than a corner keeps the point clear of cell borders, so rounding
    // cannot tip it into a neighbour.
    return TRPlusCodeEncode(latitude, longitude, area.codeLength, code);
}

// ---- System functions ----

std::optional<std::string> TRPlusCodeFromCoordinate(bool precise, TRLocationCoordinate coordinate) {
    if (!TRLocationCoordinateIsValid(coordinate))
        return std::nullopt;
    std::string code;
    if (TRPlusCodeEncode(coordinate.latitude, coordinate.longitude,
                         precise ? TRPlusCodePreciseLength : TRPlusCodeDefaultLength, &code) == 0)
        return std::nullopt;
    return code;
}

// Accepts a full code, or a short one if the reference is valid, and returns the centre of its
// cell. On any failure the result is the invalid coordinate and fullCode is not written.
TRLocationCoordinate TRCoordinateFromPlusCode(const std::optional<std::string>& text,
                                              std::string* fullCode,
                                              TRLocationCoordinate reference) {
    if (!text)
        return TRLocationCoordinateInvalid;
    std::string code = *text;
    if (!TRPlusCodeIsFull(code)) {
        if (!TRPlusCodeIsShort(code) || !TRLocationCoordinateIsValid(reference))
            return TRLocationCoordinateInvalid;
        std::string completed;
        if (TRPlusCodeRecoverNearest(code, reference.latitude, reference.longitude, &completed) ==
            0)
            return TRLocationCoordinateInvalid;
        code = completed;
    }
    TRPlusCodeArea area;
    if (!TRPlusCodeDecode(code, &area))
        return TRLocationCoordinateInvalid;
    TRLocationCoordinate centre = TRPlusCodeAreaCenter(area);
    if (!TRLocationCoordinateIsValid(centre))
        return TRLocationCoordinateInvalid;
    // A code that was already full is handed back as it was typed, a short one in its completed
    // form.
    if (fullCode)
        *fullCode = code;
    return centre;
}
