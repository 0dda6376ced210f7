// Placeholder until extended data and schemas are built.
#include "io/kml/TRKMLExportDAO.h"
#include "io/kml/TRKMLExportState.h"

KSXMLElementDataRef TRKMLExportDAO::
    extendedDataOfItemDirPathOptionsImageIDFileHrefsPropertyIDsAddToFeatureClassesAddToHasSystemDataHasSystemRelationship(
        const std::shared_ptr<TRItem>&, const std::string&, const platform::Dictionary&,
        std::map<uint64_t, std::string>&, platform::IndexSet*,
        std::vector<std::shared_ptr<TRUserFeatureClass>>&, bool*, bool*) {
    return nullptr;
}
std::string TRKMLExportDAO::schemaFieldTypeStringFromPropertyValueType(uint8_t) { return "string"; }
bool TRKMLWriteSchemas(TRKMLExportState&) { return true; }
