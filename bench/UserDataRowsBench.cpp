// The item row writers against plain SQLite: 100,000 placemarks written
// with the main-data writer inside one update runner of the shared store,
// and the same t_item rows inserted with the SQLite C API (one prepared
// statement, one transaction). Both sides start each round from a copy of
// the same fresh store file.
//
//   build/bench/bench/bench_UserDataRowsBench
//   TERVIO_BENCH_ROUNDS=7 TERVIO_BENCH_PLACEMARKS=20000 build/bench/bench/bench_UserDataRowsBench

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

// Times writing the same placemarks into t_item through the store and through a bare prepared
// statement, then checks that both files ended up with equal rows. makeScene builds each placemark
// together with the column values the anchor binds, so the two lists match index by index. Every
// pass first replaces its side's database file with a copy of the template, as inserting the same
// ids again needs a table without them. The files left by the last round are what sameRows
// compares, and its answer sets the exit status.
constexpr const char* kDeviceID = kUserDataBenchDeviceID;
// Both sides put every row under this parent, so order indexes 1, 2, 3 and so on do not repeat
// within it.
constexpr uint64_t kParentID = 1;

// One t_item row as the anchor binds it, worked out before the rounds.
struct Row {
    // makeScene fills the fields by position, so their order here must match the list there.
    uint64_t id;
    std::string guid;
    int64_t order;
    std::string name;
    std::string shortName;
    std::string description;
    uint64_t iconID;
    // A colour with alpha 255 is written as NULL by the anchor.
    KSColor iconColor;
    bool showOnMap;
    uint32_t displayMode;
    double remind;
    // Used for both the insert date and the update date.
    double date;
};

struct Scene {
    // placemarks[i] and rows[i] describe the same item. The objects are reused in every round.
    std::vector<std::shared_ptr<TRUserPlacemark>> placemarks;
    std::vector<Row> rows;
    std::string templateFile; // a fresh store file with schema and fixed categories
};

Scene makeScene(int count) {
    Scene scene;
    for (int i = 0; i < count; ++i) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        uint64_t id = 10001 + uint64_t(i);
        placemark->setTitle(KSFormat("Well %d", i));
        placemark->setSubtitle(KSFormat("Depth %d m, checked", i % 97));
        placemark->setLabelText(KSFormat("W%d", i));
        // Every third placemark gets icon 0, the others 10 to 14: i = 4 gives 14, i = 6 gives 0.
        placemark->setMapIconID(i % 3 ? 10 + uint64_t(i % 5) : 0);
        // The cast wraps at 256, so i = 257 gives 1. Even rows carry KSColorNone.
        placemark->setIconColorAndAlpha(i % 2 ? KSColorMake(uint8_t(i), 40, 200, 80) : KSColorNone);
        placemark->setShowOnMap(i % 4 != 0);
        placemark->setDisplayMode(5);
        // Only every tenth placemark has a remind range, 100; the rest have 0.
        placemark->setRemindRangeInMeter(i % 10 ? 0 : 100);
        scene.placemarks.push_back(placemark);
        // Values are read back from the placemark, so the anchor binds what the object really
        // holds after its setters. Label text goes to short_name and subtitle to description. The
        // guid, "D7L10001" for the first, is never handed to the store, so sameRows also checks
        // the one the store makes.
        Row row{id,
                KSFormat("D%sL%lu", kDeviceID, id),
                int64_t(i + 1),
                *placemark->title(),
                *placemark->labelText(),
                *placemark->subtitle(),
                placemark->mapIconID(),
                placemark->iconColorAndAlpha(),
                placemark->isShowOnMap(),
                placemark->displayMode(),
                double(placemark->remindRangeInMeter()),
                1.7e9 + i};
        scene.rows.push_back(std::move(row));
    }
    return scene;
}

void copyTemplate(const Scene& scene, const std::string& to) {
    // A journal left beside the old file could be taken by SQLite for an interrupted transaction
    // and rolled back into the new copy. Removing one that does not exist is no error.
    fs::remove(to + "-journal");
    fs::copy_file(scene.templateFile, to, fs::copy_options::overwrite_existing);
}

// Our side: the shared store on a copy of the template, the writer for every
// placemark inside one update runner. Ids and order indexes are given, as
// the conversion of an older store gives them.
void writeWithStore(const Scene& scene, benchmark::State& state) {
    // Closing, copying, opening and setting ids are kept out of the measured time.
    state.PauseTiming();
    // The store must let go of its file before that file is replaced.
    TRUserDataDAO::destorySharedDAO();
    copyTemplate(scene, TRUserDataDAO::databaseFilePath());
    KSError error;
    if (!TRUserDataDAO::buildSharedDAO(&error)) {
        state.SkipWithError(error.description().c_str());
        return;
    }
    // The writer call has no id argument, so the id travels in the placemark and is set again
    // before each pass.
    for (size_t i = 0; i < scene.placemarks.size(); ++i)
        scene.placemarks[i]->setItemID(scene.rows[i].id);
    state.ResumeTiming();
    // The clock runs until updateWithBlock returns, not just until the last row is handed over. A
    // false from the block ends the pass at the first row that fails.
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        for (size_t i = 0; i < scene.placemarks.size(); ++i) {
            const Row& row = scene.rows[i];
            if (!dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
                    scene.placemarks[i], kParentID, row.order, row.date, row.date, e))
                return false;
        }
        return true;
    });
    state.PauseTiming();
    if (!ok)
        state.SkipWithError(error.description().c_str());
    // Closed here, untimed, so the file is free for the next copy and for sameRows.
    TRUserDataDAO::destorySharedDAO();
    // The timer has to be running again when the iteration ends, because the benchmark loop stops
    // it itself after the last one.
    state.ResumeTiming();
}

