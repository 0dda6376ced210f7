// A large store against raw SQLite: 1,000,000 placemarks in 10 categories,
// built once and kept as scale-store-<count>/ in the benchmarks' cache
// folder (under the temporary folder, or the one given by --cache DIR or
// TERVIO_BENCH_CACHE),
// then open, one category listed, listed with detail, and a keyword search,
// each side by side with the same rows read by prepared SQLite statements
// (the C API, one connection kept open as the store keeps its own) into
// plain records. With detail the anchor does what the store does besides
// the join: reads the parent's type and visibility once per listing and
// decodes each distinct style text once (nlohmann/json).
//
//   build/bench/bench/bench_UserDataScaleBench
//   TERVIO_BENCH_PLACEMARKS=100000 build/bench/bench/bench_UserDataScaleBench
//   build/bench/bench/bench_UserDataScaleBench --per-item   (also the item-by-item read)
//   build/bench/bench/bench_UserDataScaleBench --cache /var/tmp/bench

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "BenchCacheFolder.h"
#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

// Placemark i goes to category i % kCategories, so this count fixes the share of each category,
// and main's expected count is worked out from it.
constexpr int kCategories = 10;
// Category IDs run from 10001 to 10010. They must stay above 10000, because the condition in
// anchorSearch accepts a parent only with such an ID or with ID 1.
constexpr uint64_t kFirstCategoryID = 10001;
// The first ID after the categories, 10011; placemark i has ID 10011 + i, so the two ranges cannot
// collide whatever the placemark count is.
constexpr uint64_t kFirstPlacemarkID = kFirstCategoryID + kCategories;
// Both sides of the open comparison loop this many times in one pass, so they must share the
// constant for the ratio to mean anything.
constexpr int kOpensPerPass = 20;
// Found anywhere in a name, so with 1,000,000 placemarks it matches 1234, 12340 to 12349 and
// 123400 to 123499: 1 + 10 + 100 = 111 rows.
constexpr const char* kKeyword = "Well 1234";

// A few distinct looks, as imported data has: most rows have none.
const char* styleOfRow(int i) {
    // Static literals, so the pointer handed out stays valid for the whole run; writeStore relies
    // on this when it binds the style without a copy.
    static const char* styles[] = {"{\"232\": 4, \"231\": 1694498815}",
                                   "{\"232\": 2, \"231\": 4278190335}", "{\"231\": 4294901760}"};
    // Rows 0, 5 and 10 take the first, second and third style, row 15 the first again; null means
    // the row has no style.
    return i % 5 == 0 ? styles[(i / 5) % 3] : nullptr;
}

