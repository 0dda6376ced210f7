// A large import into a small store drops the store's listing indices while
// it writes its rows and builds them again after. The rows, the results and
// the index definitions must be those of the import that kept them, no
// statement may turn into a scan per row while they are gone, and however
// the import ends the store has every index again. The bulk size is set to
// 0 so that the small sheets here take the bulk path from their first row.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "GDALImportTestSupport.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/import/TRUserItemImportDAO.h"
#include "store/dao/TRBulkWriteIndexes.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexes = "c = sqlite3.connect(path)\n"
                                 "for r in c.execute(\"SELECT name, sql FROM sqlite_master WHERE "
                                 "type = 'index' ORDER BY name\"):\n"
                                 "    print(r)\n";

// The steps statements took through whole tables, but those of building an
// index, dropping one and reading the schema: a statement that lost its
// index to the bulk path and scans instead shows here once per row.
int countFullScanSteps(unsigned, void* context, void* statement, void*) {
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    int steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
    const char* sql = sqlite3_sql(stmt);
    std::string_view text = sql ? sql : "";
    if (!text.starts_with("CREATE INDEX") && !text.starts_with("DROP INDEX") &&
        text.find("sqlite_master") == std::string_view::npos)
        *static_cast<int64_t*>(context) += steps;
    return 0;
}

struct BulkRun {
    bool ok = false;
    std::string store;
    int64_t fullScanSteps = 0;
};

class BulkIndexesTest : public StoreTest {
protected:
    void TearDown() override {
        TRBulkWriteIndexes::setBulkItemCount(10000);
        StoreTest::TearDown();
    }

    // The imports on a new store, with the bulk path from the first row or
    // never; the store's rows and indices after them.
    BulkRun runOnNewStore(bool bulk, const std::function<bool()>& imports) {
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
        fs::remove_all(TRUserDataDAO::libraryFolderPath());
        buildStore();
        TRBulkWriteIndexes::setBulkItemCount(bulk ? 0 : INT64_MAX);
        BulkRun run;
        sqlite3_trace_v2(db()->sqliteHandle(), SQLITE_TRACE_PROFILE, countFullScanSteps,
                         &run.fullScanSteps);
        run.ok = imports();
        sqlite3_trace_v2(db()->sqliteHandle(), 0, nullptr, nullptr);
        run.store = pythonOverStore(kStoreDumpProgram);
        return run;
    }

    void expectSameBothWays(const std::function<bool()>& imports) {
        BulkRun kept = runOnNewStore(false, imports);
        BulkRun bulk = runOnNewStore(true, imports);
        ASSERT_TRUE(kept.ok && bulk.ok);
        EXPECT_NE(kept.store.find("index_item_type"), std::string::npos);
        EXPECT_EQ(bulk.store, kept.store);
        EXPECT_LE(bulk.fullScanSteps, kept.fullScanSteps);
    }

    bool importCSV(const std::string& name, const std::string& content, bool sync,
                   KSError* error = nullptr) {
        std::string path = writeFileMakingFolders(testHome() + "/csv/" + name, content);
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, sync);
        KSDictionary::setVisibility(options, 2);
        KSDictionary::setTextFileEncoding(options, 4);
        KSDictionary::setCoordinateType(options, 0);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSError own;
        return TRUserItemImportDAO::initWithFilePath(path)
            ->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
                TRUserCategoryIDUserRoot, options, {}, &results, nullptr, error ? error : &own);
    }

    // The GeoJSON of the GDAL tests into a category: points as a GIS layer,
    // polygons in a folder of a new feature class, the rest as they come.
    bool importGeoJSON() {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Imports");
        KSError error;
        if (!TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
            }))
            return false;
        std::string source =
            writeFileMakingFolders(gdalHomePath("source/sites.geojson"), kGDALSourceGeoJSON);
        auto reader = TRGeoJSONFileDAO::initWithFilePath(source);
        auto configuration = configurationOfLayers(layersOfReader(*reader));
        mapFieldToSystemField(*configuration, "name", TRLayerMappingSystemFieldTitle);
        for (const auto& mapping : configuration->layerMappings()) {
            mapping->setImportAsGISLayer(mapping->geometryType() == 1);
            mapping->setImportAsFolder(mapping->geometryType() == 3);
        }
        platform::Dictionary options;
        KSDictionary::setLayersMappingConfiguration(options, configuration);
        KSDictionary::setVisibility(options, 1);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        return reader->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            category->itemID(), options, true, {}, &results, nullptr, &error);
    }

    // A row per GUID number: points and lines with a time, typed values,
    // tags and a link to the row before; `again` moves, renames and hides.
    static constexpr const char* kHeading =
        "GUID,NAME,GEOMETRY,WHEN,Depth:NUMBER,Kind,TAG,VISIBLE,LINK_TO\n";
    static std::string rows(int first, int count, bool again) {
        std::string text;
        for (int n = first; n < first + count; ++n) {
            double lat = 45.0 + n * 0.01 + (again ? 0.5 : 0);
            std::string geometry =
                n % 5 == 4 ? KSFormat("\"LINESTRING (7 %.2f, 7.1 %.2f)\"", lat, lat + 0.1)
                           : KSFormat("POINT (7 %.2f)", lat);
            text += KSFormat("g%d,%@ %d,%@,2024-05-%02dT10:00:00Z,%d.5,%@,%@,%@,%@\n", n,
                             again ? "Renamed" : "Well", n, geometry, 1 + n % 28, n,
                             n % 2 ? "dry" : "wet", n % 3 ? "" : "survey",
                             again && n % 2 ? "NO" : "YES",
                             n > first ? KSFormat("g%d", n - 1) : std::string());
        }
        return text;
    }
};

