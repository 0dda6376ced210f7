// The map screenshot over a real store: only saving stores it, a failing
// store leaves nothing behind, and the shared JPEG carries the centre of
// the map's region (across the antimeridian too) as read by exiftool.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "MainScreenTestSupport.h"
#include "app/main/TRMainScreenshotShare.h"
#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/image/KSImage.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "media/share/KSActivitySheet.h"
#include "media/share/KSGenericActivities.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

using tervio::test::runCommand;
using tervio::test::shellQuoted;

// Reads the store's file with the sqlite3 command-line program, apart from the screen's own access
// to it. The answer is plain text, one line per row with the columns joined by "|", so a count of
// none comes back as "0\n".
std::string shotQuery(const std::string& sql) {
    return runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                      shellQuoted(sql))
        .output;
}

// GPS position and destination as exiftool reads them from the file.
struct ShotGPS {
    // NaN stands for a tag the file lacks. EXPECT_NEAR and EXPECT_EQ both fail on NaN, so a
    // picture without a position cannot pass for one with the right position.
    double latitude = NAN, longitude = NAN, destLatitude = NAN, destLongitude = NAN;
    std::string altitude, fileType;
};

// With -T exiftool prints one line with the tags separated by tabs, in the order they are asked
// for, and "-" for a missing tag; -n keeps the values as plain numbers. The getline calls below
// depend on that order.
ShotGPS shotExifGPS(const std::string& path) {
    auto result = runCommand("exiftool -n -T -GPSLatitude -GPSLongitude -GPSDestLatitude "
                             "-GPSDestLongitude -GPSAltitude -FileType " +
                             shellQuoted(path));
    std::istringstream in(result.output);
    std::string lat, lon, dlat, dlon;
    ShotGPS gps;
    std::getline(in, lat, '\t');
    std::getline(in, lon, '\t');
    std::getline(in, dlat, '\t');
    std::getline(in, dlon, '\t');
    std::getline(in, gps.altitude, '\t');
    std::getline(in, gps.fileType);
    // std::stod throws on text that does not start with a number, so an exiftool run that prints
    // nothing ends the case with an exception and not with a made-up position.
    auto number = [](const std::string& text) { return text == "-" ? NAN : std::stod(text); };
    gps.latitude = number(lat);
    gps.longitude = number(lon);
    gps.destLatitude = number(dlat);
    gps.destLongitude = number(dlon);
    return gps;
}

// Adds a real store to the main screen's fixture, and the steps the cases share: move the map,
// take a capture, choose an activity in the share sheet. They need start() to have run, since they
// all work through the main screen.
class MainScreenScreenshotTest : public MainScreenTest {
protected:
    void SetUp() override {
        MainScreenTest::SetUp();
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
        // Remembered so that TearDown can make the same device current again, whatever a tablet
        // case needed in between.
        phone_ = platform::currentDevice();
    }
    // The main screen in a navigation, loaded to its first look.
    void start(bool tablet = false) {
        // Hides the base class's start of the same name. The extra second of driver time is played
        // before a case touches the screen.
        MainScreenTest::start(tablet);
        driver->advance(1);
    }
    void TearDown() override {
        // The mail switch and the photo library are shared by the whole process, so what one case
        // sets would still hold in the next. The device is put back last, after the base class has
        // torn down.
        platform::MailComposeViewController::setCanSendMailForTesting(false);
        platform::photos::PhotoLibrary::setShared(nullptr);
        MainScreenTest::TearDown();
        platform::setCurrentDevice(phone_);
    }
    std::shared_ptr<TRiOSMapViewManager> map() const { return main->mapViewManager(); }
    void showRegion(TRLocationCoordinate centre, double span) {
        // One span serves for both latitude and longitude. The map moves without animation; the
        // time played and the drained main queue afterwards let it finish its follow-up work
        // before a case captures it.
        map()->setVisibleRegionOfTypeExceptEdgePaddingAnimated(
            TRCoordinateRegionMakeWithCenterAndSpan(centre, span, span), TRCoordinateTypeReal, true,
            false);
        driver->advance(0.5);
        platform::RunLoop::drainMain();
    }
    // The answer keeps sqlite3's line end, so callers compare with "0\n" and not with "0".
    std::string storedScreenshots() {
        return shotQuery("SELECT count(*) FROM t_item WHERE type = 101");
    }
    // The sheet of code 78 (on a phone it lies over the window), with one
    // activity chosen; answers whether it closed.
    bool shareAndChoose(const std::shared_ptr<TRUserScreenshot>& shot, const std::string& type) {
        main->handleScreenShotOperationForItem(TRToolOperationShare, shot);
        std::shared_ptr<KSActivitySheetViewController> sheet;
        // The view gives out a raw controller pointer, and sharedResponder turns it into an owning
        // one. The sheet must stay alive after it leaves the window, because isClosed is still
        // asked of it then.
        for (const auto& view : window->subviews())
            if (auto* found = dynamic_cast<KSActivitySheetViewController*>(view->viewController()))
                sheet = std::static_pointer_cast<KSActivitySheetViewController>(
                    found->sharedResponder());
        if (!sheet)
            return false;
        // The sheet gets a second to come up before an activity is chosen in it.
        driver->advance(1);
        if (!sheet->chooseActivityOfType(type))
            return false;
        return waitFor([&] { return sheet->isClosed(); });
    }