// The store's rows: ten categories under the user root, the placemarks
// spread over them in turn, each with its t_place row, every tenth with a
// time zone.
bool writeStore(const std::string& file, int count) {
    sqlite3* db = nullptr;
    // There is no create flag, so the file must already exist, and the inserts below need its
    // tables to be there too.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "PRAGMA journal_mode = OFF; BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr,
                 nullptr);
    std::string device = kUserDataBenchDeviceID;
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* place = nullptr;
    sqlite3_stmt* zone = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, "
                       "short_name, description, icon_id, icon_color, show_on_map, display_mode, "
                       "indicator_index, remind_distance, style, insert_date, update_date) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 5, 0, 0, ?, ?, ?)",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type, "
                       "altitude, time) VALUES (?, 30, ?, ?, 0, ?, ?)",
                       -1, &place, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (?, 10, ?)",
                       -1, &zone, nullptr);
    // A failed prepare leaves its statement null, so this one test covers all three, and the loops
    // below do not start unless each is ready.
    bool ok = item && place && zone;
    // Binds and runs the shared t_item statement for one row, categories and placemarks alike. The
    // outcome goes into the captured `ok`, which also ends both loops at the first failure.
    auto insertItem = [&](uint64_t id, uint64_t parent, int order, int type,
                          const std::string& name, const char* label, const char* description,
                          int icon, bool colored, const char* style) {
        // Built from the device ID and the item ID, so it is unique as long as the item IDs are.
        std::string guid = KSFormat("D%sL%lu", device, id);
        sqlite3_bind_int64(item, 1, int64_t(id));
        sqlite3_bind_text(item, 2, guid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(item, 3, int64_t(parent));
        sqlite3_bind_int64(item, 4, order);
        sqlite3_bind_int(item, 5, type);
        sqlite3_bind_text(item, 6, name.c_str(), -1, SQLITE_TRANSIENT);
        // A null must be bound explicitly: sqlite3_reset keeps the old bindings, so skipping the
        // call would give this row the previous row's label. The description and the style follow
        // the same rule.
        label ? sqlite3_bind_text(item, 7, label, -1, SQLITE_TRANSIENT)
              : sqlite3_bind_null(item, 7);
        description ? sqlite3_bind_text(item, 8, description, -1, SQLITE_TRANSIENT)
                    : sqlite3_bind_null(item, 8);
        sqlite3_bind_int(item, 9, icon);
        // The remainder is at most 199 (0xC7), so only the lowest byte of the colour value varies.
        UserDataBenchBindOptional(item, 10, colored, 0x50C82800 + order % 200);
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying, which holds only for
        // text that outlives the statement's use, as styleOfRow's literals do. The guid is a local
        // string and is bound with a copy.
        style ? sqlite3_bind_text(item, 11, style, -1, SQLITE_STATIC) : sqlite3_bind_null(item, 11);
        sqlite3_bind_double(item, 12, 1.7e9 + order);
        sqlite3_bind_double(item, 13, 1.7e9 + order);
        ok = ok && sqlite3_step(item) == SQLITE_DONE;
        // The statement has to be reset before the next row, since SQLite refuses new bindings on
        // one that has been stepped and not reset.
        sqlite3_reset(item);
    };
    // Type 1 rows under item 1, with order 1 to 10; they go in before the placemarks that name
    // them as parent.
    for (int c = 0; ok && c < kCategories; ++c)
        insertItem(kFirstCategoryID + c, 1, c + 1, 1, KSFormat("Survey %d", c), nullptr, nullptr, 0,
                   false, nullptr);
    for (int i = 0; ok && i < count; ++i) {
        uint64_t id = kFirstPlacemarkID + uint64_t(i);
        std::string label = KSFormat("W%d", i);
        std::string description = KSFormat("Depth %d m, checked", i % 97);
        // For i = 23 this gives ID 10034 in category 10004 at order 3, icon 10 + 3 = 13, coloured
        // since 23 is odd, and no style since 23 is not a multiple of 5. Orders within a category
        // run from 1 without gaps.
        insertItem(id, kFirstCategoryID + i % kCategories, i / kCategories + 1, 2,
                   KSFormat("Well %d", i), label.c_str(), description.c_str(),
                   i % 3 ? 10 + i % 5 : 0, i % 2, styleOfRow(i));
        sqlite3_bind_int64(place, 1, int64_t(id));
        sqlite3_bind_double(place, 2, 31.0 + i * 1e-6);
        sqlite3_bind_double(place, 3, 121.0 + i * 1e-6);
        // Every fourth placemark has no altitude, so readers meet real nulls here and not just
        // zeros.
        if (i % 4)
            sqlite3_bind_double(place, 4, 10 + i % 300);
        else
            sqlite3_bind_null(place, 4);
        sqlite3_bind_double(place, 5, 1.6e9 + i);
        ok = ok && sqlite3_step(place) == SQLITE_DONE;
        sqlite3_reset(place);
        if (i % 10 == 0) {
            // Seconds, stored as the four raw bytes of the integer: i = 10 gives 3600 * 3 = 10800.
            // anchorListWithDetail copies the same four bytes back, so size and byte order must
            // agree on both ends.
            int32_t offset = 3600 * (i % 7);
            sqlite3_bind_int64(zone, 1, int64_t(id));
            sqlite3_bind_blob(zone, 2, &offset, sizeof offset, SQLITE_TRANSIENT);
            ok = ok && sqlite3_step(zone) == SQLITE_DONE;
            sqlite3_reset(zone);
        }
    }
    // All statements are finalized before the close, because sqlite3_close refuses to close a
    // connection that still has some. Finalizing a null one does nothing, so a failed prepare
    // needs no branch of its own.
    sqlite3_finalize(item);
    sqlite3_finalize(place);
    sqlite3_finalize(zone);
    // Commits only if every insert succeeded; a failed commit also makes the result false, and
    // then the caller leaves out its marker.
    ok = ok && sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The home holding the store, in the cache folder; built when it is not
// complete yet.
bool openCachedStore(const fs::path& home, int count) {
    // The marker file, not the database file, tells that a build was finished. A run stopped
    // halfway leaves no marker, so the next run starts over.
    fs::path done = home / "complete";
    // Set ahead of the branch, so it is in place both when the store is reused and when it is
    // built.
    setenv("TERVIO_HOME", home.c_str(), 1);
    if (fs::exists(done))
        return UserDataBenchOpenStore();
    std::fprintf(stderr, "building the store of %d placemarks in %s\n", count, home.c_str());
    std::error_code ec;
    // With an error code the removal does not throw; create_directories on the next line does if
    // the folder cannot be made.
    fs::remove_all(home, ec);
    fs::create_directories(home);
    // The same ID that writeStore puts into every guid, so the rows and the store agree on the
    // device.
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string(kUserDataBenchDeviceID));
    // writeStore opens the file without creating it, so it has to be called once the file and its
    // tables exist.
    if (!UserDataBenchOpenStoreWithRows(
            [&](const std::string& file) { return writeStore(file, count); }))
        return false;
    // Written last, once the rows are in. Only its presence is tested; the count inside is for a
    // reader, as the folder's name already keeps stores of different sizes apart.
    std::ofstream(done) << count << "\n";
    return true;
}

