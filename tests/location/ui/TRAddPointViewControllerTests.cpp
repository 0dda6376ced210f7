// The add-point screen: the title edited in place, save answered by the
// delegate, the camera photo written with the temporary location manager's
// values, and the photo file's life (replaced, cleared, left with the
// screen).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/text/KSURLExtension.h"
#include "location/source/TRScriptedLocationSource.h"
#include "location/temp/TRTemporaryLocationManager.h"
#include "location/ui/TRAddPointViewController.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "uikit/navigation/TRCameraPickerViewController.h"
#include "uikit/screen/TRScreenTestSupport.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

std::string addPointText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class AddPointRecordingDelegate : public TRAddPointViewControllerDelegate {
public:
    bool answer = true;
    std::vector<std::optional<std::string>> savedTitles;
    bool addPointViewControllerDidClickSave(TRAddPointViewController& controller) override {
        savedTitles.push_back(controller.annotation()->title());
        return answer;
    }
};

class AddPointScreenTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRSystemCamera::setCameraSourceAvailableForTesting(true);
        TRSystemCamera::setVideoAuthorizationStatusForTesting(TRCameraAuthorizationAuthorized);
        source = TRScriptedLocationSource::create();
        auto held = source;
        TRTemporaryLocationManager::setLocationSourceMaker([held] { return held; });
        TRTemporaryLocationManagerLocating::registerForScreens();
        makeWindow(platform::Size{390, 844});
        // The screen opens on a navigation, as the main screen's does.
        navigation = std::make_shared<platform::NavigationController>(screen);
        window->setRootViewController(navigation);
        driver->settle();
        delegate = std::make_shared<AddPointRecordingDelegate>();
        auto marker = std::make_shared<TRMapCurrentPositionAnnotation>(1);
        marker->setTitle(std::string("Spring"));
        addPoint = TRAddPointViewController::initWithAnnotationTimeDelegate(marker, 1765800000,
                                                                            delegate);
        screen->pushViewControllerAnimated(addPoint, false);
        driver->advance(1);
    }
    void TearDown() override {
        addPoint.reset();
        if (window)
            window->setRootViewController(nullptr);
        navigation.reset();
        TRSystemCamera::setCameraSourceAvailableForTesting(false);
        TRTemporaryLocationManager::stopTempManager();
        TRTemporaryLocationManager::setLocationSourceMaker(nullptr);
        TRScreenTest::TearDown();
    }
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            if (!done())
                driver->advance(0.05);
        }
        driver->advance(0.5);
        return done();
    }
    platform::NavigationController* nav() const { return navigation.get(); }
    // A photo from the camera; answers the file the screen then holds.
    std::string takePhoto() {
        auto before = addPoint->media();
        addPoint->imageViewDidClickAdd();
        auto picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(
            addPoint->presentedViewController() ? addPoint->presentedViewController()
                                                : nav()->presentedViewController());
        EXPECT_TRUE(picker);
        if (!picker)
            return "";
        EXPECT_FALSE(picker->photoOnly());
        EXPECT_TRUE(TRTemporaryLocationManager::isOn());
        for (const auto& fix : fixes)
            source->sendLocation(fix);
        if (heading)
            source->sendHeading(*heading);
        driver->advance(0.2);
        KSImage photo(320, 240, std::vector<uint8_t>(size_t(320) * 240 * 4, 120));
        photo.setAlphaInfo(KSImageAlphaNoneSkipLast);
        auto jpeg = KSImageCodecEncodeJPEG(photo, {}, 0.9f, false);
        picker->finishWithPhoto(*jpeg, platform::Dictionary{});
        EXPECT_TRUE(waitFor([&] { return addPoint->media() && addPoint->media() != before; }));
        EXPECT_FALSE(TRTemporaryLocationManager::isOn());
        EXPECT_FALSE(addPoint->isShowingBusyScreen());
        auto media = addPoint->media();
        return media && media->fileURL() ? KSURL::path(*media->fileURL()) : "";
    }
    platform::Dictionary propertiesOf(const std::string& path) {
        auto bytes = tervio::test::readFile(path);
        return KSImageCodecPropertiesOfBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size());
    }

    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<TRScriptedLocationSource> source;
    std::vector<TRLocationFix> fixes;
    std::optional<TRLocationHeading> heading;
    std::shared_ptr<AddPointRecordingDelegate> delegate;
    std::shared_ptr<TRAddPointViewController> addPoint;
};

} // namespace

