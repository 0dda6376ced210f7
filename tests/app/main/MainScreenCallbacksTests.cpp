// The main screen's answers to the camera, the media browser, the measuring
// panel, the rotate editor, the mode header and the mail composer, over a
// real store; the photos' GPS records as exiftool reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TRMainViewController.h"
#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "detail/input/TRInputSnapPanelViewControllers.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/temp/TRTemporaryLocationManager.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TROnMapRotateEditor.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "ui/MailComposer.h"
#include "ui/Window.h"
#include "uikit/navigation/TRCameraPickerViewController.h"
#include "uikit/shadow/KSShadowMenu.h"

namespace {

using tervio::test::runCommand;
using tervio::test::shellQuoted;

// The tests act as the camera, media browser, panels and mail composer: they call the main
// screen's delegate methods, or finish the real camera picker, and then look at the outcome from
// outside. Outcomes are read from the database through the sqlite3 command, from the written JPEG
// through exiftool, from the map object and from the visible alerts. A test calls start() first;
// then settle() plays out queued work and animations, while waitFor() is used where saving
// finishes at a time the test does not control. The store file, the shared locator and the photo
// library outlive a single step, so cases in a loop undo their triggers, alerts and modes before
// the next one runs. The coordinate here is the centre the fixture saves as the map region and
// from which most test positions are offset.
const TRLocationCoordinate kCbkCentre{46.95, 7.44};

// Looks the expected wording up by key, so the assertions hold in whatever language the bundle
// serves.
std::string cbkText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Reads the database file from a separate process, so it sees what was committed and not what an
// object holds in memory. The output is the shell's raw text: columns joined by "|" and a newline
// after each row, which is why expectations look like "0\n" or "46.96|7.45\n".
std::string cbkQuery(const std::string& sql) {
    return runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                      shellQuoted(sql))
        .output;
}

// The GPS tags exiftool finds in the file ("-" for a missing one), numbers
// as written (-n): the speed in km/h as the record keeps it.
std::map<std::string, std::string> cbkExifGPS(const std::string& path) {
    // The order matters: exiftool's -T prints one tab-separated row in the order the tags were
    // asked for, and the loop below gives the fields their names by position.
    static const std::vector<std::string> tags = {"GPSLatitude", "GPSLongitude", "GPSAltitude",
                                                  "GPSSpeed",    "GPSTrack",     "GPSImgDirection"};
    std::string command = "exiftool -n -T";
    for (const auto& tag : tags)
        command += " -" + tag;
    std::istringstream in(runCommand(command + " " + shellQuoted(path)).output);
    std::map<std::string, std::string> found;
    for (size_t i = 0; i < tags.size(); ++i) {
        std::string value;
        // The first five fields end at a tab and the last one at the newline. When exiftool
        // printed nothing the value stays empty, which differs from the "-" of a missing tag, so a
        // failed run cannot pass for a photo without GPS tags.
        std::getline(in, value, i + 1 < tags.size() ? '\t' : '\n');
        found[tags[i]] = value;
    }
    return found;
}

// A missing value becomes NaN, and EXPECT_NEAR fails on NaN whatever the tolerance, so callers
// need no separate check that the tag is there. std::stod stops at the first character that is not
// part of the number, so the newline ending a cbkQuery() result does no harm.
double cbkNumber(const std::string& text) {
    return text.empty() || text == "-" ? NAN : std::stod(text);
}

