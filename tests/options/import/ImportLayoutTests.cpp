// The rows the import option screen offers for each kind of file and the
// defaults it settles, over real files: KML, GPX, CSV, a zip of two
// shapefiles, DXF, tile databases and JPEG photos.

#include <filesystem>

#include "detail/input/TRInputOptionsViewController.h"
#include "foundation/files/KSiCloud.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRUserImage.h"
#include "options/import/ImportOptionsTestSupport.h"
#include "platform/NotificationCenter.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

using namespace import_options_test;

namespace {

constexpr const char* kLayoutKML = "<?xml version=\"1.0\"?>\n"
                                   "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                                   "<Placemark><name>A</name><Point><coordinates>8.5,47.3"
                                   "</coordinates></Point></Placemark></Document></kml>\n";

// A DXF file of n points on layer 0, written as the format's group pairs.
std::string layoutDXF(size_t n) {
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    for (size_t i = 0; i < n; ++i)
        text += KSFormat("0\nPOINT\n8\n0\n10\n%.3f\n20\n%.3f\n30\n0.0\n", double(i % 100),
                         double(i / 100));
    return text + "0\nENDSEC\n0\nEOF\n";
}

class ImportLayoutTest : public ImportOptionsTest {};

} // namespace

// A KML file without visibility in its options shows "as in the file"
// checked; above 2 MiB it starts hidden. Its other options follow it.
TEST_F(ImportLayoutTest, KMLVisibilityFollowsTheFileAndItsSize) {
    open(write("small.kml", kLayoutKML));
    EXPECT_EQ(rowsOf(TRImportOptionViewController::kSectionOther), (Rows{13, 15, 17, 30}));
    EXPECT_EQ(rowsOf(TRImportOptionViewController::kSectionVisibility), (Rows{27, 28, 29}));
    EXPECT_EQ(KSDictionary::visibility(options()), 2);
    auto checked = std::dynamic_pointer_cast<TRSimpleCell>(
        cellOf(TRImportOptionViewController::kSectionVisibility, 27));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->textLabel()->textColor(),
              TRUIResourceManager::currentScheme().cellSelectedTitleColor());

    // Padding inside a comment: the file stays a KML file.
    std::string big(kLayoutKML);
    big.insert(big.find("<Document>"), "<!--" + std::string(2097152, 'x') + "-->");
    open(write("big.kml", big));
    EXPECT_EQ(KSDictionary::visibility(options()), 0);
    tapRow(TRImportOptionViewController::kSectionVisibility, 28);
    EXPECT_EQ(KSDictionary::visibility(options()), 1);
}

// Once the layers are read: more than 10000 features in all start hidden,
// 10000 start shown (a shapefile, and a GeoJSON file whose points and
// lines make two layers); a DXF file of 10000 starts "as in the file".
TEST_F(ImportLayoutTest, GISVisibilityByFeaturesOnceTheLayersAreRead) {
    struct Case {
        std::string path;
        uint16_t visibility;
        size_t layers;
    };
    const Case cases[] = {
        {shapefile("many", 10001), 0, 1},
        {shapefile("enough", 10000), 1, 1},
        {pointsAndLinesGeoJSON("mixed.geojson", 5001, 5000), 0, 2},
        {pointsAndLinesGeoJSON("even.geojson", 5000, 5000), 1, 2},
        {write("plan.dxf", layoutDXF(10000)), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        open(c.path);
        auto configuration = KSDictionary::layersMappingConfiguration(options());
        ASSERT_TRUE(configuration);
        EXPECT_EQ(configuration->layerMappings().size(), c.layers);
        EXPECT_EQ(KSDictionary::visibility(options()), c.visibility);
        EXPECT_EQ(rowsOf(TRImportOptionViewController::kSectionLayers).size(), c.layers);
    }
    // A shapefile's rows: encoding, layers, then the GIS options.
    open(cases[0].path);
    EXPECT_EQ(screen->sectionIDs(), (Rows{0, 4, 7, 5, 6, 8}));
    EXPECT_EQ(rowsOf(TRImportOptionViewController::kSectionOther), (Rows{22, 23}));
    EXPECT_EQ(KSDictionary::crs(options()), std::optional<std::string>(""));
}

// A CSV update file shows the file, the encoding and the update row (and
// the delete switch when removal is allowed), nothing else; it is an
// update whatever the setting says. A plain CSV file goes back to items.
TEST_F(ImportLayoutTest, CSVUpdateFileShowsOnlyItsRows) {
    TRSettingsDAO::sharedDAO().setImportCSVAsType(1);
    const std::string update = write("update.csv", "UPDATEKEY:GUID,NAME\nabc,River\n");
    open(update);
    EXPECT_EQ(screen->sectionIDs(), (Rows{0, 4, 1}));
    EXPECT_EQ(rowsOf(1), (Rows{6}));
    EXPECT_EQ(rowsOf(4), (Rows{14}));
    EXPECT_EQ(KSDictionary::importCSVAsType(options()), 2);
    open(update, std::nullopt, true);
    EXPECT_EQ(screen->sectionIDs(), (Rows{0, 4, 1, 5}));
    EXPECT_EQ(rowsOf(5), (Rows{26}));

    platform::Dictionary asUpdate;
    KSDictionary::setImportCSVAsType(asUpdate, 2);
    open(write("plain.csv", "NAME,LATITUDE,LONGITUDE,GEOMETRY\nA,47.1,8.5,POINT(8.5 47.1)\n"),
         asUpdate);
    EXPECT_EQ(KSDictionary::importCSVAsType(options()), 0);
    EXPECT_EQ(rowsOf(1), (Rows{4, 5}));
    EXPECT_EQ(rowsOf(5), (Rows{13, 15, 16}));
    // As a data table: no position options and no visibility.
    tapRow(1, 5);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().importCSVAsType(), 1);
    EXPECT_FALSE(hasSection(TRImportOptionViewController::kSectionVisibility));
    EXPECT_EQ(rowsOf(5), Rows{});
}