// The title field starts with the marker's title, takes the focus once and
// selects its text half a second later; clearing it leaves an empty title,
// not a missing one, and typing replaces it.
TEST_F(AddPointScreenTest, ClearedTitleIsEmptyNotMissing) {
    EXPECT_EQ(addPoint->title(), addPointText("AddPoint_SaveCurrentPosition_TT"));
    auto cell = addPoint->titleCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textField().text(), "Spring");
    EXPECT_TRUE(cell->isFirstResponder());
    const auto selected = cell->textField().selectedTextRange();
    EXPECT_EQ(selected.start, 0);
    EXPECT_EQ(selected.length(), 6);
    auto* table = addPoint->tableView();
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath(platform::IndexPath{0, 0}).height, 44);
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath(platform::IndexPath{1, 0}).height, 88);

    cell->textField().deleteBackward(); // the selection goes
    // The marker shows a stand-in for an empty title; its own is "".
    const auto own = addPoint->annotation()->TRMapAnnotation::title();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(*own, "");
    driver->typeText("Well 7");
    EXPECT_EQ(addPoint->annotation()->title(), std::optional<std::string>("Well 7"));
    addPoint->save();
    EXPECT_EQ(delegate->savedTitles,
              (std::vector<std::optional<std::string>>{std::string("Well 7")}));
}

// Save asks the delegate: NO keeps the screen with the error alert, YES
// closes it. The tool bar has close and save, no back button.
TEST_F(AddPointScreenTest, SaveAnsweredNoShowsTheErrorAndKeepsTheScreen) {
    auto& tools = *addPoint->footerView()->toolContainer();
    auto& container = static_cast<TRToolViewContainer&>(tools);
    EXPECT_TRUE(container.subviewOfID(TRAddPointViewController::kSaveToolViewID));
    EXPECT_TRUE(container.subviewOfID(TRBasicViewController::kCloseToolViewID));
    EXPECT_FALSE(container.subviewOfID(TRBasicViewController::kBackToolViewID));

    delegate->answer = false;
    addPoint->save();
    driver->advance(0.5);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), std::optional<std::string>(addPointText("Common_Error_TT")));
    EXPECT_EQ(alert->alertMessage(), std::optional<std::string>(addPointText("Common_Error_MSG")));
    EXPECT_EQ(nav()->topViewController(), addPoint);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    delegate->answer = true;
    addPoint->save();
    driver->advance(1);
    EXPECT_EQ(delegate->savedTitles.size(), 2u);
    EXPECT_EQ(nav()->topViewController(), screen);
}

// Without any fix and without a heading the photo carries no GPS record;
// with a fix it carries the position. A second photo deletes the first's
// file, even within the same second; clearing deletes the file too.
TEST_F(AddPointScreenTest, PhotosReplaceAndClearTheirFiles) {
    const std::string first = takePhoto();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::filesystem::path(first).parent_path().filename(), "com.kesora.tervio.camera");
    EXPECT_TRUE(KSFileExistAtPath(first));
    auto props = propertiesOf(first);
    EXPECT_EQ(props.count(KSImagePropertyGPSDictionary), 0u);
    EXPECT_EQ(addPoint->media()->coordinate(), KSMediaCoordinateInvalid);
    auto* table = addPoint->tableView();
    EXPECT_GT(table->rectForRowAtIndexPath(platform::IndexPath{1, 0}).height, 88);
    EXPECT_EQ(addPoint->tableViewEditingStyleForRowAtIndexPath(*table, platform::IndexPath{1, 0}),
              platform::TableViewCellEditingStyle::Delete);

    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(47.37, 8.54);
    fix.altitude = 412;
    fix.horizontalAccuracy = 8;
    fix.verticalAccuracy = 5;
    fixes = {fix};
    const std::string second = takePhoto();
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_FALSE(KSFileExistAtPath(first));
    EXPECT_TRUE(KSFileExistAtPath(second));
    props = propertiesOf(second);
    EXPECT_NEAR(KSImageMetadataCoordinate(props).latitude, 47.37, 1e-4);
    EXPECT_EQ(KSImageMetadataAltitude(props), std::optional<double>(412));
    EXPECT_NEAR(addPoint->media()->coordinate().longitude, 8.54, 1e-9);

    addPoint->tableViewCommitEditingStyleForRowAtIndexPath(
        *table, platform::TableViewCellEditingStyle::Delete, platform::IndexPath{1, 0});
    EXPECT_FALSE(addPoint->media());
    EXPECT_FALSE(KSFileExistAtPath(second));
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath(platform::IndexPath{1, 0}).height, 88);
}

