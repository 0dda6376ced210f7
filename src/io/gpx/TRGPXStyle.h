#pragma once

#include "foundation/values/KSColor.h"
#include "foundation/xml/KSXMLElementData.h"

// The line looks of a GPX `trk` or `trkseg` element: the gpx_style 0.2
// extension first, then the two older forms other writers use. Prefixed
// names are matched as written in the file ("gpx_style:line").
namespace KSXMLElementDataGPXStyle {

// "topografix:color", else "extensions>gpx_style:line>gpx_style:color",
// else (that text absent or empty) "extensions>line>color"; RRGGBB or
// AABBGGRR. KSColorNone when none of them gives a colour.
KSColor lineColor(const KSXMLElementData& element);
// "extensions>gpx_style:line>gpx_style:width", else "extensions>line>width",
// divided by 1000 (writers store thousandths); below 0.1 gives 0.
double lineWidth(const KSXMLElementData& element);
// Whether either dasharray element has child elements.
bool usingDash(const KSXMLElementData& element);

} // namespace KSXMLElementDataGPXStyle
