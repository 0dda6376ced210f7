// Adding and deleting placemarks through the item store against plain
// SQLite. Adding: 100,000 placemarks without ids added to one category with
// addItemToParentOfID inside one update runner, against the same t_item and
// t_place rows (and the final item sequence) inserted with the SQLite C API
// in one transaction. Deleting: the category with its placemarks deleted by
// one traversal inside one update runner, against deleting the same rows by
// id with the C API in one transaction. Every pass starts from a copy of the
// same file.
//
//   build/bench/bench/bench_UserDataAddDeleteBench
//   TERVIO_BENCH_ROUNDS=7 TERVIO_BENCH_PLACEMARKS=20000
//   build/bench/bench/bench_UserDataAddDeleteBench

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDeviceID = kUserDataBenchDeviceID;
// main stops unless the store really gives the category this id, because both delete sides and the
// SQLite insert use it as a constant.
constexpr uint64_t kCategoryID = 10001; // the first item of the template
// The SQLite side counts its ids up from here. dump compares ids and GUIDs, so the store has to
// number the placemarks the same way, without gaps.
constexpr uint64_t kFirstPlacemarkID = 10002;

struct Scene {
    // Shared by the two adding sides. Although the scene is passed as const, the placemarks behind
    // the pointers change: addAll resets their ids.
    std::vector<std::shared_ptr<TRUserPlacemark>> placemarks;
    // Both files are only copied from once the rounds begin, so each pass starts from the same
    // rows. makeScene leaves the two paths empty and main fills them in.
    std::string emptyFile;  // the template with the category
    std::string filledFile; // the template with the category and its placemarks
};

// Varies the fields from one placemark to the next so that the rows hold both set and unset
// values, on cycles short enough to be the same in each run.
Scene makeScene(int count) {
    Scene scene;
    for (int i = 0; i < count; ++i) {
        // A grid of 1000 placemarks per column: number 12345 lies at latitude 30.345 and longitude
        // 120.012.
        auto placemark = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{30 + (i % 1000) * 0.001, 120 + (i / 1000) * 0.001},
            TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        placemark->setTitle(KSFormat("Well %d", i));
        placemark->setSubtitle(KSFormat("Depth %d m, checked", i % 97));
        placemark->setLabelText(KSFormat("W%d", i));
        // Every third placemark has icon 0, which the SQLite side treats as no icon; the others
        // take 10 to 14.
        placemark->setMapIconID(i % 3 ? 10 + uint64_t(i % 5) : 0);
        // Odd placemarks get a colour whose first component wraps at 256, so number 301 gets 45;
        // even ones get none.
        placemark->setIconColorAndAlpha(i % 2 ? KSColorMake(uint8_t(i), 40, 200, 80) : KSColorNone);
        placemark->setShowOnMap(i % 4 != 0);
        scene.placemarks.push_back(placemark);
    }
    return scene;
}

void copyFile(const std::string& from, const std::string& to) {
    // A rollback journal left beside the target would belong to the old database. SQLite could
    // play it back into the new copy on opening, so it goes first. Removing a file that is not
    // there is no error.
    fs::remove(to + "-journal");
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

bool openStoreOnCopy(const std::string& from, benchmark::State& state) {
    // The order matters: the shared store is let go before its file is replaced, and built again
    // only when the copy is in place. Otherwise an open connection would see its database change
    // underneath it.
    TRUserDataDAO::destorySharedDAO();
    copyFile(from, TRUserDataDAO::databaseFilePath());
    KSError error;
    if (TRUserDataDAO::buildSharedDAO(&error))
        return true;
    // The error marks the benchmark run as skipped; callers must still return at once on false, as
    // there is no store to work on.
    state.SkipWithError(error.description().c_str());
    return false;
}

bool addAll(const Scene& scene, KSError* error) {
    // An earlier pass has left ids in these shared objects. Setting them to 0 makes each pass add
    // new items again. In addWithStore this loop counts towards the timed part.
    for (const auto& placemark : scene.placemarks)
        placemark->setItemID(0);
    // All placemarks go through one update runner. The first failure returns false from the block,
    // and the reason travels out through the error.
    return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
        for (const auto& placemark : scene.placemarks)
            if (!dao.addItemToParentOfID(placemark, kCategoryID, e))
                return false;
        return true;
    });
}

// ---- Our side

