// Items written through OGR into MapInfo, Shapefile (a folder and zipped),
// GML and GeoJSON, read back by GDAL's python bindings and tools.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <tuple>

#include <unistd.h>

#include "GDALExportTestSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/gdal/TRGDALDAO.h"
#include "platform/WorkFiles.h"
#include "support/GeometryTestSupport.h"

namespace tervio::test {
namespace {

// Every layer as GDAL reads it: its fields (name -> [type name, width]) and
// per feature its geometry as ISO WKT, its coordinate dimension and its set
// fields as text (64-bit integers whole).
constexpr const char* kExportDescribe = R"(
import json
from osgeo import ogr, gdal
gdal.UseExceptions()
path = sys.stdin.read()
ds = gdal.OpenEx(path, gdal.OF_VECTOR)
out = {}
for li in range(ds.GetLayerCount()):
    layer = ds.GetLayer(li)
    defn = layer.GetLayerDefn()
    fields = {}
    for i in range(defn.GetFieldCount()):
        fd = defn.GetFieldDefn(i)
        fields[fd.GetName()] = [fd.GetFieldTypeName(fd.GetType()), fd.GetWidth()]
    feats = []
    for f in layer:
        g = f.GetGeometryRef()
        values = {}
        for i in range(defn.GetFieldCount()):
            if f.IsFieldSetAndNotNull(i):
                fd = defn.GetFieldDefn(i)
                if fd.GetType() in (ogr.OFTInteger, ogr.OFTInteger64):
                    values[fd.GetName()] = str(f.GetFieldAsInteger64(i))
                elif fd.GetType() == ogr.OFTReal and f.GetFieldAsDouble(i).is_integer():
                    values[fd.GetName()] = str(int(f.GetFieldAsDouble(i)))
                else:
                    values[fd.GetName()] = f.GetFieldAsString(i)
        feats.append({'wkt': g.ExportToIsoWkt() if g else None,
                      'dim': g.CoordinateDimension() if g else 0,
                      'points': g.GetGeometryRef(0).GetPointCount() if g and g.GetGeometryCount() > 0 else (g.GetPointCount() if g else 0),
                      'rings': g.GetGeometryCount() if g and g.GetGeometryName() == 'POLYGON' else 0,
                      'values': values})
    out[layer.GetName()] = {'fields': fields, 'features': feats}
print(json.dumps(out))
)";

// The path reaches the script on standard input, so it needs no quoting. The parse is told not to
// throw: output that is not JSON, such as a Python traceback, comes back as a discarded value and
// is printed in the failure message.
nlohmann::json describeExport(const std::string& path) {
    std::string output = runGDALPython(kExportDescribe, path);
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << output;
    return parsed;
}

// All features of every layer, by their title.
std::map<std::string, nlohmann::json> featuresByTitle(const nlohmann::json& file) {
    // Flattens the layers into one map, so a test can find an item without knowing which layer it
    // was put in. A feature without a Title is filed under "?", and a repeated title replaces the
    // earlier entry, so counting the map's entries counts features only while titles are unique.
    std::map<std::string, nlohmann::json> features;
    for (const auto& [name, layer] : file.items())
        for (const auto& feature : layer["features"]) {
            nlohmann::json entry = feature;
            entry["layer"] = name;
            features[feature["values"].value("Title", std::string("?"))] = entry;
        }
    return features;
}

// Stores one folder holding items of many geometry kinds and gives the tests the means to export
// it. buildFixture() fills the store, options() supplies the export settings, out() a target path,
// and exportAs() runs the export of folder_.
class GDALExportFixtureTest : public GDALExportTest {
protected:
    // The store must be open before GDAL and the fixture are set up, since buildFixture() writes
    // items at once.
    void SetUp() override {
        GDALExportTest::SetUp();
        TRGDALDAO::initialize();
        buildFixture();
    }

