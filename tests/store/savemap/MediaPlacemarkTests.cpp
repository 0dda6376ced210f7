/*
 * Checks how a media file or a photo-library asset turns into a stored placemark, and what is left
 * behind when the import is refused, stopped, rolled back or fails. The helpers write a real JPEG,
 * wrap it as an asset of a folder-backed photo library and record what the completion delivered.
 * The tests then compare the result with rows read back through SQL, with files on disk and with
 * log lines. The last test needs no store and checks the texts made for an asset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSMediaUtility.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/mapitems/TRMediaPlacemarks.h"
#include "store/savemap/SaveMapTestSupport.h"
#include "support/ScopedTimeZone.h"

using namespace tervio::test;
namespace photos = platform::photos;

namespace {

// Seconds east of UTC: 5 * 3600 + 45 * 60 = 20700. An offset that is no whole hour is hard to
// reach by accident from the zone of the machine running the tests.
constexpr int32_t kKathmanduOffset = 20700;

// Collects what the completion callback delivered. The call count tells a callback that never ran
// (0) from one that ran and brought neither placemark nor error (1), which the placemark and error
// fields alone can't show.
struct Completion {
    int calls = 0;
    std::shared_ptr<TRUserPlacemark> placemark;
    KSError error;
};

// Adds a photo library to the store fixture. The shared library is global state, so it is
// installed anew for each test and taken out again afterwards; otherwise a later test would see
// the albums of an earlier one.
class MediaPlacemarkTest : public SaveMapTest {
protected:
    // The base fixture goes first, and TearDown undoes the steps in reverse order, so the library
    // is installed only while the base fixture is set up.
    void SetUp() override {
        SaveMapTest::SetUp();
        library_ = std::make_shared<photos::FolderPhotoLibrary>();
        photos::PhotoLibrary::setShared(library_);
    }
    void TearDown() override {
        photos::PhotoLibrary::setShared(nullptr);
        SaveMapTest::TearDown();
    }

    // A real JPEG picture of one colour below the test's home.
    std::string jpegFile(const std::string& name) {
        KSImage image(64, 48);
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // Four bytes are written per pixel, and the loop bounds must match the 64 x 48
                // size given to the image.
                uint8_t* p = image.pixelAt(x, y);
                p[0] = 200, p[1] = 40, p[2] = 40, p[3] = 255;
            }
        auto bytes = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
        std::string path = platform::paths::join(testHome(), name);
        // The stream is a temporary, so it is closed and its data flushed at the end of this
        // statement. The file is complete before its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        return path;
    }

    // Puts a picture with the given sidecar data into the album "Trips". Passing no location
    // yields an asset without one, which the location tests need; the date comes back later as the
    // time of the place.
    std::shared_ptr<KSMediaAsset> photoAsset(std::optional<photos::Coordinate> location,
                                             double date = 1700000000) {
        photos::PhotoSidecar sidecar;
        sidecar.mediaType = photos::AssetMediaTypeImage;
        sidecar.location = location;
        sidecar.creationDate = date;
        KSError error;
        auto asset = library_->addAssetToAlbum("Trips", jpegFile("IMG_1.JPG"), sidecar,
                                               std::nullopt, &error);
        EXPECT_TRUE(asset) << error.description();
        return asset;
    }

    // Runs the import and returns what its completion recorded. The callback writes to a local by
    // reference and the result is returned straight after the call, so this helper depends on the
    // completion running before TRImportAssetAsPlacemark returns.
    Completion importAsset(const std::shared_ptr<const KSMediaAsset>& asset, TRCoordinateType type,
                           double latitude, double longitude, float altitude,
                           KSMediaStopFlag stop = nullptr) {
        Completion done;
        TRImportAssetAsPlacemark(
            asset, type, true, category_, true, {}, stop,
            [&](const std::shared_ptr<TRUserPlacemark>& placemark, const KSError& error) {
                ++done.calls;
                done.placemark = placemark;
                done.error = error;
            },
            latitude, longitude, altitude);
        return done;
    }

    // The place as the text of one row tuple, with a NULL altitude shown as None: "(47.1, 8.5, 0,
    // None)" followed by a line break.
    std::string placeRow(uint64_t itemID) {
        return row(KSFormat(
            "SELECT latitude, longitude, coord_type, altitude FROM t_place WHERE item_id = %llu",
            itemID));
    }

    // Files left in the media temporary folder.
    std::vector<std::string> mediaTemporaryFiles() {
        std::vector<std::string> names;
        std::string folder =
            platform::paths::join(platform::paths::temporary(), KSMediaTemporaryDirectoryName);
        // With an error code passed in, a folder that does not exist gives an empty iteration
        // instead of an exception, so "no folder" and "empty folder" both count as no files left.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The same object that is installed as the shared library, so assets added through it belong
    // to the library in use during the import.
    std::shared_ptr<photos::FolderPhotoLibrary> library_;
};

// ---- Files

TEST_F(MediaPlacemarkTest, MediaFileBecomesAPlacemarkCarryingIt) {
    // Must be in place before the import, because the zone in force at that moment is what ends up
    // stored with the item; the end of the test expects 20700 for it.
    ScopedTimeZone zone("Asia/Kathmandu");
    std::string path = jpegFile("DSC_4.JPG");
    KSError error;
    auto placemark =
        TRImportMediaFileAsPlacemark(path, TRCoordinateTypeReal, true, "Bridge", "at dawn",
                                     1650000000.0, category_, true, 46.9, 7.4, 540, &error);
    ASSERT_TRUE(placemark) << error.description();
    uint64_t id = placemark->itemID();
    EXPECT_FALSE(KSFileExistAtPath(path)); // the source goes into the store
    EXPECT_EQ(row(KSFormat("SELECT parent_id, name, description, display_mode, show_on_map FROM "
                           "t_item WHERE id = %llu",
                           id)),
              KSFormat("(%llu, 'Bridge', 'at dawn', 53, 1)\n", category_));
    // Type 30 is the stored type of a user placemark. The time column holds the given 1650000000
    // unchanged: the zone is kept apart from it and does not shift it.
    EXPECT_EQ(row(KSFormat("SELECT type, latitude, longitude, coord_type, altitude, time FROM "
                           "t_place WHERE item_id = %llu",
                           id)),
              "(30, 46.9, 7.4, 0, 540.0, 1650000000.0)\n");
    // The media row, its file in the attached-file folder, and an icon made
    // from its thumbnail that refers to it.
    uint64_t mediaID = 0, iconID = 0;
    // Both IDs start at 0, which stands for "none", so the assertions below stop the test before
    // an ID that was not found is used in a path or a query.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        mediaID = dao.mediaIDOfItemID(id);
        iconID = dao.iconIDOfItemID(id);
    });
    ASSERT_NE(mediaID, 0u);
    EXPECT_TRUE(KSFileExistAtPath(folder().imageFilePathOfID(mediaID)));
    ASSERT_NE(iconID, 0u);
    // The icon must point back to the media row through reference_id; an icon of the right type
    // that refers to another image would fail here.
    EXPECT_EQ(row(KSFormat("SELECT type, reference_id FROM t_image WHERE id = %llu", iconID)),
              KSFormat("(%d, %llu)\n", int(TRUserImageTypeMediaThumbnailIcon), mediaID));
    int32_t offset = 0;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { offset = dao.timeZoneOffsetForItemOfID(id); });
    EXPECT_EQ(offset, kKathmanduOffset);
}

// Both cases are given as GCJ02. Bern at 46.9, 7.4 has to be stored as a real coordinate, while
// Beijing at 39.9, 116.4 keeps GCJ02, so the stored type depends on the position and not just on
// the type passed in.
TEST_F(MediaPlacemarkTest, ChinaOffsetCoordinateKeepsItsDatumOnlyNearChina) {
    struct Case {
        double latitude, longitude;
        int storedType;
    } cases[] = {
        {46.9, 7.4, TRCoordinateTypeReal},    // Bern: the offset does not apply
        {39.9, 116.4, TRCoordinateTypeGCJ02}, // Beijing
    };
    for (const Case& c : cases) {
        // The picture is written anew for each case because a successful import takes its source
        // file away.
        auto placemark = TRImportMediaFileAsPlacemark(
            jpegFile("p.jpg"), TRCoordinateTypeGCJ02, true, "x", std::nullopt, std::nullopt,
            category_, true, c.latitude, c.longitude, 0, nullptr);
        ASSERT_TRUE(placemark) << c.latitude;
        EXPECT_EQ(row(KSFormat("SELECT coord_type FROM t_place WHERE item_id = %llu",
                               placemark->itemID())),
                  KSFormat("(%d,)\n", c.storedType));
    }
}

// The path is built but no file is ever written to it. A refusal shows in three ways: no
// placemark, a log line with the full path, and an unchanged row count. The error pointer is null
// here, which the import has to accept.
TEST_F(MediaPlacemarkTest, MissingFileIsRefusedWithoutWriting) {
    uint64_t rows = itemRowCount();
    std::string path = platform::paths::join(testHome(), "gone.jpg");
    EXPECT_FALSE(TRImportMediaFileAsPlacemark(path, TRCoordinateTypeReal, true, "x", std::nullopt,
                                              std::nullopt, category_, true, 1, 2, 0, nullptr));
    EXPECT_TRUE(logged("Faild import media, reading from a not existing media file: " + path));
    EXPECT_EQ(itemRowCount(), rows);
}

// The import opens its own update when called alone, but inside a running one it must become part
// of it. Returning false from the block rolls everything back, so the placemark object outlives
// its row.
TEST_F(MediaPlacemarkTest, ImportJoinsTheCallersTransactionAndGoesWithItsRollback) {
    uint64_t rows = itemRowCount();
    std::string source = jpegFile("a.jpg");
    std::shared_ptr<TRUserPlacemark> placemark;
    bool committed = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO&, KSError*) {
        // The import is not handed the block's DAO; it has to find the running transaction by
        // itself.
        placemark =
            TRImportMediaFileAsPlacemark(source, TRCoordinateTypeReal, true, "x", std::nullopt,
                                         std::nullopt, category_, false, 1, 2, 0, nullptr);
        return false; // the caller gives up after the import
    });
    EXPECT_FALSE(committed);
    ASSERT_TRUE(placemark);          // written inside the caller's transaction ...
    EXPECT_EQ(itemRowCount(), rows); // ... and rolled back with it
    // An absolute count rather than a before-and-after comparison: it relies on the test store
    // starting without image rows.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image"), 0u);
    // The media file was to be moved into the store: the rollback leaves it
    // where the caller had it.
    EXPECT_TRUE(KSFileExistAtPath(source));
}

// ---- Assets of the photo library

TEST_F(MediaPlacemarkTest, NilAssetCompletesOnceWithoutPlacemark) {
    // A missing asset still completes, once, with neither placemark nor error. A caller therefore
    // can't take an empty error as a sign of success and has to look at the placemark.
    uint64_t rows = itemRowCount();
    Completion done = importAsset(nullptr, TRCoordinateTypeReal, 1, 2, 0);
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.placemark);
    EXPECT_FALSE(done.error);
    EXPECT_TRUE(logged("Can not import asset with nil URL"));
    EXPECT_EQ(itemRowCount(), rows);
}

// With the flag already set, not even the completion is called. This differs from a stop during
// the export, which does complete, so a caller must not wait for a callback after stopping
// beforehand.
TEST_F(MediaPlacemarkTest, StopFlagSetBeforehandCallsNothing) {
    auto asset = photoAsset(photos::Coordinate{47.1, 8.5});
    auto stop = std::make_shared<std::atomic<bool>>(true);
    uint64_t rows = itemRowCount();
    Completion done = importAsset(asset, TRCoordinateTypeReal, 1, 2, 0, stop);
    EXPECT_EQ(done.calls, 0);
    EXPECT_EQ(itemRowCount(), rows);
}

TEST_F(MediaPlacemarkTest, StopDuringTheExportCompletesOnceWithoutPlacemarkOrError) {
    auto asset = photoAsset(photos::Coordinate{47.1, 8.5});
    auto stop = std::make_shared<std::atomic<bool>>(false);
    uint64_t rows = itemRowCount();
    Completion done;
    // Called directly because importAsset passes an empty progress callback. Here the first
    // progress report sets the flag, so the stop arrives after the export has begun and past the
    // check made at the start. Without a progress report the import would run through and the
    // placemark check below would fail.
    TRImportAssetAsPlacemark(
        asset, TRCoordinateTypeReal, true, category_, true, [&](float) { stop->store(true); }, stop,
        [&](const std::shared_ptr<TRUserPlacemark>& placemark, const KSError& error) {
            ++done.calls;
            done.placemark = placemark;
            done.error = error;
        },
        1, 2, 0);
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.placemark);
    EXPECT_FALSE(done.error) << done.error.description();
    EXPECT_EQ(itemRowCount(), rows);
    // The exported copy has to be removed on the stopped path too, not just after a success.
    EXPECT_TRUE(mediaTemporaryFiles().empty());
}

// The asset's location is a fallback. A latitude of -180 lies outside -90 to 90, so the first case
// lands at 47.1, 8.5; the second does so because of its type, though 10, 20 would be usable. In
// both the given altitude of 30 is dropped, since it belongs to the rejected position. Without an
// asset location there is nothing to fall back on, and -180, -180 is stored with its altitude.
TEST_F(MediaPlacemarkTest, AssetLandsAtItsOwnLocationOnlyWhenTheGivenOneIsUnusable) {
    struct Case {
        const char* what;
        std::optional<photos::Coordinate> assetLocation;
        TRCoordinateType type;
        double latitude, longitude;
        float altitude;
        std::string place;
    } cases[] = {
        {"invalid coordinate", photos::Coordinate{47.1, 8.5}, TRCoordinateTypeReal, -180, -180, 30,
         "(47.1, 8.5, 0, None)\n"},
        {"invalid type", photos::Coordinate{47.1, 8.5}, TRCoordinateTypeInvalid, 10, 20, 30,
         "(47.1, 8.5, 0, None)\n"},
        {"valid coordinate", photos::Coordinate{47.1, 8.5}, TRCoordinateTypeReal, 10, 20, 30,
         "(10.0, 20.0, 0, 30.0)\n"},
        {"asset without location", std::nullopt, TRCoordinateTypeReal, -180, -180, 30,
         "(-180.0, -180.0, 0, 30.0)\n"},
    };
    for (const Case& c : cases) {
        auto asset = photoAsset(c.assetLocation, 1700000000);
        Completion done = importAsset(asset, c.type, c.latitude, c.longitude, c.altitude);
        ASSERT_EQ(done.calls, 1) << c.what;
        ASSERT_TRUE(done.placemark) << c.what << " " << done.error.description();
        EXPECT_EQ(placeRow(done.placemark->itemID()), c.place) << c.what;
        // The placemark is named after the asset's description, which for a dated picture is its
        // formatted date.
        EXPECT_EQ(
            row(KSFormat("SELECT name FROM t_item WHERE id = %llu", done.placemark->itemID())),
            KSFormat("('%@',)\n", *TRAssetDescriptionText(asset)))
            << c.what;
        EXPECT_EQ(placeTime(done.placemark->itemID()), 1700000000) << c.what;
        EXPECT_TRUE(mediaTemporaryFiles().empty()) << c.what;
        // The library keeps its own file.
        EXPECT_TRUE(KSFileExistAtPath(asset->fileURL)) << c.what;
    }
}

TEST_F(MediaPlacemarkTest, FailedExportCompletesWithTheError) {
    auto asset = photoAsset(std::nullopt);
    // The asset object still points to its file after the file is gone, which makes the export
    // fail while everything before it works. Unlike a missing asset or a stop, this completes with
    // an error set.
    ASSERT_TRUE(KSFileRemoveIfExistAtPath(asset->fileURL));
    uint64_t rows = itemRowCount();
    Completion done = importAsset(asset, TRCoordinateTypeReal, 1, 2, 0);
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.placemark);
    EXPECT_TRUE(done.error);
    EXPECT_TRUE(logged("Import Image From Album Failed with Error: "));
    EXPECT_EQ(itemRowCount(), rows);
    EXPECT_TRUE(mediaTemporaryFiles().empty());
}

// ---- Asset texts

TEST(AssetTexts, DescriptionJoinsDateAndVideoWordDurationNeedsAPositiveLength) {
    // The expected text comes from the same formatter and format number as the tested one, so the
    // test holds under whatever locale and zone it runs.
    auto date5 = [](double date) {
        return *KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(date, std::nullopt, 5);
    };
    std::string video = localizedText("Placemark_TT_Video");
    // With an empty word the expected texts would shrink to a bare separator or to nothing, and
    // the comparison would say little.
    ASSERT_FALSE(video.empty());
    // A date of 0 counts as no date: the undated video is described by the word alone, without " -
    // ", and the undated picture has no description. For the duration, 75 gives a text while 0 and
    // -3 give none.
    struct Case {
        photos::AssetMediaType type;
        double date;
        double duration;
        std::optional<std::string> description;
        bool hasDuration;
    } cases[] = {
        {photos::AssetMediaTypeImage, 1700000000, 0, date5(1700000000), false},
        {photos::AssetMediaTypeVideo, 1700000000, 75, date5(1700000000) + " - " + video, true},
        {photos::AssetMediaTypeVideo, 0, 75, video, true},
        {photos::AssetMediaTypeImage, 0, -3, std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto asset = std::make_shared<KSMediaAsset>();
        asset->mediaType = c.type;
        asset->creationDate = c.date;
        asset->duration = c.duration;
        EXPECT_EQ(TRAssetDescriptionText(asset), c.description) << c.date;
        std::optional<std::string> duration = TRAssetDurationText(asset);
        EXPECT_EQ(duration.has_value(), c.hasDuration) << c.duration;
        if (c.hasDuration) {
            EXPECT_EQ(duration,
                      KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                          c.duration, 1, false));
        }
    }
    // Both texts accept a null asset and answer with no text.
    EXPECT_FALSE(TRAssetDescriptionText(nullptr));
    EXPECT_FALSE(TRAssetDurationText(nullptr));
}

} // namespace