// A heading alone is enough for a GPS record.
TEST_F(AddPointScreenTest, AHeadingAloneGivesAGPSRecord) {
    heading = TRLocationHeading{123, 120, 5, 1765800000};
    const std::string path = takePhoto();
    ASSERT_FALSE(path.empty());
    const auto props = propertiesOf(path);
    EXPECT_EQ(props.count(KSImagePropertyGPSDictionary), 1u);
    // No fix: no altitude rather than one 100 km below the sea.
    EXPECT_EQ(KSImageMetadataAltitude(props), std::nullopt);
}

// The file of a photo still held goes with the screen.
TEST_F(AddPointScreenTest, HeldFileIsDeletedWithTheScreen) {
    const std::string path = takePhoto();
    ASSERT_TRUE(KSFileExistAtPath(path));
    addPoint->onClickBackOperation();
    driver->advance(1);
    EXPECT_EQ(nav()->topViewController(), screen);
    addPoint.reset();
    driver->settle();
    EXPECT_FALSE(KSFileExistAtPath(path));
}

// A tapped photo opens the presentation screen the media views bind; with
// no photo nothing opens.
TEST_F(AddPointScreenTest, TappedPhotoOpensThePresentationScreen) {
    std::vector<std::shared_ptr<KSMediaItem>> shown;
    TRAddPointSetMediaPresenterMaker([&shown](const std::shared_ptr<KSMediaItem>& media) {
        shown.push_back(media);
        return std::make_shared<platform::ViewController>();
    });
    addPoint->imageViewDidTapImage();
    driver->advance(1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(nav()->topViewController(), addPoint);
    takePhoto();
    addPoint->imageViewDidTapImage();
    driver->advance(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], addPoint->media());
    EXPECT_NE(nav()->topViewController(), addPoint);
    TRAddPointSetMediaPresenterMaker(nullptr);
}

// A picture that cannot be read ends in the failure alert with no photo; a
// movie becomes the media as it is.
TEST_F(AddPointScreenTest, UnreadablePictureFailsAndAMovieIsTakenAsItIs) {
    addPoint->imageViewDidClickAdd();
    driver->advance(1);
    auto picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(
        nav()->presentedViewController());
    ASSERT_TRUE(picker);
    picker->finishWithPhoto(platform::Bytes{'n', 'o', 't', ' ', 'j', 'p', 'g'}, {});
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->alertMessage(),
              std::optional<std::string>(addPointText("Detail_Operation_AddImage_Failed_MSG")));
    EXPECT_FALSE(addPoint->media());
    EXPECT_FALSE(addPoint->isShowingBusyScreen());
    EXPECT_FALSE(std::dynamic_pointer_cast<TRCameraPickerViewController>(
        nav()->presentedViewController()));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->advance(1);

    const std::string movie = tervio::test::writeFileMakingFolders(
        tervio::test::testHome() + "/tmp/clip.mov", "movie bytes");
    addPoint->imageViewDidClickAdd();
    driver->advance(1);
    picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(
        nav()->presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->finishWithMovie(movie));
    driver->advance(1);
    ASSERT_TRUE(addPoint->media());
    EXPECT_EQ(KSURL::path(*addPoint->media()->fileURL()), movie);
}

// A photo still being written when the screen goes is not left behind.
TEST_F(AddPointScreenTest, PhotoFinishedAfterTheScreenWentIsRemoved) {
    addPoint->imageViewDidClickAdd();
    driver->advance(1);
    auto picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(
        nav()->presentedViewController());
    ASSERT_TRUE(picker);
    KSImage photo(640, 480, std::vector<uint8_t>(size_t(640) * 480 * 4, 60));
    photo.setAlphaInfo(KSImageAlphaNoneSkipLast);
    picker->finishWithPhoto(*KSImageCodecEncodeJPEG(photo, {}, 0.9f, false), {});
    picker.reset();
    std::weak_ptr<TRAddPointViewController> weak = addPoint;
    nav()->popViewControllerAnimated(false);
    addPoint.reset();
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    const std::string folder = platform::paths::join(platform::paths::temporary(),
                                                     TRAddPointViewController::kCameraTemporaryFolder);
    // The writing ends on its own queue; its answer finds no screen.
    auto empty = [&] {
        std::error_code ec;
        return !std::filesystem::exists(folder, ec) || std::filesystem::is_empty(folder, ec);
    };
    bool wrote = false;
    for (int i = 0; i < 100; ++i) {
        wrote = wrote || !empty();
        platform::RunLoop::runMainUntil([] { return false; }, 0.05);
        if (wrote && empty())
            break;
    }
    EXPECT_TRUE(empty());
}
