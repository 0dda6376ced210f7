/*
 * Shows the import option screen for a KML file, a shapefile and a picture, and the layer mapping
 * editor for a layer built by hand. The sample files are written to a folder in the temporary
 * directory, and the shapefile is made by GDAL from GeoJSON text. Each screen is pushed over a
 * plain page in a navigation stack. For the three files, the main queue is then driven until the
 * background reads are done. Choices made on the option screen go to the gallery's report.
 */
#include "app/screens/TRScreenGalleryImportOptions.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryStore.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/text/KSURLExtension.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALLayer.h"
#include "io/gdal/TRGDALLibrary.h"
#include "io/gdal/TRLayerMapping.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/manager/TRMapViewManager.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/property/TRPropertyItem.h"
#include "options/import/TRImportOptionViewController.h"
#include "options/mapping/TRLayerMappingEditingViewController.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Finds or opens the gallery's store on the first call and keeps the answer; later calls do
// nothing more.
bool importGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs("tervio-screens-import-options-");
    return ours;
}

// The same folder on each call while the temporary directory stays the same; creating it again
// does no harm.
fs::path importGalleryFolder() {
    fs::path folder = fs::path(paths::temporary()) / "com.kesora.tervio.gallery.import";
    fs::create_directories(folder);
    return folder;
}

// Replaces what the file held before. Binary mode keeps the bytes as given, which the JPEG needs.
void importOptionsGalleryWrite(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A GeoJSON text turned into a shapefile in the folder by GDAL.
void importGalleryShapefile(const fs::path& folder, const std::string& name,
                            const std::string& geojson) {
    // GDAL has to be set up before the first open call.
    TRGDALEnvironmentSetup();
    // The text is put beside the target folder, not in it, so the folder holds only what GDAL
    // writes there.
    const fs::path source = folder.parent_path() / (name + ".geojson");
    importOptionsGalleryWrite(source, geojson);
    GDALDatasetH input = GDALOpenEx(source.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!input)
        return;
    // The same flags as the ogr2ogr tool takes, ended by a null. The -nln value names the layer,
    // and the driver names the files after it: "wells" gives wells.shp.
    const char* args[] = {"-f", "ESRI Shapefile", "-nln", name.c_str(), nullptr};
    GDALVectorTranslateOptions* options =
        GDALVectorTranslateOptionsNew(const_cast<char**>(args), nullptr);
    // With no target dataset given, GDAL creates one at the folder's path. The options belong to
    // the caller and are freed right after.
    GDALDatasetH output = GDALVectorTranslate(folder.c_str(), nullptr, 1, &input, options, nullptr);
    GDALVectorTranslateOptionsFree(options);
    // Closing is what flushes the shapefile to disk, so it must happen before the path is read. It
    // is skipped when the translation gave nothing.
    if (output)
        GDALClose(output);
    GDALClose(input);
    // Removed only after the input is closed, as GDAL may read from it until then.
    fs::remove(source);
}

// A shapefile of wells (points with a name and a depth).
std::string importGalleryShapefilePath() {
    const fs::path folder = importGalleryFolder() / "survey";
    const fs::path shp = folder / "wells.shp";
    // A shapefile from an earlier run is used as it is. A change to the sample wells below shows
    // only once that file is gone.
    if (fs::exists(shp))
        return shp.string();
    fs::create_directories(folder);
    std::string features;
    const char* names[] = {"North well", "South well", "Mill pond", "Old pump", "Spring"};
    // Builds the features as one comma-separated text, with no comma before the first. For i = 2
    // it adds Mill pond with a depth of 11.0 at longitude 8.518, latitude 47.356; GeoJSON puts the
    // longitude first.
    for (int i = 0; i < 5; ++i)
        features +=
            KSFormat(R"(%@{"type":"Feature","properties":{"NAME":"%@","DEPTH":%.1f},)"
                     R"("geometry":{"type":"Point","coordinates":[%.3f,%.3f]}})",
                     i ? "," : "", names[i], 6.5 + i * 2.25, 8.51 + i * 0.004, 47.35 + i * 0.003);
    importGalleryShapefile(folder, "wells",
                           R"({"type":"FeatureCollection","features":[)" + features + "]}");
    return shp.string();
}

std::string importGalleryKML() {
    const fs::path path = importGalleryFolder() / "Lake shore.kml";
    // Written anew on each call, unlike the shapefile. KML coordinates are longitude, latitude and
    // height.
    importOptionsGalleryWrite(path,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                              "<name>Lake shore</name><Placemark><name>Boat house</name>"
                              "<Point><coordinates>8.54,47.36,0</coordinates></Point></Placemark>"
                              "</Document></kml>\n");
    return path.string();
}

std::string importGalleryJPEG() {
    const fs::path path = importGalleryFolder() / "Old town map.jpg";
    const uint32_t width = 640, height = 480;
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // i steps over whole pixels of four bytes, so i / 4 is the pixel's number: i = 2560 is pixel
    // 640, which is x 0, y 1.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const size_t x = i / 4 % width, y = i / 4 / width;
        // Streets six pixels wide, one every 80 columns and one every 60 rows: eight each way in a
        // picture of 640 by 480.
        const bool street = x % 80 < 6 || y % 60 < 6;
        rgba[i] = street ? 250 : 214;
        rgba[i + 1] = street ? 246 : 206;
        rgba[i + 2] = street ? 236 : 184;
        rgba[i + 3] = 255;
    }
    KSImage picture(width, height, std::move(rgba));
    // If encoding fails, nothing is written and the path is returned all the same.
    if (auto bytes = KSImageCodecEncodeJPEG(picture, {}, 0.85f, false))
        importOptionsGalleryWrite(path, std::string(bytes->begin(), bytes->end()));
    return path.string();
}

