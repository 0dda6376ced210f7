// Building links between the members of two feature classes through the
// item store against one SQL join. 5,000 placemarks of an own class keyed
// by "Code" and 5,000 of a target class keyed by "Ref", every own key
// matching one target key; the store's link builder (inside one update
// runner: old links of the type between the classes deleted, both
// classes' key values read and matched, one link inserted per pair)
// against one INSERT ... SELECT joining the two classes' key values through
// an index on them it builds first, run with the SQLite C API on a copy of
// the same store. Every pass starts from a copy of the
// same file; both sides must leave the same links.
//
//   build/h100c-rel/bench/bench_LinkBuildBench
//   TERVIO_BENCH_ROUNDS=7 TERVIO_BENCH_PLACEMARKS=20000 build/h100c-rel/bench/bench_LinkBuildBench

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
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kCategoryID = 10001;
// Above every id the placemarks take.
constexpr uint64_t kOwnClassID = 90001;
constexpr uint64_t kTargetClassID = 90002;
constexpr uint32_t kLinkType = 4;

struct LinkScene {
    std::shared_ptr<TRUserFeatureClass> own;
    std::shared_ptr<TRUserFeatureClass> target;
    std::string file; // the store with both classes and their members
};

std::shared_ptr<TRUserFeatureClass> linkClass(uint64_t classID, const char* title) {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setItemID(classID);
    featureClass->setTitle(std::string(title));
    return featureClass;
}

// The class's key field, stored and set on the class object.
bool addKeyField(TRUserDataDAO& dao, TRUserFeatureClass& featureClass, const char* name,
                 KSError* error) {
    uint64_t propertyID = 0;
    if (!dao.insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
            std::string(name), TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, std::nullopt,
            nullptr, featureClass.itemID(), nullptr, &propertyID, error))
        return false;
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        propertyID, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, name,
        featureClass.itemID());
    featureClass.customPropertyRelations().push_back(
        std::make_shared<TRPropertyRelationItem>(property, DTValue()));
    return true;
}

// `count` members of the class, the i-th keyed "K<i * 7 mod count>", so the
// two classes meet in a shuffled order.
bool addMembers(TRUserDataDAO& dao, const TRUserFeatureClass& featureClass, int count,
                KSError* error) {
    uint64_t keyID = featureClass.customPropertyRelations()[0]->property()->propertyID();
    for (int i = 0; i < count; ++i) {
        auto placemark = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{30 + (i % 100) * 0.001, 120 + (i / 100) * 0.001},
            TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        placemark->setTitle(KSFormat("%@ %d", featureClass.title().value_or(""), i));
        placemark->setAssociatedClassID(featureClass.itemID());
        if (!dao.addItemToParentOfID(placemark, kCategoryID, error))
            return false;
        int key = featureClass.itemID() == kOwnClassID ? i : int((int64_t(i) * 7) % count);
        DTValue value = DTValue::stringValueOf(KSFormat("K%d", key));
        if (!dao.updatePropertyOfIDWithValueForItemOfID(keyID, &value, placemark->itemID(), error))
            return false;
    }
    return true;
}

bool makeLinkStore(LinkScene& scene, int count, KSError* error) {
    scene.own = linkClass(kOwnClassID, "Hydrant");
    scene.target = linkClass(kTargetClassID, "Valve");
    return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(std::string("Network"));
        if (!dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e) ||
            category->itemID() != kCategoryID)
            return false;
        for (const auto& featureClass : {scene.own, scene.target})
            if (!dao.sqliteDB()->executeUpdate(
                    "INSERT INTO t_item (id, parent_id, type, name, update_date) VALUES (?, ?, "
                    "2001, ?, 0)",
                    featureClass->itemID(), kCategoryID, featureClass->title().value_or("")))
                return false;
        return addKeyField(dao, *scene.own, "Code", e) &&
               addKeyField(dao, *scene.target, "Ref", e) && addMembers(dao, *scene.own, count, e) &&
               addMembers(dao, *scene.target, count, e);
    });
}