    // Adds nine items with different titles: Well, Flat, Track, Park, Ring, Box, Gate, Tracks and
    // Ledger. The format test counts on exactly nine, so an item added here changes that number.
    void buildFixture() {
        folder_ = category("Survey");
        uint64_t parent = folder_->itemID();
        wells_ = featureClass("Wells", TRFeatureClassPreferTypePoint,
                              {{"Depth", TRPropertyValueTypeInt32}});
        well_ = std::make_shared<TRUserPlacemark>();
        well_->setTitle(std::string("Well"));
        well_->setRecordCoordinateRecordType({45.25, 10.5}, TRCoordinateTypeReal);
        well_->setRecordAltitude(120);
        well_->setIconScale(1.5);
        // The rotation is set in radians; a quarter turn of pi / 2 is expected back as 90 degrees
        // in the IconRotate field.
        well_->setIconRotate(float(M_PI / 2));
        add(well_, parent);
        // Binding works on the stored row, so it has to follow add().
        bindToClass(well_, wells_->itemID());
        // Has no altitude, unlike Well, which lets the tests tell a two-dimensional point from one
        // with z.
        flat_ = placemark("Flat", parent, -33.5, 151.25);

        const TRLocationCoordinate trackPoints[] = {{46, 11}, {46.5, 11.5}, {47, 12}};
        const float altitudes[] = {100, 150, 200};
        auto track = std::make_shared<TRUserTrackPath>();
        track->setCoordinateList(
            TRCoordinateList::init3DListWithCoordinatesCoordinateTypeAltitudesGeometryTypeCount(
                trackPoints, TRCoordinateTypeReal, altitudes, 2, 3));
        track->setTitle(std::string("Track"));
        add(track, parent);
        track_ = track;

        // An outer ring and a hole.
        const TRLocationCoordinate rings[] = {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0},
                                              {1, 1}, {2, 1}, {2, 2}, {1, 1}};
        // Index of each ring's first point in the one shared array: the outer ring takes points 0
        // to 4, the hole points 5 to 8. Both rings repeat their first point at the end.
        const uint32_t starts[] = {0, 5};
        auto polygon = std::make_shared<TRUserPolygon>(
            std::make_shared<TRCoordinateList>(rings, TRCoordinateTypeReal, nullptr, nullptr,
                                               TRCoordinateListDimension2D, 3, 9, 2, starts));
        polygon->setTitle(std::string("Park"));
        add(polygon, parent);

        auto circle = std::make_shared<TRUserCircle>();
        circle->setRecordCenterCoordinate2DRadiusInMeters({{10, 20}, TRCoordinateTypeReal}, 1000);
        circle->setTitle(std::string("Ring"));
        add(circle, parent);
        // Kept so that the format test can ask the same circle for its points and compare their
        // number with the exported ring.
        circle_ = circle;

        auto region = std::make_shared<TRUserRegion>();
        region->setRecordBoundingRegionWithType({{5, 5}, {6, 7}}, TRCoordinateTypeReal);
        region->setTitle(std::string("Box"));
        add(region, parent);

        auto overlay = std::make_shared<TRUserTextOverlay>();
        overlay->setText(std::string("Gate"));
        overlay->setTitle(std::string("Gate"));
        overlay->setRecordTextBoundingRegionAndTargetCoordinate({{8, 8}, {9, 9}}, {8.5, 8.5});
        add(overlay, parent);

        // A track of two segments.
        auto multi = std::make_shared<TRUserMultiPolyline>();
        multi->setTitle(std::string("Tracks"));
        // The shift moves the latitude, so the segments start at 30, 30 and 31, 30. WKT puts the
        // longitude first, which makes them "(30 30" and "(30 31" in the exported text.
        for (double shift : {0.0, 1.0}) {
            // With altitudes, like the other track: a Shapefile layer takes
            // its shape type (with or without z) from its first feature.
            const TRLocationCoordinate points[] = {{30 + shift, 30}, {30.5 + shift, 30.5}};
            const float heights[] = {5, 6};
            multi->addPolyline(std::make_shared<TRUserPolyline>(
                TRCoordinateList::init3DListWithCoordinatesCoordinateTypeAltitudesGeometryTypeCount(
                    points, TRCoordinateTypeReal, heights, 2, 2)));
        }
        add(multi, parent);

