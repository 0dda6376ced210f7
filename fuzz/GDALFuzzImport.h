#pragma once

// The shared end of the GIS reader targets: the file's layers, mapped as
// the target chose, imported whole into the store in the scratch home.
// Oracles: a refused file leaves the store's items as they were; every
// stored place lies at a valid coordinate; reading changes neither the file
// nor its folder.
#include <memory>
#include <string>
#include <vector>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRLayerMapping.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "store/dao/TRUserDataDAO.h"

namespace tervio::fuzz {

inline void gdalFuzzImportMapped(TRUserDataDAO& dao, TRGDALDAO& reader,
                                 platform::Dictionary& options,
                                 const std::vector<std::shared_ptr<TRLayerMapping>>& mappings,
                                 const std::string& folder, const std::string& path,
                                 const uint8_t* bytes, size_t size) {
    KSDictionary::setLayersMappingConfiguration(
        options, TRLayersMappingConfiguration::initWithLayerMappings(mappings));
    uint64_t before = importFuzzCount(dao, "SELECT count(*) FROM t_item");
    KSError error;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    bool imported = reader.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        TRUserCategoryIDUserRoot, options, true, {}, &results, nullptr, &error);
    if (!imported)
        FUZZ_CHECK(importFuzzCount(dao, "SELECT count(*) FROM t_item") == before);
    FUZZ_CHECK(importFuzzCount(dao, "SELECT count(*) FROM t_place WHERE NOT (latitude BETWEEN -90 "
                                    "AND 90 AND longitude BETWEEN -180 AND 180)") == 0);
    checkFolderHoldsOnlyTheUnchangedInput(folder, path, bytes, size);
}

} // namespace tervio::fuzz
