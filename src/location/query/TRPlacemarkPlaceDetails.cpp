/*
 * Copies place details from two kinds of geocoder answer into numbered string properties of a
 * placemark, and turns platform polylines into coordinate lists. Both geocoder functions use the
 * same numbers for the same parts, such as 108 for the street and 111 for the city, so readers of
 * the placemark need not know which source filled it. Blank parts are skipped on the way.
 */
#include "location/query/TRPlacemarkPlaceDetails.h"

#include <vector>

#include "foundation/collections/KSDictionary.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRUserPlacemark.h"

namespace {

bool placeDetailHasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Missing or empty text leaves the property untouched, so a value set earlier survives instead of
// being blanked.
void setPlaceDetail(TRUserPlacemark& placemark, const std::optional<std::string>& text,
                    uint64_t propertyID) {
    if (placeDetailHasText(text))
        placemark.setStringPropertyValueForID(*text, propertyID);
}

} // namespace

namespace TRUserPlacemarkGeo {

void setPropertiesWithCLPlacemark(TRUserPlacemark& placemark, const platform::GeoPlacemark* from) {
    if (!from)
        return;
    if (placeDetailHasText(from->name)) {
        placemark.setStringPropertyValueForID(*from->name, 116);
    } else {
        // Without a name, the first area of interest is taken, then inland water, then the ocean.
        std::optional<std::string> place;
        if (!from->areasOfInterest.empty())
            place = from->areasOfInterest.front();
        else if (from->inlandWater)
            place = from->inlandWater;
        else
            place = from->ocean;
        setPlaceDetail(placemark, place, 116);
    }
    // A street that merely repeats the sub-locality is skipped, since that text is stored as 115
    // below. The house number is nested here so that it is not written without its street.
    if (placeDetailHasText(from->thoroughfare) && from->thoroughfare != from->subLocality) {
        placemark.setStringPropertyValueForID(*from->thoroughfare, 108);
        // A number already in the street text is not stored again: "12 High Street" with number
        // "12" sets 108 alone.
        if (placeDetailHasText(from->subThoroughfare) &&
            from->thoroughfare->find(*from->subThoroughfare) == std::string::npos)
            placemark.setStringPropertyValueForID(*from->subThoroughfare, 109);
    }
    setPlaceDetail(placemark, from->subLocality, 115);
    setPlaceDetail(placemark, from->locality, 111);
    setPlaceDetail(placemark, from->administrativeArea, 112);
    // The sub-administrative area stands in for a missing country only.
    setPlaceDetail(placemark,
                   placeDetailHasText(from->country) ? from->country : from->subAdministrativeArea,
                   114);
    // For these three codes property 118 is not written, so it keeps whatever it held before.
    const auto& code = from->isoCountryCode;
    if (placeDetailHasText(code) && *code != "CN" && *code != "TW" && *code != "HK")
        placemark.setStringPropertyValueForID(*code, 118);
    setPlaceDetail(placemark, from->postalCode, 113);
}

void setPropertiesWithReverseGeocode(TRUserPlacemark& placemark,
                                     const platform::Dictionary* reverseGeocode) {
    if (!reverseGeocode)
        return;
    // Stored before the components are looked at, so an answer without them still yields its full
    // address.
    setPlaceDetail(placemark, KSDictionary::textValueForKey(*reverseGeocode, "formatted_address"),
                   101);
    const platform::Dictionary* components =
        KSDictionary::dictionaryValueForKey(*reverseGeocode, "addressComponent");
    if (!components || components->empty())
        return;
    // Street and number sit one level deeper than the other parts. Without that object just these
    // two are skipped.
    if (const platform::Dictionary* street =
            KSDictionary::dictionaryValueForKey(*components, "streetNumber")) {
        setPlaceDetail(placemark, KSDictionary::textValueForKey(*street, "street"), 108);
        setPlaceDetail(placemark, KSDictionary::textValueForKey(*street, "number"), 109);
    }
    setPlaceDetail(placemark, KSDictionary::textValueForKey(*components, "district"), 115);
    setPlaceDetail(placemark, KSDictionary::textValueForKey(*components, "city"), 111);
    setPlaceDetail(placemark, KSDictionary::textValueForKey(*components, "province"), 112);
}

} // namespace TRUserPlacemarkGeo

namespace TRGeoPolyline {

bool isStartPointInMainlandChina(const platform::Polyline& polyline) {
    // A line without points counts as outside; front() on an empty vector would be undefined.
    if (polyline.points.empty())
        return false;
    const auto& first = polyline.points.front();
    return TRCoordinateIsInMainlandChina(TRCoordinateTypeGCJ02, {first.latitude, first.longitude});
}

std::shared_ptr<TRCoordinateList> coordinateListOfType(const platform::Polyline& polyline,
                                                       TRCoordinateType type) {
    if (polyline.points.empty())
        return nullptr;
    std::vector<TRLocationCoordinate> points;
    points.reserve(polyline.points.size());
    for (const auto& point : polyline.points)
        points.push_back({point.latitude, point.longitude});
    // Only the first point is tested; the later ones enter the list unchecked.
    if (!TRLocationCoordinateIsValid(points.front()))
        return nullptr;
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), type, TRCoordinateListGeometryLine, uint32_t(points.size()));
}

} // namespace TRGeoPolyline
