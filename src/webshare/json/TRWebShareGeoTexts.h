#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "geometry/coordinates/TRCoordinateTypes.h"

class TRCoordinateList;

// The geometry texts the item share's pages send when a user moves or
// reshapes an item. They arrive from the network, so every number is checked
// before anything is sized or stored. Blanks and line breaks between the
// parts are skipped; nothing but them may follow the last part.

// "latitude,longitude": the latitude in [-90, 90], the longitude in
// [-360, 360) and then wrapped into [-180, 180]. Anything else gives the
// invalid coordinate.
TRLocationCoordinate TRWebShareCoordinateFromPositionText(std::string_view text);

// "south,west,north,east", each corner by the rules of a position. Anything
// else gives the region of infinities.
TRCoordinateRegion TRWebShareRegionFromBoundsText(std::string_view text);

// "count,2," then count times "{latitude,longitude}", each optionally
// followed by ",". The count is at least 1 and, since a point takes five
// characters at the least, at most a fifth of the text's length; the points
// are finite with latitudes in [-90, 90], their longitudes wrapped into
// [-180, 180]. The list gets the geometry type and the coordinate type, except
// that GCJ-02 is kept only when a point lies in mainland China (WGS-84
// otherwise). Nothing for an absent or empty text, a header that breaks
// these rules or a point that does not parse (logged).
std::shared_ptr<TRCoordinateList>
TRWebShareCoordinateListFromText(std::optional<std::string_view> text, uint8_t geometryType,
                                 TRCoordinateType coordinateType);
