/*
 * Reads line colour, width and dash of a GPX element by trying paths in a fixed order. The helpers
 * separate a missing element (nullopt) from blank text, and a blank colour or width falls through
 * to the older path.
 */
#include "io/gpx/TRGPXStyle.h"
#include "platform/CNumbers.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> gpxStyleTextAt(const KSXMLElementData& element, std::string_view path) {
    auto found = element.subElementDataAtPath(path);
    if (!found)
        return std::nullopt;
    return found->content();
}

bool gpxStyleIsBlank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

namespace KSXMLElementDataGPXStyle {

KSColor lineColor(const KSXMLElementData& element) {
    std::optional<std::string> text;
    // The presence of this element alone picks the branch: even when its text is blank, the
    // gpx_style colour is not read and only the last path is still tried.
    if (element.subElementDataAtPath("topografix:color"))
        text = gpxStyleTextAt(element, "topografix:color");
    else
        text = gpxStyleTextAt(element, "extensions>gpx_style:line>gpx_style:color");
    if (gpxStyleIsBlank(text))
        text = gpxStyleTextAt(element, "extensions>line>color");
    if (!text)
        return KSColorNone;
    return KSColorFromHexString(*text);
}

double lineWidth(const KSXMLElementData& element) {
    std::optional<std::string> text =
        gpxStyleTextAt(element, "extensions>gpx_style:line>gpx_style:width");
    if (gpxStyleIsBlank(text))
        text = gpxStyleTextAt(element, "extensions>line>width");
    if (gpxStyleIsBlank(text))
        return 0;
    // "3500" gives 3.5 and is kept; "50" gives 0.05, below the limit, and becomes 0. Text without
    // a leading number parses as 0 and ends the same way.
    double width = double(platform::cStrtof(text->c_str(), nullptr)) / 1000.0;
    // NaN, infinite and negative widths are no widths either.
    return std::isfinite(width) && width >= 0.1 ? width : 0;
}

bool usingDash(const KSXMLElementData& element) {
    auto modern = element.subElementDataAtPath("extensions>gpx_style:line>gpx_style:dasharray");
    // A dasharray without children does not settle the answer; the older element is still asked.
    if (modern && modern->hasSubElements())
        return true;
    auto older = element.subElementDataAtPath("extensions>line>dasharray");
    return older && older->hasSubElements();
}

} // namespace KSXMLElementDataGPXStyle
