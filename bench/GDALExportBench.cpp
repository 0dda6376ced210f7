// Exporting placemarks with three custom properties as a Shapefile, against
// GDAL converting the same points from GeoJSON. The store holds one category
// of placemarks (a name, an integer, a number and a text each), added once
// before the timing; the same points and values are written as GeoJSON for
// the anchor. Ours: the whole Shapefile export of the category into a fresh
// folder through the export front's writer. The anchor: `ogr2ogr -f "ESRI
// Shapefile"` converting the GeoJSON. The sides take turns round by round,
// and the medians are compared.
//
//   build/bench/bench/bench_GDALExportBench                (100,000 placemarks)
//   TERVIO_BENCH_PLACEMARKS=20000 TERVIO_BENCH_ROUNDS=5 build/bench/bench/bench_GDALExportBench

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/values/DTValue.h"
#include "io/export/TRExportOptions.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

// Both sides work from this one scene. main fills it before the rounds; each round then deletes
// and rewrites the two Shapefile folders, so after the timing they hold the last round's output,
// which featuresIn counts.
struct Scene {
    int placemarks = 0;
    std::string home;
    std::string geojson;
    std::string ours;   // our Shapefile folder
    std::string anchor; // the anchor's Shapefile folder
    std::shared_ptr<TRUserCategory> category;
};

// The points form a grid with 1,000 steps of 0.001 degree in latitude before the longitude moves
// on: placemark 2345 lies at latitude 45.345, longitude 7.002. The store and the GeoJSON both take
// their positions from here, so the two sides convert the same points.
double latitudeOf(int i) {
    return 45.0 + double(i % 1000) * 1e-3;
}
// The integer division comes before the conversion to double, so the longitude stays the same for
// 1,000 placemarks: 999 still gives 7.0 and 1000 gives 7.001.
double longitudeOf(int i) {
    return 7.0 + double(i / 1000) * 1e-3;
}

// Runs from 0 to 0.999 and then starts again. Three decimals at most, so the "%.4f" used for both
// the store and the GeoJSON loses nothing: placemark 1234 is written as 0.2340.
double ratioOf(int i) {
    return double(i % 1000) / 1000.0;
}

// Output is buffered, so the result also depends on fclose, where the last flush can still fail on
// a full disk.
bool writeGeoJSON(const std::string& path, int count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("{\"type\": \"FeatureCollection\", \"features\": [\n", f);
    // The separator is written before each feature except the first, so the array has no trailing
    // comma and a count of 0 still gives valid JSON. GeoJSON puts longitude before latitude, the
    // reverse of the coordinate built in fillStore.
    for (int i = 0; i < count; ++i)
        std::fprintf(f,
                     "%s{\"type\": \"Feature\", \"properties\": {\"name\": \"Well %d\", "
                     "\"depth\": %d, \"ratio\": %.4f, \"owner\": \"Owner %d\"}, "
                     "\"geometry\": {\"type\": \"Point\", \"coordinates\": [%.8f, %.8f]}}",
                     i ? ",\n" : "", i, i % 500, ratioOf(i), i % 997, longitudeOf(i),
                     latitudeOf(i));
    std::fputs("\n]}\n", f);
    return std::fclose(f) == 0;
}

// Adds the category, its three properties and the placemarks inside one update block. The first
// call that fails makes the block return false, which ends the fill and comes back as the result.
bool fillStore(Scene& scene) {
    auto category = TRUserCategory::categoryWithID(0);
    category->setTitle(std::string("wells"));
    KSError error;
    bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        if (!dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e))
            return false;
        // Filled in by the three calls below and then used for every placemark, so the properties
        // are set up once and not looked up again in the loop.
        uint64_t depth = 0, ratio = 0, owner = 0;
        if (!dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                std::string("depth"), TRItemPropertyTypeUserDefine, TRPropertyValueTypeInt32,
                &depth, e) ||
            !dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                std::string("ratio"), TRItemPropertyTypeUserDefine, TRPropertyValueTypeNumber,
                &ratio, e) ||
            !dao.addOrReusePublicPropertyWithNameTypeValueTypeIdTo(
                std::string("owner"), TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, &owner,
                e))
            return false;
        // The names and values repeat the formulas of writeGeoJSON. A change in one place has to
        // be made in the other, or the sides no longer export the same data.
        for (int i = 0; i < scene.placemarks; ++i) {
            auto p = std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{latitudeOf(i), longitudeOf(i)}, TRCoordinateTypeReal,
                TRAnnotationTypeUserPlacemark);
            p->setTitle(KSFormat("Well %d", i));
            p->setShowOnMap(true);
            if (!dao.addItemToParentOfID(p, category->itemID(), e))
                return false;
            // Placemark 1234 gets depth 234, ratio 0.2340 and owner "Owner 237". The ratio is
            // handed over as decimal text with the same four places as in the GeoJSON.
            DTValue values[] = {
                DTValue::int32ValueOf(i % 500),
                DTValue::numberStringValueOf(std::string_view(KSFormat("%.4f", ratioOf(i)))),
                DTValue::stringValueOf(std::string_view(KSFormat("Owner %d", i % 997)))};
            uint64_t ids[] = {depth, ratio, owner};
            // Values and property ids are paired by position, so both arrays must keep the order
            // depth, ratio, owner. The placemark's id is read after the placemark was added to the
            // category.
            for (int k = 0; k < 3; ++k)
                if (!dao.updatePropertyOfIDWithValueForItemOfID(ids[k], &values[k], p->itemID(), e))
                    return false;
        }
        return true;
    });
    if (!added)
        std::fprintf(stderr, "store fill failed: %s\n", error.description().c_str());
    scene.category = category;
    return added;
}

