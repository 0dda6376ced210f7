#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/xml/KSXMLElementData.h"
#include "io/export/TRUserItemExportSupport.h"
#include "platform/Value.h"

class TRItem;
class TRUserFeatureClass;

// Items as one KML 2.2 document (export type 2) or, with the option
// TRExportOptionExtendFiles, as the document of a KMZ work folder with the
// pictures copied beside it (type 3). The document is streamed: items go to
// a side file "items" beside the destination while styles go straight to
// the destination; schemas and then the side file follow the walk.
class TRKMLExportDAO : public TRUserItemExportSupport {
public:
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;

    // The href of an image: as stored outside KMZ mode; in KMZ mode the
    // image is copied once to "files" below dirPath and the href is
    // "files/<name>". Nil for image id 0 or a failed copy. imageMetadata
    // (may be null) receives the copied file's metadata in KMZ mode.
    static std::optional<std::string>
    imageHrefOfIDDirPathExpectedNameOptionsImageIDFileHrefsImageMetadata(
        uint64_t imageID, const std::string& dirPath, const std::string& expectedName,
        const platform::Dictionary& options, std::map<uint64_t, std::string>& imageIDFileHrefs,
        platform::Dictionary* imageMetadata);

    // 1 "fraction", 2 "pixels", 3 "insetPixels"; else nil.
    static std::optional<std::string> xmlValueOfIconHotspotUnit(uint32_t unit);

    // The ExtendedData element of an item; nil when the option
    // TRExportOptionCustomPropertiesToExtendedData is off. propertyIDsAddTo
    // may be null; the two flags may be null and are only ever set to YES.
    static KSXMLElementDataRef
    extendedDataOfItemDirPathOptionsImageIDFileHrefsPropertyIDsAddToFeatureClassesAddToHasSystemDataHasSystemRelationship(
        const std::shared_ptr<TRItem>& item, const std::string& dirPath,
        const platform::Dictionary& options, std::map<uint64_t, std::string>& imageIDFileHrefs,
        platform::IndexSet* propertyIDsAddTo,
        std::vector<std::shared_ptr<TRUserFeatureClass>>& featureClassesAddTo,
        bool* hasSystemData, bool* hasSystemRelationship);

    // The Schema field type of a property value type.
    static std::string schemaFieldTypeStringFromPropertyValueType(uint8_t valueType);
};