        // An item without any geometry, which the export still has to write as a feature.
        auto data = std::make_shared<TRUserDataItem>();
        data->setTitle(std::string("Ledger"));
        add(data, parent);

        setValue(well_, "Depth", TRPropertyValueTypeInt32, DTValue::int32ValueOf(12));
        setValue(well_, "Owner", TRPropertyValueTypeText, DTValue::stringValueOf("Ann"));
        // 3000000000 is above 2147483647, the largest signed 32-bit value, so a field of that
        // width could not hold it.
        setValue(well_, "Big", TRPropertyValueTypeInteger,
                 DTValue::integerStringValueOf("3000000000"));
        setValue(well_, "Ratio", TRPropertyValueTypeNumber, DTValue::numberStringValueOf("0.25"));
        // Only the image's row is made, with a fixed ID. The ID and the file type return in the
        // file name expected for Photo, which ends in M7001.jpg.
        exec("INSERT INTO t_image (id, type, file_type) VALUES (7001, 9, 'jpg')");
        setValue(well_, "Photo", TRPropertyValueTypePhoto,
                 TRPropertyRelationItem::valueOfImageID(7001));
        // A small file in its own "in" folder, apart from the "out" folder whose contents some
        // tests list. Its name, report.pdf, is what the Report field should show.
        std::string source = writeFileMakingFolders(
            platform::paths::join(testHome(), "in/report.pdf"), "%PDF-1.4 tiny");
        uint64_t fileID = 0;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& d, KSError* e) {
            return d.addFileWithPathDeleteSourceOnProgressFileIDToQuit(source, false, {}, &fileID,
                                                                       nullptr, e);
        }));
        setValue(well_, "Report", TRPropertyValueTypeFile,
                 TRPropertyRelationItem::valueOfFileID(fileID));
        // Both links end at the track, so Track has two sources for LinkFrom while Well has one
        // target for LinkTo. Well's link is added first, and the format test expects the GUIDs in
        // that order.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& d, KSError* e) {
            return d.addLinkWithTypeFromItemOfIDToItemOfID(1, well_->itemID(), track_->itemID(),
                                                           e) &&
                   d.addLinkWithTypeFromItemOfIDToItemOfID(1, flat_->itemID(), track_->itemID(), e);
        }));
    }

    // Turns on custom properties and text overlays and names six system fields. The names matter:
    // featuresByTitle() looks for "Title", and the tests read the others by these names. An empty
    // crs is the case where no target system is asked for.
    platform::Dictionary options(const std::string& crs = "") {
        platform::Dictionary made;
        made[TRExportOptionWithCustomProperties] = platform::Value(true);
        made[TRExportOptionWithTextOverlay] = platform::Value(true);
        made[TRExportOptionCRS] = platform::Value(crs);
        for (auto [field, name] : std::vector<std::pair<uint8_t, const char*>>{{0, "GUID"},
                                                                               {1, "Title"},
                                                                               {3, "Scale"},
                                                                               {4, "IconRotate"},
                                                                               {7, "LinkFrom"},
                                                                               {8, "LinkTo"}})
            KSDictionary::setAttributeNameForSystemField(made, std::string(name), field);
        return made;
    }

    // Takes the options by value, so the call works on its own copy and a test can reuse its
    // dictionary. No progress callback is passed; tests that need one call the exporter directly.
    bool exportAs(TRItemExportType type, const std::string& path, platform::Dictionary opts,
                  KSError* error, const KSQuitFlag* quit = nullptr) {
        return TRUserItemExportDAO::
            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit({folder_}, type, &opts,
                                                                             path, {}, quit, error);
    }

    // All targets of a test share this one folder. Several tests list it to find leftovers, so
    // nothing else should be written there.
    std::string out(const std::string& name) {
        std::string folder = platform::paths::join(testHome(), "out");
        EXPECT_TRUE(KSFileCreateDirectoryAtPath(folder, nullptr));
        return platform::paths::join(folder, name);
    }

    // Items whose ID, GUID, title or points a test needs later. The rest of the fixture is checked
    // through the titles in the exported file.
    std::shared_ptr<TRUserCategory> folder_;
    std::shared_ptr<TRUserFeatureClass> wells_;
    std::shared_ptr<TRUserPlacemark> well_, flat_;
    std::shared_ptr<TRUserTrackPath> track_;
    std::shared_ptr<TRUserCircle> circle_;
};

