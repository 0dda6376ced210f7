#include "app/screens/TRScreenGalleryDocuments.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "documents/picker/TRCloudMetadataQuery.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "documents/qr/TRQRCodeScannerViewController.h"
#include "foundation/files/KSiCloud.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/qr/KSQRCodeScannerView.h"
#include "foundation/text/KSURLExtension.h"
#include "io/import/TRUserItemImportDAO.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "ui/Window.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/panel/TRHTTPServerAddress.h"
#include "webshare/panel/TRWebSharPanelViewController.h"

using namespace platform;

namespace {

// Lists are read on workers: the main queue is run until the picker's
// busy screen has gone (a few seconds at most).
void documentsGalleryWaitForList(TestDriver& driver, TRDocumentPickerViewController& picker) {
    // Advancing the driver alone would give the workers no real time, hence the sleep. The limit
    // of 500 turns is 10 seconds on the test clock and at least 5 real ones; after that the scene
    // goes on even if the list is still busy.
    for (int i = 0; i < 500 && picker.isShowingBusyScreen(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

// Parent folders are made first, since opening a stream for writing does not create them.
void documentsGalleryWrite(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    if (!std::filesystem::exists(path))
        std::ofstream(path, std::ios::binary) << bytes;
}

std::string documentsGalleryJPEG(uint32_t width, uint32_t height) {
    // Widening to size_t before multiplying keeps the byte count from wrapping at 32 bits.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 90;
        // i / 4 is the pixel's number and its remainder by width the column, so green rises from
        // left to right while the other channels stay fixed. At a width of 640 it goes from 120 to
        // 120 + 639 * 100 / 640 = 219.
        rgba[i + 1] = uint8_t(120 + (i / 4 % width) * 100 / width);
        rgba[i + 2] = 160;
        rgba[i + 3] = 255;
    }
    KSImage image(width, height, std::move(rgba));
    auto bytes = KSImageCodecEncodeJPEG(image, {}, 0.8f, false);
    // A failed encoding gives an empty string, and the sample file is then written empty.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A few files as a field worker's Documents folder holds them; files that
// are there already are left as they are.
void documentsGallerySamples(const std::filesystem::path& folder) {
    documentsGalleryWrite(folder / "Trails" / "Lake shore.kml",
                          "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document/></kml>");
    std::filesystem::create_directories(folder / "Surveys 2025");
    documentsGalleryWrite(folder / "Boundary.kml",
                          "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document/></kml>");
    documentsGalleryWrite(folder / "Ridge walk.gpx", "<gpx version=\"1.1\"/>");
    documentsGalleryWrite(folder / "Survey points.csv", "name,lat,lon\nA,47.1,8.5\n");
    documentsGalleryWrite(folder / "Creek.jpg", documentsGalleryJPEG(640, 480));
}

class DocumentsGalleryDelegate : public TRDocumentPickerViewControllerDelegate {
public:
    void documentPickerViewControllerDidPickDocument(TRDocumentPickerViewController&,
                                                     const TRDocumentItemPtr& document) override {
        TRScreenGallery::report("picked: " + document->title().value_or(""));
    }
    void documentPickerViewControllerDidCancel(TRDocumentPickerViewController&) override {
        TRScreenGallery::report("cancelled");
    }
};

// The picker as a person uses it in a window: once its rows have settled
// after a change, each row's window point and title, then the table's
// tree, then "rows end".
class DocumentsGalleryPicker : public TRDocumentPickerViewController {
public:
    using TRDocumentPickerViewController::TRDocumentPickerViewController;
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                  IndexPath indexPath) override {
        // Each request for a cell restarts the wait, so the report comes half a second after the
        // last one and not once for each row.
        reportRowsLater(0.5);
        return TRDocumentPickerViewController::tableViewCellForRowAtIndexPath(tableView, indexPath);
    }
    // The main queue's delayed calls outlive the gallery's test clock.
    void reportRowsLater(double seconds) {
        // The weak pointer keeps a waiting call from holding a closed picker alive. The number
        // makes later calls cancel earlier ones: after three calls in a row the counter is 3, so
        // the blocks holding 1 and 2 do nothing and only the third reports.
        std::weak_ptr<DocumentsGalleryPicker> weak = selfAs<DocumentsGalleryPicker>();
        const uint64_t generation = ++reportGeneration_;
        DispatchQueue::main()->after(seconds, [weak, generation] {
            if (auto self = weak.lock())
                if (self->reportGeneration_ == generation)
                    self->reportRows();
        });
    }
    void reportRows() {
        auto* table = tableView();
        if (!table)
            return;
        for (const auto& cell : table->visibleCells()) {
            auto path = table->indexPathForCell(cell.get());
            // A visible cell may have no path or lie past the current list; skipping those keeps
            // the index into itemList in range.
            if (!path || path->section != 0 || path->row >= int64_t(itemList().size()))
                continue;
            // The point reported is the middle of the cell in window coordinates, cut to whole
            // numbers.
            const Rect r = cell->convertRectToView(cell->bounds(), nullptr);
            TRScreenGallery::report(KSFormat("row %@ at %d,%d",
                                             itemList()[size_t(path->row)]->title().value_or(""),
                                             int(r.x + r.width / 2), int(r.y + r.height / 2)));
        }
        TRScreenGallery::report("tree:\n" + TestDriver::dumpTreeOfView(*table));
        TRScreenGallery::report("rows end");
    }

private:
    uint64_t reportGeneration_ = 0;
};

const std::shared_ptr<DocumentsGalleryDelegate>& documentsGalleryDelegate() {
    // Held through a pointer that is never freed, so the delegate outlives the pickers given it
    // and is not destroyed at exit.
    static auto* delegate =
        new std::shared_ptr<DocumentsGalleryDelegate>(std::make_shared<DocumentsGalleryDelegate>());
    return *delegate;
}

} // namespace

namespace TRScreenGalleryDocuments {

void localDocuments(View& root, TestDriver& driver) {
    // The reader is bound before the picker exists, so it is in place when rows ask for their
    // files' metadata.
    TRUserItemImportDAO::bindDocumentItemMetadataReader();
    documentsGallerySamples(platform::paths::documents());
    // The screen that asked takes map files only: the track file is refused.
    auto picker = std::make_shared<DocumentsGalleryPicker>(
        TRDocumentPickerContentTypeLocal, true,
        [](const TRDocumentItemPtr& item) { return item->type() != TRDocumentItemTypeGPX; },
        documentsGalleryDelegate());
    TRScreenGallerySetup::showScreen(root, driver, picker);
    documentsGalleryWaitForList(driver, *picker);
    // The rows read their files' metadata on workers.
    for (int i = 0; i < 50; ++i) {
        // A fixed number of turns, not a wait for a flag: one second on the test clock and at
        // least half a second of real time.
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
    // In a window, the rows are reported once it shows.
    picker->reportRowsLater(2.0);
}

void iCloudProgress(View& root, TestDriver& driver) {
    const std::filesystem::path container =
        std::filesystem::path(platform::paths::temporary()) / "gallery-icloud";
    const std::filesystem::path documents = container / "Documents";
    // The contents are one repeated letter; the lengths give the files clearly different sizes.
    // Files left by an earlier run are kept.
    documentsGalleryWrite(documents / "Farm plots.kmz", std::string(180000, 'k'));
    documentsGalleryWrite(documents / "Hedges.kml", std::string(42000, 'k'));
    documentsGalleryWrite(documents / "Spring survey.trz", std::string(2400000, 't'));
    std::filesystem::create_directories(documents / "Archive");
    // The folder is captured by value because the lookup stays installed after this function
    // returns.
    KSiCloud::setContainerLookup([container] { return container.string(); });
    // Builds the scripted state of one file. A percentage is filled in only for the direction
    // under way and otherwise stays unset, and a file counts as uploaded whenever it is not
    // uploading.
    auto state = [&](const std::string& name, bool downloading, bool uploading, double percent,
                     bool notDownloaded) {
        TRCloudQueryResult result;
        result.item.isDownloading = downloading;
        result.item.isUploading = uploading;
        result.item.isUploaded = !uploading;
        result.item.downloadingStatus = notDownloaded ? TRCloudDownloadingStatus::NotDownloaded
                                                      : TRCloudDownloadingStatus::Current;
        if (downloading)
            result.downloadedPercent = percent;
        if (uploading)
            result.uploadedPercent = percent;
        // The state is filed under the file's URL, so the name has to match one of the files
        // written above.
        TRCloudMetadataQuery::setScriptedState(KSURL::fileURLWithPath((documents / name).string()),
                                               result);
    };
    // One file is on its way down at 42 percent, one waits in the cloud with no transfer, and one
    // is present locally while it goes up at 67 percent.
    state("Farm plots.kmz", true, false, 42, true);
    state("Hedges.kml", false, false, 0, true);
    state("Spring survey.trz", false, true, 67, false);
    // The account change makes the container be looked up again.
    NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification);
    // The loop ends as soon as a root URL is known, or after 100 turns, which is at least one real
    // second. The picker is created afterwards so that it can find the container.
    for (int i = 0; i < 100 && !KSiCloud::rootURL(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto picker = std::make_shared<TRDocumentPickerViewController>(
        TRDocumentPickerContentTypeiCloud, true, nullptr, documentsGalleryDelegate());
    TRScreenGallerySetup::showScreen(root, driver, picker);
    documentsGalleryWaitForList(driver, *picker);
    driver.settle();
}

void webSharePanel(View& root, TestDriver& driver) {
    // The picture's address, whatever this machine's interfaces are.
    TRHTTPServerAddress::setInterfaceList([] {
        return TRHTTPServerAddress::Addresses{{"en0", "192.168.1.20"}};
    });
    KSError error;
    // The server listens on the loopback interface only. Port 0 is the usual way to ask the system
    // for any free port, so that entry does not depend on 8888 being free.
    auto server = TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(
        std::string("127.0.0.1"), {8888, 0}, &error);
    // The backdrop goes up first, as the panel is shown as its child.
    auto host = TRScreenGallerySetup::fieldNotesScreen({"Boundary.kml", "Creek.jpg", "Trails"},
                                                       Color::rgb(40, 48, 56));
    TRScreenGallerySetup::showScreen(root, driver, host);
    const auto& bundle = *platform::Bundle::main();
    auto panel = std::make_shared<TRWebSharPanelViewController>(
        server, bundle.localizedStringForKeyValueTable("Share_Web_File_Title", "", ""),
        bundle.localizedStringForKeyValueTable("Share_Web_File_Guide", "", ""));
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.settle();
    // The list is shared by the whole program, so it is reset here, once the panel has settled
    // with the fixed address.
    TRHTTPServerAddress::setInterfaceList(nullptr);
}

void qrScanner(View& root, TestDriver& driver) {
    // Declared before the scanner is created, so the scene does not depend on this machine having
    // a camera.
    KSQRCodeCaptureEnvironment camera;
    camera.hasVideoDevice = true;
    KSQRCodeScannerView::setCaptureEnvironment(camera);
    auto scanner = TRQRCodeScannerViewController::viewControllerWithCompletion(
        [](const std::optional<std::string>& text, bool fromAlbum) {
            TRScreenGallery::report(std::string(fromAlbum ? "album: " : "camera: ") +
                                    text.value_or("no code"));
            return false;
        });
    TRScreenGallerySetup::showScreen(root, driver, scanner);
    // Twenty short turns give the scanner one second on the test clock and at least a tenth of a
    // second of real time before the picture settles.
    for (int i = 0; i < 20; ++i) {
        driver.advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    driver.settle();
}

} // namespace TRScreenGalleryDocuments
