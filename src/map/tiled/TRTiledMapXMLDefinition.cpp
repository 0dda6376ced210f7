/*
 * Reads XML definitions of online and multi-layer maps. The name of the root element selects the
 * reader for a plain tile address or for a WMS service; that reader must find a non-empty url, or
 * the definition is refused. Settings shared by both kinds are read afterwards, and most missing
 * ones fall back to a default or stay absent. A multi-layer definition sends each child of its
 * "layers" element through the same loading and keeps those that give a map.
 */
#include <cmath>

#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/values/KSColor.h"
#include "foundation/xml/KSXMLElementData.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRTiledMapDefinitionValues.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "platform/Format.h"

namespace {

using namespace TRTiledMapDefinitionValue;

// The content of the child at the path (the last of a repeated name).
std::optional<std::string> textAt(const KSXMLElementData& element, std::string_view path) {
    return element.objectForKeyedSubscript(path);
}

// Tells an element that is present but empty from one that is missing, which matters where one
// name takes precedence over another.
bool hasElement(const KSXMLElementData& element, std::string_view path) {
    return element.subElementDataAtPath(path) != nullptr;
}

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> lowercased(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return KSString::lowercaseString(*text);
}

int32_t integerOr(const std::optional<std::string>& text, int32_t fallback) {
    // Missing text and text that is not an integer are treated alike: both give the fallback.
    return text && KSString::isInteger(*text) ? KSString::intValue(*text) : fallback;
}

void readZoomRange(TRMapOnlineTiledMap& map, const KSXMLElementData& element) {
    map.setMinTileZoom(integerOr(textAt(element, "minZoom"), 0));
    map.setMaxTileZoom(integerOr(textAt(element, "maxZoom"), 20));
}

bool readCustomMapSource(TRMapOnlineTiledMap& map, const KSXMLElementData& element) {
    // Looked up before anything is written, so a definition without an address changes none of
    // these settings.
    std::optional<std::string> url = nonEmpty(textAt(element, "url"));
    if (!url)
        return false;
    map.setUrl(url);
    map.setTitle(textAt(element, "name"));
    map.setSubtitle(textAt(element, "description"));
    readZoomRange(map, element);
    // If invertYIndex is present it decides alone, even when empty; invertYCoordinate is read just
    // in its absence. The word "true" in any letter case switches the inversion on, while "1" does
    // not.
    std::optional<std::string> invert = hasElement(element, "invertYIndex")
                                            ? textAt(element, "invertYIndex")
                                            : textAt(element, "invertYCoordinate");
    map.setInvertYIndex(invert && KSString::lowercaseString(*invert) == "true");
    map.setServerPartsWithString(textAt(element, "serverParts"));
    map.setTileType(lowercased(textAt(element, "tileType")));
    return true;
}

// A definition without a base address has nowhere to send its requests,
// so it gives no map.
bool readCustomWmsMapSource(TRMapOnlineTiledMap& map, const KSXMLElementData& element) {
    std::optional<std::string> url = nonEmpty(textAt(element, "url"));
    if (!url)
        return false;
    map.setTitle(textAt(element, "name"));
    readZoomRange(map, element);
    std::optional<std::string> tileType = lowercased(textAt(element, "tileType"));
    map.setTileType(tileType);
    // Nothing is put between the base address and the query, so the address must already end in
    // "?" or "&". With layers "roads", version "1.1.1" and tile type "PNG", the query becomes
    // REQUEST=GetMap&LAYERS=roads&VERSION=1.1.1&FORMAT=image/png, followed by the box and size.
    std::string request = *url + "REQUEST=GetMap";
    if (auto layers = textAt(element, "layers"))
        request += KSFormat("&LAYERS=%@", *layers);
    if (auto system = textAt(element, "coordinatesystem"))
        request += KSFormat("&SRS=%@", *system);
    if (auto version = textAt(element, "version"))
        request += KSFormat("&VERSION=%@", *version);
    if (tileType)
        request += KSFormat("&FORMAT=image/%@", *tileType);
    // The box is stored as a placeholder, because it differs from tile to tile; the size is fixed
    // at 256 by 256.
    request += "&BBOX={$bbox}&WIDTH=256&HEIGHT=256";
    // Appended as written, so the text has to bring its own "&". The element is found under
    // exactly this spelling.
    if (auto additional = textAt(element, "aditionalparameters"))
        request += *additional;
    map.setUrl(request);
    return true;
}

float alphaOf(const std::optional<std::string>& text) {
    // Unusable text means fully opaque: "0.4" is kept, while "0", "-1", "2" and a missing element
    // give 1.
    if (!text || !KSString::isDecimal(*text))
        return 1;
    double alpha = KSString::doubleValue(*text);
    // The opacity is kept in single precision: a value too small for it
    // would draw nothing, like 0.
    return alpha <= 0 || alpha > 1 || float(alpha) <= 0 ? 1.0f : float(alpha);
}

int32_t validDurationOfExpireDays(const std::optional<std::string>& text) {
    if (!text || !KSString::isNumber(*text))
        return TRTiledMapDefaultValidDuration;
    double days = KSString::doubleValue(*text);
    // 0 days means the default duration here, whereas in a script 0 switches the cache off.
    return days == 0 ? TRTiledMapDefaultValidDuration : secondsOfDays(days);
}

TRMapProjectionID projectionOf(const KSXMLElementData& element) {
    // The presence of an element decides, not whether its text can be decoded: an unknown
    // projection is not followed by a look at coordinatesystem or coordinateType. In scripts an
    // unknown projection does fall back to the number.
    if (hasElement(element, "projection"))
        return TRMapOnlineTiledMap::decodeProjectionIDFromString(textAt(element, "projection"));
    if (hasElement(element, "coordinatesystem"))
        return TRMapOnlineTiledMap::decodeProjectionIDFromString(
            textAt(element, "coordinatesystem"));
    std::optional<std::string> index = textAt(element, "coordinateType");
    if (!index || !KSString::isInteger(*index))
        return TRProjectionIDAtIndex(100);
    int64_t n = KSString::longLongValue(*index);
    // All negative numbers go to the largest index, while a missing or unreadable one takes index
    // 100 above.
    return TRProjectionIDAtIndex(n < 0 ? UINT64_MAX : uint64_t(n));
}

void readCommonElements(TRMapOnlineTiledMap& map, const KSXMLElementData& element) {
    std::optional<std::string> colour = textAt(element, "backgroundColor");
    // A text of one character or none, such as a lone "#", leaves the background as it was.
    if (colour && KSString::length(*colour) > 1)
        map.setBackgroundColor(KSColorFromHexString(*colour));
    map.setAlpha(alphaOf(textAt(element, "alpha")));
    map.setValidDuration(validDurationOfExpireDays(textAt(element, "expireDays")));
    // The ">" steps from a parent element to its child, so this is the message inside
    // installMessage.
    map.setInstallMessage(textAt(element, "installMessage>message"));
    map.setInstallMessageButtonTitle(textAt(element, "installMessage>termsTitle"));
    map.setInstallMessageButtonLink(textAt(element, "installMessage>termsHref"));
    map.setProjectionID(projectionOf(element));
    // Relies on loadFromXMLElementData having recorded the world region first.
    applyBounds(map, textAt(element, "bounds"));
    map.setDrawBoundsEnbale(isSwitchOn(textAt(element, "strokeBounds")));
    map.setRequestReferer(textAt(element, "requestReferer"));
    map.setRequestUsingPOST(isSwitchOn(textAt(element, "requestUsePOST")));
    map.setAuthUserName(textAt(element, "authUsername"));
    map.setAuthPassword(textAt(element, "authPassword"));
    map.setIsTopLayerEnable(isSwitchOn(textAt(element, "topLayer")));
}

} // namespace

