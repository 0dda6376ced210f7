// The item browser's add menu over a real store with the program's own
// screens bound above it: the menu, new container items, a file received
// from a nearby device, photos of the folder photo library and QR codes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/shell/TRBrowserScreenBindings.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "browser/screen/SearchBrowserTestSupport.h"
#include "browser/screen/TRBrowserAlbumImport.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "documents/qr/TRQRCodeScannerViewController.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/text/KSURLExtension.h"
#include "io/trz/TRTRZFileDAO.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "media/picking/TRMediaItemPickerViewController.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/config/TRConfigurationsDAO.h"
#include "support/TestHome.h"
#include "uikit/panel/TRTipsPanel.h"
#include "webshare/wireless/TRWirelessDevicePanelController.h"

namespace search_browser_test {
namespace {

using tervio::test::runCommand;
using tervio::test::testHome;
namespace photos = platform::photos;

// Adds the program's own screens and a folder photo library to the search browser's fixture. Both
// are registered for the whole process, so whatever SetUp binds, TearDown has to unbind, or a
// later test would meet this one's screens and photos.
class BrowserAddTest : public SearchBrowserTest {
protected:
    void SetUp() override {
        SearchBrowserTest::SetUp();
        TRBrowserScreenBindAppParts();
        TRDetailScreenBindAppParts();
        // The same object is kept in library_ and made the shared library, so libraryMedias lists
        // exactly what was saved through the shared one.
        library_ = std::make_shared<photos::FolderPhotoLibrary>();
        photos::PhotoLibrary::setShared(library_);
    }
    void TearDown() override {
        // Transitions still running get a second to end while the library and the screen bindings
        // are in place. A test that never opens the browser may have no driver.
        if (driver)
            driver->advance(1.0);
        photos::PhotoLibrary::setShared(nullptr);
        SearchBrowserTest::TearDown();
        // The screen bindings are cleared after the base class has torn its screens down, so no
        // screen still open loses them half way.
        TRBrowserSetScreenBinding({});
        TRUserItemViewController::setDetailScreenMaker(nullptr);
    }

    std::shared_ptr<platform::ViewController> topScreen() {
        return navigation->topViewController();
    }
    // A tip panel that has left the view still holds its last text, so it counts as no tip and
    // gives an empty string.
    std::string tipText() {
        auto tips = browser->tipPanel();
        return tips && tips->superview() ? tips->tipsLabel()->text() : std::string();
    }
    // Whether an alert with the message is up (the scanner may show its own
    // about the camera this machine lacks).
    static bool alertShown(const std::string& message) {
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            if (alert->alertMessage() == message)
                return true;
        return false;
    }
    std::string topName() { return topScreen() ? topScreen()->className() : "none"; }
    // Items stored directly in a folder, by title.
    std::vector<std::shared_ptr<TRItem>> childrenOf(uint64_t folderID) {
        std::vector<std::shared_ptr<TRItem>> out;
        // The items are copied out of the query block, so the tests can read them after the query
        // has ended. The empty type list lets folders and placemarks alike come back.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            if (auto items = dao.subitemsOfItemIDShouldBeTypesWithDetail(folderID, {}, true))
                out = *items;
        });
        return out;
    }

