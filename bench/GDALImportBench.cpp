// Importing a Shapefile of 100,000 polygons as a folder, against GDAL
// converting the same file. Ours: the whole import into a fresh empty store
// under a layer mapping built from the file's listing (fields become
// private properties of a new feature class). The anchor: `ogr2ogr -f
// SQLite` converting the Shapefile into a new SQLite file (its start-up
// timed apart). The floor: a program of plain C against SQLite alone
// (floor/CSVImportFloor.c --polygons) writing the rows our import writes
// into a copy of the same empty store from a sheet of the features read
// back through OGR before the rounds (its rows are compared with ours at
// the end). The sides take turns round by round, and the medians are
// compared; CPU time of all threads is printed beside wall time.
//
//   build/bench/bench/bench_GDALImportBench
//   TERVIO_BENCH_POLYGONS=20000 TERVIO_BENCH_ROUNDS=3 build/bench/bench/bench_GDALImportBench

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "BenchProcessCPU.h"
#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "ImportBenchSupport.h"
#include "UserDataBenchSupport.h"
#include "foundation/log/KSFileLog.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRLayerMapping.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

struct GDALBenchScene {
    int polygons = 0;
    std::string home;
    std::string emptyStore;
    std::string shpPath;
    std::string anchorOut;
    std::string floorSheet;
    std::string floorOut;
    std::string floorProgram;
    BenchProcessCPU oursCPU{BenchProcessCPU::kThisProcess};
    BenchProcessCPU anchorCPU{BenchProcessCPU::kChildren};
};

// Small squares on a grid, each with an integer, a real and a text field.
bool writeShapefile(const std::string& path, int polygons) {
    TRGDALEnvironmentSetup();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH dataset =
        driver ? GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!dataset)
        return false;
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "parcels", wgs84, wkbPolygon, nullptr);
    OSRRelease(wgs84);
    const std::pair<const char*, OGRFieldType> fields[] = {
        {"number", OFTInteger}, {"area", OFTReal}, {"owner", OFTString}};
    for (const auto& [name, type] : fields) {
        OGRFieldDefnH field = OGR_Fld_Create(name, type);
        OGR_L_CreateField(layer, field, 1);
        OGR_Fld_Destroy(field);
    }
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    bool ok = true;
    for (int i = 0; i < polygons && ok; ++i) {
        double x = 5.0 + (i % 400) * 0.001, y = 45.0 + (i / 400) * 0.001;
        std::string wkt =
            KSFormat("POLYGON ((%.6f %.6f,%.6f %.6f,%.6f %.6f,%.6f %.6f,%.6f %.6f))", x, y,
                     x + 0.0008, y, x + 0.0008, y + 0.0008, x, y + 0.0008, x, y);
        OGRGeometryH geometry = nullptr;
        char* text = wkt.data();
        OGR_G_CreateFromWkt(&text, nullptr, &geometry);
        OGRFeatureH feature = OGR_F_Create(defn);
        OGR_F_SetFieldInteger(feature, 0, i);
        OGR_F_SetFieldDouble(feature, 1, 0.64 + i * 1e-4);
        OGR_F_SetFieldString(feature, 2, KSFormat("Owner %d", i % 997).c_str());
        OGR_F_SetGeometryDirectly(feature, geometry);
        ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return ok;
}

// The floor's sheet of the Shapefile's features as OGR reads them: the
// fields' texts and the outer ring's points (latitude longitude, as exact
// as a double prints).
bool writeFloorSheet(const std::string& shpPath, const std::string& sheetPath) {
    GDALDatasetH dataset = GDALOpenEx(shpPath.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset)
        return false;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    std::ofstream out(sheetPath, std::ios::binary);
    int fields = OGR_FD_GetFieldCount(defn);
    for (int i = 0; i < fields; ++i) {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(defn, i);
        OGRFieldType type = OGR_Fld_GetType(field);
        out << (i ? "\t" : "") << OGR_Fld_GetNameRef(field) << ":"
            << (type == OFTInteger || type == OFTInteger64 ? "integer"
                : type == OFTReal                          ? "real"
                                                           : "text");
    }
    out << "\n";
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        // A real as the import stores it: the shortest decimal text that
        // reads back as its value, not the file's padded one.
        for (int i = 0; i < fields; ++i) {
            if (OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, i)) == OFTReal) {
                char text[512];
                auto end =
                    std::to_chars(text, text + sizeof text, OGR_F_GetFieldAsDouble(feature, i),
                                  std::chars_format::fixed);
                out << std::string_view(text, size_t(end.ptr - text)) << "\t";
            } else {
                out << OGR_F_GetFieldAsString(feature, i) << "\t";
            }
        }
        OGRGeometryH ring = OGR_G_GetGeometryRef(OGR_F_GetGeometryRef(feature), 0);
        for (int p = 0; ring && p < OGR_G_GetPointCount(ring); ++p)
            out << (p ? "," : "")
                << KSFormat("%.17g %.17g", OGR_G_GetY(ring, p), OGR_G_GetX(ring, p));
        out << "\n";
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return bool(out.flush());
}

// The date text a new feature class is described with, as the import
// writes it ("Dec 16, 2026").
std::string floorDateText() {
    std::time_t now = std::time(nullptr);
    char text[64];
    std::strftime(text, sizeof text, "%b %-d, %Y", std::localtime(&now));
    return text;
}