// Adds to the main screen fixture a real store, a scripted compass for the temporary locator and a
// camera that reports itself available and authorized. The store, the saved region and the locator
// are set up before start() is called by each test.
class MainScreenCallbacksTest : public MainScreenTest {
protected:
    void SetUp() override {
        MainScreenTest::SetUp();
        // The store comes before the settings line and before any test body, since placemarks,
        // triggers and the cbkQuery() path all rely on it.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(nullptr));
        TRSettingsDAO::sharedDAO().setMapRegion(
            TRCoordinateRegionMakeWithCenterAndSpan(kCbkCentre, 0.02, 0.02));
        compass = TRScriptedLocationSource::create();
        // The maker captures a local copy of the pointer rather than the fixture itself. Both
        // share one source, so a reading sent through compass reaches the locator that asked the
        // maker for it.
        auto held = compass;
        TRTemporaryLocationManager::setLocationSourceMaker([held] { return held; });
        TRTemporaryLocationManagerLocating::registerForScreens();
        TRMainViewController::resetLocationThinningForTesting();
        // Both switches are static, not part of the fixture, so TearDown() has to put them back or
        // the next test would start with a working camera.
        TRSystemCamera::setCameraSourceAvailableForTesting(true);
        TRSystemCamera::setVideoAuthorizationStatusForTesting(TRCameraAuthorizationAuthorized);
        // Remembered after the base set-up and put back as the very last step of TearDown(), so
        // that a device chosen during the test does not carry over.
        phone_ = platform::currentDevice();
    }
    void TearDown() override {
        // Locating is stopped while its source maker is still in place; only then is the maker
        // cleared.
        TRTemporaryLocationManager::stopTempManager();
        TRTemporaryLocationManager::setLocationSourceMaker(nullptr);
        TRSystemCamera::setCameraSourceAvailableForTesting(false);
        TRSystemCamera::setVideoAuthorizationStatusForTesting(TRCameraAuthorizationNotDetermined);
        MainScreenTest::TearDown();
        platform::setCurrentDevice(phone_);
    }
    // Hides the base start() and moves the driver on by 1, so that tests begin with the opening of
    // the screen played out.
    void start(bool tablet = false) {
        MainScreenTest::start(tablet);
        driver->advance(1);
    }
    // Alternates draining the main loop with a small step of time, ten times over, 0.5 in all. One
    // long step would not do the same: work that a step puts on the loop is drained in the next
    // round, and may itself need a further step.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            platform::RunLoop::drainMain();
            driver->advance(0.05);
        }
    }
    static std::shared_ptr<KSImage> photo() {
        // Four bytes per pixel, 64 * 48 * 4 = 12288 of them, all 150. The alpha setting on the
        // next line marks the fourth byte as padding, so the 150 there is not taken for partial
        // transparency.
        auto image = std::make_shared<KSImage>(64, 48, std::vector<uint8_t>(64 * 48 * 4, 150));
        image->setAlphaInfo(KSImageAlphaNoneSkipLast);
        return image;
    }
    static platform::Bytes jpegBytes() {
        return *KSImageCodecEncodeJPEG(*photo(), {}, 0.9f, false);
    }

    // The camera opened from the main screen, a compass reading given to the
    // temporary locator.
    std::shared_ptr<TRCameraPickerViewController> openCamera(std::optional<double> heading) {
        // The arguments follow the labels in the method's name: controls on, no editing, not photo
        // only, temporary locating on, main as delegate, no completion. Videos need the "photo
        // only" flag off, and a heading can reach the photo only with temporary locating on.
        main->presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
            true, false, false, true, main, nullptr);
        driver->advance(1);
        // The picker may hang on the main controller or on the navigation controller around it, so
        // the second is asked when the first presents nothing.
        auto picker = std::dynamic_pointer_cast<TRCameraPickerViewController>(
            main->presentedViewController() ? main->presentedViewController()
                                            : navigation->presentedViewController());
        // The method returns a value, so it cannot use ASSERT. It records the failure and returns
        // null, and callers test the pointer before using it.
        EXPECT_TRUE(picker);
        // This asks whether a heading was given, not whether it is nonzero: 0.0 is sent as a
        // reading, std::nullopt sends none.
        if (picker && heading) {
            TRLocationHeading reading;
            // True and magnetic heading get the same number, so the expected direction does not
            // depend on which of them the photo uses.
            reading.trueHeading = *heading;
            reading.magneticHeading = *heading;
            reading.headingAccuracy = 5;
            compass->sendHeading(reading);
            driver->advance(0.1);
        }
        return picker;
    }
    // Only hands the bytes to the picker and returns; saving may still be going on. Callers wait
    // for the import post or for the failure alert.
    void takePhoto(const platform::Bytes& encoded, std::optional<double> heading) {
        if (auto picker = openCamera(heading))
            picker->finishWithPhoto(encoded, platform::Dictionary{});
    }
    // The placemark a photo became (announced by the import post) and the
    // file of its media in the store.
    struct Stored {
        std::shared_ptr<TRUserPlacemark> placemark;
        // Left empty when no import was announced.
        std::string file;
    };
    Stored takePhotoAndWait(std::optional<double> heading) {
        return storedAfter([&] { takePhoto(jpegBytes(), heading); });
    }
    // Runs an action that should store one photo or video and returns what came of it. The
    // observer exists before the action starts, so even an immediate post is seen, and imported is
    // declared before the observer that writes to it by reference, so it outlives it.
    Stored storedAfter(const std::function<void()>& action) {
        std::shared_ptr<TRUserPlacemark> imported;
        MainScreenPostObserver posts(
            {TRItemImportNotification}, [&](const platform::Notification& n) {
                // The post may name several items; those that are not placemarks are skipped, and
                // the last placemark wins.
                for (const auto& item : TRNotificationItems(n, TRNotificationKeyTopItemIDs))
                    if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item))
                        imported = place;
            });
        action();
        EXPECT_TRUE(waitFor([&] { return imported != nullptr; }));
        Stored stored{imported, {}};
        // The failed wait is already recorded. Returning here keeps the lookup below from
        // following a null placemark.
        if (!imported)
            return stored;
        // The file is found in two steps: the item's id gives the id of its media, and the
        // directory manager turns that into a path.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            stored.file =
                dao.dirManager()->imageFilePathOfID(dao.mediaIDOfItemID(imported->itemID()));
        });
        // The import post can come before the busy screen is gone, so that is a separate wait.
        // Without it the next openCamera() of a loop could meet a screen that is still busy.
        EXPECT_TRUE(waitFor([&] { return !main->isShowingBusyScreen(); }));
        // The camera's dismissal plays to its end.
        settle();
        return stored;
    }
    // Returns the same object that was given to add(), so tests can query the store by its
    // itemID() and also change it in memory without the store knowing.
    std::shared_ptr<TRUserPlacemark> storedPlace(TRLocationCoordinate at) {
        auto place = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal, 0);
        place->setTitle("Stored");
        add(place);
        return place;
    }
    // Counts exact matches, so a test asking for 1 fails both when the alert is missing and when
    // it is shown twice.
    int alertsWithMessage(const std::string& message) {
        int n = 0;
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            n += alert->alertMessage() == message;
        return n;
    }

    // The same object the source maker hands to the temporary locator.
    std::shared_ptr<TRScriptedLocationSource> compass;
    platform::DeviceDescription phone_;
};

} // namespace

// ---- Camera --------------------------------------------------------------------------