    // The screenshot overlay chooseScreenshot opens, with its capture.
    std::shared_ptr<TRUserScreenshot> chooseScreenshot() {
        // Answers null when no overlay came up or it shows something else, so cases assert on the
        // result first. The item returned is the overlay's own object, not a copy.
        main->chooseScreenshot();
        driver->advance(1);
        auto overlay = main->infoController();
        if (!overlay || overlay->contentType() != TROnMapOverlayContentTypeScreenShot)
            return nullptr;
        return std::dynamic_pointer_cast<TRUserScreenshot>(overlay->item());
    }

    platform::DeviceDescription phone_;
};

// ---- Capture and saving ------------------------------------------------------------

// The picture shows what the map shows: a placemark in the middle, and the
// screen's background where no tiles are drawn (not black).
TEST_F(MainScreenScreenshotTest, TheCaptureIsTheMapsPictureAndItsRegionUnsaved) {
    start();
    // The map is centred on the very coordinate the placemark gets below, which puts the marker in
    // the middle of the picture.
    showRegion({46.95, 7.44}, 0.05);
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{46.95, 7.44}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle("Camp");
    // The placemark goes into the store before it goes onto the map: the wait below finds it on
    // the map by its itemID.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
    }));
    map()->addItemSelectedAnimated(place, false, false);
    // The icon is drawn on the global queue.
    ASSERT_TRUE(waitFor([&] { return map()->existsItemOfID(place->itemID()) != nullptr; }));
    // The condition never holds, so this runs the main queue for the full second and gives the
    // icon time to arrive.
    platform::RunLoop::runMainUntil([] { return false; }, 1);
    driver->advance(0.5);

    auto shot = chooseScreenshot();
    ASSERT_TRUE(shot);
    ASSERT_TRUE(shot->image());
    platform::View* container = map()->mapContainerView();
    const KSImage& image = *shot->image();
    EXPECT_EQ(image.width(), container->bounds().width);
    EXPECT_EQ(image.height(), container->bounds().height);
    // Pixels per point. A picture 390 points wide with 780 pixels gives 2, so a marker at x = 195
    // is looked for at pixel 390.
    const double scale = image.pixelWidth() / image.width();
    const platform::Point at =
        map()->convertCoordinateToPointToView(place->coordinate(), container);
    int marked = 0;
    // Samples a grid of 13 by 13 places, one point apart, around the marker: 169 pixels in all.
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
            const uint8_t* pixel =
                image.pixelAt(uint32_t((at.x + dx) * scale), uint32_t((at.y + dy) * scale));
            // The marker's dark drawing on its white disc, or its tint.
            marked += pixel[0] + pixel[1] + pixel[2] < 330 || pixel[2] > pixel[0] + 40;
        }
    // A pixel counts when its colours add up to less than 330 or its blue exceeds its red by more
    // than 40. A dark (60, 60, 60) adds up to 180 and counts; white adds up to 765 and does not.
    // More than 20 of the 169 must count, which a plain background would not give.
    EXPECT_GT(marked, 20);
    // A place 20 points from the left edge and halfway down, away from the marker, shows the bare
    // background. It has to be light and fully opaque; undrawn black or transparent pixels would
    // fail here.
    const uint8_t* corner =
        image.pixelAt(uint32_t(20 * scale), uint32_t(image.height() / 2 * scale));
    EXPECT_GT(corner[0], 200);
    EXPECT_GT(corner[1], 200);
    EXPECT_EQ(corner[3], 255);

    const TRLocationCoordinate centre =
        TRCoordinateRegionGetGeographicCenter(shot->recordBoundingRegion());
    EXPECT_NEAR(centre.latitude, 46.95, 0.02);
    EXPECT_NEAR(centre.longitude, 7.44, 0.02);
    EXPECT_EQ(shot->title().value_or(""), "Screenshot 1");
    EXPECT_FALSE(shot->subtitle().value_or("").empty());
    // An itemID of 0 marks an item that has not been stored; the saving case below expects another
    // value after the save.
    EXPECT_EQ(shot->itemID(), 0u);
    EXPECT_EQ(storedScreenshots(), "0\n");
}

