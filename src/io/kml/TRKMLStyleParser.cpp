#include "io/kml/TRKMLStyleParser.h"

#include <string_view>

namespace {

// Elements whose data the style pass never needs: dropped as soon as they
// end, so a large file costs no more memory than its shared styles.
constexpr std::string_view kDroppedElementPaths[] = {
    "Folder",        "Document", "NetworkLink", "MultiGeometry",
    "gx:MultiTrack", "gx:Track", "Placemark",   "GroundOverlay"};

// The last component of every path below: the style pass looks at no
// other element, and most elements of a large file are placemark data.
bool mayEndStyleRow(std::string_view elementName) {
    for (std::string_view name : kDroppedElementPaths)
        if (elementName == name)
            return true;
    return elementName == "StyleMap" || elementName == "Style" || elementName == "Schema";
}

std::string attributeOrEmpty(const KSXMLElementData& element, std::string_view name) {
    return element.attributeNamed(name).value_or("");
}

// The Pair a StyleMap shows normally: the last whose key is "normal", else
// the last Pair.
KSXMLElementDataRef normalPairOfStyleMap(const KSXMLElementData& styleMap) {
    auto pairs = styleMap.subElementDatasAtPath("Pair");
    if (!pairs || pairs->empty())
        return nullptr;
    for (auto it = pairs->rbegin(); it != pairs->rend(); ++it)
        if ((*it)->objectForKeyedSubscript("key") == std::optional<std::string>("normal"))
            return *it;
    return pairs->back();
}

} // namespace

bool TRKMLStyleParser::parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(
    StyleMaps* styleMaps, StyleDatas* styleDatas, bool ignoreCommonError,
    const KSXMLParserProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    styleMaps_ = styleMaps;
    styleDatas_ = styleDatas;
    ignoreCommonError_ = ignoreCommonError;
    if (styleMaps_)
        styleMaps_->clear();
    if (styleDatas_)
        styleDatas_->clear();
    if (schemaDatas_)
        schemaDatas_->clear();
    bool ok = parseOnProgressQuit(progress, quit, error);
    // The dictionaries belong to the caller; the parser must not outlive them
    // holding their addresses.
    styleMaps_ = nullptr;
    styleDatas_ = nullptr;
    schemaDatas_ = nullptr;
    return ok;
}

void TRKMLStyleParser::didEndElement(const std::string& elementName) {
    if (!mayEndStyleRow(elementName))
        return;
    for (std::string_view path : kDroppedElementPaths) {
        if (currentPathEndMatch(path)) {
            removeCurrentElementData();
            return;
        }
    }
    if (currentPathEndMatch("Document>StyleMap") || currentPathEndMatch("Folder>StyleMap")) {
        registerCurrentStyleMap();
        removeCurrentElementData();
        return;
    }
    if (schemaDatas_ && currentPathEndMatch("Document>Schema")) {
        KSXMLElementDataRef schema = currentElementData();
        std::string schemaID = schema ? attributeOrEmpty(*schema, "id") : std::string();
        if (!schemaID.empty())
            (*schemaDatas_)[schemaID] = schema;
        return;
    }
    if (currentPathEndMatch("Document>Style") || currentPathEndMatch("Folder>Style")) {
        KSXMLElementDataRef style = currentElementData();
        std::string styleID = style ? attributeOrEmpty(*style, "id") : std::string();
        if (!styleID.empty() && styleDatas_)
            (*styleDatas_)[styleID] = style;
        removeCurrentElementData();
    }
}

void TRKMLStyleParser::registerCurrentStyleMap() {
    KSXMLElementDataRef styleMap = currentElementData();
    if (!styleMap)
        return;
    std::string mapID = attributeOrEmpty(*styleMap, "id");
    if (mapID.empty())
        return;
    KSXMLElementDataRef pair = normalPairOfStyleMap(*styleMap);
    if (!pair)
        return;
    std::string styleUrl = pair->objectForKeyedSubscript("styleUrl").value_or("");
    if (!styleUrl.empty() && styleUrl.front() == '#') {
        // A URL of "#" alone names nothing.
        if (styleUrl.size() > 1 && styleMaps_)
            (*styleMaps_)[mapID] = styleUrl.substr(1);
        return;
    }
    // A URL into another file cannot be followed; the Pair's own Style,
    // when it has one, stands in for it.
    KSXMLElementDataRef inlineStyle = pair->subElementDataAtPath("Style");
    if (inlineStyle && styleDatas_)
        (*styleDatas_)[mapID] = inlineStyle;
}