// A GPX file's options follow the file row without a header, and it is
// read as WGS 84 whatever the setting.
TEST_F(ImportLayoutTest, GPXOptionsFollowTheFileRowWithoutHeader) {
    TRSettingsDAO::sharedDAO().setPreferCoordinateTypeForImport(1);
    open(write("walk.gpx", "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
                           "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"47.1\" "
                           "lon=\"8.5\"><name>A</name></wpt></gpx>"));
    EXPECT_EQ(screen->sectionIDs(), (Rows{0, 5, 6, 8}));
    EXPECT_EQ(rowsOf(5), (Rows{13, 15}));
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*screen->tableView(), 1), std::nullopt);
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*screen->tableView(), 2),
              std::optional<std::string>(localized("ImportOption_Section_Visibility")));
    EXPECT_EQ(KSDictionary::coordinateType(options()), 0);
    EXPECT_EQ(rowsOf(6), (Rows{28, 29}));
}

// EPSG:4326 for an MBTiles file ignores its stored bounds (they are web
// mercator degrees); for another tile database it changes nothing more.
TEST_F(ImportLayoutTest, MBTilesProjectionSwitchesIgnoreBounds) {
    const std::string mbtiles = files + "/area.mbtiles";
    tervio::test::runPython("import sqlite3, sys\nc = sqlite3.connect(sys.stdin.read())\n"
                            "c.executescript(\"CREATE TABLE metadata (name TEXT, value TEXT);"
                            "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, "
                            "tile_row INTEGER, tile_data BLOB);"
                            "INSERT INTO metadata VALUES ('bounds', '10,45,12,47');\")\n"
                            "c.commit()\n",
                            mbtiles);
    const std::string osm = files + "/area.sqlite";
    tervio::test::runPython(
        "import sqlite3, sys\nc = sqlite3.connect(sys.stdin.read())\n"
        "c.execute('CREATE TABLE tiles(key INTEGER, provider TEXT, tile BLOB)')\n"
        "c.commit()\n",
        osm);
    open(mbtiles);
    ASSERT_TRUE(screen->tiledMapSourceTypeIsMBTiles());
    EXPECT_EQ(rowsOf(5), (Rows{18, 19}));
    EXPECT_FALSE(KSDictionary::ignoreOriginalBounding(options()));
    // The projection row's list: 13857, 2, 3, 14326; the last is picked.
    tapRow(5, 18);
    auto list =
        std::dynamic_pointer_cast<TRInputOptionsViewController>(navigation->topViewController());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->keys().size(), 4u);
    EXPECT_EQ(list->keys()[3].uint64Value(), 14326u);
    auto* listTable = list->tableView();
    auto last = listTable->cellForRowAtIndexPath(platform::IndexPath{0, 3});
    ASSERT_TRUE(last);
    driver->tap(middleOf(*last));
    driver->advance(1);
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_TRUE(KSDictionary::ignoreOriginalBounding(options()));
    EXPECT_EQ(KSDictionary::mapProjectionID(options()), 14326u);
    auto bounds = std::dynamic_pointer_cast<TRSwitchCell>(cellOf(5, 19));
    ASSERT_TRUE(bounds);
    EXPECT_TRUE(bounds->isOn());

    open(osm);
    ASSERT_FALSE(screen->tiledMapSourceTypeIsMBTiles());
    EXPECT_EQ(rowsOf(5), (Rows{18}));
    screen->setMapProjectionID(14326);
    EXPECT_FALSE(KSDictionary::ignoreOriginalBounding(options()));
}