    // A real JPEG of one colour below the test's home, placed by GPS EXIF
    // when a position is given.
    std::string photoFile(const std::string& name, std::optional<photos::Coordinate> at) {
        // A small opaque picture is enough, as the tests look at the position and the count of
        // photos and not at their pixels.
        KSImage image(32, 24);
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                uint8_t* p = image.pixelAt(x, y);
                p[0] = 40, p[1] = 120, p[2] = 200, p[3] = 255;
            }
        auto bytes = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
        std::string path = platform::paths::join(testHome(), name);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before exiftool opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        if (at) {
            // EXIF keeps a position as unsigned degrees with a letter for the hemisphere: latitude
            // -33.5 is written as 33.5 with S, longitude 151.25 as 151.25 with E. The quotes keep
            // a path with spaces in one piece, and -overwrite_original stops exiftool from leaving
            // a backup copy beside the photo.
            auto tool = runCommand(
                KSFormat("exiftool -q -overwrite_original -GPSLatitude=%f -GPSLatitudeRef=%s "
                         "-GPSLongitude=%f -GPSLongitudeRef=%s '%@'",
                         std::abs(at->latitude), at->latitude < 0 ? "S" : "N",
                         std::abs(at->longitude), at->longitude < 0 ? "W" : "E", path));
            EXPECT_EQ(tool.status, 0) << tool.output;
        }
        return path;
    }
    // The photos saved into the library (which reads their EXIF) and read
    // back as the album picker hands them over.
    std::vector<std::shared_ptr<KSMediaItem>> libraryMedias(const std::vector<std::string>& files) {
        for (const auto& file : files) {
            auto media = std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(file),
                                                       KSMediaItemTypeImageFile, "jpg");
            KSError error;
            // Saved one after the other and waited for, so all files are in the library before the
            // album is listed.
            EXPECT_TRUE(KSMediaItemSaveToAlbumSync(media, &error)) << error.description();
        }
        auto all = std::make_shared<KSMediaItemGroup>(library_->fetchAssetCollections(
            photos::AssetCollectionTypeSmartAlbum,
            photos::AssetCollectionSubtypeSmartAlbumUserLibrary)[0]);
        // Turns the asynchronous fetch into a plain return value. The block may capture the
        // promise by reference because get() below does not return before the block has set it. A
        // fetch without items becomes an empty list, which the callers' size check reports.
        std::promise<std::vector<std::shared_ptr<KSMediaItem>>> fetched;
        KSMediaGroupFetchItemsAsync(
            all, KSMediaFilterImage, nullptr, nullptr,
            [&](const std::optional<std::vector<std::shared_ptr<KSMediaItem>>>& items,
                const KSError&) { fetched.set_value(items.value_or(TRMediaItemList{})); });
        auto medias = fetched.get_future().get();
        // Sorted by file address so that the indexes follow the file names, whatever order the
        // library lists them in. The tests rely on this: medias[1] has to be b.jpg.
        std::sort(medias.begin(), medias.end(), [](const auto& a, const auto& b) {
            return a->originalAsset()->fileURL < b->originalAsset()->fileURL;
        });
        return medias;
    }

    std::shared_ptr<photos::FolderPhotoLibrary> library_;
};

// --- The menu and new container items ---------------------------------------------------

TEST_F(BrowserAddTest, MenuListsEightEntriesWithTheSeparatorAfterTheFourth) {
    open();
    tapTool(TRUserItemViewController::kAddToolViewID);
    // The separator appears as an empty title at index 4, so eight entries give nine strings.
    EXPECT_EQ(menuTitles(),
              (std::vector<std::string>{
                  sbLocalized("MyMap_Add_New_Category"), sbLocalized("MyMap_Add_New_FeatureClass"),
                  sbLocalized("MyMap_Add_New_GISLayer"), sbLocalized("MyMap_Connect_OnlineMap"), "",
                  sbLocalized("Wireless_Receive_TT"), sbLocalized("MyMap_Add_From_QRCode"),
                  sbLocalized("MyMap_Add_From_Album"), sbLocalized("MyMap_Add_From_File")}));
    // The entries of the second group are not the same text as the separator.
    const auto shown = menuTitles();
    // The expected texts come from the same localization as the menu, so an entry with an empty
    // text would pass the comparison above. This loop catches it.
    for (size_t i = 0; i < shown.size(); ++i)
        if (i != 4)
            EXPECT_FALSE(shown[i].empty()) << i;
    // Closed without animation, so the menu is not left open over the browser when the test ends.
    KSUIView::dismissAllSubShadowMenuAnimated(*browser->view(), false);
}

