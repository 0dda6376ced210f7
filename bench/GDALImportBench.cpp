// Importing a Shapefile of 100,000 polygons as a folder, against GDAL
// converting the same file. Ours: the whole import into a fresh empty store
// under a layer mapping built from the file's listing (fields become
// private properties of a new feature class). The anchor: `ogr2ogr -f
// SQLite` converting the Shapefile into a new SQLite file. The sides take
// turns round by round, and the medians are compared; CPU time of all
// threads is printed beside wall time.
//
//   build/bench/bench/bench_GDALImportBench
//   TERVIO_BENCH_POLYGONS=20000 TERVIO_BENCH_ROUNDS=3 build/bench/bench/bench_GDALImportBench

#include <cstdio>
#include <filesystem>
#include <string>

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
    if (!writeShapefile(scene.shpPath, scene.polygons) || !UserDataBenchOpenStore())
        return 1;
    int rounds = BenchRounds(3);

    ImportBenchRunAgainstOGR2OGR(
        "BM_ShapefileImport", [&](benchmark::State& s) { importShapefile(scene, s); },
        "BM_OGR2OGRToSQLite", [&](benchmark::State& s) { anchorConvertShapefile(scene, s); },
        rounds,
        KSFormat("Shapefile of %d polygons: imported as a folder into an empty store, "
                 "against ogr2ogr -f SQLite",
                 scene.polygons),
        2);
    scene.oursCPU.print("ours, all threads");
    scene.anchorCPU.print("anchor, its process");

    uint64_t ours = gdalBenchStoredPolygons();
    uint64_t anchor = UserDataBenchCountInFile(scene.anchorOut, "SELECT COUNT(*) FROM parcels");
    bool same = ours == uint64_t(scene.polygons) && anchor == uint64_t(scene.polygons);
    std::printf("  polygons: ours %lu, anchor %lu, written %d -> %s\n", (unsigned long)ours,
                (unsigned long)anchor, scene.polygons, same ? "all there" : "MISSING");
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