// One row of the format test. The defaults describe a plain export that keeps altitudes, so a row
// spells out only what differs.
struct ExportFormatCase {
    const char* name;
    TRItemExportType type;
    std::string file;
    bool zipped = false;
    uint16_t gmlFormat = 0;
    bool threeD = true; // MapInfo files hold no altitudes
};

// Exports the same folder once per format and applies the same checks to each result; only the
// coordinate dimension depends on the format. Each result is read twice, by ogrinfo and through
// the Python script.
TEST_F(GDALExportFixtureTest, EveryFormatIsReadByGDALWithItsGeometriesAndFields) {
    const ExportFormatCase cases[] = {
        {"MapInfo", TRItemExportTypeMapInfo, "mapinfo", false, 0, false},
        {"Shapefile", TRItemExportTypeShapefile, "shapes"},
        {"Shapefile zipped", TRItemExportTypeShapefile, "shapes.zip", true},
        {"GML", TRItemExportTypeGML, "items.gml"},
        {"GML 3.2", TRItemExportTypeGML, "items32.gml", false, 3},
        {"GeoJSON", TRItemExportTypeGeoJSON, "items.geojson"},
    };
    // Read from the store, since the link fields and the GUID field are compared with the stored
    // GUIDs.
    std::string guid = dao()->itemGUIDOfID(well_->itemID()).value_or("");
    std::string trackGUID = dao()->itemGUIDOfID(track_->itemID()).value_or("");
    auto ringList = circle_->coordinateListForPointsOnCircleWithCountInQuadrant(16);
    ASSERT_TRUE(ringList);
    uint32_t ringPoints = ringList->count();
    // A polygon ring in the file ends on its first point. If the circle's list does not repeat
    // that point, the export has one more than the list: 16 points in each of four quadrants give
    // 64, and closing the ring makes 65.
    if (!(ringList->realCoordinateAtIndex(0) == ringList->realCoordinateAtIndex(ringPoints - 1)))
        ++ringPoints;
    EXPECT_GE(ringPoints, 65u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opts = options();
        // Set for every row, as options() leaves the archive choice out.
        opts[TRExportOptionMakeArchive] = platform::Value(c.zipped);
        opts[TRExportOptionGMLFormatType] = platform::Value(uint16_t(c.gmlFormat));
        std::string path = out(c.file);
        KSError error;
        ASSERT_TRUE(exportAs(c.type, path, opts, &error)) << error.description();
        std::string readPath = path;
        if (c.zipped) {
            EXPECT_EQ(runCommand("unzip -tq '" + path + "'").status, 0);
            // GDAL's /vsizip/ prefix lets the same readers open the archive without unpacking it.
            readPath = "/vsizip/" + path;
        }
        CommandResult info = runCommand("ogrinfo -ro -al '" + readPath + "'");
        EXPECT_EQ(info.status, 0) << info.output;
        // MapInfo has no 64-bit integers: a real field holds the value whole.
        bool whole = info.output.find("Big (Integer64) = 3000000000") != std::string::npos ||
                     info.output.find("Big (Real) = 3000000000") != std::string::npos;
        // Searches the text ogrinfo prints, so a value rounded or written with an exponent would
        // not match.
        EXPECT_TRUE(whole) << info.output;

        auto file = describeExport(readPath);
        auto features = featuresByTitle(file);
        // Every item, the data item included, and nothing else.
        EXPECT_EQ(features.size(), 9u) << file.dump();
        // Converting a JSON null to a string would throw and end the test early. The empty text
        // lets the next checks fail with a message instead.
        std::string tracks = features["Tracks"]["wkt"].is_string() ? features["Tracks"]["wkt"] : "";
        // rfind() from position 0 can match only at the very start, which makes this a prefix
        // test.
        EXPECT_EQ(tracks.rfind("MULTILINESTRING", 0), 0u) << tracks;
        EXPECT_NE(tracks.find("(30 30"), std::string::npos) << tracks;
        EXPECT_NE(tracks.find("(30 31"), std::string::npos) << tracks;
        // Indexing the map with a missing title would quietly insert an empty entry, so the items
        // needed below are required first.
        ASSERT_TRUE(features.count("Well") && features.count("Flat") && features.count("Track"));
        // Flat must stay two-dimensional in every format, even where Well in the same export has a
        // z: a missing altitude is not to appear as a height of 0.
        EXPECT_EQ(features["Flat"]["dim"], 2) << features["Flat"].dump();
        EXPECT_EQ(features["Well"]["dim"], c.threeD ? 3 : 2);
        EXPECT_EQ(features["Track"]["dim"], c.threeD ? 3 : 2) << features["Track"].dump();
        // The outer ring and the hole.
        EXPECT_EQ(features["Park"]["rings"], 2) << features["Park"].dump();
        // The circle's ring of 16 points per quadrant, closed.
        EXPECT_EQ(features["Ring"]["points"], ringPoints) << features["Ring"].dump();
        // A null geometry, not an empty one: the script reports None when the feature has none at
        // all.
        EXPECT_TRUE(features["Ledger"]["wkt"].is_null()) << features["Ledger"].dump();
        // The text overlay arrives as a polygon with a single ring.
        EXPECT_EQ(features["Gate"]["rings"], 1);

        auto values = features["Well"]["values"];
        EXPECT_EQ(values.value("GUID", ""), guid);
        EXPECT_EQ(values.value("Big", ""), "3000000000") << values.dump();
        EXPECT_EQ(values.value("Owner", ""), "Ann");
        // An image value is written as a file name made of the store's device ID, the image ID and
        // the file type.
        EXPECT_EQ(values.value("Photo", ""), KSFormat("D%@M7001.jpg", kStoreTestDeviceID));
        EXPECT_EQ(values.value("Report", ""), "report.pdf");
        EXPECT_EQ(values.value("LinkTo", ""), trackGUID);
        // The value passes through a float, hence the tolerance. The default "0" makes a missing
        // field fail the comparison, where an empty text would make stod() throw.
        EXPECT_NEAR(std::stod(values.value("IconRotate", "0")), 90.0, 1e-4);
        EXPECT_NEAR(std::stod(values.value("Scale", "0")), 1.5, 1e-6);
        // Two sources are joined by a comma without a space, Well before Flat.
        auto trackValues = features["Track"]["values"];
        EXPECT_EQ(trackValues.value("LinkFrom", ""),
                  guid + "," + dao()->itemGUIDOfID(flat_->itemID()).value_or(""));
    }
}