// Custom properties are switched on because featuresIn looks for their fields, and the archive is
// off because it opens the result as a plain folder. EPSG:4326 fits the positions, which are
// degrees of latitude and longitude.
platform::Dictionary exportOptions() {
    platform::Dictionary options;
    options[TRExportOptionWithCustomProperties] = platform::Value(true);
    options[TRExportOptionMakeArchive] = platform::Value(false);
    options[TRExportOptionCRS] = platform::Value(std::string("EPSG:4326"));
    KSDictionary::setAttributeNameForSystemField(options, std::string("Title"), 1);
    return options;
}

// Only the export call itself is timed; deleting the old folder and building the options and the
// writer happen while the clock is paused.
void exportShapefile(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    // Without this, files of the round before could mix with the new ones. In the first round
    // there is nothing to delete, which remove_all accepts.
    fs::remove_all(scene.ours);
    platform::Dictionary options = exportOptions();
    TRShapeFileDAO exporter("");
    state.ResumeTiming();
    KSError error;
    if (!exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
            {scene.category}, &options, scene.ours, nullptr, nullptr, &error))
        state.SkipWithError(("export failed: " + error.description()).c_str());
}

// The timed part is one std::system call, which waits for the shell and ogr2ogr to end, so the
// start of the process counts towards the anchor's time.
void anchorConvert(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    fs::remove_all(scene.anchor);
    // ogr2ogr takes the destination before the source. Its messages are thrown away, so the exit
    // status is the one sign of failure, including the case that the program isn't installed.
    std::string command = KSFormat("ogr2ogr -f \"ESRI Shapefile\" %@ %@ >/dev/null 2>&1",
                                   BenchShellWord(scene.anchor), BenchShellWord(scene.geojson));
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0)
        state.SkipWithError("ogr2ogr failed");
}

// Features of every layer of a Shapefile folder, and whether one of them
// has the three value fields.
uint64_t featuresIn(const std::string& path, bool* hasFields) {
    TRGDALEnvironmentSetup();
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    // A folder that can't be opened counts as 0 features and leaves hasFields untouched, so main
    // reports it as missing.
    if (!dataset)
        return 0;
    uint64_t count = 0;
    for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
        // The 1 forces a full count where the driver has no quick answer; without it OGR may
        // return -1, which would turn into a huge unsigned number here.
        count += uint64_t(OGR_L_GetFeatureCount(layer, 1));
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        // All three fields must be in the same layer. The flag is set but never cleared, so the
        // caller has to start it as false.
        if (OGR_FD_GetFieldIndex(defn, "depth") >= 0 && OGR_FD_GetFieldIndex(defn, "ratio") >= 0 &&
            OGR_FD_GetFieldIndex(defn, "owner") >= 0)
            *hasFields = true;
    }
    GDALClose(dataset);
    return count;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Scene scene;
    scene.placemarks = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", 100000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    // Makes just the parent folder. The "wells" folder inside it is left to the export, since each
    // round deletes it first.
    fs::create_directories(scene.home + "/ours");
    scene.geojson = scene.home + "/wells.geojson";
    scene.ours = scene.home + "/ours/wells";
    scene.anchor = scene.home + "/anchor";
    // The order matters: the store must be open before it is filled, and the GeoJSON is written
    // only if the fill succeeded.
    if (!UserDataBenchOpenStore() || !fillStore(scene) ||
        !writeGeoJSON(scene.geojson, scene.placemarks))
        return 1;
    int rounds = BenchRounds(3);

    RunTwoSidedWholePass(
        "BM_ShapefileExport", [&](benchmark::State& s) { exportShapefile(scene, s); },
        "BM_OGR2OGRToShapefile", [&](benchmark::State& s) { anchorConvert(scene, s); }, rounds,
        KSFormat("%d placemarks with three custom properties exported as a Shapefile from the "
                 "store, against ogr2ogr -f \"ESRI Shapefile\" from GeoJSON",
                 scene.placemarks),
        3);

    bool oursFields = false, anchorFields = false;
    uint64_t ours = featuresIn(scene.ours, &oursFields);
    uint64_t anchor = featuresIn(scene.anchor, &anchorFields);
    // A fast time means little if points or fields were dropped, so both outputs must hold every
    // placemark and the three fields; otherwise the program exits with 1.
    bool same = ours == uint64_t(scene.placemarks) && anchor == uint64_t(scene.placemarks) &&
                oursFields && anchorFields;
    std::printf("  written: ours %lu points, anchor %lu -> %s\n", (unsigned long)ours,
                (unsigned long)anchor, same ? "all there, with their fields" : "MISSING");
    // The shared store is closed down before the home folder is deleted, after its last use by the
    // export.
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