// With the position marker off the photo lies at the map's centre, and
// neither the store nor the GPS record get an altitude, a speed or a course.
TEST_F(MainScreenCallbacksTest, PhotoWithTheMarkerOffLiesAtTheMapCentre) {
    start();
    // Accepts either no marker at all or one that is off; with a marker that is on, the photo
    // would not have to lie at the map's centre.
    ASSERT_FALSE(map().currentUserPositionAnnotation() &&
                 map().currentUserPositionAnnotation()->isOn());
    // Taken before the camera opens, and converted to real coordinates because the map may report
    // its centre in another type, while the row and the GPS record are compared as real ones.
    const TRCoordinate2D centre =
        TRCoordinate2DConvertToType(map().centerCoordinateWithType(), TRCoordinateTypeReal);
    Stored stored = takePhotoAndWait(std::nullopt);
    ASSERT_TRUE(stored.placemark);
    EXPECT_TRUE(map().existsItemOfID(stored.placemark->itemID()));
    // "altitude IS NULL" makes the shell print 1 or 0. A bare NULL column would print as nothing
    // and could not be read by sscanf; here the row looks like "46.95|7.44|1".
    const std::string row = cbkQuery(
        KSFormat("SELECT latitude, longitude, altitude IS NULL FROM t_place WHERE item_id = %llu",
                 stored.placemark->itemID()));
    double latitude = NAN, longitude = NAN;
    int noAltitude = 0;
    // All three fields must be read; otherwise the row is printed and the test stops before
    // comparing values left at NaN.
    ASSERT_EQ(std::sscanf(row.c_str(), "%lf|%lf|%d", &latitude, &longitude, &noAltitude), 3) << row;
    EXPECT_NEAR(latitude, centre.latlng.latitude, 1e-6);
    EXPECT_NEAR(longitude, centre.latlng.longitude, 1e-6);
    EXPECT_EQ(noAltitude, 1);
    ASSERT_TRUE(KSFileExistAtPath(stored.file));
    auto gps = cbkExifGPS(stored.file);
    EXPECT_NEAR(cbkNumber(gps["GPSLatitude"]), centre.latlng.latitude, 1e-6);
    EXPECT_NEAR(cbkNumber(gps["GPSLongitude"]), centre.latlng.longitude, 1e-6);
    // The image direction is missing too, because openCamera() was given no heading.
    for (const char* tag : {"GPSAltitude", "GPSSpeed", "GPSTrack", "GPSImgDirection"})
        EXPECT_EQ(gps[tag], "-") << tag;
}

// Speed and course reach the record only from a fix above 5 m/s that is
// less than a minute old.
TEST_F(MainScreenCallbacksTest, PhotoCarriesMotionOnlyFromARecentFastFix) {
    start();
    map().setUserLocatingMode(2);
    settle();
    struct Case {
        const char* name;
        double speed;
        double age;
        bool withMotion;
    } cases[] = {
        {"6 m/s, 10 s old", 6, 10, true},
        {"4 m/s, 10 s old", 4, 10, false},
        {"6 m/s, 70 s old", 6, 70, false},
    };
    // Each failing case breaks just one condition: 4 m/s is too slow though recent, 70 s is too
    // old though fast. The good case runs first, so motion left over from its fix would show up in
    // the later photos.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRLocationFix fix;
        fix.coordinate = kCbkCentre;
        fix.horizontalAccuracy = 10;
        fix.speed = c.speed;
        fix.course = 135;
        // The age is counted back from the present wall time, so 70 puts the fix outside the
        // minute and 10 well inside it.
        fix.timestamp = platform::wallSeconds() - c.age;
        // This goes through the main screen's location source; the compass of the fixture feeds
        // only the temporary locator.
        source().sendLocation(fix);
        settle();
        Stored stored = takePhotoAndWait(std::nullopt);
        ASSERT_TRUE(KSFileExistAtPath(stored.file));
        auto gps = cbkExifGPS(stored.file);
        if (c.withMotion) {
            // The fix is in m/s and the record in km/h: 6 * 3.6 = 21.6. The literal 6 fits because
            // the one case with motion has that speed.
            EXPECT_NEAR(cbkNumber(gps["GPSSpeed"]), 6 * 3.6, 1e-3);
            EXPECT_NEAR(cbkNumber(gps["GPSTrack"]), 135, 1e-6);
        } else {
            EXPECT_EQ(gps["GPSSpeed"], "-");
            EXPECT_EQ(gps["GPSTrack"], "-");
        }
    }
}

// A marker that is on without a fix has no position: the photo's record
// carries only the compass heading, never the invalid position (which
// other programs read as 180 S 180 W).
TEST_F(MainScreenCallbacksTest, PhotoWithoutAFixCarriesOnlyTheHeading) {
    start();
    map().setUserLocatingMode(2);
    TRLocationFix fix;
    fix.coordinate = kCbkCentre;
    fix.horizontalAccuracy = 10;
    fix.timestamp = platform::wallSeconds();
    // Hands a valid fix straight to the main screen so that the marker exists; its position is
    // then taken away below.
    main->locationManagerDidUpdateNewLocation(fix);
    settle();
    auto marker = map().currentUserPositionAnnotation();
    ASSERT_TRUE(marker);
    // On, but without a position (as before its first fix).
    marker->setStatus(1);
    // Coordinate and type are made invalid together, so the record does not pair an invalid
    // position with a valid type.
    marker->pureSetRecordCoordinateRecordType(TRLocationCoordinateInvalid, TRCoordinateTypeInvalid);
    // Guards the premise: with a valid position left in the marker, the missing latitude and
    // longitude below would prove nothing.
    ASSERT_FALSE(TRLocationCoordinateIsValid(marker->recordCoordinate2D().latlng));
    // A heading of 0 is north, as good as any other.
    for (double heading : {90.0, 0.0}) {
        SCOPED_TRACE(heading);
        Stored stored = takePhotoAndWait(heading);
        ASSERT_TRUE(KSFileExistAtPath(stored.file));
        auto gps = cbkExifGPS(stored.file);
        EXPECT_EQ(gps["GPSLatitude"], "-");
        EXPECT_EQ(gps["GPSLongitude"], "-");
        // A tag of 0 reads as the number 0, while a missing one reads as NaN and fails, so the
        // second case tells north from no heading at all.
        EXPECT_NEAR(cbkNumber(gps["GPSImgDirection"]), heading, 1e-6);
    }
}

