/*
 * Holds the steps by which the place parsers turn result elements into placemark data. Geometry is
 * read from the inside out: the ends of latitude and longitude store their numbers in
 * geometry.current, and the end of the element around them uses that pair. What must last between
 * calls lives in the caller's geometry record, which the parsers renew for each result.
 */
#include "location/google/TRGooglePlaceReading.h"

#include "location/google/TRGoogleXMLParser.h"
#include "model/item/TRUserPlacemark.h"

std::shared_ptr<TRUserPlacemark> TRGoogleNewResultPlacemark() {
    return std::make_shared<TRUserPlacemark>(TRLocationCoordinateInvalid, TRCoordinateTypeInvalid,
                                             TRAnnotationTypeSearchResult);
}

bool TRGoogleReadPlaceGeometry(const TRGoogleXMLParser& parser, TRGooglePlaceGeometry& geometry,
                               TRUserPlacemark* placemark, bool withViewport) {
    // The position and both corners share one pair, which works because each enclosing element
    // ends before the next one's numbers arrive.
    if (parser.currentPathMatch("result>geometry>location>lat") ||
        (withViewport &&
         parser.currentPathMatchOneOf({"result>geometry>viewport>southwest>lat",
                                       "result>geometry>viewport>northeast>lat"}))) {
        geometry.current.latitude = parser.currentDoubleValue();
        return true;
    }
    if (parser.currentPathMatch("result>geometry>location>lng") ||
        (withViewport &&
         parser.currentPathMatchOneOf({"result>geometry>viewport>southwest>lng",
                                       "result>geometry>viewport>northeast>lng"}))) {
        geometry.current.longitude = parser.currentDoubleValue();
        return true;
    }
    if (parser.currentPathMatch("result>geometry>location")) {
        // Without a placemark the position is dropped, but the element still counts as handled.
        if (placemark)
            placemark->setRecordCoordinateRecordType(
                geometry.current, parser.coordinateTypeByChina(geometry.current));
        return true;
    }
    if (!withViewport)
        return false;
    if (parser.currentPathMatch("result>geometry>viewport>southwest")) {
        // Copied at once, because the other corner reuses the pair: after south-west 10, 20 a
        // north-east of 11, 21 overwrites current.
        geometry.southwest = geometry.current;
        return true;
    }
    if (parser.currentPathMatch("result>geometry>viewport>northeast")) {
        geometry.northeast = geometry.current;
        return true;
    }
    // The viewport ends after its children, so both corners have been copied by now.
    if (parser.currentPathMatch("result>geometry>viewport")) {
        if (placemark)
            placemark->setRegion(
                TRCoordinateRegionWithType{{geometry.southwest, geometry.northeast},
                                           parser.coordinateTypeByChina(geometry.southwest)});
        return true;
    }
    return false;
}

void TRGoogleAddPlaceType(TRUserPlacemark& placemark, const std::string& type) {
    if (type.empty())
        return;
    // "cafe" followed by "food" gives "cafe, food". Repeated types are not filtered out.
    auto types = placemark.stringPropertyValueOfID(TRSystemPropertyIDPlaceType);
    if (types && !types->empty())
        placemark.setStringPropertyValueForID(*types + ", " + type, TRSystemPropertyIDPlaceType);
    else
        placemark.setStringPropertyValueForID(type, TRSystemPropertyIDPlaceType);
}

void TRGoogleSetPlaceProperty(TRUserPlacemark& placemark, const std::string& text,
                              TRSystemPropertyID propertyID) {
    // An empty text leaves an earlier value in place.
    if (!text.empty())
        placemark.setStringPropertyValueForID(text, propertyID);
}