// Closing and unknown codes store nothing; saving stores one item of type
// 101 in the working folder, tells the other screens without showing it,
// closes the overlay and opens the item's detail screen.
TEST_F(MainScreenScreenshotTest, OnlySavingStoresTheScreenshot) {
    start();
    auto shot = chooseScreenshot();
    ASSERT_TRUE(shot);
    int imports = 0;
    uint64_t postedCategory = 0;
    bool postedToShow = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer writes into local variables by reference, so it has to be removed before the
    // case ends.
    auto token =
        center.addObserver(TRItemImportNotification, nullptr, [&](const platform::Notification& n) {
            ++imports;
            if (auto it = n.userInfo.find(TRNotificationKeyCategoryID); it != n.userInfo.end())
                postedCategory = it->second.uint64Value();
            postedToShow = n.userInfo.count(TRNotificationKeyShowItems) > 0;
        });
    // Neither code may store the item or close the overlay, so the same capture can be used for
    // both rounds and for the cancel after them.
    for (int64_t code : {int64_t(75), int64_t(79)}) {
        main->handleScreenShotOperationForItem(code, shot);
        platform::RunLoop::drainMain();
        EXPECT_EQ(storedScreenshots(), "0\n") << code;
        EXPECT_TRUE(main->infoController()) << code;
    }
    // Saving without an item must leave the store as it was.
    main->handleScreenShotOperationForItem(TRToolOperationSave, nullptr);
    EXPECT_EQ(storedScreenshots(), "0\n");
    main->handleScreenShotOperationForItem(TRToolOperationCancel, shot);
    driver->advance(1);
    EXPECT_FALSE(main->infoController());
    EXPECT_EQ(storedScreenshots(), "0\n");
    EXPECT_EQ(imports, 0);

    // Cancelling closed the first overlay, so saving needs a new capture. It is still called
    // "Screenshot 1", as the first one never reached the store.
    shot = chooseScreenshot();
    ASSERT_TRUE(shot);
    main->handleScreenShotOperationForItem(TRToolOperationSave, shot);
    driver->advance(1);
    // Work still queued on the main queue, such as a late post, runs while the observer is there
    // to count it.
    platform::RunLoop::drainMain();
    center.removeObserver(token);
    ASSERT_NE(shot->itemID(), 0u);
    const uint64_t working = TRConfigurationsDAO::sharedDAO().workingCategory()->itemID();
    // Type, folder and name are checked in one line: with a working folder of ID 5 it would read
    // "101|5|Screenshot 1". A second stored row would add a line and fail the comparison.
    EXPECT_EQ(shotQuery("SELECT type, parent_id, name FROM t_item WHERE type = 101"),
              std::to_string(101) + "|" + std::to_string(working) + "|Screenshot 1\n");
    EXPECT_EQ(shotQuery("SELECT id FROM t_item WHERE type = 101"),
              std::to_string(shot->itemID()) + "\n");
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(postedCategory, working);
    EXPECT_FALSE(postedToShow);
    EXPECT_FALSE(main->infoController());
    auto detail =
        std::dynamic_pointer_cast<TRDetailInfoViewController>(navigation->topViewController());
    ASSERT_TRUE(detail);
    // Compares pointers: the detail screen must show the very object that was saved, not one read
    // again from the store.
    EXPECT_EQ(detail->item(), shot);
}