void addWithStore(const Scene& scene, benchmark::State& state) {
    // Copying the file and opening the store are left out of the timing. The clock is resumed
    // before the early return so that pause and resume stay paired on both paths.
    state.PauseTiming();
    bool open = openStoreOnCopy(scene.emptyFile, state);
    state.ResumeTiming();
    if (!open)
        return;
    KSError error;
    bool ok = addAll(scene, &error);
    // Letting the store go is not timed either, but it has to happen here: the next pass replaces
    // the file.
    state.PauseTiming();
    if (!ok)
        state.SkipWithError(error.description().c_str());
    TRUserDataDAO::destorySharedDAO();
    state.ResumeTiming();
}

void deleteWithStore(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    bool open = openStoreOnCopy(scene.filledFile, state);
    state.ResumeTiming();
    if (!open)
        return;
    KSError error;
    // The traversal is built inside the block from the category's id alone, so finding the
    // placemarks below it is part of the timed work. The SQLite side is given the ids instead.
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        auto traversal = TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(
            {kCategoryID}, TRUserDataDAO::sharedDAO());
        // The empty callback and the null pointers leave out progress, the lists of affected ids
        // and the quit flag; only the error is passed on.
        return dao
            .deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
                traversal, {}, nullptr, nullptr, nullptr, nullptr, nullptr, e);
    });
    state.PauseTiming();
    if (!ok)
        state.SkipWithError(error.description().c_str());
    TRUserDataDAO::destorySharedDAO();
    state.ResumeTiming();
}

// ---- The anchor

void bindText(sqlite3_stmt* statement, int column, const std::optional<std::string>& text) {
    // A missing text becomes NULL while an empty one stays an empty text. The two are different
    // values, and dump tells them apart.
    if (text)
        sqlite3_bind_text(statement, column, text->c_str(), int(text->size()), SQLITE_STATIC);
    else
        sqlite3_bind_null(statement, column);
}

// Returns a connection with an exclusive transaction already open, so everything run on it until
// commitAnchor is one transaction. Results are not checked here: if BEGIN failed, the COMMIT in
// commitAnchor fails too, having no transaction to end, and the pass is reported as failed.
sqlite3* openAnchor(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr);
    return db;
}