void copyLinkFile(const std::string& from, const std::string& to) {
    fs::remove(to + "-journal");
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// ---- Our side

void buildWithStore(const LinkScene& scene, benchmark::State& state) {
    state.PauseTiming();
    TRUserDataDAO::destorySharedDAO();
    copyLinkFile(scene.file, TRUserDataDAO::databaseFilePath());
    KSError error;
    bool open = TRUserDataDAO::buildSharedDAO(&error);
    if (!open)
        state.SkipWithError(error.description().c_str());
    state.ResumeTiming();
    if (!open)
        return;
    uint64_t links = 0;
    bool ok = TRUserDataDAO::updateWithQuitBlock(
        nullptr, &error, [&](TRUserDataDAO& dao, KSQuitFlag*, KSError* e) {
            return dao
                .buildLinkRelationshipOfTypeFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyClearLinksToTargetReverseLinkDirectionOnProgressLinkCountQuit(
                    kLinkType, scene.own, scene.target,
                    scene.own->customPropertyRelations()[0]->property(),
                    scene.target->customPropertyRelations()[0]->property(), false, false, {},
                    &links, nullptr, e);
        });
    state.PauseTiming();
    if (!ok)
        state.SkipWithError(error.description().c_str());
    TRUserDataDAO::destorySharedDAO();
    state.ResumeTiming();
}

// ---- The anchor

void buildWithJoin(const LinkScene& scene, const std::string& file, benchmark::State& state) {
    state.PauseTiming();
    copyLinkFile(scene.file, file);
    // The store has no index on field values, and without statistics
    // SQLite's planner trusts the property_id index and builds no automatic
    // one: every own key would scan all target keys. The anchor therefore
    // builds the index on (property_id, value) itself, inside the timed
    // transaction, and the join looks each own key up in it.
    std::string sql = KSFormat(
        "CREATE INDEX anchor_property_value ON t_property_lkp (property_id, value); "
        "INSERT INTO t_link (type, from_item_id, to_item_id) SELECT %u, o.item_id, t.item_id "
        "FROM t_property_lkp o JOIN t_item oi ON oi.id = o.item_id JOIN t_property_lkp t ON "
        "t.property_id = %llu AND t.value = o.value JOIN t_item ti ON ti.id = t.item_id WHERE "
        "o.property_id = %llu AND oi.feature_class_id = %llu AND ti.feature_class_id = %llu",
        kLinkType,
        (unsigned long long)scene.target->customPropertyRelations()[0]->property()->propertyID(),
        (unsigned long long)scene.own->customPropertyRelations()[0]->property()->propertyID(),
        (unsigned long long)kOwnClassID, (unsigned long long)kTargetClassID);
    state.ResumeTiming();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    bool ok =
        sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok &= sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    ok &= sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok)
        state.SkipWithError("SQLite join failed");
}

// Every link as "type from to", one line each, in order.
std::string dumpLinks(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT type || ' ' || from_item_id || ' ' || to_item_id FROM t_link "
                       "ORDER BY type, from_item_id, to_item_id",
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
    int count = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 5000);

    LinkScene scene;
    KSError error;
    if (!UserDataBenchOpenStore() || !makeLinkStore(scene, count, &error)) {
        std::fprintf(stderr, "no store: %s\n", error.description().c_str());
        return 1;
    }
    TRUserDataDAO::destorySharedDAO();
    scene.file = home + "/classes.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.file);
    std::string anchorFile = home + "/anchor.sdb";
    std::string oursFile = home + "/ours.sdb";

    std::vector<BenchSide> sides = {
        {"BM_StoreBuildLinks",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 buildWithStore(scene, s);
         }},
        {"BM_SQLiteJoinInsert",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 buildWithJoin(scene, anchorFile, s);
         }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    fs::copy_file(TRUserDataDAO::databaseFilePath(), oursFile,
                  fs::copy_options::overwrite_existing);
    std::string ours = dumpLinks(oursFile);
    size_t lines = 0;
    for (char c : ours)
        lines += c == '\n';
    bool same = lines == size_t(count) && ours == dumpLinks(anchorFile);
    PrintWholePassRatio(
        medians, KSFormat("%d own and %d target placemarks: one link per equal key", count, count),
        rounds, "BM_StoreBuildLinks", "BM_SQLiteJoinInsert", 3.0);
    std::printf("  links of both sides %s (%lu)\n", same ? "equal" : "DIFFER", uint64_t(lines));
    fs::remove_all(home);
    return same ? 0 : 1;
}