// What the anchor makes of a row: t_item's columns, and with detail those
// of t_place and the time zone.
struct PlainRow {
    uint64_t id = 0;
    uint64_t parentID = 0;
    uint32_t type = 0;
    std::optional<std::string> name;
    std::optional<std::string> shortName;
    std::optional<std::string> description;
    std::optional<std::string> style;
    uint64_t iconID = 0;
    int64_t iconColor = 0;
    bool showOnMap = false;
    uint32_t displayMode = 0;
    int64_t indicatorIndex = 0;
    int64_t remindDistance = 0;
    uint64_t featureClassID = 0;
    // From here on the fields keep these defaults in a plain listing or search; only
    // anchorListWithDetail fills them.
    uint32_t annotationType = 0;
    double latitude = 0;
    double longitude = 0;
    int32_t coordType = 0;
    double altitude = 0;
    double time = 0;
    double iconScale = 0;
    double iconRotate = 0;
    int64_t labelColor = 0;
    double labelScale = 0;
    int32_t timeZone = 0;
    bool parentIsLayer = false;
    bool parentShown = false;
    // Not owned: it points into the style map local to anchorListWithDetail and is valid only
    // while that map lives. Null when the row has no style.
    const nlohmann::json* styleValues = nullptr;
};

// Keeps null apart from empty text. The copy is needed because SQLite's pointer is good only until
// the statement moves on.
std::optional<std::string> optionalText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text));
}

// The order is a contract with plainItem, which reads these 14 columns by position 0 to 13. A
// column added here shifts the detail columns that start at 14, and every query using the list
// must name the table t.
constexpr const char* kItemColumns =
    "t.id, t.parent_id, t.type, t.name, t.short_name, t.description, t.style, t.icon_id, "
    "t.icon_color, t.show_on_map, t.display_mode, t.indicator_index, t.remind_distance, "
    "t.feature_class_id";

