// Placeholder until the style registry is built.
#include "io/kml/TRKMLExportState.h"

std::optional<std::string> TRKMLStyleURLOfItem(TRKMLExportState&, const TRMapItem&,
                                               TRUserItemStyleData) {
    return std::nullopt;
}
std::string TRKMLStyleURLOfFixedRecord(TRKMLExportState&, const TRUserItemStyleData&,
                                       const std::string& fixedID, bool) {
    return "#" + fixedID;
}
std::string TRKMLExportHrefInsideFolder(const std::string& storedHref) { return storedHref; }
