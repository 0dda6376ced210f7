#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "foundation/values/KSColor.h"
#include "foundation/xml/KSXMLElementData.h"

class TRMapItem;
class TRUserDataDAO;

// The looks of one map item in KML terms. Records that are equal share one
// Style element of an exported document. A float field counts as unset
// while it is infinite, a colour while it is KSColorNone.
class TRUserItemStyleData {
public:
    static constexpr float kUnset = std::numeric_limits<float>::infinity();

    bool outline = true;
    bool fill = true;
    KSColor iconColor = KSColorNone;
    float iconScale = kUnset;
    float iconRotate = kUnset;
    float iconHotspotX = kUnset;
    float iconHotspotY = kUnset;
    uint32_t iconHotspotXUnit = 0;
    uint32_t iconHotspotYUnit = 0;
    KSColor labelColor = KSColorNone;
    float labelScale = kUnset;
    KSColor lineColor = KSColorNone;
    KSColor fillColor = KSColorNone;
    uint64_t iconID = 0;
    std::optional<std::string> iconHref;
    std::optional<std::string> listIconHref;
    double lineWidth = std::numeric_limits<double>::infinity();

    static TRUserItemStyleData defaultData();
    // The program's photo marker.
    static TRUserItemStyleData landscapeData();
    // The two end points of a track written without time stamps; icon and
    // hotspot from the built-in icon table.
    static TRUserItemStyleData trackPathStartPointData();
    static TRUserItemStyleData trackPathEndPointData();

    // Equal, or both infinite of either sign.
    static bool isFloatEqualToFloat(float a, float b);
    bool operator==(const TRUserItemStyleData& other) const;
    size_t hash() const;

    // A new Style element without attributes; no children when every field
    // is unset.
    KSXMLElementDataRef styleXMLElementData() const;
};

struct TRUserItemStyleDataHash {
    size_t operator()(const TRUserItemStyleData& d) const { return d.hash(); }
};

// The record of a map item, by its class (most specific first). Stored
// annotations read their icon from the store.
TRUserItemStyleData TRStyleDataOfMapItem(const TRMapItem& item, TRUserDataDAO& dao);

// The marker and paddle icon URLs the writer forms; the built-in icon table
// lists the paddle icons under exactly these. Markers are on the maker's
// server, whose host is "ServerHost" of links.json.
std::string TRMarkerIconURLWithPath(const std::string& path);
std::string TRKMLPaddleIconURLWithName(const std::string& fileName);
