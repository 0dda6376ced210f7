// Exporting placemarks as KML, against GDAL writing KML of the same points.
// The store holds one category of placemarks (a name each), added once
// before the timing; the same points are written as GeoJSON for the anchor.
// Ours: the whole KML export of the category into a fresh file. The anchor:
// `ogr2ogr -f KML` converting the GeoJSON. The sides take turns round by
// round, and the medians are compared.
//
//   build/bench/bench/bench_KMLExportBench              (10,000 placemarks)
//   build/bench/bench/bench_KMLExportBench --large      (100,000 placemarks)
//   TERVIO_BENCH_PLACEMARKS=20000 TERVIO_BENCH_ROUNDS=5 build/bench/bench/bench_KMLExportBench

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "io/export/TRExportOptions.h"
#include "io/kml/TRKMLExportDAO.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace fs = std::filesystem;

namespace {

// Filled in by main before the first timed pass and only read by the passes after that, so each
// round exports and converts the same points.
struct Scene {
    int placemarks = 0;
    std::string home;
    std::string geojson;
    std::string ours;   // our KML
    std::string anchor; // the anchor's KML
    std::shared_ptr<TRUserCategory> category;
};

// With longitudeOf this lays the points on a grid, 1000 to a column, so no two indexes share a
// position: i = 12345 gives latitude 45 + 345 * 0.001 = 45.345 and longitude 7 + 12 * 0.001 =
// 7.012.
double latitudeOf(int i) {
    return 45.0 + double(i % 1000) * 1e-3;
}
double longitudeOf(int i) {
    return 7.0 + double(i / 1000) * 1e-3;
}

bool writeGeoJSON(const std::string& path, int count) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fputs("{\"type\": \"FeatureCollection\", \"features\": [\n", f);
    // The separator goes before each feature but the first, so the array has no trailing comma,
    // and a count of 0 leaves it empty. GeoJSON wants longitude first, the reverse of the
    // TRLocationCoordinate in fillStore; the names and positions must match the ones stored there.
    for (int i = 0; i < count; ++i)
        std::fprintf(f,
                     "%s{\"type\": \"Feature\", \"properties\": {\"name\": \"Well %d\"}, "
                     "\"geometry\": {\"type\": \"Point\", \"coordinates\": [%.8f, %.8f]}}",
                     i ? ",\n" : "", i, longitudeOf(i), latitudeOf(i));
    std::fputs("\n]}\n", f);
    // fclose writes out what is still buffered, so a disk that fills up at the end shows here as a
    // failure.
    return std::fclose(f) == 0;
}

bool fillStore(Scene& scene) {
    auto category = TRUserCategory::categoryWithID(0);
    category->setTitle(std::string("wells"));
    KSError error;
    bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        // The category goes in before its placemarks, because each of them is added under the
        // itemID read from it below.
        if (!dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e))
            return false;
        for (int i = 0; i < scene.placemarks; ++i) {
            auto p = std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{latitudeOf(i), longitudeOf(i)}, TRCoordinateTypeReal,
                TRAnnotationTypeUserPlacemark);
            p->setTitle(KSFormat("Well %d", i));
            p->setShowOnMap(true);
            if (!dao.addItemToParentOfID(p, category->itemID(), e))
                return false;
        }
        return true;
    });
    if (!added)
        std::fprintf(stderr, "store fill failed: %s\n", error.description().c_str());
    scene.category = category;
    return added;
}

// The placemarks carry just a title and a position, so GUIDs, notes and custom properties are
// switched off to keep the output close to what the anchor gets from the GeoJSON.
platform::Dictionary exportOptions() {
    platform::Dictionary options;
    options[TRExportOptionCoordinateType] = platform::Value(uint8_t(TRCoordinateTypeReal));
    options[TRExportOptionWithGUID] = platform::Value(false);
    options[TRExportOptionWithNotes] = platform::Value(false);
    options[TRExportOptionCustomPropertiesToDescription] = platform::Value(false);
    options[TRExportOptionCustomPropertiesToExtendedData] = platform::Value(false);
    return options;
}

void exportKML(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    // Emptied outside the timing, so a pass starts from a blank file and the count in main sees
    // one export, not leftovers.
    bool prepared = KSFileTruncateOrCreate(scene.ours);
    platform::Dictionary options = exportOptions();
    TRKMLExportDAO exporter;
    state.ResumeTiming();
    KSError error;
    if (!prepared || !exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
                         {scene.category}, &options, scene.ours, nullptr, nullptr, &error))
        state.SkipWithError(("export failed: " + error.description()).c_str());
}

void anchorConvert(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    // Nothing happens here on the first pass, when there is no file yet; later passes have the
    // anchor create its output anew.
    fs::remove(scene.anchor);
    std::string command = KSFormat("ogr2ogr -f KML %@ %@ >/dev/null 2>&1",
                                   BenchShellWord(scene.anchor), BenchShellWord(scene.geojson));
    state.ResumeTiming();
    // The time taken includes starting the shell and loading ogr2ogr, not the conversion alone,
    // which weighs more the fewer placemarks there are.
    if (std::system(command.c_str()) != 0)
        state.SkipWithError("ogr2ogr failed");
}

// Placemark start tags in a file.
uint64_t placemarksIn(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::string text;
    char buffer[65536];
    size_t n;
    // The whole file is gathered before searching, since a tag could straddle two 64 KB reads and
    // be missed.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    uint64_t count = 0;
    // Closing tags don't match because of their slash. Stepping on by one character is enough to
    // get past the tag just found.
    for (size_t at = 0; (at = text.find("<Placemark", at)) != std::string::npos; ++at)
        ++count;
    return count;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Read after Initialize, which takes the library's own flags out of argv and leaves this one.
    bool large = BenchHasFlag(argc, argv, "--large");
    Scene scene;
    scene.placemarks = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", large ? 100000 : 10000);
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    fs::create_directories(scene.home + "/ours");
    scene.geojson = scene.home + "/wells.geojson";
    scene.ours = scene.home + "/ours/wells.kml";
    scene.anchor = scene.home + "/anchor.kml";
    if (!UserDataBenchOpenStore() || !fillStore(scene) ||
        !writeGeoJSON(scene.geojson, scene.placemarks))
        return 1;
    int rounds = BenchRounds(large ? 3 : 5);

    // The lambdas hold scene by reference, which is sound because the rounds finish within this
    // call.
    RunTwoSidedWholePass(
        "BM_KMLExport", [&](benchmark::State& s) { exportKML(scene, s); }, "BM_OGR2OGRToKML",
        [&](benchmark::State& s) { anchorConvert(scene, s); }, rounds,
        KSFormat("%d placemarks exported as KML from the store, against "
                 "ogr2ogr -f KML from GeoJSON",
                 scene.placemarks),
        3);

    uint64_t ours = placemarksIn(scene.ours);
    uint64_t anchor = placemarksIn(scene.anchor);
    // Both files are held against the requested count, not just each other: 9,999 of 10,000 in
    // both would agree and still fail. An output that can't be opened counts as 0 and fails too.
    bool same = ours == uint64_t(scene.placemarks) && anchor == uint64_t(scene.placemarks);
    std::printf("  written: ours %lu placemarks, anchor %lu -> %s\n", (unsigned long)ours,
                (unsigned long)anchor, same ? "all there" : "MISSING PLACEMARKS");
    // The store is closed before the home folder is deleted.
    TRUserDataDAO::destorySharedDAO();
    fs::remove_all(scene.home);
    return same ? 0 : 1;
}
