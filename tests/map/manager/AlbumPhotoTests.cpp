/*
 * Tests map annotations for album photos, from the asset in a photo library to titles, icons and
 * groups on the map. The fixture installs a folder-backed library as the shared one, and its
 * helper writes a JPEG, adds it to an album and wraps the asset in an annotation. Tests then add
 * the annotations to the map, which numbers them and regroups those that overlap. Regrouping
 * finishes later than the add call, so tests wait for it before they look at groups.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ManagerTestSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "model/image/TRImage.h"
#include "platform/Paths.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/config/TRConfigurationsDAO.h"

using namespace map_test;

class AlbumPhotoTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        library_ = std::make_shared<platform::photos::FolderPhotoLibrary>(
            platform::paths::join(tervio::test::testHome(), "PhotoLibrary"));
        platform::photos::PhotoLibrary::setShared(library_);
        // The overlap test places its photos around this centre; the antimeridian test moves the
        // centre before it adds anything.
        map(true).centre = TRMapPointForCoordinate({30, 30});
    }
    // The media group and the photo library are shared objects that outlive the fixture, so both
    // are cleared here to keep one test's album out of the next.
    void TearDown() override {
        TRConfigurationsDAO::sharedDAO().setMediaGroup(nullptr);
        platform::photos::PhotoLibrary::setShared(nullptr);
        ManagerTest::TearDown();
    }

    // A real JPEG in the album, placed at the coordinate.
    std::shared_ptr<TRMapAssetPhotoAnnotation>
    photo(const std::string& album, double latitude, double longitude,
          platform::photos::AssetMediaType type = platform::photos::AssetMediaTypeImage) {
        // The counter gives each photo of a test its own source file, source-1.jpg, source-2.jpg
        // and so on, so a later photo does not overwrite an earlier one.
        std::string path =
            platform::paths::join(tervio::test::testHome(), KSFormat("source-%d.jpg", ++count_));
        // Four bytes a pixel: 48 * 32 * 4 = 6144 bytes, all 200. The fourth byte of a pixel is
        // therefore 200 too, and the alpha info set below marks it as one to skip.
        std::vector<uint8_t> rgba(size_t(48) * 32 * 4, 200);
        KSImage image(48, 32, std::move(rgba));
        image.setAlphaInfo(KSImageAlphaNoneSkipLast);
        auto bytes = KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
        // An ASSERT macro returns without a value, so it cannot be used in this function, which
        // returns the annotation.
        EXPECT_TRUE(bytes);
        tervio::test::writeFileMakingFolders(path, std::string(bytes->begin(), bytes->end()));
        platform::photos::PhotoSidecar sidecar;
        // The media type comes from the sidecar, not from the file: a video made here is still
        // backed by a JPEG.
        sidecar.mediaType = type;
        sidecar.location = platform::photos::Coordinate{latitude, longitude};
        KSError error;
        auto asset = library_->addAssetToAlbum(album, path, sidecar, std::nullopt, &error);
        EXPECT_TRUE(asset) << error.description();
        KSMediaItem media(asset);
        return std::make_shared<TRMapAssetPhotoAnnotation>(media);
    }

    // With nullopt a group is still set, but it has no name; that is a different state from the
    // null group set in TearDown.
    void showAlbum(std::optional<std::string> name) {
        auto group = std::make_shared<KSMediaItemGroup>();
        group->setName(std::move(name));
        TRConfigurationsDAO::sharedDAO().setMediaGroup(group);
    }

    std::shared_ptr<platform::photos::FolderPhotoLibrary> library_;
    int count_ = 0;
};

TEST_F(AlbumPhotoTest, PhotosAreNumberedByTheirPlaceOnTheMap) {
    showAlbum(std::string("Trip"));
    auto first = photo("Trip", 10, 10), second = photo("Trip", 20, 20),
         third = photo("Trip", 30, 40);
    EXPECT_EQ(third->title(), "Trip") << "not on the map yet";
    map().addItemsHandleAutoGroupSelectedAnimated(TRMapItemArray{first, second, third}, false,
                                                  false, false);
    EXPECT_EQ(map().albumMediaItems().size(), 3u);
    // The number follows the order in which the photos were added, counted from 1.
    EXPECT_EQ(third->title(), "Trip - 3");
    EXPECT_EQ(first->title(), "Trip - 1");
    third->setTitle(std::string("Harbour"));
    EXPECT_EQ(third->title(), "Harbour");
    EXPECT_EQ(map().myMapItemCount(), 0u) << "album photos are not stored";

    // Without an album name the type's title is numbered.
    showAlbum(std::nullopt);
    auto video = photo("Trip", 40, 40, platform::photos::AssetMediaTypeVideo);
    EXPECT_EQ(video->mediaType(), 2);
    map().addItemSelectedAnimated(video, false, false);
    // Three photos are on the map already, so the video is the fourth; the one with its own title
    // still counts. Removing the first moves the video to 3, so the number follows the current
    // list and is not fixed when the photo is added.
    EXPECT_EQ(video->title(), "Placemark_TT_AssetVideo - 4");
    map().removeItemAnimated(first, false);
    EXPECT_EQ(video->title(), "Placemark_TT_AssetVideo - 3");
}

TEST_F(AlbumPhotoTest, OverlappingPhotosFormAPhotoGroupWithTheKeyMembersThumbnail) {
    auto a = photo("Trip", 30, 30), b = photo("Trip", 30.0004, 30.0004);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b}, false, false);
    // The group can be read only after the regrouping has run.
    ASSERT_TRUE(waitForRegroupings(1));
    auto group = std::dynamic_pointer_cast<TRMapAssetPhotoGroup>(a->group());
    ASSERT_TRUE(group) << "the plain group splits and the photos regroup as photos";
    EXPECT_EQ(b->group(), group);
    EXPECT_TRUE(map().isForegroundItem(group));
    EXPECT_EQ(group->title(), "2 photos");
    EXPECT_EQ(group->subtitle(), "Placemark_MSG_AssetPhoto_Group");
    EXPECT_EQ(group->annotationType(), 51);
    std::shared_ptr<TRImage> icon = group->iconForMap();
    ASSERT_TRUE(icon && icon->image());
    // The source is 48 wide, so a width of 32 shows that the icon is a thumbnail and not the full
    // picture.
    EXPECT_EQ(icon->image()->width(), 32);
    EXPECT_TRUE(group->contentThumbnailForSize(60, 60));
}

TEST_F(AlbumPhotoTest, PhotosGroupAcrossTheAntimeridianButNeverWithPlacemarks) {
    map().centre = TRMapPointForCoordinate({0, 179.9999});
    // The two lie 0.0001 degrees apart across the 180th meridian, though their longitudes differ
    // by almost 360 when simply subtracted.
    auto west = photo("Trip", 0, -179.99995), east = photo("Trip", 0, 179.99995);
    auto place = placemark(7, 30, 30);
    // This is closer to the placemark than the 0.0004 degrees at which two photos group in the
    // test above, so distance is not what keeps them apart.
    auto beside = photo("Trip", 30.0001, 30.0001);
    map().addItemsSelectedAnimated(TRMapItemArray{west, east}, false, false);
    map().addItemsSelectedAnimated(TRMapItemArray{place, beside}, false, false);
    ASSERT_TRUE(waitForRegroupings(2));
    auto group = std::dynamic_pointer_cast<TRMapAssetPhotoGroup>(west->group());
    ASSERT_TRUE(group);
    EXPECT_EQ(east->group(), group);
    EXPECT_FALSE(place->isInGroup());
    EXPECT_FALSE(beside->isInGroup());
    EXPECT_TRUE(map().isForegroundItem(place));
    EXPECT_TRUE(map().isForegroundItem(beside));
}

TEST_F(AlbumPhotoTest, AnUnreadableAssetShowsNoIconAndLogsWhy) {
    auto lost = photo("Trip", 10, 10);
    // The icon loads while the file exists, so the failure below comes from removing it, and also
    // shows that the earlier icon is not handed out again.
    ASSERT_TRUE(lost->iconForMap());
    std::filesystem::remove(lost->mediaAsset()->fileURL);
    // The lines logged so far are dropped, so that what is read next comes from the failing call.
    takeLog();
    EXPECT_FALSE(lost->iconForMap());
    auto log = takeLog();
    // Calling back() on an empty log would be undefined, so the test stops here if nothing was
    // logged.
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with("error when get thumbnail for asset annotation: "))
        << log.back();
    EXPECT_FALSE(TRMapAssetPhotoAnnotation::thumbnailOfAssetForSize(nullptr, 32, 32));
}

TEST_F(AlbumPhotoTest, TheIconRectIsTheScaledIconSquareOnThePosition) {
    auto a = photo("Trip", 0, 0);
    EXPECT_EQ(a->annotationType(), 41);
    EXPECT_EQ(a->displayMode(), 53u);
    double zoomScale = TRZoomScaleForZoomLevel(12);
    TRMapRect rect =
        a->visibleMapRectAtStandardZoomScaleProjection(zoomScale, TRMapProjectionIDWebMercator);
    // The icon's 32 screen units are scaled by the factor for level 12, then turned into map
    // points. Both factors must be for the same level as the rect asked for above.
    double side =
        32 * a->scaleFactorForMapAtZoomLevel(12) * TRMapPointsPerScreenPointAtZoomScale(zoomScale);
    EXPECT_NEAR(rect.size.width, side, 1e-6);
    TRMapPoint centre = TRMapPointForCoordinate({0, 0});
    // The middle of the rect lies on the coordinate, so the icon is centred there and does not
    // stand on it like a pin.
    EXPECT_NEAR(TRMapRectGetMidX(rect), centre.x, 1e-6);
    EXPECT_NEAR(TRMapRectGetMidY(rect), centre.y, 1e-6);
    std::string text = a->debugDescription();
    EXPECT_NE(
        text.find("  ---- TRAssetPhotoAnnotation ----\n  mediaType: KSMediaItemTypeAssetImage\n"
                  "  media Local ID: " +
                  a->mediaAsset()->localIdentifier + "\n}"),
        std::string::npos)
        << text;
}