// Closes the connection whether or not the commit worked. Callers finalize their statements first,
// because sqlite3_close refuses a connection that still has some.
bool commitAnchor(sqlite3* db) {
    bool ok = sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void insertWithSQLite(const Scene& scene, const std::string& file, benchmark::State& state) {
    state.PauseTiming();
    copyFile(scene.emptyFile, file);
    state.ResumeTiming();
    // From here on everything is timed, including opening the database, preparing the two
    // statements, the commit and the close.
    sqlite3* db = openAnchor(file);
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* place = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_item (id, guid, parent_id, order_idx, shortcut_id, type, "
                       "name, short_name, description, feature_class_id, icon_id, icon_color, "
                       "show_on_map, display_mode, indicator_index, remind_distance, subtype, "
                       "style, insert_date, update_date) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_place (item_id, type, latitude, longitude, altitude, "
                       "coord_type, icon_scale, icon_rotate, label_color, label_scale) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &place, nullptr);
    bool ok = true;
    // Ids run on from the category's and order_idx counts from 1, as ++order adds before binding:
    // the first placemark gets id 10002 and order 1.
    uint64_t id = kFirstPlacemarkID;
    int64_t order = 0;
    // Read once for all rows. The store's dates will differ, so dump only checks that a row's two
    // dates are equal.
    double now = platform::wallSeconds();
    for (const auto& p : scene.placemarks) {
        // The GUID joins the device id and the item id, so item 10002 ends in L10002. dump
        // compares it with the one the store made.
        std::string guid = KSFormat("D%sL%lu", kDeviceID, id);
        // Bound as static texts: they must live until the step.
        std::optional<std::string> title = p->title(), label = p->labelText(),
                                   subtitle = p->subtitle();
        sqlite3_bind_int64(item, 1, int64_t(id));
        sqlite3_bind_text(item, 2, guid.c_str(), int(guid.size()), SQLITE_STATIC);
        sqlite3_bind_int64(item, 3, int64_t(kCategoryID));
        sqlite3_bind_int64(item, 4, ++order);
        sqlite3_bind_null(item, 5);
        sqlite3_bind_int64(item, 6, 2);
        bindText(item, 7, title);
        bindText(item, 8, label);
        bindText(item, 9, subtitle);
        sqlite3_bind_null(item, 10);
        // Icon 0 and, below, an alpha byte of 0xFF count as unset, and the flag passed tells the
        // helper whether there is a value to store.
        UserDataBenchBindOptional(item, 11, p->mapIconID() != 0, int64_t(p->mapIconID()));
        UserDataBenchBindOptional(item, 12, KSColorAlphaByte(p->iconColorAndAlpha()) != 0xFF,
                                  p->iconColorAndAlpha());
        sqlite3_bind_int64(item, 13, p->isShowOnMap());
        sqlite3_bind_int64(item, 14, p->displayMode());
        sqlite3_bind_int64(item, 15, p->indicatorIndex());
        sqlite3_bind_double(item, 16, double(p->remindRangeInMeter()));
        sqlite3_bind_null(item, 17);
        sqlite3_bind_null(item, 18);
        sqlite3_bind_double(item, 19, now);
        sqlite3_bind_double(item, 20, now);
        // An insert returns no rows, so success is SQLITE_DONE. A failure does not end the loop;
        // it stays in ok until the pass is reported. The reset is needed before the next round,
        // since SQLite rejects new bindings on a statement that has been stepped and not reset.
        ok &= sqlite3_step(item) == SQLITE_DONE;
        sqlite3_reset(item);

        // The place row carries the id of the item row just written, which is how dump joins the
        // two.
        TRCoordinate3D coordinate = p->recordCoordinate();
        sqlite3_bind_int64(place, 1, int64_t(id));
        sqlite3_bind_int64(place, 2, p->annotationType());
        sqlite3_bind_double(place, 3, coordinate.latlng.latitude);
        sqlite3_bind_double(place, 4, coordinate.latlng.longitude);
        sqlite3_bind_null(place, 5);
        sqlite3_bind_int64(place, 6, uint8_t(coordinate.type));
        sqlite3_bind_double(place, 7, p->iconScale());
        sqlite3_bind_double(place, 8, p->iconRotate());
        UserDataBenchBindOptional(place, 9, KSColorAlphaByte(p->labelColorAndAlpha()) != 0xFF,
                                  p->labelColorAndAlpha());
        sqlite3_bind_double(place, 10, p->labelScale());
        ok &= sqlite3_step(place) == SQLITE_DONE;
        sqlite3_reset(place);
        ++id;
    }
    sqlite3_finalize(item);
    sqlite3_finalize(place);
    // After the loop id is one past the last placemark, 110002 for 100,000 of them, and the
    // sequence is left at that value. It is written in the same transaction as the rows.
    std::string sequence = KSFormat("UPDATE t_sequence SET sequence = %lu WHERE id = 1", id);
    ok &= sqlite3_exec(db, sequence.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    ok &= commitAnchor(db);
    if (!ok)
        state.SkipWithError("SQLite insert failed");
}

void deleteWithSQLite(const Scene& scene, const std::string& file, benchmark::State& state) {
    state.PauseTiming();
    copyFile(scene.filledFile, file);
    state.ResumeTiming();
    sqlite3* db = openAnchor(file);
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* place = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM t_item WHERE id = ?", -1, &item, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM t_place WHERE item_id = ?", -1, &place, nullptr);
    bool ok = true;
    // One past the last id: 10002 + 100,000 = 110002. This relies on the filled file having
    // consecutive ids.
    uint64_t last = kFirstPlacemarkID + scene.placemarks.size();
    for (uint64_t id = kFirstPlacemarkID; id < last; ++id) {
        // Two deletes by id per placemark, the place row before its item, each statement reset for
        // the next id.
        for (sqlite3_stmt* statement : {place, item}) {
            sqlite3_bind_int64(statement, 1, int64_t(id));
            ok &= sqlite3_step(statement) == SQLITE_DONE;
            sqlite3_reset(statement);
        }
    }
    // The category goes last, through the item statement that the loop left reset. It is a plain
    // item here, so no place row is deleted for it.
    sqlite3_bind_int64(item, 1, int64_t(kCategoryID));
    ok &= sqlite3_step(item) == SQLITE_DONE;
    sqlite3_finalize(item);
    sqlite3_finalize(place);
    ok &= commitAnchor(db);
    if (!ok)
        state.SkipWithError("SQLite delete failed");
}

// Both sides must leave the same rows: compared once, outside the rounds
// (the dates of the rows differ by the instant they were written).
std::string dump(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    // quote() keeps NULL, numbers and texts apart and never returns NULL itself, which would turn
    // the whole joined row into NULL. For the same reason ifnull covers items without a place row,
    // such as categories, and both dates have to be set. Sorting by id makes the two dumps
    // comparable as plain strings.
    sqlite3_prepare_v2(
        db,
        "SELECT quote(id) || quote(guid) || quote(parent_id) || quote(order_idx) || "
        "quote(type) || quote(name) || quote(short_name) || quote(description) || "
        "quote(icon_id) || quote(icon_color) || quote(show_on_map) || quote(display_mode) || "
        "quote(indicator_index) || quote(remind_distance) || quote(style) || "
        "(insert_date = update_date) || ifnull((SELECT quote(latitude) || quote(longitude) || "
        "quote(type) || quote(label_color) FROM t_place WHERE item_id = t_item.id), '') FROM "
        "t_item ORDER BY id",
        -1, &select, nullptr);
    std::string text;
    while (sqlite3_step(select) == SQLITE_ROW) {
        text += reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        text += '\n';
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return text;
}

// Prints the first row that differs.
bool sameRows(const std::string& ours, const std::string& anchor) {
    if (ours == anchor)
        return true;
    // Finds the first differing character, then the start of its row. For "a1\nb2\n" and
    // "a1\nb3\n" that is position 4; the newline before it is at 2, so the row starts at 3 and b2
    // and b3 are printed. All text before the difference is equal, so one start serves both
    // strings.
    size_t at = 0;
    while (at < ours.size() && at < anchor.size() && ours[at] == anchor[at])
        ++at;
    size_t start = ours.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::fprintf(stderr, "ours:   %s\nanchor: %s\n",
                 ours.substr(start, ours.find('\n', at) - start).c_str(),
                 anchor.substr(start, anchor.find('\n', at) - start).c_str());
    return false;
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

    // The two starting files: a fresh store with the category, and the same
    // with the placemarks added by the store.
    KSError error;
    // Id 0 means not yet stored; the add gives the category its real id, which is checked below.
    auto category = TRUserCategory::categoryWithID(0);
    category->setTitle(std::string("Wells"));
    bool made = TRUserDataDAO::buildSharedDAO(&error) &&
                TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                    return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
                });
    if (!made || category->itemID() != kCategoryID) {
        std::fprintf(stderr, "no store: %s\n", error.description().c_str());
        return 1;
    }
    // The store is let go before its file is copied, so that the template is not taken from a
    // database in use.
    TRUserDataDAO::destorySharedDAO();
    scene.emptyFile = home + "/empty.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.emptyFile);
    // Opens the same file again, which still holds the category, and adds the placemarks to it.
    // The result serves twice: as the start of both delete sides and as the store's rows in the
    // comparison after adding.
    if (!TRUserDataDAO::buildSharedDAO(&error) || !addAll(scene, &error)) {
        std::fprintf(stderr, "no filled store: %s\n", error.description().c_str());
        return 1;
    }
    TRUserDataDAO::destorySharedDAO();
    scene.filledFile = home + "/filled.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.filledFile);
    // Inserting and deleting on the SQLite side use separate files, so the inserted rows are still
    // there to compare once the rounds are over.
    std::string anchorFile = home + "/anchor.sdb";
    std::string anchorDeletedFile = home + "/anchor-deleted.sdb";
    std::string oursDeletedFile = home + "/ours-deleted.sdb";

    // BM_StoreDelete has to stay after BM_StoreAdd: both work on the store's one database file,
    // and the copy made after the rounds expects the state that deleting left.
    std::vector<BenchSide> sides = {
        {"BM_StoreAdd",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 addWithStore(scene, s);
         }},
        {"BM_SQLiteInsert",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 insertWithSQLite(scene, anchorFile, s);
         }},
        {"BM_StoreDelete",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 deleteWithStore(scene, s);
         }},
        {"BM_SQLiteDelete",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 deleteWithSQLite(scene, anchorDeletedFile, s);
         }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    // The store's file now holds the outcome of its last delete pass, which is kept under its own
    // name for the comparison.
    fs::copy_file(TRUserDataDAO::databaseFilePath(), oursDeletedFile,
                  fs::copy_options::overwrite_existing);
    // The store's added rows come from the filled template, made by the same addAll before the
    // rounds, as the delete passes have since replaced the file the timed adds wrote to.
    bool sameAdded = sameRows(dump(scene.filledFile), dump(anchorFile));
    bool sameDeleted = sameRows(dump(oursDeletedFile), dump(anchorDeletedFile));
    std::string count = KSFormat("%lu placemarks", uint64_t(scene.placemarks.size()));
    PrintWholePassRatio(medians, count + " added to one category inside one transaction", rounds,
                        "BM_StoreAdd", "BM_SQLiteInsert", 2.0);
    PrintWholePassRatio(medians, count + " and their category deleted inside one transaction",
                        rounds, "BM_StoreDelete", "BM_SQLiteDelete", 2.0);
    std::printf("  rows of both sides %s after adding, %s after deleting\n",
                sameAdded ? "equal" : "DIFFER", sameDeleted ? "equal" : "DIFFER");
    fs::remove_all(home);
    // The exit code reports only whether the rows match; a slow ratio does not make the run fail.
    return sameAdded && sameDeleted ? 0 : 1;
}