// Two items are stored beforehand, so the new folder has to come third, after items of two
// different types.
TEST_F(BrowserAddTest, NewFolderIsNumberedDatedListedLastAndOpensInItsDetailScreen) {
    addCategory("Field");
    addPlacemark("Well", std::nullopt, 0);
    open();
    tapTool(TRUserItemViewController::kAddToolViewID);
    tapMenuEntry("MyMap_Add_New_Category");
    driver->advance(1.0);

    auto rows = titles();
    ASSERT_EQ(rows.size(), 3u);
    const std::string prefix = sbLocalized("Category_New_Title_Prefix");
    // Only the start of the title is compared, as the number after the prefix is chosen by the
    // browser.
    EXPECT_EQ(rows.back().rfind(prefix, 0), 0u) << rows.back();
    auto folder = std::dynamic_pointer_cast<TRUserCategory>(browser->items().back());
    ASSERT_NE(folder, nullptr);
    // The expected date goes through the same formatter and the same platform clock as the program
    // uses, so it follows the format instead of a fixed text.
    EXPECT_EQ(folder->subtitle(), KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
                                      platform::wallSeconds(), std::nullopt, 4));
    auto detail = std::dynamic_pointer_cast<TRDetailInfoViewController>(topScreen());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->openMode(), 5);
    // The ids are compared, not the pointers, since the detail screen may work on its own copy of
    // the folder.
    EXPECT_EQ(detail->item()->itemID(), folder->itemID());

    // The next one takes the next free number.
    navigation->popToViewControllerAnimated(browser.get(), false);
    driver->advance(0.5);
    // Calls the menu entry's action directly, as the way through the menu was taken above.
    browser->selectCreateCategory();
    driver->advance(1.0);
    ASSERT_EQ(titles().size(), 4u);
    // Both new titles start with the prefix, so a difference between them can only come from what
    // follows it.
    EXPECT_NE(titles()[3], titles()[2]);
    EXPECT_EQ(titles()[3].rfind(prefix, 0), 0u);
}

// Creates a folder while the built-in data folder is listed and then looks in two places: the
// listed titles must be unchanged, and the new folder must be found in the store under the
// configured working folder.
TEST_F(BrowserAddTest, WhileTheBuiltInDataFolderIsListedNewItemsGoToTheWorkingFolder) {
    open();
    goInto(TRUserCategory::buildInDataCategory());
    const auto before = titles();
    browser->selectCreateCategory();
    driver->advance(1.0);
    // Creating a folder opens its detail screen, so the test goes back to the browser before it
    // reads the list again.
    navigation->popToViewControllerAnimated(browser.get(), false);
    driver->advance(0.5);
    EXPECT_EQ(titles(), before);
    auto working = TRConfigurationsDAO::sharedDAO().workingCategory();
    ASSERT_NE(working, nullptr);
    auto stored = childrenOf(working->itemID());
    ASSERT_FALSE(stored.empty());
    // The new folder is expected last among the working folder's items, as in a folder that is
    // listed on screen.
    EXPECT_EQ(
        stored.back()->title().value_or("").rfind(sbLocalized("Category_New_Title_Prefix"), 0), 0u);
}

