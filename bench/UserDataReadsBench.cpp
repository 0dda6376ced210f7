// Item reads against plain SQLite: 100,000 placemarks read one by one with
// itemOfIDWithDetail inside one query runner of the shared store, and the
// same t_item and t_place columns read with prepared SQLite statements
// (the C API, one connection). Both sides read the same store file.
//
//   build/bench/bench/bench_UserDataReadsBench
//   TERVIO_BENCH_ROUNDS=7 TERVIO_BENCH_PLACEMARKS=20000 build/bench/bench/bench_UserDataReadsBench

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

// Fills a fresh store file with numbered placemarks, then times two ways of reading them back by
// id and compares the medians. writePlacemarks adds the rows while the shared store is closed;
// main then has it reopened, and both readers use that one file. No list of ids is passed around:
// writer and readers each work them out as kFirstID plus an index below the same count. Each
// reader counts what it got and marks its run as failed when rows are missing, so a pass over
// absent rows is not taken for a fast one.
constexpr const char* kDeviceID = kUserDataBenchDeviceID;
constexpr uint64_t kFirstID = 10001;

// What the anchor makes of one placemark's rows.
struct PlainPlacemark {
    // Stays 0 when the t_item row is not found, which readWithSQLite relies on to notice the gap,
    // as real ids start at 10001.
    uint64_t id = 0;
    uint64_t parentID = 0;
    std::string name;
    // Empty optional for SQL NULL, which keeps it apart from a stored empty text.
    std::optional<std::string> shortName;
    std::optional<std::string> description;
    uint64_t iconID = 0;
    // Signed 64 bits wide, so the 0xFFFFFFFF used for a NULL colour stays 4294967295 and does not
    // turn into -1.
    int64_t iconColor = 0;
    bool showOnMap = false;
    uint32_t displayMode = 0;
    int64_t indicatorIndex = 0;
    int64_t remindDistance = 0;
    uint64_t featureClassID = 0;
    uint32_t annotationType = 0;
    double latitude = 0;
    double longitude = 0;
    int32_t coordType = 0;
    // Holds -100000 when the column is NULL.
    double altitude = 0;
    double time = 0;
    double iconScale = 0;
    double iconRotate = 0;
    int64_t labelColor = 0;
    double labelScale = 0;
};

