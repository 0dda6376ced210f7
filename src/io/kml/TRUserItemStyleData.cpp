// Placeholder until the style records are built.
#include "io/kml/TRUserItemStyleData.h"

TRUserItemStyleData TRUserItemStyleData::defaultData() { return {}; }
TRUserItemStyleData TRUserItemStyleData::landscapeData() { return {}; }
TRUserItemStyleData TRUserItemStyleData::trackPathStartPointData() { return {}; }
TRUserItemStyleData TRUserItemStyleData::trackPathEndPointData() { return {}; }
bool TRUserItemStyleData::isFloatEqualToFloat(float a, float b) {
    return a == b || (std::isinf(a) && std::isinf(b));
}
bool TRUserItemStyleData::operator==(const TRUserItemStyleData&) const { return true; }
size_t TRUserItemStyleData::hash() const { return 0; }
KSXMLElementDataRef TRUserItemStyleData::styleXMLElementData() const { return nullptr; }
TRUserItemStyleData TRStyleDataOfMapItem(const TRMapItem&, TRUserDataDAO&) { return {}; }
std::string TRMarkerIconURLWithPath(const std::string& path) { return path; }
std::string TRKMLPaddleIconURLWithName(const std::string& fileName) { return fileName; }
