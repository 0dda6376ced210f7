// The CSV importer: the bytes (after a first byte choosing the mode, the
// synchronisation by GUID and the encoding) are a CSV file in a folder of
// its own, beside one picture, imported into a store in the scratch home.
// Oracles: a refused file leaves the store's items as they were; every
// placemark stored lies at a valid coordinate; reading changes neither the
// file nor its folder.
#include <memory>
#include <string>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/csv/TRCSVFileDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

using namespace tervio::fuzz;

namespace {

const uint64_t kCSVFuzzEncodings[] = {4, 0x80000632, 0x80000A02, 15};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    auto dao = importFuzzStore();
    FUZZ_CHECK(dao);
    std::string folder = freshFolder();
    std::string path = folder + "/input.csv";
    {
        std::string name = path.substr(scratchFolder().size() + 1);
        writeScratchFile(name, data + 1, size - 1);
    }
    platform::Dictionary options;
    KSDictionary::setImportCSVAsType(options, data[0] % 3);
    KSDictionary::setSyncWithGUID(options, (data[0] & 0x04) != 0);
    KSDictionary::setVisibility(options, 2);
    KSDictionary::setCoordinateType(options, 0);
    KSDictionary::setTextFileEncoding(options, kCSVFuzzEncodings[(data[0] >> 3) % 4]);
    uint64_t before = importFuzzCount(*dao, "SELECT count(*) FROM t_item");
    auto importer = TRCSVFileDAO::initWithFilePath(path);
    KSError error;
    bool imported =
        importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            TRUserCategoryIDUserRoot, options, true, {}, nullptr, nullptr, &error);
    if (!imported)
        FUZZ_CHECK(importFuzzCount(*dao, "SELECT count(*) FROM t_item") == before);
    FUZZ_CHECK(importFuzzCount(*dao, "SELECT count(*) FROM t_place WHERE NOT (latitude BETWEEN -90 "
                                     "AND 90 AND longitude BETWEEN -180 AND 180)") == 0);
    checkFolderHoldsOnlyTheUnchangedInput(folder, path, data + 1, size - 1);
    return 0;
}
