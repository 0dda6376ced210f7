#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/property/TRSystemProperty.h"

class TRGoogleXMLParser;
class TRUserPlacemark;

// What the place readers share: the place-detail ids the service fills, the
// reading of a result's position and viewport, and the joining of types.

inline constexpr TRSystemPropertyID TRGooglePlacePropertyIDPlaceID = 106;

using TRGooglePlacemarks = std::vector<std::shared_ptr<TRUserPlacemark>>;

// The numbers of a result's "geometry" element while it is read.
struct TRGooglePlaceGeometry {
    TRLocationCoordinate current = TRLocationCoordinateInvalid;
    TRLocationCoordinate southwest = TRLocationCoordinateInvalid;
    TRLocationCoordinate northeast = TRLocationCoordinateInvalid;
};

// A new search result: annotation type 4, no position yet.
std::shared_ptr<TRUserPlacemark> TRGoogleNewResultPlacemark();

// Reads the current element when it is one of the "<result>>geometry>..."
// paths: latitudes and longitudes, the position (typed by China) and, with
// `withViewport`, the viewport's corners and the place's region (typed at
// the south-west corner). Answers whether it was one of them.
bool TRGoogleReadPlaceGeometry(const TRGoogleXMLParser& parser, TRGooglePlaceGeometry& geometry,
                               TRUserPlacemark* placemark, bool withViewport);

// Adds a place type to property 100, after ", " when there is one already;
// an empty text adds nothing.
void TRGoogleAddPlaceType(TRUserPlacemark& placemark, const std::string& type);

// A text property set only when the text is not empty.
void TRGoogleSetPlaceProperty(TRUserPlacemark& placemark, const std::string& text,
                              TRSystemPropertyID propertyID);
