// Rows of an item database (which packages bring from outside) read by the
// store's row readers: any value of any SQLite type in any column. The
// input is a list of fields, one per column in order, each a type byte
// (0 NULL, 1 integer, 2 real, 3 text, else blob) and a length byte before
// its bytes. Oracle: nothing crashes, and server parts join back to the
// column's text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzRowFields.h"
#include "FuzzSupport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

const char* const kColumns[] = {
    "type",
    "id",
    "parent_id",
    "name",
    "description",
    "short_name",
    "icon_color",
    "show_on_map",
    "feature_class_id",
    "display_mode",
    "indicator_index",
    "remind_distance",
    "icon_id",
    "shortcut_id",
    "subtype",
    "guid",
    "file_type",
    "key",
    "hotspot_x",
    "hotspot_y",
    "hotspot_xunits",
    "hotspot_yunits",
    "markup",
    "reference_id",
    "value_type",
    "options",
    "bounding",
    "server_parts",
};
constexpr size_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

KSSqliteDatabase& rowsDatabase() {
    static KSSqliteDatabase* db = [] {
        auto* made = new KSSqliteDatabase(std::nullopt);
        made->open();
        std::string create = "CREATE TABLE rows (";
        for (size_t i = 0; i < kColumnCount; ++i)
            create += std::string(i ? ", " : "") + kColumns[i];
        made->executeUpdate(create + ")");
        return made;
    }();
    return *db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tervio::fuzz::scratchFolder(); // the program's home
    platform::Array values;
    size_t at = 0;
    for (size_t column = 0; column < kColumnCount; ++column)
        values.push_back(tervio::fuzz::nextRowField(data, size, at));
    KSSqliteDatabase& db = rowsDatabase();
    db.executeUpdate("DELETE FROM rows");
    std::string insert = "INSERT INTO rows VALUES (?";
    for (size_t i = 1; i < kColumnCount; ++i)
        insert += ", ?";
    FUZZ_CHECK(db.executeUpdateWithArguments(insert + ")", values));

    auto rs = db.executeQuery("SELECT * FROM rows");
    FUZZ_CHECK(rs && rs->next());
    TRUserDataDAO dao;
    dao.itemFromRecordSetWithDetail(*rs, at % 2 == 0);
    KSSqliteResultSetExt::userImage(*rs);
    KSSqliteResultSetExt::propertyItem(*rs);
    KSSqliteResultSetExt::coordinateRegionWithTypeForColumn(*rs, "bounding");
    auto parts = KSSqliteResultSetExt::serverPartsForColumn(*rs, "server_parts");
    if (parts) {
        std::string joined;
        for (size_t i = 0; i < parts->size(); ++i)
            joined += (i ? "," : "") + (*parts)[i];
        std::optional<std::string> text = rs->stringForColumn("server_parts");
        FUZZ_CHECK(text);
        FUZZ_CHECK_TEXT(joined, *text);
    }
    rs->close();
    return 0;
}
