// The item share's "category" answer against plain SQLite and snprintf: a
// folder of 10,000 placemarks answered 50 times through the JSON query (the
// store's reads and the item objects), and the same JSON text made from one
// prepared SQLite statement per answer with snprintf. Both sides read the
// same store file.
//
//   build/bench/bench/bench_WebShareCategoryBench
//   TERVIO_BENCH_ROUNDS=7 TERVIO_BENCH_PLACEMARKS=20000
//   build/bench/bench/bench_WebShareCategoryBench

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "webshare/json/TRWebShareJSONQuery.h"

namespace fs = std::filesystem;

namespace {

// The SQL in writeFolder and the JSON text in answerWithSQLite spell out 10001 themselves, so a
// change here must be made there too.
constexpr uint64_t kFolderID = 10001;
// Placemark i has ID 10002 + i, directly after the folder.
constexpr uint64_t kFirstPlacemarkID = 10002;
constexpr int kAnswersPerPass = 50;

// The folder under the user root and its placemarks, every tenth with a
// photo's image id.
bool writeFolder(const std::string& file, int count) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    // sqlite3_exec stops at the first statement that fails, so `ok` covers both the transaction
    // and the folder row.
    bool ok = sqlite3_exec(db,
                           "BEGIN EXCLUSIVE TRANSACTION; INSERT INTO t_item (id, parent_id, "
                           "order_idx, type, name, insert_date, update_date) VALUES (10001, 1, "
                           "1, 1, 'Wells', 1.7e9, 1.7e9);",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* place = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_item (id, parent_id, order_idx, type, name, image_id, "
                       "show_on_map, display_mode, insert_date, update_date) VALUES (?, 10001, "
                       "?, 2, ?, ?, 1, 5, 1.7e9, 1.7e9)",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) "
                       "VALUES (?, 30, ?, ?, 0)",
                       -1, &place, nullptr);
    // A failed prepare leaves a null statement, so this test keeps the loop from running without
    // both.
    ok = ok && item && place;
    for (int i = 0; ok && i < count; ++i) {
        uint64_t id = kFirstPlacemarkID + uint64_t(i);
        // The quotes are there to be escaped: each title needs two escapes in the JSON, on either
        // side of the comparison.
        std::string name = KSFormat("Well \"%d\"", i);
        sqlite3_bind_int64(item, 1, int64_t(id));
        sqlite3_bind_int64(item, 2, i + 1);
        sqlite3_bind_text(item, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        // Placemark 20 gets image ID 520. The anchor writes a mediaID only where this column is
        // not null.
        UserDataBenchBindOptional(item, 4, i % 10 == 0, 500 + i);
        sqlite3_bind_int64(place, 1, int64_t(id));
        sqlite3_bind_double(place, 2, 52.0 + i * 1e-5);
        sqlite3_bind_double(place, 3, 13.0 + i * 1e-5);
        // The place row is tried only after its item went in, and a failure of either ends the
        // loop.
        ok = sqlite3_step(item) == SQLITE_DONE && sqlite3_step(place) == SQLITE_DONE;
        // Both statements must be reset before the next round can bind new values.
        sqlite3_reset(item);
        sqlite3_reset(place);
    }
    sqlite3_finalize(item);
    sqlite3_finalize(place);
    // `&=` keeps an earlier failure in the result even when the commit itself succeeds.
    ok &= sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Our side: the answers through the JSON query.
void answerWithQuery(int count, benchmark::State& state) {
    size_t length = 0;
    for (int i = 0; i < kAnswersPerPass; ++i) {
        std::string json = TRWebShareJSONQuery::JSONForCategoryOfID(kFolderID);
        length += json.size();
        benchmark::DoNotOptimize(json);
    }
    // A floor to catch empty or cut answers: 10,000 placemarks need at least 10,000 * 50 * 60 =
    // 30,000,000 characters. The anchor's shortest subitem has 90, so a full answer passes easily.
    if (length < size_t(count) * kAnswersPerPass * 60)
        state.SkipWithError("an answer was short");
}

void appendEscapedJSON(std::string& out, const unsigned char* text) {
    // A null text, as SQLite gives for a null column, appends nothing.
    for (; text && *text; ++text) {
        // Unsigned on purpose: the bytes of a multi-byte UTF-8 character are 0x80 or more and are
        // copied as they are, while as signed values they would be negative and fall under the
        // test for control characters.
        unsigned char c = *text;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        // JSON allows a slash with or without the backslash; the escaped form adds a character to
        // the answer for each one.
        case '/':
            out += "\\/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += char(c);
            }
        }
    }
}

