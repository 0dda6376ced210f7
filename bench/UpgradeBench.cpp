// Upgrading an item database of data model 2.0.9 to the current model,
// against the sqlite3 tool rebuilding the item table as rung 2.4 does.
// The file: the 2.0.9 layout (tests/store/upgrade/fixtures/v2_0_9.sql) with
// placemarks in the user root (every 10th a line that showed its length
// instead), a place or shape row and a text value each, built once before
// the timing. Ours: the whole upgrade through the store (the short steps
// alone while the later rungs are not there) on a fresh copy. The anchor:
// the sqlite3 tool renaming t_item, creating the new one, copying the rows
// with their GUIDs, dropping the old table and indexing the new one, in one
// transaction on a fresh copy. The sides take turns round by round.
//
//   build/bench/bench/bench_UpgradeBench              (10,000 items)
//   build/bench/bench/bench_UpgradeBench --large      (100,000 items)
//   TERVIO_BENCH_ITEMS=20000 TERVIO_BENCH_ROUNDS=5 build/bench/bench/bench_UpgradeBench

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Format.h"
#include "store/dao/TRDataModelVersion.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOUpgradeInline.h"

namespace fs = std::filesystem;

namespace {

struct Scene {
    int items = 0;
    std::string home;
    std::string original; // the 2.0.9 file, never changed
    std::string ours;     // the copy our side upgrades
    std::string oursFolder;
    std::string anchor; // the copy the sqlite3 tool rebuilds
    std::string anchorScript;
    bool wholeLadder = false; // whether the store's upgrade reaches the current model
};

bool run(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0)
        std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    return status == 0;
}

std::string fixturePath() {
    return (fs::path(__FILE__).parent_path().parent_path() / "tests" / "store" / "upgrade" /
            "fixtures" / "v2_0_9.sql")
        .string();
}

// Rows made by the sqlite3 tool itself, from a recursive count.
std::string itemRowsScript(int items) {
    return KSFormat(
        "BEGIN;\n"
        "CREATE TEMP TABLE n(i INTEGER PRIMARY KEY);\n"
        "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < %d) "
        "INSERT INTO n SELECT i FROM c;\n"
        "INSERT INTO t_item (id, parent_id, order_idx, type, name, description, icon_id, "
        "show_on_map, display_mode, insert_date, update_date) SELECT 10001 + i, 1, i + 1, "
        "CASE WHEN i %% 10 = 9 THEN 3 ELSE 2 END, 'Well ' || i, 'depth ' || (i %% 977), 0, 1, "
        "CASE WHEN i %% 10 = 9 THEN 65 ELSE 5 END, 1400000000 + i, 1400000000 + i FROM n;\n"
        "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) SELECT 10001 + i, "
        "0, 45.0 + (i %% 1000) * 1e-3, 7.0 + (i / 1000) * 1e-3, 0 FROM n WHERE i %% 10 != 9;\n"
        "INSERT INTO t_shape (item_id, coordinates, coord_dimension, coord_type) SELECT "
        "10001 + i, zeroblob(48), 1, 0 FROM n WHERE i %% 10 = 9;\n"
        "INSERT INTO t_property (id, order_idx, name, type, value_type) VALUES "
        "(10001, 1, 'Kind', 2, 5);\n"
        "INSERT INTO t_property_lkp (item_id, property_id, value) SELECT 10001 + i, 10001, "
        "'kind ' || (i %% 4) FROM n;\n"
        "UPDATE t_sequence SET sequence = 10001 + %d WHERE id = 1;\n"
        "UPDATE t_sequence SET sequence = 10002 WHERE id = 3;\n"
        "COMMIT;\n",
        items, items);
}

// What rung 2.4 does to the item table, as one sqlite3 script.
std::string rebuildScript() {
    return std::string(
        "BEGIN EXCLUSIVE;\n"
        "ALTER TABLE t_item RENAME TO t_temp_item;\n"
        "CREATE TABLE t_item(id          INTEGER PRIMARY KEY,guid        TEXT,parent_id   "
        "INTEGER,order_idx   INTEGER,shortcut_id INTEGER,type        INTEGER,name        TEXT,"
        "short_name  TEXT,description TEXT,feature_class_id INTEGER,icon_id     INTEGER DEFAULT "
        "0,icon_color  INTEGER,image_id        INTEGER,show_on_map     INTEGER DEFAULT 1,"
        "display_mode    INTEGER,indicator_index INTEGER,remind_distance INTEGER,subtype         "
        "INTEGER,insert_date     Double,update_date     Double,access_date     Double);\n"
        "INSERT INTO t_item SELECT id, 'D7L' || id, parent_id, order_idx, shortcut_id, type, "
        "name, short_name, description, NULL, icon_id, icon_color, image_id, show_on_map, "
        "display_mode, indicator_index, remind_distance, NULL, insert_date, update_date, "
        "access_date FROM t_temp_item;\n"
        "DROP TABLE t_temp_item;\n"
        "CREATE INDEX index_item_parent_id ON t_item(parent_id);\n"
        "CREATE INDEX index_item_shortcut_id ON t_item(shortcut_id);\n"
        "CREATE INDEX index_item_type ON t_item(type);\n"
        "CREATE INDEX index_item_show_on_map ON t_item(show_on_map);\n"
        "CREATE INDEX index_item_icon_id ON t_item(icon_id);\n"
        "CREATE INDEX index_item_parent_id_order_idx ON t_item(parent_id,order_idx);\n"
        "CREATE INDEX index_item_parent_id_type ON t_item(parent_id,type);\n"
        "CREATE UNIQUE INDEX index_item_guid ON t_item(guid);\n"
        "COMMIT;\n");
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out.flush());
}