// The QR code row: an image without a code never keeps it, one with a
// code selects it by itself.
TEST_F(ImportLayoutTest, ImageQRCodeRowFollowsTheDecoder) {
    platform::Dictionary asCode;
    KSDictionary::setImportImageAsType(asCode, 2);
    open(jpeg("plain.jpg", std::nullopt), asCode);
    EXPECT_FALSE(screen->canImportImageAsQRCode());
    EXPECT_EQ(KSDictionary::importImageAsType(options()), 0);
    EXPECT_EQ(rowsOf(1), (Rows{1, 2, 3}));
    EXPECT_EQ(rowsOf(2), (Rows{7, 8, 13}));
    // The row cannot be chosen while no code is readable.
    tapRow(1, 3);
    EXPECT_EQ(KSDictionary::importImageAsType(options()), 0);

    open(jpeg("code.jpg", std::string("trps://viewat?47.1,8.5")));
    EXPECT_TRUE(screen->canImportImageAsQRCode());
    EXPECT_EQ(KSDictionary::importImageAsType(options()), 2);
    EXPECT_FALSE(hasSection(TRImportOptionViewController::kSectionCoordinate));
    // As a map overlay the region rows come instead.
    tapRow(1, 2);
    EXPECT_EQ(KSDictionary::importImageAsType(options()), 1);
    EXPECT_EQ(rowsOf(3), (Rows{9, 10, 11, 12, 13}));
}

// A file of 1 GiB is deleted after its import unless it lies in the cloud
// container; below that the setting decides.
TEST_F(ImportLayoutTest, RemoveOriginalFileBySizeAndCloud) {
    const std::string local = write("huge.kml", "");
    std::filesystem::resize_file(local, 1073741824);
    open(local, std::nullopt, true);
    EXPECT_TRUE(KSDictionary::removeOriginalFile(options()));
    EXPECT_EQ(rowsOf(5).back(), 26u);

    const std::string container = tervio::test::testHome() + "/Cloud";
    const std::string cloudFile =
        tervio::test::writeFileMakingFolders(container + "/Documents/huge.kml", "");
    std::filesystem::resize_file(cloudFile, 1073741824);
    KSiCloud::setContainerLookup([container] { return std::optional<std::string>(container); });
    platform::NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification,
                                                       nullptr);
    ASSERT_TRUE(driveUntil([] { return KSiCloud::rootURL().has_value(); }));
    open(cloudFile, std::nullopt, true);
    EXPECT_TRUE(screen->isFileInCloud());
    EXPECT_FALSE(KSDictionary::removeOriginalFile(options()));
    EXPECT_EQ(rowsOf(5), (Rows{13, 15, 17, 30}));
    KSiCloud::setContainerLookup(nullptr);
    platform::NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification,
                                                       nullptr);
    driveUntil([] { return !KSiCloud::rootURL().has_value(); });

    TRSettingsDAO::sharedDAO().setRemoveOriginalFileForImport(true);
    open(write("small.kml", kLayoutKML), std::nullopt, true);
    EXPECT_TRUE(KSDictionary::removeOriginalFile(options()));
    open(write("small.kml", kLayoutKML), std::nullopt, false);
    EXPECT_FALSE(KSDictionary::removeOriginalFile(options()));
}

// The placemark icon of the settings: a built-in icon missing from the
// store is copied in; an id that is no built-in icon falls back to the
// default icon, in the options and the setting.
TEST_F(ImportLayoutTest, MissingPlacemarkIconIsRestoredOrReset) {
    auto dao = TRUserDataDAO::sharedDAO();
    ASSERT_TRUE(dao->sqliteDB()->executeUpdate("DELETE FROM t_image WHERE id = 5"));
    ASSERT_FALSE(dao->existUserImageOfID(5));
    TRSettingsDAO::sharedDAO().setPlacemarkIconIDForImport(5);
    const std::string kml = write("icons.kml", kLayoutKML);
    open(kml);
    EXPECT_TRUE(dao->existUserImageOfID(5));
    EXPECT_EQ(KSDictionary::placemarkIconID(options()), 5u);

    TRSettingsDAO::sharedDAO().setPlacemarkIconIDForImport(20000);
    open(kml);
    EXPECT_EQ(KSDictionary::placemarkIconID(options()), 0u);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().placemarkIconIDForImport(), 0u);
}