// A store that refuses the row leaves no item, posts nothing and keeps the
// overlay open for another try.
TEST_F(MainScreenScreenshotTest, AFailingSaveStoresAndPostsNothing) {
    start();
    // The trigger aborts inserts of type 101 and lets other rows through, so the failure hits the
    // screenshot's own row and nothing else.
    shotQuery("CREATE TRIGGER refuse_screenshots BEFORE INSERT ON t_item WHEN NEW.type = 101 "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto shot = chooseScreenshot();
    ASSERT_TRUE(shot);
    // Kept to show below that the same overlay is still open, not a new one in its place.
    auto overlay = main->infoController();
    int imports = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserver(TRItemImportNotification, nullptr,
                                    [&](const platform::Notification&) { ++imports; });
    main->handleScreenShotOperationForItem(TRToolOperationSave, shot);
    driver->advance(1);
    platform::RunLoop::drainMain();
    // Removed before the second try, whose successful save would otherwise be open to counting as
    // well.
    center.removeObserver(token);
    EXPECT_EQ(storedScreenshots(), "0\n");
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(main->infoController(), overlay);
    EXPECT_EQ(navigation->topViewController(), main);

    // Once the store takes rows again, saving the same capture works.
    shotQuery("DROP TRIGGER refuse_screenshots;");
    // Saves the same object without a new capture, so the failed try must have left it fit for
    // storing. The row's ID then has to match the one the object carries.
    main->handleScreenShotOperationForItem(TRToolOperationSave, shot);
    driver->advance(1);
    EXPECT_EQ(shotQuery("SELECT id FROM t_item WHERE type = 101"),
              std::to_string(shot->itemID()) + "\n");
    EXPECT_FALSE(main->infoController());
}

// ---- Sharing ----------------------------------------------------------------------

// The file the sheet hands to Documents is a JPEG named "screenshot.jpg"
// whose GPS position and destination are the centre of the map's region,
// without altitude; across the antimeridian the centre lies across it too.
TEST_F(MainScreenScreenshotTest, TheSharedJPEGCarriesTheRegionsCentreAcrossTheAntimeridian) {
    start();
    // A span of 6 degrees around 179 runs from 176 to 182, which is written as -178. The region's
    // southwest longitude is then greater than its northeast one, and that is how the crossing is
    // recognised below.
    struct Case {
        const char* name;
        TRLocationCoordinate centre;
        double span;
        bool crossesAntimeridian;
    } cases[] = {
        {"Bern", {46.95, 7.44}, 0.05, false},
        {"Fiji", {-16.5, 179.0}, 6, true},
    };
    const std::string documents = platform::paths::documents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showRegion(c.centre, c.span);
        auto shot = chooseScreenshot();
        ASSERT_TRUE(shot);
        const TRCoordinateRegion region = shot->recordBoundingRegion();
        EXPECT_EQ(region.southwest.longitude > region.northeast.longitude, c.crossesAntimeridian);
        // Without this the second round would find the first round's file at once and read the
        // wrong position.
        std::filesystem::remove(documents + "/screenshot.jpg");
        ASSERT_TRUE(shareAndChoose(shot, KSActivityTypeExportToDocumentDir));
        ASSERT_TRUE(
            waitFor([&] { return std::filesystem::exists(documents + "/screenshot.jpg"); }));
        const ShotGPS gps = shotExifGPS(documents + "/screenshot.jpg");
        EXPECT_EQ(gps.fileType, "JPEG");
        // The tolerance grows with the span: 0.005 degrees for the first case, 0.6 for the second.
        // A plain mean of 176 and -178 would be -1, far outside it.
        EXPECT_NEAR(gps.latitude, c.centre.latitude, c.span / 10);
        EXPECT_NEAR(gps.longitude, c.centre.longitude, c.span / 10);
        EXPECT_EQ(gps.destLatitude, gps.latitude);
        EXPECT_EQ(gps.destLongitude, gps.longitude);
        // exiftool's sign for a missing tag: no altitude may be written, not even zero.
        EXPECT_EQ(gps.altitude, "-");
    }
}

// The camera roll of the folder photo library receives the picture.
TEST_F(MainScreenScreenshotTest, SavingToTheCameraRollPutsThePictureInTheLibrary) {
    start();
    const std::string root = tervio::test::testHome() + "/Photos";
    std::filesystem::create_directories(root);
    // The library must be in place before the sheet's activity asks for it; TearDown takes it out
    // again.
    platform::photos::PhotoLibrary::setShared(
        std::make_shared<platform::photos::FolderPhotoLibrary>(root));
    auto shot = chooseScreenshot();
    ASSERT_TRUE(shot);
    ASSERT_TRUE(shareAndChoose(shot, KSActivityTypeSaveToCameraRoll));
    const std::string roll =
        root + "/" + platform::photos::FolderPhotoLibrary::cameraRollFolderName;
    // Polled while the picture is being written, so a folder that does not exist yet simply means
    // not yet. The error_code overloads report that without throwing.
    auto hasPicture = [&] {
        std::error_code ec;
        if (!std::filesystem::is_directory(roll, ec))
            return false;
        for (const auto& entry : std::filesystem::directory_iterator(roll, ec))
            if (entry.path().extension() == ".png" || entry.path().extension() == ".jpg")
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(hasPicture));
}