// The anchor: the same rows with one prepared statement in one transaction.
void insertWithSQLite(const Scene& scene, const std::string& file, benchmark::State& state) {
    // Only the copying is untimed here. Opening, preparing, committing and closing all count for
    // the anchor.
    state.PauseTiming();
    copyTemplate(scene, file);
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // The 17 columns are the ones sameRows reads back; a column added here belongs in its list
    // too.
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_item (id, guid, parent_id, order_idx, shortcut_id, type, "
                       "name, short_name, description, icon_id, icon_color, show_on_map, "
                       "display_mode, subtype, remind_distance, insert_date, update_date) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    bool ok = true;
    for (const Row& row : scene.rows) {
        sqlite3_bind_int64(insert, 1, int64_t(row.id));
        // SQLITE_STATIC lets SQLite use the string without copying it. That holds because the rows
        // belong to the scene, which outlives the statement and is not changed meanwhile.
        sqlite3_bind_text(insert, 2, row.guid.c_str(), int(row.guid.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, int64_t(kParentID));
        sqlite3_bind_int64(insert, 4, row.order);
        sqlite3_bind_null(insert, 5);
        sqlite3_bind_int64(insert, 6, 2);
        sqlite3_bind_text(insert, 7, row.name.c_str(), int(row.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 8, row.shortName.c_str(), int(row.shortName.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(insert, 9, row.description.c_str(), int(row.description.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(insert, 10, int64_t(row.iconID));
        // Alpha 0 to 254 stores the colour, 255 stores NULL.
        UserDataBenchBindOptional(insert, 11, KSColorAlphaByte(row.iconColor) <= 254,
                                  row.iconColor);
        sqlite3_bind_int64(insert, 12, row.showOnMap);
        sqlite3_bind_int64(insert, 13, row.displayMode);
        sqlite3_bind_null(insert, 14);
        // Bound as a real number. The kind of number matters, because quote() in sameRows writes
        // 100.0 and 100 differently.
        sqlite3_bind_double(insert, 15, row.remind);
        sqlite3_bind_double(insert, 16, row.date);
        sqlite3_bind_double(insert, 17, row.date);
        // A failed row does not stop the loop, but it marks the whole pass as failed.
        ok &= sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok &= sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok)
        state.SkipWithError("SQLite insert failed");
}

// Both sides must leave the same rows: compared once, outside the rounds.
bool sameRows(const std::string& ours, const std::string& anchor) {
    // Turns t_item into one text, a line per row. Sorting by id makes the order of insertion
    // irrelevant, and quote() turns NULL into the word NULL, so no column comes back as a null
    // pointer and a stored text 'NULL' still looks different.
    auto dump = [](const std::string& file) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT quote(id), quote(guid), quote(parent_id), quote(order_idx), "
                           "quote(shortcut_id), quote(type), quote(name), quote(short_name), "
                           "quote(description), quote(icon_id), quote(icon_color), "
                           "quote(show_on_map), quote(display_mode), quote(subtype), "
                           "quote(remind_distance), quote(insert_date), quote(update_date) "
                           "FROM t_item ORDER BY id",
                           -1, &select, nullptr);
        std::string text;
        while (sqlite3_step(select) == SQLITE_ROW)
            for (int c = 0; c < 17; ++c) {
                text += reinterpret_cast<const char*>(sqlite3_column_text(select, c));
                // 16 is the last of the 17 columns. This number and the loop bound must change
                // together with the column list.
                text += c == 16 ? '\n' : '|';
            }
        sqlite3_finalize(select);
        sqlite3_close(db);
        return text;
    };
    return dump(ours) == dump(anchor);
}

} // namespace

int main(int argc, char** argv) {
    // The store lives in a home of the benchmark's own.
    std::string home = UserDataBenchMakeHome();
    if (home.empty())
        return 1;

    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    Scene scene = makeScene(UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 100000));

    // The template: a fresh store file, closed.
    if (!UserDataBenchOpenStore())
        return 1;
    // Closed before copying, so the template is taken from a file nobody is writing to.
    TRUserDataDAO::destorySharedDAO();
    scene.templateFile = home + "/template.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.templateFile);
    std::string anchorFile = home + "/anchor.sdb";

    // The lambdas refer to scene and anchorFile, which must stay in place until the rounds end.
    std::vector<BenchSide> sides = {
        {"BM_StoreRowWriters",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 writeWithStore(scene, s);
         }},
        {"BM_SQLiteCAPI",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 insertWithSQLite(scene, anchorFile, s);
         }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    // Has to come after the rounds and before the home is removed. Each side leaves its file
    // closed after a pass, so both can be opened here.
    bool same = sameRows(TRUserDataDAO::databaseFilePath(), anchorFile);
    PrintWholePassRatio(medians,
                        KSFormat("%lu placemarks written into t_item inside one transaction",
                                 uint64_t(scene.rows.size())),
                        rounds, "BM_StoreRowWriters", "BM_SQLiteCAPI", 1.5);
    std::printf("  rows of both sides %s\n", same ? "equal" : "DIFFER");
    fs::remove_all(home);
    // Only differing rows make the exit status 1 here; a slow ratio does not.
    return same ? 0 : 1;
}