std::shared_ptr<PlainRow> plainItem(sqlite3_stmt* s) {
    auto row = std::make_shared<PlainRow>();
    row->id = uint64_t(sqlite3_column_int64(s, 0));
    row->parentID = uint64_t(sqlite3_column_int64(s, 1));
    row->type = uint32_t(sqlite3_column_int(s, 2));
    row->name = optionalText(s, 3);
    row->shortName = optionalText(s, 4);
    row->description = optionalText(s, 5);
    row->style = optionalText(s, 6);
    row->iconID = uint64_t(sqlite3_column_int64(s, 7));
    // A null colour becomes 4294967295, not -1: the constant is unsigned and is widened to 64
    // bits.
    row->iconColor =
        sqlite3_column_type(s, 8) == SQLITE_NULL ? 0xFFFFFFFF : sqlite3_column_int64(s, 8);
    row->showOnMap = sqlite3_column_int(s, 9) != 0;
    row->displayMode = uint32_t(sqlite3_column_int64(s, 10));
    row->indicatorIndex = sqlite3_column_int64(s, 11);
    row->remindDistance = sqlite3_column_int64(s, 12);
    row->featureClassID = uint64_t(sqlite3_column_int64(s, 13));
    return row;
}

// Runs `sql` with `bind` and makes a record of every row; answers the count.
template <typename Bind, typename Make>
size_t readRows(sqlite3* db, const std::string& sql, Bind bind, Make make) {
    sqlite3_stmt* s = nullptr;
    // A query that cannot be prepared looks like one without rows; the check in `counted` reveals
    // it whenever rows are expected.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        return 0;
    bind(s);
    // The records are held together until the end, as a listing would be, so making and freeing
    // all of them falls within the timed pass.
    std::vector<std::shared_ptr<PlainRow>> rows;
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back(make(s));
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(rows);
    return rows.size();
}

sqlite3* openAnchor() {
    sqlite3* db = nullptr;
    // The path comes from the DAO, so both sides read the same file. The caller owns the
    // connection.
    sqlite3_open_v2(TRUserDataDAO::databaseFilePath().c_str(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    return db;
}

// The anchor's connection for reads, opened once as the store's is.
sqlite3* anchorDB() {
    // First reached by the search in main before any comparison, so opening it is not part of a
    // timed pass. It stays open until the process ends.
    static sqlite3* db = openAnchor();
    return db;
}

size_t anchorList(uint64_t categoryID) {
    sqlite3* db = anchorDB();
    size_t n = readRows(
        db,
        KSFormat("SELECT %s FROM t_item t WHERE t.parent_id = ? ORDER BY t.order_idx ASC",
                 kItemColumns),
        [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, int64_t(categoryID)); }, plainItem);
    return n;
}

// One join: the item rows with their place rows and time zones; the
// parent's type and visibility read once, each distinct style decoded once.
size_t anchorListWithDetail(uint64_t categoryID) {
    sqlite3* db = anchorDB();
    bool parentIsLayer = false;
    bool parentShown = false;
    // The two flags are taken out through the captures; the empty record is returned only because
    // readRows collects one per row. If the category does not exist, both flags stay false.
    readRows(
        db, "SELECT type, show_on_map FROM t_item WHERE id = ?",
        [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, int64_t(categoryID)); },
        [&](sqlite3_stmt* s) {
            parentIsLayer = sqlite3_column_int(s, 0) == int(TRItemTypeGISLayer);
            parentShown = sqlite3_column_int(s, 1) != 0;
            return std::make_shared<PlainRow>();
        });
    // Declared outside the row callback so that one decoded value serves every row with the same
    // text, and so that it outlives the records pointing into it.
    std::unordered_map<std::string, nlohmann::json> styles;
    // The inner join drops items without a place row, while the left join keeps those without a
    // time zone, whose value is then null.
    std::string sql = KSFormat(
        "SELECT %s, p.type, p.latitude, p.longitude, p.coord_type, p.altitude, p.time, "
        "p.icon_scale, p.icon_rotate, p.label_color, p.label_scale, z.value FROM t_item t JOIN "
        "t_place p ON p.item_id = t.id LEFT JOIN t_property_lkp z ON z.item_id = t.id AND "
        "z.property_id = 10 WHERE t.parent_id = ? ORDER BY t.order_idx ASC",
        kItemColumns);
    size_t n = readRows(
        db, sql, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, int64_t(categoryID)); },
        [&](sqlite3_stmt* s) {
            auto row = plainItem(s);
            // Positions go on from 14, right after the columns of kItemColumns.
            row->annotationType = uint32_t(sqlite3_column_int(s, 14));
            row->latitude = sqlite3_column_double(s, 15);
            row->longitude = sqlite3_column_double(s, 16);
            row->coordType = sqlite3_column_int(s, 17);
            // A null altitude becomes -100000, which keeps it apart from a real height of 0.
            row->altitude =
                sqlite3_column_type(s, 18) == SQLITE_NULL ? -100000 : sqlite3_column_double(s, 18);
            row->time = sqlite3_column_double(s, 19);
            row->iconScale = sqlite3_column_double(s, 20);
            row->iconRotate = sqlite3_column_double(s, 21);
            row->labelColor = sqlite3_column_int64(s, 22);
            row->labelScale = sqlite3_column_double(s, 23);
            // A null value has 0 bytes, so a row without a time zone keeps 0, and so does one
            // whose blob is of another size.
            if (sqlite3_column_bytes(s, 24) == sizeof(int32_t))
                std::memcpy(&row->timeZone, sqlite3_column_blob(s, 24), sizeof(int32_t));
            row->parentIsLayer = parentIsLayer;
            row->parentShown = parentShown;
            if (row->style) {
                // Parsing with exceptions turned off gives a discarded value for unreadable text,
                // and that is cached like any other. The address stored below stays valid as the
                // map grows, because unordered_map does not move its elements when it rehashes.
                auto decoded = styles.find(*row->style);
                if (decoded == styles.end())
                    decoded = styles
                                  .emplace(*row->style,
                                           nlohmann::json::parse(*row->style, nullptr, false))
                                  .first;
                row->styleValues = &decoded->second;
            }
            return row;
        });
    return n;
}

