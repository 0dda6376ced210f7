#pragma once

#include <memory>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Value.h"
#include "platform/geo/GeoServices.h"

class TRUserPlacemark;
class TRCoordinateList;

// Place details (string system properties 101-118) of a search result from
// the answers of the geocoders.
namespace TRUserPlacemarkGeo {

// From a placemark of the platform geocoder; nothing for null.
void setPropertiesWithCLPlacemark(TRUserPlacemark& placemark, const platform::GeoPlacemark* from);
// From the "regeocode" object of a reverse-geocoding answer of the JSON web
// service; nothing for null.
void setPropertiesWithReverseGeocode(TRUserPlacemark& placemark,
                                     const platform::Dictionary* reverseGeocode);

} // namespace TRUserPlacemarkGeo

// Lines of the platform's directions as coordinate lists.
namespace TRGeoPolyline {

// Whether the first point, taken as GCJ-02, lies in mainland China.
bool isStartPointInMainlandChina(const platform::Polyline& polyline);
// All points, 2D, geometry type 2, of the given type; nil when there is no
// point or the first is not a valid coordinate.
std::shared_ptr<TRCoordinateList> coordinateListOfType(const platform::Polyline& polyline,
                                                       TRCoordinateType type);

} // namespace TRGeoPolyline
