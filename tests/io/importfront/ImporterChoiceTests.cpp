// Which importer reads a file, the file metadata the document list shows,
// and an import into a category through the import owner.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/text/KSURLExtension.h"
#include "io/import/TRImporterRegistry.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

// An importer whose answers a test sets.
class TestImporter : public TRUserItemImportFromFileSupport {
public:
    using Run = std::function<bool(uint64_t categoryID, bool inTransaction,
                                   platform::Dictionary* results, const KSQuitFlag* quit,
                                   const KSProgressBlock& progress, KSError* error)>;
    explicit TestImporter(std::string path) : path(std::move(path)) {}

    bool isSupportedProgress() const override { return progress; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary&, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override {
        // With no run set, the import fails and leaves the error untouched. The arguments are
        // passed on in another order than they arrive in: results and quit come before the
        // progress block. The options are not passed on at all.
        return run ? run(categoryID, inTransaction, results, quit, onProgress, error) : false;
    }
    std::optional<platform::Dictionary> fileMetadatas(KSError*) override {
        // Putting the path into the text lets a test prove that this importer answered, and for
        // which file.
        return platform::Dictionary{
            {TRDocumentItemMetadataDescriptionKey, platform::Value("read by " + path)}};
    }

    std::string path;
    bool progress = false;
    Run run;
};

// A registered importer class that makes TestImporters and remembers the
// last one.
struct TestImporterClass {
    // Shared because the registry keeps its own reference to the class. Changes made to it after
    // registration therefore remain visible there.
    std::shared_ptr<TRImporterClass> importerClass = std::make_shared<TRImporterClass>();
    std::shared_ptr<TestImporter> last;
    // Copied into each importer as the factory makes it, so it has to be set before the owner is
    // created; a later change reaches only importers made afterwards. The progress flag works the
    // same way.
    TestImporter::Run run;
    bool progress = false;

    // A class without a driver name cannot be found through GDAL identification, only through its
    // document type. Passing false for singleFile keeps it from being chosen for an archive.
    explicit TestImporterClass(std::string name, std::optional<std::string> driver = std::nullopt,
                               bool singleFile = true) {
        importerClass->name = std::move(name);
        importerClass->gdalDriverName = std::move(driver);
        importerClass->singleFile = singleFile;
        // The factory captures this object by address, so a registered TestImporterClass must
        // neither be copied nor moved, and must live as long as importers are made through it.
        importerClass->initWithFilePath =
            [this](const std::string& path) -> std::shared_ptr<TRUserItemImportFromFileSupport> {
            last = std::make_shared<TestImporter>(path);
            last->run = run;
            last->progress = progress;
            return last;
        };
    }
};

// A missing class becomes the word "none", so the tables can list it like any other name.
std::string nameOf(const TRImporterClassRef& importerClass) {
    return importerClass ? importerClass->name : "none";
}

class ImporterChoiceTest : public ::testing::Test {
protected:
    // Registrations are global; without the reset a test class would go on replacing the built-in
    // reader in later tests.
    void TearDown() override { TRImporterRegistry::resetForTesting(); }