// A picture that cannot be read, and one whose JPEG has no file to go to
// (a file stands where the camera's temporary folder goes), end in the
// failure alert with the busy screen gone and nothing stored.
TEST_F(MainScreenCallbacksTest, PhotoThatCannotBeSavedIsReported) {
    start();
    const std::string blocked =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.camera");
    struct Case {
        const char* name;
        platform::Bytes encoded;
        bool blockFolder;
    } cases[] = {
        {"unreadable picture", platform::Bytes{'n', 'o', 't', ' ', 'j', 'p', 'g'}, false},
        {"no file for the JPEG", jpegBytes(), true},
    };
    // Kept as the shell's text, newline included, and compared as text with the later count.
    const std::string before = cbkQuery("SELECT count(*) FROM t_place");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever stands at that path, folder or file, so each case starts from the same
        // state.
        std::filesystem::remove_all(blocked);
        if (c.blockFolder) {
            // The parent folder has to exist, or the stream below could not create the blocking
            // file.
            std::filesystem::create_directories(platform::paths::temporary());
            // The unnamed stream is closed at the end of the statement, so the file is on disk
            // before the photo is taken.
            std::ofstream(blocked) << "a file where the folder goes";
        }
        takePhoto(c.encoded, std::nullopt);
        const std::string failed = cbkText("Camera_Take_Photo_Save_Failed");
        EXPECT_TRUE(waitFor([&] { return alertsWithMessage(failed) == 1; }));
        EXPECT_TRUE(waitFor([&] { return !main->isShowingBusyScreen(); }));
        EXPECT_EQ(cbkQuery("SELECT count(*) FROM t_place"), before);
        // An alert left open would satisfy the next case's wait at once, or make its count 2.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        settle();
    }
    // The blocking file must not stay behind, or the camera's folder could not be made there
    // later.
    std::filesystem::remove_all(blocked);
}