size_t anchorSearch() {
    sqlite3* db = anchorDB();
    // The self join tests the parent's type and ID for each match. The doubled backslash reaches
    // SQL as a single one, the escape character for LIKE.
    std::string sql = KSFormat(
        "SELECT %s FROM t_item t, t_item p WHERE t.parent_id = p.id AND p.type IN (1,6,20,42,50,"
        "70,2001) AND t.name LIKE ? ESCAPE '\\' AND (p.id > 10000 OR p.id IN (1)) AND t.type NOT "
        "IN (21,22,1001,2002)",
        kItemColumns);
    // Gives %Well 1234%. The keyword has no percent sign, underscore or backslash, so it goes in
    // unescaped; another keyword might need escaping.
    std::string pattern = KSFormat("%%%s%%", kKeyword);
    size_t n = readRows(
        db, sql,
        [&](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, pattern.c_str(), -1, SQLITE_TRANSIENT); },
        plainItem);
    return n;
}

size_t storeList(uint64_t categoryID, bool detail) {
    size_t n = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        auto items = dao.subitemsOfItemIDShouldBeTypesWithDetail(categoryID, {}, detail);
        // A null result counts as 0 rows, which `counted` then reports as a mismatch.
        n = items ? items->size() : 0;
        benchmark::DoNotOptimize(items);
    });
    return n;
}

// The listing as it was read before batches: each row mapped with its
// detail by itself (the per-item read), for the ratio the batches replace.
size_t storeListPerItem(uint64_t categoryID) {
    size_t n = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        TRUserDataDAO::ItemList items;
        auto rs = dao.sqliteDB()->executeQuery(
            "SELECT * FROM t_item WHERE parent_id = ? ORDER BY order_idx ASC", categoryID);
        // A row that yields no item is left out, so the total falls short and the pass is reported
        // instead of passing for a faster one.
        while (rs && rs->next())
            if (auto item = dao.itemFromRecordSetWithDetail(*rs, true))
                items.push_back(std::move(item));
        n = items.size();
        benchmark::DoNotOptimize(items);
    });
    return n;
}

size_t storeSearch() {
    size_t n = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        auto items = dao.itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
            kKeyword, 0, 0, false, false);
        n = items.size();
        benchmark::DoNotOptimize(items);
    });
    return n;
}

// A pass whose count must equal `expected`.
std::function<void(benchmark::State&)> counted(std::function<size_t()> pass, size_t expected) {
    // The pass and the number are captured by value, since the returned function outlives this
    // call. A wrong count marks the run as an error, so a side cannot win by reading fewer rows.
    return [pass, expected](benchmark::State& state) {
        size_t n = pass();
        if (n != expected)
            state.SkipWithError(KSFormat("%lu rows, not %lu", n, expected).c_str());
    };
}