// On a tablet the sheet is a popover pointing at the overlay's share button.
TEST_F(MainScreenScreenshotTest, OnATabletTheSheetPointsAtTheShareButton) {
    start(true);
    auto shot = chooseScreenshot();
    ASSERT_TRUE(shot);
    auto button = main->infoController()->toolViewOfID(TRToolOperationShare);
    ASSERT_TRUE(button);
    main->handleScreenShotOperationForItem(TRToolOperationShare, shot);
    driver->advance(1);
    // On a tablet the navigation presents the sheet, so it is fetched from there and not searched
    // for among the window's subviews as shareAndChoose does.
    auto sheet = std::dynamic_pointer_cast<KSActivitySheetViewController>(
        navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    auto* popover = sheet->popoverPresentationController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->sourceView(), main->view().get());
    // The button's bounds are in its own coordinates. They are converted to the main view's, the
    // same view the popover names as its source, so the two rectangles can be compared.
    const platform::Rect expected = button->convertRectToView(button->bounds(), main->view().get());
    EXPECT_EQ(popover->sourceRect().x, expected.x);
    EXPECT_EQ(popover->sourceRect().y, expected.y);
    EXPECT_EQ(popover->sourceRect().width, expected.width);
    sheet->cancelSheet();
    driver->advance(1);
    EXPECT_EQ(shotQuery("SELECT count(*) FROM t_item WHERE type = 101"), "0\n");
}

// The mail goes to the share addresses when there are any, else to nobody,
// and carries the picture as "screenshot.jpg".
TEST_F(MainScreenScreenshotTest, TheMailHasTheShareAddressesOrNoRecipients) {
    start();
    platform::MailComposeViewController::setCanSendMailForTesting(true);
    // A missing list and an empty one are different stored values, yet both must lead to a mail
    // without recipients.
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> addresses;
        std::vector<std::string> recipients;
    } cases[] = {
        {"no list", std::nullopt, {}},
        {"empty list", std::vector<std::string>{}, {}},
        {"two addresses",
         std::vector<std::string>{"a@example.org", "b@example.org"},
         {"a@example.org", "b@example.org"}},
    };
    // One capture serves all three rounds, as sharing neither stores it nor uses it up.
    auto shot = chooseScreenshot();
    ASSERT_TRUE(shot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRSettingsDAO::sharedDAO().setMailShareAddresses(c.addresses);
        ASSERT_TRUE(shareAndChoose(shot, KSActivityTypeMail));
        std::shared_ptr<platform::MailComposeViewController> mail;
        ASSERT_TRUE(waitFor([&] {
            mail = std::dynamic_pointer_cast<platform::MailComposeViewController>(
                navigation->presentedViewController());
            return mail != nullptr;
        }));
        EXPECT_EQ(mail->toRecipients(), c.recipients);
        EXPECT_EQ(mail->subject(), "Shared Map Items");
        EXPECT_TRUE(mail->isBodyHTML());
        EXPECT_EQ(mail->messageBody(), "");
        ASSERT_EQ(mail->attachments().size(), 1u);
        EXPECT_EQ(mail->attachments()[0].fileName, "screenshot.jpg");
        EXPECT_EQ(mail->attachments()[0].mimeType, "image/jpeg");
        // Makes sure the bytes read next exist. 0xFF 0xD8 is the marker that opens a JPEG, so the
        // content is checked as well as the name and type.
        ASSERT_GT(mail->attachments()[0].data.size(), 3u);
        EXPECT_EQ(mail->attachments()[0].data[0], 0xFF);
        EXPECT_EQ(mail->attachments()[0].data[1], 0xD8);
        driver->advance(1); // the presentation has played
        // The round waits until the mail screen has gone. Otherwise the next one would find the
        // old mail still presented and check its recipients.
        mail->finishWithResult(platform::MailComposeResult::Cancelled);
        ASSERT_TRUE(waitFor([&] { return !navigation->presentedViewController(); }));
    }
}

} // namespace