// The JPEG written for the store is never left in the temporary folder: it
// moves into the store, or goes when the store refuses the placemark (before
// or after taking in its file), which is then reported, not put on the map
// and not announced. A refused video stays where the camera left it.
TEST_F(MainScreenCallbacksTest, PhotoLeavesNoTemporaryFileAndARefusedOneIsNotShown) {
    start();
    const std::string folder =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.camera");
    // Lists what is in the camera's temporary folder. With the error_code overload a folder that
    // does not exist gives an empty list instead of an exception, and both count as nothing left.
    auto filesLeft = [&] {
        std::vector<std::string> names;
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
            names.push_back(entry.path().filename().string());
        return names;
    };
    // An accepted photo comes first: its file is in the store and the folder is empty, which is
    // the state the refused ones are compared with.
    Stored stored = takePhotoAndWait(std::nullopt);
    ASSERT_TRUE(stored.placemark);
    EXPECT_TRUE(KSFileExistAtPath(stored.file));
    EXPECT_EQ(filesLeft(), std::vector<std::string>{});

    const std::string movie = tervio::test::writeFileMakingFolders(
        platform::paths::join(tervio::test::testHome(), "clips/clip.mov"), "movie bytes");
    struct Case {
        const char* name;
        // This text is pasted into CREATE TRIGGER. Refusing the insert into t_place stops the
        // placemark itself; refusing the update of image_id lets saving go further, until the item
        // is given its media.
        const char* refusal; // the trigger's event
        bool video;
    } cases[] = {
        {"placemark refused", "BEFORE INSERT ON t_place", false},
        {"media refused after its file moved", "BEFORE UPDATE OF image_id ON t_item", false},
        {"video refused after its file moved", "BEFORE UPDATE OF image_id ON t_item", true},
    };
    // The baselines for rows and map items are taken after the accepted photo, and the observer
    // below starts after it as well, so imports must stay 0 through all cases.
    const std::string before = cbkQuery("SELECT count(*) FROM t_place");
    const uint64_t shown = map().myMapItemCount();
    int imports = 0;
    MainScreenPostObserver posts({TRItemImportNotification},
                                 [&](const platform::Notification&) { ++imports; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
            // RAISE(ABORT) undoes only the statement that fired the trigger and leaves earlier
            // ones of the same transaction standing. The row count checked below therefore shows
            // whether a placemark inserted before the refusal was taken back too.
            ASSERT_TRUE(dao.sqliteDB()->executeUpdate(
                std::string("CREATE TRIGGER refuse_camera ") + c.refusal +
                " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        });
        if (c.video) {
            // finishWithMovie() answers true even though the store will refuse the video; the
            // refusal shows only in the alert that follows.
            if (auto picker = openCamera(std::nullopt))
                EXPECT_TRUE(picker->finishWithMovie(movie));
        } else {
            takePhoto(jpegBytes(), std::nullopt);
        }
        EXPECT_TRUE(waitFor(
            [&] { return alertsWithMessage(cbkText("Camera_Take_Photo_Save_Failed")) == 1; }));
        EXPECT_TRUE(waitFor([&] { return !main->isShowingBusyScreen(); }));
        settle();
        // Dropped before the next case, which creates a trigger of the same name.
        TRUserDataDAO::accessWithBlock([](TRUserDataDAO& dao) {
            ASSERT_TRUE(dao.sqliteDB()->executeUpdate("DROP TRIGGER refuse_camera"));
        });
        EXPECT_EQ(cbkQuery("SELECT count(*) FROM t_place"), before);
        EXPECT_EQ(map().myMapItemCount(), shown);
        EXPECT_EQ(imports, 0);
        EXPECT_EQ(filesLeft(), std::vector<std::string>{});
        // In the photo cases the movie is merely untouched. The video case is the one that counts:
        // its file must be at the old path after the refusal.
        EXPECT_TRUE(KSFileExistAtPath(movie));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        settle();
    }
}

// A video becomes a placemark titled with the date and the video word; its
// file moves into the store.
TEST_F(MainScreenCallbacksTest, VideoBecomesATitledPlacemark) {
    start();
    const std::string movie = tervio::test::writeFileMakingFolders(
        platform::paths::join(tervio::test::testHome(), "clips/clip.mov"), "movie bytes");
    // Goes through the same wait as photos, so the video too must be announced by an import post.
    Stored stored = storedAfter([&] {
        if (auto picker = openCamera(std::nullopt))
            EXPECT_TRUE(picker->finishWithMovie(movie));
    });
    ASSERT_TRUE(stored.placemark);
    const std::string suffix = " - " + cbkText("Placemark_TT_Video");
    const std::string title = stored.placemark->title().value_or("");
    // Strictly longer, so something must stand before the suffix. It also keeps the subtraction in
    // the next line from wrapping below zero.
    ASSERT_GT(title.size(), suffix.size());
    EXPECT_EQ(title.substr(title.size() - suffix.size()), suffix);
    // An accepted video leaves the camera's path, unlike a refused one.
    EXPECT_FALSE(KSFileExistAtPath(movie));
    EXPECT_TRUE(map().existsItemOfID(stored.placemark->itemID()));
}

// ---- Media browser ----------------------------------------------------------------

// Deleting answers NO for media of no stored item (no id, or an id the
// store does not hold) and posts nothing; a stored placemark's media goes
// with its item.
TEST_F(MainScreenCallbacksTest, DeletingMediaNeedsAStoredItem) {
    start();
    auto place = storedPlace(kCbkCentre);
    int deletions = 0;
    MainScreenPostObserver posts({TRItemDeleteNotification},
                                 [&](const platform::Notification&) { ++deletions; });
    struct Case {
        const char* name;
        uint64_t dataID;
        bool answer;
    } cases[] = {
        {"no id", 0, false},
        {"id of nothing stored", place->itemID() + 1000, false},
        {"stored placemark", place->itemID(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto media = std::make_shared<KSMediaItem>();
        media->setDataID(c.dataID);
        // The browser argument is null, so the answer has to come from the media alone.
        EXPECT_EQ(main->mediaVCClickDeleteForMedia(nullptr, media), c.answer);
        settle();
        // The counter runs across all cases, so this holds only while the stored placemark is the
        // last of them: 0, 0, then 1.
        EXPECT_EQ(deletions, c.answer ? 1 : 0);
    }
    EXPECT_EQ(cbkQuery(KSFormat("SELECT count(*) FROM t_item WHERE id = %llu", place->itemID())),
              "0\n");
}

// Showing a stored item's media pans the map to it and selects the item.
TEST_F(MainScreenCallbacksTest, ShowingMediaOnTheMapSelectsItsItem) {
    start();
    // Half a degree off, while the saved region spans 0.02 degrees, so the place starts far
    // outside the view and the centre check below can pass only if the map moved.
    const TRLocationCoordinate away{kCbkCentre.latitude + 0.5, kCbkCentre.longitude + 0.5};
    auto place = storedPlace(away);
    // Added to the map unselected and without animation, so the selection found later was made by
    // the call under test.
    map().addItemSelectedAnimated(place, false, false);
    auto media = std::make_shared<KSMediaItem>();
    // The data id ties the media to the stored item.
    media->setDataID(place->itemID());
    media->setCoordinate(KSMediaCoordinate{away.latitude, away.longitude});
    EXPECT_TRUE(main->mediaVCClickShowOnMapForMedia(nullptr, media));
    settle();
    auto selected = map().allSelectedItems();
    ASSERT_TRUE(selected && selected->size() == 1u);
    EXPECT_EQ(selected->front()->itemID(), place->itemID());
    const TRLocationCoordinate centre = map().centerCoordinate();
    EXPECT_NEAR(centre.latitude, away.latitude, 1e-3);
    EXPECT_NEAR(centre.longitude, away.longitude, 1e-3);
}

// An album photo belongs to no stored item: its pin among the album's pins
// on the map is found by the photo's identifier and selected.
TEST_F(MainScreenCallbacksTest, ShowingAnAlbumPhotoSelectsItsPin) {
    start();
    auto library = std::make_shared<platform::photos::FolderPhotoLibrary>();
    // The shared library is static state; it is reset at the end of the test.
    platform::photos::PhotoLibrary::setShared(library);
    const TRLocationCoordinate away{kCbkCentre.latitude + 0.3, kCbkCentre.longitude - 0.2};
    std::vector<std::shared_ptr<KSMediaItem>> medias;
    // Both photos get the same coordinate below, so position cannot tell their pins apart and only
    // the identifier can.
    for (const char* name : {"IMG_1.JPG", "IMG_2.JPG"}) {
        const std::string picture = platform::paths::join(tervio::test::testHome(), name);
        const platform::Bytes jpeg = jpegBytes();
        // The unnamed stream is flushed and closed at the end of this statement, before the
        // library is given the path.
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        platform::photos::PhotoSidecar sidecar;
        sidecar.mediaType = platform::photos::AssetMediaTypeImage;
        sidecar.location = platform::photos::Coordinate{away.latitude, away.longitude};
        KSError error;
        auto asset = library->addAssetToAlbum("Trips", picture, sidecar, std::nullopt, &error);
        ASSERT_TRUE(asset) << error.description();
        medias.push_back(KSMediaItem::mediaWithAsset(asset));
    }
    TRMapItemArray pins;
    for (const auto& media : medias)
        pins.push_back(std::make_shared<TRMapAssetPhotoAnnotation>(*media));
    map().addItemsSelectedAnimated(pins, false, false);
    // The last photo is used, so selecting simply the first pin would fail the identifier check.
    auto shown = medias.back();
    // No stored item stands behind the photo, so it cannot be found by item id.
    ASSERT_EQ(shown->dataID(), 0u);
    ASSERT_TRUE(platform::photos::CoordinateIsValid(shown->coordinate()));
    EXPECT_TRUE(main->mediaVCClickShowOnMapForMedia(nullptr, shown));
    settle();
    auto selected = map().allSelectedItems();
    ASSERT_TRUE(selected && selected->size() == 1u);
    auto pin = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(selected->front());
    ASSERT_TRUE(pin && pin->mediaAsset());
    EXPECT_EQ(pin->mediaAsset()->localIdentifier, shown->originalAsset()->localIdentifier);
    EXPECT_NEAR(map().centerCoordinate().latitude, away.latitude, 1e-3);
    platform::photos::PhotoLibrary::setShared(nullptr);
}

// Saving an album photo stores it where the photo was taken, selects it and
// takes the album's pin of it off the map; a photo whose file is gone is
// reported and its pin stays.
TEST_F(MainScreenCallbacksTest, SavingAnAlbumPhotoStoresItInPlaceOfItsPin) {
    start();
    auto library = std::make_shared<platform::photos::FolderPhotoLibrary>();
    platform::photos::PhotoLibrary::setShared(library);
    struct Case {
        const char* name;
        bool fileGone;
    } cases[] = {{"photo in the library", false}, {"photo file gone", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = platform::paths::join(tervio::test::testHome(), "IMG_1.JPG");
        const platform::Bytes jpeg = jpegBytes();
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        platform::photos::PhotoSidecar sidecar;
        sidecar.mediaType = platform::photos::AssetMediaTypeImage;
        // About 0.01 degrees off the map's centre in both directions, so a placemark stored at the
        // centre instead would be noticed.
        sidecar.location = platform::photos::Coordinate{46.96, 7.45};
        sidecar.creationDate = 1700000000;
        KSError error;
        auto asset = library->addAssetToAlbum("Trips", picture, sidecar, std::nullopt, &error);
        ASSERT_TRUE(asset) << error.description();
        auto media = KSMediaItem::mediaWithAsset(asset);
        // Leaves exactly one album pin for the case, which the count of 1 below confirms and the
        // later checks build on.
        map().removeAllAlbumMediaItems();
        map().addItemsSelectedAnimated(
            TRMapItemArray{std::make_shared<TRMapAssetPhotoAnnotation>(*media)}, false, false);
        ASSERT_EQ(map().albumMediaItemCount(), 1u);
        // The file is removed only after the media item and its pin were made, so the photo still
        // has its identifier and place and lacks nothing but its contents.
        if (c.fileGone)
            ASSERT_TRUE(KSFileRemoveIfExistAtPath(asset->fileURL));
        const std::string before = cbkQuery("SELECT count(*) FROM t_place");

        // True in both cases, even for the missing file: failure is reported later by the alert,
        // not by this answer.
        EXPECT_TRUE(main->mediaVCClickSaveForMedia(nullptr, media));
        if (c.fileGone) {
            const std::string failed = cbkText("Camera_Take_Photo_Save_Failed");
            EXPECT_TRUE(waitFor([&] { return alertsWithMessage(failed) == 1; }));
            EXPECT_EQ(cbkQuery("SELECT count(*) FROM t_place"), before);
            EXPECT_EQ(map().albumMediaItemCount(), 1u);
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
        } else {
            // The pin leaving the map is taken as the sign that saving is done; the row and the
            // selection are read after it.
            EXPECT_TRUE(waitFor([&] { return map().albumMediaItemCount() == 0; }));
            // The highest item_id is the newest placemark. Rounding to four decimals keeps tiny
            // floating-point differences out of the text comparison.
            EXPECT_EQ(cbkQuery("SELECT round(latitude, 4), round(longitude, 4) FROM t_place "
                               "ORDER BY item_id DESC LIMIT 1"),
                      "46.96|7.45\n");
            auto selected = map().allSelectedItems();
            ASSERT_TRUE(selected && selected->size() == 1u);
            // What is selected must be the stored placemark, not the album's pin.
            EXPECT_TRUE(std::dynamic_pointer_cast<TRUserPlacemark>(selected->front()));
        }
        settle();
    }
    platform::photos::PhotoLibrary::setShared(nullptr);
}

// ---- Measuring panel ----------------------------------------------------------------

// The point-count button pans to the measurement; enough points of a
// distance or an area offer saving it as a line or a shape, and choosing
// that stores it.
TEST_F(MainScreenCallbacksTest, PointCountButtonOffersSavingAMeasurement) {
    start();
    struct Case {
        const char* name;
        int8_t type;
        int points;
        const char* offer; // nullptr: no menu
    } cases[] = {
        {"distance, 1 point", TRMeasureTypeDistance, 1, nullptr},
        {"distance, 2 points", TRMeasureTypeDistance, 2, "MeasureTool_Save_Line"},
        {"area, 2 points", TRMeasureTypeArea, 2, nullptr},
        {"area, 3 points", TRMeasureTypeArea, 3, "MeasureTool_Save_Shape"},
        {"line segment, 3 points", TRMeasureTypeLineSegment, 3, nullptr},
    };
    // A case uses the first one, two or three of these. They lie within 0.005 degrees of the
    // centre's latitude, so the 0.01 tolerance further down holds for every point count.
    const TRLocationCoordinate corners[] = {
        {kCbkCentre.latitude, kCbkCentre.longitude},
        {kCbkCentre.latitude + 0.004, kCbkCentre.longitude + 0.005},
        {kCbkCentre.latitude + 0.005, kCbkCentre.longitude}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map().setMapMode(2);
        // A stretch of a line is measured on a line made elsewhere: the
        // panel's type is what counts.
        map().setCurrentMeasuringType(c.type == TRMeasureTypeLineSegment ? TRMeasureTypeDistance
                                                                         : c.type);
        // Drops the points of the case before, so the count asserted below starts from none.
        map().resetMeasuring();
        for (int i = 0; i < c.points; ++i) {
            // The main loop is drained after each point, so one is handled before the next is
            // added.
            map().handleAddMeasurePointAtCoordinate(corners[i]);
            platform::RunLoop::drainMain();
        }
        settle();
        auto item = map().currentMeasureItem();
        ASSERT_TRUE(item);
        ASSERT_EQ(item->pointCount(), uint64_t(c.points));
        // The map looks elsewhere when the button is pressed.
        map().setVisibleRegionOfTypeExceptEdgePaddingAnimated(
            TRCoordinateRegionMakeWithCenterAndSpan(
                {kCbkCentre.latitude + 0.5, kCbkCentre.longitude}, 0.02, 0.02),
            TRCoordinateTypeReal, true, false);
        settle();
        // The panel takes the case's own type, not the map's. In the line segment case the map
        // holds a distance with 3 points, enough for an offer, and only the panel's type holds the
        // menu back.
        auto panel = std::make_shared<TRMeasureInfoPanelViewController>(c.type);
        main->measurePanelDidClickPointCountButton(panel, nullptr);
        settle();
        EXPECT_NEAR(map().centerCoordinate().latitude, kCbkCentre.latitude, 0.01);
        auto menu = shownMenu();
        if (!c.offer) {
            EXPECT_FALSE(menu);
        } else {
            ASSERT_TRUE(menu && menu->sections() && menu->sections()->size() == 1u);
            const auto& cells = menu->sections()->front()->cells();
            ASSERT_EQ(cells.size(), 1u);
            EXPECT_EQ(cells[0]->textLabel()->text(), cbkText(c.offer));
            const std::string before = cbkQuery("SELECT count(*) FROM t_shape");
            // Chooses the only row, as a tap would; the saving is done by the menu's own handler.
            menu->didSelectRow(platform::IndexPath{0, 0});
            settle();
            // std::stoi ignores the trailing newline: a count of "0\n" gives 0, and "1\n" is
            // expected after saving.
            EXPECT_EQ(cbkQuery("SELECT count(*) FROM t_shape"),
                      std::to_string(std::stoi(before) + 1) + "\n");
        }
        // Takes away a menu still open, so shownMenu() in the next case cannot find an old one;
        // leaving the mode then lets that case enter measuring anew.
        KSUIView::dismissAllSubShadowMenuAnimated(*main->view(), false);
        map().setMapMode(0);
        settle();
    }
}

// Closing the measuring panel leaves measuring but keeps the panel for the
// map's mode change to remove.
TEST_F(MainScreenCallbacksTest, ClosingTheMeasurePanelLeavesMeasuring) {
    start();
    map().setMapMode(2);
    settle();
    auto panel = std::make_shared<TRMeasureInfoPanelViewController>(TRMeasureTypeDistance);
    // The answer false keeps the panel from hiding itself. The mode is checked without settle(),
    // so it must have changed within the call.
    EXPECT_FALSE(main->measurePanelWillHideByCloseButton(panel));
    EXPECT_EQ(map().mapMode(), 0);
}

// ---- Coordinate and move panels --------------------------------------------------

// A position entered in the coordinate or the move panel is written for a
// placemark, and the map follows the point either way.
TEST_F(MainScreenCallbacksTest, PositionFromThePanelsIsStoredAndShown) {
    start();
    struct Case {
        const char* name;
        bool movePanel;
    } cases[] = {{"coordinate panel", false}, {"move panel", true}};
    // Grows by 0.1 per case, giving 0.3 and then 0.4, so the second case cannot pass on a map that
    // still stands where the first one left it.
    double north = 0.2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto place = storedPlace(kCbkCentre);
        map().addItemSelectedAnimated(place, false, false);
        north += 0.1;
        const TRLocationCoordinate to{kCbkCentre.latitude + north, kCbkCentre.longitude};
        // The item is changed in memory only, as the panels do before they report; the row changes
        // only if the callback writes it.
        place->setRecordCoordinateRecordType(to, TRCoordinateTypeReal);
        if (c.movePanel) {
            TRInputMovePanelViewController panel(place);
            main->inputMoveVCDidEditItem(panel, place);
        } else {
            main->hrPanelVCDidEditItem(nullptr, place);
        }
        settle();
        const std::string sql =
            KSFormat("SELECT latitude FROM t_place WHERE item_id = %llu", place->itemID());
        EXPECT_NEAR(cbkNumber(cbkQuery(sql)), to.latitude, 1e-7);
        EXPECT_NEAR(map().centerCoordinate().latitude, to.latitude, 1e-3);
    }
}

// A rectangle resized in the size panel is written with its new corners;
// other items are not the size panel's.
TEST_F(MainScreenCallbacksTest, SizePanelWritesARectangle) {
    start();
    auto rectangle = std::make_shared<TRUserRegion>();
    rectangle->setRecordBoundingRegionWithType(
        TRCoordinateRegionMakeWithCenterAndSpan(kCbkCentre, 0.004, 0.004), TRCoordinateTypeReal);
    KSError addError;
    // The block's result becomes the result of the update. The rectangle has to be stored first,
    // since the query below finds its row by its item id.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&addError, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(rectangle, TRUserCategoryIDUserRoot, e);
    })) << addError.description();
    map().addItemSelectedAnimated(rectangle, false, false);
    // The coordinates are a blob; hex() turns it into text that the shell prints intact.
    const std::string sql =
        KSFormat("SELECT hex(coordinates) FROM t_shape WHERE item_id = %llu", rectangle->itemID());
    const std::string before = cbkQuery(sql);
    // The region goes from 0.004 by 0.004 to 0.01 by 0.006, so both sides change while the centre
    // stays.
    rectangle->setRecordBoundingRegionWithType(
        TRCoordinateRegionMakeWithCenterAndSpan(kCbkCentre, 0.01, 0.006), TRCoordinateTypeReal);
    TRInputSizePanelViewController panel(rectangle);
    main->inputSizeVCDidEditItem(panel, rectangle);
    settle();
    const std::string after = cbkQuery(sql);
    EXPECT_NE(after, before);
    std::string expected;
    const auto encoded = rectangle->encodedCoordinatesData();
    ASSERT_TRUE(encoded);
    // Two upper-case digits per byte, the way SQLite's hex() writes them: 10 becomes "0A". The
    // stored blob must equal the encoding of the resized rectangle, not merely differ from the old
    // one.
    for (uint8_t byte : *encoded)
        expected += KSFormat("%02X", byte);
    EXPECT_EQ(after, expected + "\n");

    auto place = storedPlace(kCbkCentre);
    const std::string placeSQL =
        KSFormat("SELECT latitude FROM t_place WHERE item_id = %llu", place->itemID());
    // The placemark is moved by 0.1 degrees in memory and then handed to the size panel's
    // callback. The old latitude must still be in the row, so the callback has left the item
    // unwritten.
    place->setRecordCoordinateRecordType({kCbkCentre.latitude + 0.1, kCbkCentre.longitude},
                                         TRCoordinateTypeReal);
    main->inputSizeVCDidEditItem(panel, place);
    settle();
    EXPECT_NEAR(cbkNumber(cbkQuery(placeSQL)), kCbkCentre.latitude, 1e-7);
}

// ---- Mode header --------------------------------------------------------------------

// The done button shows only while measuring in a window at least 400
// points wide; choosing it leaves the mode.
TEST_F(MainScreenCallbacksTest, ModeHeaderDoneButtonNeedsMeasuringAndRoom) {
    start();
    struct Case {
        const char* name;
        int8_t mode;
        double width;
        bool shown;
    } cases[] = {
        {"browsing, 1024 wide", 0, 1024, false}, {"editing, 1024 wide", 1, 1024, false},
        {"measuring, 399 wide", 2, 399, false},  {"measuring, 400 wide", 2, 400, true},
        {"measuring, 1024 wide", 2, 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the width varies; 399 and 400 stand on the two sides of the limit.
        window->setSize(platform::Size{c.width, 844});
        map().setMapMode(c.mode);
        settle();
        EXPECT_EQ(main->modeHeaderShowDoneButton(nullptr), c.shown);
    }
    // Relies on the last case having left the map measuring; after a case in mode 0 the check
    // below would show nothing.
    main->modeHeaderDidClickDoneButton(nullptr);
    EXPECT_EQ(map().mapMode(), 0);
}

// ---- Rotate editor ------------------------------------------------------------------

// The icon follows the rotate editor while dragging; only the end stores
// the angle.
TEST_F(MainScreenCallbacksTest, RotatedIconIsStoredAtTheEnd) {
    start();
    auto place = storedPlace(kCbkCentre);
    map().addItemSelectedAnimated(place, false, false);
    TROnMapRotateEditor editor;
    // Rounding hides the difference between a float in memory and the stored number. The angles
    // 0.75, 1.25 and 2.5 are exact in binary, so their text is short and stable.
    const std::string sql =
        KSFormat("SELECT round(icon_rotate, 3) FROM t_place WHERE item_id = %llu", place->itemID());
    const std::string stored = cbkQuery(sql);
    editor.setRotateAngle(0.75);
    // An update during the drag changes the object but not its row, which the two checks below
    // tell apart.
    main->onmapEditorDidUpdateEditForItem(editor, place);
    EXPECT_FLOAT_EQ(place->iconRotate(), 0.75f);
    EXPECT_EQ(cbkQuery(sql), stored);
    editor.setRotateAngle(1.25);
    main->onmapEditorDidEndEditForItem(editor, place);
    EXPECT_EQ(cbkQuery(sql), "1.25\n");
    // No alert may be open yet, so the one counted at the end comes from the refused write.
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());

    // A store that refuses the angle: the turned icon is not passed off as
    // saved.
    TRUserDataDAO::accessWithBlock([](TRUserDataDAO& dao) {
        // Fires on an update of any column of t_place, so the write fails whichever columns it
        // sets.
        ASSERT_TRUE(dao.sqliteDB()->executeUpdate(
            "CREATE TRIGGER refuse_rotate BEFORE UPDATE ON t_place BEGIN "
            "SELECT RAISE(ABORT, 'refused'); END"));
    });
    editor.setRotateAngle(2.5);
    main->onmapEditorDidEndEditForItem(editor, place);
    // Dropped before the checks, so the store takes updates again.
    TRUserDataDAO::accessWithBlock([](TRUserDataDAO& dao) {
        ASSERT_TRUE(dao.sqliteDB()->executeUpdate("DROP TRIGGER refuse_rotate"));
    });
    // The row keeps the last accepted angle, 1.25, not the refused 2.5.
    EXPECT_EQ(cbkQuery(sql), "1.25\n");
    EXPECT_EQ(alertsWithMessage(cbkText("Common_Error_MSG")), 1);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
}

// ---- Mail --------------------------------------------------------------------------

// A composer ending with an error is dismissed and the error shown.
TEST_F(MainScreenCallbacksTest, MailErrorIsShown) {
    start();
    platform::MailComposeViewController composer;
    // An empty error stands for success and must bring up no alert.
    main->mailComposeControllerDidFinishWithResult(composer, platform::MailComposeResult::Sent,
                                                   KSError());
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());
    const KSError error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        "Mail", 5, "No route to the server", "");
    main->mailComposeControllerDidFinishWithResult(composer, platform::MailComposeResult::Failed,
                                                   error);
    // The alert's text is the localized message with the error's description put into it; domain
    // and code do not enter the comparison.
    EXPECT_EQ(alertsWithMessage(
                  KSFormat(cbkText("App_Set_Send_Mail_Error_MSG"), error.localizedDescription())),
              1);
}
