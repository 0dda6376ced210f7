// The GDAL set-up as the import front meets it: only the program's drivers
// open or identify a file, and archives of one file and extension-less files
// find their reader through GDAL's identification.

#include <gtest/gtest.h>

#include <filesystem>

#include "../gdalimport/GDALImportTestSupport.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/import/TRImporterRegistry.h"
#include "io/import/TRUserItemImportDAO.h"

using namespace tervio::test;

namespace {

// A single named point, from which the other formats are converted as well. GeoJSON puts longitude
// first, so this is latitude 52.5, longitude 13.4.
constexpr const char* kChoicePointGeoJSON =
    R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"name": "A"},
 "geometry": {"type": "Point", "coordinates": [13.4, 52.5]}}]})";

class GDALChoiceTest : public ::testing::Test {
protected:
    // Puts the importer registry back after each test, so that one test's registrations do not
    // carry over to the next.
    void TearDown() override { TRImporterRegistry::resetForTesting(); }

    // Creates missing folders on the way and returns the full path, so names such as
    // "src/points.geojson" work in an empty home.
    std::string file(const std::string& name, const std::string& content) {
        return writeFileMakingFolders(gdalHomePath(name), content);
    }
};

TEST_F(GDALChoiceTest, FilesOfOtherDriversDoNotOpen) {
    struct Case {
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        {"track.gpx", R"(<?xml version="1.0"?><gpx version="1.1" creator="t" )"
                      R"(xmlns="http://www.topografix.com/GPX/1/1"><wpt lat="52.5" lon="13.4">)"
                      R"(<name>A</name></wpt></gpx>)"},
        {"places.kml", R"(<?xml version="1.0"?><kml xmlns="http://www.opengis.net/kml/2.2">)"
                       R"(<Placemark><name>A</name><Point><coordinates>13.4,52.5</coordinates>)"
                       R"(</Point></Placemark></kml>)"},
        {"rows.csv", "name,WKT\nA,POINT (13.4 52.5)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = file(c.name, c.content);
        // GDAL itself reads each of them.
        EXPECT_EQ(runCommand("ogrinfo -q " + shellQuoted(path)).status, 0);
        TRGDALDAO reader(path);
        KSError error;
        EXPECT_FALSE(reader.fileDetailInfosWithOptions({}, &error));
        EXPECT_EQ(error.domain(), "GDALError");
        EXPECT_EQ(error.code(), 1);
        // Cleared so that the code checked after the import cannot be left over from the call
        // before.
        error = KSError();
        // This fixture prepares no store, and target, results and quit flag are mere fillers: the
        // import is expected to stop at opening the file, with the same code 1.
        EXPECT_FALSE(reader.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            1, {}, true, {}, nullptr, nullptr, &error));
        EXPECT_EQ(error.code(), 1);
        // Identification must agree with opening: a file of another driver gets no driver name at
        // all.
        EXPECT_FALSE(TRGDALDAO::driverNameIdentifiedForFileAtPath(path));
    }
}