// Checks that a field takes its type from the layer it is in: Scale is a number in the layer with
// the well and text in the line layer, where it has no value.
TEST_F(GDALExportFixtureTest, ShapefileFieldsAreTypedPerLayer) {
    // Text fields are made 254 wide; the layers shrink them to their longest
    // value when closed, so the width shows in a value of 300 characters.
    setValue(flat_, "Owner", TRPropertyValueTypeText,
             DTValue::stringValueOf(std::string(300, 'x')));
    std::string path = out("typed");
    KSError error;
    ASSERT_TRUE(exportAs(TRItemExportTypeShapefile, path, options(), &error))
        << error.description();
    auto file = describeExport(path);
    // The layer of bound items carries the class title, so Wells is found by name.
    ASSERT_TRUE(file.contains("Wells")) << file.dump();
    auto point = file["Wells"]["fields"];
    EXPECT_EQ(point["Scale"][0], "Real");
    EXPECT_EQ(point["IconRotate"][0], "Real");
    EXPECT_EQ(point["Big"][0], "Integer64") << file["Wells"].dump();
    // The .cpg file beside a Shapefile names the encoding of its text, here without a line end.
    EXPECT_EQ(readFile(platform::paths::join(path, "Wells.cpg")), "UTF-8");
    std::string otherLine, otherPoint;
    // The names of the layers for unbound items are found by their geometry suffix. Should several
    // match, the last one visited is used.
    for (const auto& [name, layer] : file.items()) {
        if (name.find("_line") != std::string::npos)
            otherLine = name;
        if (name.find("_point") != std::string::npos)
            otherPoint = name;
    }
    ASSERT_FALSE(otherLine.empty()) << file.dump();
    ASSERT_FALSE(otherPoint.empty()) << file.dump();
    // The field exists in the line layer as well, but as an unset string, which the next check
    // confirms.
    EXPECT_EQ(file[otherLine]["fields"]["Scale"][0], "String");
    EXPECT_FALSE(file[otherLine]["features"][0]["values"].contains("Scale"));
    // Of the 300 characters stored for Flat, 254 arrive: the text is cut at the field width and
    // the export still succeeds.
    EXPECT_EQ(file[otherPoint]["features"][0]["values"].value("Owner", "").size(), 254u)
        << file[otherPoint].dump();
}

