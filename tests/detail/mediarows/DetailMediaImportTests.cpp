/*
 * Runs photo imports on a real detail screen and store: a test opens a placemark in edit mode,
 * starts an import through the add menu or by calling the screen's picker callbacks, and checks
 * what is left behind. The fixture puts recording makers in place of the album and document
 * pickers, and sets the camera, the photo library and the temporary locator, which are shared by
 * the whole process and so are reset in tear-down. Copies are made on other queues, so a test
 * first lets the main queue run until the busy count is zero and then reads the store, the import
 * folder and the alert.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "detail/rows/DetailRowsTestSupport.h"
#include "detail/screen/DetailStoreSupport.h"
#include "detail/screen/TRDetailPickerSeams.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRDocumentType.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/settings/TRAppInfo.h"
#include "support/TestHome.h"
#include "uikit/navigation/TRCameraPickerViewController.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/navigation/TRTemporaryLocating.h"
#include "uikit/screen/TRBasicViewController.h"

// The photo section of the detail screen: the add menu, the camera's photo
// written as a real JPEG with its metadata (read back with exiftool), and
// the album copy's temporary file and busy screen.
namespace {

using detail_rows_test::DetailRowsScreenTest;

// Expected titles and messages are looked up by key, so the checks do not depend on the wording of
// one language.
std::string mediaLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The temporary locator with a fixed last fix.
class MediaFixedLocating : public TRTemporaryLocating {
public:
    // Values are handed back exactly as given, so a test passes the unknown ones in itself: an
    // invalid coordinate for no fix, -100000 for no altitude, -1 for no heading.
    MediaFixedLocating(TRLocationCoordinate at, float altitude, double heading)
        : at_(at), altitude_(altitude), heading_(heading) {}
    bool isOn() const override { return on_; }
    void startUpdatingLocationAndHeading() override { on_ = true; }
    void stopUpdatingLocationAndHeading() override { on_ = false; }
    TRLocationCoordinate lastCoordinate() const override { return at_; }
    float lastAltitude() const override { return altitude_; }
    double lastTrueNorthHeading() const override { return heading_; }

private:
    TRLocationCoordinate at_;
    float altitude_;
    double heading_;
    // Changed by start and stop only; the last fix is answered in either state.
    bool on_ = false;
};

class DetailMediaImportTest : public DetailRowsScreenTest {
protected:
    void SetUp() override {
        DetailRowsScreenTest::SetUp();
        bindPickers();
    }
    // Separate from SetUp because a test that has unbound the album maker calls it again to get
    // both back.
    void bindPickers() {
        // Both lambdas capture this fixture, so they may run only while it lives; TearDown unbinds
        // them for that reason.
        TRDetailSetPickerMakers(
            [this](const TRDetailAlbumPickRequest& r) {
                albumRequests.push_back(r);
                // An empty screen takes the picker's place and never picks anything; a test plays
                // the result by calling the screen's callback itself.
                return std::make_shared<TRBasicViewController>();
            },
            [this](const TRDetailDocumentPickRequest& r) {
                // The request is copied, so its tag, content type and enable block can still be
                // examined after the menu action has returned.
                documentRequests.push_back(r);
                return std::make_shared<TRBasicViewController>();
            });
    }
    // These settings outlive the fixture object, so they are cleared here; a locator or library
    // left in place would reach the next test.
    void TearDown() override {
        TRDetailSetPickerMakers(nullptr, nullptr);
        platform::photos::PhotoLibrary::setShared(nullptr);
        TRSystemCamera::setCameraSourceAvailableForTesting(false);
        TRSetSharedTemporaryLocating(nullptr);
        DetailRowsScreenTest::TearDown();
    }

    // Titles come in the alert's own order without the cancel action. With no alert shown the list
    // is empty, so a comparison fails instead of dereferencing null.
    static std::vector<std::string> actionTitles() {
        std::vector<std::string> titles;
        if (auto alert = shownAlert())
            for (const auto& action : alert->actions())
                if (action->style() != KSPopAlertActionStyleCancel)
                    titles.push_back(action->title());
        return titles;
    }
    // ASSERT_NE and FAIL leave only this method: the calling test carries on after a missing
    // title, and its own checks have to cope with that.
    void runAction(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr) << title;
        for (const auto& action : alert->actions())
            if (action->title() == title) {
                // The handler is taken out first and run once the menu is gone, so that closing
                // all alerts cannot also close one the handler shows.
                auto handler = action->handler();
                KSPopAlertController::dismissAllAlertControllersAnimated(false);
                handler();
                driver->advance(0.5);
                return;
            }
        FAIL() << "no action " << title;
    }
    // Runs the main queue until the condition holds (the jobs run on other
    // queues in real time); at most twenty seconds.
    void waitFor(const std::function<bool()>& condition) {
        // Running out of time is not reported here, so callers check the awaited state once more
        // afterwards.
        platform::RunLoop::runMainUntil(condition, 20);
        // The busy screen fades out.
        driver->advance(1);
    }

    // A stored placemark on its screen in edit mode, its add menu open.
    std::shared_ptr<TRDetailInfoViewController> openAddMenu(const std::shared_ptr<TRItem>& item) {
        auto screen = show(open(item, TRDetailOpenModeEdit));
        screen->imageContentView()->clickAdd();
        driver->advance(0.5);
        return screen;
    }

    static platform::Bytes jpegBytes() {
        // A small image is enough: the tests look at the file's type, its tags and whether it is
        // kept, not at the picture.
        KSImage image(64, 48, 1.0);
        auto bytes = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
        EXPECT_TRUE(bytes.has_value());
        return bytes.value_or(platform::Bytes{});
    }

    // Counts the entries directly inside the folder. The error code keeps a missing folder from
    // throwing: it counts as 0, the same as an empty one, which matters before the first import
    // has created it.
    static size_t filesIn(const std::string& subFolder) {
        std::error_code ec;
        size_t n = 0;
        const auto folder = std::filesystem::path(platform::paths::temporary()) / subFolder;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

    // The camera's photo taken through the add menu, stored as the item's
    // media; answers the stored file's EXIF tags as exiftool reads them.
    std::map<std::string, std::string> takeCameraPhoto() {
        // The menu has a camera entry only while a source is available; the authorization is fixed
        // too, so the result does not depend on the machine.
        TRSystemCamera::setCameraSourceAvailableForTesting(true);
        TRSystemCamera::setVideoAuthorizationStatusForTesting(TRCameraAuthorizationAuthorized);
        auto item = add(placemark("Oak"), TRUserCategoryIDUserRoot);
        auto screen = openAddMenu(item);
        runAction(mediaLocalized("Detail_Operation_AddImage_From_Camera"));
        // The camera may be presented by the navigation controller or by the screen itself; the
        // first is asked first.
        auto camera = std::dynamic_pointer_cast<TRCameraPickerViewController>(
            navigation->presentedViewController() ? navigation->presentedViewController()
                                                  : screen->presentedViewController());
        // ASSERT cannot be used in a method that returns a value, so the failure is recorded and
        // an empty map returned; the caller's FileType check then fails as well.
        EXPECT_NE(camera, nullptr);
        if (!camera)
            return {};
        camera->finishWithPhoto(jpegBytes(), {});
        // Both are awaited because the checks below need the record in the store and the busy
        // screen gone.
        waitFor(
            [&] { return dao()->mediaOfItemID(item->itemID()) && screen->busyScreenCount() == 0; });
        auto media = dao()->mediaOfItemID(item->itemID());
        EXPECT_NE(media, nullptr);
        EXPECT_FALSE(screen->isShowingBusyScreen());
        if (!media || !media->fileURL())
            return {};
        const std::string path = KSURL::path(*media->fileURL());
        // With -S each tag is printed as "Name: value", and -n leaves numbers plain, so a latitude
        // reads 48.25 instead of degrees and minutes. Tags the file lacks are not printed, which
        // the callers' count checks rely on.
        auto read = tervio::test::runCommand(
            "exiftool -S -n -FileType -Software -GPSLatitude -GPSLongitude -GPSAltitude " +
            tervio::test::shellQuoted(path));
        EXPECT_EQ(read.status, 0) << read.output;
        std::map<std::string, std::string> tags;
        std::istringstream lines(read.output);
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first ": ", so a value may contain another one. In "GPSLatitude:
            // 48.25" it is found at 11: the key is the first 11 characters and the value starts at
            // 13. Lines without it are skipped.
            auto colon = line.find(": ");
            if (colon != std::string::npos)
                tags[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return tags;
    }

    std::vector<TRDetailAlbumPickRequest> albumRequests;
    std::vector<TRDetailDocumentPickRequest> documentRequests;
};

// The menu offers what exists, in order; the file entry always, and its
// picker enables only images (4) and videos (5).
TEST_F(DetailMediaImportTest, AddMenuOffersTheSourcesThatExistAndTheFileOfImagesAndVideos) {
    // No album picker in this build, no camera.
    auto documents = TRDetailDocumentPickerMakerBound();
    // The setter replaces both makers at once, so the bound document maker is read beforehand and
    // passed back in; only the album maker goes.
    TRDetailSetPickerMakers(nullptr, documents);
    auto item = add(placemark("Oak"), TRUserCategoryIDUserRoot);
    auto screen = openAddMenu(item);
    EXPECT_EQ(actionTitles(),
              (std::vector<std::string>{mediaLocalized("Detail_Operation_AddImage_From_File")}));
    // A video of the photo view plays from the screen itself.
    EXPECT_EQ(screen->imageContentView()->playerPresenter().get(),
              static_cast<platform::ViewController*>(screen.get()));
    // The first menu must be closed, or the titles read next could still be its own.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    bindPickers();

    platform::photos::PhotoLibrary::setShared(
        std::make_shared<platform::photos::FolderPhotoLibrary>(platform::paths::home() + "/album"));
    TRSystemCamera::setCameraSourceAvailableForTesting(true);
    openAddMenu(item);
    EXPECT_EQ(actionTitles(),
              (std::vector<std::string>{mediaLocalized("Detail_Operation_AddImage_From_Album"),
                                        mediaLocalized("Detail_Operation_AddImage_From_Camera"),
                                        mediaLocalized("Detail_Operation_AddImage_From_File")}));
    runAction(mediaLocalized("Detail_Operation_AddImage_From_File"));
    // Ends the test when nothing was recorded, since the lines below index the first request.
    ASSERT_EQ(documentRequests.size(), 1u);
    // Tag 0 stands for the item's own media; the album tests below use 1 for a photo value.
    EXPECT_EQ(documentRequests[0].tag, 0);
    EXPECT_EQ(documentRequests[0].contentType, 1);
    ASSERT_TRUE(documentRequests[0].enableBlock);
    // Going from 0 to 12 covers the neighbours 3 and 6, which must be refused.
    for (int32_t type = 0; type <= 12; ++type)
        EXPECT_EQ(documentRequests[0].enableBlock(type), type == 4 || type == 5) << type;
}

// Without a fix and with an unknown heading the JPEG has no GPS tags; with
// a fix whose altitude is unknown it has latitude and longitude only. The
// program's name is the software tag in both.
TEST_F(DetailMediaImportTest, CameraPhotoCarriesGPSOnlyForAFixAndNoUnknownAltitude) {
    struct Case {
        const char* name;
        TRLocationCoordinate at;
        float altitude;
        // Whether latitude and longitude are expected; altitude is expected in neither case.
        bool gps;
    };
    const Case cases[] = {
        {"no fix", TRLocationCoordinateInvalid, -100000, false},
        {"fix without altitude", {48.25, 16.5}, -100000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRSetSharedTemporaryLocating(std::make_shared<MediaFixedLocating>(c.at, c.altitude, -1));
        // Each call stores a new placemark, so the second case cannot pick up the first one's
        // photo.
        auto tags = takeCameraPhoto();
        EXPECT_EQ(tags["FileType"], "JPEG");
        EXPECT_EQ(tags["Software"], TRAppInfo::appSoftwareNameSaveToExif());
        // If -100000 were written as a real altitude, the tag would be present and counted here.
        EXPECT_EQ(tags.count("GPSAltitude"), 0u);
        if (c.gps) {
            // A missing tag reads as an empty string, on which std::stod throws and the test
            // fails. EXIF keeps angles as fractions, hence the tolerance; 1e-6 degrees of latitude
            // is about 0.1 m.
            EXPECT_NEAR(std::stod(tags["GPSLatitude"]), c.at.latitude, 1e-6);
            EXPECT_NEAR(std::stod(tags["GPSLongitude"]), c.at.longitude, 1e-6);
        } else {
            EXPECT_EQ(tags.count("GPSLatitude"), 0u);
            EXPECT_EQ(tags.count("GPSLongitude"), 0u);
        }
    }
}

// A video cannot be a photo value: the message, and the row no longer the
// target; nothing is stored.
TEST_F(DetailMediaImportTest, CameraVideoForAPhotoValueIsRefused) {
    auto item = add(placemark("Oak"), TRUserCategoryIDUserRoot);
    auto screen = show(open(item, TRDetailOpenModeEdit));
    // Makes a custom property row the target, so the result is meant for a photo value and not for
    // the item's own media.
    screen->setCurrentEditingIndexPath(platform::IndexPath{TRDetailInfoSectionCustomProperties, 0});
    // Plain text will do, as the refusal is expected from the media type given in the info and not
    // from the content.
    const std::string movie =
        tervio::test::writeFileMakingFolders(platform::paths::home() + "/clip.mp4", "not played");
    TRBasicViewController picker;
    screen->cameraDidFinishPickingMediaWithInfo(
        picker, platform::Dictionary{{kTRImagePickerSourceType, platform::Value(int64_t(1))},
                                     {kTRImagePickerMediaType,
                                      platform::Value(std::string(kTRImagePickerMediaTypeMovie))},
                                     {kTRImagePickerMediaURL, platform::Value(movie)}});
    driver->advance(0.5);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_FALSE(shownAlert()->alertTitle().has_value());
    EXPECT_EQ(shownAlert()->alertMessage(),
              mediaLocalized("Detail_Operation_AddImage_NotSupportVideo"));
    EXPECT_FALSE(screen->currentEditingIndexPath().has_value());
    EXPECT_FALSE(screen->isShowingBusyScreen());
    EXPECT_EQ(dao()->mediaOfItemID(item->itemID()), nullptr);
}

// An album copy that nobody takes (cancelled, a photo value whose row is
// gone, or the item's own media once the photo view left its adding state)
// leaves neither the busy screen nor a file in the import folder.
TEST_F(DetailMediaImportTest, AlbumCopyNobodyTakesLeavesNoBusyScreenAndNoFile) {
    const std::string photo =
        tervio::test::writeFileMakingFolders(platform::paths::home() + "/album/oak.jpg", [] {
            auto bytes = jpegBytes();
            return std::string(bytes.begin(), bytes.end());
        }());
    // The asset names its file directly, so no shared photo library is set for this test.
    platform::photos::Asset asset;
    asset.localIdentifier = "oak";
    asset.mediaType = platform::photos::AssetMediaTypeImage;
    asset.fileURL = photo;
    auto media =
        KSMediaItem::mediaWithAsset(std::make_shared<const platform::photos::Asset>(asset));
    struct Case {
        const char* name;
        int64_t tag;
        bool cancel;
    };
    const Case cases[] = {{"cancelled", 0, true},
                          {"photo value without a row", 1, false},
                          {"own media, photo view no longer adding", 0, false}};
    {
        // Taken by the item: stored as its media, the copy gone from the
        // import folder.
        auto item = add(placemark("Oak"), TRUserCategoryIDUserRoot);
        auto screen = show(open(item, TRDetailOpenModeEdit));
        // Puts the photo view in its adding state, without which the item does not take the copy;
        // the last case below leaves this out and expects no media.
        screen->imageContentView()->setSelectedAnimated(true, false);
        // Taken before the import starts, so files already in the folder do not disturb the
        // comparison.
        const size_t before = filesIn("com.kesora.tervio.import");
        screen->albumDidPickMediasWithTag(0, {media});
        waitFor(
            [&] { return dao()->mediaOfItemID(item->itemID()) && screen->busyScreenCount() == 0; });
        EXPECT_NE(dao()->mediaOfItemID(item->itemID()), nullptr);
        EXPECT_FALSE(screen->isShowingBusyScreen());
        EXPECT_EQ(filesIn("com.kesora.tervio.import"), before);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = add(placemark("Oak"), TRUserCategoryIDUserRoot);
        // Neither an editing row nor the adding state is set on this screen, which leaves tag 1
        // and tag 0 without a taker.
        auto screen = show(open(item, TRDetailOpenModeEdit));
        const size_t before = filesIn("com.kesora.tervio.import");
        screen->albumDidPickMediasWithTag(c.tag, {media});
        // The flag is set before waitFor runs the main queue, while the import is still under way.
        if (c.cancel)
            screen->pointerOfDidClickCancel()->store(true);
        // Shows that the import really began: one that never started would also end with no busy
        // screen, no new file and no media.
        EXPECT_TRUE(screen->isShowingBusyScreen());
        // The folder is part of the condition, so the test does not depend on whether the file or
        // the busy screen goes first.
        waitFor([&] {
            return screen->busyScreenCount() == 0 && filesIn("com.kesora.tervio.import") == before;
        });
        EXPECT_FALSE(screen->isShowingBusyScreen());
        EXPECT_EQ(filesIn("com.kesora.tervio.import"), before);
        EXPECT_EQ(shownAlert(), nullptr);
        EXPECT_EQ(dao()->mediaOfItemID(item->itemID()), nullptr);
    }
}

// An album photo for a photo value the store refuses: the alert-free
// failure leaves no copy in the import folder either.
TEST_F(DetailMediaImportTest, AlbumPhotoTheStoreRefusesLeavesNoFile) {
    const std::string photo =
        tervio::test::writeFileMakingFolders(platform::paths::home() + "/album/elm.jpg", [] {
            auto bytes = jpegBytes();
            return std::string(bytes.begin(), bytes.end());
        }());
    platform::photos::Asset asset;
    asset.localIdentifier = "elm";
    asset.mediaType = platform::photos::AssetMediaTypeImage;
    asset.fileURL = photo;
    auto media =
        KSMediaItem::mediaWithAsset(std::make_shared<const platform::photos::Asset>(asset));
    // A class with a photo field gives the item a real row for the value, so this import gets as
    // far as the write to the store.
    auto cls = DetailStoreBuilders::featureClass("Tree");
    DetailStoreBuilders::classField(cls, "Photo", TRPropertyValueTypePhoto);
    auto item = DetailStoreBuilders::place("Elm", cls->itemID());
    // Created after the class, its field and the placemark are stored, so it cannot block their
    // own inserts. RAISE(ABORT) makes an insert into the table fail and undoes that statement.
    DetailStoreBuilders::update([](TRUserDataDAO& d, KSError*) {
        return d.sqliteDB()->executeUpdate("CREATE TRIGGER refuse_values BEFORE INSERT ON "
                                           "t_property_lkp BEGIN SELECT RAISE(ABORT, 'refused'); "
                                           "END");
    });
    auto screen = show(open(item, TRDetailOpenModeEdit));
    // Row 0 is the Photo field, the only one of the class; tag 1 below sends the picked photo to
    // it.
    screen->setCurrentEditingIndexPath(platform::IndexPath{TRDetailInfoSectionCustomProperties, 0});
    const size_t before = filesIn("com.kesora.tervio.import");
    screen->albumDidPickMediasWithTag(1, {media});
    waitFor([&] {
        return screen->busyScreenCount() == 0 && filesIn("com.kesora.tervio.import") == before;
    });
    EXPECT_FALSE(screen->isShowingBusyScreen());
    EXPECT_EQ(filesIn("com.kesora.tervio.import"), before);
    // The row stops being the target after a failure too, so a later pick is not taken for this
    // value.
    EXPECT_FALSE(screen->currentEditingIndexPath().has_value());
}

} // namespace