    // Files exist so that nothing depends on a missing path.
    std::string file(const std::string& name) {
        std::string path = testHome() + "/" + name;
        // The stream is a temporary and closes at the end of this statement, so the content is
        // written before the path is returned. A file of the same name is overwritten.
        std::ofstream(path) << "content";
        return path;
    }
};

// No test class is registered here, so the names in the table are those of the built-in readers.
TEST_F(ImporterChoiceTest, ByDocumentTypeBeforeTheFormatsRegister) {
    struct Case {
        const char* name;
        const char* importer;
    };
    // The mixed case in the names shows that extensions are compared without regard to case. For
    // XML the whole file name matters: source.xml is taken for a tiled map, while settings.xml and
    // mysettings.xml are not. Archives and names without an extension find no importer by type
    // alone.
    const Case cases[] = {
        {"Tiles.MBTILES", "TRTiledMapParser"},
        {"topo.sqlitedb", "TRTiledMapParser"},
        {"source.xml", "TRTiledMapParser"},
        {"x.kml", "TRKMLParser"},
        {"y.KMZ", "TRKMZParser"},
        {"sheet.Csv", "TRCSVFileDAO"},
        {"trip.GPX", "TRGPXParser"},
        {"a.zip", "none"},
        {"b.gz", "none"},
        {"mysettings.xml", "none"},
        {"settings.xml", "none"},
        {"README", "none"},
        {"notes.unknownext", "none"},
        {"track.plt", "TROziExplorerTrackFileDAO"},
        {"marks.WPT", "TROziExplorerWaypointFileDAO"},
        {"photo.jpg", "TRImageDAO"},
        {"clip.MP4", "TRVideoFileDAO"},
    };
    for (const Case& c : cases) {
        std::string path = file(c.name);
        EXPECT_EQ(nameOf(TRUserItemImportDAO::importorClassOfFileAtPath(path)), c.importer)
            << c.name;
        // Skipping the GDAL check must not change any of these results, since none of the
        // importers listed is found through it.
        EXPECT_EQ(
            nameOf(TRUserItemImportDAO::importorClassOfFileAtPathCheckGDALDriver(path, false)),
            c.importer)
            << c.name;
        // An owner exists exactly when a class was found. The name is turned into a std::string
        // because comparing two character pointers would compare addresses.
        EXPECT_EQ(TRUserItemImportDAO::initWithFilePath(path) != nullptr,
                  std::string(c.importer) != "none")
            << c.name;
    }
}

TEST_F(ImporterChoiceTest, RegistryServesOnlyImportableTypes) {
    TestImporterClass csv("CSV");
    // Registering for one of these types is refused, and the lookup afterwards confirms that the
    // refusal left nothing behind.
    for (TRDocumentType type : {0u, 1u, 19u, 20u, 26u, 27u, 28u}) {
        EXPECT_FALSE(
            TRImporterRegistry::registerImporterClassForDocumentType(csv.importerClass, type))
            << type;
        EXPECT_FALSE(TRImporterClassOfDocumentType(type)) << type;
    }
    // Type 10 is the one CSV files resolve to, so the test class now takes the place of the
    // built-in reader.
    EXPECT_TRUE(TRImporterRegistry::registerImporterClassForDocumentType(csv.importerClass, 10));
    EXPECT_EQ(nameOf(TRUserItemImportDAO::importorClassOfFileAtPath(file("points.CSV"))), "CSV");
    // Removing it leaves the type without importer again.
    EXPECT_TRUE(TRImporterRegistry::registerImporterClassForDocumentType(nullptr, 10));
    // The built-in CSV reader does not come back when the registration is removed. The type stays
    // without an importer until the registry is reset.
    EXPECT_FALSE(TRUserItemImportDAO::importorClassOfFileAtPath(file("points.csv")));
}

// GDAL is asked only when the name does not settle the type, that is for archives and for files
// without an extension. Its driver name is then matched against the registered classes.
TEST_F(ImporterChoiceTest, GDALIdentificationForArchivesAndExtensionLessFiles) {
    TestImporterClass geoJSON("GeoJSON", "GeoJSON");
    // This class has a matching driver but needs more than one file, which makes the zip case with
    // its driver end in "none".
    TestImporterClass shapefile("Shapefile", "ESRI Shapefile", false);
    TestImporterClass gml("GML", "GML");
    TestImporterClass plt("OziTrack");
    TRImporterRegistry::registerImporterClassForDocumentType(geoJSON.importerClass, 18);
    TRImporterRegistry::registerImporterClassForDocumentType(shapefile.importerClass, 14);
    TRImporterRegistry::registerImporterClassForDocumentType(gml.importerClass, 17);
    TRImporterRegistry::registerImporterClassForDocumentType(plt.importerClass, 23);
    // Collects the paths passed to the identifier, so the test can tell that GDAL was not asked,
    // and not merely that its answer was ignored.
    std::vector<std::string> asked;
    struct Case {
        const char* name;
        std::optional<std::string> driver;
        const char* importer;
        bool asksGDAL;
    };
    // In the first row the zip says nothing about its content, GDAL answers "GeoJSON" and the
    // class with that driver is chosen. For track.plt and x.geojson the extension decides, so the
    // driver given there must have no effect. An unknown extension does not lead to a question
    // either.
    const Case cases[] = {
        {"shapes.zip", std::string("GeoJSON"), "GeoJSON", true},
        {"shapes.gz", std::string("GML"), "GML", true},
        {"shapes.zip", std::string("ESRI Shapefile"), "none", true},
        {"shapes.zip", std::nullopt, "none", true},
        // DXF's own reader, built on the GDAL reader, reads with that driver.
        {"shapes.zip", std::string("DXF"), "TRCADDXFFileDAO", true},
        {"features", std::string("GeoJSON"), "GeoJSON", true},
        {"features", std::nullopt, "none", true},
        {"notes.unknownext", std::string("GeoJSON"), "none", false},
        {"track.plt", std::string("GeoJSON"), "OziTrack", false},
        {"x.geojson", std::string("GML"), "GeoJSON", false},
    };
    for (const Case& c : cases) {
        asked.clear();
        TRSetGDALDriverIdentifier([&](const std::string& path) {
            asked.push_back(path);
            return c.driver;
        });
        std::string path = file(c.name);
        EXPECT_EQ(nameOf(TRUserItemImportDAO::importorClassOfFileAtPath(path)), c.importer)
            << c.name << " " << c.driver.value_or("no driver");
        // Exactly one question per lookup, however many registered classes the answer is then
        // compared with.
        EXPECT_EQ(asked.size(), c.asksGDAL ? 1u : 0u) << c.name;
        // Without the check GDAL is never asked, so archives have no importer.
        asked.clear();
        TRImporterClassRef unchecked =
            TRUserItemImportDAO::importorClassOfFileAtPathCheckGDALDriver(path, false);
        EXPECT_TRUE(asked.empty());
        // Rows decided by their extension keep their importer without the check, so only those
        // that need GDAL are expected to lose theirs.
        if (c.asksGDAL) {
            EXPECT_FALSE(unchecked) << c.name;
        }
    }
    // Readers are tried in the order of their types: the earlier one that
    // fits wins.
    TestImporterClass mapInfoAsGML("MapInfoGML", "GML");
    // Type 13 comes before type 17, and both classes now name the driver "GML". The lower type
    // wins, although it was registered later.
    TRImporterRegistry::registerImporterClassForDocumentType(mapInfoAsGML.importerClass, 13);
    TRSetGDALDriverIdentifier([](const std::string&) { return std::optional<std::string>("GML"); });
    EXPECT_EQ(nameOf(TRUserItemImportDAO::importorClassOfFileAtPath(file("f.zip"))), "MapInfoGML");

    // The metadata of an archive are read without asking GDAL: none.
    asked.clear();
    TRSetGDALDriverIdentifier([&](const std::string& path) {
        asked.push_back(path);
        return std::optional<std::string>("GeoJSON");
    });
    // The identifier would answer "GeoJSON" and a class for it is registered, so the missing
    // metadata can only come from leaving GDAL out.
    EXPECT_FALSE(TRUserItemImportDAO::metadatasOfFileAtPath(file("shapes.zip"), nullptr));
    EXPECT_TRUE(asked.empty());
}

// This follows the path from a document item to the importer that describes its file, once with an
// importer that gives a description and once with one that does not.
TEST_F(ImporterChoiceTest, TheDocumentListReadsMetadataThroughTheImportFront) {
    TestImporterClass csv("CSV");
    TRImporterRegistry::registerImporterClassForDocumentType(csv.importerClass, 10);
    // Has to happen before an item reads its metadata, because the item reaches the importers
    // through the reader bound here.
    TRUserItemImportDAO::bindDocumentItemMetadataReader();
    struct Case {
        const char* name;
        bool described;
    };
    for (const Case& c : {Case{"points.csv", true}, Case{"track.plt", false}}) {
        std::string path = file(c.name);
        auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path));
        // An assertion, since the item is dereferenced right after.
        ASSERT_TRUE(item) << c.name;
        // The call succeeds for the track as well: finding no description is not a failure.
        ASSERT_TRUE(item->getMetadatasFromFile(nullptr)) << c.name;
        std::optional<platform::Dictionary> metadata = item->fileMetadatas();
        // Both missing metadata and metadata without this key count as not described.
        bool described = metadata && metadata->count(TRDocumentItemMetadataDescriptionKey);
        EXPECT_EQ(described, c.described) << c.name;
        if (described) {
            // The path has been through a file URL and back, and must reach the importer
            // unchanged.
            EXPECT_EQ(metadata->at(TRDocumentItemMetadataDescriptionKey).string(),
                      "read by " + path);
        }
    }
}