TEST_F(BrowserAddTest, OnlineMapsStartFromTheirTemplatesAndOpenTheMapRuleEditor) {
    // The kind is an index into onlineMapSourceKinds(), so the cases depend on the order of that
    // list. The fragment is a piece of text only that kind's template is expected to hold.
    struct Case {
        size_t kind;
        uint16_t type;
        const char* fragment;
    };
    const Case cases[] = {
        {0, 100, "/{$z}/{$y}/{$x}.png"},
        {1, 100, "LAYERS=<YourLayerName>&STYLES=<YourStyleName>"},
        {2, 101, "function getTileUrl(z, x, y)"},
        {3, 102, " .. z .. "},
    };
    open();
    for (const Case& c : cases) {
        const auto& kind = TRUserItemViewController::onlineMapSourceKinds()[c.kind];
        // No time is advanced between this call and the checks below, so the detail screen is
        // caught before it appears.
        browser->createOnlineMapOfKind(kind);
        auto detail = std::dynamic_pointer_cast<TRDetailInfoViewController>(topScreen());
        ASSERT_NE(detail, nullptr) << c.kind;
        // Asked before the screen shows: it opens the editor when it does.
        EXPECT_TRUE(detail->needsEditMapRuleWhenAppear()) << c.kind;
        auto map = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(browser->items().back());
        ASSERT_NE(map, nullptr) << c.kind;
        // Read back from the store, so the checks cover what was saved and not only the object the
        // browser holds.
        std::shared_ptr<TRItem> stored;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            stored = dao.itemOfIDWithDetail(map->itemID(), true, nullptr);
        });
        auto read = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(stored);
        ASSERT_NE(read, nullptr) << c.kind;
        EXPECT_EQ(read->tiledMapType(), c.type);
        EXPECT_EQ(read->projectionID(), 13857);
        EXPECT_EQ(read->backgroundColor(), 0xFFFFFFFFu);
        EXPECT_EQ(read->validDuration(), 7776000);
        // Type 100 keeps its template in the address, the two script types in the script. A
        // missing text becomes an empty one and fails the search below with a readable message.
        const std::string text =
            c.type == 100 ? read->url().value_or("") : read->script().value_or("");
        EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
        EXPECT_NE(text.find("<"), std::string::npos) << text;
        // Back to the browser before the next kind, or the next round could find this round's
        // detail screen on top.
        navigation->popToViewControllerAnimated(browser.get(), false);
        driver->advance(1.0);
    }
    // The browser started empty and each map was added at the end, so item 0 is the one from the
    // first case.
    auto xyz = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(browser->items()[0]);
    ASSERT_NE(xyz, nullptr);
    EXPECT_EQ(xyz->url()->rfind("https://{$s}.<", 0), 0u) << *xyz->url();
}

// --- A file received from a nearby device -------------------------------------------------

TEST_F(BrowserAddTest, AReceivedFileOfNoKnownTypeIsImportedAsAPackage) {
    auto survey = addCategory("Survey");
    addPlacemark("Well", std::nullopt, 0, survey->itemID());
    // The package as the sender's device made it, received without a name
    // that says what it is.
    std::string received = testHome() + "/received-file";
    {
        std::shared_ptr<TRItem> root;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            // Loaded with its details from the store, as the exporter is given the root item and
            // works from there.
            root = dao.itemOfIDWithDetail(survey->itemID(), true, nullptr);
        });
        platform::Dictionary options;
        TRTRZFileDAO exporter;
        KSError error;
        // The target path has no extension, so the import cannot tell the type from the name.
        ASSERT_TRUE(exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
            {root}, &options, received, {}, nullptr, &error))
            << error.description();
        // Without this the list would show "Survey" before anything was received, and the wait
        // below would prove nothing.
        update([&](TRUserDataDAO& dao, KSError* e) { return dao.deleteItem(survey, e); });
    }
    open();
    ASSERT_TRUE(titles().empty());
    browser->selectAddFromWireless();
    driver->advance(0.5);
    std::shared_ptr<TRWirelessDevicePanelController> panel;
    // The panel is shown as a child of the browser and not pushed on the navigation stack, so it
    // is searched for among the children.
    for (const auto& child : browser->childViewControllers())
        if (auto p = std::dynamic_pointer_cast<TRWirelessDevicePanelController>(child))
            panel = p;
    ASSERT_NE(panel, nullptr);
    // Stands in for the end of a transfer: a path together with an empty error means the file has
    // arrived.
    panel->dismissWithFilePathError(received, KSError());
    // The panel hands the file over once it has slid away.
    driver->advance(1.0);

    // The import finishes outside this call, so the main queue is run until the row appears, and
    // then until the tip does.
    ASSERT_TRUE(waitUntil([&] { return titles() == std::vector<std::string>{"Survey"}; }))
        << titles().size();
    ASSERT_TRUE(waitUntil([&] { return tipText() == sbLocalized("Import_Succeed"); }));
    std::string importFolder =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.import");
    // The received file must be moved into the import folder, not copied, so nothing stays at its
    // old place.
    EXPECT_FALSE(std::filesystem::exists(received));
    // The moved copy is gone with the folder made for it.
    EXPECT_TRUE(std::filesystem::is_empty(importFolder));
    // Looks inside the imported folder, since the list shows only its title and would look the
    // same if the placemark were lost.
    auto children =
        childrenOf(TRUserItemViewController::itemOfEntry(browser->items()[0])->itemID());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->title(), std::optional<std::string>("Well"));
}

