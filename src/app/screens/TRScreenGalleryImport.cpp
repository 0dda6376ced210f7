#include "app/screens/TRScreenGalleryImport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "app/shell/TROptionsBindings.h"
#include "documents/import/TRImportViewController.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

using namespace platform;

namespace {

void archiveSheetWrite(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    if (!std::filesystem::exists(path))
        std::ofstream(path, std::ios::binary) << bytes;
}

// A field worker's Documents folder with a zip of a day's tracks in it.
void archiveSheetSamples(const std::filesystem::path& folder) {
    const std::string kml = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document/></kml>";
    archiveSheetWrite(folder / "Boundary.kml", kml);
    archiveSheetWrite(folder / "Ridge walk.gpx", "<gpx version=\"1.1\"/>");
    std::filesystem::create_directories(folder / "Surveys 2025");
    if (std::filesystem::exists(folder / "Field trip.zip"))
        return;
    const std::filesystem::path source =
        std::filesystem::path(platform::paths::temporary()) / "gallery-field-trip";
    archiveSheetWrite(source / "Day 1.kml", kml);
    archiveSheetWrite(source / "Day 2.kml", kml);
    archiveSheetWrite(source / "Notes.txt", "Gate code at the upper pasture.\n");
    KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        source.string(), (folder / "Field trip.zip").string(), std::string(), false, -1, nullptr,
        nullptr, nullptr);
    std::filesystem::remove_all(source);
}

// The rows show the files' dates: every entry gets the same fixed one, so
// the picture does not change from run to run.
void archiveSheetFixDates(const std::filesystem::path& folder) {
    // 14 June 2025, in the morning.
    const auto fixed = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1749893400)));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::last_write_time(entry.path(), fixed, ec);
}

void archiveSheetRun(TestDriver& driver, const std::function<bool()>& until) {
    for (int i = 0; i < 500 && !until(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

// Tells the gallery's report what an import appended, title by title.
class ImportScreenReporter : public TRImportViewControllerDelegate {
public:
    void importViewControllerWillPostImportNotificationsWithRootItems(
        platform::ViewController&, const std::vector<std::shared_ptr<TRItem>>& rootItems) override {
        std::string titles;
        for (const auto& item : rootItems)
            titles += (titles.empty() ? "" : ", ") + item->title().value_or("");
        auto dao = TRUserDataDAO::sharedDAO();
        std::optional<std::string> store =
            dao && dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
        TRScreenGallery::report("imported: " + titles + " into " + store.value_or("?"));
    }
};

// Imports go into a store of the gallery's own, in a fresh temporary home,
// never into a person's own store.
void importScreenOpenStore() {
    if (TRUserDataDAO::sharedDAO())
        return;
    TRScreenGalleryTemporaryHome home("tervio-screens-import-");
    if (!home.ready())
        return;
    TRMapRegisterTiledMapItemClasses();
    KSError error;
    if (!TRUserDataDAO::buildSharedDAO(&error))
        TRScreenGallery::report("no store: " + error.description());
}

} // namespace

namespace TRScreenGalleryImport {

void importScreen(View& root, TestDriver& driver) {
    // A picked file goes on to the import option screen, as in the program.
    TROptionsBindAppParts();
    importScreenOpenStore();
    archiveSheetSamples(platform::paths::documents());
    archiveSheetFixDates(platform::paths::documents());
    static auto* reporter =
        new std::shared_ptr<ImportScreenReporter>(std::make_shared<ImportScreenReporter>());
    auto screen =
        std::make_shared<TRImportViewController>(TRDocumentPickerContentTypeLocal, true, false,
                                                 nullptr, TRUserCategoryIDUserRoot, *reporter);
    // In a navigation, as the program shows it: a picked file pushes the
    // import option screen over it.
    static auto* navigation = new std::shared_ptr<NavigationController>();
    *navigation = std::make_shared<NavigationController>(screen);
    (*navigation)->setNavigationBarHidden(true);
    std::static_pointer_cast<Window>(root.window()->sharedView())
        ->setRootViewController(*navigation);
    driver.settle();
    archiveSheetRun(driver, [&] { return !screen->isShowingBusyScreen(); });
    archiveSheetRun(driver, [] { return false; });
}

void archiveSheet(View& root, TestDriver& driver) {
    TRUserItemImportDAO::bindDocumentItemMetadataReader();
    archiveSheetSamples(platform::paths::documents());
    archiveSheetFixDates(platform::paths::documents());
    auto screen = std::make_shared<TRImportViewController>(
        TRDocumentPickerContentTypeLocal, true, true, nullptr, TRUserCategoryIDUserRoot, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    archiveSheetRun(driver, [&] { return !screen->isShowingBusyScreen(); });
    const auto& list = screen->itemList();
    for (size_t row = 0; row < list.size(); ++row) {
        if (list[row]->title() != std::string("Field trip.zip"))
            continue;
        // As a tap on the archive's row does with file operations on.
        const IndexPath path{0, int64_t(row)};
        screen->tableView()->selectRowAtIndexPathAnimatedScrollPosition(
            path, false, TableViewScrollPosition::None);
        screen->tableViewDidSelectRowAtIndexPath(*screen->tableView(), path);
    }
    // The rows read their files' metadata on workers.
    archiveSheetRun(driver, [] { return false; });
}

} // namespace TRScreenGalleryImport