// Choosing a class and creating an importer are separate steps, and the second can still fail.
TEST_F(ImporterChoiceTest, AFactoryThatRefusesTheFileGivesNoOwner) {
    auto refusing = std::make_shared<TRImporterClass>();
    refusing->name = "Refusing";
    refusing->initWithFilePath = [](const std::string&) { return nullptr; };
    TRImporterRegistry::registerImporterClassForDocumentType(refusing, 10);
    std::string path = file("points.csv");
    // The choice depends on the type alone and does not call the factory, so the refusing class is
    // still reported.
    EXPECT_EQ(nameOf(TRUserItemImportDAO::importorClassOfFileAtPath(path)), "Refusing");
    // The result is null, not an owner with no importer inside, so callers can test the pointer.
    EXPECT_FALSE(TRUserItemImportDAO::initWithFilePath(path));
    EXPECT_FALSE(TRUserItemImportDAO::metadatasOfFileAtPath(path, nullptr));
}

class ImportIntoCategoryTest : public StoreTest {
protected:
    void SetUp() override {
        TRMapRegisterTiledMapItemClasses();
        StoreTest::SetUp();
        // The state is shared by the process, so each test starts with no reason to keep the
        // screen on; the checks below rely on that.
        KSScreenAlwaysOnManager::reset();
    }
    void TearDown() override {
        KSScreenAlwaysOnManager::reset();
        TRImporterRegistry::resetForTesting();
        // The manager is shared as well, and classes loaded from this test's store must not
        // outlive it. The base class takes its part down last.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        StoreTest::TearDown();
    }
};

