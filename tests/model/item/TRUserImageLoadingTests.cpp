/*
 * Checks how stored user icons are loaded, resized for the place they are shown in, cached, purged
 * and turned into tinted or labelled copies. A load goes from the store by image ID to a bitmap
 * fitted to the usage, and with the cache flag set the finished record is kept under image and
 * usage. The store, the caches and the screen scale are shared by the whole process, so the
 * fixture clears the caches around a test and a guard puts the scale back. Sizes given to the
 * picture helper are pixels, while an image reports its width and height in points.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/image/KSImage.h"
#include "model/image/TRCacheManager.h"
#include "model/item/TRUserImage.h"
#include "platform/Format.h"
#include "platform/Screen.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

// Width and height are pixels, so 80 x 60 at scale 2 makes a picture of 40 x 30 points. With red
// at 255 the picture is pure white, which the tint tests need so that the result shows the tint
// itself.
std::shared_ptr<KSImage> solidImage(uint32_t width, uint32_t height, double scale = 1,
                                    uint8_t red = 200) {
    // Widened before multiplying, so that large sides do not overflow 32 bits.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = 255;
        rgba[i + 2] = 255;
        rgba[i + 3] = 255;
    }
    return std::make_shared<KSImage>(width, height, std::move(rgba), scale);
}

// A record on a screen of the given scale, as the loaders see it.
class ScreenScale {
public:
    // The old scale is read in the initialiser, before the body replaces it.
    explicit ScreenScale(double scale) : saved_(platform::mainScreenScale()) {
        platform::setMainScreenSizeScale(platform::mainScreenSize(), scale);
    }
    // Passes the current screen size through and puts back just the scale.
    ~ScreenScale() { platform::setMainScreenSizeScale(platform::mainScreenSize(), saved_); }

private:
    double saved_;
};

// The shared store with stored user icons; the caches start and end empty.
class UserImageLoading : public StoreTest {
protected:
    // The caches are cleared after the store is set up, because a record left under an ID that
    // this store hands out again would be served instead of the new icon.
    void SetUp() override {
        StoreTest::SetUp();
        TRCacheManager::cleanUpAllCaches();
    }
    // Cached records go first, while the store they were read from still exists.
    void TearDown() override {
        TRCacheManager::cleanUpAllCaches();
        StoreTest::TearDown();
    }

    // Writes the picture through the DAO and returns the ID that the record carries afterwards.
    // The check is an EXPECT because ASSERT needs a function returning void.
    uint64_t addIcon(std::shared_ptr<KSImage> picture,
                     TRUserImageType type = TRUserImageTypeUserIcon) {
        auto image = std::make_shared<TRUserImage>(type);
        image->setOriginalFileType("png");
        image->setImage(std::move(picture));
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addUserImage(image, e);
        })) << error.description();
        return image->imageID();
    }
    static uint64_t iconCacheCount() { return TRCacheManager::sharedCacheForIcon().cachedCount(); }
};

TEST_F(UserImageLoading, IdZeroTouchesNoCache) {
    // An ID of 0 stands for no image, so the lookup must end before it reaches a cache, whatever
    // the usage.
    for (TRUserImageUsage usage : {0, 1, 2, 6})
        EXPECT_EQ(TRUserImage::imageWithIDForUsageUseCache(0, usage, true), nullptr);
    EXPECT_EQ(iconCacheCount(), 0u);
    EXPECT_EQ(TRCacheManager::sharedCacheForPreviewCustomMediaProperty().cachedCount(), 0u);
}

TEST_F(UserImageLoading, EachUsageHasItsEntryAndRemovalDropsAll) {
    ScreenScale screen(2);
    uint64_t iconID = addIcon(solidImage(100, 100));
    auto list = TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageList, true);
    auto grid = TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageGrid, true);
    ASSERT_TRUE(list && grid);
    // List and grid versions have different sizes, so they must be separate records with separate
    // entries.
    EXPECT_NE(list, grid);
    EXPECT_EQ(iconCacheCount(), 2u);
    // The same key again is the shared record.
    EXPECT_EQ(TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageList, true), list);
    // Without the cache flag a record of its own.
    EXPECT_NE(TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageList, false), list);
    // Previews go to their own cache.
    ASSERT_TRUE(
        TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageMediaProperty, true));
    EXPECT_EQ(TRCacheManager::sharedCacheForPreviewCustomMediaProperty().cachedCount(), 1u);

    // One call drops the list and the grid entry together, without being told the usage. The
    // preview cache is untouched by it and has its own removal call.
    TRUserImage::removeAllIconCachesOfImageID(iconID);
    EXPECT_EQ(iconCacheCount(), 0u);
    EXPECT_EQ(TRCacheManager::sharedCacheForPreviewCustomMediaProperty().cachedCount(), 1u);
    TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(iconID);
    EXPECT_EQ(TRCacheManager::sharedCacheForPreviewCustomMediaProperty().cachedCount(), 0u);
}

TEST_F(UserImageLoading, PlainReadIsNeitherResizedNorCached) {
    ScreenScale screen(2);
    uint64_t iconID = addIcon(solidImage(100, 100));
    std::shared_ptr<TRUserImage> image = TRUserImage::imageWithID(iconID);
    ASSERT_TRUE(image && image->image());
    EXPECT_EQ(image->image()->width(), 100);
    EXPECT_FALSE(image->isProcessed());
    EXPECT_EQ(iconCacheCount(), 0u);
    // This ID was not stored, so the read gives null rather than an empty record.
    EXPECT_EQ(TRUserImage::imageWithID(iconID + 100), nullptr);

    image->setHref(std::string("http://example.com/a.png"));
    std::string description = image->debugDescription();
    // Compares just the part from the ID onwards, so the test does not depend on the text before
    // it.
    EXPECT_EQ(description.substr(description.find(", iconID:")),
              KSFormat(", iconID:[%llu], href:[http://example.com/a.png]", iconID));
}

TEST_F(UserImageLoading, MissingImageIsNotCachedAndIsLookedUpAgain) {
    const uint64_t imageID = 50000;
    // The miss must leave no entry behind. If the null were remembered, the lookup after the save
    // further down would go on failing.
    EXPECT_EQ(TRUserImage::imageWithIDForUsageUseCache(imageID, TRUserImageUsageGrid, true),
              nullptr);
    EXPECT_EQ(iconCacheCount(), 0u);
    auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    image->setImageID(imageID);
    image->setImage(solidImage(10, 10));
    // The error pointer may be null when the caller does not need the reason.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(
        nullptr, [&](TRUserDataDAO& dao, KSError* e) { return dao.addUserImage(image, e); }));
    EXPECT_TRUE(TRUserImage::imageWithIDForUsageUseCache(imageID, TRUserImageUsageGrid, true));
    EXPECT_EQ(iconCacheCount(), 1u);
}

TEST_F(UserImageLoading, StoredIconsAreSizedForTheirUsage) {
    ScreenScale screen(2);
    struct Case {
        TRUserImageType type;
        TRUserImageUsage usage;
        // The side is in pixels, while the expected width and height are in points.
        uint32_t side;
        double width, height;
        bool processed;
    } cases[] = {
        // 100 x 100 pixels at scale 1 are 50 points on a scale-2 screen.
        {TRUserImageTypeUserIcon, TRUserImageUsageList, 100, 30, 30, true},
        {TRUserImageTypeUserIcon, TRUserImageUsageGrid, 100, 50, 50, true},
        {TRUserImageTypeUserIcon, TRUserImageUsageMap, 100, 38, 38, true},
        {TRUserImageTypeMediaThumbnailIcon, TRUserImageUsageMap, 100, 30, 30, true},
        {TRUserImageTypeUserIcon, TRUserImageUsageOriginal, 100, 100, 100, false},
        {TRUserImageTypeUserIcon, 7, 100, 100, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.usage);
        uint64_t iconID = addIcon(solidImage(c.side, c.side), c.type);
        auto image = TRUserImage::imageWithIDForUsageUseCache(iconID, c.usage, false);
        ASSERT_TRUE(image && image->image());
        EXPECT_EQ(image->image()->width(), c.width);
        EXPECT_EQ(image->image()->height(), c.height);
        EXPECT_EQ(image->isProcessed(), c.processed);
        // A processed picture has been redrawn for the screen and carries its scale of 2; an
        // unprocessed one keeps its own 1.
        EXPECT_EQ(image->image()->scale(), c.processed ? 2.0 : 1.0);
    }
}

TEST(TRUserImageFitting, SizesOfTheUsages) {
    ScreenScale screen(2);
    struct Case {
        const char* name;
        double points;
        double scale;
        TRUserImageUsage usage;
        bool resized;
        double side;
    } cases[] = {
        // 20 points at scale 3 are 30 at scale 2: they fit, but the list
        // forces its size, so the picture is redrawn at scale 2.
        {"forced", 20, 3, TRUserImageUsageList, true, 30},
        {"fitted", 100, 2, TRUserImageUsageGrid, true, 60},
        {"kept", 40, 2, TRUserImageUsageDetail, false, 40},
        // Fits, but drawn at a lower scale than the screen's: only the scale changes.
        {"rescaled", 20, 1, TRUserImageUsageDetail, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRUserImage image(TRUserImageTypeUserIcon);
        image.setImageID(10);
        // Converts points to pixels for the helper: 20 points at scale 3 are 60 pixels, which make
        // 30 points at scale 2.
        uint32_t pixels = uint32_t(c.points * c.scale);
        image.setImage(solidImage(pixels, pixels, c.scale));
        EXPECT_EQ(image.updateImageSizeForUsage(c.usage), c.resized);
        EXPECT_EQ(image.isProcessed(), c.resized);
        EXPECT_EQ(image.image()->width(), c.side);
        // A picture that was kept has its own scale, so the screen scale is checked just for the
        // redrawn ones.
        if (c.resized) {
            EXPECT_EQ(image.image()->scale(), 2.0);
        }
    }
    // 40 x 30 points at scale 2 for the detail screen: nothing is drawn.
    TRUserImage wide(TRUserImageTypeUserIcon);
    wide.setImage(solidImage(80, 60, 2));
    EXPECT_FALSE(wide.updateImageSizeForUsage(TRUserImageUsageDetail));
    EXPECT_FALSE(wide.isProcessed());
    // A scale of 0 is refused, even when the size is to be forced.
    EXPECT_FALSE(wide.updateImageToFitSizeScaleContentModeForceSize({30, 30}, 0, 1, true));
}

TEST(TRUserImageFitting, PixelHotspotStaysOnItsPoint) {
    ScreenScale screen(1);
    TRUserImage image(TRUserImageTypeUserIcon);
    image.setImage(solidImage(100, 50));
    // Resizing to 60 x 30 would move a hotspot kept in pixels, so it is turned into a fraction
    // first: 25 of 100 gives 0.25. The inset unit counts from the opposite edge, so 10 of 50 gives
    // (50 - 10) / 50 = 0.8.
    image.setHotspotX(25);
    image.setHotspotXUnit(TRImageHotspotUnitPixels);
    image.setHotspotY(10);
    image.setHotspotYUnit(TRImageHotspotUnitInsetPixels);
    ASSERT_TRUE(image.updateImageSizeForUsage(TRUserImageUsageGrid));
    EXPECT_EQ(image.image()->width(), 60);
    EXPECT_EQ(image.image()->height(), 30);
    EXPECT_EQ(image.hotspotXUnit(), TRImageHotspotUnitFraction);
    EXPECT_FLOAT_EQ(image.hotspotX(), 0.25f);
    EXPECT_FLOAT_EQ(image.hotspotY(), 0.8f);
}

TEST_F(UserImageLoading, LoadingABitmapByType) {
    ScreenScale screen(1);
    uint64_t iconID = addIcon(solidImage(20, 20));
    std::shared_ptr<TRUserImage> record = dao()->userImageOfID(iconID);
    ASSERT_TRUE(record);
    // Purging drops the bitmap but keeps the ID, so the record can load its picture again.
    record->purgeImage();
    EXPECT_FALSE(record->image());
    record->loadImageForUsage(TRUserImageUsageOriginal);
    ASSERT_TRUE(record->image());
    EXPECT_EQ(record->image()->width(), 20);

    record->purgeImage();
    record->loadImageForUsage(TRUserImageUsageList);
    ASSERT_TRUE(record->image());
    // The list forces its size, so the 20 point picture is enlarged to 30, where the original
    // usage left it at 20.
    EXPECT_EQ(record->image()->width(), 30);

    // A photo record does not load an icon bitmap, even though its ID belongs to a stored picture.
    TRUserImage photo(TRUserImageTypePhoto);
    photo.setImageID(iconID);
    photo.loadImageForUsage(TRUserImageUsageGrid);
    EXPECT_FALSE(photo.image());

    TRUserImage unsaved;
    unsaved.loadImageForUsage(TRUserImageUsageGrid);
    std::shared_ptr<TRImage> fallback = TRImage::defaultIcon();
    // Without an ID the default icon steps in. That icon may be absent where the tests run, and
    // then the result must be null.
    EXPECT_EQ(unsaved.image(), fallback ? fallback->image() : nullptr);

    EXPECT_FALSE(record->needDownload());
    TRUserImage notDownloaded(TRUserImageTypeUserIcon);
    notDownloaded.setImageID(iconID + 100);
    // A download is needed when the record has an ID that the store does not know. A stored record
    // needs none, and neither does one without an ID.
    EXPECT_TRUE(notDownloaded.needDownload());
    EXPECT_FALSE(unsaved.needDownload());
}

TEST(TRUserImagePurge, InMemoryIconsKeepTheirBitmap) {
    auto defaultIcon = TRUserImage::defaultUserIcon();
    std::shared_ptr<KSImage> before = defaultIcon->image();
    defaultIcon->purgeImage();
    EXPECT_EQ(defaultIcon->image(), before);
    TRUserImage memory(TRUserImageTypeMemoryIcon);
    // The ID shows that it is the type that protects the bitmap: a stored user icon with an ID
    // does lose its bitmap on purging.
    memory.setImageID(5);
    memory.setImage(solidImage(2, 2));
    memory.purgeImage();
    EXPECT_TRUE(memory.image());
}

TEST(TRUserImageDerived, TintedCopies) {
    auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    icon->setImageID(12);
    icon->setImage(solidImage(4, 4, 1, 255));
    // 0x64 is 100, which is full alpha on this percentage scale. Multiplying by opaque white
    // changes nothing, so the same record comes back and no copy is made; no colour at all does
    // the same.
    EXPECT_EQ(icon->imageBlendWithColorAlpha(0x64FFFFFF, 1), icon);
    EXPECT_EQ(icon->imageBlendWithColorAlpha(KSColorNone, 1), icon);
    // A record without a bitmap must survive the tint and simply yield no bitmap.
    EXPECT_EQ(std::make_shared<TRUserImage>()->imageBlendWithColorAlpha(0x64FF0000, 0.5f)->image(),
              nullptr);

    auto half = icon->imageBlendWithColorAlpha(0x64FFFFFF, 0.5f);
    ASSERT_NE(half, icon);
    EXPECT_TRUE(half->isProcessed());
    // The tint goes into a copy, so records shared through the cache keep their look.
    EXPECT_FALSE(icon->isProcessed());
    EXPECT_EQ(half->imageID(), 12u);
    ASSERT_TRUE(half->image());
    // Half of 255 is 127.5; the tolerance leaves room for rounding.
    EXPECT_NEAR(half->image()->pixelAt(1, 1)[3], 128, 2);

    // Blue multiplied into white leaves blue.
    auto blue = icon->imageBlendWithColorAlpha(KSColorMake(0, 0, 255, 100), 1);
    ASSERT_NE(blue, icon);
    const uint8_t* pixel = blue->image()->pixelAt(2, 2);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[2], 255);
}

TEST(TRUserImageDerived, LabelledCopies) {
    auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    icon->setImageID(12);
    icon->setImage(solidImage(20, 20, 1, 255));
    // With neither colour nor text there is nothing to combine, so the record itself is returned.
    EXPECT_EQ(icon->imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(
                  KSColorNone, 1, "", KSColorNone, 1, 1),
              icon);

    // A text scale of 0 and a missing text colour must still give a visible label.
    auto labelled = icon->imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(
        KSColorNone, 1, "Camp", KSColorNone, 1, 0);
    ASSERT_NE(labelled, icon);
    ASSERT_TRUE(labelled->image());
    EXPECT_TRUE(labelled->isProcessed());
    // The canvas grows to hold the label beside the icon.
    EXPECT_GT(labelled->image()->width() * labelled->image()->height(), 400);
    // The icon is no longer alone on its canvas, so the hotspot has to be expressed as a fraction
    // of the new size.
    EXPECT_EQ(labelled->hotspotXUnit(), TRImageHotspotUnitFraction);

    // Without a bitmap the text alone is the icon.
    auto bare = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    auto text = bare->imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(
        KSColorNone, 0.5f, "Camp", KSColorMake(0, 0, 0, 100), 1, 1);
    ASSERT_NE(text, bare);
    ASSERT_TRUE(text->image());
    EXPECT_FLOAT_EQ(text->hotspotX(), 0.5f);
    EXPECT_TRUE(TRUserImage::previewImageOfTextColorAlphaScale("Camp", KSColorNone, 1, 1));
}

TEST(TRUserImageSizes, OfEachUsage) {
    struct Case {
        TRUserImageUsage usage;
        double width, height;
    } cases[] = {{0, 0, 0},   {1, 320, 38}, {2, 30, 30},   {3, 60, 60},
                 {4, 64, 64}, {5, 64, 64},  {6, 320, 320}, {7, 320, 38}};
    for (const Case& c : cases) {
        KSGSize size = TRUserImage::imageSizeForUsage(c.usage);
        EXPECT_EQ(size.width, c.width) << c.usage;
        EXPECT_EQ(size.height, c.height) << c.usage;
    }
}

} // namespace
