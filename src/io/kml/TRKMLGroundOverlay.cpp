#include "io/kml/TRKMLParser.h"

TRCoordinateRegion
TRKMLParser::coordinateRegionFromLatLngBoxPreferCoordinateType(const KSXMLElementDataRef&,
                                                               TRCoordinateType) const {
    return {};
}
