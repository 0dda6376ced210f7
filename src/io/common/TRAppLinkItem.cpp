/*
 * Turns the text of an app link into a new placemark, polyline or polygon. The function at the end
 * picks the kind from the text's prefix, splits what follows the question mark into a map of
 * parameters, and passes the map to the place reader or to the reader that lines and polygons
 * share. Both readers check the coordinates before they make an item, so a refused link leaves
 * nothing half built. Nothing is kept between calls but the separator set of the coordinate
 * reader, made once and then only read.
 */
#include "io/common/TRAppLinkItem.h"

#include <map>
#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSStringURL.h"
#include "foundation/text/KSTextScanner.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"

namespace {

enum class AppLinkKind { Place, Polyline, Polygon };

// Room for this many points unless "count" asks for more.
constexpr uint32_t kAppLinkDefaultCapacity = 32;

std::string appLinkLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Keeps a missing parameter apart from an empty one: no value when the map lacks the name, an
// empty string when it holds one. The shape reader relies on this and tests for both.
std::optional<std::string> appLinkParam(const std::map<std::string, std::string>& params,
                                        const char* name) {
    auto found = params.find(name);
    if (found == params.end())
        return std::nullopt;
    return found->second;
}

// The number at the start of the text, as a C reader takes it; 0 when the
// text does not begin with one.
double appLinkLeadingDouble(const std::string& text) {
    KSTextScanner scanner(text);
    double value = 0;
    return scanner.scanDouble(&value) ? value : 0;
}

// The same rule for whole numbers: "12abc" gives 12 and "abc" gives 0. A caller that has to tell a
// real 0 from unreadable text must look at the text first.
int64_t appLinkLeadingInteger(const std::string& text) {
    KSTextScanner scanner(text);
    int64_t value = 0;
    return scanner.scanLongLong(&value) ? value : 0;
}

// Decoded once more when asked; nil when that decoding fails.
std::optional<std::string> appLinkValueDecoded(const std::string& value, bool again) {
    if (!again)
        return value;
    return KSString::stringByRemovingPercentEncoding(value);
}

std::shared_ptr<TRMapItem> appLinkPlace(const std::map<std::string, std::string>& params,
                                        bool again) {
    auto lat = appLinkParam(params, "lat");
    auto lng = appLinkParam(params, "lng");
    if (!lat || !lng) {
        KSLog("Can not import place from URL with no coordinate");
        return nullptr;
    }
    TRLocationCoordinate coordinate{appLinkLeadingDouble(*lat), appLinkLeadingDouble(*lng)};
    if (!TRLocationCoordinateIsValid(coordinate)) {
        KSLog("Can not import place from URL with invalid coordinate of lat: %@, lngL %@", *lat,
              *lng);
        return nullptr;
    }
    // Type 0 stands when "ctype" is missing or does not begin with a number. The mask keeps the
    // low byte only, so 257 becomes 1.
    TRCoordinateType type = 0;
    if (auto ctype = appLinkParam(params, "ctype"))
        type = static_cast<TRCoordinateType>(appLinkLeadingInteger(*ctype) & 0xFF);
    TRCoordinate2D typed = TRCoordinate2DMake(type, coordinate.latitude, coordinate.longitude);
    auto placemark =
        std::make_shared<TRUserPlacemark>(typed.latlng, typed.type, TRAnnotationTypeUserPlacemark);
    if (auto name = appLinkParam(params, "name"))
        placemark->setTitle(appLinkValueDecoded(*name, again));
    else
        placemark->setTitle(appLinkLocalized("OpenURL_Default_Place_Name"));
    return placemark;
}

// Pairs of latitude and longitude (blank between the two), pairs separated
// by ","; an invalid pair is skipped, anything after a pair's two numbers
// up to the next "," ignored.
void appLinkReadCoords(const std::string& coords, TRCoordinateType type, TRCoordinateList& list) {
    KSTextScanner scanner(coords);
    scanner.setCharactersToBeSkipped(KSCharacterSet::whitespaceAndNewlineCharacterSet());
    static const auto& comma =
        *new KSCharacterSet(KSCharacterSet::characterSetWithCharactersInString(","));
    for (;;) {
        // For "39.9 116.4,91 0,40 117" the list gets two points, since latitude 91 is out of
        // range. A pair without two readable numbers ends the reading: "39.9,116.4" gives no point
        // at all, because the comma stands where the longitude is expected.
        double latitude = 0, longitude = 0;
        if (!scanner.scanDouble(&latitude) || !scanner.scanDouble(&longitude))
            return;
        TRLocationCoordinate coordinate{latitude, longitude};
        if (TRLocationCoordinateIsValid(coordinate))
            list.addCoordinateOfType(coordinate, type);
        // Moves past leftovers such as the height in "39.9 116.4 50,40 117", so that the next pair
        // starts right after the comma. Without a further comma the text is used up.
        scanner.scanUpToCharactersFromSet(comma);
        if (!scanner.scanString(","))
            return;
    }
}

std::shared_ptr<TRMapItem> appLinkShape(const std::map<std::string, std::string>& params,
                                        AppLinkKind kind, bool again) {
    TRCoordinateType type = 0;
    auto ctype = appLinkParam(params, "ctype");
    // Stricter than for a place: the type stays 0 unless KSString::isInteger accepts the value.
    if (ctype && !ctype->empty() && KSString::isInteger(*ctype))
        type = static_cast<TRCoordinateType>(appLinkLeadingInteger(*ctype) & 0xFF);
    auto coordsParam = appLinkParam(params, "coords");
    if (!coordsParam || coordsParam->empty()) {
        KSLog("Import polyline with no coordinate");
        return nullptr;
    }
    // A value whose extra decoding fails reads as a text without points.
    std::string coords = appLinkValueDecoded(*coordsParam, again).value_or("");
    uint32_t capacity = kAppLinkDefaultCapacity;
    // A count of 20 keeps the default 32, 100 reserves 100, and 1000000 is cut to 65536. The list
    // is filled from "coords" alone, whatever the count says.
    auto count = appLinkParam(params, "count");
    if (count && KSString::isInteger(*count)) {
        int64_t asked = appLinkLeadingInteger(*count);
        // A hint only: a huge count must not reserve memory for it.
        if (asked > kAppLinkDefaultCapacity)
            capacity = static_cast<uint32_t>(std::min<int64_t>(asked, 1 << 16));
    }
    uint8_t geometryType = kind == AppLinkKind::Polygon ? 3 : 2;
    auto list = std::make_shared<TRCoordinateList>(capacity, 1, geometryType);
    appLinkReadCoords(coords, type, *list);
    // Counts the points that passed the range check, so three pairs of which two are invalid end
    // here with one point.
    if (list->count() < 2) {
        KSLog("No valid coordinate for polyline. (%ld)", static_cast<long>(list->count()));
        return nullptr;
    }
    std::shared_ptr<TRMapItem> item;
    if (kind == AppLinkKind::Polygon) {
        item = std::make_shared<TRUserPolygon>(list);
        item->setTitle(appLinkLocalized("OpenURL_Default_Shape_Name"));
    } else {
        item = std::make_shared<TRUserPolyline>(list);
        item->setTitle(appLinkLocalized("OpenURL_Default_Polyline_Name"));
    }
    // The default title is already set, so a missing or empty name keeps it.
    auto name = appLinkParam(params, "name");
    if (name && !name->empty())
        item->setTitle(appLinkValueDecoded(*name, again));
    return item;
}

} // namespace

