/*
 * Puts a small sample folder in the gallery's store and opens the export option screen on it with
 * one export type already chosen. Both entry points share one show function, which builds the
 * export request, pushes the screen, selects the type and waits for the screen's background
 * reading to finish. The sample folder sits in a function-local static, so both pictures of a run
 * export the same items. If that folder is null, the show function returns before it touches the
 * view. Taps, the type on show and the export result go out through the gallery's report.
 */
#include "app/screens/TRScreenGalleryExportOptions.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryStore.h"
#include "io/export/TRUserItemExportDAO.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "options/export/TRExportOptionViewController.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

bool exportGalleryAdd(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    return TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, parentID, e);
    });
}

std::shared_ptr<TRUserPlacemark> exportGalleryPlace(const std::string& title, double latitude,
                                                    double longitude) {
    auto place = std::make_shared<TRUserPlacemark>();
    place->setTitle(title);
    place->setRecordCoordinateRecordType(TRLocationCoordinate{latitude, longitude},
                                         TRCoordinateTypeReal);
    return place;
}

// The folder the pictures export: places and a layer of springs, made
// once per run in a store the gallery made.
std::shared_ptr<TRItem> exportGalleryFolder() {
    // The lambda runs on the first call only, and its result is kept even when it is null, so a
    // failed store check isn't tried again in the same run.
    static std::shared_ptr<TRItem> folder = []() -> std::shared_ptr<TRItem> {
        if (!TRScreenGalleryStoreIsOurs("tervio-screens-export-options-"))
            return nullptr;
        auto survey = std::make_shared<TRUserCategory>();
        survey->setTitle(std::string("Survey 2026"));
        // The folder must be stored before the rest, because its item ID is the parent ID passed
        // for the places and the layer below.
        if (!exportGalleryAdd(survey, TRUserCategoryIDUserRoot))
            return nullptr;
        exportGalleryAdd(exportGalleryPlace("North well", 47.352, 8.514), survey->itemID());
        exportGalleryAdd(exportGalleryPlace("Mill pond", 47.356, 8.521), survey->itemID());
        exportGalleryAdd(exportGalleryPlace("Old pump", 47.349, 8.527), survey->itemID());
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Springs"));
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        auto spring = exportGalleryPlace("Spring 4", 47.361, 8.509);
        // Layer and spring go through one update block. The && means the spring is added only
        // after its layer was, as it needs the layer to belong to.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(layer, survey->itemID(), e) &&
                   dao.addMapItemToGISLayer(spring, layer, e);
        });
        return survey;
    }();
    return folder;
}

// The screen as a person uses it in a window: a tap on the type row
// and the type the row then shows are reported.
class ExportGalleryOptionScreen : public TRExportOptionViewController {
public:
    using TRExportOptionViewController::TRExportOptionViewController;
    void tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) override {
        // The base class handles the tap first, so the report comes after its work on the
        // selection is done.
        TRExportOptionViewController::tableViewDidSelectRowAtIndexPath(tableView, indexPath);
        if (indexPath.section == kSectionType)
            TRScreenGallery::report("export options type panel");
    }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                  IndexPath indexPath) override {
        // Reported when the table asks for the type row's cell, so the line can appear again each
        // time that row is rebuilt.
        if (indexPath.section == kSectionType)
            TRScreenGallery::report(KSFormat("export options type %u", unsigned(selectedType())));
        return TRExportOptionViewController::tableViewCellForRowAtIndexPath(tableView, indexPath);
    }
};

std::string exportGalleryTarget() {
    const fs::path folder = fs::path(paths::temporary()) / "com.kesora.tervio.gallery.export";
    // A folder that already exists is no error here, so repeated pictures can share it.
    fs::create_directories(folder);
    return folder.string();
}

void exportGalleryShow(View& root, TestDriver& driver, uint8_t type, bool canExportFolder) {
    auto folder = exportGalleryFolder();
    if (!folder)
        return;
    TRExportOptionViewController::Request request;
    request.items = {folder};
    request.description = folder->title();
    request.canExportFolder = canExportFolder;
    request.directoryPath = exportGalleryTarget();
    request.messageFormat = "Exporting %@";
    // A missing path is printed as "nothing": a cancelled export without a path reports "wrote
    // nothing, cancelled 1".
    request.completion = [](const std::optional<std::string>& path, bool cancelled) {
        TRScreenGallery::report(KSFormat("export options: wrote %@, cancelled %d",
                                         path.value_or("nothing"), int(cancelled)));
    };
    // The request is moved into the screen, so its fields have to be filled in before this line.
    auto screen = std::make_shared<ExportGalleryOptionScreen>(std::move(request));
    // Pushed over a plain page, as the share sheet's screens push it.
    auto base = TRScreenGallerySetup::fieldNotesScreen({}, Color{0.2, 0.22, 0.25, 1});
    TRScreenGallerySetup::showScreen(root, driver, base);
    // With a window, the base page becomes the root of a navigation stack, which gives the push
    // below a stack to land on.
    if (auto* window = root.window()) {
        auto stack = std::make_shared<NavigationController>(base);
        stack->setNavigationBarHidden(true);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    base->pushViewControllerAnimated(screen, false);
    RunLoop::drainMain();
    driver.settle();
    screen->selectExportType(type);
    // The statistics and layers are read on workers.
    for (int i = 0; i < 500 && !screen->isSettled(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
    driver.advance(0.5);
}

} // namespace

namespace TRScreenGalleryExportOptions {

void kml(View& root, TestDriver& driver) {
    exportGalleryShow(root, driver, TRItemExportTypeKML, true);
}

void shapefile(View& root, TestDriver& driver) {
    exportGalleryShow(root, driver, TRItemExportTypeShapefile, false);
}

} // namespace TRScreenGalleryExportOptions
