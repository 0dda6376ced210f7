// The export front: the exporter of each type and how its exact type is
// found again, the item types each export type carries, the extension of an
// exported original file, and an export run held under the export's
// screen-awake reason whatever the exporter answers.
#include "io/export/TRUserItemExportDAO.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/export/TRFileAttachmentExportDAO.h"
#include "io/export/TRMediaAttachmentExportDAO.h"
#include "io/export/TROriginalFileExportDAO.h"
#include "io/gpx/TRGPXExportDAO.h"
#include "io/kml/TRKMLExportDAO.h"
#include "io/kml/TRKMZExportDAO.h"
#include "io/trz/TRTRZFileDAO.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "io/gdal/TRGDALDAO.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "support/GeometryTestSupport.h"

using tervio::test::ErrorLogCapture;
using Items = std::vector<std::shared_ptr<TRItem>>;

namespace {

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// An exporter that records what it was handed and what the screen did
// meanwhile, then answers as told.
class RecordingExporter : public TRUserItemExportSupport {
public:
    // Replaceable per test, so one class can play an exporter that succeeds, fails with or without
    // an error, or throws. Left alone it succeeds.
    std::function<bool(KSError*)> answer = [](KSError*) { return true; };
    int calls = 0;
    bool screenAwakeDuringExport = false;
    Items rootItems;
    // The pointers are kept for comparing addresses, not for reading later: what they point at
    // belongs to the test that started the export.
    const platform::Dictionary* options = nullptr;
    std::string path;
    const KSQuitFlag* quit = nullptr;
    KSError* error = nullptr;

    // Everything is recorded before the answer is asked for, so the records are complete even when
    // the answer throws.
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const Items& roots, const platform::Dictionary* opts, const std::string& to,
        const KSProgressBlock& progress, const KSQuitFlag* quitFlag, KSError* err) override {
        ++calls;
        // Sampled inside the call, because by the time the export returns the reason is released
        // and the test could no longer see it.
        screenAwakeDuringExport = KSScreenAlwaysOnManager::isEnable();
        rootItems = roots;
        options = opts;
        path = to;
        quit = quitFlag;
        error = err;
        // A caller may pass no progress block. One report of 0.5 is enough to show that the block
        // reached the exporter.
        if (progress)
            progress(0.5f);
        return answer(err);
    }
};

// Exact types count: neither of these is the package writer.
class OtherExporter : public RecordingExporter {};
// An object of this class is a package writer to a dynamic_cast, but its typeid differs, which is
// what the lookup by class has to notice.
class PackageWriterSubclass : public TRTRZFileDAO {};

class ExportFrontTest : public ::testing::Test {
protected:
    // The exporter table and the screen-awake reasons are static state shared by the whole
    // process. They are reset before and after each test, so neither an earlier test nor one
    // outside this fixture meets an exporter or a reason left behind.
    void SetUp() override {
        TRUserItemExportDAO::resetForTesting();
        KSScreenAlwaysOnManager::reset();
        TRMapRegisterTiledMapItemClasses();
    }
    void TearDown() override {
        TRUserItemExportDAO::resetForTesting();
        KSScreenAlwaysOnManager::reset();
    }

    // The error comes third here for short calls, while the function under test takes it last. The
    // path is a dummy: the recording exporter notes it and writes no file.
    static bool exportWith(const Items& roots, TRItemExportType type, KSError* error,
                           const platform::Dictionary* options = nullptr,
                           const KSQuitFlag* quit = nullptr,
                           const KSProgressBlock& progress = nullptr) {
        return TRUserItemExportDAO::
            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                roots, type, options, "/nowhere/out.file", progress, quit, error);
    }

    // A new placemark on every call, so a test that compares items has to keep the list it passed.
    static Items onePlacemark() { return {std::make_shared<TRUserPlacemark>()}; }
};