// On refusal the type and region may already have been set, so a map that returns false should be
// dropped, as initWithXMLElementData does.
bool TRMapOnlineTiledMap::loadFromXMLElementData(const KSXMLElementData* element) {
    if (!element)
        return false;
    setTiledMapType(TRTiledMapTypeOnlineURL);
    const TRCoordinateRegionWithType world = worldRegion();
    setRecordBoundingRegionWithType(world.region, world.type);
    bool read = false;
    if (element->name() == "customMapSource")
        read = readCustomMapSource(*this, *element);
    else if (element->name() == "customWmsMapSource")
        read = readCustomWmsMapSource(*this, *element);
    // Reached with false for an unknown root name as well as for a missing url.
    if (!read)
        return false;
    readCommonElements(*this, *element);
    return true;
}

std::shared_ptr<TRUserOnlineTiledMap>
TRUserOnlineTiledMap::initWithXMLElementData(const KSXMLElementData* element) {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    return map->loadFromXMLElementData(element) ? map : nullptr;
}

std::shared_ptr<TRUserMultiLayerTiledMap>
TRUserMultiLayerTiledMap::initWithXMLElementData(const KSXMLElementData* element) {
    if (!element || !element->subElements())
        return nullptr;
    KSXMLElementDataRef layersElement;
    // Just the first child named "layers" is used; any later one is ignored.
    for (const KSXMLElementDataRef& child : *element->subElements()) {
        if (child && child->name() == "layers") {
            layersElement = child;
            break;
        }
    }
    if (!layersElement || !layersElement->subElements())
        return nullptr;
    std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers;
    for (const KSXMLElementDataRef& child : *layersElement->subElements()) {
        // Children that are not a usable map source, including a nested multi-layer definition,
        // are skipped, and the rest keep their order.
        if (auto layer = TRUserOnlineTiledMap::initWithXMLElementData(child.get()))
            layers.push_back(std::move(layer));
    }
    // A map built here has at least one layer.
    if (layers.empty())
        return nullptr;
    auto map = std::make_shared<TRUserMultiLayerTiledMap>();
    map->setTitle(element->objectForKeyedSubscript("name"));
    map->setLayers(std::move(layers));
    return map;
}
