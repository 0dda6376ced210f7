/*
 * Reads the plain-text form of a map definition, in which the place of a line or an option decides
 * its meaning. The text is split into groups of lines, and each group with at least two lines can
 * become one online map: title, address, options, subtitle, in that order. When there are several
 * groups, the first gives the title of a multi-layer map and the others give its layers. Defaults
 * are set before the options are applied, so an option can replace them.
 */
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/values/KSColor.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRTiledMapDefinitionValues.h"
#include "map/tiled/TRTiledMapParser.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"

namespace {

using namespace TRTiledMapDefinitionValue;

// The second argument must already be in capitals, since just the option is converted: "s" and "S"
// both match "S".
bool isLetterOption(const std::string& option, const char* upper) {
    return KSString::uppercaseString(option) == upper;
}

std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// "min-max": the integer min sets the minimum; the maximum is the integer
// max, or 20. Without "-" nothing is set.
void applyZoomRange(TRMapOnlineTiledMap& map, const std::string& option) {
    // The first dash splits the text, so "3-18" gives 3 and 18, while "-5" has an empty minimum
    // and a maximum of 5. A negative minimum cannot be written.
    size_t dash = option.find('-');
    if (dash == std::string::npos)
        return;
    std::string min = option.substr(0, dash);
    std::string max = option.substr(dash + 1);
    if (KSString::isInteger(min))
        map.setMinTileZoom(KSString::intValue(min));
    map.setMaxTileZoom(KSString::isInteger(max) ? KSString::intValue(max) : 20);
}

// Positions count from 1. Numbers past the last case are ignored, so extra options do no harm to
// the ones before them.
void applyOption(TRMapOnlineTiledMap& map, size_t position, const std::string& option) {
    switch (position) {
    case 1:
        applyZoomRange(map, option);
        break;
    case 2:
        map.setBackgroundColor(KSColorFromHexString(option));
        break;
    case 3:
        map.setServerParts(KSString::componentsSeparatedByString(option, ","));
        break;
    case 4:
        map.setProjectionID(TRMapOnlineTiledMap::decodeProjectionIDFromString(option));
        break;
    case 5:
        // A value outside the range, such as "0" or "1.5", leaves the alpha the map already has.
        if (KSString::isNumber(option)) {
            double alpha = KSString::doubleValue(option);
            // Kept in single precision, where a tiny value would be 0.
            if (alpha > 0 && alpha <= 1 && float(alpha) > 0)
                map.setAlpha(float(alpha));
        }
        break;
    case 6:
        // "1" switches the inversion on and another integer switches it off; text that is not an
        // integer changes nothing.
        if (KSString::isInteger(option))
            map.setInvertYIndex(KSString::longLongValue(option) == 1);
        break;
    case 7:
        map.setValidDuration(TRMapOnlineTiledMap::decodeValidDurationFromString(option));
        break;
    case 8:
        applyBounds(map, option);
        break;
    case 9:
        map.setDrawBoundsEnbale(isLetterOption(option, "S"));
        break;
    case 10:
        map.setRequestReferer(option);
        break;
    case 11:
        map.setRequestUsingPOST(isLetterOption(option, "P"));
        break;
    case 12:
        map.setIsTopLayerEnable(isLetterOption(option, "TOP"));
        break;
    case 13:
        map.setAuthUserName(option);
        break;
    case 14:
        map.setAuthPassword(option);
        break;
    default:
        break;
    }
}

void applyOptionLine(TRMapOnlineTiledMap& map, const std::string& line) {
    std::vector<std::string> options = KSString::componentsSeparatedByString(line, ";");
    // A line without a semicolon is one piece, which the loop below still reads as the zoom range.
    if (options.size() < 2)
        map.setBackgroundColor(KSColorNone);
    for (size_t i = 0; i < options.size(); ++i) {
        // Skipped pieces keep their place: in "3-18;;a,b" the zoom range is position 1 and the
        // server parts are still position 3.
        if (!options[i].empty())
            applyOption(map, i + 1, options[i]);
    }
}

} // namespace

bool TRMapOnlineTiledMap::loadFromTRFormatedLines(const std::vector<std::string>& lines) {
    // Tested before anything is set, so a refused group leaves the map untouched.
    if (lines.size() < 2)
        return false;
    setTiledMapType(TRTiledMapTypeOnlineURL);
    const TRCoordinateRegionWithType world = worldRegion();
    setRecordBoundingRegionWithType(world.region, world.type);
    setTitle(nonEmpty(lines[0]));
    setUrl(lines[1]);
    // Must come before the option line, where position 7 may set another duration.
    setValidDuration(TRTiledMapDefaultValidDuration);
    if (lines.size() > 2)
        applyOptionLine(*this, lines[2]);
    if (lines.size() > 3)
        setSubtitle(nonEmpty(lines[3]));
    return true;
}

std::shared_ptr<TRUserOnlineTiledMap>
TRUserOnlineTiledMap::initWithTRFormatedLines(const std::vector<std::string>& lines) {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    return map->loadFromTRFormatedLines(lines) ? map : nullptr;
}

std::shared_ptr<TRUserMultiLayerTiledMap> TRUserMultiLayerTiledMap::initWithFormatedLineArray(
    const std::vector<std::vector<std::string>>& groups) {
    if (groups.empty())
        return nullptr;
    std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers;
    // Starts at 1 because group 0 holds the title. A group with fewer than two lines gives no
    // layer and is left out without failing the whole map.
    for (size_t i = 1; i < groups.size(); ++i) {
        if (auto layer = TRUserOnlineTiledMap::initWithTRFormatedLines(groups[i]))
            layers.push_back(std::move(layer));
    }
    if (layers.empty())
        return nullptr;
    auto map = std::make_shared<TRUserMultiLayerTiledMap>();
    if (!groups[0].empty())
        map->setTitle(groups[0][0]);
    map->setLayers(std::move(layers));
    return map;
}

std::vector<std::vector<std::string>> TRTiledMapParser::lineGroupsOfString(std::string_view text) {
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> group;
    size_t start = 0;
    // The bound includes the size itself: a text ending in a line break gets one last empty line,
    // which is dropped, and start then passes the end.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Texts saved on systems that end lines with CR LF read the same.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Moved on before the checks below, whose continue would otherwise repeat the same line
        // forever.
        start = end + 1;
        if (line.empty())
            continue;
        // Longer rows of dashes, and dashes followed by text, separate groups too.
        if (line.substr(0, 6) == "------") {
            if (!group.empty())
                groups.push_back(std::move(group));
            // A moved-from vector has no specified content, so it is cleared before it collects
            // the next group.
            group.clear();
            continue;
        }
        group.emplace_back(line);
    }
    if (!group.empty())
        groups.push_back(std::move(group));
    return groups;
}
