#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"

class TRItem;
class TRMapItem;
class TRMapPolyline;

// Among the candidates, the point items and lines lying along the line
// within the buffer (metres), ordered along it: a point within the buffer
// of the line, a line with both its ends within it. GIS layers of points
// or lines contribute their visible members, found at the zoom scale. The
// line itself is left out. Nil without candidates, without a line or for a
// line of fewer than 2 points.
std::optional<std::vector<std::shared_ptr<TRMapItem>>>
TRItemsAlongPolyline(const std::vector<std::shared_ptr<TRMapItem>>& items,
                     const std::shared_ptr<TRMapPolyline>& line, double bufferInMeters,
                     double zoomScale);

// The coordinate of the item nearest to a coordinate, in its type: a point
// item's own coordinate, the centre of an area, the nearest point of a
// line. The invalid coordinate without an item, for type 100, for an
// invalid coordinate, or when a line has no nearest point.
TRLocationCoordinate TRAnchorCoordinateOfItem(const std::shared_ptr<TRItem>& item,
                                              TRCoordinateType type,
                                              TRLocationCoordinate coordinate);