std::shared_ptr<TRMapItem> TRMapItemFromAppLinkURL(std::string_view text,
                                                   bool removePercentEscapesAgain) {
    if (text.empty())
        return nullptr;
    AppLinkKind kind;
    // The comparison is exact, with case and question mark included, so "//Place?" is an unknown
    // kind and gives null without a log line.
    if (text.starts_with("//place?"))
        kind = AppLinkKind::Place;
    else if (text.starts_with("//polygon?"))
        kind = AppLinkKind::Polygon;
    else if (text.starts_with("//polyline?"))
        kind = AppLinkKind::Polyline;
    else
        return nullptr;
    // Always found, since each accepted prefix ends with the question mark. For a bare "//place?"
    // it is at 7 and the length is 8, so there are no parameters to read.
    size_t question = text.find('?');
    if (question + 1 >= text.size()) {
        KSLog("trps/trld/otrs URL do not has parameters start with char(?).");
        return nullptr;
    }
    auto params = KSString::httpParamsWithNameCaseTransformTypeAndReplacePlusWithSpace(
        text.substr(question + 1), 2, false);
    if (kind == AppLinkKind::Place)
        return appLinkPlace(params, removePercentEscapesAgain);
    return appLinkShape(params, kind, removePercentEscapesAgain);
}