// The store file: placemarks under the user root, each with its t_place row.
bool writePlacemarks(const std::string& file, int count) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    // One transaction around all the rows spares a commit for each insert. It needs the file to
    // itself, hence the shared store being closed at this point.
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* place = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, "
                       "short_name, description, icon_id, icon_color, show_on_map, display_mode, "
                       "remind_distance, insert_date, update_date) VALUES (?, ?, 1, ?, 2, ?, ?, "
                       "?, ?, ?, 1, 5, 0, ?, ?)",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type, "
                       "altitude, time) VALUES (?, 30, ?, ?, 0, ?, ?)",
                       -1, &place, nullptr);
    // A failed prepare leaves its statement null, so this one test covers both. The loop is then
    // skipped, and finalizing a null statement does nothing.
    bool ok = item && place;
    for (int i = 0; ok && i < count; ++i) {
        uint64_t id = kFirstID + uint64_t(i);
        // For i = 0 the id is 10001 and the guid is "D7L10001".
        std::string guid = KSFormat("D%sL%lu", kDeviceID, id);
        std::string name = KSFormat("Well %d", i);
        std::string label = KSFormat("W%d", i);
        std::string description = KSFormat("Depth %d m, checked", i % 97);
        sqlite3_bind_int64(item, 1, int64_t(id));
        // SQLITE_TRANSIENT makes SQLite copy the text. The strings end with this turn of the loop,
        // while a binding stays in the statement even after a reset.
        sqlite3_bind_text(item, 2, guid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(item, 3, i + 1);
        sqlite3_bind_text(item, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(item, 5, label.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(item, 6, description.c_str(), -1, SQLITE_TRANSIENT);
        // Every third placemark gets icon 0, the others 10 to 14: i = 1 gives 11, i = 3 gives 0, i
        // = 5 gives 10.
        sqlite3_bind_int64(item, 7, i % 3 ? 10 + i % 5 : 0);
        // Odd rows get a colour, even ones NULL, so the readers meet both cases. The NULL has to
        // be bound explicitly, or the colour of the row before would still be in place.
        if (i % 2)
            sqlite3_bind_int64(item, 8, 0x50C82800 + i % 200);
        else
            sqlite3_bind_null(item, 8);
        sqlite3_bind_double(item, 9, 1.7e9 + i);
        sqlite3_bind_double(item, 10, 1.7e9 + i);
        sqlite3_bind_int64(place, 1, int64_t(id));
        sqlite3_bind_double(place, 2, 31.0 + i * 1e-5);
        sqlite3_bind_double(place, 3, 121.0 + i * 1e-5);
        // Every fourth altitude is NULL, the others run from 10 to 309: i = 1 gives 11, i = 4
        // gives NULL.
        if (i % 4)
            sqlite3_bind_double(place, 4, 10 + i % 300);
        else
            sqlite3_bind_null(place, 4);
        sqlite3_bind_double(place, 5, 1.6e9 + i);
        // The t_place row is tried only when its t_item row went in, and the first failure ends
        // the loop.
        ok = sqlite3_step(item) == SQLITE_DONE && sqlite3_step(place) == SQLITE_DONE;
        // A statement that has been stepped must be reset before it takes new bindings.
        sqlite3_reset(item);
        sqlite3_reset(place);
    }
    sqlite3_finalize(item);
    sqlite3_finalize(place);
    // Combined with &=, so an earlier failed insert still answers false even when the commit
    // succeeds.
    ok &= sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Our side: every placemark read with its detail inside one query runner.
void readWithStore(int count, benchmark::State& state) {
    // Also catches a block that never ran: the count stays 0, and the expected count is at least
    // 1.
    uint64_t read = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (int i = 0; i < count; ++i) {
            KSError error;
            auto item = dao.itemOfIDWithDetail(kFirstID + uint64_t(i), true, &error);
            read += item != nullptr;
            // Keeps the compiler from dropping the result as unused.
            benchmark::DoNotOptimize(item);
        }
    });
    if (read != uint64_t(count))
        state.SkipWithError("a placemark was not read");
}

// Copies the column's text, as SQLite's pointer is only good until the statement is stepped, reset
// or finalized. NULL gives nullopt, an empty text an empty string.
std::optional<std::string> optionalText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text));
}

