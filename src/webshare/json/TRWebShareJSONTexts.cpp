// The texts the JSON operations are written with: the error answer, the
// type texts, the item object of lists, the geometry object of the web map
// and the path of a line.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/image/TRImage.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapMultiLineInterpolate.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "webshare/json/TRWebShareJSONQuery.h"

namespace {

// Item ids below this one are the store's fixed items.
constexpr uint64_t kFirstUserItemID = 10000;

// The class checks of the item model: a walk up the item's class objects,
// far cheaper than a dynamic cast through the items' many bases, which lists
// of thousands of items would make several times each.
bool isKindOf(const TRItem* item, const TRItemClass& cls) {
    // A null item counts as no kind at all, so callers may pass a missing shortcut origin without
    // a check of their own.
    return item && item->itemClass().isSubclassOfClass(cls);
}

// The text comes back raw. Callers that put it inside a JSON string pass it through appendEscaped
// first.
std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Lists of many items write their ids this way: a category of thousands
// of children is answered while the browser waits.
void appendUnsigned(std::string& string, uint64_t value) {
    // The largest 64-bit value has 20 digits, so 24 characters suffice and the conversion cannot
    // run out of room. No terminating zero is written, hence the append by range.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    string.append(digits, result.ptr);
}

// Adds only the escaped content; the caller writes the quotes on both sides.
void appendEscaped(std::string& string, std::string_view text) {
    string += KSString::stringByAddingDashExcapseForJsonString(text);
}

// "%d" of a product: its integer part, 0 for what is not a number, held to
// the range of a 32-bit number.
int32_t truncated(double value) {
    // Tested first because a NaN would pass through the clamp, and converting it to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    // Rounds toward zero, so 12.7 gives 12 and -12.7 gives -12. The clamp has to come before the
    // cast, since casting a double outside the 32-bit range is undefined; infinities end at the
    // limits.
    return int32_t(std::clamp(std::trunc(value), double(INT32_MIN), double(INT32_MAX)));
}

// The title of lists; tiled maps tell their file or cache size.
std::string titleOfDescribedItem(const TRItem* item) {
    // A missing item, a missing title and an empty title all end in the same placeholder text.
    std::optional<std::string> title = item ? item->title() : std::nullopt;
    std::string text = title && !title->empty() ? *title : localized("Detail_Title_Empty");
    const auto* tiledMap = isKindOf(item, TRMapTiledMap::classObject())
                               ? dynamic_cast<const TRMapTiledMap*>(item)
                               : nullptr;
    // Also the way out for a null item, which isKindOf has already turned into a null tiledMap.
    if (!tiledMap)
        return text;
    // Sizes in the user's region: the page shows the text to the person.
    if (uint64_t fileSize = tiledMap->fileSize()) {
        // The file size wins: the cache size is asked only when the file size is 0, and when both
        // are 0 the title stays bare.
        text += KSFormat(
            " (%@)",
            KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(fileSize, 1, 0)
                .value_or(""));
    } else if (uint64_t cacheSize = tiledMap->cacheSize()) {
        text += KSFormat(
            " (%@ %@)",
            KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(cacheSize, 1, 0)
                .value_or(""),
            localized("Cached"));
    }
    return text;
}

// ---- Geometry objects

void appendHasCoordinatesInChina(std::string& string) {
    // The key is written only when it holds, so its absence means false. The leading comma
    // requires an earlier member in the same object.
    string += ",\"hasCoordinatesInChina\":true";
}

// Writes the coordinate as given, so the caller converts it to the announced type first. Six
// decimals resolve about 0.1 m of latitude.
void appendLatLng(std::string& string, TRLocationCoordinate c) {
    string += KSFormat("{\"lat\":%.6f, \"lng\":%.6f}", c.latitude, c.longitude);
}

// The bundle names of the map icons that point items of these types share.
const char* sharedMapIconNameOfType(TRAnnotationType type) {
    // Null tells the caller that the type has no shared icon and that the URL must name the item's
    // own id instead.
    switch (type) {
    case TRAnnotationTypeRouteStart:
        return "marker_route_start";
    case TRAnnotationTypeRoutePass:
        return "marker_route_pass";
    case TRAnnotationTypeRouteStep:
        return "marker_route_step";
    case TRAnnotationTypeRouteEnd:
        return "marker_route_end";
    case TRAnnotationTypeTrackStart:
        return "marker_track_start";
    case TRAnnotationTypeTrackKey:
        return "marker_track_key";
    case TRAnnotationTypeTrackEnd:
        return "marker_track_end";
    case TRAnnotationTypeStoredTrackStart:
        return "marker_track_start_small";
    case TRAnnotationTypeStoredTrackEnd:
        return "marker_track_end_small";
    case TRAnnotationTypeGroup:
        return "marker_group_default";
    default:
        return nullptr;
    }
}

// Continues the open "options" object with the icon, the position and the edit flag of a point.
// The type is a by-value copy, so changing it below affects this item only.
void appendAnnotation(const TRMapAnnotation& annotation, TRCoordinateType type,
                      std::string& string) {
    // The map icon route serves the default icon for an item without a
    // picture, so the sizes are that icon's.
    std::shared_ptr<TRImage> icon = annotation.iconForMap();
    if (!icon || !icon->image())
        icon = TRUserImage::defaultUserIcon();
    // The conditional yields a temporary pointer; binding it to a const reference keeps it, and so
    // the image, alive until the function ends.
    const std::shared_ptr<KSImage>& image = icon ? icon->image() : nullptr;
    // Without any image the sizes fall to 0 and the scale to 1, so the same keys are still
    // written, with zero sizes.
    double w = image ? image->width() : 0;
    double h = image ? image->height() : 0;
    double s = image ? image->scale() : 1;
    // The scale is taken at the fixed zoom level 18, so the answer does not depend on the zoom the
    // page is showing.
    double k = annotation.scaleFactorForMapAtZoomLevel(18);
    double hotspotX = icon ? icon->hotspotXOfUnitFraction() : 0.5;
    double hotspotY = icon ? icon->hotspotYOfUnitFraction() : 0.5;

    // hotspotY is a fraction counted from the bottom edge, while the icon anchor below counts from
    // the top. With k 1, h 40 and hotspotY 0.25 this y is -30 and the icon anchor's y is 30.
    // Truncation toward zero keeps the two exact opposites.
    string +=
        KSFormat(", \"anchorPoint\":{\"x\":%d, \"y\":%d}", 0, truncated(k * h * (hotspotY - 1)));
    string += KSFormat(",\"flat\":%s", annotation.needRotateWithMap() ? "true" : "false");
    string += KSFormat(",\"icon\":{\"anchor\":{\"x\":%d, \"y\":%d}", truncated(k * w * hotspotX),
                       truncated(k * h * (1 - hotspotY)));
    // "size" is the image in pixels, "scaledSize" the size it is drawn at. A width of 32 with
    // image scale 2 and k 0.5 gives 64 and 16.
    string +=
        KSFormat(",\"size\":{\"width\":%d, \"height\":%d}", truncated(w * s), truncated(h * s));
    string += KSFormat(",\"scaledSize\":{\"width\":%d, \"height\":%d}", truncated(w * k),
                       truncated(h * k));
    // Points with the same shared icon and angle get the same URL, whatever their ids. The text
    // written is "\/", a valid JSON escape for a slash.
    if (const char* name = sharedMapIconNameOfType(annotation.annotationType()))
        string += KSFormat(",\"url\":\"\\/mapicon.get?name=%@&rotate=%.0f\"", name,
                           annotation.rotateAngleForMapAtRotateAngle(0));
    else
        string += KSFormat(",\"url\":\"\\/mapicon.get?id=%llu\"", annotation.itemID());
    string += "}";

    // The test uses the recorded coordinate in its own type, before any conversion. Outside
    // mainland China only a request for GCJ-02 is replaced; other types are kept as asked.
    TRCoordinate3D record = annotation.recordCoordinate();
    if (TRCoordinateIsInMainlandChina(record.type, record.latlng))
        appendHasCoordinatesInChina(string);
    else if (type == TRCoordinateTypeGCJ02)
        type = TRCoordinateTypeReal;
    // Written after the type is settled, so that "ctype" names the type the position below is
    // really in.
    string += KSFormat(",\"ctype\":%d", int32_t(type));
    string += ",\"position\":";
    appendLatLng(string, annotation.coordinate2DForType(type));
    // Only dropped pins and user placemarks stay movable on the page; points of other types are
    // marked immutable.
    TRAnnotationType annotationType = annotation.annotationType();
    if (annotationType != TRAnnotationTypeDropPin &&
        annotationType != TRAnnotationTypeUserPlacemark)
        string += ",\"immutable\":true";
}

// A colour the shape does not set is drawn as nothing: black at opacity 0,
// never the text of a missing value.
void appendColor(std::string& string, const char* colorKey, const char* opacityKey, KSColor color) {
    // The hex text comes without its "#", which the format adds. Both keys are written in either
    // case.
    std::optional<std::string> hex = KSColorHexString(color);
    double opacity = hex ? std::min(double(KSColorAlphaByte(color)) / 100.0, 1.0) : 0.0;
    string += KSFormat(",\"%s\":\"#%@\",\"%s\":%.2f", colorKey, hex.value_or("000000"), opacityKey,
                       opacity);
}

// Writes shapes described by their bounds: the rule for the coordinate type is that of points, but
// tested on the corners of the recorded region.
void appendBoundedShape(const TRMapShape& shape, TRCoordinateType type, std::string& string) {
    TRCoordinateRegion region = shape.recordBoundingRegion();
    TRCoordinateType regionType = shape.recordBoundingRegionType();
    if (TRCoordinateRegionHasCornerInMainlandChina(regionType, region))
        appendHasCoordinatesInChina(string);
    else if (type == TRCoordinateTypeGCJ02)
        type = TRCoordinateTypeReal;
    string += KSFormat(",\"ctype\":%d", int32_t(type));
    // Converted only after the type is final, so the bounds agree with "ctype". The ellipse's
    // center below is computed from this region and needs no conversion of its own.
    TRCoordinateRegion converted = TRCoordinateRegionConvertType(regionType, type, region);
    string += KSFormat(",\"bounds\":{\"south\":%.6f, \"north\":%.6f,\"east\":%.6f, \"west\":%.6f}",
                       converted.southwest.latitude, converted.northeast.latitude,
                       converted.northeast.longitude, converted.southwest.longitude);
    // Ellipses and circles add a center and a radius; other bounded shapes end with the bounds. An
    // ellipse gives only its eastward radius, matching the "circle" type text it shares with real
    // circles.
    if (const auto* ellipse = dynamic_cast<const TRMapEllipse*>(&shape)) {
        string += ", \"center\":";
        appendLatLng(string, TRCoordinateRegionGetGeographicCenter(converted));
        string += KSFormat(", \"radius\":%.1f", ellipse->radiusToEastInMeters());
    } else if (const auto* circle = dynamic_cast<const TRMapCircle*>(&shape)) {
        string += ", \"center\":";
        appendLatLng(string, circle->recordCenterCoordinateOfType(type).latlng);
        string += KSFormat(", \"radius\":%.1f", circle->radiusInMeters());
    }
}

// The type asked for is kept only if the bounding region has a corner in mainland China and the
// list has a point there. The region is tested first, which spares asking the list for lines
// elsewhere. In all other cases, a missing list included, the type becomes TRCoordinateTypeReal,
// whatever was asked.
void appendLine(const TRMapPolyline& line, TRCoordinateType type, std::string& string) {
    std::shared_ptr<TRCoordinateList> list = line.coordinateList();
    if (TRCoordinateRegionHasCornerInMainlandChina(line.recordBoundingRegionType(),
                                                   line.recordBoundingRegion()) &&
        list && list->hasCoordinateInMainlandChina())
        appendHasCoordinatesInChina(string);
    else
        type = TRCoordinateTypeReal;
    string += KSFormat(",\"ctype\":%d", int32_t(type));
    string += ",\"path\":";
    string += TRWebShareJSONQuery::JSONForPathOfCoordinateListForCoordinateType(list.get(), type);
    // The path holds only the first part of a list with several segments, so the page does not
    // have the whole line to edit. Track paths and direction routes are immutable whatever their
    // segments.
    if (dynamic_cast<const TRUserTrackPath*>(&line) ||
        dynamic_cast<const TRUserDirectionRoute*>(&line) ||
        (list && list->hasMoreThanOneSegments()))
        string += ",\"immutable\":true";
}

// Colours and stroke come first for every shape. The bounded kinds are tested before the polyline,
// so a shape that is both is written by its bounds. A shape of neither kind gets no "ctype" and no
// geometry.
void appendShape(const TRMapShape& shape, TRCoordinateType type, std::string& string) {
    appendColor(string, "fillColor", "fillOpacity", shape.fillColor());
    appendColor(string, "strokeColor", "strokeOpacity", shape.lineColor());
    // Rounded to a whole number, so a width of 2.6 is sent as 3.
    string += KSFormat(",\"strokeWeight\":%.0f", shape.lineWidth());
    if (dynamic_cast<const TRMapRectangle*>(&shape) ||
        dynamic_cast<const TRMapMultiLineInterpolate*>(&shape) ||
        dynamic_cast<const TRMapEllipse*>(&shape) || dynamic_cast<const TRMapCircle*>(&shape))
        appendBoundedShape(shape, type, string);
    else if (const auto* line = dynamic_cast<const TRMapPolyline*>(&shape))
        appendLine(*line, type, string);
}

// Tiled maps carry no "ctype" or position, only how to lay out their tiles, and are always
// immutable.
void appendTiledMap(const TRMapTiledMap& tiledMap, std::string& string) {
    string += ",\"tileSize\":{\"width\":256, \"height\":256}";
    string += KSFormat(",\"opacity\":%.2f", tiledMap.alpha());
    string +=
        KSFormat(",\"minZoom\":%d,\"maxZoom\":%d", tiledMap.minTileZoom(), tiledMap.maxTileZoom());
    string += ",\"immutable\":true";
}

// The result is raw text, which the caller escapes for JSON. Direction steps contain HTML tags, so
// the page has to show this title as markup.
std::string titleOfMapItem(const TRMapItem& item) {
    if (const auto* step = dynamic_cast<const TRMapDirectionStepAnnotation*>(&item))
        // A step without one of its instructions leaves that part empty.
        return KSFormat("%@ <br/>%@", step->instructionForTurningWithHTMLTags(true).value_or(""),
                        step->instructionForDistance().value_or(""));
    // Unlike in lists, only a missing title gets the placeholder; an empty one stays empty.
    std::optional<std::string> title = item.title();
    return title ? *title : localized("Detail_Title_Empty");
}

} // namespace

