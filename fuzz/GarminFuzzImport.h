#pragma once

// The shared body of the Garmin GDB and MPS reader targets: the bytes
// (after a first byte choosing the coordinate type, the visibility and the
// text key) are a file in a folder of its own, imported into a store in the
// scratch home. Oracles: a refused file leaves the store's rows as they
// were; every stored line has a coordinate list; reading changes neither the
// file nor its folder.
#include <memory>
#include <string>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringEncoding.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRMapPolyline.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

namespace tervio::fuzz {

template <typename Reader>
int garminFuzzImport(const uint8_t* data, size_t size, const char* fileName) {
    if (size == 0)
        return 0;
    auto dao = importFuzzStore();
    FUZZ_CHECK(dao);
    std::string folder = freshFolder();
    std::string path = folder + "/" + fileName;
    writeScratchFile(path.substr(scratchFolder().size() + 1), data + 1, size - 1);
    platform::Dictionary options;
    KSDictionary::setCoordinateType(options, data[0] % 3);
    KSDictionary::setVisibility(options, (data[0] >> 2) % 2);
    KSDictionary::setTextFileEncoding(options, (data[0] & 0x80) ? KSISOLatin1StringEncoding
                                                                : KSUTF8StringEncoding);
    const char* counted = "SELECT (SELECT count(*) FROM t_item) * 1000000 + "
                          "(SELECT count(*) FROM t_image) * 1000 + "
                          "(SELECT count(*) FROM t_property_lkp)";
    uint64_t before = importFuzzCount(*dao, counted);
    auto reader = Reader::initWithFilePath(path);
    FUZZ_CHECK(reader);
    KSError error;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    bool imported = reader->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        TRUserCategoryIDUserRoot, options, true, {}, &results, nullptr, &error);
    if (!imported) {
        FUZZ_CHECK(importFuzzCount(*dao, counted) == before);
    } else if (auto shown = KSDictionary::showOnMapItems(results)) {
        for (const auto& item : *shown)
            if (auto line = std::dynamic_pointer_cast<TRMapPolyline>(item))
                FUZZ_CHECK(line->coordinateList() != nullptr);
    }
    checkFolderHoldsOnlyTheUnchangedInput(folder, path, data + 1, size - 1);
    return 0;
}

} // namespace tervio::fuzz