// --- Photos of the library ----------------------------------------------------------------

TEST_F(BrowserAddTest, ThreePhotosOneWithoutLocationGiveTwoPhotoPlacemarks) {
    // The three photos cover a position in the north, none at all and one in the south, so both
    // the skipping and the sign of the latitude are put to the test.
    auto medias = libraryMedias({photoFile("a.jpg", photos::Coordinate{35.5, 139.25}),
                                 photoFile("b.jpg", std::nullopt),
                                 photoFile("c.jpg", photos::Coordinate{-33.5, 151.25})});
    ASSERT_EQ(medias.size(), 3u);
    open();
    browser->selectPickPlaceMediaFromPhotoAlbum();
    driver->advance(0.5);
    auto picker = std::dynamic_pointer_cast<TRMediaItemPickerViewController>(topScreen());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->mode(), 4);
    EXPECT_EQ(picker->filter(), 7);
    // Calls the delegate as the picker does after a choice, so the test needs no taps on
    // thumbnails.
    picker->delegate()->mediaPickerDidPickedMediasInGroup(*picker, medias, nullptr);

    ASSERT_TRUE(waitUntil([&] { return titles().size() == 2; }));
    // The tip counts the placemarks made, two, and not the three photos chosen.
    EXPECT_EQ(tipText(), KSFormat(sbLocalized("Import_Succeed_Format"), int64_t(2)));
    driver->advance(1.0);
    EXPECT_EQ(topScreen(), browser) << topName();
    std::vector<std::pair<double, double>> places;
    for (const auto& item : childrenOf(TRUserCategoryIDUserRoot)) {
        auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
        ASSERT_NE(placemark, nullptr);
        EXPECT_EQ(placemark->displayMode(), 53u);
        EXPECT_FALSE(placemark->isShowOnMap());
        EXPECT_TRUE(placemark->title().has_value());
        places.emplace_back(placemark->recordCoordinate().latlng.latitude,
                            placemark->recordCoordinate().latlng.longitude);
    }
    // Pairs sort by latitude first, so places[0] is c.jpg at -33.5 and places[1] is a.jpg at 35.5.
    // The first check shows that the southern sign survived, the second that the longitude came
    // along.
    std::sort(places.begin(), places.end());
    ASSERT_EQ(places.size(), 2u);
    EXPECT_NEAR(places[0].first, -33.5, 1e-6);
    EXPECT_NEAR(places[1].second, 139.25, 1e-6);
    // Each carries its photo as an attached file.
    auto files = runCommand("sqlite3 '" + TRUserDataDAO::databaseFilePath() +
                            "' 'SELECT COUNT(*) FROM t_item WHERE image_id > 0'");
    // The sqlite3 tool reads the database file from outside the program, so the count covers what
    // was really written. Its output ends with a newline.
    EXPECT_EQ(files.output, "2\n") << files.output;
}

