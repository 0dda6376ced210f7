// Re-applying a feature class to its members through the item store against
// plain SQLite. 10,000 placemarks bound to one class whose three rules look
// at each placemark's "Depth" value; the store re-applies the class to all of
// them inside one update runner (every member read, its value read, the
// rules evaluated, the icon and display mode written where they change),
// against the same display_mode and icon_id writes made with prepared
// UPDATEs of the SQLite C API in one transaction. Every pass starts from a
// copy of the same file; both sides must leave the same rows.
//
//   build/bench/bench/bench_FeatureClassApplyBench
//   TERVIO_BENCH_ROUNDS=7 TERVIO_BENCH_PLACEMARKS=20000
//   build/bench/bench/bench_FeatureClassApplyBench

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
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kCategoryID = 10001;
constexpr uint64_t kClassID = 90001; // above every id the placemarks take
constexpr uint64_t kIconPlain = 10;
constexpr uint64_t kIconDeep = 11;
constexpr uint64_t kIconDeepest = 12;
// Bit 2, the label, is left out on purpose: the class turns it on for most depths, so re-applying
// it has display modes to write (5 becomes 7).
constexpr uint32_t kStartMode = 1 | 4; // icon, scale with map

// Filled once by makeStore and only read by the timed passes. placemarkIDs and depths run in
// parallel: entry i of both belongs to the same placemark, and the anchor relies on that to work
// out what to write for each id.
struct Scene {
    std::shared_ptr<TRUserFeatureClass> featureClass;
    std::vector<uint64_t> placemarkIDs;
    std::vector<int32_t> depths;
    std::string file; // the store with the class and its bound placemarks
};

std::shared_ptr<TRUserFeatureClassRule> rule(const char* condition, TRStyleDictionary styles) {
    auto made = std::make_shared<TRUserFeatureClassRule>();
    made->setExpressionWithString(std::string_view(condition));
    made->styleValues() = std::move(styles);
    return made;
}

// Base: icon shown, label shown, the plain icon; deeper wells take other
// icons, the deepest hide their label.
std::shared_ptr<TRUserFeatureClass> makeClass() {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setItemID(kClassID);
    featureClass->setTitle(std::string("Well"));
    featureClass->baseStyleValues() = {{110, platform::Value(true)},
                                       {111, platform::Value(kIconPlain)},
                                       {120, platform::Value(true)}};
    // The order matters, since a depth can meet several conditions. Depth 95 meets all three: the
    // anchor expects the later rule to win key 111 (icon 12, not 11), and the last rule to switch
    // off key 120 without touching the icon.
    featureClass->rules().push_back(rule("[Depth] > 30", {{111, platform::Value(kIconDeep)}}));
    featureClass->rules().push_back(rule("[Depth] > 60", {{111, platform::Value(kIconDeepest)}}));
    featureClass->rules().push_back(rule("[Depth] > 90", {{120, platform::Value(false)}}));
    return featureClass;
}

// What the class makes of a depth: the anchor's answer, worked out here.
uint64_t iconOfDepth(int32_t depth) {
    // Tested from the deepest bound down, with the same strict comparisons as the rules: 30 keeps
    // icon 10, 31 and 60 give 11, 61 gives 12. A changed bound in makeClass has to be changed here
    // too, or the final row comparison fails.
    return depth > 60 ? kIconDeepest : depth > 30 ? kIconDeep : kIconPlain;
}
uint32_t modeOfDepth(int32_t depth) {
    // Depth 90 gives 5 | 2 = 7 and depth 91 stays at 5, so only placemarks deeper than 90 keep
    // their starting mode.
    return (kStartMode | 1) | (depth > 90 ? 0 : 2);
}