// The anchor: the same columns of both rows with two prepared statements.
void readWithSQLite(const std::string& file, int count, benchmark::State& state) {
    // Opening the connection and preparing both statements happen in every pass and count towards
    // its time, spread over all the rows read.
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* place = nullptr;
    // The column numbers used below follow the order of this list from 0, so a column added in the
    // middle shifts all those after it.
    sqlite3_prepare_v2(db,
                       "SELECT id, parent_id, name, short_name, description, icon_id, icon_color, "
                       "show_on_map, display_mode, indicator_index, remind_distance, "
                       "feature_class_id FROM t_item WHERE id = ?",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT type, latitude, longitude, coord_type, altitude, time, icon_scale, "
                       "icon_rotate, label_color, label_scale FROM t_place WHERE item_id = ?",
                       -1, &place, nullptr);
    uint64_t read = 0;
    for (int i = 0; i < count; ++i) {
        // A new heap object for each placemark, so the anchor pays for an allocation per item too.
        auto placemark = std::make_shared<PlainPlacemark>();
        uint64_t id = kFirstID + uint64_t(i);
        sqlite3_bind_int64(item, 1, int64_t(id));
        if (sqlite3_step(item) == SQLITE_ROW) {
            placemark->id = uint64_t(sqlite3_column_int64(item, 0));
            placemark->parentID = uint64_t(sqlite3_column_int64(item, 1));
            placemark->name = optionalText(item, 2).value_or("");
            placemark->shortName = optionalText(item, 3);
            placemark->description = optionalText(item, 4);
            placemark->iconID = uint64_t(sqlite3_column_int64(item, 5));
            placemark->iconColor = sqlite3_column_type(item, 6) == SQLITE_NULL
                                       ? 0xFFFFFFFF
                                       : sqlite3_column_int64(item, 6);
            placemark->showOnMap = sqlite3_column_int(item, 7) != 0;
            placemark->displayMode = uint32_t(sqlite3_column_int64(item, 8));
            // writePlacemarks does not set indicator_index or feature_class_id, so these reads see
            // what the schema puts there; a NULL would read as 0.
            placemark->indicatorIndex = sqlite3_column_int64(item, 9);
            placemark->remindDistance = sqlite3_column_int64(item, 10);
            placemark->featureClassID = uint64_t(sqlite3_column_int64(item, 11));
        }
        sqlite3_reset(item);
        sqlite3_bind_int64(place, 1, int64_t(id));
        if (sqlite3_step(place) == SQLITE_ROW) {
            placemark->annotationType = uint32_t(sqlite3_column_int(place, 0));
            placemark->latitude = sqlite3_column_double(place, 1);
            placemark->longitude = sqlite3_column_double(place, 2);
            placemark->coordType = sqlite3_column_int(place, 3);
            // The type is asked first because sqlite3_column_double answers 0 for NULL, which
            // could not be told from a real altitude of 0.
            placemark->altitude = sqlite3_column_type(place, 4) == SQLITE_NULL
                                      ? -100000
                                      : sqlite3_column_double(place, 4);
            placemark->time = sqlite3_column_double(place, 5);
            placemark->iconScale = sqlite3_column_double(place, 6);
            placemark->iconRotate = sqlite3_column_double(place, 7);
            placemark->labelColor = sqlite3_column_int64(place, 8);
            placemark->labelScale = sqlite3_column_double(place, 9);
            // Counts only when both rows were found: this line needs the t_place row, and without
            // the t_item row the id is still 0.
            read += placemark->id == id;
        }
        // Without the resets the next bind would be refused, as the statement still stands on its
        // row.
        sqlite3_reset(place);
        benchmark::DoNotOptimize(placemark);
    }
    // Statements go before the connection, since sqlite3_close refuses to close while any is left.
    sqlite3_finalize(item);
    sqlite3_finalize(place);
    sqlite3_close(db);
    if (read != uint64_t(count))
        state.SkipWithError("a placemark was not read");
}

} // namespace

int main(int argc, char** argv) {
    // The store lives in a home of the benchmark's own.
    std::string home = UserDataBenchMakeHome();
    if (home.empty())
        return 1;

    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    // One count serves the writer and both readers. A variable that is not a number, or is below
    // 1, gives 1.
    int count = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 100000);

    // The rows are written once, before any timing. The callback runs between the closing and the
    // reopening of the shared store.
    if (!UserDataBenchOpenStoreWithRows(
            [&](const std::string& file) { return writePlacemarks(file, count); }))
        return 1;
    std::string file = TRUserDataDAO::databaseFilePath();

    // The lambdas hold count and file by reference, so both must live until the rounds are done.
    std::vector<BenchSide> sides = {
        {"BM_StoreItemReads",
         [&](benchmark::State& s) {
             // One iteration is a whole pass over all the placemarks, not a single read.
             for (auto _ : s)
                 readWithStore(count, s);
         }},
        {"BM_SQLitePrepared",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 readWithSQLite(file, count, s);
         }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    PrintWholePassRatio(medians,
                        KSFormat("%d placemarks read one by one with their detail rows", count),
                        rounds, "BM_StoreItemReads", "BM_SQLitePrepared", 3.0);
    // The store is closed before the folder with its database file is removed.
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(home);
    return 0;
}