std::string
TRWebShareJSONQuery::JSONForErrorCodeErrorMessage(int32_t code,
                                                  const std::optional<std::string>& message) {
    std::string text = KSFormat("{\"error\":%d", code);
    // Only nil counts as missing: an empty message is still written, as an empty "errorMessage".
    std::optional<std::string> shown = message;
    if (!shown && code == TRWebShareJSONErrorUnknown)
        shown = localized("Share_Web_JSON_Query_UnknownError");
    if (shown) {
        text += ", \"errorMessage\":\"";
        appendEscaped(text, *shown);
        text += "\"";
    }
    return text + "}";
}

// A message is always passed on here, so the fallback text for code 1 does not come into play.
std::string TRWebShareJSONQuery::JSONForErrorCodeMessageKey(int32_t code, const char* key) {
    return JSONForErrorCodeErrorMessage(code, localized(key));
}

std::string TRWebShareJSONQuery::JSONStringForTypeOfItem(const TRItem* item) {
    // The first matching row wins, so the order is part of the result: a subclass has to stand
    // before its base, as the general TRMapShape at the end shows. Put it first and every shape
    // would be called "shape".
    static const std::pair<const TRItemClass*, const char*> kTexts[] = {
        {&TRUserCategory::classObject(), "folder"},
        {&TRUserScreenshot::classObject(), "screenshot"},
        {&TRUserRegion::classObject(), "rectangle"},
        {&TRUserEllipse::classObject(), "circle"},
        {&TRUserCircle::classObject(), "circle"},
        {&TRMapAnnotation::classObject(), "place"},
        {&TRMapOfflineTiledMap::classObject(), "offlinemap"},
        {&TRMapOnlineTiledMap::classObject(), "onlinemap"},
        {&TRMapImageOverlay::classObject(), "imageoverlay"},
        {&TRMapTrackPath::classObject(), "trackpath"},
        {&TRUserDirectionRoute::classObject(), "route"},
        {&TRMapPolygon::classObject(), "polygon"},
        {&TRMapPolyline::classObject(), "polyline"},
        {&TRMapMultiLineInterpolate::classObject(), "multiline"},
        {&TRMapShape::classObject(), "shape"},
    };
    // A null item matches no row and falls through to "other".
    for (const auto& [cls, text] : kTexts)
        if (isKindOf(item, *cls))
            return text;
    return "other";
}