// One comparison; the registrations are cleared so the next runs alone.
void compare(const std::string& ours, const std::function<void(benchmark::State&)>& oursPass,
             const std::string& anchor, const std::function<void(benchmark::State&)>& anchorPass,
             int rounds, const std::string& heading, double goal) {
    RunTwoSidedWholePass(ours, oursPass, anchor, anchorPass, rounds, heading, goal);
    benchmark::ClearRegisteredBenchmarks();
}

} // namespace

int main(int argc, char** argv) {
    // Takes the benchmark library's own flags out of the arguments before the program looks for
    // its own.
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    int count = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 1000000);
    if (!openCachedStore(BenchCacheFolder(argc, argv, KSFormat("scale-store-%d", count)), count))
        return 1;
    // Category 10004, which holds the placemarks with i % 10 == 3.
    uint64_t category = kFirstCategoryID + 3;
    // The remainder gives one more row to the first categories: 25 placemarks make 2 + 1 = 3 here
    // (3, 13 and 23), 13 make 1 + 0 = 1.
    size_t perCategory = size_t(count / kCategories + (3 < count % kCategories));
    // The anchor's own result becomes the expected count for both search passes, so they are
    // checked for agreement, not against a fixed number. The call also opens the anchor's
    // connection.
    size_t found = anchorSearch();
    std::printf("category of %zu placemarks, %zu found by \"%s\"\n", perCategory, found, kKeyword);

    compare(
        "BM_StoreOpen",
        [](benchmark::State& s) {
            for (int i = 0; i < kOpensPerPass; ++i) {
                // Dropping the shared DAO first makes each round a new open. The last round leaves
                // the store open for the comparisons that follow.
                TRUserDataDAO::destorySharedDAO();
                if (!UserDataBenchOpenStore())
                    s.SkipWithError("no store");
            }
        },
        "BM_SQLiteOpen",
        [](benchmark::State&) {
            for (int i = 0; i < kOpensPerPass; ++i) {
                // A connection of its own, not the one from anchorDB, which must stay open for the
                // later passes.
                sqlite3* db = openAnchor();
                sqlite3_stmt* s = nullptr;
                // Opening alone does not read the file, since SQLite puts that off until the first
                // statement; this small query makes it load the schema.
                sqlite3_prepare_v2(db, "SELECT count(1) FROM t_item WHERE id = 1", -1, &s, nullptr);
                sqlite3_step(s);
                sqlite3_finalize(s);
                sqlite3_close(db);
            }
        },
        rounds, KSFormat("%d opens of the store of %d placemarks", kOpensPerPass, count), 0);
    compare("BM_StoreList", counted([&] { return storeList(category, false); }, perCategory),
            "BM_SQLiteList", counted([&] { return anchorList(category); }, perCategory), rounds,
            KSFormat("one category of %zu placemarks listed", perCategory), 1.5);
    compare("BM_StoreListWithDetail",
            counted([&] { return storeList(category, true); }, perCategory), "BM_SQLiteJoin",
            counted([&] { return anchorListWithDetail(category); }, perCategory), rounds,
            KSFormat("one category of %zu placemarks listed with detail", perCategory), 2.0);
    // Reuses the name BM_SQLiteJoin, which works because `compare` clears the registrations after
    // each pair.
    if (BenchHasFlag(argc, argv, "--per-item"))
        compare(
            "BM_StorePerItemDetail",
            counted([&] { return storeListPerItem(category); }, perCategory), "BM_SQLiteJoin",
            counted([&] { return anchorListWithDetail(category); }, perCategory), rounds,
            KSFormat("one category of %zu placemarks read item by item with detail", perCategory),
            2.0);
    compare("BM_StoreSearch", counted(storeSearch, found), "BM_SQLiteSearch",
            counted(anchorSearch, found), rounds,
            KSFormat("keyword search over %d placemarks", count), 1.5);
    // Only the connection is given up; the store's folder stays for the next run.
    TRUserDataDAO::destorySharedDAO();
    return 0;
}
