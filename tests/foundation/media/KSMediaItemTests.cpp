/*
 * Checks media items built from files, URLs, album assets and in-memory images: the kind,
 * extension, place and duration they report, then the thumbnails, screen images and metadata
 * loaded from them. Each test writes small real files below the test home, wraps them in items,
 * and calls the synchronous functions directly or the asynchronous ones through `await`. Solid
 * colours show which source a returned picture came from. The fixture fixes the screen scale at 2,
 * and the pixel counts expected here rest on that. Tables of bad items pin down the error code for
 * each kind of missing source.
 */
#include <gtest/gtest.h>

#include "MediaAlbumTestSupport.h"
#include "foundation/text/KSURLExtension.h"

using namespace media_album_test;
using tervio::test::runCommand;

namespace {

// Adds nothing to its base but the suite name; the shared photo library and the screen scale of 2
// are set up and undone there around each test.
class MediaItem : public MediaLibraryTest {};

} // namespace

// A suggested extension wins over the one in the path and also decides the type: "x.dat" with
// "JPG" becomes an image file. An empty suggestion counts as none, so "dat" stays. Letter case is
// kept in the result, while "MP4" and "heic" are both recognised.
TEST_F(MediaItem, FilePathsGiveTheirTypeAndExtension) {
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> suggestion;
        uint8_t type;
        std::string extension;
    } cases[] = {
        {"/data/x.dat", std::nullopt, KSMediaItemTypeNone, "dat"},
        {"/data/x.dat", "JPG", KSMediaItemTypeImageFile, "JPG"},
        {"/data/x.dat", "", KSMediaItemTypeNone, "dat"},
        {"/data/clip.MP4", std::nullopt, KSMediaItemTypeVideoFile, "MP4"},
        {"/data/photo.heic", std::nullopt, KSMediaItemTypeImageFile, "heic"},
    };
    for (const auto& c : cases) {
        auto item = KSMediaItem::initWithFilePathSuggestedExtName(c.path, c.suggestion);
        // The path is dereferenced here and below, so each row must hold one; the item without a
        // path is checked after the loop.
        EXPECT_EQ(item->type(), c.type) << *c.path;
        EXPECT_EQ(item->suggestedExtName(), c.extension) << *c.path;
        EXPECT_EQ(item->fileURL(), KSURL::fileURLWithPath(*c.path));
        EXPECT_EQ(item->coordinate(), KSMediaCoordinateInvalid);
    }
    auto none = KSMediaItem::initWithFilePath(std::nullopt);
    EXPECT_FALSE(none->fileURL());
    EXPECT_FALSE(none->hasContent());
}

// With no suggestion given, the extension has to come from the source itself: the file's content,
// the URL's path without its query, the asset's file, or a fixed answer for pictures in memory.
TEST_F(MediaItem, SuggestedExtensionsAreLoadedFromTheSource) {
    std::string gif = homePath("animation");
    // The file name has no extension and the item's type says only "image file", so the expected
    // "gif" rests on these leading bytes.
    writeBytes(gif, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0});
    std::string movie = homePath("movie");
    // Four zero bytes say nothing about a format. Both items made from this file, by URL and by
    // album asset, are still expected to answer "mov", the fallback for a video.
    writeBytes(movie, {0, 0, 0, 0});
    std::string photo = homePath("photo.jpg");
    writeColourJPEG(photo, 8, 8, 255, 0, 0);
    auto asset = addAsset("Trip", photo, platform::photos::AssetMediaTypeImage);
    auto unknown = addAsset("Trip", movie, platform::photos::AssetMediaTypeVideo);

    struct Case {
        const char* name;
        std::shared_ptr<KSMediaItem> item;
        std::string extension;
    } cases[] = {
        {"image file without extension",
         std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(gif), KSMediaItemTypeImageFile),
         "gif"},
        {"video file without extension",
         std::make_shared<KSMediaItem>(KSURL::fileURLWithPath(movie), KSMediaItemTypeVideoFile),
         "mov"},
        {"web image",
         std::make_shared<KSMediaItem>("https://example.org/a.png?x=1", KSMediaItemTypeImageFile),
         "png"},
        {"album photo", KSMediaItem::mediaWithAsset(asset), "jpg"},
        {"album video of no known type", KSMediaItem::mediaWithAsset(unknown), "mov"},
        {"image in memory", KSMediaItem::initWithImageInMemory(std::make_shared<KSImage>(2, 2)),
         "png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.item->suggestedExtName(), c.extension) << c.name;

    // This is the same shared item whose extension the loop has already read, so the steps below
    // cover replacing a loaded value. After invalidation it answers "gif" again, not "bin", which
    // needs the file still in place.
    auto item = cases[0].item;
    item->setSuggestedExtName("bin");
    EXPECT_EQ(item->suggestedExtName(), "bin");
    item->invalidateSuggestedExtName();
    EXPECT_EQ(item->suggestedExtName(), "gif");
}