// The importer adds a feature class, once failing and once succeeding. That shows what the owner
// does around the call: it keeps the screen awake, passes its arguments on and reloads the classes
// after a success.
TEST_F(ImportIntoCategoryTest, TheImporterRunsInItsTransactionWhileTheScreenStaysAwake) {
    TestImporterClass csv("CSV");
    csv.progress = true;
    TRImporterRegistry::registerImporterClassForDocumentType(csv.importerClass, 10);
    // Filled from inside the importer. The flags start as false and the pointers as null, so an
    // importer that was never called fails the checks.
    struct Seen {
        uint64_t categoryID = 0;
        bool inTransaction = false;
        bool awake = false;
        const KSQuitFlag* quit = nullptr;
        platform::Dictionary* results = nullptr;
    } seen;
    struct Case {
        bool succeed;
        bool classesReloaded;
    };
    // The store may already hold feature classes, so later counts are compared with this one and
    // not with zero.
    uint64_t storedClasses = countOf("SELECT COUNT(*) FROM t_item WHERE type = 2001");
    // The failing round goes first. A class left behind by it would make the second round find two
    // named "Fences".
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        // Replaced in each round and copied into the importer made below, so the captured
        // references are used only while their targets exist.
        csv.run = [&](uint64_t categoryID, bool inTransaction, platform::Dictionary* results,
                      const KSQuitFlag* quit, const KSProgressBlock& progress, KSError* error) {
            // Recorded at the start, since being awake is a state that holds only during the call
            // and cannot be seen afterwards.
            seen = {categoryID, inTransaction, KSScreenAlwaysOnManager::isEnable(), quit, results};
            progress(0.5f);
            // A class the import adds, in the importer's own transaction.
            return TRUserDataDAO::updateInTransactionWithBlock(
                inTransaction, error, [&](TRUserDataDAO& dao, KSError* addError) {
                    auto featureClass = std::make_shared<TRUserFeatureClass>();
                    featureClass->setTitle(std::string("Fences"));
                    featureClass->setPreferType(TRFeatureClassPreferTypeLine);
                    if (!dao.addItemToParentOfID(featureClass, TRUserCategoryIDUserRoot, addError))
                        return false;
                    // The error is set after the class was added, so the rollback really has
                    // something to undo.
                    if (!c.succeed)
                        KSSetError(addError, TRUserItemImportError::errorWithCode(4));
                    // Returning false makes the transaction roll back, which the unchanged row
                    // count confirms.
                    return c.succeed;
                });
        };
        // Emptied before each round, so that any class found afterwards proves a reload.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        // The file is not created here: the importer is chosen by the extension, and TestImporter
        // only keeps the path.
        auto importDAO = TRUserItemImportDAO::initWithFilePath(testHome() + "/points.csv");
        ASSERT_TRUE(importDAO);
        EXPECT_TRUE(importDAO->isSupportedImport());
        EXPECT_TRUE(importDAO->isSupportedProgress());
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSQuitFlag quit{false};
        std::vector<float> progress;
        KSError error;
        bool imported = importDAO->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
            TRUserCategoryIDUserRoot, {}, [&](float rate) { progress.push_back(rate); }, &results,
            &quit, &error);
        EXPECT_EQ(imported, c.succeed);
        // The error must be set on failure and stay empty on success, so a caller may rely on
        // either signal.
        EXPECT_EQ(bool(error), !c.succeed);
        EXPECT_EQ(seen.categoryID, uint64_t(TRUserCategoryIDUserRoot));
        EXPECT_TRUE(seen.inTransaction);
        EXPECT_TRUE(seen.awake);
        // Addresses are compared, because the importer has to watch the caller's own flag and fill
        // the caller's own dictionary, not copies.
        EXPECT_EQ(seen.quit, &quit);
        EXPECT_EQ(seen.results, &results);
        EXPECT_EQ(progress, std::vector<float>{0.5f});
        // The reason is held exactly for the importer call.
        EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
        // Only a successful import reloads the classes; the failed one rolled back.
        auto classes = TRUserFeatureClassManager::sharedManager().featureClasses();
        // The failed round leaves the count as it was and the successful one raises it by one.
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE type = 2001"),
                  storedClasses + (c.succeed ? 1u : 0u));
        // Carries the current count into the next round.
        storedClasses = countOf("SELECT COUNT(*) FROM t_item WHERE type = 2001");
        if (!c.classesReloaded) {
            EXPECT_TRUE(classes.empty());
            continue;
        }
        // The reload brings in every class of the store, not only the one just added.
        EXPECT_EQ(classes.size(), dao()->allFeatureClasses().size());
        EXPECT_EQ(std::count_if(
                      classes.begin(), classes.end(),
                      [](const auto& featureClass) { return featureClass->title() == "Fences"; }),
                  1);
    }
}

