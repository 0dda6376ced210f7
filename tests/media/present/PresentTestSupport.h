/*
 * Builds what tests of the media presentation screen need: JPEG files with chosen EXIF facts, a
 * delegate that records its calls, and a fixture that drives the screen in a phone window. A photo
 * goes from facts to a file, may enter the folder library as an asset, and reaches the screen as a
 * media item. In a test, makeScreen comes first, then push, then the taps, swipes and lookups,
 * since these read the shared screen member. The fixture swaps process-wide state, namely the
 * current device and the shared photo library, so TearDown has to undo it.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"
#include "media/present/TRMediaPresentViewController.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/ScopedTimeZone.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/toolbar/TRToolBarView.h"

namespace present_test {

// What a photo's EXIF block holds; unset parts are left out.
struct PhotoFacts {
    // Signed degrees, south negative. Written only when the longitude is set too.
    std::optional<double> latitude;
    std::optional<double> longitude;
    // Signed; a value below zero is stored as its absolute value with reference 1.
    std::optional<double> altitude;
    std::optional<double> direction;
    std::optional<std::string> model;
    std::optional<std::string> software;
    std::optional<std::string> description;
    // EXIF form, "2024:05:17 14:03:09", which carries no time zone. It is copied into the file
    // unchecked.
    std::optional<std::string> dateTime;
};

// A JPEG of one colour with the facts in its EXIF block, written by our own
// writer into the test's home.
inline std::string writePhoto(const std::string& name, const PhotoFacts& facts, uint8_t red = 200) {
    auto image = std::make_shared<KSImage>(96, 64);
    auto& rgba = image->rgba();
    // Each pass fills one four-byte pixel, so the buffer size must be a multiple of four.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = 90;
        rgba[i + 2] = 40;
        rgba[i + 3] = 255;
    }
    platform::Dictionary tiff, gps;
    if (facts.model)
        tiff["Model"] = platform::Value(*facts.model);
    if (facts.software)
        tiff["Software"] = platform::Value(*facts.software);
    if (facts.description)
        tiff["ImageDescription"] = platform::Value(*facts.description);
    if (facts.dateTime)
        tiff["DateTime"] = platform::Value(*facts.dateTime);
    // Half a coordinate is no place, so a lone latitude or longitude is dropped. EXIF keeps
    // magnitudes unsigned and puts the sign in the reference: -33.5 becomes 33.5 with "S", while 0
    // counts as "N".
    if (facts.latitude && facts.longitude) {
        gps["Latitude"] = platform::Value(std::abs(*facts.latitude));
        gps["LatitudeRef"] = platform::Value(std::string(*facts.latitude < 0 ? "S" : "N"));
        gps["Longitude"] = platform::Value(std::abs(*facts.longitude));
        gps["LongitudeRef"] = platform::Value(std::string(*facts.longitude < 0 ? "W" : "E"));
    }
    if (facts.altitude) {
        gps["Altitude"] = platform::Value(std::abs(*facts.altitude));
        gps["AltitudeRef"] = platform::Value(int64_t(*facts.altitude < 0 ? 1 : 0));
    }
    if (facts.direction) {
        gps["ImgDirection"] = platform::Value(*facts.direction);
        gps["ImgDirectionRef"] = platform::Value(std::string("T"));
    }
    platform::Dictionary metadata;
    // Empty blocks are left out, so PhotoFacts{} passes neither a TIFF nor a GPS dictionary to the
    // writer.
    if (!tiff.empty())
        metadata[KSImagePropertyTIFFDictionary] = platform::Value(tiff);
    if (!gps.empty())
        metadata[KSImagePropertyGPSDictionary] = platform::Value(gps);
    const std::string path = tervio::test::testHome() + "/" + name;
    KSError error;
    // ASSERT_TRUE can't be used in a function that returns a value. A failed save marks the test
    // as failed, yet the path is still returned.
    EXPECT_TRUE(KSImageSaveToURL(image, metadata, KSImageSaveFormatJPEG, path, &error, 0.9f))
        << error.description();
    return path;
}

// Sets every fact, with the app's own software name. The spaces around the model are part of the
// stored value, as writePhoto doesn't trim.
inline PhotoFacts ownCameraFacts() {
    PhotoFacts facts;
    facts.latitude = 47.5;
    facts.longitude = 8.25;
    facts.altitude = 412;
    facts.direction = 90;
    facts.model = "  Field Camera  ";
    facts.software = TRAppInfo::appSoftwareNameSaveToExif();
    facts.description = "North gate";
    facts.dateTime = "2024:05:17 14:03:09";
    return facts;
}

// Records what the screen hands its delegate.
class RecordingDelegate : public TRMediaPresentViewControllerDelegate {
public:
    bool mediaVCClickShowOnMapForMedia(const Browser&,
                                       const std::shared_ptr<KSMediaItem>& media) override {
        located.push_back(media);
        return true;
    }
    bool mediaVCClickSaveForMedia(const Browser&,
                                  const std::shared_ptr<KSMediaItem>& media) override {
        saved.push_back(media);
        return true;
    }
    bool mediaVCClickDeleteForMedia(const Browser&,
                                    const std::shared_ptr<KSMediaItem>& media) override {
        deleted.push_back(media);
        return true;
    }
    // One list per action, in call order; a repeated click adds a second entry. The shared
    // pointers keep the items alive as long as the recorder.
    std::vector<std::shared_ptr<KSMediaItem>> located, saved, deleted;
};

// A phone window with a navigation whose root is a plain screen; the
// presentation screen is pushed over it. The photo library is a folder in
// the test's home and the time zone is fixed.
class PresentScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDevice_ = platform::currentDevice();
        // Works on a copy, so fields not set below keep their values and savedDevice_ stays as it
        // was for TearDown.
        auto device = savedDevice_;
        device.isTablet = false;
        device.screenWidth = 390;
        device.screenHeight = 844;
        platform::setCurrentDevice(device);
        TRSettingsDAO::resetSharedDAOForTesting();
        library = std::make_shared<platform::photos::FolderPhotoLibrary>(
            platform::paths::join(tervio::test::testHome(), "PhotoLibrary"));
        platform::photos::PhotoLibrary::setShared(library);
        // Same size as the device above; the fixed points in tapPage and swipeToNextPage rely on
        // it.
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        host = std::make_shared<TRBasicViewController>();
        nav = std::make_shared<platform::NavigationController>(host);
        window->setRootViewController(nav);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
    }
    // Alerts go first, while the window still exists, and the driver is dropped before the window
    // it was made for.
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver.reset();
        window->setRootViewController(nullptr);
        window.reset();
        nav.reset();
        host.reset();
        screen.reset();
        platform::photos::PhotoLibrary::setShared(nullptr);
        platform::setCurrentDevice(savedDevice_);
    }

    // Lets time and the background loads run until the condition holds.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            // Checked again so the clock stands still once the condition holds.
            if (!done())
                driver->advance(0.02);
        }
        return done();
    }
    // Lets the background loads land without moving the clock.
    void drain() {
        // The condition is never true, so each of the 20 rounds can use its full 0.01.
        for (int i = 0; i < 20; ++i)
            platform::RunLoop::runMainUntil([] { return false; }, 0.01);
    }

    // Only builds the screen and keeps it in the fixture, so a test can still set it up before
    // push. An index past the end throws from at().
    std::shared_ptr<TRMediaPresentViewController>
    makeScreen(const std::vector<std::shared_ptr<KSMediaItem>>& items, size_t index) {
        screen = std::make_shared<TRMediaPresentViewController>();
        screen->setPresentMediaItemWithArray(items.at(index), items);
        return screen;
    }
    // Pushes the screen and waits until its panel has read the first page.
    void push() {
        nav->pushViewControllerAnimated(screen, false);
        driver->settle();
        waitFor([&] { return screen->infoPanelMediaIndex() == screen->currentPageIndex(); });
    }

    // IDs in subview order; subviews that aren't tool views are skipped.
    std::vector<int64_t> footerIDs() const {
        std::vector<int64_t> ids;
        for (const auto& view : screen->footerView()->toolContainer()->subviews())
            if (auto tool = std::dynamic_pointer_cast<TRToolView>(view))
                ids.push_back(tool->viewID());
        return ids;
    }
    // Calls the button's handler directly, so position and hit testing play no part. On a missing
    // tool the assertion leaves only this helper, and the test goes on.
    void tapTool(int64_t id) {
        auto tool = screen->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(id);
        ASSERT_NE(tool, nullptr) << id;
        tool->handleClickButton();
        driver->settle();
    }
    // A tap on the middle of the page, and the time for a double tap to fail.
    void tapPage() {
        // 195 is half the window's width of 390.
        driver->tap(platform::Point{195, 500});
        driver->advance(0.4);
    }
    void tapPanel() {
        auto panel = screen->infoPanel();
        const auto f = panel->frame();
        driver->tap(platform::Point{f.x + f.width / 2, f.y + f.height / 2});
        driver->advance(0.4);
    }
    // Swipes to the next page and lets the scroller stop there.
    void swipeToNextPage() {
        // Moves 310 points leftwards, most of the window's width.
        driver->drag(platform::Point{350, 500}, platform::Point{40, 500}, 10, 0.15);
        driver->advance(1.0);
        driver->settle();
    }
    // Null when the cell is absent or of another type.
    std::shared_ptr<TRMediaPresentView> page(uint64_t index) const {
        return std::dynamic_pointer_cast<TRMediaPresentView>(
            screen->contentScrollView()->cellAtIndex(index));
    }
    std::shared_ptr<KSMediaItem> albumPhoto(const std::string& name,
                                            std::optional<platform::photos::Coordinate> at) {
        // The file gets no facts of its own, so a location can come only from the sidecar. The
        // prefix keeps it apart from a photo written under the same plain name.
        const std::string path = writePhoto("album-" + name, PhotoFacts{});
        platform::photos::PhotoSidecar sidecar;
        sidecar.mediaType = platform::photos::AssetMediaTypeImage;
        sidecar.location = at;
        KSError error;
        auto asset = library->addAssetToAlbum("Field", path, sidecar, std::nullopt, &error);
        EXPECT_TRUE(asset) << error.description();
        return KSMediaItem::mediaWithAsset(asset);
    }
    // Null for no alert and also for several, so answerAlert fails rather than picks one.
    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.size() == 1 ? *set.begin() : nullptr;
    }
    void answerAlert(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons()) {
            // A button without a title compares as an empty string. The first match is tapped and
            // ends the search.
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                // Unlike tapTool, this is a real tap, so the button's centre is converted from its
                // own coordinates to the window's.
                driver->tap(button->convertPointToView(
                    platform::Point{button->bounds().width / 2, button->bounds().height / 2},
                    nullptr));
                driver->advance(0.5);
                return;
            }
        }
        FAIL() << "no button " << title;
    }

    // As a member it is set before SetUp runs, and being declared first it outlives the other
    // members.
    tervio::test::ScopedTimeZone zone{"America/New_York"};
    std::shared_ptr<platform::photos::FolderPhotoLibrary> library;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TRBasicViewController> host;
    std::shared_ptr<platform::NavigationController> nav;
    std::shared_ptr<TRMediaPresentViewController> screen;
    std::unique_ptr<platform::TestDriver> driver;

private:
    platform::DeviceDescription savedDevice_;
};

} // namespace present_test