TEST_F(GDALChoiceTest, ArchivesAndExtensionLessFilesFindTheirReader) {
    // Written first because it also creates the "src" folder that the converted files go into.
    std::string geojson = file("src/points.geojson", kChoicePointGeoJSON);
    std::string gml = gdalHomePath("src/points.gml");
    runGDALTool(KSFormat("ogr2ogr -f GML %@ %@", shellQuoted(gml), shellQuoted(geojson)));
    std::string shp = gdalHomePath("src/shp/points.shp");
    // The shapefile driver writes several sibling files, so they get a folder of their own, which
    // must exist before the tool runs.
    std::filesystem::create_directories(gdalHomePath("src/shp"));
    runGDALTool(KSFormat("ogr2ogr -f 'ESRI Shapefile' %@ %@", shellQuoted(shp), shellQuoted(geojson)));
    std::string dxf = gdalHomePath("src/points.dxf");
    runGDALTool(KSFormat("ogr2ogr -f DXF %@ %@", shellQuoted(dxf), shellQuoted(geojson)));
    // Builds the archives from one JSON job on stdin. The members of the set come from swapping
    // the last three letters of the path, so "points.shp" also leads to "points.shx", "points.dbf"
    // and "points.prj".
    std::string python = R"(import sys, zipfile, gzip, shutil, json, os
job = json.loads(sys.stdin.read())
with zipfile.ZipFile(job['home'] + '/one.zip', 'w') as z:
    z.write(job['geojson'], 'inner/points.geojson')
with zipfile.ZipFile(job['home'] + '/set.zip', 'w') as z:
    for ext in ('shp', 'shx', 'dbf', 'prj'):
        z.write(job['shp'][:-3] + ext, 'points.' + ext)
with zipfile.ZipFile(job['home'] + '/cad.zip', 'w') as z:
    z.write(job['dxf'], 'points.dxf')
with open(job['gml'], 'rb') as f, gzip.open(job['home'] + '/points.gml.gz', 'wb') as g:
    shutil.copyfileobj(f, g)
shutil.copy(job['geojson'], job['home'] + '/features')
print('ok')
)";
    nlohmann::json job = {{"home", testHome()}, {"geojson", geojson}, {"shp", shp},
                          {"gml", gml}, {"dxf", dxf}};
    // "ok" is printed last, so an exception at any earlier step, such as a missing member file,
    // fails here and not in the cases below.
    ASSERT_EQ(runPython(python, job.dump()), "ok\n");

    struct Case {
        const char* name;
        std::optional<std::string> driver;
        const char* importer;
    };
    // An empty driver together with "none" means that no reader may be found. "features" is a
    // plain copy of the GeoJSON file without an extension, so only its content can tell what it
    // is.
    const Case cases[] = {
        {"one.zip", "GeoJSON", "TRGeoJSONFileDAO"},
        {"features", "GeoJSON", "TRGeoJSONFileDAO"},
        {"points.gml.gz", "GML", "TRGMLFileDAO"},
        // A set of files is never one file of the archive.
        {"set.zip", std::nullopt, "none"},
        // A drawing in an archive finds the DXF reader.
        {"cad.zip", "DXF", "TRCADDXFFileDAO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = gdalHomePath(c.name);
        // Three answers have to agree for each file: the driver GDAL identifies, the importer
        // class chosen for the path, and whether the factory makes a reader. For "set.zip" all
        // three are empty.
        EXPECT_EQ(TRGDALDAO::driverNameIdentifiedForFileAtPath(path), c.driver);
        TRImporterClassRef importerClass = TRUserItemImportDAO::importorClassOfFileAtPath(path);
        // A missing class is mapped to "none", so it can be compared with the table without
        // dereferencing null.
        EXPECT_EQ(importerClass ? importerClass->name : "none", c.importer);
        EXPECT_EQ(TRUserItemImportDAO::initWithFilePath(path) != nullptr,
                  std::string(c.importer) != "none");
    }
    // The archive's one file is opened through GDAL's archive path.
    auto reader = TRGeoJSONFileDAO::initWithFilePath(gdalHomePath("one.zip"));
    // Finding a reader does not yet prove that it can read. The point lies in a folder inside the
    // archive, and a feature count of 1 shows that the reader got to it.
    auto layers = layersOfReader(*reader);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->featureCount(), 1u);
    auto gmlReader = TRGMLFileDAO::initWithFilePath(gdalHomePath("points.gml.gz"));
    ASSERT_EQ(layersOfReader(*gmlReader).size(), 1u);
}

TEST_F(GDALChoiceTest, ReadersRegisterWithTheirDriverAndFileTraits) {
    struct Case {
        TRDocumentType type;
        const char* name;
        const char* driver;
        bool singleFile;
    };
    // The flag is false for MapInfo and shapefiles, whose data is spread over several files with
    // the same base name, and true for formats held in one file.
    const Case cases[] = {
        {TRDocumentItemTypeTAB, "TRMapInfoFileDAO", "MapInfo File", false},
        {TRDocumentItemTypeSHP, "TRShapeFileDAO", "ESRI Shapefile", false},
        {TRDocumentItemTypeDWG, "TRCADDWGFileDAO", "DWG", true},
        {TRDocumentItemTypeGML, "TRGMLFileDAO", "GML", true},
        {TRDocumentItemTypeGeoJSON, "TRGeoJSONFileDAO", "GeoJSON", true},
        {TRDocumentItemTypeDXF, "TRCADDXFFileDAO", "DXF", true},
    };
    for (const Case& c : cases) {
        TRImporterClassRef importerClass = TRImporterClassOfDocumentType(c.type);
        // Ends the test for an unregistered type, because the class is dereferenced right after.
        ASSERT_TRUE(importerClass) << c.name;
        EXPECT_EQ(importerClass->name, c.name);
        EXPECT_EQ(importerClass->gdalDriverName, std::optional<std::string>(c.driver));
        EXPECT_EQ(importerClass->singleFile, c.singleFile) << c.name;
    }
    // No driver named "DWG" is allowed: a DWG file never opens.
    std::string dwg = file("plan.dwg", "AC1032 not really a drawing");
    KSError error;
    // The DWG reader is registered like the others, yet opening fails with the same code 1 as for
    // a file of a foreign driver. Registration alone does not make a format readable.
    EXPECT_FALSE(TRCADDWGFileDAO(dwg).fileDetailInfosWithOptions({}, &error));
    EXPECT_EQ(error.code(), 1);
    // The list of allowed drivers ends with a null pointer, which is what stops the loop.
    for (const char* const* driver = TRGDALAllowedDrivers(); *driver; ++driver)
        EXPECT_STRNE(*driver, "DWG");
}

} // namespace