void TRWebShareJSONQuery::appendJSONOfItemToString(
    const std::shared_ptr<TRItem>& item, std::string& string, TRUserDataDAO& dao,
    const std::unordered_map<uint64_t, uint64_t>* mediaIDs) {
    // An id of 0 is treated like no item. The empty object keeps the surrounding list valid JSON,
    // as the caller may already have written a comma.
    if (!item || item->itemID() == 0) {
        KSLog("generate json for invalid item");
        string += "{}";
        return;
    }
    string += "{\"itemID\":";
    appendUnsigned(string, item->itemID());
    // A shortcut is listed as the item it stands for, under its own id.
    std::shared_ptr<TRItem> described = item;
    const auto* shortcut = isKindOf(item.get(), TRUserShortcut::classObject())
                               ? dynamic_cast<const TRUserShortcut*>(item.get())
                               : nullptr;
    // A shortcut whose origin is gone still gets an entry: "linkID" 0, "system" true, the
    // placeholder title and type "other".
    if (shortcut) {
        described = shortcut->originItem();
        string += ",\"linkID\":";
        appendUnsigned(string, described ? described->itemID() : 0);
    }
    // From here on everything describes the origin. Shortcut 12000 to item 500 gives "itemID"
    // 12000, "linkID" 500 and "system" true, since 500 is below 10000, and its icon is that of
    // item 500.
    uint64_t describedID = described ? described->itemID() : 0;
    if (describedID < kFirstUserItemID)
        string += ",\"system\":true";
    string += ", \"title\":\"";
    appendEscaped(string, titleOfDescribedItem(described.get()));
    string += "\", \"iconRef\":\"/listicon.get?id=";
    appendUnsigned(string, describedID);
    string += "\", \"type\":\"";
    string += JSONStringForTypeOfItem(described.get());
    string += "\"";
    if (isKindOf(described.get(), TRUserPlacemark::classObject())) {
        uint64_t mediaID = 0;
        // The map covers the listed items only, so it is used only when the item describes itself.
        // An id absent from it means no media and costs no store read.
        if (mediaIDs && described == item) {
            auto known = mediaIDs->find(describedID);
            mediaID = known == mediaIDs->end() ? 0 : known->second;
        } else {
            mediaID = dao.mediaIDOfItemID(describedID);
        }
        // 0 stands for no media and leaves the key out. The id is written as a JSON string, unlike
        // "itemID" and "linkID", which are numbers.
        if (mediaID) {
            string += ", \"mediaID\":\"";
            appendUnsigned(string, mediaID);
            string += "\"";
        }
    }
    string += "}";
}

