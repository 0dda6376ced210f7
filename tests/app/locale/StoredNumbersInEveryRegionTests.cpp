// Numbers the store keeps and the exports write, under the region formats
// of German and French desktops. Number texts made with the user's region
// ("2,5") once reached the store: through the upgrade of an older database
// or an older package (whose copy goes through the same steps, run in every
// region by the upgrade's own tests), whose stored doubles become texts,
// and through the Garmin import, whose depths and temperatures become
// texts. A KML export then wrote "2,5" into a field typed double, which
// readers take as 2. Only what is shown to the person may follow the
// region. The scenario runs in a child process per region, without a
// display, as "--headless" does (the toolkit never starts) and once as the
// window starts; the stores and the exports, read by python's sqlite3 and
// by ogrinfo, must equal those of the C.UTF-8 run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if TERVIO_HAVE_GTK_HOST
#include "host/HostApplication.h"
#endif

#include "foundation/files/KSFileUtilities.h"
#include "foundation/text/KSStringEncoding.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/garmin/TRGarminGDBFileDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

// Set in the child: the folder it writes into, the Garmin file to import,
// and how the process starts ("headless" or "window").
constexpr const char* kStoredFolderVariable = "TERVIO_STORED_NUMBERS_FOLDER";
constexpr const char* kStoredGarminVariable = "TERVIO_STORED_NUMBERS_GARMIN";
constexpr const char* kStoredStartVariable = "TERVIO_STORED_NUMBERS_START";

// A double in its stored host-order bytes as an SQL blob literal.
std::string storedDoubleBlob(double value) {
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    std::string text = "X'";
    for (unsigned char byte : bytes)
        text += KSFormat("%02X", unsigned(byte));
    return text + "'";
}

// What an older release (2.6.1) kept: a category of placemarks with a
// double property (value type 7) and a date and a date-time property (14,
// 15), all stored as 8-byte doubles.
std::string storedOlderRowsSQL() {
    std::string sql =
        "INSERT INTO t_item (id, parent_id, type, name, feature_class_id) VALUES "
        "(10020, 1, 1, 'Harbour', NULL);"
        "INSERT INTO t_property (id, feature_class_id, order_idx, name, type, value_type) VALUES "
        "(10002, NULL, 1, 'depth', 2, 7), (10003, NULL, 2, 'day', 2, 14), "
        "(10004, NULL, 3, 'seen', 2, 15);";
    struct Row {
        int id;
        const char* name;
        double latitude, longitude, depth, day, seen;
    } rows[] = {
        {10101, "Pier", 54.3275, 10.1425, 2.5, 1700006400, 1700000000.5},
        {10102, "Channel", 54.33125, 10.15, -0.75, 1699920000, 1699999999.25},
    };
    for (const Row& r : rows)
        sql += KSFormat(
            "INSERT INTO t_item (id, parent_id, type, name, feature_class_id, display_mode, "
            "show_on_map) VALUES (%d, 10020, 2, '%s', NULL, 1, 1);"
            "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) VALUES "
            "(%d, 30, %.6f, %.6f, 0);"
            "INSERT INTO t_property_lkp VALUES (%d, 10002, %@), (%d, 10003, %@), (%d, 10004, %@);",
            r.id, r.name, r.id, r.latitude, r.longitude, r.id, storedDoubleBlob(r.depth), r.id,
            storedDoubleBlob(r.day), r.id, storedDoubleBlob(r.seen));
    // New ids come after these rows.
    return sql + "UPDATE t_sequence SET sequence = 20000;";
}

// The older database file, built by the sqlite3 tool from the release's
// schema and the rows above.
void storedWriteOlderDatabase(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CommandResult made =
        runCommand("sqlite3 " + shellQuoted(path) + " < " +
                   shellQuoted(testSourcePath("store/upgrade/fixtures/v2_6_1.sql")));
    ASSERT_EQ(made.status, 0) << made.output;
    CommandResult rows =
        runCommand("sqlite3 " + shellQuoted(path) + " " + shellQuoted(storedOlderRowsSQL()));
    ASSERT_EQ(rows.status, 0) << rows.output;
}

void storedTakeLocaleAsTheProgramDoes(const std::string& start) {
    // "--headless" never starts the toolkit: the process keeps the C
    // library's "C" locale, while the user's region still reaches every
    // formatter that reads LANG and LC_ALL. The window starts the toolkit,
    // which takes the environment's locale (no display is found here).
    if (start != "window")
        return;
#if TERVIO_HAVE_GTK_HOST
    platform::host::openDisplay();
#endif
}

class StoredNumbersScenario {
public:
    StoredNumbersScenario(std::string folder, std::string garmin)
        : folder_(std::move(folder)), garmin_(std::move(garmin)) {}

