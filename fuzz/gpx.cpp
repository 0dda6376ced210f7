// The GPX reader: the bytes (after a first byte choosing the coordinate
// type and the visibility) are a GPX file in a folder of its own, imported
// into a store in the scratch home. Oracles: a refused file leaves the
// store's items as they were; every stored placemark and route step lies
// at a valid coordinate, and every stored line's points too; reading
// changes neither the file nor its folder.
#include <memory>
#include <string>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/gpx/TRGPXParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRMapPolyline.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

using namespace tervio::fuzz;

namespace {

void gpxFuzzCheckLines(TRUserDataDAO& dao, uint64_t firstNewID) {
    auto rows = dao.sqliteDB()->executeQueryWithArguments(
        "SELECT id FROM t_item WHERE id >= ? AND type IN (3, 10)",
        platform::Array{platform::Value(firstNewID)});
    std::vector<uint64_t> ids;
    while (rows && rows->next())
        ids.push_back(uint64_t(rows->int64ForColumnIndexDefaultValue(0, 0)));
    for (uint64_t id : ids) {
        auto line =
            std::dynamic_pointer_cast<TRMapPolyline>(dao.itemOfIDWithDetail(id, true, nullptr));
        FUZZ_CHECK(line && line->coordinateList() && line->coordinateList()->count() > 0);
        const TRCoordinateList& list = *line->coordinateList();
        for (uint32_t i = 0; i < list.count(); ++i)
            FUZZ_CHECK(TRLocationCoordinateIsValid(list.recordCoordinateAtIndex(i)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    auto dao = importFuzzStore();
    FUZZ_CHECK(dao);
    std::string folder = freshFolder();
    std::string path = folder + "/input.gpx";
    writeScratchFile(path.substr(scratchFolder().size() + 1), data + 1, size - 1);
    platform::Dictionary options;
    KSDictionary::setCoordinateType(options, data[0] % 3);
    KSDictionary::setVisibility(options, (data[0] >> 2) % 3);
    uint64_t before = importFuzzCount(*dao, "SELECT count(*) FROM t_item");
    uint64_t firstNewID = importFuzzCount(*dao, "SELECT coalesce(max(id), 0) + 1 FROM t_item");
    auto parser = TRGPXParser::initWithFilePath(path);
    FUZZ_CHECK(parser);
    KSError error;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    bool imported = parser->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        TRUserCategoryIDUserRoot, options, true, {}, &results, nullptr, &error);
    if (!imported)
        FUZZ_CHECK(importFuzzCount(*dao, "SELECT count(*) FROM t_item") == before);
    FUZZ_CHECK(importFuzzCount(*dao, "SELECT count(*) FROM t_place WHERE NOT (latitude BETWEEN -90 "
                                     "AND 90 AND longitude BETWEEN -180 AND 180)") == 0);
    if (imported)
        gpxFuzzCheckLines(*dao, firstNewID);
    checkFolderHoldsOnlyTheUnchangedInput(folder, path, data + 1, size - 1);
    return 0;
}
