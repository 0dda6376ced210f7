#include "webshare/json/TRWebShareGeoTexts.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRCoordinateRegion.h"

namespace {

// A cursor over the bytes of a geometry text. Each read skips blanks and line
// breaks first and leaves the cursor where it was when it fails.
class GeoTextCursor {
public:
    explicit GeoTextCursor(std::string_view text) : text_(text) {}

    bool atEnd() {
        skipBlanks();
        return at_ == text_.size();
    }

    bool readCharacter(char c) {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Optional sign, digits, optional point and digits, optional exponent;
    // at least one digit. Names of infinities and NaN are not numbers here; a
    // value too large for a double reads as not finite.
    bool readNumber(double* value) {
        skipBlanks();
        size_t start = at_;
        size_t end = start;
        bool negative = false;
        if (end < text_.size() && (text_[end] == '+' || text_[end] == '-'))
            negative = text_[end++] == '-';
        size_t digitsStart = end;
        size_t digits = skipDigits(end);
        if (end < text_.size() && text_[end] == '.') {
            ++end;
            digits += skipDigits(end);
        }
        if (digits == 0)
            return false;
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            size_t exponent = end + 1;
            if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-'))
                ++exponent;
            if (skipDigits(exponent) > 0)
                end = exponent;
        }
        double parsed = 0;
        auto [ptr, ec] = std::from_chars(text_.data() + digitsStart, text_.data() + end, parsed,
                                         std::chars_format::general);
        if (ptr != text_.data() + end)
            return false;
        if (ec == std::errc::result_out_of_range)
            // Overflow reads as infinite, underflow as zero: callers refuse the
            // first and accept the second, as a platform scanner would give them.
            parsed = isUnderflow(digitsStart, end) ? 0.0 : HUGE_VAL;
        else if (ec != std::errc())
            return false;
        at_ = end;
        *value = negative ? -parsed : parsed;
        return true;
    }

    // Optional sign and decimal digits; false when there are none or the value
    // does not fit.
    bool readInteger(int64_t* value) {
        skipBlanks();
        size_t end = at_;
        bool negative = false;
        if (end < text_.size() && (text_[end] == '+' || text_[end] == '-'))
            negative = text_[end++] == '-';
        size_t digitsStart = end;
        if (skipDigits(end) == 0)
            return false;
        uint64_t magnitude = 0;
        auto [ptr, ec] = std::from_chars(text_.data() + digitsStart, text_.data() + end, magnitude);
        if (ec != std::errc() || ptr != text_.data() + end || magnitude > uint64_t(INT64_MAX))
            return false;
        at_ = end;
        *value = negative ? -int64_t(magnitude) : int64_t(magnitude);
        return true;
    }

private:
    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_]))
            ++at_;
    }
    static bool isBlank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    size_t skipDigits(size_t& at) const {
        size_t start = at;
        while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9')
            ++at;
        return at - start;
    }
    // Whether an out-of-range number is tiny: its exponent is negative.
    bool isUnderflow(size_t start, size_t end) const {
        std::string_view number = text_.substr(start, end - start);
        size_t e = number.find_first_of("eE");
        return e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    }

    std::string_view text_;
    size_t at_ = 0;
};

bool isLatitude(double latitude) {
    return latitude >= -90 && latitude <= 90;
}

// A position's longitude may run one turn either way before it is wrapped.
bool readPosition(GeoTextCursor& cursor, TRLocationCoordinate* coordinate) {
    double latitude = 0;
    double longitude = 0;
    if (!cursor.readNumber(&latitude) || !cursor.readCharacter(',') ||
        !cursor.readNumber(&longitude))
        return false;
    if (!isLatitude(latitude) || !(longitude >= -360 && longitude < 360))
        return false;
    TRLocationCoordinate c{latitude, longitude};
    TRCoordinateNormalizeLongitude(c, true);
    *coordinate = c;
    return true;
}

// Any finite longitude into [-180, 180]. The remainder is exact however far
// the value lies from the range, where adding whole turns to a huge value
// would lose the digits that place it.
double wrappedLongitude(double longitude) {
    double wrapped = std::fmod(longitude, 360.0);
    if (wrapped > 180)
        wrapped -= 360;
    else if (wrapped < -180)
        wrapped += 360;
    return wrapped;
}

// A point of a list: any finite longitude, wrapped.
bool readListPoint(GeoTextCursor& cursor, TRLocationCoordinate* coordinate) {
    double latitude = 0;
    double longitude = 0;
    if (!cursor.readCharacter('{') || !cursor.readNumber(&latitude) || !cursor.readCharacter(',') ||
        !cursor.readNumber(&longitude) || !cursor.readCharacter('}'))
        return false;
    if (!isLatitude(latitude) || !std::isfinite(longitude))
        return false;
    *coordinate = TRLocationCoordinate{latitude, wrappedLongitude(longitude)};
    return true;
}

// The count of the header, or 0 when the header breaks its rules. The count
// is held against the text's length before anything is allocated for it.
uint32_t readListHeader(GeoTextCursor& cursor, size_t textLength) {
    int64_t count = 0;
    int64_t dimension = 0;
    if (!cursor.readInteger(&count) || !cursor.readCharacter(',') ||
        !cursor.readInteger(&dimension) || !cursor.readCharacter(','))
        return 0;
    if (dimension != 2 || count < 1 || uint64_t(count) > textLength / 5 ||
        uint64_t(count) > UINT32_MAX)
        return 0;
    return uint32_t(count);
}

} // namespace

TRLocationCoordinate TRWebShareCoordinateFromPositionText(std::string_view text) {
    GeoTextCursor cursor(text);
    TRLocationCoordinate coordinate;
    if (!readPosition(cursor, &coordinate) || !cursor.atEnd())
        return TRLocationCoordinateInvalid;
    return coordinate;
}

TRCoordinateRegion TRWebShareRegionFromBoundsText(std::string_view text) {
    GeoTextCursor cursor(text);
    TRLocationCoordinate southwest;
    TRLocationCoordinate northeast;
    if (!readPosition(cursor, &southwest) || !cursor.readCharacter(',') ||
        !readPosition(cursor, &northeast) || !cursor.atEnd())
        return TRCoordinateRegionInvalid;
    return TRCoordinateRegion{southwest, northeast};
}

std::shared_ptr<TRCoordinateList>
TRWebShareCoordinateListFromText(std::optional<std::string_view> text, uint8_t geometryType,
                                 TRCoordinateType coordinateType) {
    if (!text || text->empty()) {
        KSLog("Bad Json Format at header within %@", std::string(text.value_or("")));
        return nullptr;
    }
    GeoTextCursor cursor(*text);
    uint32_t count = readListHeader(cursor, text->size());
    if (count == 0)
        return nullptr;
    std::vector<TRLocationCoordinate> points(count);
    bool inMainlandChina = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readListPoint(cursor, &points[i])) {
            KSLog("Bad Json Format at point %d within %@", i, std::string(*text));
            return nullptr;
        }
        if (coordinateType == TRCoordinateTypeGCJ02 && !inMainlandChina)
            inMainlandChina = TRCoordinateIsInMainlandChina(TRCoordinateTypeGCJ02, points[i]);
        cursor.readCharacter(',');
    }
    if (!cursor.atEnd()) {
        KSLog("Bad Json Format at point %d within %@", count, std::string(*text));
        return nullptr;
    }
    TRCoordinateType type = coordinateType;
    if (type == TRCoordinateTypeGCJ02 && !inMainlandChina)
        type = TRCoordinateTypeReal;
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), type, geometryType, count);
}