TEST_F(GDALExportFixtureTest, GMLFormatTypeThreeWritesTheGML32Namespace) {
    // GDAL's GML writer defaults to 3.2 as well, so type 0 gives the same
    // namespace.
    for (auto [format, expected] : std::vector<std::pair<uint16_t, bool>>{{0, true}, {3, true}}) {
        auto opts = options();
        opts[TRExportOptionGMLFormatType] = platform::Value(format);
        std::string path = out(KSFormat("ns%d.gml", format));
        KSError error;
        ASSERT_TRUE(exportAs(TRItemExportTypeGML, path, opts, &error)) << error.description();
        // Counts the elements in the GML 3.2 namespace whatever their prefix, so the check does
        // not depend on how the writer names it.
        CommandResult result = runCommand(
            "xmllint --xpath \"count(//*[namespace-uri()='http://www.opengis.net/gml/3.2'])\" '" +
            path + "'");
        EXPECT_EQ(result.status, 0) << result.output;
        // xmllint prints the count as a number; any element in the namespace is enough.
        EXPECT_EQ(std::stoi(result.output) > 0, expected) << format << " " << result.output;
    }
}

// Uses a point on the 180 degree meridian, where a projected x and a plain longitude cannot be
// confused. The last part gives a definition that cannot be read and expects a refusal.
TEST_F(GDALExportFixtureTest, TheTargetCRSIsAppliedOrRefused) {
    auto edge = placemark("Edge", folder_->itemID(), 0, 180);
    struct Case {
        std::string crs;
        double x;
    };
    // In EPSG:3857 x is the longitude in radians times the radius 6378137 m, so 180 degrees give
    // pi * 6378137 = 20037508.34. The two geographic systems and the empty text keep 180 as x,
    // longitude first.
    for (const Case& c : {Case{"EPSG:3857", 20037508.34}, Case{"EPSG:4258", 180},
                          Case{"EPSG:4326", 180}, Case{"", 180}}) {
        SCOPED_TRACE(c.crs);
        // The same path serves every case, so from the second one on the export also has to
        // replace an existing file.
        std::string path = out("crs.geojson");
        KSError error;
        ASSERT_TRUE(exportAs(TRItemExportTypeGeoJSON, path, options(c.crs), &error))
            << error.description();
        auto features = featuresByTitle(describeExport(path));
        std::string wkt = features["Edge"]["wkt"];
        // Takes the text after the bracket; stod() stops at the space, leaving the first
        // coordinate.
        double x = std::stod(wkt.substr(wkt.find('(') + 1));
        EXPECT_NEAR(x, c.x, 0.01) << wkt;
    }
    KSError error;
    std::string refused = out("refused.geojson");
    EXPECT_FALSE(exportAs(TRItemExportTypeGeoJSON, refused, options("+proj=nonsense"), &error));
    // Both code and domain are checked, so a failure for another reason does not pass as the
    // refusal of the system.
    EXPECT_EQ(error.code(), 3);
    EXPECT_EQ(error.domain(), "GDALError");
    EXPECT_FALSE(std::filesystem::exists(refused));
}