void floorShapefile(GDALBenchScene& scene, benchmark::State& state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(scene.floorOut, ec);
    fs::remove(scene.floorOut + "-journal", ec);
    fs::copy_file(scene.emptyStore, scene.floorOut, ec);
    std::string command =
        KSFormat("%@ --polygons %@ %@ %s parcels %@", BenchShellWord(scene.floorProgram),
                 BenchShellWord(scene.floorOut), BenchShellWord(scene.floorSheet),
                 kUserDataBenchDeviceID, BenchShellWord(floorDateText()));
    state.ResumeTiming();
    if (ec || !UserDataBenchRunQuietly(command))
        state.SkipWithError("the floor program failed");
}

// The options the import screen would make: every layer a folder, every
// field a custom property.
platform::Dictionary gdalBenchOptions(const std::string& path) {
    platform::Dictionary options;
    auto infos = TRShapeFileDAO(path).fileDetailInfosWithOptions(options, nullptr);
    std::vector<std::shared_ptr<TRLayerMapping>> mappings;
    if (infos)
        for (const auto& value : infos->at(TRDocumentItemDetailInfoLayersKey).array()) {
            auto layer = value.objectAs<TRGDALLayer>();
            auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass(
                layer->name(), layer->geometryType(), nullptr);
            mapping->setFeatureCount(layer->featureCount());
            mapping->setCanHaveCRS(layer->canHaveCRS());
            mapping->setCrs(layer->crs());
            mapping->setImportAsGISLayer(false);
            mapping->setImportAsFolder(true);
            for (const auto& field : layer->fields())
                mapping->addAttributesMapping(TRAttributeMapping::mappingForAttributeNameValueType(
                    field->name(), field->valueType()));
            mappings.push_back(mapping);
        }
    KSDictionary::setLayersMappingConfiguration(
        options, TRLayersMappingConfiguration::initWithLayerMappings(mappings));
    return options;
}

void importShapefile(GDALBenchScene& scene, benchmark::State& state) {
    ImportBenchPass(
        state, scene.emptyStore, [&] { return gdalBenchOptions(scene.shpPath); },
        [&] { return TRShapeFileDAO::initWithFilePath(scene.shpPath); }, &scene.oursCPU);
}

void anchorConvertShapefile(GDALBenchScene& scene, benchmark::State& state) {
    ImportBenchOGR2OGRPass(state, scene.shpPath, scene.anchorOut, scene.anchorCPU);
}

uint64_t gdalBenchStoredPolygons() {
    uint64_t count = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { count = dao.countOfItemsForType(4); });
    return count;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    GDALBenchScene scene;
    scene.polygons = UserDataBenchEnvCount("TERVIO_BENCH_POLYGONS", 100000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    scene.emptyStore = ImportBenchKeepEmptyStore(scene.home);
    if (scene.emptyStore.empty())
        return 1;
    scene.shpPath = scene.home + "/parcels.shp";
    scene.anchorOut = scene.home + "/anchor.sqlite";
    scene.floorSheet = scene.home + "/parcels.floor";
    scene.floorOut = scene.home + "/floor.sdb";
    scene.floorProgram = ImportBenchFloorProgram();
    if (!writeShapefile(scene.shpPath, scene.polygons) ||
        !writeFloorSheet(scene.shpPath, scene.floorSheet) || !UserDataBenchOpenStore())
        return 1;
    int rounds = BenchRounds(3);

    auto medians = ImportBenchRunAgainstOGR2OGR(
        "BM_ShapefileImport", [&](benchmark::State& s) { importShapefile(scene, s); },
        "BM_OGR2OGRToSQLite", [&](benchmark::State& s) { anchorConvertShapefile(scene, s); },
        rounds,
        KSFormat("Shapefile of %d polygons: imported as a folder into an empty store, "
                 "against ogr2ogr -f SQLite",
                 scene.polygons),
        2, {{"BM_ShapefileImportFloor", [&](benchmark::State& s) { floorShapefile(scene, s); }}});
    PrintWholePassRatio(medians,
                        "The same against the floor: SQLite alone writing the same rows (a "
                        "program of plain C, one transaction, every index kept)",
                        rounds, "BM_ShapefileImport", "BM_ShapefileImportFloor", 1.3);
    std::string differ = ImportBenchTablesThatDiffer(
        TRUserDataDAO::databaseFilePath(), scene.floorOut,
        {"t_item", "t_shape", "t_property", "t_property_lkp", "t_sequence", "t_place"});
    std::printf("  floor rows (dates aside): %s\n",
                differ.empty() ? "the same as ours" : ("DIFFER in " + differ).c_str());
    scene.oursCPU.print("ours, all threads");
    scene.anchorCPU.print("anchor, its process");

    uint64_t ours = gdalBenchStoredPolygons();
    uint64_t anchor = UserDataBenchCountInFile(scene.anchorOut, "SELECT COUNT(*) FROM parcels");
    bool same =
        differ.empty() && ours == uint64_t(scene.polygons) && anchor == uint64_t(scene.polygons);
    std::printf("  polygons: ours %lu, anchor %lu, written %d -> %s\n", (unsigned long)ours,
                (unsigned long)anchor, scene.polygons, same ? "all there" : "MISSING");
    TRUserDataDAO::destorySharedDAO();
    UserDataBenchKeepStore();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