// The kind of an album item follows the media type stored with the asset, not the bytes: one file
// is added three times under different types. Audio has no matching item type, so it gives None
// and no content.
TEST_F(MediaItem, AlbumAssetsGiveKindDurationAndPlace) {
    std::string file = homePath("clip.mov");
    writeBytes(file, {1, 2, 3});
    platform::photos::PhotoSidecar sidecar;
    sidecar.mediaType = platform::photos::AssetMediaTypeVideo;
    // The fraction shows that the item's duration is cut, not rounded: 12.9 must give 12, where
    // rounding would give 13.
    sidecar.duration = 12.9;
    sidecar.location = platform::photos::Coordinate{47.5, 8.25};
    // Added through the library directly, because the fixture's `addAsset` has no parameter for a
    // duration.
    auto video = library->addAssetToAlbum("Trip", file, sidecar, std::nullopt, nullptr);
    auto audio = addAsset("Trip", file, platform::photos::AssetMediaTypeAudio);
    auto photo = addAsset("Trip", file, platform::photos::AssetMediaTypeImage);

    auto videoItem = KSMediaItem::mediaWithAsset(video);
    EXPECT_EQ(videoItem->type(), KSMediaItemTypeAlbumVideo);
    EXPECT_EQ(videoItem->duration(), 12);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(videoItem->coordinate(), (KSMediaCoordinate{47.5, 8.25}));
    EXPECT_TRUE(videoItem->isVideo() && videoItem->isFromAssetLibrary() && videoItem->hasContent());
    auto photoItem = KSMediaItem::mediaWithAsset(photo);
    EXPECT_EQ(photoItem->type(), KSMediaItemTypeAlbumImage);
    // `addAsset` was given no location for the photo, and a missing location must read as the
    // invalid coordinate, not as 0, 0.
    EXPECT_EQ(photoItem->coordinate(), KSMediaCoordinateInvalid);
    EXPECT_EQ(KSMediaItem::mediaWithAsset(audio)->type(), KSMediaItemTypeNone);
    EXPECT_FALSE(KSMediaItem::mediaWithAsset(audio)->hasContent());
}

// The picture is blue and its embedded thumbnail red, so the colour of a result tells its source.
// At scale 2 a size of 80 needs 160 pixels, which the 160 x 120 thumbnail has; a size of 120 needs
// 240, so the full picture must be read.
TEST_F(MediaItem, SmallThumbnailsComeFromTheEmbeddedOneLargeOnesFromThePicture) {
    std::string path = homePath("photo.jpg");
    writeColourJPEG(path, 800, 600, 0, 0, 255);
    writeColourJPEG(homePath("thumb.jpg"), 160, 120, 255, 0, 0);
    // The single quotes keep a shell from taking the "<" of the option as a redirection.
    auto tool = runCommand(
        "exiftool -q -overwrite_original '-ThumbnailImage<=" + homePath("thumb.jpg") + "' " + path);
    ASSERT_EQ(tool.status, 0) << tool.output;
    auto item = KSMediaItem::initWithFilePath(path);

    auto small = await<std::shared_ptr<KSImage>>(
        [&](auto done) { KSMediaItemLoadThumbnailAsync(item, true, done, 80); });
    ASSERT_TRUE(small.value) << small.error.description();
    EXPECT_TRUE(isRed(*small.value));
    auto large = await<std::shared_ptr<KSImage>>(
        [&](auto done) { KSMediaItemLoadThumbnailAsync(item, true, done, 120); });
    ASSERT_TRUE(large.value) << large.error.description();
    EXPECT_TRUE(isBlue(*large.value));
    // 120 points at scale 2 are 240 pixels, the bound for the longer side; the 800 x 600 source
    // must have been scaled down.
    EXPECT_LE(std::max(large.value->pixelWidth(), large.value->pixelHeight()), 240u);
}

