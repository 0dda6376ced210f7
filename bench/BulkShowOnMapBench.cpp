// Hiding and showing every placemark of a category through the item store
// against plain SQLite. Ours: updateItemsFromRootItemsShowOnMap with the
// category as the one root item, hiding then showing its 100,000
// placemarks inside one update runner. The anchor: the same two passes as
// one prepared UPDATE of show_on_map and update_date per row, in one
// transaction, on a copy of the same file. Both leave the file as it was,
// so the rounds start alike.
//
//   build/bench/bench/bench_BulkShowOnMapBench
//   TERVIO_BENCH_ROUNDS=7 TERVIO_BENCH_PLACEMARKS=20000
//   build/bench/bench/bench_BulkShowOnMapBench

#include <cstdio>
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

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kCategoryID = 10001; // the first item of the template
// The anchor addresses its rows by id, from here up to this value plus count minus 1 (110001 for
// 100,000 placemarks), so the placemarks must be added straight after the category with no other
// item between them.
constexpr uint64_t kFirstPlacemarkID = 10002;

bool addPlacemarks(int count, KSError* error) {
    return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
        for (int i = 0; i < count; ++i) {
            // Spreads the placemarks over a grid with a step of 0.001: i = 12345 gives 30.345 and
            // 120.012, since the remainder moves the first coordinate and the whole thousands move
            // the second.
            auto placemark = std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{30 + (i % 1000) * 0.001, 120 + (i / 1000) * 0.001},
                TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
            placemark->setTitle(KSFormat("Well %d", i));
            // Every placemark starts shown, so the first hiding pass has a change to make on each
            // one.
            placemark->setShowOnMap(true);
            if (!dao.addItemToParentOfID(placemark, kCategoryID, e))
                return false;
        }
        return true;
    });
}

// ---- Our side

void hideAndShowWithStore(const std::shared_ptr<TRItem>& category, uint64_t count,
                          benchmark::State& state) {
    KSError error;
    // One set for each direction, because both passes touch the same ids and a shared set could
    // not tell which pass missed some.
    platform::IndexSet hidden, shown;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        // Hiding comes first and showing runs only if it succeeded; ending on shown gives the next
        // round the same starting state.
        return dao.updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                   {category}, false, {}, &hidden, nullptr, nullptr, e) &&
               dao.updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
                   {category}, true, {}, &shown, nullptr, nullptr, e);
    });
    // Success alone is not enough: each set must hold exactly count ids, so a pass that skipped
    // placemarks, or also reported the category, marks the round as failed.
    if (!ok)
        state.SkipWithError(error.description().c_str());
    else if (hidden.size() != count || shown.size() != count)
        state.SkipWithError("not every placemark changed");
}

// ---- The anchor

void hideAndShowWithSQLite(const std::string& file, uint64_t count, benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Without an open transaction each UPDATE would commit on its own, and the anchor would mostly
    // measure commits.
    bool ok =
        sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* update = nullptr;
    // Compiled once and reused for both directions, which makes 200,000 executions a pass at the
    // default count.
    sqlite3_prepare_v2(db, "UPDATE t_item SET show_on_map = ?, update_date = ? WHERE id = ?", -1,
                       &update, nullptr);
    for (int flag : {0, 1}) {
        for (uint64_t id = kFirstPlacemarkID; id < kFirstPlacemarkID + count; ++id) {
            sqlite3_bind_int(update, 1, flag);
            // The clock is read again for every row, so that cost is part of the anchor's time.
            sqlite3_bind_double(update, 2, platform::wallSeconds());
            sqlite3_bind_int64(update, 3, int64_t(id));
            // An UPDATE returns no rows, so SQLITE_DONE is its success code. A failure is
            // remembered in ok while the loop carries on.
            ok &= sqlite3_step(update) == SQLITE_DONE;
            // SQLite refuses new bindings on a statement that was stepped and not reset.
            sqlite3_reset(update);
        }
    }
    // The statement must go before the connection, as sqlite3_close refuses to close while one is
    // outstanding.
    sqlite3_finalize(update);
    ok &= sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok)
        state.SkipWithError("SQLite update failed");
}

uint64_t shownCount(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t_item WHERE type = 2 AND show_on_map = 1", -1,
                       &select, nullptr);
    // A query that yields no row counts as 0.
    uint64_t count = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int64(select, 0) : 0;
    sqlite3_finalize(select);
    sqlite3_close(db);
    return count;
}

} // namespace

int main(int argc, char** argv) {
    std::string home = UserDataBenchMakeHome();
    if (home.empty())
        return 1;

    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    int count = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 100000);

    KSError error;
    auto category = TRUserCategory::categoryWithID(0);
    category->setTitle(std::string("Wells"));
    // The order matters: the placemarks name their parent by the constant id, so the category must
    // already be stored.
    bool made = TRUserDataDAO::buildSharedDAO(&error) &&
                TRUserDataDAO::updateWithBlock(&error,
                                               [&](TRUserDataDAO& dao, KSError* e) {
                                                   return dao.addItemToParentOfID(
                                                       category, TRUserCategoryIDUserRoot, e);
                                               }) &&
                addPlacemarks(count, &error);
    // The category was built with id 0, so this confirms the id it holds after being added is the
    // one both the placemarks and the anchor's range rely on.
    if (!made || category->itemID() != kCategoryID) {
        std::fprintf(stderr, "no store: %s\n", error.description().c_str());
        return 1;
    }
    // The anchor works on a copy, so neither side's connection meets the
    // other's file.
    TRUserDataDAO::destorySharedDAO();
    std::string anchorFile = home + "/anchor.sdb";
    // Copied only after all the adds, so both files hold the same rows under the same ids.
    fs::copy_file(TRUserDataDAO::databaseFilePath(), anchorFile);
    if (!UserDataBenchOpenStore())
        return 1;

    std::vector<BenchSide> sides = {
        {"BM_StoreHideShow",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 hideAndShowWithStore(category, uint64_t(count), s);
         }},
        {"BM_SQLiteHideShow",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 hideAndShowWithSQLite(anchorFile, uint64_t(count), s);
         }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    // The store is closed before its file is counted through a separate connection.
    TRUserDataDAO::destorySharedDAO();
    bool same = shownCount(TRUserDataDAO::databaseFilePath()) == uint64_t(count) &&
                shownCount(anchorFile) == uint64_t(count);
    // With medians of 900 ms for the store and 500 ms for the anchor this prints a ratio of 1.80x,
    // within the goal.
    PrintWholePassRatio(medians,
                        KSFormat("%d placemarks of one category hidden and shown again inside "
                                 "one transaction",
                                 count),
                        rounds, "BM_StoreHideShow", "BM_SQLiteHideShow", 2.0);
    std::printf("  every placemark shown again on both sides: %s\n", same ? "yes" : "NO");
    fs::remove_all(home);
    // The exit code reflects the final state of the data, not the speed: a ratio above the goal
    // still returns 0.
    return same ? 0 : 1;
}