TEST_F(ExportFrontTest, TypesAreOneToThirteenAndOnlyTheBuiltInWritersAreRegistered) {
    EXPECT_EQ(TRUserItemExportDAO::allValidExportTypes(),
              (platform::IndexSet{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    // Comparing addresses shows that the set is one shared object and is not built anew for each
    // call.
    EXPECT_EQ(&TRUserItemExportDAO::allValidExportTypes(),
              &TRUserItemExportDAO::allValidExportTypes());
    // Keyed by type code with the exact class as value, so a derived class in one of these places
    // would fail the comparison below.
    const std::map<int, std::type_index> builtIn = {
        {TRItemExportTypeTRZ, typeid(TRTRZFileDAO)},
        {TRItemExportTypeKML, typeid(TRKMLExportDAO)},
        {TRItemExportTypeKMZ, typeid(TRKMZExportDAO)},
        {TRItemExportTypeGPX, typeid(TRGPXExportDAO)},
        {TRItemExportTypeCSV, typeid(TRCSVFileDAO)},
        {TRItemExportTypeMapInfo, typeid(TRMapInfoFileDAO)},
        {TRItemExportTypeShapefile, typeid(TRShapeFileDAO)},
        {TRItemExportTypeGML, typeid(TRGMLFileDAO)},
        {TRItemExportTypeGeoJSON, typeid(TRGeoJSONFileDAO)},
        {TRItemExportTypeDXF, typeid(TRCADDXFFileDAO)},
        {TRItemExportTypeOriginalFile, typeid(TROriginalFileExportDAO)},
        {TRItemExportTypeMediaAttachments, typeid(TRMediaAttachmentExportDAO)},
        {TRItemExportTypeFileAttachments, typeid(TRFileAttachmentExportDAO)},
    };
    // Runs far past the table's end: codes 0 and 14 to 255 must answer null and not reach beyond
    // the table.
    for (int type = 0; type <= 255; ++type) {
        auto dao = TRUserItemExportDAO::daoClassOfExportType(static_cast<TRItemExportType>(type));
        auto expected = builtIn.find(type);
        if (expected != builtIn.end()) {
            ASSERT_TRUE(dao) << "type " << type;
            // typeid of a reference to a polymorphic object gives the class of the object itself,
            // not the base class the pointer is declared with.
            const auto& exporter = *dao;
            EXPECT_EQ(std::type_index(typeid(exporter)), expected->second) << "type " << type;
        } else {
            EXPECT_FALSE(dao) << "type " << type;
        }
    }
}

// The lookup goes from a class back to its code and answers 0 when no registered exporter has
// exactly that type. Each such miss also logs a failed expectation, which the running counts of 1
// and then 2 follow.
TEST_F(ExportFrontTest, ExportTypeOfAClassMatchesTheExactTypeOfTheRegisteredExporter) {
    ErrorLogCapture log;
    EXPECT_EQ(TRUserItemExportDAO::exportTypeOfExportDAOClass<TRTRZFileDAO>(), 1);
    EXPECT_EQ(occurrences(log.text(), "Not meet expectation!"), 0u) << log.text();

    // Not registered, and a subclass of the package writer: neither is type 1.
    EXPECT_EQ(TRUserItemExportDAO::exportTypeOfExportDAOClass<RecordingExporter>(), 0);
    EXPECT_EQ(occurrences(log.text(), "Not meet expectation! (index != NSNotFound)"), 1u)
        << log.text();
    // Derived from the class registered as type 1, yet not found: a test by dynamic_cast would
    // have answered 1 here.
    EXPECT_EQ(TRUserItemExportDAO::exportTypeOfExportDAOClass<PackageWriterSubclass>(), 0);
    EXPECT_EQ(occurrences(log.text(), "index != NSNotFound"), 2u);

    // Registered twice: the lowest code answers; a subclass of a registered
    // exporter still is not it.
    ASSERT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(
        std::make_shared<RecordingExporter>(), TRItemExportTypeGPX));
    ASSERT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(
        std::make_shared<RecordingExporter>(), TRItemExportTypeKML));
    EXPECT_EQ(TRUserItemExportDAO::exportTypeOfExportDAOClass<RecordingExporter>(),
              TRItemExportTypeKML);
    EXPECT_EQ(TRUserItemExportDAO::exportTypeOfExportDAOClass<OtherExporter>(), 0);
}

TEST_F(ExportFrontTest, RegistrationTakesOnlyCodesOfTheTableAndResetForgetsIt) {
    // The codes just below and just above the valid range 1 to 13, and one far outside it.
    for (int type : {0, 14, 255})
        EXPECT_FALSE(TRUserItemExportDAO::registerExportDAOClassForExportType(
            std::make_shared<RecordingExporter>(), static_cast<TRItemExportType>(type)));
    // Null is accepted for a valid code and empties its place, also that of a built-in writer. The
    // reset afterwards brings the built-in one back, so it restores the table and does not merely
    // clear it.
    EXPECT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(nullptr, 1));
    EXPECT_FALSE(TRUserItemExportDAO::daoClassOfExportType(1));
    TRUserItemExportDAO::resetForTesting();
    EXPECT_TRUE(TRUserItemExportDAO::daoClassOfExportType(1));
}