// The screen as a person uses it in a window: the visibility after each
// row tapped.
class ImportGalleryOptionScreen : public TRImportOptionViewController {
public:
    using TRImportOptionViewController::TRImportOptionViewController;
    // The base class handles the tap first, so the visibility reported is the one after the
    // change.
    void tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) override {
        TRImportOptionViewController::tableViewDidSelectRowAtIndexPath(tableView, indexPath);
        TRScreenGallery::report(KSFormat("import options visibility %u",
                                         unsigned(KSDictionary::visibility(options()))));
    }
};

// The screen's reads run on workers: the main queue is driven until the
// metadata, layers and QR code are in (a few seconds at most).
void importGalleryWaitForLoads(TestDriver& driver, TRImportOptionViewController& screen) {
    // Each round moves the driver's clock by 0.02 seconds and sleeps 10 milliseconds to give the
    // workers real time. 500 rounds are at least 5 seconds of waiting; after that the picture goes
    // on with whatever has loaded.
    for (int i = 0; i < 500 && (screen.isLoadingDetailInfos() || screen.isDecodingQRCode()); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The file row's picture is decoded off the main queue too.
    for (int i = 0; i < 30; ++i) {
        // No flag is asked for here, so a fixed 30 rounds are run, about 0.3 seconds of real time.
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
    driver.advance(0.5);
}

// The screen pushed over a plain page, as the screens that import push
// it, so Back and Continue take it off the stack as they do there.
void importGalleryPush(View& root, TestDriver& driver,
                       const std::shared_ptr<TRBasicViewController>& screen) {
    // This page is both the root of the stack and the one that does the push.
    auto base = TRScreenGallerySetup::fieldNotesScreen({}, Color{0.2, 0.22, 0.25, 1});
    TRScreenGallerySetup::showScreen(root, driver, base);
    // Without a window the page stays as it was shown and no stack is built around it.
    if (auto* window = root.window()) {
        auto stack = std::make_shared<NavigationController>(base);
        stack->setNavigationBarHidden(true);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    // The page must already be in the stack here, as the push starts from it. It is not animated,
    // so the new screen is in place at once.
    base->pushViewControllerAnimated(screen, false);
    // Runs the work already queued for the main loop before the driver settles the views.
    RunLoop::drainMain();
    driver.settle();
}

std::shared_ptr<TRImportOptionViewController>
importGalleryShow(View& root, TestDriver& driver, const std::string& path,
                  const std::optional<Dictionary>& options) {
    importGalleryStoreIsOurs();
    // Bound before the screen is made, so a reader is in place when it starts to load.
    TRUserItemImportDAO::bindDocumentItemMetadataReader();
    auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path));
    auto screen = std::make_shared<ImportGalleryOptionScreen>(
        item, TRUserCategoryIDUserRoot, options, true,
        [](uint64_t categoryID, const Dictionary& chosen, bool cancelled) {
            // Runs when the screen reports its outcome: the target folder, the visibility chosen,
            // and 1 or 0 for cancelled.
            TRScreenGallery::report(
                KSFormat("import options: folder %llu, visibility %u, cancelled %d",
                         (unsigned long long)categoryID, unsigned(KSDictionary::visibility(chosen)),
                         int(cancelled)));
        });
    // The push comes before the wait, which watches the loads of a screen already in the stack.
    importGalleryPush(root, driver, screen);
    importGalleryWaitForLoads(driver, *screen);
    return screen;
}

} // namespace