bool makeStore(Scene& scene, int count, KSError* error) {
    scene.featureClass = makeClass();
    // The steps build on each other: the category is the parent of everything after it, the class
    // row comes before the property that belongs to it, and the property's id is needed before any
    // value can be stored.
    return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(std::string("Wells"));
        // The category goes in with id 0 and must come back as kCategoryID, because the SQL below
        // and the placemarks use that constant as their parent.
        if (!dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e) ||
            category->itemID() != kCategoryID)
            return false;
        // Written as plain SQL so that the row takes exactly the id set on the class object in
        // makeClass. Its type is 2001, which keeps it out of dump, where only rows of type 2 are
        // read.
        if (!dao.sqliteDB()->executeUpdate(
                "INSERT INTO t_item (id, parent_id, type, name, update_date) VALUES (?, ?, 2001, "
                "'Well', 0)",
                kClassID, kCategoryID))
            return false;
        uint64_t depthID = 0;
        if (!dao.insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                std::string("Depth"), TRItemPropertyTypeUserDefine, TRPropertyValueTypeInt32,
                std::nullopt, nullptr, kClassID, nullptr, &depthID, e))
            return false;
        // The rules refer to the property as [Depth], so the class object in memory is given a
        // relation to it under the id just stored.
        auto depth = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
            depthID, TRItemPropertyTypeUserDefine, TRPropertyValueTypeInt32, "Depth", kClassID);
        scene.featureClass->customPropertyRelations().push_back(
            std::make_shared<TRPropertyRelationItem>(depth, DTValue()));
        for (int i = 0; i < count; ++i) {
            // A grid with 100 latitudes per longitude, so no two placemarks share a place: i = 250
            // lies at 30.050, 120.002.
            auto placemark = std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{30 + (i % 100) * 0.001, 120 + (i / 100) * 0.001},
                TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
            placemark->setTitle(KSFormat("Well %d", i));
            placemark->setDisplayMode(kStartMode);
            placemark->setMapIconID(kIconPlain);
            if (!dao.addItemToParentOfID(placemark, kCategoryID, e))
                return false;
            // 37 and 100 share no factor, so each run of 100 placemarks takes every depth from 0
            // to 99 once, in scattered order (0, 37, 74, 11, ...). Of each 100, 69 need a new icon
            // and 91 a new display mode, which makes 16,000 updates for 10,000 placemarks.
            int32_t value = (i * 37) % 100;
            DTValue depthValue = DTValue::int32ValueOf(value);
            if (!dao.updatePropertyOfIDWithValueForItemOfID(depthID, &depthValue,
                                                            placemark->itemID(), e))
                return false;
            scene.placemarkIDs.push_back(placemark->itemID());
            scene.depths.push_back(value);
        }
        return dao.sqliteDB()->executeUpdate(
            "UPDATE t_item SET feature_class_id = ? WHERE parent_id = ?", kClassID, kCategoryID);
    });
}

void copyFile(const std::string& from, const std::string& to) {
    // A rollback journal left beside the old file would be taken by SQLite as belonging to the new
    // copy and could be played back into it.
    fs::remove(to + "-journal");
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// ---- Our side

void reapplyWithStore(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    // The shared store has to be gone before its file is replaced underneath it; it is then
    // rebuilt on the fresh copy, all outside the measured time.
    TRUserDataDAO::destorySharedDAO();
    copyFile(scene.file, TRUserDataDAO::databaseFilePath());
    KSError error;
    bool open = TRUserDataDAO::buildSharedDAO(&error);
    if (!open)
        state.SkipWithError(error.description().c_str());
    state.ResumeTiming();
    if (!open)
        return;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .updateAllAssociatedItemsOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                scene.featureClass, nullptr, nullptr, {}, nullptr, e);
    });
    state.PauseTiming();
    if (!ok)
        state.SkipWithError(error.description().c_str());
    // Dropped after every pass, so that main can copy the finished file after the last round and
    // the next pass can replace it.
    TRUserDataDAO::destorySharedDAO();
    state.ResumeTiming();
}

// ---- The anchor