// The anchor: the same answer from one prepared statement per part.
std::string answerWithSQLite(sqlite3* db, sqlite3_stmt* children, sqlite3_stmt* row) {
    // Receives only fixed text and numbers, which fit; titles are appended straight to the string,
    // so a long name cannot be cut off.
    char buffer[256];
    std::string json = "{\"item\":";
    sqlite3_bind_int64(row, 1, int64_t(kFolderID));
    uint64_t parentID = 0;
    if (sqlite3_step(row) == SQLITE_ROW) {
        json += "{\"itemID\":10001, \"title\":\"";
        appendEscapedJSON(json, sqlite3_column_text(row, 0));
        json += "\", \"iconRef\":\"/listicon.get?id=10001\", \"type\":\"folder\"}";
        // Must be read before the reset below, after which the row's columns are gone. Without a
        // folder row it stays 0 and the ancestor loop does not run.
        parentID = uint64_t(sqlite3_column_int64(row, 1));
    }
    // The ancestor loop binds this same statement again, which needs the reset.
    sqlite3_reset(row);
    json += ", \"subitems\": [";
    sqlite3_bind_int64(children, 1, int64_t(kFolderID));
    bool first = true;
    while (sqlite3_step(children) == SQLITE_ROW) {
        auto id = uint64_t(sqlite3_column_int64(children, 0));
        // The comma goes in front of every subitem but the first, so none is left over at the end.
        std::snprintf(buffer, sizeof buffer, "%s{\"itemID\":%llu, \"title\":\"", first ? "" : ",",
                      (unsigned long long)id);
        json += buffer;
        appendEscapedJSON(json, sqlite3_column_text(children, 1));
        std::snprintf(buffer, sizeof buffer,
                      "\", \"iconRef\":\"/listicon.get?id=%llu\", "
                      "\"type\":\"place\"",
                      (unsigned long long)id);
        json += buffer;
        // The key is left out altogether when there is no image. The ID is written as a quoted
        // string here, unlike itemID, so 520 becomes "mediaID":"520".
        if (sqlite3_column_type(children, 3) != SQLITE_NULL) {
            std::snprintf(buffer, sizeof buffer, ", \"mediaID\":\"%llu\"",
                          (unsigned long long)sqlite3_column_int64(children, 3));
            json += buffer;
        }
        json += "}";
        first = false;
    }
    sqlite3_reset(children);
    json += "], \"ancestors\": [";
    // The chain up to the user root (the system root above it is left out).
    std::string ancestors;
    // Climbs one parent at a time and stops at 0, at item 20 or at an ID without a row. It ends
    // only if the parent chain has no cycle.
    while (parentID != 0 && parentID != 20) {
        sqlite3_bind_int64(row, 1, int64_t(parentID));
        if (sqlite3_step(row) != SQLITE_ROW) {
            sqlite3_reset(row);
            break;
        }
        std::string one;
        std::snprintf(buffer, sizeof buffer, "{\"itemID\":%llu, \"title\": \"",
                      (unsigned long long)parentID);
        one += buffer;
        appendEscapedJSON(one, sqlite3_column_text(row, 0));
        one += "\"}";
        // Each ancestor is put in front of those found so far, so the list runs from the topmost
        // one down to the folder's direct parent.
        ancestors = ancestors.empty() ? one : one + "," + ancestors;
        parentID = uint64_t(sqlite3_column_int64(row, 1));
        sqlite3_reset(row);
    }
    (void)db;
    return json + ancestors + "]}";
}

void answerWithSQLiteAll(const std::string& file, int count, benchmark::State& state) {
    sqlite3* db = nullptr;
    // The connection is opened and both statements are prepared once per pass, then serve all 50
    // answers; this setup is part of the measured time.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_stmt* children = nullptr;
    sqlite3_stmt* row = nullptr;
    // answerWithSQLite reads these columns by position: 0 is the ID, 1 the name, 3 the image ID.
    sqlite3_prepare_v2(db,
                       "SELECT id, name, type, image_id FROM t_item WHERE parent_id = ? ORDER BY "
                       "order_idx ASC",
                       -1, &children, nullptr);
    sqlite3_prepare_v2(db, "SELECT name, parent_id FROM t_item WHERE id = ?", -1, &row, nullptr);
    size_t length = 0;
    for (int i = 0; i < kAnswersPerPass; ++i) {
        std::string json = answerWithSQLite(db, children, row);
        length += json.size();
        benchmark::DoNotOptimize(json);
    }
    // Finalized before the close, which SQLite refuses while statements remain.
    sqlite3_finalize(children);
    sqlite3_finalize(row);
    sqlite3_close(db);
    // The same floor as on the query's side, so neither can gain by answering less.
    if (length < size_t(count) * kAnswersPerPass * 60)
        state.SkipWithError("an answer was short");
}

} // namespace

int main(int argc, char** argv) {
    std::string home = UserDataBenchMakeHome();
    if (home.empty())
        return 1;
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    int count = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 10000);

    // Opened once to have the store's file in place, since writeFolder opens it without creating
    // it.
    if (!UserDataBenchOpenStore())
        return 1;
    // The DAO is given up before writeFolder starts its exclusive transaction, which cannot begin
    // while another connection holds a lock on the file.
    TRUserDataDAO::destorySharedDAO();
    std::string file = TRUserDataDAO::databaseFilePath();
    if (!writeFolder(file, count)) {
        std::fprintf(stderr, "the folder could not be written\n");
        return 1;
    }
    // Opened again after the rows are committed and kept open, so the query's passes do not pay
    // for an open.
    if (!UserDataBenchOpenStore())
        return 1;

    // The lambdas hold `file` and `count` by reference, which is sound because both live in main
    // until the passes are over.
    RunTwoSidedWholePass(
        "BM_JSONQueryCategory", [&](benchmark::State& s) { answerWithQuery(count, s); },
        "BM_SQLiteSnprintf", [&](benchmark::State& s) { answerWithSQLiteAll(file, count, s); },
        rounds, KSFormat("\"category\" of %d placemarks answered %d times", count, kAnswersPerPass),
        4.0);
    // The store is closed before its folder is deleted. Unlike a cached store, this one is built
    // anew for each run.
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(home);
    return 0;
}