// Covers folder targets and a single file, as both have to be cleaned up after a quit.
TEST_F(GDALExportFixtureTest, AQuitAnswersNoAndLeavesNothingOfTheExport) {
    for (auto [type, name] : std::vector<std::pair<TRItemExportType, std::string>>{
             {TRItemExportTypeShapefile, "quit-shapes"},
             {TRItemExportTypeGeoJSON, "quit.geojson"},
             {TRItemExportTypeMapInfo, "quit-mapinfo"}}) {
        SCOPED_TRACE(name);
        // Starts as false, so the export gets going; the progress callback raises it and the
        // export has to notice it afterwards.
        std::atomic<bool> quit{false};
        std::string path = out(name);
        KSError error;
        auto opts = options();
        // Quit once the first item is written.
        bool answer =
            TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                {folder_}, type, &opts, path, [&](float) { quit = true; }, &quit, &error);
        EXPECT_FALSE(answer);
        EXPECT_FALSE(std::filesystem::exists(path));
        // Lists the whole shared folder, not just the target, so partial work under another name
        // is found too. It also has to be empty for the next case to start clean.
        std::vector<std::string> left;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.size() << " " << (left.empty() ? "" : left[0]);
    }
}

// Looks into the target's folder from inside the progress callback, while the export is still
// running, and checks each name found there.
TEST_F(GDALExportFixtureTest, TheWorkFolderIsNamedAsAWorkFileSoAKilledExportIsSwept) {
    std::string path = out("work.geojson");
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::vector<std::string> seen;
    auto opts = options();
    KSError error;
    // What a kill at this moment would leave beside the target.
    ASSERT_TRUE(
        TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
            {folder_}, TRItemExportTypeGeoJSON, &opts, path,
            [&](float) {
                // An entry may be recorded again at every progress call; the checks below hold for
                // repeats as well.
                for (const auto& entry : std::filesystem::directory_iterator(folder))
                    seen.push_back(entry.path().filename().string());
            },
            nullptr, &error));
    // Without this the loop below would pass on an empty list, for instance if progress were never
    // reported.
    ASSERT_FALSE(seen.empty());
    for (const auto& name : seen) {
        SCOPED_TRACE(name);
        auto parsed = platform::parseWorkFileName(name);
        // Every name seen must parse, so the finished target must not show up under its own name
        // before the last progress call.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->targetName, "work.geojson");
        // The name carries the ID of the process that made it, here the test's own.
        EXPECT_EQ(parsed->pid, int64_t(::getpid()));
    }
}