void updateWithSQLite(const Scene& scene, const std::string& file, benchmark::State& state) {
    state.PauseTiming();
    copyFile(scene.file, file);
    state.ResumeTiming();
    // Timing is already running again here: opening, preparing, committing and closing all count
    // towards the anchor's pass, and only the file copy does not.
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    bool ok =
        sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* icon = nullptr;
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(db, "UPDATE t_item SET icon_id = ?, update_date = ? WHERE id = ?", -1, &icon,
                       nullptr);
    sqlite3_prepare_v2(db, "UPDATE t_item SET display_mode = ?, update_date = ? WHERE id = ?", -1,
                       &mode, nullptr);
    for (size_t i = 0; i < scene.placemarkIDs.size(); ++i) {
        auto id = int64_t(scene.placemarkIDs[i]);
        double now = platform::wallSeconds();
        uint64_t iconID = iconOfDepth(scene.depths[i]);
        // Like the store, the anchor writes only what changes. Depth 11 gets a mode update alone,
        // depth 95 an icon update alone, and depth 74 gets both.
        if (iconID != kIconPlain) {
            sqlite3_bind_int64(icon, 1, int64_t(iconID));
            sqlite3_bind_double(icon, 2, now);
            sqlite3_bind_int64(icon, 3, id);
            // An UPDATE that matches no row also ends in SQLITE_DONE, so this catches SQL errors
            // only; a wrong id would show up in the row comparison in main.
            ok &= sqlite3_step(icon) == SQLITE_DONE;
            // A statement that has been stepped must be reset before it can take new values;
            // without this the next binds are refused.
            sqlite3_reset(icon);
        }
        uint32_t displayMode = modeOfDepth(scene.depths[i]);
        if (displayMode != kStartMode) {
            sqlite3_bind_int64(mode, 1, displayMode);
            sqlite3_bind_double(mode, 2, now);
            sqlite3_bind_int64(mode, 3, id);
            ok &= sqlite3_step(mode) == SQLITE_DONE;
            sqlite3_reset(mode);
        }
    }
    // Both statements go before the close, since sqlite3_close refuses to close a connection that
    // still has unfinalized statements.
    sqlite3_finalize(icon);
    sqlite3_finalize(mode);
    ok &= sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok)
        state.SkipWithError("SQLite update failed");
}

// The written columns of every placemark, one line each.
std::string dump(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    // quote() turns a NULL column into the text NULL; a bare NULL would make the whole
    // concatenated line NULL. update_date is left out because each side stamps its own clock time,
    // and the fixed order lets two dumps be compared as strings.
    sqlite3_prepare_v2(db,
                       "SELECT quote(id) || ' ' || quote(icon_id) || ' ' || quote(display_mode) "
                       "FROM t_item WHERE type = 2 ORDER BY id",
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

} // namespace

int main(int argc, char** argv) {
    std::string home = UserDataBenchMakeHome();
    if (home.empty())
        return 1;
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();

    Scene scene;
    KSError error;
    if (!UserDataBenchOpenStore() ||
        !makeStore(scene, UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 10000), &error)) {
        std::fprintf(stderr, "no store: %s\n", error.description().c_str());
        return 1;
    }
    // The store is dropped before its file is copied. The copy, bound.sdb, is the starting point
    // of every pass on both sides and must stay unchanged.
    TRUserDataDAO::destorySharedDAO();
    scene.file = home + "/bound.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.file);
    std::string anchorFile = home + "/anchor.sdb";
    std::string oursFile = home + "/ours.sdb";

    // Both callbacks capture locals of main by reference, so scene and anchorFile have to outlive
    // the rounds.
    std::vector<BenchSide> sides = {
        {"BM_StoreReapplyClass",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 reapplyWithStore(scene, s);
         }},
        {"BM_SQLitePreparedUpdates",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 updateWithSQLite(scene, anchorFile, s);
         }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    // Each side's file still holds the result of its last pass, and these are the rows compared
    // below.
    fs::copy_file(TRUserDataDAO::databaseFilePath(), oursFile,
                  fs::copy_options::overwrite_existing);
    std::string ours = dump(oursFile);
    // Equality alone is not enough: two failed reads would both give empty text, and two passes
    // that wrote nothing would both match the starting file. The first and last conditions rule
    // these out.
    bool same = !ours.empty() && ours == dump(anchorFile) && ours != dump(scene.file);
    PrintWholePassRatio(medians,
                        KSFormat("%lu placemarks: a class of three rules re-applied inside one "
                                 "transaction",
                                 uint64_t(scene.placemarkIDs.size())),
                        rounds, "BM_StoreReapplyClass", "BM_SQLitePreparedUpdates", 3.0);
    std::printf("  icon and display mode rows of both sides %s\n", same ? "equal" : "DIFFER");
    fs::remove_all(home);
    // Only the row comparison decides the exit code; a ratio above the goal of 3 does not make the
    // run fail.
    return same ? 0 : 1;
}