void freshCopy(const std::string& from, const std::string& to) {
    fs::remove(to);
    fs::remove(to + "-journal");
    fs::copy_file(from, to);
}

// The whole upgrade when the store has it, else the short steps in one
// transaction as the upgrade runs them.
bool upgradeCopy(const Scene& scene, bool wholeLadder, KSError* error) {
    auto dao = TRUserDataDAO::initWithDBFilePathExtendFilePathFlags(
        scene.ours, scene.oursFolder, TRUserDataDAO::kOpenFlagsReadWrite);
    if (!dao)
        return false;
    if (wholeLadder)
        return dao->versionUpdateWithTransactionForImportOnProgressAlertBlock(false, {}, {}, error);
    if (!dao->beginTransaction())
        return false;
    if (!TRUserDataDAORunInlineUpgradeSteps(*dao, "2.0.9", false, {}, error)) {
        dao->rollback();
        return false;
    }
    return dao->commit();
}

// ---- The sides

void upgradeOurs(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    freshCopy(scene.original, scene.ours);
    fs::remove_all(scene.oursFolder);
    fs::create_directories(scene.oursFolder);
    state.ResumeTiming();
    KSError error;
    if (!upgradeCopy(scene, scene.wholeLadder, &error))
        state.SkipWithError(("upgrade failed: " + error.description()).c_str());
}

void rebuildAnchor(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    freshCopy(scene.original, scene.anchor);
    std::string command =
        "sqlite3 " + BenchShellWord(scene.anchor) + " < " + BenchShellWord(scene.anchorScript);
    state.ResumeTiming();
    if (!run(command))
        state.SkipWithError("sqlite3 failed");
}

// ---- Set-up and checks

bool makeScene(Scene& scene) {
    scene.original = scene.home + "/v2_0_9.sdb";
    scene.ours = scene.home + "/ours.sdb";
    scene.oursFolder = scene.home + "/ours-files";
    scene.anchor = scene.home + "/anchor.sdb";
    scene.anchorScript = scene.home + "/rebuild.sql";
    std::string rows = scene.home + "/rows.sql";
    if (!writeText(rows, itemRowsScript(scene.items)) ||
        !writeText(scene.anchorScript, rebuildScript()) ||
        !run("sqlite3 " + BenchShellWord(scene.original) + " < " + BenchShellWord(fixturePath())) ||
        !run("sqlite3 " + BenchShellWord(scene.original) + " < " + BenchShellWord(rows)))
        return false;
    // The later rungs may not be there yet: try the whole upgrade once.
    freshCopy(scene.original, scene.ours);
    fs::create_directories(scene.oursFolder);
    KSError error;
    scene.wholeLadder = upgradeCopy(scene, true, &error);
    if (!scene.wholeLadder)
        std::fprintf(stderr, "the whole upgrade failed (%s); timing the short steps only\n",
                     error.description().c_str());
    return true;
}

uint64_t countIn(const std::string& path, const char* sql) {
    auto db = KSSqliteDatabase::databaseWithPath(path);
    if (!db->openWithFlags(TRUserDataDAO::kOpenFlagsReadOnly))
        return 0;
    uint64_t count = db->queryUnsignedIntegerWithDefaultValueSql(0, sql);
    db->close();
    return count;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool large = BenchHasFlag(argc, argv, "--large");
    Scene scene;
    scene.items = UserDataBenchEnvCount("TERVIO_BENCH_ITEMS", large ? 100000 : 10000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    if (!makeScene(scene))
        return 1;
    int rounds = BenchRounds(large ? 3 : 5);

    RunTwoSidedWholePass(
        "BM_Upgrade2_0_9", [&](benchmark::State& s) { upgradeOurs(scene, s); },
        "BM_SQLite3ItemTableRebuild", [&](benchmark::State& s) { rebuildAnchor(scene, s); }, rounds,
        KSFormat("%d items of a 2.0.9 file: upgraded to %@ by the store, against sqlite3 "
                 "rebuilding the item table",
                 scene.items,
                 scene.wholeLadder ? TRCurrentDataModelVersion : "2.5.0 (short steps)"),
        3);

    // Every item kept, each with its GUID, on both sides, with the five
    // categories of the file (ours drops the old category 2 and adds the
    // built-in data category).
    uint64_t expected = uint64_t(scene.items) + 5;
    uint64_t ours = countIn(scene.ours, "SELECT COUNT(*) FROM t_item WHERE guid IS NOT NULL");
    uint64_t anchor = countIn(scene.anchor, "SELECT COUNT(*) FROM t_item WHERE guid IS NOT NULL");
    bool same = ours == expected && anchor == expected;
    std::printf("  items with GUIDs: ours %lu, anchor %lu -> %s\n", (unsigned long)ours,
                (unsigned long)anchor, same ? "all there" : "MISSING ROWS");
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
