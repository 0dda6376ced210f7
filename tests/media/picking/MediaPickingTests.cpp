/*
 * Drives the picking flow from the source sheet through the album list, the grid, the camera and
 * the file source to the completion, against a photo library kept in a folder, and checks the
 * camera preview layer on its own. The fixture installs process-wide seams such as the shared
 * library, the device and the document picker maker, and its TearDown takes them out again; tests
 * that install further makers clear them at their end. What the sheet yields arrives in picked
 * through the completion given by openSheet, while pickers built directly report to an
 * AlbumDelegate. Loading and exporting finish later than the call that starts them, so tests wait
 * for them with waitFor before they look.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "location/source/TRScriptedLocationSource.h"
#include "location/temp/TRTemporaryLocationManager.h"
#include "media/picking/KSAVCaptureVideoPreviewLayer.h"
#include "media/picking/TRMediaPickingController.h"
#include "media/picking/TRMediaPickingSeams.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/navigation/TRCameraPickerViewController.h"

using platform::photos::FolderPhotoLibrary;

namespace {

// Looks the text up in the same bundle the screens use, so expectations hold in whatever language
// the tests run.
std::string pickingTestString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A screen that can raise its own cancel flag when the progress panel first
// moves (the user's tap on cancel while an export runs).
class HostScreen : public TRBasicViewController {
public:
    // Stays false until a test sets it, so ordinary exports on this screen run to their end.
    bool cancelOnProgress = false;
    void updateProgress(double fraction) override {
        // The flag goes up before the base class handles the fraction, so the cancel is already
        // visible while this first update is processed. Later updates store true again, which
        // changes nothing.
        if (cancelOnProgress)
            pointerOfDidClickCancel()->store(true);
        TRBasicViewController::updateProgress(fraction);
    }
};

// Records what a picker hands over as "album:count": two items out of the album Three become
// "Three:2". A missing list counts as 0 and reads the same as an empty one.
class AlbumDelegate : public TRMediaItemPickerViewControllerDelegate {
public:
    std::vector<std::string> picks;
    int cancels = 0;
    void
    mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController&,
                                      const std::optional<TRMediaItemList>& medias,
                                      const std::shared_ptr<KSMediaItemGroup>& group) override {
        picks.push_back(group->name().value_or("") + ":" +
                        std::to_string(medias ? medias->size() : 0));
    }
    bool mediaPickerDidCancel(TRMediaItemPickerViewController&) override {
        ++cancels;
        return true;
    }
};

// Gives each test a phone-sized window with a HostScreen at the root of a navigation controller.
// Tests push or present from screen, move time with driver and read the results from picked.
class MediaPickingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept before a copy is changed, so that TearDown can give later tests in this process the
        // device they started with.
        savedDevice_ = platform::currentDevice();
        auto device = savedDevice_;
        // The device gets the same 320 by 568 size as the window made below, so code that asks the
        // device and code that asks the window lay out for one size.
        device.isTablet = false;
        device.screenWidth = 320;
        device.screenHeight = 568;
        platform::setCurrentDevice(device);
        library = std::make_shared<FolderPhotoLibrary>(
            platform::paths::join(tervio::test::testHome(), "PhotoLibrary"));
        // The library is shared before any screen exists, so a picker that asks for the shared
        // library finds this folder and not one from an earlier test.
        platform::photos::PhotoLibrary::setShared(library);
        window = platform::Window::makeWindow(platform::Size{320, 568}, 2);
        screen = std::make_shared<HostScreen>();
        nav = std::make_shared<platform::NavigationController>(screen);
        window->setRootViewController(nav);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
    }
    // Alerts and the current picking controller go first, while the window they were shown in
    // still exists. The driver is dropped before its window, and the window lets go of its root
    // before the fixture releases its own references. The document picker maker has to go too,
    // because a test's lambda may refer to that test's locals.
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        TRMediaPickingController::clearCurrentController();
        TRMediaPickingSetDocumentPickerMaker(nullptr);
        TRSystemCamera::setCameraSourceAvailableForTesting(false);
        driver.reset();
        window->setRootViewController(nullptr);
        window.reset();
        nav.reset();
        screen.reset();
        platform::photos::PhotoLibrary::setShared(nullptr);
        platform::setCurrentDevice(savedDevice_);
    }

    // Turns the main run loop and the driver's clock by turns, since some work ends in a real
    // callback and some in a timer or animation. The limit is 600 rounds of 0.05, so the driver's
    // clock moves by at most 30 before the wait gives up.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            if (!done())
                driver->advance(0.05);
        }
        // Lets a transition that has just begun run out before the caller goes on. The condition
        // is asked once more afterwards, so one that held only for a moment makes the wait return
        // false.
        driver->advance(0.5);
        return done();
    }

    // A real JPEG of one colour into the album folder, through the library.
    std::string addPhoto(const std::string& album, const std::string& name,
                         std::optional<platform::photos::Coordinate> at = std::nullopt) {
        KSImage image(64, 48, std::vector<uint8_t>(size_t(64) * 48 * 4, 180));
        // The buffer holds 64 * 48 * 4 = 12288 bytes of 180, the fourth byte of each pixel
        // included. Declaring that byte as skipped keeps it from being taken for transparency.
        image.setAlphaInfo(KSImageAlphaNoneSkipLast);
        auto bytes = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
        // The source goes to the src folder, outside the library's own folder. A second photo of
        // the same name overwrites the first source file.
        const std::string path = tervio::test::writeFileMakingFolders(
            tervio::test::testHome() + "/src/" + name, std::string(bytes->begin(), bytes->end()));
        platform::photos::PhotoSidecar sidecar;
        sidecar.mediaType = platform::photos::AssetMediaTypeImage;
        sidecar.location = at;
        KSError error;
        // An EXPECT, because gtest's ASSERT macros return without a value and so cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(library->addAssetToAlbum(album, path, sidecar, std::nullopt, &error))
            << error.description();
        return path;
    }
    // A real movie (FFmpeg's test pattern), made once and added count times.
    void addVideos(const std::string& album, int count) {
        const std::string movie = tervio::test::testHome() + "/src/clip.mov";
        // ffmpeg does not create missing folders for its output, so src must exist before it runs.
        // A test that adds only videos has nobody else to make it.
        std::filesystem::create_directories(tervio::test::testHome() + "/src");
        // The -y option overwrites an older clip without asking; a question here would leave the
        // test waiting for an answer. The clip lasts one second at ten frames a second, which
        // keeps it small.
        auto result = tervio::test::runCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10 -t 1 -c:v mpeg4 " +
            tervio::test::shellQuoted(movie));
        // An ASSERT in a helper ends only the helper. The calling test carries on with an album
        // that lacks its videos.
        ASSERT_EQ(result.status, 0) << result.output;
        for (int i = 0; i < count; ++i) {
            platform::photos::PhotoSidecar sidecar;
            sidecar.mediaType = platform::photos::AssetMediaTypeVideo;
            KSError error;
            ASSERT_TRUE(library->addAssetToAlbum(album, movie, sidecar, std::nullopt, &error))
                << error.description();
        }
    }
    // The message of the one alert or sheet shown, or "".
    static std::string shownAlertText() {
        // Expired alerts may still be in the list and are passed over. The first live one decides,
        // and one without a message also gives "", so an empty result does not tell it from no
        // alert.
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            if (!alert->expired())
                return alert->alertMessage().value_or("");
        return "";
    }
    // The titles keep the order of the sheet's actions and include the cancel button.
    static std::vector<std::string> sheetTitles(const KSPopAlertController& sheet) {
        std::vector<std::string> titles;
        for (const auto& action : sheet.actions())
            titles.push_back(action->title());
        return titles;
    }
    // What the screen (or its navigation) presents.
    std::shared_ptr<platform::ViewController> presented() {
        // A presentation may be held by the screen itself or by its navigation controller, so both
        // are asked, the screen first.
        if (auto p = screen->presentedViewController())
            return p;
        return nav->presentedViewController();
    }
    // Gives null when the top screen is of another type, which is why callers assert the result
    // before using it.
    template <typename T> std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(nav->topViewController());
    }
    // Opens the source sheet on the host with a completion that writes into the fixture. Without a
    // preview block the sheet has no preview action.
    void openSheet(bool photoOnly, std::function<void()> preview = nullptr) {
        TRMediaPickingController::
            showActionSheetToSelectImageInViewControllerPhotoOnlyAtViewOnCompletionWithPreviewBlock(
                screen, photoOnly, screen->view(),
                [this](const std::string& path) {
                    picked.push_back(path);
                    // Existence has to be noted inside the completion: an exported file is removed
                    // once this block returns, so a later look would find nothing.
                    pickedExisted.push_back(std::filesystem::exists(path));
                },
                std::move(preview));
        driver->advance(0.5);
    }
    // Runs the sheet action whose localized title belongs to the key, and fails the test if there
    // is none. openSheet must have run before, because the sheet is taken from the current
    // controller.
    void runAction(const std::string& key) {
        auto sheet = TRMediaPickingController::currentController()->actionSheet();
        ASSERT_TRUE(sheet);
        for (const auto& action : sheet->actions())
            if (action->title() == pickingTestString(key)) {
                // As a tap does: the sheet closes, then the action runs.
                auto handler = action->handler();
                // The handler was copied out first, so it can still be called even if closing the
                // sheet lets go of its actions.
                sheet->dismissAnimated(false);
                handler();
                driver->advance(1);
                return;
            }
        FAIL() << "no action " << key;
    }

    std::shared_ptr<FolderPhotoLibrary> library;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<HostScreen> screen;
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::TestDriver> driver;
    // Paths in the order the completion received them; pickedExisted has the matching answer at
    // the same index.
    std::vector<std::string> picked;
    std::vector<bool> pickedExisted;

private:
    platform::DeviceDescription savedDevice_;
};

} // namespace

TEST_F(MediaPickingTest, TheSourceSheetOffersWhatThisDeviceHas) {
    TRMediaPickingDocumentRequest seen;
    // The maker keeps the request so the test can play the document picker's part: it questions
    // enableBlock and calls onFinish itself. The plain screen it returns only has to be something
    // that can be shown.
    TRMediaPickingSetDocumentPickerMaker([&](const TRMediaPickingDocumentRequest& request) {
        seen = request;
        return std::make_shared<TRBasicViewController>();
    });
    const std::vector<std::string> plain{pickingTestString("Detail_Operation_AddImage_From_Album"),
                                         pickingTestString("Detail_Operation_AddImage_From_File")};
    // One state of the device and the call, with the sheet it should give. The third case fixes
    // the order: the camera comes between album and file, and the preview comes last.
    struct Case {
        bool photoOnly;
        bool camera;
        bool preview;
        std::string title;
        std::vector<std::string> actions;
    } cases[] = {
        {true, false, false, "Detail_Operation_AddImageOnly_From", plain},
        {false, false, false, "Detail_Operation_AddImage_From", plain},
        {false,
         true,
         true,
         "Detail_Operation_AddImage_From",
         {plain[0], pickingTestString("Detail_Operation_AddImage_From_Camera"), plain[1],
          pickingTestString("Detail_Operation_AddImage_PreviewCurrent")}},
    };
    for (const auto& c : cases) {
        TRSystemCamera::setCameraSourceAvailableForTesting(c.camera);
        // Only the presence of the preview block counts here, so an empty one is enough.
        openSheet(c.photoOnly, c.preview ? std::function<void()>([] {}) : nullptr);
        auto sheet = TRMediaPickingController::currentController()->actionSheet();
        ASSERT_TRUE(sheet);
        // The heading may be set as the alert's message or as its title; the title is read only
        // when there is no message.
        EXPECT_EQ(sheet->alertMessage().value_or(sheet->alertTitle().value_or("")),
                  pickingTestString(c.title));
        auto titles = sheetTitles(*sheet);
        titles.pop_back(); // the cancel button
        EXPECT_EQ(titles, c.actions) << c.photoOnly << c.camera;
        sheet->dismissAnimated(false);
    }

    // Photos only: the file source takes images (4), not videos (5), and the
    // album list fetches photos only (filter 1); else both (3).
    for (bool photoOnly : {true, false}) {
        // Both rounds run the file source and then the album source, photos only first. Each round
        // adds one path to picked.
        openSheet(photoOnly);
        runAction("Detail_Operation_AddImage_From_File");
        ASSERT_TRUE(seen.enableBlock);
        EXPECT_TRUE(seen.enableBlock(4));
        EXPECT_EQ(seen.enableBlock(5), !photoOnly);
        // Kind 1 is refused in both rounds, so allowing photos and videos together does not let
        // every kind through.
        EXPECT_FALSE(seen.enableBlock(1));
        EXPECT_EQ(seen.contentType, 1);
        // No such file is written by this test. The path still has to reach the completion
        // unchanged, as the check after the loop shows.
        seen.onFinish(tervio::test::testHome() + "/chosen.jpg");
        // Returns to the host by hand, so the album round starts from the same screen as the file
        // round.
        screen->popToViewControllerAnimated(screen.get(), false);
        driver->advance(1);

        openSheet(photoOnly);
        runAction("Detail_Operation_AddImage_From_Album");
        auto list = top<TRMediaItemPickerViewController>();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->filter(), photoOnly ? 1 : 3);
        EXPECT_EQ(list->mode(), TRMediaItemPickerModePickOne);
        // Leaving the list by its back button must pick nothing. The exact comparison after the
        // loop would show an extra entry from either round.
        list->onClickBackOperation();
        driver->advance(1);
        EXPECT_EQ(nav->topViewController(), screen);
    }
    // Two rounds with one chosen file each give two equal paths; the two visits to the album list
    // add none.
    EXPECT_EQ(picked, (std::vector<std::string>{tervio::test::testHome() + "/chosen.jpg",
                                                tervio::test::testHome() + "/chosen.jpg"}));

    // Without a document picker screen the file source is the desktop's
    // dialog; with no desktop here it answers a cancel: nothing picked.
    TRMediaPickingSetDocumentPickerMaker(nullptr);
    openSheet(true);
    runAction("Detail_Operation_AddImage_From_File");
    driver->advance(1);
    // Still the two paths from the loop, so the cancelled dialog did not call the completion.
    EXPECT_EQ(picked.size(), 2u);
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(MediaPickingTest, AnAlbumPhotoIsExportedForTheCompletionAndRemovedAfter) {
    addPhoto("Trip", "one.jpg");
    openSheet(true);
    runAction("Detail_Operation_AddImage_From_Album");
    auto list = top<TRMediaItemPickerViewController>();
    ASSERT_TRUE(list);
    // Groups are loaded after the list appears, so their names cannot be read straight after the
    // action.
    ASSERT_TRUE(waitFor([&] { return !list->mediaGroups().empty(); }));
    // Smart albums first, then the user's album.
    std::vector<std::string> names;
    for (const auto& g : list->mediaGroups())
        names.push_back(g->name().value_or(""));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "Trip");
    auto table = list->tableView();
    ASSERT_TRUE(table);
    // The row is picked through the table's delegate method, without a tap. The user's album is
    // the last row: with three groups that is row 2.
    list->tableViewDidSelectRowAtIndexPath(*table,
                                           platform::IndexPath{0, int64_t(names.size() - 1)});
    driver->advance(1);
    auto grid = top<TRMediaInGroupPickerViewController>();
    ASSERT_TRUE(grid);
    // Cell 0 can be selected only once its item is in, and the album holds exactly the one photo
    // added above.
    ASSERT_TRUE(waitFor([&] { return grid->mediaItems().size() == 1; }));
    grid->collectionScrollViewDidSelectedCellAtIndex(*grid->contentScrollView(), 0);
    ASSERT_TRUE(waitFor([&] { return !picked.empty(); }));
    // Recorded during the completion. The check that follows looks at the same path after it
    // returned, so together they show that the file lives just as long as the call.
    EXPECT_TRUE(pickedExisted.at(0));
    // Removed once the block returned; the picker gone, the controller let go.
    EXPECT_FALSE(std::filesystem::exists(picked[0]));
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(shownAlertText(), "");
}

TEST_F(MediaPickingTest, ACancelledExportCallsNothingAndLeavesNoFile) {
    addPhoto("Trip", "one.jpg");
    openSheet(true);
    // Held from here on, because the test calls this controller's delegate method itself further
    // down.
    auto controller = TRMediaPickingController::currentController();
    runAction("Detail_Operation_AddImage_From_Album");
    auto list = top<TRMediaItemPickerViewController>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitFor([&] { return !list->mediaGroups().empty(); }));
    auto group = list->mediaGroups().back();
    // Being optional, it tells an answer that has not come yet from an answer with no items.
    std::optional<std::vector<std::shared_ptr<KSMediaItem>>> items;
    // The lambda writes to a local of this test, so the wait that follows is also what keeps that
    // local alive until the answer is in. Filter 1 fetches photos only.
    KSMediaGroupFetchItemsAsync(group, 1, nullptr, nullptr,
                                [&](const auto& found, const KSError&) { items = found; });
    ASSERT_TRUE(waitFor([&] { return items.has_value(); }));
    const std::string mediaTemp =
        platform::paths::join(platform::paths::temporary(), "com.kesora.media");
    // Raised only after the items are fetched, so nothing before the export itself can be
    // cancelled.
    screen->cancelOnProgress = true;
    // Hands the photo over as the picker would, without going through the grid.
    controller->mediaPickerDidPickedMediasInGroup(*list, *items, group);
    // A cancelled export still closes the picker, and the return to the host marks the end of the
    // work. Only then is it meaningful to find nothing picked and no file left.
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() == screen; }));
    EXPECT_TRUE(picked.empty());
    EXPECT_EQ(shownAlertText(), "");
    // Counts folders as well as files at any depth. If the export folder was never made, the count
    // stays 0 and the check passes.
    size_t left = 0;
    if (std::filesystem::exists(mediaTemp))
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::recursive_directory_iterator(mediaTemp))
            ++left;
    EXPECT_EQ(left, 0u);
}

// The album holds twelve videos and no photo, so a filter for photos with a location matches
// nothing in it.
TEST_F(MediaPickingTest, VideosUnderALocatedPhotoFilterLeaveAnEmptyGridAndSaySo) {
    addVideos("Clips", 12);
    auto delegate = std::make_shared<AlbumDelegate>();
    auto list = std::make_shared<TRMediaItemPickerViewController>(TRMediaItemPickerModePickOne, 5,
                                                                  delegate);
    EXPECT_EQ(list->footerText(),
              pickingTestString("Album_Group_Select_Footer_Default_With_Location"));
    screen->pushViewControllerAnimated(list, false);
    ASSERT_TRUE(waitFor([&] { return !list->mediaGroups().empty(); }));
    std::shared_ptr<KSMediaItemGroup> clips;
    for (const auto& g : list->mediaGroups())
        if (g->name() == std::optional<std::string>("Clips"))
            clips = g;
    ASSERT_TRUE(clips);
    // The album's own count takes in all twelve, although filter 5 admits none of them. Showing it
    // would mislead, so the row title under this filter is the bare name.
    EXPECT_EQ(clips->subitemCount(), 12u);
    EXPECT_EQ(list->titleOfGroup(*clips), "Clips");
    // Built by hand in place of a tap on the row. Filter, group and delegate are set before the
    // push, so that loading starts with all three in place.
    auto grid = std::make_shared<TRMediaInGroupPickerViewController>();
    grid->setFilter(5);
    grid->setGroup(clips);
    grid->setDelegate(list);
    list->pushViewControllerAnimated(grid, false);
    // An empty grid looks the same before and after loading, so the alert is the sign that loading
    // has ended.
    ASSERT_TRUE(waitFor([&] { return shownAlertText() != ""; }));
    EXPECT_TRUE(grid->mediaItems().empty());
    EXPECT_EQ(grid->contentScrollView()->cellCount(), 0u);
    EXPECT_EQ(shownAlertText(),
              KSFormat(pickingTestString("Album_Media_No_Meda_With_Location"), "Clips"));

    // Under filter 3 the count shows in the row and all twelve load.
    auto counting = std::make_shared<TRMediaItemPickerViewController>(TRMediaItemPickerModePickOne,
                                                                      3, delegate);
    // This list is never pushed: the title comes from the group and the filter alone.
    EXPECT_EQ(counting->titleOfGroup(*clips), "Clips (12)");
}

TEST_F(MediaPickingTest, ContinueShowsFromTheFirstSelectionToTheLastClear) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        addPhoto("Three", name);
    // Takes the library's first album directly, without the list. at(0) throws when there is no
    // album, so the photos must be added before this.
    auto group = std::make_shared<KSMediaItemGroup>(
        library
            ->fetchAssetCollections(platform::photos::AssetCollectionTypeAlbum,
                                    platform::photos::AssetCollectionSubtypeAny)
            .at(0));
    auto delegate = std::make_shared<AlbumDelegate>();
    auto list = std::make_shared<TRMediaItemPickerViewController>(TRMediaItemPickerModePickSeveral,
                                                                  3, delegate);
    screen->pushViewControllerAnimated(list, false);
    auto grid = std::make_shared<TRMediaInGroupPickerViewController>();
    grid->setFilter(3);
    grid->setMode(TRMediaInGroupPickerModePickSeveral);
    grid->setGroup(group);
    grid->setDelegate(list);
    list->pushViewControllerAnimated(grid, false);
    // The loading panel goes away only after the items are in; a tap while
    // it is still up lands on the panel, not on a cell.
    ASSERT_TRUE(waitFor([&] {
        return grid->mediaItems().size() == 3 && !grid->isShowingBusyScreen() &&
               !grid->isShowingProgressPanel();
    }));
    auto cells = grid->contentScrollView();
    EXPECT_TRUE(cells->allowsMultipleSelection());
    // With nothing selected there is no title for the button, and the header shows the number of
    // items.
    EXPECT_EQ(grid->titleForKeyOperationButton(), std::nullopt);
    EXPECT_EQ(grid->titleForHeader(), pickingTestString("Album_Media_Title") + " (3)");

    // Taps the middle of a cell through the window, as a finger would. The frame is converted out
    // of the scroll view first, since the driver taps in window coordinates: a cell at x 100 and
    // 60 wide is tapped at 130.
    auto tapCell = [&](uint64_t index) {
        const platform::Rect frame = cells->frameForCellAtIndex(index);
        const platform::Rect inWindow = cells->convertRectToView(frame, nullptr);
        driver->tap({inWindow.x + inWindow.width / 2, inWindow.y + inWindow.height / 2});
        driver->advance(0.5);
    };
    // The selection goes {2}, {2, 0}, {0} and back to empty. The button must survive the third
    // step, when the cell that first brought it is cleared but another is still selected.
    tapCell(2);
    EXPECT_EQ(grid->titleForKeyOperationButton(), pickingTestString("Continue"));
    EXPECT_EQ(grid->titleForHeader(), KSFormat(pickingTestString("Selected_Of"), 1ul, 3ul));
    tapCell(0);
    EXPECT_EQ(grid->titleForKeyOperationButton(), pickingTestString("Continue"));
    tapCell(2);
    EXPECT_EQ(grid->titleForKeyOperationButton(), pickingTestString("Continue"));
    tapCell(0);
    EXPECT_EQ(grid->titleForKeyOperationButton(), std::nullopt);

    // Continue hands the selection, in index order, with the album.
    tapCell(1);
    tapCell(0);
    grid->onClickKeyOperation();
    EXPECT_EQ(delegate->picks, (std::vector<std::string>{"Three:2"}));
}

TEST_F(MediaPickingTest, ADeniedLibraryOffersTheSettings) {
    // Set before the list is pushed, so its first attempt to load already meets the refusal.
    library->setAuthorizationStatus(platform::photos::AuthorizationStatusDenied);
    auto delegate = std::make_shared<AlbumDelegate>();
    auto list = std::make_shared<TRMediaItemPickerViewController>(TRMediaItemPickerModePickOne, 3,
                                                                  delegate);
    screen->pushViewControllerAnimated(list, false);
    driver->advance(1);
    EXPECT_EQ(shownAlertText(), pickingTestString("Album_Loading_Error_Denied"));
    std::vector<std::string> titles;
    // Only one alert is expected; if several were visible, the titles of the last one would be
    // kept.
    for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
        titles = sheetTitles(*alert);
    EXPECT_NE(std::find(titles.begin(), titles.end(), pickingTestString("Settings")), titles.end());
    EXPECT_TRUE(list->mediaGroups().empty());

    // An error of the library's own (no permission) says the same and cancels.
    KSError denied(KSErrorDomainKSMediaUltility, KSMediaErrorNotAuthorized);
    // The first alert is taken away because the second check looks for the same text and would
    // otherwise be met by the old alert.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    list->handleLoadingError(denied);
    driver->advance(1);
    EXPECT_EQ(shownAlertText(), pickingTestString("Album_Loading_Error_Denied"));
}

// Follows one photo, one movie and one cancel through the camera source, with the location
// supplied by a script.
TEST_F(MediaPickingTest, ACameraPhotoIsAJPEGNamedBySecondsWithoutAFalseAltitude) {
    TRSystemCamera::setCameraSourceAvailableForTesting(true);
    TRSystemCamera::setVideoAuthorizationStatusForTesting(TRCameraAuthorizationAuthorized);
    auto source = TRScriptedLocationSource::create();
    // The maker returns the same source each time, so fixes sent by the test reach whatever the
    // manager is listening to.
    TRTemporaryLocationManager::setLocationSourceMaker([source] { return source; });
    TRTemporaryLocationManagerLocating::registerForScreens();
    openSheet(false);
    runAction("Detail_Operation_AddImage_From_Camera");
    auto picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(presented());
    ASSERT_TRUE(picker);
    EXPECT_FALSE(picker->photoOnly());
    // A fix without altitude: the manager keeps -100000.
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(47.37, 8.54);
    fix.horizontalAccuracy = 8;
    source->sendLocations({fix});
    driver->advance(0.5);
    // This value means that no altitude is known. It must not end up in the photo as a real
    // height, which the check on the written file's altitude confirms below.
    ASSERT_FLOAT_EQ(TRTemporaryLocationManager::lastTempAltitude(), -100000);

    KSImage photo(320, 240, std::vector<uint8_t>(size_t(320) * 240 * 4, 90));
    photo.setAlphaInfo(KSImageAlphaNoneSkipLast);
    auto jpeg = KSImageCodecEncodeJPEG(photo, {}, 0.9f, false);
    platform::Dictionary exif;
    exif["DateTimeOriginal"] = std::string("2026:12:14 10:00:00");
    platform::Dictionary metadata;
    metadata["{Exif}"] = exif;
    picker->finishWithPhoto(*jpeg, metadata);
    driver->advance(1);
    ASSERT_EQ(picked.size(), 1u);
    const std::filesystem::path path(picked[0]);
    EXPECT_EQ(path.parent_path().filename(), "com.kesora.tervio.camera");
    // The name is made of digits only before the extension.
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("[0-9]+\\.jpg")));
    auto bytes = tervio::test::readFile(picked[0]);
    auto properties =
        KSImageCodecPropertiesOfBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // The position comes from the scripted fix, as the metadata given to the picker held only a
    // date. EXIF stores angles as fractions, so the value read back is compared with a tolerance.
    EXPECT_NEAR(KSImageMetadataCoordinate(properties).latitude, 47.37, 1e-4);
    EXPECT_EQ(KSImageMetadataAltitude(properties), std::nullopt);
    EXPECT_FALSE(presented());
    // Location runs only for the camera screen, so it has to be off once the photo is handed over.
    EXPECT_FALSE(TRTemporaryLocationManager::isOn());

    // A movie goes as it is; a cancel hands nothing.
    openSheet(false);
    runAction("Detail_Operation_AddImage_From_Camera");
    picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(presented());
    ASSERT_TRUE(picker);
    // The movie's path is passed on as given, without a new name or a move to the camera folder.
    EXPECT_TRUE(picker->finishWithMovie("/tmp/clip.mov"));
    driver->advance(1);
    openSheet(false);
    runAction("Detail_Operation_AddImage_From_Camera");
    picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(presented());
    ASSERT_TRUE(picker);
    picker->cancel();
    driver->advance(1);
    // One photo and one movie make two; the cancelled round added nothing.
    EXPECT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked.back(), "/tmp/clip.mov");
    // The maker would otherwise keep handing this test's source to later tests.
    TRTemporaryLocationManager::setLocationSourceMaker(nullptr);
}

namespace {
// Lets the test play the camera. The sink is set from start to stop and null otherwise, so it also
// shows whether the layer is listening.
class TestFrames : public KSCaptureFrameSource {
public:
    Sink sink;
    void start(Sink s) override { sink = std::move(s); }
    void stop() override { sink = nullptr; }
};
// Accepts a frame only while wanted is true and keeps the images it gets. The layer calls it on
// its frame queue while the test works on another thread, hence the atomic and the lock.
class FrameTaker : public KSAVCaptureVideoPreviewLayerDelegate {
public:
    std::atomic<bool> wanted{true};
    std::mutex lock;
    std::vector<std::shared_ptr<KSImage>> images;
    bool captureVideoPreviewLayerNeedGetImage(KSAVCaptureVideoPreviewLayer&) override {
        return wanted.load();
    }
    void captureVideoPreviewLayerDidGetImage(KSAVCaptureVideoPreviewLayer& layer,
                                             const std::shared_ptr<KSImage>& image) override {
        // Images have to arrive on the layer's own queue, not on the thread that delivered the
        // frame.
        EXPECT_TRUE(layer.frameQueue()->isCurrent());
        std::lock_guard<std::mutex> guard(lock);
        images.push_back(image);
    }
};
} // namespace

TEST(CameraPreview, NoDeviceNoLayerAndFramesOnlyWhenAsked) {
    // Without a frame source there is neither support nor a layer. Setting one below is what makes
    // layer() return an object.
    EXPECT_FALSE(KSAVCaptureVideoPreviewLayer::support());
    EXPECT_FALSE(KSAVCaptureVideoPreviewLayer::layer());
    auto frames = std::make_shared<TestFrames>();
    KSAVCaptureVideoPreviewLayer::setFrameSourceForTesting(frames);
    auto layer = KSAVCaptureVideoPreviewLayer::layer();
    ASSERT_TRUE(layer);
    auto taker = std::make_shared<FrameTaker>();
    layer->setDelegate(taker);
    layer->startRunning();
    EXPECT_TRUE(layer->running());
    // One row of two pixels in 8 bytes, ordered blue, green, red, alpha. The image must come out
    // as red, green, blue: 10, 20, 30, 0 becomes 30, 20, 10, 255, with the alpha made opaque.
    KSCaptureBGRAFrame frame{2, 1, 8, {10, 20, 30, 0, 200, 100, 50, 0}};
    taker->wanted = false;
    frames->sink(frame);
    // An empty block run synchronously waits until the work queued before it is done. Without it
    // the first frame might be looked at only after wanted is true again, and two images would
    // arrive.
    layer->frameQueue()->sync([] {});
    taker->wanted = true;
    frames->sink(frame);
    layer->frameQueue()->sync([] {});
    {
        std::lock_guard<std::mutex> guard(taker->lock);
        // Two frames were sent and one was wanted, so the refused frame was dropped and not kept
        // for later.
        ASSERT_EQ(taker->images.size(), 1u);
        const uint8_t* p = taker->images[0]->pixelAt(0, 0);
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{30, 20, 10, 255}));
        p = taker->images[0]->pixelAt(1, 0);
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{50, 100, 200, 255}));
    }
    layer->stopRunning();
    EXPECT_FALSE(layer->running());
    // Stopping the layer must stop its source too, which clears the sink.
    EXPECT_FALSE(frames->sink);
    KSAVCaptureVideoPreviewLayer::setFrameSourceForTesting(nullptr);
}

TEST_F(MediaPickingTest, BrowsingPushesThePresentationScreenOnTheTappedItem) {
    for (const char* name : {"a.jpg", "b.jpg"})
        addPhoto("Two", name);
    std::vector<size_t> opened;
    TRMediaPickingSetPresentationScreenMaker(
        [&](const std::vector<std::shared_ptr<KSMediaItem>>& items, size_t index) {
            // Packs both arguments into one number: two items opened at index 1 give 2 * 10 + 1 =
            // 21. One entry also shows that the maker ran just once.
            opened.push_back(items.size() * 10 + index);
            return std::make_shared<TRBasicViewController>();
        });
    auto group = std::make_shared<KSMediaItemGroup>(
        library
            ->fetchAssetCollections(platform::photos::AssetCollectionTypeAlbum,
                                    platform::photos::AssetCollectionSubtypeAny)
            .at(0));
    auto delegate = std::make_shared<AlbumDelegate>();
    auto list =
        std::make_shared<TRMediaItemPickerViewController>(TRMediaItemPickerModeBrowse, 3, delegate);
    // The grid is pushed straight from the host; the list serves only as its delegate and never
    // appears.
    auto grid = std::make_shared<TRMediaInGroupPickerViewController>();
    grid->setFilter(3);
    grid->setMode(TRMediaInGroupPickerModeBrowse);
    grid->setGroup(group);
    grid->setDelegate(list);
    screen->pushViewControllerAnimated(grid, false);
    ASSERT_TRUE(waitFor([&] { return grid->mediaItems().size() == 2; }));
    auto cells = grid->contentScrollView();
    const platform::Rect frame = cells->convertRectToView(cells->frameForCellAtIndex(1), nullptr);
    driver->tap({frame.x + frame.width / 2, frame.y + frame.height / 2});
    driver->advance(1);
    EXPECT_EQ(opened, (std::vector<size_t>{21}));
    EXPECT_NE(nav->topViewController(), grid);
    // Browsing opens an item without choosing it, so the tapped cell must not stay marked.
    EXPECT_FALSE(cells->isSelectedIndex(1));
    // Videos play over the grid only while browsing.
    auto cell = std::dynamic_pointer_cast<KSMediaPresentView>(cells->cellAtIndex(0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(grid->viewControllerForPresentMediaPlayerOf(*cell), grid);
    // The same grid and cell are asked again after the mode changes, so the answer follows the
    // current mode.
    grid->setMode(TRMediaInGroupPickerModePickOne);
    EXPECT_EQ(grid->viewControllerForPresentMediaPlayerOf(*cell), nullptr);
    // The maker refers to the local vector opened, so it must be gone before this test returns.
    TRMediaPickingSetPresentationScreenMaker(nullptr);
}