    void run() {
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        ASSERT_NO_FATAL_FAILURE(storedWriteOlderDatabase(TRUserDataDAO::databaseFilePath()));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        ASSERT_TRUE(
            TRUserDataDAO::sharedDAO()->versionUpdateWithTransactionForImportOnProgressAlertBlock(
                false, {}, {}, &error))
            << error.description();
        ASSERT_NO_FATAL_FAILURE(importGarmin());
        write("store.txt", storeRows());
        exportCategory("Harbour", "upgraded");
        exportCategory("Garmin", "garmin");
        TRUserDataDAO::destorySharedDAO();
    }

private:
    std::string path(const std::string& name) const { return platform::paths::join(folder_, name); }
    void write(const std::string& name, const std::string& text) {
        writeFileMakingFolders(path(name), text);
    }

    uint64_t addCategory(const std::string& title) {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(title);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        return category->itemID();
    }

    void importGarmin() {
        uint64_t target = addCategory("Garmin");
        platform::Dictionary options;
        KSDictionary::setCoordinateType(options, TRCoordinateTypeReal);
        KSDictionary::setVisibility(options, 1);
        KSDictionary::setPlacemarkIconID(options, 0);
        KSDictionary::setTextFileEncoding(options, KSUTF8StringEncoding);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSError error;
        auto reader = TRGarminGDBFileDAO::initWithFilePath(garmin_);
        ASSERT_TRUE(reader->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            target, options, true, {}, &results, nullptr, &error))
            << error.description();
    }

    // Every custom property value as python's sqlite3 reads it: item name,
    // property name and value type, the stored bytes.
    static std::string storeRows() {
        return runPython(
            "import sqlite3, sys\n"
            "c = sqlite3.connect(sys.stdin.read())\n"
            "for r in c.execute('SELECT i.name, p.name, p.value_type, typeof(l.value), l.value "
            "FROM t_property_lkp l JOIN t_item i ON i.id = l.item_id JOIN t_property p ON p.id = "
            "l.property_id WHERE p.type = 2 AND i.type <> 2001 ORDER BY i.name, p.name'):\n"
            "    print(repr(r))\n",
            TRUserDataDAO::databaseFilePath());
    }

    std::shared_ptr<TRItem> categoryNamed(const std::string& title) {
        std::shared_ptr<TRItem> found;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            uint64_t id = dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
                0, "SELECT id FROM t_item WHERE type = 1 AND name = ? ORDER BY id", title);
            found = dao.itemOfIDWithDetail(id, true, nullptr);
        });
        return found;
    }

    // KML with the values in its extended data, and GeoJSON, of one folder.
    void exportCategory(const std::string& title, const std::string& name) {
        std::shared_ptr<TRItem> category = categoryNamed(title);
        ASSERT_TRUE(category) << title;
        for (auto [type, extension] : {std::pair{TRItemExportTypeKML, ".kml"},
                                       std::pair{TRItemExportTypeGeoJSON, ".geojson"}}) {
            const std::string file = path(name + extension);
            ASSERT_TRUE(KSFileTruncateOrCreate(file));
            platform::Dictionary options;
            options[TRExportOptionCoordinateType] = platform::Value(uint8_t(TRCoordinateTypeReal));
            options[TRExportOptionWithGUID] = platform::Value(false);
            options[TRExportOptionWithCustomProperties] = platform::Value(true);
            options[TRExportOptionCustomPropertiesToExtendedData] = platform::Value(true);
            // The balloon is a table for the person, in the user's region.
            options[TRExportOptionCustomPropertiesToDescription] = platform::Value(false);
            KSDictionary::setAttributeNameForSystemField(options, std::string("Title"), 1);
            KSError error;
            EXPECT_TRUE(TRUserItemExportDAO::
                            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                                {category}, type, &options, file, {}, nullptr, &error))
                << file << ": " << error.description();
        }
    }

    std::string folder_;
    std::string garmin_;
};

// A buoy with a depth and a water temperature, in Garmin's GPX extension.
constexpr const char* kStoredBuoyGPX = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"
     xmlns:gpxx="http://www.garmin.com/xmlschemas/GpxExtensions/v3">
  <wpt lat="54.3275" lon="10.1425">
    <ele>3.5</ele>
    <name>Buoy</name>
    <cmt>Harbour mouth</cmt>
    <sym>Buoy, White</sym>
    <extensions><gpxx:WaypointExtension><gpxx:Depth>2.5</gpxx:Depth>
      <gpxx:Temperature>12.75</gpxx:Temperature></gpxx:WaypointExtension></extensions>
  </wpt>
</gpx>
)";

struct StoredRun {
    std::string name;
    std::string locale;
    std::string start;
};

// The balloons of a KML are tables the person reads (position, altitude),
// in the user's region like every measure the program shows: masked
// before the runs are compared.
std::string storedWithoutBalloons(std::string text) {
    const std::string open = "<description><![CDATA[";
    for (size_t at = text.find(open); at != std::string::npos;
         at = text.find(open, at + open.size())) {
        size_t close = text.find("]]>", at);
        if (close == std::string::npos)
            break;
        text.replace(at + open.size(), close - at - open.size(), "<balloon>");
    }
    return text;
}

// What ogrinfo reads of every layer of an export: fields and geometry.
std::string storedOGRReading(const std::string& file) {
    CommandResult ogr =
        runCommand("ogrinfo -ro -al -q " + shellQuoted(file) + " | grep -v '^INFO: Open of'");
    EXPECT_EQ(ogr.status, 0) << ogr.output;
    return ogr.output;
}

} // namespace

