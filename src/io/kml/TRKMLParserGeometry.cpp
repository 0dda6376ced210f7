#include "io/kml/TRKMLParser.h"

#include "geometry/coordlist/TRCoordinateList.h"

std::shared_ptr<TRCoordinateList>
TRKMLParser::coordinateListFromStringPreferCoordinateTypeGeometryType(std::string_view,
                                                                      TRCoordinateType,
                                                                      uint8_t) const {
    return nullptr;
}
