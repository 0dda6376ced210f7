/*
 * Turns the text values of tile source definitions into what the maps hold: switches, bounds,
 * projection ids and tile lifetimes in seconds. Text that cannot be read raises no error but gives
 * a neutral answer: false, no region, projection 0 or the default duration. Integer texts pass
 * KSString::isInteger before integerOf reads them, and lifetimes are clamped to 32 bits rather
 * than wrapped. Nothing here keeps state between calls; applyBounds alone changes an object, the
 * map it is given.
 */
#include "map/tiled/TRTiledMapDefinitionValues.h"

#include <cmath>
#include <limits>

#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSStringSearch.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "map/tiled/TRMapOnlineTiledMap.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

int32_t clampedSeconds(int64_t seconds) {
    if (seconds > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (seconds < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(seconds);
}

// A decimal integer of any size, saturated, so that huge texts never
// overflow the arithmetic below.
int64_t integerOf(std::string_view text) {
    return KSString::longLongValue(text);
}

TRMapProjectionID projectionAfterPrefix(std::string_view rest) {
    if (!KSString::isInteger(rest))
        return 0;
    // Taken as an unsigned 32-bit id, as it is stored.
    auto id = TRMapProjectionID(uint64_t(integerOf(rest)));
    // Ids 2 and 3 and those above 10000 are accepted, the rest become 0. "P13857" therefore names
    // the same projection as "EPSG:3857", while "P4" gives 0.
    return id == 2 || id == 3 || id > 10000 ? id : 0;
}

} // namespace

namespace TRTiledMapDefinitionValue {

bool isSwitchOn(const std::optional<std::string>& text) {
    if (!text)
        return false;
    std::string upper = KSString::uppercaseString(*text);
    return upper == "YES" || upper == "TRUE";
}

std::optional<TRCoordinateRegionWithType> boundsOfString(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    TRCoordinateRegionWithType bounds = TRCoordinateRegionWithTypeFromString(text);
    const TRLocationCoordinate& sw = bounds.region.southwest;
    const TRLocationCoordinate& ne = bounds.region.northeast;
    // Latitudes must be in order, but longitudes need only be in range and different, so a region
    // from 170 to -170 across the date line passes. A NaN fails its range comparison and makes the
    // bounds unusable.
    bool usable = sw.latitude >= -90 && sw.latitude <= ne.latitude && ne.latitude <= 90 &&
                  sw.longitude >= -180 && sw.longitude <= 180 && ne.longitude >= -180 &&
                  ne.longitude <= 180 && sw.latitude != ne.latitude &&
                  sw.longitude != ne.longitude && bounds.type != TRCoordinateTypeInvalid;
    if (!usable)
        return std::nullopt;
    return bounds;
}

TRCoordinateRegionWithType worldRegion() {
    return TRCoordinateRegionWithType{TRCoordinateRegion{{-90, -180}, {90, 180}},
                                      TRCoordinateTypeReal};
}

void applyBounds(TRMapOnlineTiledMap& map, const std::optional<std::string>& text) {
    // Missing or unusable text leaves the region the map already has.
    if (auto bounds = boundsOfString(text))
        map.setRecordBoundingRegionWithType(bounds->region, bounds->type);
}

int32_t secondsOfDays(double days) {
    if (days < 0)
        return -1;
    double seconds = std::ceil(days * double(kSecondsPerDay));
    // Written as a negated comparison so that NaN also lands on the maximum instead of reaching
    // the integer cast. 24856 days is 2147558400 seconds, just over the limit, and is clamped too.
    if (!(seconds <= double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return int32_t(seconds);
}

} // namespace TRTiledMapDefinitionValue

TRMapProjectionID
TRMapOnlineTiledMap::decodeProjectionIDFromString(const std::optional<std::string>& text) {
    if (!text)
        return 0;
    const std::string& s = *text;
    // A bare integer is a position in the projection list, not an id. A negative one is passed on
    // as UINT64_MAX.
    if (KSString::isInteger(s)) {
        int64_t index = integerOf(s);
        return TRProjectionIDAtIndex(index < 0 ? UINT64_MAX : uint64_t(index));
    }
    // These short names must match exactly, case included, unlike the prefixes further down.
    if (s == "WM-G")
        return TRMapProjectionIDWebMercatorChina;
    if (s == "WM-CN")
        return TRMapProjectionIDWebMercatorGrandChina;
    if (s == "WM")
        return TRMapProjectionIDWebMercator;
    uint64_t length = KSString::length(s);
    if (KSString::hasCaseInsensitivePrefix(s, std::string("EPSG:"))) {
        std::string rest = KSString::substringFromIndex(s, 5);
        if (length < 6 || !KSString::isInteger(rest))
            return 0;
        int64_t code = integerOf(rest);
        // Keeps 10000 + code between 1 and the type's maximum, so the sum neither wraps nor yields
        // 0, the answer for unknown text. EPSG:3857 becomes 13857.
        if (code <= -10000 || code > int64_t(std::numeric_limits<TRMapProjectionID>::max()) - 10000)
            return 0;
        return TRMapProjectionID(10000 + code);
    }
    if (KSString::hasCaseInsensitivePrefix(s, std::string("TRPJ:")) && length >= 6)
        return projectionAfterPrefix(KSString::substringFromIndex(s, 5));
    if (KSString::hasCaseInsensitivePrefix(s, std::string("P")) && length >= 2)
        return projectionAfterPrefix(KSString::substringFromIndex(s, 1));
    return 0;
}

int32_t TRMapOnlineTiledMap::decodeValidDurationFromString(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return TRTiledMapDefaultValidDuration;
    const std::string& s = *text;
    if (KSString::isInteger(s)) {
        int64_t days = integerOf(s);
        // A bare number counts days: "7" gives 604800. Counts above INT32_MAX skip the
        // multiplication, which could overflow 64 bits, and go straight to the clamp.
        return days < 0 ? -1 : clampedSeconds(days > INT32_MAX ? INT64_MAX : days * kSecondsPerDay);
    }
    uint64_t length = KSString::length(s);
    if (length == 1)
        return TRTiledMapDefaultValidDuration;
    std::string count = KSString::substringToIndex(s, length - 1);
    if (!KSString::isInteger(count))
        return TRTiledMapDefaultValidDuration;
    int64_t n = integerOf(count);
    // Beyond any unit's factor times 32 bits the clamp answers anyway.
    if (n > INT32_MAX)
        n = INT32_MAX;
    if (n < INT32_MIN)
        n = INT32_MIN;
    // The last character is the unit, in either case, and the text before it the count: "12h" and
    // "12H" both give 43200. An unknown unit falls through to the default duration.
    std::string unit = KSString::lowercaseString(KSString::substringFromIndex(s, length - 1));
    if (unit == "s")
        return clampedSeconds(n);
    if (unit == "h")
        return clampedSeconds(n * 3600);
    if (unit == "d")
        return clampedSeconds(n * kSecondsPerDay);
    return TRTiledMapDefaultValidDuration;
}