// Gives the exporter a ready layer plan instead of letting it split the folder, with a class title
// that would climb two folders up if it were used as a path.
TEST_F(GDALExportFixtureTest, ALayerTitleWithFolderSeparatorsStaysInsideTheExport) {
    // Both formats write a file per layer, named after it.
    wells_->setTitle(std::string("../../Escaped"));
    auto option = std::make_shared<TRUserItemExportLayerOption>(wells_);
    // A single point, so each format has one layer to write and one file name to check.
    option->subitemIDs() = {flat_->itemID()};
    auto opts = options();
    opts[TRExportOptionLayers] = platform::Value(platform::Array{platform::Value::object(option)});
    // Each slash becomes an underscore and the dots stay, so "../../Escaped" turns into
    // ".._.._Escaped" before the extension is added.
    for (auto [type, name, file] :
         std::vector<std::tuple<TRItemExportType, std::string, std::string>>{
             {TRItemExportTypeMapInfo, "names-mapinfo", ".._.._Escaped.tab"},
             {TRItemExportTypeShapefile, "names-shapes", ".._.._Escaped.shp"}}) {
        SCOPED_TRACE(name);
        std::string path = out(name);
        KSError error;
        ASSERT_TRUE(exportAs(type, path, opts, &error)) << error.description();
        EXPECT_TRUE(std::filesystem::exists(platform::paths::join(path, file)));
        std::vector<std::string> beside;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            beside.push_back(entry.path().filename().string());
        // The export's own folder must be the sole entry, so no layer file was written next to it.
        EXPECT_EQ(beside, std::vector<std::string>{name});
        // Clears the shared folder, as the next format's list would otherwise contain this one's
        // folder too.
        std::filesystem::remove_all(path);
    }
}

// A folder target that already holds an export is replaced whole: the old
// files are gone afterwards and nothing is left beside the target.
TEST_F(GDALExportFixtureTest, AnExistingFolderTargetIsReplaced) {
    std::string path = out("again-shapes");
    // create_directories() answers true only when it made something, so this also shows the folder
    // did not exist before.
    ASSERT_TRUE(std::filesystem::create_directories(path));
    writeFileMakingFolders(platform::paths::join(path, "stale.txt"), "old");
    auto opts = options();
    KSError error;
    ASSERT_TRUE(exportAs(TRItemExportTypeShapefile, path, opts, &error)) << error.description();
    EXPECT_FALSE(std::filesystem::exists(platform::paths::join(path, "stale.txt")));
    // The stale file being gone is not enough: a target that was merely emptied would pass that
    // check.
    EXPECT_FALSE(std::filesystem::is_empty(path));
    std::vector<std::string> beside;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"again-shapes"});
}

// Forces a failure after the layer has begun, to check the clean-up when writing a feature fails.
TEST_F(GDALExportFixtureTest, AFeatureTheDriverRefusesLeavesNothingAtTheTarget) {
    // One Shapefile layer planned with a point and a line: the point fixes
    // the layer's shape type and the driver refuses the line.
    auto option = std::make_shared<TRUserItemExportLayerOption>(wells_);
    // The order matters: the point has to come first to fix the shape type, so that the line is
    // the feature refused.
    option->subitemIDs() = {flat_->itemID(), track_->itemID()};
    auto opts = options();
    opts[TRExportOptionLayers] = platform::Value(platform::Array{platform::Value::object(option)});
    // Runs once with a folder as the target and once with an archive.
    for (bool zipped : {false, true}) {
        SCOPED_TRACE(zipped);
        opts[TRExportOptionMakeArchive] = platform::Value(zipped);
        std::string path = out(zipped ? "refused.zip" : "refused");
        KSError error;
        EXPECT_FALSE(exportAs(TRItemExportTypeShapefile, path, opts, &error));
        EXPECT_FALSE(std::filesystem::exists(path));
        // Also catches work files left under another name. The second run depends on the first
        // having left the folder empty.
        EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(path).parent_path()));
    }
}

// Calls the writer of the type directly with no root items, where the other tests pass the
// fixture's folder.
TEST_F(GDALExportFixtureTest, AnEmptySelectionAnswersNoAndWritesNothing) {
    auto writer = TRUserItemExportDAO::daoClassOfExportType(TRItemExportTypeGeoJSON);
    ASSERT_TRUE(writer);
    std::string path = out("empty.geojson");
    KSError error;
    auto opts = options();
    EXPECT_FALSE(writer->exportItemsFromRootItemsAndOptionsToPathOnProgressQuit({}, &opts, path, {},
                                                                                nullptr, &error));
    // The answer is no but the error stays unset, so a caller has to check the returned value and
    // not the error alone.
    EXPECT_FALSE(error);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace tervio::test
