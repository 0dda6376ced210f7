/*
 * Runs the store's picture operations on a real database and real image files: adding, replacing,
 * markup, hotspots, deleting, look-ups and built-in icons. Changes go through update blocks. The
 * results are then read back through the store itself, through python3 over the database or image
 * file, or from the pixels of the decoded picture. A picture lives in two places, a t_image row
 * and a file named by its id, so many checks look at both. The icon cache and the shared settings
 * also hold image ids, and they are not part of the database, so the fixture resets them after
 * every test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/KSFileReaders.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/image/TRCacheManager.h"
#include "model/item/TRUserImage.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"
#include "store/settings/TRSettingsDAO.h"

using namespace tervio::test;

namespace {

// Prints "<format> <quality> <width> <height>" for an image file: the format
// by its signature, the JPEG quality whose scaling of the standard luminance
// table (libjpeg's rule) gives the file's table, and the size from the PNG
// header or the JPEG frame header.
constexpr const char* kInspectImage = R"(
import struct, sys
data = open(sys.stdin.read(), 'rb').read()
if data[:8] == b'\x89PNG\r\n\x1a\n':
    w, h = struct.unpack('>II', data[16:24])
    print('png', 0, w, h)
    sys.exit()
standard = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
            14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
            18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
i, quality, size = 2, 0, (0, 0)
while i < len(data):
    marker = data[i + 1]
    length = struct.unpack('>H', data[i + 2:i + 4])[0]
    body = data[i + 4:i + 2 + length]
    if marker == 0xDB and body[0] == 0:
        table = sorted(body[1:65])
        for q in range(1, 101):
            scale = 5000 // q if q < 50 else 200 - 2 * q
            if sorted(max(1, min(255, (v * scale + 50) // 100)) for v in standard) == table:
                quality = q
                break
    if marker in (0xC0, 0xC2):
        size = struct.unpack('>HH', body[1:5])[::-1]
    if marker == 0xDA:
        break
    i += 2 + length
print('jpeg', quality, size[0], size[1])
)";

// Builds an opaque picture of one colour in which only red varies, so a test can tell which
// picture it got from the red of a single pixel. Two calls with the same arguments give equal
// pixels. The size is widened to size_t before multiplying, so the byte count does not wrap at 32
// bits.
std::shared_ptr<KSImage> solidImage(uint32_t width, uint32_t height, uint8_t red) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    // Four bytes make one pixel: the default 8 x 6 picture has 192 bytes and takes 48 passes.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = 40;
        rgba[i + 2] = 80;
        rgba[i + 3] = 255;
    }
    return std::make_shared<KSImage>(width, height, std::move(rgba));
}

// Holds the helpers that make picture records and picture files, and those that read back what the
// store wrote. The readers go around the store's own code, so a mistake made in both writing and
// reading there cannot hide.
class UserImagesTest : public PropsStoreTest {
protected:
    // Cached pictures are found by image id and usage, so one left behind could answer for a
    // picture of a later test that has the same id. The two settings go back to 0, which stands
    // for no icon. The base class is torn down last.
    void TearDown() override {
        TRCacheManager::cleanUpAllCaches();
        TRSettingsDAO::sharedDAO().setPlacemarkIconIDForImport(0);
        TRSettingsDAO::sharedDAO().setPlacemarkDefaultIconID(0);
        PropsStoreTest::TearDown();
    }

    // Makes a record that is not yet in the store and has no id. The file type is passed on as
    // written, since turning it into a stored type is the store's work. The default picture is the
    // source of the "8 6" in the expected results.
    std::shared_ptr<TRUserImage> picture(const std::string& fileType,
                                         std::shared_ptr<KSImage> image = solidImage(8, 6, 200)) {
        auto record = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        record->setOriginalFileType(fileType);
        record->setImage(std::move(image));
        return record;
    }

    // The store writes the new id into the record it is given, so the id can be read only after
    // the block has run.
    uint64_t add(const std::shared_ptr<TRUserImage>& image) {
        update([&](TRUserDataDAO& dao, KSError* error) { return dao.addUserImage(image, error); });
        return image->imageID();
    }

    // Reads the stored file itself, so the answer does not depend on what the row or the record
    // claims. The script gets the path on its standard input, and its print adds the line end that
    // the expected strings carry, as in "jpeg 90 8 6\n".
    std::string inspect(uint64_t imageID) {
        return runPython(kInspectImage, folder().imageFilePathOfID(imageID));
    }
    // Asks through a second connection in the python process, which sees only committed rows. The
    // result ends with a newline, and a NULL column would come back as "None".
    std::string storedFileType(uint64_t imageID) {
        return pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                        "print(c.execute('SELECT file_type FROM t_image "
                                        "WHERE id = %llu').fetchone()[0])",
                                        imageID));
    }
    // A file in the test's home with the bytes of an encoded picture.
    std::string pictureFile(const std::string& name, uint8_t red) {
        std::string path = testHome() + "/" + name;
        auto png = KSImageCodecEncodePNG(*solidImage(5, 5, red), {});
        // A gtest ASSERT_ returns without a value, which a function returning a string cannot do,
        // so a failed write is only recorded here and the path is returned all the same.
        EXPECT_TRUE(png && KSFileWriteContents(path, *png));
        return path;
    }
};

// ---- Adding

TEST_F(UserImagesTest, PictureIsEncodedByItsFileType) {
    // JPEG types are stored in lower case, with "jpeg" and "jpg" kept apart, while gif and a blank
    // type both become png. The last column is what inspect prints: JPEG files have quality 90,
    // and the script prints a fixed 0 for a PNG.
    struct Case {
        const char* fileType;
        const char* storedType;
        const char* inspected;
    } cases[] = {
        {"JPEG", "jpeg", "jpeg 90 8 6\n"},
        {"jpg", "jpg", "jpeg 90 8 6\n"},
        {"gif", "png", "png 0 8 6\n"},
        {"", "png", "png 0 8 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileType);
        auto image = picture(c.fileType);
        uint64_t imageID = add(image);
        ASSERT_NE(imageID, 0u);
        // Adding also rewrites the type in the caller's record, so the record, the row and the
        // file's real format must agree.
        EXPECT_EQ(image->originalFileType(), c.storedType);
        EXPECT_EQ(storedFileType(imageID), std::string(c.storedType) + "\n");
        EXPECT_EQ(inspect(imageID), c.inspected);
    }
    // The last JPEG decodes with libjpeg's own tool at its size.
    CommandResult decoded = runCommand(
        "djpeg -pnm '" + folder().imageFilePathOfID(add(picture("jpg"))) + "' | head -c 2");
    // djpeg writes a colour picture as binary PPM, which starts with P6, and a grey one would
    // start with P5. The exit status of the pipe is that of head, so a failed decode shows here as
    // missing output.
    EXPECT_EQ(decoded.output, "P6");
}

// Orientation is applied to the pixels on the way into the store: the file has width and height
// swapped, and the picture read back needs no further turning.
TEST_F(UserImagesTest, TurnedPictureIsStoredUpright) {
    // 8 x 4 pixels stored turned right: upright it is 4 points wide, 8 high.
    auto turned = solidImage(8, 4, 10);
    // Marks one edge so that the direction of the turn can be seen. A turn to the left would put
    // this column in the bottom row, and the check of (0, 0) would then read 10.
    for (uint32_t y = 0; y < 4; ++y)
        turned->pixelAt(0, y)[0] = 250; // the left column
    turned->setOrientation(KSImageOrientationRight);
    auto image = picture("png", turned);
    uint64_t imageID = add(image);
    EXPECT_EQ(inspect(imageID), "png 0 4 8\n");
    std::shared_ptr<KSImage> stored = folder().imageOfIDScale(imageID, 1.0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->orientation(), KSImageOrientationUp);
    // Turned right, the left column becomes the top row.
    EXPECT_EQ(stored->pixelAt(0, 0)[0], 250);
    // With 4 stored rows, a source pixel (x, y) lands at (3 - y, x). So (3, 0) comes from (0, 0)
    // in the marked column, and (0, 7) comes from (7, 3), which kept red 10.
    EXPECT_EQ(stored->pixelAt(3, 0)[0], 250);
    EXPECT_EQ(stored->pixelAt(0, 7)[0], 10);
}

// A record without a picture is refused by addUserImage, while addUserImageWithImageData accepts
// missing data and then makes a row that has no file.
TEST_F(UserImagesTest, AddWithoutPictureOrDataAndFailedInsert) {
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(nullptr, [](TRUserDataDAO& dao, KSError* error) {
        return dao.addUserImage(std::make_shared<TRUserImage>(), error);
    }));
    // Nil data: only the row.
    auto row = std::make_shared<TRUserImage>(TRUserImageTypeItemIcon);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addUserImageWithImageData(row, std::nullopt, error);
    });
    ASSERT_NE(row->imageID(), 0u);
    EXPECT_TRUE(imageRowExists(row->imageID()));
    EXPECT_FALSE(imageFileExists(row->imageID()));
    // No type was set on this record, and the row still gets png, the same fallback as for a blank
    // type on an encoded picture.
    EXPECT_EQ(storedFileType(row->imageID()), "png\n");

    // The same id again: the insert fails and the record loses its id.
    auto twin = std::make_shared<TRUserImage>(TRUserImageTypeItemIcon);
    // An id already set on a record is used for the insert, so borrowing the id of a stored row
    // makes the two collide.
    twin->setImageID(row->imageID());
    KSError error;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addUserImageWithImageData(twin, platform::Bytes{1, 2}, e);
    }));
    EXPECT_TRUE(error);
    // An id of 0 marks a record as unsaved. Had the twin kept its id, later calls with it would
    // reach the row of the other record.
    EXPECT_EQ(twin->imageID(), 0u);
}

TEST_F(UserImagesTest, AddFromFileCopiesOrMoves) {
    std::string source = pictureFile("icon.png", 90);
    auto copied = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    copied->setOriginalFileType("png");
    auto moved = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    moved->setOriginalFileType("png");
    // The copy has to come before the move, because both read the same source and the move takes
    // it away. The && stops the batch at the first failure.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(copied, source, false, {},
                                                                      nullptr, error) &&
               dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(moved, source, true, {},
                                                                      nullptr, error);
    });
    EXPECT_FALSE(KSFileExistAtPath(source));
    EXPECT_TRUE(dao()->imageContentOfIDIsEqualToImageOfID(copied->imageID(), moved->imageID()));
    // Nothing at the path: NO without an error and without a row.
    auto missing = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    KSError error;
    // The move above left nothing at this path, so the same name now serves as the missing file.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(missing, source, false, {},
                                                                      nullptr, e);
    }));
    // The Boolean is the only sign of this failure. A caller that looks at the error alone would
    // take the add for a success.
    EXPECT_FALSE(error);
    EXPECT_EQ(missing->imageID(), 0u);
}

// ---- Replacing and markup

TEST_F(UserImagesTest, MarkupMakesThePresentedTypeJpg) {
    // A gif is stored as png, so before any markup both the original and the presented type are
    // png.
    uint64_t imageID = add(picture("gif"));
    EXPECT_EQ(dao()->imagePresentFileTypeOfID(imageID), "png");
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateUserImageOfIDWithMarkupData(imageID, platform::Bytes{1, 0, 7}, error);
    });
    EXPECT_EQ(dao()->imagePresentFileTypeOfID(imageID), "jpg");
    // Markup changes only the type that is presented. The original type stays as it was, which is
    // what lets the presented type return to png once the markup is gone.
    EXPECT_EQ(dao()->imageOriginalFileTypeOfID(imageID), "png");
    // The zero byte in the middle would cut the data short if it were handled as a C string, so
    // getting all three bytes back shows that it is kept as binary data.
    EXPECT_EQ(dao()->markupDataForImageOfID(imageID, nullptr), (platform::Bytes{1, 0, 7}));
    std::shared_ptr<TRUserImage> loaded = dao()->userImageOfID(imageID);
    ASSERT_TRUE(loaded && loaded->image());
    EXPECT_TRUE(loaded->isMarkuped());
    EXPECT_EQ(loaded->presentFileType(), "jpg");

    // Passing no data removes the markup, and reading it afterwards gives nullopt.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateUserImageOfIDWithMarkupData(imageID, std::nullopt, error);
    });
    EXPECT_EQ(dao()->imagePresentFileTypeOfID(imageID), "png");
    EXPECT_EQ(dao()->markupDataForImageOfID(imageID, nullptr), std::nullopt);
    // An id without a row gives no type at all, not the png fallback.
    EXPECT_EQ(dao()->imagePresentFileTypeOfID(imageID + 1000), std::nullopt);
}

// Replacing a picture keeps its id, and cached pictures are keyed by id and usage, so an entry
// left in the cache would go on showing the old picture. The test replaces by file, by data and by
// picture object, and after each one looks for both usages.
TEST_F(UserImagesTest, ReplacingThePictureDropsEveryCachedUsage) {
    uint64_t imageID = add(picture("png"));
    // Counts how many of the two usages the cache holds for this image: 2 after filling, and 0
    // once a replacement has dropped them.
    auto cachedUsages = [&] {
        int count = 0;
        for (TRUserImageUsage usage : {TRUserImageUsageList, TRUserImageUsageGrid})
            if (TRCacheManager::sharedCacheForIcon().objectForKeyAddIfNotExistWithObjectTag(
                    TRUserImageCacheKey::cacheKeyWithIDUsage(imageID, usage), {}, 0))
                ++count;
        return count;
    };
    // Loads both usages with caching on and checks that they were kept. An ASSERT_ in a lambda
    // leaves only the lambda, so after a failure here the test is marked as failed but goes on.
    auto fillCache = [&] {
        ASSERT_TRUE(TRUserImage::imageWithIDForUsageUseCache(imageID, TRUserImageUsageList, true));
        ASSERT_TRUE(TRUserImage::imageWithIDForUsageUseCache(imageID, TRUserImageUsageGrid, true));
        ASSERT_EQ(cachedUsages(), 2);
    };

    fillCache();
    std::string replacement = pictureFile("Replacement.PNG", 30);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateImageOfCustomIconWithFilePath(dao.userImageOfID(imageID), replacement,
                                                       error);
    });
    EXPECT_EQ(cachedUsages(), 0);
    // The extension of the new file is in upper case, and the type in the store is still the
    // lower-case png.
    EXPECT_EQ(dao()->imageOriginalFileTypeOfID(imageID), "png");
    EXPECT_TRUE(KSFileExistAtPath(replacement)); // copied, not moved
    std::shared_ptr<TRUserImage> reloaded =
        TRUserImage::imageWithIDForUsageUseCache(imageID, TRUserImageUsageGrid, true);
    ASSERT_TRUE(reloaded && reloaded->image());
    // Red 30 belongs to the replacement and red 200 to the first picture, so this shows that the
    // grid picture was loaded from the new file.
    EXPECT_EQ(reloaded->image()->pixelAt(0, 0)[0], 30);

    // New data and a new picture object do the same.
    fillCache();
    auto png = KSImageCodecEncodePNG(*solidImage(3, 3, 70), {});
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateUserImageOfIDWithDataFileType(imageID, *png, std::string("png"), error);
    });
    EXPECT_EQ(cachedUsages(), 0);
    // The check before this one left the cache empty. Without filling it again, a count of 0 after
    // the next replacement would prove nothing.
    fillCache();
    auto jpeg = picture("JPG", solidImage(4, 4, 120));
    // Carrying the id of the stored image is what turns this new record into a replacement for it.
    jpeg->setImageID(imageID);
    update([&](TRUserDataDAO& dao, KSError* error) { return dao.updateUserImage(jpeg, error); });
    EXPECT_EQ(cachedUsages(), 0);
    EXPECT_EQ(dao()->imageOriginalFileTypeOfID(imageID), "jpg");
    // Replacing with a picture object encodes as adding does: the type JPG gives a quality 90
    // file, here 4 x 4.
    EXPECT_EQ(inspect(imageID), "jpeg 90 4 4\n");
}

// Each case has one thing wrong and is otherwise usable, so the refusal can be traced to that one
// thing.
TEST_F(UserImagesTest, ReplaceRefusesWhatItCannotStore) {
    uint64_t imageID = add(picture("png"));
    struct Case {
        const char* name;
        // The signature is the one updateWithBlock takes, so a case can be handed over as the
        // block itself.
        std::function<bool(TRUserDataDAO&, KSError*)> call;
    } cases[] = {
        {"id 0 data",
         [](TRUserDataDAO& dao, KSError* e) {
             return dao.updateUserImageOfIDWithDataFileType(0, {1}, std::nullopt, e);
         }},
        {"empty data",
         [&](TRUserDataDAO& dao, KSError* e) {
             // The id is that of a stored image, so only the empty data can be the reason for the
             // refusal.
             return dao.updateUserImageOfIDWithDataFileType(imageID, {}, std::nullopt, e);
         }},
        {"no file",
         [&](TRUserDataDAO& dao, KSError* e) {
             return dao.updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(
                 imageID, testHome() + "/none.png", false, {}, nullptr, e);
         }},
        {"id 0 markup",
         [](TRUserDataDAO& dao, KSError* e) {
             return dao.updateUserImageOfIDWithMarkupData(0, platform::Bytes{1}, e);
         }},
        {"object without id",
         [](TRUserDataDAO& dao, KSError* e) {
             // The record gets a picture but keeps the id 0 it was made with, so there is no row
             // it could replace.
             auto image = std::make_shared<TRUserImage>();
             image->setImage(solidImage(2, 2, 1));
             return dao.updateUserImage(image, e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(TRUserDataDAO::updateWithBlock(nullptr, c.call));
    }
    // The cases for empty data and for the missing file name this image, and its file must still
    // be the 8 x 6 PNG first added.
    EXPECT_EQ(inspect(imageID), "png 0 8 6\n");
}

TEST_F(UserImagesTest, URLAndHotspotUpdates) {
    auto image = picture("png");
    uint64_t imageID = add(image);
    auto unsaved = std::make_shared<TRUserImage>();
    unsaved->setHref(std::string("http://example.com/unsaved.png"));
    update([&](TRUserDataDAO& dao, KSError*) { return dao.updateURLOfUserImage(unsaved); });
    // The unsaved record has no row of its own. Its address must not end up in the one row that
    // exists, so no key may be set yet.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image WHERE key IS NOT NULL"), 0u);

    image->setHref(std::string("http://example.com/a.png"));
    image->setHotspotX(12.5f);
    image->setHotspotY(3);
    // The two axes get different units, so a mix-up of the columns would show: in the row, pixels
    // are 2 and inset pixels are 3.
    image->setHotspotXUnit(TRImageHotspotUnitPixels);
    image->setHotspotYUnit(TRImageHotspotUnitInsetPixels);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateURLOfUserImage(image) && dao.updateHotspotOfCustomIcon(image, error);
    });
    // 12.5 has an exact binary form, so it can be compared as text. The y value was set from the
    // integer 3 and prints as 3.0 because it is stored as a floating-point number.
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT key, hotspot_x, hotspot_y, "
                                       "hotspot_xunits, hotspot_yunits FROM t_image WHERE id = "
                                       "%llu').fetchone())",
                                       imageID)),
              "('http://example.com/a.png', 12.5, 3.0, 2, 3)\n");
    EXPECT_EQ(dao()->userImageKeyOfID(imageID), "http://example.com/a.png");
    std::shared_ptr<TRUserImage> loaded = dao()->userImageOfID(imageID);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->hotspotXUnit(), TRImageHotspotUnitPixels);
    EXPECT_FLOAT_EQ(loaded->hotspotX(), 12.5f);
}

// ---- Deleting a custom icon

TEST_F(UserImagesTest, DeletingACustomIconRemovesEveryUseOfIt) {
    // The first icon will be deleted. The second is there to show that the delete stays within the
    // uses of the first.
    uint64_t iconID = add(picture("png"));
    uint64_t otherID = add(picture("png"));
    addItem(10001, kTypePlacemark);
    addItem(10002, kTypePlacemark);
    addItem(10003, kTypeFeatureClass);
    addItem(10004, kTypeFeatureClass);
    exec(KSFormat("UPDATE t_item SET icon_id = %llu WHERE id IN (10001, 10002)", iconID));
    // Three rows try the condition of the delete. The place icon style with the deleted id has to
    // go, and the same style with the other id has to stay. The row of style 1 also stays although
    // its value has the same digits, since its style does not make that value an icon.
    exec(KSFormat("INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES "
                  "(10003, %d, '%llu'), (10004, %d, '%llu'), (10003, 1, '%llu')",
                  int(TRFeatureStyleIDPlaceIcon), iconID, int(TRFeatureStyleIDPlaceIcon), otherID,
                  iconID));
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setPlacemarkIconIDForImport(iconID);
    settings.setPlacemarkDefaultIconID(iconID);
    // Counts the items whose own icon_id names the icon, 10001 and 10002. Item 10003, which names
    // it only in a style row, is not included.
    EXPECT_EQ(dao()->countOfItemsUsingImageID(iconID), 2u);

    // The delete needs only the id and the type, so the record is made by hand and its picture is
    // never loaded.
    auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    icon->setImageID(iconID);
    update([&](TRUserDataDAO& dao, KSError* error) { return dao.deleteCustomIcon(icon, error); });

    // The expected "0 0 2" reads: the image row is gone, neither item has an icon left, and both
    // items carry an update date. The style rows are sorted because SQLite promises no order
    // without ORDER BY.
    EXPECT_EQ(pythonOverStore(KSFormat(
                  "c = sqlite3.connect(path)\n"
                  "print(c.execute('SELECT COUNT(*) FROM t_image WHERE id = %llu').fetchone()[0],"
                  " c.execute('SELECT COUNT(*) FROM t_item WHERE id IN (10001, 10002) AND "
                  "icon_id IS NOT NULL')"
                  ".fetchone()[0],"
                  " c.execute('SELECT COUNT(*) FROM t_item WHERE id IN (10001, 10002) AND "
                  "update_date > 0').fetchone()[0],"
                  " c.execute('SELECT style, value FROM t_feature_style_lkp ORDER BY style, value')"
                  ".fetchall())",
                  iconID)),
              KSFormat("0 0 2 [(1, '%llu'), (%d, '%llu')]\n", iconID,
                       int(TRFeatureStyleIDPlaceIcon), otherID));
    EXPECT_FALSE(imageFileExists(iconID));
    EXPECT_TRUE(imageFileExists(otherID));
    // A setting that names the deleted icon goes back to 0, so that it does not point at an image
    // that is gone.
    EXPECT_EQ(settings.placemarkIconIDForImport(), 0u);
    EXPECT_EQ(settings.placemarkDefaultIconID(), 0u);
}

// The counterpart of the test above: a delete clears the settings only if they hold the id being
// deleted.
TEST_F(UserImagesTest, DeletingAnotherIconKeepsTheSettings) {
    uint64_t iconID = add(picture("png"));
    uint64_t otherID = add(picture("png"));
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setPlacemarkIconIDForImport(iconID);
    settings.setPlacemarkDefaultIconID(iconID);
    auto other = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    other->setImageID(otherID);
    update([&](TRUserDataDAO& dao, KSError* error) { return dao.deleteCustomIcon(other, error); });
    EXPECT_EQ(settings.placemarkIconIDForImport(), iconID);
    EXPECT_EQ(settings.placemarkDefaultIconID(), iconID);
}

// SQLite rolls back rows, but not files or settings. Both must therefore be unchanged after a
// failed batch, although the deletes inside it reported success.
TEST_F(UserImagesTest, RolledBackDeleteKeepsIconFileAndSettings) {
    uint64_t iconID = add(picture("png"));
    uint64_t otherID = add(picture("png"));
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // Each setting names a different one of the two icons, so both deletes have a setting they
    // could wrongly clear.
    settings.setPlacemarkIconIDForImport(iconID);
    settings.setPlacemarkDefaultIconID(otherID);
    auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    icon->setImageID(iconID);
    auto other = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    other->setImageID(otherID);
    // The batch fails after both deletes went through: it is rolled back.
    KSError error;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        EXPECT_TRUE(dao.deleteCustomIcon(icon, e));
        EXPECT_TRUE(dao.deleteCustomIcon(other, e));
        return false;
    }));
    EXPECT_TRUE(dao()->existUserImageOfID(iconID));
    EXPECT_TRUE(dao()->existUserImageOfID(otherID));
    EXPECT_TRUE(imageFileExists(iconID));
    EXPECT_TRUE(imageFileExists(otherID));
    EXPECT_EQ(settings.placemarkIconIDForImport(), iconID);
    EXPECT_EQ(settings.placemarkDefaultIconID(), otherID);
}

// ---- Reads

TEST_F(UserImagesTest, FindingAnImageBySourceURL) {
    const std::string url = "http://example.com/pin.png";
    std::string first = pictureFile("first.png", 10);
    std::string second = pictureFile("second.png", 20);
    std::vector<uint64_t> ids;
    for (const std::string& path : {first, second}) {
        auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        image->setOriginalFileType("png");
        image->setHref(url);
        // The sources are copied and not moved, because second.png is needed again below for the
        // comparison.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(image, path, false, {},
                                                                          nullptr, error);
        });
        ids.push_back(image->imageID());
    }
    uint64_t found = 0;
    EXPECT_TRUE(dao()->existImageOfURLImageIDTo(url, &found));
    // Both rows have the same address, and the look-up by address alone answers with the one added
    // first.
    EXPECT_EQ(found, ids[0]);
    // Here the file contents decide. The first row matches the address but holds the picture with
    // red 10, so the answer is the second row, with red 20.
    EXPECT_TRUE(dao()->existImageOfURLEqualsToImageAtPathImageIDTo(url, second, &found));
    EXPECT_EQ(found, ids[1]);
    // The variable still holds the id found last. It is cleared so that the final check can show
    // that none of the three misses put an id into it.
    found = 0;
    EXPECT_FALSE(dao()->existImageOfURLEqualsToImageAtPathImageIDTo(
        url, pictureFile("third.png", 30), &found));
    EXPECT_FALSE(dao()->existImageOfURLImageIDTo("", &found));
    EXPECT_FALSE(dao()->existImageOfURLImageIDTo("http://example.com/other.png", &found));
    EXPECT_EQ(found, 0u);
}

TEST_F(UserImagesTest, SmallReads) {
    auto image = picture("png");
    uint64_t imageID = add(image);
    EXPECT_EQ(dao()->userImageTypeOfID(imageID), TRUserImageTypeUserIcon);
    // Adding 1000 gives an id that no row has. The reads below answer such an id, or the id 0,
    // with an empty value of their type: 0, false, nullopt or a null pointer.
    EXPECT_EQ(dao()->userImageTypeOfID(imageID + 1000), 0);
    EXPECT_TRUE(dao()->existUserImageOfID(imageID));
    EXPECT_TRUE(dao()->existUserImageFileOfID(imageID));
    EXPECT_FALSE(dao()->existUserImageOfID(imageID + 1000));
    EXPECT_EQ(dao()->userImageFilePathOfImageID(imageID), folder().imageFilePathOfID(imageID));
    EXPECT_EQ(dao()->userImageFilePathOfImageID(0), std::nullopt);
    EXPECT_EQ(dao()->userImageFileSizeOfImageID(imageID),
              KSFileSizeAtPath(folder().imageFilePathOfID(imageID)));
    EXPECT_EQ(dao()->userImageFileSizeOfImageID(0), 0u);
    EXPECT_EQ(dao()->userImageOfID(0), nullptr);
    EXPECT_EQ(dao()->userImageOfID(imageID + 1000), nullptr);
    EXPECT_EQ(dao()->markupDataForImageOfID(0, nullptr), std::nullopt);

    std::shared_ptr<KSImage> file = dao()->imageFromFileWithID(imageID);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pixelWidth(), 8u);
    EXPECT_EQ(file->scale(), 1.0);

    // A second icon with the same pixels and a photo with other ones give the type filter and the
    // content comparison something to tell apart.
    add(picture("png"));
    auto photo = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
    photo->setImage(solidImage(2, 2, 5));
    add(photo);
    auto icons = dao()->allUserImagesOfTypeLoadData(TRUserImageTypeUserIcon, false);
    ASSERT_EQ(icons.size(), 2u);
    // Without loading, the records come back with their picture left empty, which spares decoding
    // when only the rows matter.
    EXPECT_FALSE(icons[0]->image());
    icons = dao()->allUserImagesOfTypeLoadData(TRUserImageTypeUserIcon, true);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_TRUE(icons[0]->image() && icons[1]->image());
    EXPECT_TRUE(dao()->allUserImagesOfTypeLoadData(TRUserImageTypeItemIcon, true).empty());
    // The two icons are separate files under separate ids. They count as equal because the same
    // pixels were encoded in the same way.
    EXPECT_TRUE(dao()->imageContentOfIDIsEqualToImageOfID(icons[0]->imageID(), icons[1]->imageID()));
    EXPECT_FALSE(dao()->imageContentOfIDIsEqualToImageOfID(imageID, photo->imageID()));
}

} // namespace

namespace {

// ---- Built-in icons and icons of one item

TEST_F(UserImagesTest, BuiltInIconKeepsItsIdAndFile) {
    // The test needs an id that the catalogue has, which is checked first. Its neighbour 299
    // serves further down as one it lacks.
    const uint64_t builtInID = 300;
    std::optional<std::string> bundlePath =
        TRBundleResourceDAO::sharedDAO().bundleImagePathOfID(builtInID);
    ASSERT_TRUE(bundlePath);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addBundleImageOfID(builtInID, error);
    });
    EXPECT_EQ(dao()->userImageTypeOfID(builtInID), TRUserImageTypeBundleIcon);
    // The stored file matches the bundle's file byte for byte, so the picture was copied and not
    // encoded again.
    EXPECT_TRUE(KSFileContentsEqual(folder().imageFilePathOfID(builtInID), *bundlePath, 0));

    // Replaced by a user picture, then put back from the bundle.
    std::string other = pictureFile("other.png", 3);
    // The source is moved this time, so other.png must be gone afterwards.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(builtInID, other, true,
                                                                             {}, nullptr, error);
    });
    EXPECT_FALSE(KSFileContentsEqual(folder().imageFilePathOfID(builtInID), *bundlePath, 0));
    EXPECT_FALSE(KSFileExistAtPath(other));
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateBundleImageOfID(builtInID, error);
    });
    EXPECT_TRUE(KSFileContentsEqual(folder().imageFilePathOfID(builtInID), *bundlePath, 0));

    // An id the catalogue lacks.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(
        nullptr, [](TRUserDataDAO& dao, KSError* e) { return dao.addBundleImageOfID(299, e); }));
    EXPECT_FALSE(dao()->existUserImageOfID(299));

    // A record of the built-in icon loads its picture from the catalogue.
    TRUserImage record(TRUserImageTypeBundleIcon);
    // An id and the built-in type are enough here: this record is never added to the store.
    record.setImageID(builtInID);
    record.loadImageForUsage(TRUserImageUsageOriginal);
    std::shared_ptr<TRUserImage> catalogued =
        TRBundleResourceDAO::sharedDAO().bundleImageOfID(builtInID);
    ASSERT_TRUE(catalogued);
    // Only the presence of a picture is compared, so the check holds whether or not the catalogue
    // can supply one for this id.
    EXPECT_EQ(record.image() != nullptr, catalogued->image() != nullptr);
}

// A thumbnail icon belongs to the items that show it and goes away with its last use. The number
// of items using it falls from 2 to 1 and then to 0, and only the last step may remove the row and
// the file.
TEST_F(UserImagesTest, IconOfOneItemLivesWhileAnotherItemUsesIt) {
    auto thumbnail = picture("png");
    // The helper makes user icons, so the type has to be changed before the record is added.
    thumbnail->setImageType(TRUserImageTypeMediaThumbnailIcon);
    uint64_t thumbnailID = add(thumbnail);
    uint64_t iconID = add(picture("png"));
    addItem(10001, kTypePlacemark);
    addItem(10002, kTypePlacemark);
    // Set directly in the table, so that both items share the thumbnail before the store's own
    // icon change is tried.
    exec(KSFormat("UPDATE t_item SET icon_id = %llu WHERE id IN (10001, 10002)", thumbnailID));

    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateItemOfIDIconID(10001, iconID, error);
    });
    EXPECT_TRUE(imageRowExists(thumbnailID));
    EXPECT_TRUE(imageFileExists(thumbnailID));
    EXPECT_EQ(dao()->countOfItemsUsingImageID(thumbnailID), 1u);

    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateItemOfIDIconID(10002, iconID, error);
    });
    // Item 10002 was the last to use the thumbnail, so changing its icon removes both the row and
    // the file.
    EXPECT_FALSE(imageRowExists(thumbnailID));
    EXPECT_FALSE(imageFileExists(thumbnailID));
    EXPECT_EQ(dao()->countOfItemsUsingImageID(iconID), 2u);
}

} // namespace