// Each row lacks something a thumbnail needs, and the code tells what: no item, URL or asset is a
// missing source, an absent in-memory image is unreadable, and type None is neither image nor
// video.
TEST_F(MediaItem, ThumbnailArgumentsAreCheckedFirst) {
    auto big = std::make_shared<KSImage>(400, 200);
    struct Case {
        const char* name;
        std::shared_ptr<KSMediaItem> item;
        int64_t code;
    } cases[] = {
        {"no item", nullptr, KSMediaErrorMissingSource},
        {"file item without URL",
         std::make_shared<KSMediaItem>(std::nullopt, KSMediaItemTypeImageFile),
         KSMediaErrorMissingSource},
        {"album item without asset",
         std::make_shared<KSMediaItem>(std::nullopt, KSMediaItemTypeAlbumImage),
         KSMediaErrorMissingSource},
        {"in memory without image", KSMediaItem::initWithImageInMemory(nullptr),
         KSMediaErrorUnreadableImage},
        {"neither image nor video", std::make_shared<KSMediaItem>("/x.dat", KSMediaItemTypeNone),
         KSMediaErrorNotImageOrVideo},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so a code left by the row before cannot make this one pass.
        KSError error;
        EXPECT_FALSE(KSMediaItemThumbnail(c.item, 50, true, &error)) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
        EXPECT_EQ(error.domain(), KSErrorDomainKSMediaUltility);
    }
    // Reported at once on the calling thread.
    KSError error;
    // The callback writes to a local variable that is read right after the call with no waiting,
    // so this only works when the error is delivered before the function returns.
    KSMediaItemLoadThumbnailAsync(
        nullptr, true, [&](const auto&, const KSError& e) { error = e; }, 50);
    EXPECT_EQ(error.code(), KSMediaErrorMissingSource);

    auto memory = KSMediaItem::initWithImageInMemory(big);
    auto thumbnail = KSMediaItemThumbnail(memory, 50, true, nullptr);
    ASSERT_TRUE(thumbnail);
    EXPECT_LE(thumbnail->width(), 50);
    // This picture is 40 wide, already under the asked 50, though 400 high. The comparison is of
    // pointers: the item's own thumbnail must come back, not a newly scaled copy.
    auto small = KSMediaItem::initWithImageInMemory(std::make_shared<KSImage>(40, 400));
    EXPECT_EQ(KSMediaItemThumbnail(small, 50, true, nullptr), small->thumbnail());
}

// A 50 x 50 box at scale 2 is 100 x 100 pixels. Fitting the 4:1 picture brings its width to 100,
// with a height near 25; filling brings the height to 100 and lets the width run past the box.
TEST_F(MediaItem, AlbumPicturesFitOrFillTheAskedBox) {
    std::string path = homePath("wide.jpg");
    writeColourJPEG(path, 400, 100, 0, 0, 255);
    auto asset = addAsset("Trip", path, platform::photos::AssetMediaTypeImage);
    auto fit = KSMediaImageOfAsset(asset, true, nullptr, 50, 50);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->scale(), 2);
    EXPECT_EQ(fit->pixelWidth(), 100u);
    auto fill = KSMediaImageOfAsset(asset, false, nullptr, 50, 50);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->pixelHeight(), 100u);
    KSError error;
    EXPECT_FALSE(KSMediaImageOfAsset(nullptr, true, &error, 50, 50));
    EXPECT_EQ(error.code(), KSMediaErrorNoAsset);
}

