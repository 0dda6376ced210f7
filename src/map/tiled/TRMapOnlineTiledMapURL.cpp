/*
 * Turns an online map's address template, or the answer of its script, into the URL of one tile.
 * tileURLForTileZoomTileXTileY picks the source of the text, and the replacing method normalises
 * the indexes, walks the braces and asks replacementOfPlaceholder for the values. Two sets of
 * indexes travel together: normalised ones for tile numbers, server choice and quad keys, and the
 * caller's own for bounding boxes. Date placeholders read one process-wide clock under a mutex. No
 * result means the tile has no URL, while an unknown placeholder stays in the text.
 */
#include <cmath>
#include <limits>
#include <mutex>

#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSStringSearch.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/script/KSScriptEvaluator.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Format.h"

namespace {

constexpr double kMercatorHalfWorld = 20037508.34;
constexpr double kMercatorWorld = 40075016.68;
// Wider zero padding only makes texts long: a template from a link must not
// be able to ask for gigabytes.
constexpr int64_t kMaxPlaceholderWidth = 64;

std::mutex& clockMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::function<double()>& dateClock() {
    static auto* clock = new std::function<double()>;
    return *clock;
}

// The replacement clock is called with the mutex held, so it must not call setDateClockForTesting
// itself: the mutex is not recursive. An empty function means the wall clock.
double currentDate() {
    std::lock_guard<std::mutex> lock(clockMutex());
    return dateClock() ? dateClock()() : platform::wallSeconds();
}

// Wide enough for sums of tile indexes at zoom 62 (inverted rows reach
// 2^62 there).
int64_t positiveModulo(__int128 value, int64_t divisor) {
    // The remainder takes the sign of the dividend, so -1 % 4 gives -1 and the correction turns it
    // into 3. The divisor must be positive.
    __int128 r = value % divisor;
    return int64_t(r < 0 ? r + divisor : r);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// An integer of the text with an optional sign; 0 without digits, held at
// the 64-bit limits.
int64_t leadingInteger(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // Tests before multiplying, as signed overflow is undefined. After 922337203685477580 a
        // further 7 still fits and gives the maximum; a further 8 does not and ends the loop
        // there.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            value = std::numeric_limits<int64_t>::max();
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// As "%0<width>lld": the sign counts towards the width; a width below 2
// writes the plain number.
std::string zeroPadded(int64_t value, int64_t width) {
    std::string digits = KSFormat("%lld", (long long)value);
    if (width < 2)
        return digits;
    bool negative = value < 0;
    size_t length = digits.size();
    if (int64_t(length) >= width)
        return digits;
    // Zeros go after a minus sign: -5 at width 3 becomes -05.
    digits.insert(negative ? 1 : 0, size_t(width) - length, '0');
    return digits;
}

std::string fourNumbers(const char* format, double a, double b, double c, double d) {
    return KSFormat(format, a, b, c, d);
}

std::string languageOfDevice() {
    // Asked of the platform once and kept for the life of the process, so a language changed later
    // is not picked up.
    static const std::string* language = [] {
        std::vector<std::string> languages = platform::preferredLanguages();
        return new std::string(languages.empty() ? "" : languages.front());
    }();
    return *language;
}

// Picks by index modulo the number of parts, so with an unchanged list a tile keeps its server:
// index 5 with three parts takes the third. A negative index still lands in range.
std::string serverPart(const std::optional<std::vector<std::string>>& parts, __int128 index,
                       const char* none) {
    if (!parts || parts->empty())
        return none;
    return (*parts)[size_t(positiveModulo(index, int64_t(parts->size())))];
}

// West, south, east, north of the given tile in degrees of the map's
// projection; a tile across the antimeridian keeps its longitudes in order.
void geographicBounds(TRMapProjectionID projection, int64_t z, int64_t x, int64_t y, double out[4]) {
    TRMapRect rect = TRMapRectForTile(z, x, y);
    TRCoordinateRegion r = TRCoordinateRegionWithTypeForMapRectInProjection(projection, 0, rect).region;
    double west = r.southwest.longitude, east = r.northeast.longitude;
    // East below zero with west above it means the tile crosses the antimeridian. The side that
    // holds the tile's middle stays and the other edge leaves the usual range: 170 and -179 become
    // 170 and 181, 179 and -170 become -181 and -170.
    if (east < 0 && west > 0) {
        if ((east + west) / 2 < 0)
            east += 360;
        else
            west -= 360;
    }
    out[0] = west;
    out[1] = r.southwest.latitude;
    out[2] = east;
    out[3] = r.northeast.latitude;
}

// West, south, east, north of the given tile in spherical Mercator metres.
void mercatorBounds(int64_t z, int64_t x, int64_t y, double out[4]) {
    double count = std::ldexp(1.0, int(z));
    double side = kMercatorWorld / count;
    auto wrapped = [&](double column) {
        double c = std::fmod(column, count);
        return c < 0 ? c + count : c;
    };
    double west = wrapped(double(x)) * side - kMercatorHalfWorld;
    double east = wrapped(double(x) + 1) * side - kMercatorHalfWorld;
    // The column after the last one wraps to 0, which would put the east edge at the far west. At
    // zoom 1, x 1, west is 0 and east comes out as -20037508.34; one world width turns it into
    // 20037508.34.
    if (east <= west)
        east += kMercatorWorld;
    out[0] = west;
    out[1] = kMercatorHalfWorld - (double(y) + 1) * side;
    out[2] = east;
    out[3] = kMercatorHalfWorld - double(y) * side;
}

} // namespace

TRTileURLCalendar::Components TRTileURLCalendar::componentsOfDate(double secondsSince1970) const {
    double local = std::floor(secondsSince1970) + timeZone_.secondsFromGMTForDate(secondsSince1970);
    if (!std::isfinite(local))
        local = 0;
    int64_t seconds = int64_t(local);
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates towards zero, so times before 1970 need the rest made positive: second -1
    // gives day 0 and rest -1, corrected to day -1 and 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    // Days since 1970 to the proleptic Gregorian date.
    int64_t zdays = days + 719468;
    // Years start on 1 March here, so the leap day falls at their end, and 400 of them form an era
    // of 146097 days. Subtracting 146096 makes the division round down for negative days.
    int64_t era = (zdays >= 0 ? zdays : zdays - 146096) / 146097;
    int64_t doe = zdays - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month 0 is March and 11 is February; five months from March on have 153 days. For 1 January
    // 1970 doy is 306, which gives mp 10, day 1 and month 1, and the year moves from 1969 to 1970.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, rest / 3600, (rest % 3600) / 60, rest % 60};
}

void TRMapOnlineTiledMap::setDateClockForTesting(std::function<double()> clock) {
    std::lock_guard<std::mutex> lock(clockMutex());
    dateClock() = std::move(clock);
}

// Reads a name, an optional signed offset and an optional colon with a width, then appends value
// plus offset: for x 7, "$x+1:4" writes 0008. Names match in either letter case. On another name
// it returns false with out untouched, so callers can chain attempts with ||.
bool TRMapOnlineTiledMap::checkAndAppendIntParamWithOptionExpectedParamAppendToReplaceValueDefaultFmtLength(
    std::string_view placeholder, std::string_view expected, std::string& out, int64_t value,
    int64_t defaultWidth) {
    size_t sign = placeholder.find('+');
    if (sign == std::string_view::npos)
        sign = placeholder.find('-');
    size_t colon = placeholder.find(':');
    // The name ends at the sign if there is one, so the offset has to come before the width:
    // "$x:4+1" yields the name "$x:4" and is not recognised.
    size_t nameEnd = sign != std::string_view::npos ? sign : colon;
    std::string_view name = placeholder.substr(0, nameEnd);
    if (!KSString::caseInsensitiveEqualToString(name, expected))
        return false;
    int64_t offset = 0;
    if (sign != std::string_view::npos) {
        size_t end = placeholder.find(':', sign);
        offset = leadingInteger(placeholder.substr(sign, end == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : end - sign));
    }
    int64_t width = defaultWidth;
    if (colon != std::string_view::npos) {
        std::string_view widthText = placeholder.substr(colon + 1);
        if (KSString::isInteger(widthText))
            width = std::min(KSString::longLongValue(widthText), kMaxPlaceholderWidth);
    }
    out += zeroPadded(saturatingAdd(value, offset), width);
    return true;
}

// Exact names are tried first, then names with an offset, a width or other letter case. Mind the
// order of the indexes: x, y, z for the normalised ones, but zoom first for the given ones.
std::optional<std::string>
TRMapOnlineTiledMap::replacementOfPlaceholder(std::string_view name, int64_t x, int64_t y, int64_t z,
                                              int32_t givenZ, int32_t givenX, int32_t givenY) const {
    auto is = [&](std::initializer_list<std::string_view> names) {
        for (std::string_view n : names) {
            if (name == n)
                return true;
        }
        return false;
    };
    bool highDensity = TRScreenIsHighDensity();
    if (is({"$x", "x"}))
        return KSFormat("%lld", (long long)x);
    if (is({"$y", "y"}))
        return KSFormat("%lld", (long long)y);
    if (is({"$z", "z", "zoom"}))
        return KSFormat("%lld", (long long)z);
    if (is({"$serverpart", "$s", "s"}))
        return serverPart(serverParts(), x, "a");
    if (is({"$serverpart-xy"}))
        return serverPart(serverParts(), __int128(x) + y, "");
    if (is({"$serverpart-x2y"}))
        return serverPart(serverParts(), __int128(x) + 2 * __int128(y), "");
    // Counts the row from the opposite edge: at zoom 3, row 2 becomes 7 - 2 = 5.
    if (is({"$invY"}))
        return KSFormat("%lld", (long long)(z <= 0 ? y : ((int64_t{1} << z) - 1) - y));
    if (is({"$scale"}))
        return highDensity ? "2" : "1";
    if (is({"scale", "$retina"}))
        return highDensity ? "@2x" : "";
    if (is({"$size"}))
        return highDensity ? "512" : "256";
    // The prefix length is (3x + y) modulo 8, from no letter to all seven: x 1 and y 2 give 5,
    // hence Galil.
    if (is({"$Galileo"}))
        return std::string("Galileo").substr(0, size_t(positiveModulo(3 * __int128(x) + y, 8)));
    if (is({"$locale"}))
        return languageOfDevice();
    double b[4];
    // Boxes use the given indexes: normalising may have counted the row from the other edge, and
    // the box would then describe a different tile.
    if (is({"$bbox", "$bbox_4326"})) {
        geographicBounds(projectionID(), givenZ, givenX, givenY, b);
        return fourNumbers("%.9f,%.9f,%.9f,%.9f", b[0], b[1], b[2], b[3]);
    }
    if (is({"$bbox_swne"})) {
        geographicBounds(projectionID(), givenZ, givenX, givenY, b);
        return fourNumbers("%.9f,%.9f,%.9f,%.9f", b[1], b[0], b[3], b[2]);
    }
    if (is({"$bbox_102100", "$bbox_900913", "$bbox_3857"})) {
        mercatorBounds(givenZ, givenX, givenY, b);
        return fourNumbers("%.4f,%.4f,%.4f,%.4f", b[0], b[1], b[2], b[3]);
    }
    if (is({"$bbox_swne_3857"})) {
        mercatorBounds(givenZ, givenX, givenY, b);
        return fourNumbers("%.4f,%.4f,%.4f,%.4f", b[3], b[2], b[1], b[0]);
    }
    if (is({"$q", "q"}))
        return TRTileQuadKey(z, x, y);
    std::string out;
    auto intParam = [&](std::string_view expected, int64_t value, int64_t width) {
        return checkAndAppendIntParamWithOptionExpectedParamAppendToReplaceValueDefaultFmtLength(
            name, expected, out, value, width);
    };
    if (intParam("$x", x, 0) || intParam("$y", y, 0) || intParam("$z", z, 0))
        return out;
    double now = currentDate();
    if (intParam("$since1970", int64_t(std::trunc(std::isfinite(now) ? now : 0)), 0))
        return out;
    TRTileURLCalendar::Components c = calendar().componentsOfDate(now);
    // Fields after the year default to two digits, so March is 03. An offset is added to the
    // number alone, without a carry: "$hour+8" at 20 o'clock gives 28.
    if (intParam("$year", c.year, 0) || intParam("$month", c.month, 2) ||
        intParam("$day", c.day, 2) || intParam("$hour", c.hour, 2) ||
        intParam("$min", c.minute, 2) || intParam("$sec", c.second, 2))
        return out;
    return std::nullopt;
}

std::optional<std::string> TRMapOnlineTiledMap::stringByReplacingDynamicMapParametersForUrlTileZoomTileXTileY(
    const std::optional<std::string>& text, int32_t z, int32_t x, int32_t y) const {
    if (!text)
        return std::nullopt;
    const std::string& t = *text;
    // Text without a brace is returned before the indexes are looked at, so even a tile that the
    // normalisation would refuse gets it.
    if (t.find('{') == std::string::npos)
        return t;
    int64_t nx = x, ny = y, nz = z;
    if (!TRTilePathNormalizeForProjection(&nx, &ny, &nz, projectionID(), invertYIndex()))
        return std::nullopt;
    std::string out;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t open = t.find('{', pos);
        if (open == std::string::npos) {
            out.append(t, pos, std::string::npos);
            break;
        }
        out.append(t, pos, open - pos);
        // An opening brace that is never closed ends the result: the text from it onwards is left
        // out.
        size_t close = t.find('}', open + 1);
        if (close == std::string::npos)
            break;
        // A view into t, which stays unchanged during the loop. Values go to out, which is not
        // scanned, so braces inside a value are not expanded again.
        std::string_view name(t.data() + open + 1, close - open - 1);
        pos = close + 1;
        if (name.empty()) {
            out += '}';
            continue;
        }
        std::optional<std::string> value = replacementOfPlaceholder(name, nx, ny, nz, z, x, y);
        out += value ? *value : KSFormat("{%@}", std::string(name));
    }
    return out;
}

std::optional<std::string> TRMapOnlineTiledMap::dynamicReplacePatternForTileZoomTileXTileY(
    const std::optional<std::string>& pattern, int32_t z, int32_t x, int32_t y) const {
    if (!pattern || pattern->find('{') == std::string::npos)
        return pattern;
    return stringByReplacingDynamicMapParametersForUrlTileZoomTileXTileY(pattern, z, x, y);
}

std::optional<std::string> TRMapOnlineTiledMap::tileURLForTileZoomTileXTileY(int32_t z, int32_t x,
                                                                            int32_t y) const {
    switch (tiledMapType()) {
    case TRTiledMapTypeOnlineURL:
        return stringByReplacingDynamicMapParametersForUrlTileZoomTileXTileY(url(), z, x, y);
    case TRTiledMapTypeOnlineJS:
    case TRTiledMapTypeOnlineLUA: {
        int64_t nx = x, ny = y, nz = z;
        if (!TRTilePathNormalizeForProjection(&nx, &ny, &nz, projectionID(), invertYIndex()))
            return std::nullopt;
        std::shared_ptr<KSScriptEvaluator> evaluator = scriptEvaluator();
        if (!evaluator)
            return std::nullopt;
        std::optional<std::string> result = evaluator->executeFunctionWithParameters(
            "getTileUrl", {platform::Value(nz), platform::Value(nx), platform::Value(ny)});
        if (!result)
            return std::nullopt;
        // The script's answer may hold placeholders too. It is expanded with the given indexes,
        // because the replacement normalises them itself and would otherwise do so a second time.
        return stringByReplacingDynamicMapParametersForUrlTileZoomTileXTileY(result, z, x, y);
    }
    default:
        return std::nullopt;
    }
}
