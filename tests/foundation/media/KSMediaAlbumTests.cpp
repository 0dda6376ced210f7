/*
 * Runs the media functions against a test photo library: listing albums and their items, loading
 * thumbnails, saving files into the library and exporting them again. Most of these functions
 * answer through a callback, and the tests use await to turn that into a result with a value and
 * an error. Assets are added with a chosen place, creation time and original, and the checks then
 * look at the returned items or at the files on disk. Stopped, empty and refused requests are
 * covered too, since they differ in whether an error comes with the missing value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>

#include "MediaAlbumTestSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Clock.h"

using namespace media_album_test;
using platform::photos::AssetMediaTypeImage;
using platform::photos::AssetMediaTypeVideo;
using platform::photos::Coordinate;
using tervio::test::readFile;
using tervio::test::runCommand;

namespace {

using Items = std::optional<std::vector<std::shared_ptr<KSMediaItem>>>;
using Groups = std::optional<std::vector<std::shared_ptr<KSMediaItemGroup>>>;

class MediaAlbums : public MediaLibraryTest {
protected:
    // Blocks until the fetch has called back and returns its value and error together. By default
    // there is no stop flag and no progress reporting.
    Awaited<Items> fetchItems(const std::shared_ptr<KSMediaItemGroup>& group, uint32_t filter,
                              KSMediaStopFlag stop = nullptr, KSProgressBlock progress = {}) {
        return await<Items>(
            [&](auto done) { KSMediaGroupFetchItemsAsync(group, filter, stop, progress, done); });
    }

    // The folder in which saved files arrive. Some tests rely on it being absent to show that
    // nothing was saved.
    std::string cameraRoll() const { return platform::paths::join(library->root(), "Camera Roll"); }
};

std::string fileName(const std::string& url) {
    return std::filesystem::path(KSURL::path(url)).filename().string();
}

} // namespace

TEST_F(MediaAlbums, ItemsOfAnAlbumByFilterWithProgress) {
    std::string photo = homePath("photo.jpg"), clip = homePath("clip.mov");
    writeBytes(photo, {1});
    writeBytes(clip, {2});
    // One photo and one clip with a place, and one of each without, so every filter bit changes
    // the result. The last argument is the creation time, rising from 1 to 4 in the order the
    // items are expected back.
    addAsset("Trip", photo, AssetMediaTypeImage, Coordinate{48, 11}, std::nullopt, 1);
    addAsset("Trip", photo, AssetMediaTypeImage, std::nullopt, std::nullopt, 2);
    addAsset("Trip", clip, AssetMediaTypeVideo, Coordinate{47, 8}, std::nullopt, 3);
    addAsset("Trip", clip, AssetMediaTypeVideo, std::nullopt, std::nullopt, 4);
    auto trip = album("Trip");
    ASSERT_TRUE(trip);

    // The filter is a set of bits: 1 for images, 2 for videos and 4 for items with a place only. 5
    // is 4 + 1 and so leaves just the located photo, 7 leaves one item of each kind, and 0
    // restricts nothing.
    struct Case {
        uint32_t filter;
        std::vector<uint8_t> types;
    } cases[] = {
        {5, {KSMediaItemTypeAlbumImage}},
        {7, {KSMediaItemTypeAlbumImage, KSMediaItemTypeAlbumVideo}},
        {1, {KSMediaItemTypeAlbumImage, KSMediaItemTypeAlbumImage}},
        {2, {KSMediaItemTypeAlbumVideo, KSMediaItemTypeAlbumVideo}},
        {0,
         {KSMediaItemTypeAlbumImage, KSMediaItemTypeAlbumImage, KSMediaItemTypeAlbumVideo,
          KSMediaItemTypeAlbumVideo}},
    };
    for (const auto& c : cases) {
        auto result = fetchItems(trip, c.filter);
        ASSERT_TRUE(result.value) << c.filter;
        std::vector<uint8_t> types;
        for (const auto& item : *result.value) {
            types.push_back(item->type());
            if (c.filter & KSMediaFilterLocatedOnly) {
                EXPECT_TRUE(platform::photos::CoordinateIsValid(item->coordinate()));
            }
        }
        EXPECT_EQ(types, c.types) << c.filter;
    }

    // Progress arrives once for each of the four assets, in steps of 1/4. These fractions are
    // exact in binary, so the floats can be compared directly.
    std::vector<float> steps;
    fetchItems(trip, 3, nullptr, [&](float f) { steps.push_back(f); });
    EXPECT_EQ(steps, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(MediaAlbums, EmptyStoppedAndUnauthorisedFetches) {
    std::string photo = homePath("photo.jpg");
    writeBytes(photo, {1});
    addAsset("Trip", photo, AssetMediaTypeImage, Coordinate{48, 11});
    ASSERT_TRUE(library->createAlbum("Empty", nullptr));

    // An empty album and a stopped fetch both end with neither value nor error. A caller therefore
    // cannot take a missing value alone as a failure and has to look at the error.
    auto empty = fetchItems(album("Empty"), 7);
    EXPECT_FALSE(empty.value);
    EXPECT_FALSE(empty.error);
    // The flag is raised before the fetch begins, so the outcome does not depend on timing.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    auto stopped = fetchItems(album("Trip"), 7, stop);
    EXPECT_FALSE(stopped.value);
    EXPECT_FALSE(stopped.error);
    auto stoppedGroups = await<Groups>([&](auto done) { KSMediaFetchGroupsAsync(stop, done); });
    EXPECT_FALSE(stoppedGroups.value);
    EXPECT_FALSE(stoppedGroups.error);

    // Comes last because it changes the library for everything after it. Unlike an empty or
    // stopped fetch, a denied one does carry an error.
    library->setAuthorizationStatus(platform::photos::AuthorizationStatusDenied);
    auto items = fetchItems(album("Trip"), 7);
    EXPECT_FALSE(items.value);
    EXPECT_EQ(items.error.code(), KSMediaErrorNotAuthorized);
    EXPECT_EQ(items.error.domain(), KSErrorDomainKSMediaUltility);
    auto groups = await<Groups>([&](auto done) { KSMediaFetchGroupsAsync(nullptr, done); });
    EXPECT_EQ(groups.error.code(), KSMediaErrorNotAuthorized);
}

TEST_F(MediaAlbums, GroupsListSmartAlbumsFirstThenUserAlbumsEmptyOnesToo) {
    std::string photo = homePath("photo.jpg");
    writeColourJPEG(photo, 40, 20, 0, 0, 255);
    std::string red = homePath("red.jpg");
    writeColourJPEG(red, 40, 20, 255, 0, 0);
    // The red picture is added second but has the earlier creation time, 10 against 20. A red
    // cover therefore proves that the choice goes by time and not by the order of adding.
    addAsset("Trip", photo, AssetMediaTypeImage, std::nullopt, std::nullopt, 20);
    addAsset("Trip", red, AssetMediaTypeImage, std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(library->createAlbum("Empty", nullptr));

    auto groups = await<Groups>([&](auto done) { KSMediaFetchGroupsAsync(nullptr, done); });
    ASSERT_TRUE(groups.value);
    std::vector<std::string> names;
    for (const auto& group : *groups.value)
        names.push_back(group->name().value_or("?"));
    // The four smart albums are listed although no test step made them, and the user album without
    // items is kept instead of being filtered out.
    EXPECT_EQ(names, (std::vector<std::string>{"Recents", "Recently Added", "Favorites", "Videos",
                                               "Empty", "Trip"}));
    const auto& trip = groups.value->back();
    EXPECT_EQ(trip->subitemCount(), 2u);
    EXPECT_EQ(trip->localID(), "album:Trip");

    // The cover is the oldest asset.
    auto cover = await<std::shared_ptr<KSImage>>(
        [&](auto done) { KSMediaGroupLoadThumbnailAsync(trip, done, 10, 10); });
    ASSERT_TRUE(cover.value) << cover.error.description();
    EXPECT_TRUE(isRed(*cover.value));
    EXPECT_EQ(cover.value->scale(), 2);
    // Index 4 is the album named "Empty" in the list above. With no asset to take a cover from,
    // the request ends in an error.
    auto none = await<std::shared_ptr<KSImage>>(
        [&](auto done) { KSMediaGroupLoadThumbnailAsync((*groups.value)[4], done, 10, 10); });
    EXPECT_EQ(none.error.code(), KSMediaErrorMissingSource);

    KSError error;
    // The callback writes to a local variable that is read on the next line, so this call has to
    // report a missing identifier before it returns.
    KSMediaFetchAssetCollectionWithLocalID(std::nullopt,
                                           [&](const auto&, const KSError& e) { error = e; });
    EXPECT_EQ(error.code(), KSMediaErrorMissingSource);
}

TEST_F(MediaAlbums, SavingAlbumItemsIsDoneAndOtherKindsAreRefused) {
    // Has to be installed before the refusals, because one of them is checked by its text in the
    // log file.
    KSSetupApplicationErrorLog(std::string("log/errors.log"));
    std::string photo = homePath("photo.jpg");
    writeBytes(photo, {1});
    auto asset = addAsset("Trip", photo, AssetMediaTypeImage);

    KSError error;
    // The item already stands for an asset of the library, so saving reports success without
    // writing anything, as the missing camera roll folder shows.
    EXPECT_TRUE(KSMediaItemSaveToAlbumSync(KSMediaItem::mediaWithAsset(asset), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(std::filesystem::exists(cameraRoll()));

    // The file exists, but the item's type is neither image nor video. The type decides, not the
    // content, and its number 0 appears in the logged message.
    auto data = std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(photo), KSMediaItemTypeNone);
    EXPECT_FALSE(KSMediaItemSaveToAlbumSync(data, &error));
    EXPECT_EQ(error.code(), KSMediaErrorNotImageOrVideo);
    EXPECT_NE(
        readFile(*KSApplicationErrorLogFilePath()).find("Can not save media to album with type 0"),
        std::string::npos);
    // No item at all and an item without a URL are refused with the same error code.
    EXPECT_FALSE(KSMediaItemSaveToAlbumSync(nullptr, &error));
    EXPECT_EQ(error.code(), KSMediaErrorNilURL);
    EXPECT_FALSE(KSMediaItemSaveToAlbumSync(
        std::make_shared<KSMediaItem>(std::nullopt, KSMediaItemTypeImageFile), &error));
    EXPECT_EQ(error.code(), KSMediaErrorNilURL);
    EXPECT_FALSE(std::filesystem::exists(cameraRoll()));
}

TEST_F(MediaAlbums, SavedFilesLandInTheCameraRollWithTheirPlaceAndDuration) {
    // A photo without extension, placed by its own EXIF, goes in through a
    // link named with its extension.
    std::string shot = homePath("shot");
    writeColourJPEG(shot, 16, 16, 0, 255, 0);
    // The place is written into the picture's own tags and never set on the item. South is stored
    // as a reference letter, so the saved asset must come back with latitude -33.5.
    auto tool = runCommand("exiftool -q -overwrite_original -GPSLatitude=33.5 -GPSLatitudeRef=S "
                           "-GPSLongitude=151.25 -GPSLongitudeRef=E " +
                           shot);
    ASSERT_EQ(tool.status, 0) << tool.output;
    auto photo = std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(shot),
                                               KSMediaItemTypeImageFile, "jpg");
    KSError error;
    ASSERT_TRUE(KSMediaItemSaveToAlbumSync(photo, &error)) << error.description();

    std::string clip = homePath("clip.mov");
    tool = runCommand("ffmpeg -loglevel error -f lavfi -i color=c=red:s=32x24:d=2 -c:v mpeg4 -y " +
                      clip);
    ASSERT_EQ(tool.status, 0) << tool.output;
    // The opposite case to the photo: here the place is set on the item itself. The clip is made
    // two seconds long, which is the duration expected from the library later.
    auto video = KSMediaItem::initWithFilePath(clip);
    video->setCoordinate({10, 20});
    ASSERT_TRUE(KSMediaItemSaveToAlbumSync(video, &error)) << error.description();

    // This picture has no file behind it, so saving has to work from the pixels alone.
    auto memory = KSMediaItem::initWithImageInMemory(std::make_shared<KSImage>(4, 4));
    memory->setCoordinate({1, 2});
    ASSERT_TRUE(KSMediaItemSaveToAlbumSync(memory, &error)) << error.description();

    // Links made for saving must not outlive it. The folder itself may be gone or may remain
    // empty.
    std::string links =
        platform::paths::join(platform::paths::temporary(), KSMediaTemporaryDirectoryName);
    EXPECT_TRUE(!std::filesystem::exists(links) || std::filesystem::is_empty(links));

    // Looks the items up through the smart album of the whole library, since the files were saved
    // without naming an album.
    KSMediaItemGroup all(library->fetchAssetCollections(
        platform::photos::AssetCollectionTypeSmartAlbum,
        platform::photos::AssetCollectionSubtypeSmartAlbumUserLibrary)[0]);
    auto items = fetchItems(std::make_shared<KSMediaItemGroup>(all), 3);
    ASSERT_TRUE(items.value);
    ASSERT_EQ(items.value->size(), 3u);
    std::map<std::string, std::shared_ptr<KSMediaItem>> byName;
    // Keyed by file name because the order of the items is not what matters here. The in-memory
    // picture has no name this test fixes, so it is covered only by the count of three.
    for (const auto& item : *items.value)
        byName[fileName(item->originalAsset()->fileURL)] = item;
    ASSERT_TRUE(byName.count("shot.jpg") && byName.count("clip.mov")) << byName.size();
    EXPECT_EQ(byName["shot.jpg"]->coordinate(), (KSMediaCoordinate{-33.5, 151.25}));
    EXPECT_EQ(byName["clip.mov"]->coordinate(), (KSMediaCoordinate{10, 20}));
    EXPECT_EQ(byName["clip.mov"]->duration(), 2);
    // The clip is plain red, so a red thumbnail shows that a real frame was taken from it.
    auto thumbnail = await<std::shared_ptr<KSImage>>(
        [&](auto done) { KSMediaItemLoadThumbnailAsync(byName["clip.mov"], true, done, 20); });
    ASSERT_TRUE(thumbnail.value) << thumbnail.error.description();
    EXPECT_TRUE(isRed(*thumbnail.value));
}

TEST_F(MediaAlbums, ExportingHandsOverOriginals) {
    std::string edited = homePath("edited.jpg"), original = homePath("original.jpg");
    writeColourJPEG(edited, 16, 16, 0, 0, 255);
    writeColourJPEG(original, 16, 16, 255, 0, 0);
    // The edited picture is blue and its original red. Comparing the exported bytes with the
    // original's shows which of the two was handed over and that it was not encoded again.
    auto photo = addAsset("Trip", edited, AssetMediaTypeImage, std::nullopt, original);
    std::string clip = homePath("clip");
    // Four bytes are no playable movie, so this export can only succeed by copying the content
    // without decoding it.
    writeBytes(clip, {'m', 'o', 'o', 'v'});
    auto video = addAsset("Trip", clip, AssetMediaTypeVideo);

    using Path = std::optional<std::string>;
    std::vector<float> steps;
    auto toFile = await<Path>([&](auto done) {
        KSMediaExportAssetToTemporaryFile(
            photo, homePath("out.jpg"), nullptr, [&](float f) { steps.push_back(f); }, done);
    });
    ASSERT_TRUE(toFile.value) << toFile.error.description();
    EXPECT_EQ(*toFile.value, homePath("out.jpg"));
    EXPECT_EQ(readFile(*toFile.value), readFile(original));
    EXPECT_FALSE(steps.empty());

    // Without a target path the file is named after the current time in whole seconds. Rounding
    // the bounds outwards accepts either rounding of that time: an export between 100.7 and 100.9
    // may be named 100 or 101.
    double before = std::floor(platform::wallSeconds());
    auto named = await<Path>([&](auto done) {
        KSMediaExportAssetToTemporaryFile(video, std::nullopt, nullptr, {}, done);
    });
    double after = std::ceil(platform::wallSeconds());
    ASSERT_TRUE(named.value) << named.error.description();
    EXPECT_EQ(readFile(*named.value), "moov");
    std::smatch match;
    std::string name = fileName(*named.value);
    ASSERT_TRUE(std::regex_match(name, match, std::regex(R"((\d+)\.mov)"))) << name;
    double seconds = std::stod(match[1]);
    EXPECT_TRUE(seconds >= before && seconds <= after) << name;

    // With the flag already raised, the export must give no path and leave no file at the target.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    auto stopped = await<Path>([&](auto done) {
        KSMediaExportAssetToTemporaryFile(photo, homePath("stopped.jpg"), stop, {}, done);
    });
    EXPECT_FALSE(stopped.value);
    EXPECT_FALSE(std::filesystem::exists(homePath("stopped.jpg")));
    auto missing = await<Path>([&](auto done) {
        KSMediaExportAssetToTemporaryFile(nullptr, std::nullopt, nullptr, {}, done);
    });
    EXPECT_EQ(missing.error.code(), KSMediaErrorNilURL);
}

// Both items ask for the name shot.jpg at the same time, although their source files lie in
// different folders. Neither save may overwrite the other or pick up its content.
TEST_F(MediaAlbums, TwoFilesOfOneNameSavedAtOnceKeepTheirOwnContent) {
    std::filesystem::create_directories(homePath("a"));
    std::filesystem::create_directories(homePath("b"));
    writeBytes(homePath("a/shot"), {'A'});
    writeBytes(homePath("b/shot"), {'B'});
    std::vector<std::future<bool>> saves;
    for (const char* folder : {"a/shot", "b/shot"}) {
        auto item = std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(homePath(folder)),
                                                  KSMediaItemTypeImageFile, "jpg");
        // Held by a shared pointer that the callback copies, so the promise lives until the save
        // has finished, even though this loop has moved on.
        auto done = std::make_shared<std::promise<bool>>();
        saves.push_back(done->get_future());
        KSMediaItemSaveToAlbum(item,
                               [done](bool success, const KSError&) { done->set_value(success); });
    }
    // The results are collected only after both saves have been started; waiting inside the loop
    // above would run them one after the other.
    for (auto& save : saves)
        EXPECT_TRUE(save.get());
    // Which of the two gets the plain name and which the " 2" depends on timing, so the contents
    // are compared as a set. If one save had overwritten or mixed up the other, A and B would not
    // both be there.
    std::set<std::string> contents{readFile(cameraRoll() + "/shot.jpg"),
                                   readFile(cameraRoll() + "/shot 2.jpg")};
    EXPECT_EQ(contents, (std::set<std::string>{"A", "B"}));
}