// The same GPS tags must be found whether the photo is read as a file or as an album asset. Videos
// and items of no kind have no such metadata, but differ in how they say so.
TEST_F(MediaItem, MetadataOfFilesAlbumPhotosAndVideos) {
    std::string path = homePath("gps.jpg");
    writeColourJPEG(path, 16, 16, 0, 255, 0);
    auto tool = runCommand("exiftool -q -overwrite_original -GPSLatitude=33.5 -GPSLatitudeRef=S "
                           "-GPSLongitude=151.25 -GPSLongitudeRef=E " +
                           path);
    ASSERT_EQ(tool.status, 0) << tool.output;
    // Answers -1 when the properties, the GPS dictionary or the latitude is absent, so a gap shows
    // up as a failed comparison with 33.5 instead of an exception.
    auto gpsOf = [](const std::optional<platform::Dictionary>& properties) {
        if (!properties || !properties->count("{GPS}"))
            return -1.0;
        const auto& gps = properties->at("{GPS}").dictionary();
        return gps.count("Latitude") ? gps.at("Latitude").doubleValue() : -1.0;
    };
    auto file = await<std::optional<platform::Dictionary>>([&](auto done) {
        KSMediaItemLoadMetadataAsync(KSMediaItem::initWithFilePath(path), false, done);
    });
    // The latitude was written as 33.5 south and is expected as a positive number; the hemisphere
    // is not folded into the sign.
    EXPECT_DOUBLE_EQ(gpsOf(file.value), 33.5);
    auto asset = addAsset("Trip", path, platform::photos::AssetMediaTypeImage);
    auto album = await<std::optional<platform::Dictionary>>([&](auto done) {
        KSMediaItemLoadMetadataAsync(KSMediaItem::mediaWithAsset(asset), false, done);
    });
    EXPECT_DOUBLE_EQ(gpsOf(album.value), 33.5);

    // "a.mov" is never created. A video answers with neither properties nor an error, so callers
    // must not take a missing value alone for a failure.
    auto video = await<std::optional<platform::Dictionary>>([&](auto done) {
        KSMediaItemLoadMetadataAsync(KSMediaItem::initWithFilePath(homePath("a.mov")), false, done);
    });
    EXPECT_FALSE(video.value);
    EXPECT_FALSE(video.error);
    auto none = await<std::optional<platform::Dictionary>>([&](auto done) {
        KSMediaItemLoadMetadataAsync(std::make_shared<KSMediaItem>("/x.dat", KSMediaItemTypeNone),
                                     false, done);
    });
    EXPECT_EQ(none.error.code(), KSMediaErrorNoMetadata);
}

// Covers file, in-memory and album items, then the bad ones. Blue pixels prove that the picture's
// content came through, not just some image of the right size.
TEST_F(MediaItem, ScreenImagesOfEveryKind) {
    auto device = platform::currentDevice();
    std::string path = homePath("photo.jpg");
    writeColourJPEG(path, 64, 32, 0, 0, 255);
    auto file = KSMediaItemScreenImage(KSMediaItem::initWithFilePath(path), nullptr);
    ASSERT_TRUE(file);
    EXPECT_TRUE(isBlue(*file));
    // A picture larger than the screen is brought down to it.
    auto huge = std::make_shared<KSImage>(uint32_t(device.screenWidth * 4),
                                          uint32_t(device.screenHeight * 4), 1.0);
    auto memory = KSMediaItemScreenImage(KSMediaItem::initWithImageInMemory(huge), nullptr);
    ASSERT_TRUE(memory);
    // `width()` is held against the screen's width, while the scale must be the device's, although
    // the source image was made with scale 1.
    EXPECT_LE(memory->width(), device.screenWidth);
    EXPECT_EQ(memory->scale(), device.screenScale);
    auto asset = addAsset("Trip", path, platform::photos::AssetMediaTypeImage);
    auto album = await<std::shared_ptr<KSImage>>([&](auto done) {
        KSMediaItemLoadScreenImageAsync(KSMediaItem::mediaWithAsset(asset), done);
    });
    ASSERT_TRUE(album.value) << album.error.description();
    EXPECT_TRUE(isBlue(*album.value));

    struct Case {
        const char* name;
        std::shared_ptr<KSMediaItem> item;
        int64_t code;
    } cases[] = {
        {"no item", nullptr, KSMediaErrorMissingSource},
        {"file item without URL",
         std::make_shared<KSMediaItem>(std::nullopt, KSMediaItemTypeVideoFile),
         KSMediaErrorMissingSource},
        {"in memory without image", KSMediaItem::initWithImageInMemory(nullptr),
         KSMediaErrorUnreadableImage},
        {"neither image nor video", std::make_shared<KSMediaItem>("/x.dat", KSMediaItemTypeNone),
         KSMediaErrorNotImageOrVideo},
    };
    // The codes match those of the thumbnail function for the same faults, so both entry points
    // report bad items alike.
    for (const auto& c : cases) {
        KSError error;
        EXPECT_FALSE(KSMediaItemScreenImage(c.item, &error)) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
    }
}