TEST_F(BulkIndexesTest, CSVImportGivesTheRowsAndIndicesOfTheImportThatKeptThem) {
    // The second sheet adds rows, then moves, renames and hides the first
    // sheet's items by their GUIDs.
    expectSameBothWays([&] {
        return importCSV("first.csv", kHeading + rows(0, 20, false), false) &&
               importCSV("again.csv", kHeading + rows(20, 40, true) + rows(0, 20, true), true);
    });
}

TEST_F(BulkIndexesTest, GDALImportGivesTheRowsAndIndicesOfTheImportThatKeptThem) {
    expectSameBothWays([&] { return importGeoJSON(); });
}

// A row that cannot be read fails the import after the indices went: the
// import's transaction is rolled back, and an outer transaction that goes
// on and commits (the import's failure is the caller's to weigh) commits
// every index as well.
TEST_F(BulkIndexesTest, FailedImportLeavesEveryIndex) {
    std::string broken = kHeading + rows(0, 30, false) + "bad,Bad,\"POINT (1\",,,,,,\n";
    std::string indexes = pythonOverStore(kIndexes);
    TRBulkWriteIndexes::setBulkItemCount(0);
    KSError error;
    EXPECT_FALSE(importCSV("broken.csv", broken, false, &error));
    EXPECT_EQ(pythonOverStore(kIndexes), indexes);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE name LIKE 'Well %'"), 0u);

    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO&, KSError*) {
        KSError importError;
        EXPECT_FALSE(importCSV("broken.csv", broken, false, &importError));
        return true;
    })) << error.description();
    EXPECT_EQ(pythonOverStore(kIndexes), indexes);
    EXPECT_EQ(db()->queryString("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// The indices go only inside a transaction, only for an import as large as
// the store, and never the unique ones.
TEST_F(BulkIndexesTest, IndicesGoOnlyForAnImportAsLargeAsTheStoreInsideItsTransaction) {
    auto dropsAt = [&](int64_t written, bool inTransaction) {
        const HeldSharedStore held = dao();
        if (inTransaction)
            exec("BEGIN");
        TRBulkWriteIndexes indexes(*db());
        indexes.noteItemsWritten(written);
        bool dropped = indexes.dropped() && !db()->queryExist("SELECT 1 FROM sqlite_master WHERE "
                                                             "name = 'index_item_type'");
        EXPECT_TRUE(db()->queryExist("SELECT 1 FROM sqlite_master WHERE name = 'index_item_guid'"));
        KSError error;
        EXPECT_TRUE(indexes.restore(&error)) << error.description();
        EXPECT_TRUE(db()->queryExist("SELECT 1 FROM sqlite_master WHERE name = 'index_item_type'"));
        if (inTransaction)
            exec("COMMIT");
        return dropped;
    };
    TRBulkWriteIndexes::setBulkItemCount(5);
    EXPECT_FALSE(dropsAt(4, true));
    EXPECT_TRUE(dropsAt(5, true));
    EXPECT_FALSE(dropsAt(5, false));
    // A store of twenty user items: an import of ten keeps them.
    exec("INSERT INTO t_item (id, parent_id, order_idx, type) VALUES (10020, 1, 1, 2)");
    EXPECT_FALSE(dropsAt(10, true));
    EXPECT_TRUE(dropsAt(20, true));
}

} // namespace