TEST_F(ExportFrontTest, WhichItemClassesEachTypeCanCarry) {
    // All valid codes plus 0 and 14, the neighbours on either side, for which the answer must be
    // no.
    const std::set<int> allCodes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    struct Case {
        const char* name;
        const TRItemClass& cls;
        std::set<int> yes;
    };
    // Each set lists the codes that must answer yes; every other code is checked for no. Near
    // neighbours differ on purpose of the format: a placemark goes out as GPX, 4, and a polygon
    // does not, a category is carried by KML and KMZ alone, and an ellipse by none, so its set is
    // empty.
    const std::vector<Case> cases = {
        {"polygon", TRUserPolygon::classObject(), {2, 3, 6, 7, 8, 9, 12}},
        {"text overlay", TRUserTextOverlay::classObject(), {3, 6, 7, 8, 9, 12}},
        {"placemark", TRUserPlacemark::classObject(), {2, 3, 4, 6, 7, 8, 9, 12}},
        {"category", TRUserCategory::classObject(), {2, 3}},
        {"track", TRUserTrackPath::classObject(), {2, 3, 4, 6, 7, 8, 9, 12}},
        // A multi-segment track goes out as one GPX track of several segments
        // and as a multi-line in the GIS formats.
        {"multi-polyline", TRUserMultiPolyline::classObject(), {2, 3, 4, 6, 7, 8, 9, 12}},
        {"ellipse", TRUserEllipse::classObject(), {}},
        {"image overlay", TRUserImageOverlay::classObject(), {2, 3, 10}},
        {"offline map", TRUserOfflineTiledMap::classObject(), {10}},
        {"data item", TRUserDataItem::classObject(), {6, 7, 8, 9, 12}},
    };
    for (const auto& c : cases) {
        for (int code : allCodes) {
            bool expected = c.yes.count(code) > 0;
            EXPECT_EQ(TRCanExportItemAsType(c.cls, static_cast<TRItemExportType>(code)), expected)
                << c.name << " as type " << code;
        }
    }
    // The types that walk the subtrees themselves have no set at all.
    for (int code : {0, 1, 5, 11, 13, 14})
        EXPECT_FALSE(TRExportableItemTypesOfExportType(static_cast<TRItemExportType>(code)))
            << code;
}