// Runs the import function itself, without the browser, on a second thread. The first run is
// cancelled part way and must leave no trace, and the second run with the same photos shows that
// the store can still be written afterwards.
TEST_F(BrowserAddTest, CancelDuringAnAlbumImportStoresNothingAndReturns) {
    auto medias = libraryMedias({photoFile("a.jpg", photos::Coordinate{10, 20}),
                                 photoFile("b.jpg", photos::Coordinate{11, 21}),
                                 photoFile("c.jpg", photos::Coordinate{12, 22})});
    ASSERT_EQ(medias.size(), 3u);
    // The first photo is stored inside the transaction; the cancel comes
    // while the second is exported.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto running = std::async(std::launch::async, [&] {
        return TRBrowserImportAlbumMediasAsPlacemarks(medias, TRUserCategoryIDUserRoot, cancel,
                                                      [cancel](double fraction) {
                                                          // The cancel is raised from the import's own
                                                          // progress callback once past half, so it always
                                                          // falls inside a running import and does not depend
                                                          // on timing between threads. The flag is atomic and
                                                          // shared, as the import polls the same object.
                                                          if (fraction > 0.5)
                                                              cancel->store(true);
                                                      });
    });
    // The wait has a limit, so an import that gets stuck is reported with a message of its own.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the import hangs";
    auto result = running.get();
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.placemarks.empty());
    // The result alone could claim an empty list while the first photo stayed stored, so the store
    // is asked as well.
    EXPECT_TRUE(childrenOf(TRUserCategoryIDUserRoot).empty());
    auto files = runCommand("sqlite3 '" + TRUserDataDAO::databaseFilePath() +
                            "' 'SELECT COUNT(*) FROM t_item WHERE image_id > 0'");
    // No row with an attached image may remain either, wherever in the table it would stand.
    EXPECT_EQ(files.output, "0\n") << files.output;

    // Without a cancel the same three go in, the store writes all on the
    // thread that holds the transaction.
    auto again = std::async(std::launch::async, [&] {
        // Neither a cancel flag nor a progress block is given, so this also covers the import with
        // both left null.
        return TRBrowserImportAlbumMediasAsPlacemarks(medias, TRUserCategoryIDUserRoot, nullptr,
                                                      nullptr);
    });
    ASSERT_EQ(again.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The result and the store are compared separately with the three photos, all of which have a
    // position.
    EXPECT_EQ(again.get().placemarks.size(), 3u);
    EXPECT_EQ(childrenOf(TRUserCategoryIDUserRoot).size(), 3u);
}

// A library that returns from a request for one asset without answering:
// that media is skipped as a failed export and the others still go in,
// instead of the import holding the store for ever.
TEST_F(BrowserAddTest, AnAlbumMediaTheLibraryNeverAnswersIsSkipped) {
    auto medias = libraryMedias({photoFile("a.jpg", photos::Coordinate{10, 20}),
                                 photoFile("b.jpg", photos::Coordinate{11, 21}),
                                 photoFile("c.jpg", photos::Coordinate{12, 22})});
    ASSERT_EQ(medias.size(), 3u);
    // Behaves like the ordinary folder library except for one asset: a request for it returns at
    // once and never calls its completion. All other requests go on to the base class.
    class MuteLibrary : public photos::FolderPhotoLibrary {
    public:
        // The identifier of the asset to leave unanswered. It has to be set before the library is
        // shared, as the import reads it from another thread.
        std::string mute;
        void requestContentEditingInput(const photos::Asset& asset,
                                        const photos::ContentEditingInputRequestOptions& options,
                                        const photos::ContentEditingInputCompletion& done) override {
            if (asset.localIdentifier != mute)
                FolderPhotoLibrary::requestContentEditingInput(asset, options, done);
        }
    };
    auto mute = std::make_shared<MuteLibrary>();
    // The photos were listed through the first library, but the asset is matched by its
    // identifier, so the new library recognises it too. This is b.jpg, at latitude 11.
    mute->mute = medias[1]->originalAsset()->localIdentifier;
    // Takes the place of the library from SetUp. TearDown clears the shared one whichever it is.
    photos::PhotoLibrary::setShared(mute);
    // On a thread of its own, so a hang fails the test instead of holding it.
    auto made = std::make_shared<std::promise<size_t>>();
    std::future<size_t> answered = made->get_future();
    // A detached thread and not std::async, whose future would wait in its destructor until the
    // thread had ended. The media list and the promise are captured by value, so they stay alive
    // even if the test returns first.
    std::thread([medias, made] {
        made->set_value(TRBrowserImportAlbumMediasAsPlacemarks(medias, TRUserCategoryIDUserRoot,
                                                               nullptr, nullptr)
                            .placemarks.size());
    }).detach();
    // The import has to give up on the silent asset by itself, and well within this limit.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the import hangs on the unanswered media";
    EXPECT_EQ(answered.get(), 2u);
    std::vector<double> latitudes;
    for (const auto& item : childrenOf(TRUserCategoryIDUserRoot))
        if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item))
            latitudes.push_back(placemark->recordCoordinate().latlng.latitude);
    // Sorted so that the order of the import does not matter: 10 and 12 remain, and the missing 11
    // is the unanswered photo.
    std::sort(latitudes.begin(), latitudes.end());
    ASSERT_EQ(latitudes.size(), 2u);
    EXPECT_NEAR(latitudes[0], 10, 1e-6);
    EXPECT_NEAR(latitudes[1], 12, 1e-6);
}