void TRWebShareJSONQuery::appendJSONGeoForItemMapCoordinateTypeToString(const TRMapItem& item,
                                                                        TRCoordinateType type,
                                                                        std::string& string) {
    string += "{\"itemID\":";
    appendUnsigned(string, item.itemID());
    if (std::shared_ptr<TRMapItem> parent = item.superitem()) {
        string += ",\"parentID\":";
        appendUnsigned(string, parent->itemID());
    }
    string += ",\"type\":\"";
    string += JSONStringForTypeOfItem(&item);
    // The title is always the first member of "options", which is why the helpers called below can
    // begin with a comma.
    string += "\", \"options\": {\"title\":\"";
    appendEscaped(string, titleOfMapItem(item));
    string += "\"";
    // An item that is neither a point, a shape nor a tiled map keeps just its title in "options".
    if (const auto* annotation = dynamic_cast<const TRMapAnnotation*>(&item))
        appendAnnotation(*annotation, type, string);
    else if (const auto* shape = dynamic_cast<const TRMapShape*>(&item))
        appendShape(*shape, type, string);
    else if (const auto* tiledMap = dynamic_cast<const TRMapTiledMap*>(&item))
        appendTiledMap(*tiledMap, string);
    // Closes "options" and then the item object.
    string += "}}";
}

std::string
TRWebShareJSONQuery::JSONForPathOfCoordinateListForCoordinateType(const TRCoordinateList* list,
                                                                  TRCoordinateType type) {
    if (!list || list->count() == 0)
        return "[]";
    // The second segment's start is the end of the first. With 10 points and a second segment
    // starting at 4, points 0 to 3 are written.
    uint32_t end = list->hasMoreThanOneSegments() ? list->segmentStartIndexOf(1) : list->count();
    // Keeps the loop within the point array even if the segment start lies beyond the count.
    end = std::min(end, list->count());
    const TRLocationCoordinate* points = list->recordCoordinates();
    TRCoordinateType listType = list->recordCoordinateType();
    std::string path = "[";
    for (uint32_t i = 0; i < end; ++i) {
        if (i)
            path += ",";
        // Points are converted one at a time from the list's recorded type; the list itself is not
        // changed.
        appendLatLng(path, TRCoordinateConvertType(listType, type, points[i]));
    }
    return path + "]";
}