TEST_F(ExportFrontTest, ExtensionOfTheExportedFile) {
    struct Case {
        int type;
        std::optional<std::string> extension;
    };
    // The same placemark serves for every code, since these extensions depend on the type alone.
    // Code 10 is left to the next test, where the item decides. No extension is the answer for 6,
    // 7, 11 and 13 as well as for the invalid 0 and 14.
    const std::vector<Case> cases = {
        {1, "trz"},        {2, "kml"},         {3, "kmz"},        {4, "gpx"},
        {5, "csv"},        {6, std::nullopt},  {7, std::nullopt}, {8, "gml"},
        {9, "geojson"},    {11, std::nullopt}, {12, "dxf"},       {13, std::nullopt},
        {0, std::nullopt}, {14, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRFileExtensionOfItemExportTypeAndItems(static_cast<TRItemExportType>(c.type),
                                                          onePlacemark()),
                  c.extension)
            << "type " << c.type;
}

TEST_F(ExportFrontTest, AnOriginalFileTakesTheExtensionOfItsOneMapOrOverlay) {
    struct Case {
        TRTiledMapType tiledMapType;
        std::optional<std::string> extension;
    };
    // Several map types share an extension: 1, 2 and 4 all give "sqlitedb". For 0, 10 and 100
    // there is none, and that is an ordinary answer: the log must still be clean after the loop.
    const std::vector<Case> cases = {
        {1, "sqlitedb"},    {2, "sqlitedb"},     {4, "sqlitedb"},  {3, "mbtiles"},
        {5, "nmap"},        {6, "sqlite"},       {200, "trtiles"}, {0, std::nullopt},
        {10, std::nullopt}, {100, std::nullopt},
    };
    ErrorLogCapture log;
    for (const auto& c : cases) {
        auto map = std::make_shared<TRUserOfflineTiledMap>();
        map->setTiledMapType(c.tiledMapType);
        EXPECT_EQ(TRFileExtensionOfItemExportTypeAndItems(TRItemExportTypeOriginalFile, {map}),
                  c.extension)
            << "tiled-map type " << c.tiledMapType;
    }
    // An overlay has no map type to look up; its tile type is used as the extension as it stands.
    auto overlay = std::make_shared<TRUserImageOverlay>();
    overlay->setTileType(std::string("jpg"));
    EXPECT_EQ(TRFileExtensionOfItemExportTypeAndItems(TRItemExportTypeOriginalFile, {overlay}),
              "jpg");
    EXPECT_EQ(occurrences(log.text(), "Not meet expectation!"), 0u) << log.text();

    auto map = std::make_shared<TRUserOfflineTiledMap>();
    map->setTiledMapType(TRTiledMapTypeTRTiles);
    // Two items, though both are the same map, and no item at all break the rule of exactly one.
    // Each call logs the failed count once, hence 2 below.
    EXPECT_FALSE(TRFileExtensionOfItemExportTypeAndItems(TRItemExportTypeOriginalFile, {map, map}));
    EXPECT_FALSE(TRFileExtensionOfItemExportTypeAndItems(TRItemExportTypeOriginalFile, {}));
    EXPECT_EQ(occurrences(log.text(), "(items.count == 1)"), 2u) << log.text();
    // One item, so the count is right, but a placemark is neither an offline map nor an image
    // overlay: the kind check logs and no extension comes back.
    EXPECT_FALSE(
        TRFileExtensionOfItemExportTypeAndItems(TRItemExportTypeOriginalFile, onePlacemark()));
    EXPECT_TRUE(log.contains("([items[0] isKindOfClass:TRMapOfflineTiledMap.class] || [items[0] "
                             "isKindOfClass:TRMapImageOverlay.class])"))
        << log.text();
}

// An empty list ends the export before the exporter is called. It counts as nothing to do and not
// as a broken expectation, so the log stays clean and the error unset; the caller sees just the
// false.
TEST_F(ExportFrontTest, NoRootItemsAnswerNoWithoutExporterErrorOrScreenAwake) {
    auto exporter = std::make_shared<RecordingExporter>();
    TRUserItemExportDAO::registerExportDAOClassForExportType(exporter, TRItemExportTypeKML);
    ErrorLogCapture log;
    KSError error;
    EXPECT_FALSE(exportWith({}, TRItemExportTypeKML, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(exporter->calls, 0);
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
    EXPECT_EQ(log.text().find("Not meet expectation!"), std::string::npos) << log.text();
}

TEST_F(ExportFrontTest, ATypeWithoutExporterLogsAndAnswersNoWithoutError) {
    ErrorLogCapture log;
    // Null in place of the built-in writers gives two valid codes without an exporter. Together
    // with 0 and 14, which have no place in the table, that makes the four log entries counted
    // below.
    ASSERT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(nullptr, 6));
    ASSERT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(nullptr, 12));
    for (int type : {0, 6, 12, 14}) {
        KSError error;
        EXPECT_FALSE(exportWith(onePlacemark(), static_cast<TRItemExportType>(type), &error))
            << type;
        EXPECT_FALSE(error) << type;
    }
    EXPECT_EQ(occurrences(log.text(), "Not meet expectation! (exportClass)"), 4u) << log.text();
    // Also after four failed runs no reason may be left on, or the screen would stay awake with no
    // export running.
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}

TEST_F(ExportFrontTest, TheExporterGetsEverythingUnchangedAndReasonTwoIsReleasedOnEveryReturn) {
    struct Case {
        const char* name;
        std::function<bool(KSError*)> answer;
        bool result;
        bool throws;
    };
    const std::vector<Case> cases = {
        {"success", [](KSError*) { return true; }, true, false},
        {"failure with error",
         [](KSError* error) {
             // The code 7 is looked for after the run, to show that the exporter's error reaches
             // the caller unchanged.
             KSSetError(error, KSError("TestExport", 7));
             return false;
         },
         false, false},
        {"failure without error", [](KSError*) { return false; }, false, false},
        {"exception", [](KSError*) -> bool { throw std::runtime_error("disk gone"); }, false, true},
    };
    for (const auto& c : cases) {
        auto exporter = std::make_shared<RecordingExporter>();
        exporter->answer = c.answer;
        // Registering again replaces the exporter of the round before, so the call count of 1
        // belongs to this case alone.
        TRUserItemExportDAO::registerExportDAOClassForExportType(exporter, TRItemExportTypeCSV);
        platform::Dictionary options;
        options["fileDescription"] = platform::Value(std::string("A & B"));
        KSQuitFlag quit{false};
        std::vector<float> progress;
        KSError error;
        auto roots = onePlacemark();
        roots.push_back(std::make_shared<TRUserPolygon>());
        // Wrapped in a lambda so the same call can stand in either check: the throwing case has no
        // result to compare, and its exception must pass through to the caller.
        auto run = [&] {
            return exportWith(roots, TRItemExportTypeCSV, &error, &options, &quit,
                              [&](float rate) { progress.push_back(rate); });
        };
        if (c.throws) {
            EXPECT_THROW(run(), std::runtime_error) << c.name;
        } else {
            EXPECT_EQ(run(), c.result) << c.name;
        }
        EXPECT_EQ(exporter->calls, 1) << c.name;
        EXPECT_TRUE(exporter->screenAwakeDuringExport) << c.name;
        // Holds for the throwing case too, so the release has to happen while the exception
        // unwinds and cannot simply follow the exporter's call.
        EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable()) << c.name;
        // Lists of shared pointers compare by address, so these must be the same two items in the
        // same order, not copies of them.
        EXPECT_EQ(exporter->rootItems, roots) << c.name;
        EXPECT_EQ(exporter->options, &options) << c.name;
        EXPECT_EQ(exporter->path, "/nowhere/out.file") << c.name;
        EXPECT_EQ(exporter->quit, &quit) << c.name;
        EXPECT_EQ(exporter->error, &error) << c.name;
        // Exactly the one value the exporter sent: the front must not add reports of its own, such
        // as a 0 at the start or a 1 at the end.
        EXPECT_EQ(progress, std::vector<float>{0.5f}) << c.name;
        if (std::string(c.name) == "failure with error")
            EXPECT_EQ(error.code(), 7);
        else
            EXPECT_FALSE(error) << c.name;
    }
}

