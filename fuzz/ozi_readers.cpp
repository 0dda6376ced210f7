// The OziExplorer readers: the first byte chooses the reader (waypoint,
// event, track, point, route), the text encoding and the visibility; the
// other bytes are the file, in a folder of its own, imported into a store
// in the scratch home. Oracles: a record line splits into one field more
// than it has commas whatever the encoding; a refused file leaves the
// store's items as they were; every stored place lies on the globe; reading
// changes neither the file nor its folder.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/ozi/TROziExplorerReaders.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

using namespace tervio::fuzz;

namespace {

std::shared_ptr<TROziExplorerFileDAO> oziFuzzReader(uint8_t choice, const std::string& path) {
    switch (choice % 5) {
    case 0:
        return TROziExplorerWaypointFileDAO::initWithFilePath(path);
    case 1:
        return TROziExplorerEventFileDAO::initWithFilePath(path);
    case 2:
        return TROziExplorerTrackFileDAO::initWithFilePath(path);
    case 3:
        return TROziExplorerPointFileDAO::initWithFilePath(path);
    default:
        return TROziExplorerRouteFileDAO::initWithFilePath(path);
    }
}

constexpr KSStringEncoding kOziFuzzEncodings[] = {
    KSUTF8StringEncoding, KSWindowsCP1252StringEncoding, KSGB18030StringEncoding,
    KSShiftJISStringEncoding};

void oziFuzzCheckFields(std::string_view bytes, KSStringEncoding encoding) {
    std::string_view line = bytes.substr(0, std::min<size_t>(bytes.find('\n'), 4096));
    auto fields = TROziExplorerFileDAO::fieldsOfRecordLineWithEncoding(line, encoding);
    FUZZ_CHECK(fields.size() == size_t(std::count(line.begin(), line.end(), ',')) + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    auto dao = importFuzzStore();
    FUZZ_CHECK(dao);
    uint8_t choice = data[0];
    KSStringEncoding encoding = kOziFuzzEncodings[(choice / 5) % 4];
    oziFuzzCheckFields(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                       encoding);

    std::string folder = freshFolder();
    std::string path = folder + "/input.txt";
    writeScratchFile(path.substr(scratchFolder().size() + 1), data + 1, size - 1);
    platform::Dictionary options;
    KSDictionary::setCoordinateType(options, 0);
    KSDictionary::setVisibility(options, (choice / 20) % 2);
    KSDictionary::setTextFileEncoding(options, encoding);
    uint64_t before = importFuzzCount(*dao, "SELECT count(*) FROM t_item");
    KSError error;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    bool imported = oziFuzzReader(choice, path)
                        ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                            TRUserCategoryIDUserRoot, options, true, {}, &results, nullptr, &error);
    if (!imported)
        FUZZ_CHECK_TEXT(
            KSFormat("%llu items, %@", (unsigned long long)before, error),
            KSFormat("%llu items, %@",
                     (unsigned long long)importFuzzCount(*dao, "SELECT count(*) FROM t_item"),
                     error));
    FUZZ_CHECK(importFuzzCount(*dao, "SELECT count(*) FROM t_place WHERE NOT (latitude BETWEEN -90 "
                                     "AND 90 AND longitude BETWEEN -180 AND 180)") == 0);
    checkFolderHoldsOnlyTheUnchangedInput(folder, path, data + 1, size - 1);
    return 0;
}