TEST(StoredNumbersInEveryRegion, UpgradeGarminImportAndExportsWriteNumbersWithAPoint) {
    if (const char* folder = std::getenv(kStoredFolderVariable)) {
        const char* start = std::getenv(kStoredStartVariable);
        const char* garmin = std::getenv(kStoredGarminVariable);
        ASSERT_TRUE(garmin);
        storedTakeLocaleAsTheProgramDoes(start ? start : "headless");
        StoredNumbersScenario(folder, garmin).run();
        return;
    }
    CommandResult locales = runCommand("locale -a");
    for (const char* locale : {"de_DE.utf8", "fr_FR.utf8"})
        ASSERT_NE(locales.output.find(locale), std::string::npos)
            << locale << " is missing (Debian's locales-all)";
    const std::string gpx =
        writeFileMakingFolders(platform::paths::join(testHome(), "buoy.gpx"), kStoredBuoyGPX);
    const std::string garmin = platform::paths::join(testHome(), "Buoy.gdb");
    CommandResult made = runCommand("gpsbabel -i gpx -f " + shellQuoted(gpx) + " -o gdb,ver=3 -F " +
                                    shellQuoted(garmin));
    ASSERT_EQ(made.status, 0) << made.output;

    const std::string program = std::filesystem::canonical("/proc/self/exe").string();
    const std::vector<StoredRun> runs = {
        {"c", "C.UTF-8", "headless"},
        {"de", "de_DE.UTF-8", "headless"},
        {"fr", "fr_FR.UTF-8", "headless"},
        {"de-window", "de_DE.UTF-8", "window"},
    };
    const std::vector<std::string> exports = {"upgraded.kml", "upgraded.geojson", "garmin.kml",
                                              "garmin.geojson"};
    std::map<std::string, std::map<std::string, std::string>> written;
    for (const StoredRun& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string folder = platform::paths::join(testHome(), run.name);
        CommandResult child =
            runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE LANG=" + run.locale +
                       " LC_ALL=" + run.locale + " " + kStoredFolderVariable + "=" +
                       shellQuoted(folder) + " " + kStoredGarminVariable + "=" +
                       shellQuoted(garmin) + " " + kStoredStartVariable + "=" + run.start +
                       " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 " + shellQuoted(program) +
                       " --gtest_filter=StoredNumbersInEveryRegion."
                       "UpgradeGarminImportAndExportsWriteNumbersWithAPoint");
        ASSERT_EQ(child.status, 0) << child.output;
        ASSERT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
        written[run.name]["store.txt"] = readFile(platform::paths::join(folder, "store.txt"));
        for (const std::string& name : exports) {
            const std::string file = platform::paths::join(folder, name);
            std::string content = storedWithoutBalloons(readFile(file));
            writeFileMakingFolders(file, content);
            written[run.name][name] = content;
            written[run.name][name + " (ogrinfo)"] = storedOGRReading(file);
        }
    }
    const auto& c = written["c"];
    for (const StoredRun& run : runs)
        for (const auto& [name, content] : c)
            EXPECT_EQ(written[run.name][name], content) << run.name << ": " << name;

    // The C run is itself right: numbers with "." where python and ogrinfo
    // read them whole, dates as the texts of their seconds.
    const std::string& store = c.at("store.txt");
    for (const char* row :
         {"('Pier', 'depth', 13, 'blob', b'2.5')", "('Channel', 'depth', 13, 'blob', b'-0.75')",
          "('Pier', 'seen', 15, 'blob', b'1700000000.5')",
          "('Channel', 'seen', 15, 'blob', b'1699999999.25')",
          "('Pier', 'day', 14, 'blob', b'1700006400')", "('Buoy', 'Depth', 1, 'blob', b'2.5')",
          "('Buoy', 'Temperature', 1, 'blob', b'12.75')"})
        EXPECT_NE(store.find(row), std::string::npos) << row << "\n" << store;
    const std::string& kml = c.at("upgraded.kml");
    EXPECT_NE(kml.find("<SimpleField type=\"double\" name=\"depth\""), std::string::npos) << kml;
    EXPECT_NE(kml.find("<SimpleData name=\"depth\">2.5</SimpleData>"), std::string::npos) << kml;
    EXPECT_NE(kml.find("<SimpleData name=\"seen\">2023-11-14T22:13:20Z</SimpleData>"),
              std::string::npos)
        << kml;
    const std::string& read = c.at("upgraded.kml (ogrinfo)");
    EXPECT_NE(read.find("depth (Real) = 2.5\n"), std::string::npos) << read;
    EXPECT_NE(read.find("depth (Real) = -0.75\n"), std::string::npos) << read;
    const std::string& garminRead = c.at("garmin.kml (ogrinfo)");
    EXPECT_NE(garminRead.find("Depth (String) = 2.5\n"), std::string::npos) << garminRead;
    EXPECT_NE(garminRead.find("Temperature (String) = 12.75\n"), std::string::npos) << garminRead;
}