// --- QR codes --------------------------------------------------------------------------------

TEST_F(BrowserAddTest, AQRTextThatIsNoGeometryClosesTheCameraButKeepsThePhotoScanner) {
    // Gives the same text to the scanner by its two ways in, camera and photo, because the outcome
    // differs: the message comes both times, but only the camera's scanner closes.
    open();
    // From the camera: the message, and the scanner closes.
    browser->selectAddFromQRCode();
    driver->advance(0.6);
    auto scanner = std::dynamic_pointer_cast<TRQRCodeScannerViewController>(topScreen());
    ASSERT_NE(scanner, nullptr);
    ASSERT_NE(scanner->scannerHostView(), nullptr);
    ASSERT_NE(scanner->scannerHostView()->scanner(), nullptr);
    // Starts as true, so the false expected below must have been written by the scanner's handler.
    bool continueScan = true;
    // Hands the scanner a finished result, so the test needs no camera.
    scanner->scannerViewDidFetchResultContinueScan(*scanner->scannerHostView()->scanner(),
                                                   std::string("just some words"), &continueScan);
    driver->advance(0.8);
    EXPECT_TRUE(alertShown(sbLocalized("MyMap_QRScan_Not_Recognize")));
    EXPECT_FALSE(continueScan);
    EXPECT_EQ(topScreen(), browser) << topName();
    // The first message is taken away, or the wait in the second half would find it at once and
    // prove nothing.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    // From a photo of the same code: the message, and the scanner stays.
    std::string code = testHome() + "/code.png";
    // qrencode draws the same words as a picture, so this half goes through real decoding. A
    // failure of the tool ends the test here, before its missing file could be taken for an
    // unreadable code.
    auto tool = runCommand("qrencode -s 8 -o '" + code + "' 'just some words'");
    ASSERT_EQ(tool.status, 0) << tool.output;
    auto media = std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(code),
                                               KSMediaItemTypeImageFile, "png");
    browser->selectAddFromQRCode();
    driver->advance(0.6);
    scanner = std::dynamic_pointer_cast<TRQRCodeScannerViewController>(topScreen());
    ASSERT_NE(scanner, nullptr);
    // The scanner's key operation opens the photo picker on top of it.
    scanner->onClickKeyOperation();
    driver->advance(0.6);
    auto picker = std::dynamic_pointer_cast<TRMediaItemPickerViewController>(topScreen());
    ASSERT_NE(picker, nullptr);
    // The photo goes to the scanner as the picker's choice would, while the picker is still the
    // top screen.
    scanner->mediaPickerDidPickedMediasInGroup(*picker, TRMediaItemList{media}, nullptr);
    // The picture is decoded outside this call, so the main queue is run until the message is up.
    // The time after it lets the picker close, which leaves the scanner on top.
    ASSERT_TRUE(waitUntil([&] { return alertShown(sbLocalized("MyMap_QRScan_Not_Recognize")); }));
    driver->advance(0.8);
    EXPECT_EQ(topScreen(), scanner) << topName();
    // Neither attempt may have added an item to the list.
    EXPECT_TRUE(titles().empty());
}

// The decision is made from the file's name: all five files hold the same words, which are neither
// an archive nor a map, and yet three of them are accepted.
TEST_F(BrowserAddTest, TheFileEntryTakesArchivesWhateverTheyHold) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"photos.zip", true},  {"notes.gz", true},     {"roads.kml", true},
        {"readme.txt", false}, {"noextension", false},
    };
    for (const Case& c : cases) {
        std::string path = testHome() + "/" + c.name;
        // The temporary stream closes at the end of the statement, so the file exists with its
        // content when the path is asked about.
        std::ofstream(path) << "not what the name says";
        EXPECT_EQ(TRUserItemViewController::acceptsDocumentForAddFromFile(path), c.accepted)
            << c.name;
    }
}

} // namespace
} // namespace search_browser_test