// Here a real reader runs from the file through the owner to the store, with no test class
// registered.
TEST_F(ImportIntoCategoryTest, ATileDatabaseImportsThroughTheOwner) {
    std::string path = testHome() + "/Tiles.MBTILES";
    // The path is passed on standard input, so it needs no quoting inside the script. The database
    // gets one bounds row and a single tile, enough to be read as a tiled map.
    runPython("import sqlite3, sys\n"
              "c = sqlite3.connect(sys.stdin.read())\n"
              "c.executescript(\"CREATE TABLE metadata (name TEXT, value TEXT);"
              "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
              " tile_data BLOB);"
              "INSERT INTO metadata VALUES ('bounds', '10,45,12,47');"
              "INSERT INTO tiles VALUES (6, 33, 40, X'89504e47');\")\n"
              "c.commit()\n",
              path);
    auto importDAO = TRUserItemImportDAO::initWithFilePath(path);
    ASSERT_TRUE(importDAO);
    EXPECT_FALSE(importDAO->isSupportedProgress());
    EXPECT_FALSE(importDAO->fileDetailInfosWithOptions({}, nullptr));
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    // The progress block is empty and the quit flag null, so neither is required of a caller. On
    // failure the message is printed, and the test stops because the results are used next.
    ASSERT_TRUE(importDAO->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
        TRUserCategoryIDUserRoot, {}, {}, &results, nullptr, &error))
        << error.description();
    // Guards the access to the first element below.
    ASSERT_EQ(KSDictionary::appendedRootItems(results)->size(), 1u);
    uint64_t itemID = KSDictionary::appendedRootItems(results)->at(0)->itemID();
    // The row is counted by a separate SQLite connection, so the check sees what reached the
    // database and not what is held in memory. The cast makes the id match %llu wherever uint64_t
    // is another type, and print adds the line break in the expected text.
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT COUNT(*) FROM t_tiled_map WHERE "
                                       "item_id = %llu').fetchone()[0])\n",
                                       (unsigned long long)itemID)),
              "1\n");
}

// The owner is constructed directly, because initWithFilePath returns null when there is no
// importer. Both capability queries must answer false and the import must fail with an error of
// its own.
TEST_F(ImportIntoCategoryTest, AnOwnerWithoutImporterFailsWithCodeOne) {
    TRUserItemImportDAO importDAO(nullptr);
    EXPECT_FALSE(importDAO.isSupportedImport());
    EXPECT_FALSE(importDAO.isSupportedProgress());
    KSError error;
    // Results and quit flag are null as well, so the failure has to be reported without touching
    // them.
    EXPECT_FALSE(importDAO.importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
        TRUserCategoryIDUserRoot, {}, {}, nullptr, nullptr, &error));
    EXPECT_EQ(error.domain(), "TRErrorDomainUserItemImport");
    EXPECT_EQ(error.code(), 1);
    // The early failure must not leave a reason for keeping the screen on behind.
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}

} // namespace