TEST_F(ExportFrontTest, TheReasonHeldIsTheExportsAndOtherReasonsStay) {
    auto exporter = std::make_shared<RecordingExporter>();
    // Starts as true, so the check below also fails if the exporter is not called at all.
    bool awakeWithoutReasonTwo = true;
    // Reason 2 is taken away for a moment from inside the export. If the screen may sleep then, no
    // other reason was held. It is switched on again so that the export finds its own reason in
    // place when it releases it.
    exporter->answer = [&](KSError*) {
        KSScreenAlwaysOnManager::disableForReason(2);
        awakeWithoutReasonTwo = KSScreenAlwaysOnManager::isEnable();
        KSScreenAlwaysOnManager::enableForReason(2);
        return false;
    };
    TRUserItemExportDAO::registerExportDAOClassForExportType(exporter, TRItemExportTypeKMZ);
    EXPECT_FALSE(exportWith(onePlacemark(), TRItemExportTypeKMZ, nullptr));
    EXPECT_FALSE(awakeWithoutReasonTwo) << "the export holds reason 2 and no other";

    // A tile download's reason outlives the export.
    KSScreenAlwaysOnManager::enableForReason(5);
    EXPECT_FALSE(exportWith(onePlacemark(), TRItemExportTypeKMZ, nullptr));
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());
    KSScreenAlwaysOnManager::disableForReason(5);
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}

} // namespace