namespace TRScreenGalleryImportOptions {

void kml(View& root, TestDriver& driver) {
    importGalleryShow(root, driver, importGalleryKML(), std::nullopt);
}

void shapefile(View& root, TestDriver& driver) {
    importGalleryShow(root, driver, importGalleryShapefilePath(), std::nullopt);
}

void image(View& root, TestDriver& driver) {
    // The region is laid into the main map's viewport.
    auto map = TRScreenGallerySetup::mapFillingRoot(root, {47.37, 8.54}, 6000);
    // Set before the screen exists and kept until the call below has waited for the loads, as the
    // region is worked out during that time.
    TRMapViewManager::setMainMapViewManager(map);
    Dictionary options;
    KSDictionary::setImportImageAsType(options, 1);
    importGalleryShow(root, driver, importGalleryJPEG(), options);
    // The region is in: later pictures see no main map.
    TRMapViewManager::setMainMapViewManager(nullptr);
}

void layerMappingPoint(View& root, TestDriver& driver) {
    importGalleryStoreIsOurs();
    // The layer is described in memory and no file is read; 42 is only the feature count given to
    // it.
    auto layer = TRGDALLayer::initWithNameGeometryTypeFeatureCount(
        "wells", TRGDALLayerGeometryTypePoint, 42);
    layer->setCanHaveCRS(true);
    layer->setCrs(std::string("+proj=longlat +datum=WGS84 +no_defs"));
    // The order counts: the indexes 0 and 3 used on the mappings below stand for NAME and
    // INSPECTED.
    for (const auto& [name, type] : std::vector<std::pair<std::string, TRPropertyValueType>>{
             {"NAME", TRPropertyValueTypeText},
             {"DEPTH", TRPropertyValueTypeNumber},
             {"BlockAngle", TRPropertyValueTypeNumber},
             {"INSPECTED", TRPropertyValueTypeBool}}) {
        auto field = std::make_shared<TRPropertyItem>();
        field->setName(name);
        field->setValueType(type);
        layer->fields().push_back(field);
    }
    // Made after the fields are filled in, since the mapping is derived from the layer as it is at
    // this call.
    auto mapping = TRImportOptionViewController::layerMappingOfLayer(*layer, false);
    mapping->setAttributeMappingForSystemField(mapping->attributeMappings()[0],
                                               TRLayerMappingSystemFieldTitle);
    // Leaves INSPECTED without a custom property, so the picture has a field that differs from the
    // others.
    mapping->attributeMappings()[3]->setMapToCustomProperty(false);
    auto configuration = TRLayersMappingConfiguration::initWithLayerMappings({mapping});
    // Index 0 is the single mapping the configuration holds.
    auto screen = TRLayerMappingEditingViewController::initWithLayerMappingAtIndexInConfiguration(
        0, configuration);
    importGalleryPush(root, driver, screen);
    // This screen is no import option screen, so the wait for loads does not apply; half a second
    // on the driver's clock is enough here.
    driver.advance(0.5);
}

} // namespace TRScreenGalleryImportOptions
