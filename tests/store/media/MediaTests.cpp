/*
 * Checks the pictures that items carry, the icons and thumbnails drawn from them, and the readers
 * that hand out media, documents and the share page's JSON. An item's picture is attached with
 * setMedia and then looked up as a row, a file or pixels. An icon does not follow by itself:
 * updateIcon has to run after a media change, and it changes both the stored item and the object
 * in memory. Drawn pictures have a single colour, so a few sampled pixels tell which one was used.
 * The JSON tests fill one category with photo items and let python3 parse most of the results.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSURLExtension.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "model/document/TRDocumentItem.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Screen.h"
#include "store/media/MediaTestSupport.h"

using namespace tervio::test;

namespace {

// Item types for addItem. The type decides the kind of image a picture becomes: a placemark's gets
// image type 3, an image overlay's type 8.
constexpr uint32_t kTypeCategory = 1;
constexpr uint32_t kTypeImageOverlay = 30;

// Fills a picture with one opaque colour, four bytes a pixel in the order red, green, blue, alpha.
std::shared_ptr<KSImage> solidImage(uint32_t width, uint32_t height, uint8_t r, uint8_t g,
                                    uint8_t b) {
    auto image = std::make_shared<KSImage>(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image->pixelAt(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return image;
}

// Adds a JPEG maker, a setter for an item's media and two row readers to the store fixture; the
// icon, thumbnail and JSON fixtures build on it.
class MediaTest : public MediaStoreTest {
protected:
    // A real JPEG picture of one colour.
    std::string jpegFile(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
        // 120 by 80 is a 3:2 shape, so the thumbnail tests can tell a filled square from a scaled
        // picture. JPEG is lossy, which is why colours are compared with limits such as 40 and 200
        // instead of exact values.
        auto data = KSImageCodecEncodeJPEG(*solidImage(120, 80, r, g, b), {}, 0.9f, false);
        return sourceFile(name, std::string(data->begin(), data->end()));
    }
    // Sets an item's media and keeps the source file; an empty path removes the media. Without an
    // href the image key becomes "files/" and the file's name, with one it is the href itself. The
    // answer is false when the store refuses, so each caller has to check it.
    bool setMedia(uint64_t itemID, const std::string& path,
                  std::optional<std::string> href = std::nullopt) {
        return tryUpdate([&](TRUserDataDAO& dao, KSError* error) {
            return href ? dao.updateItemOfIDMeidaWithContentOfFileHrefDeleteSourceOnProgressQuit(
                              itemID, path, href, false, {}, nullptr, error)
                        : dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                              itemID, path, false, {}, nullptr, error);
        });
    }
    // Gives type, file_type, key and reference_id as the tuple python3 prints, with None for NULL.
    std::string imageRow(uint64_t imageID) {
        return pythonOverStore(KSFormat("print(sqlite3.connect(path).execute('SELECT type, "
                                        "file_type, key, reference_id FROM t_image WHERE id = "
                                        "%llu').fetchone())",
                                        imageID));
    }
    // The name is pasted into the SELECT, so an SQL expression that joins two columns works as
    // well.
    std::string itemColumn(const std::string& name, uint64_t itemID) {
        return column(KSFormat("SELECT %@ FROM t_item WHERE id = %llu", name, itemID));
    }
};

// ---- An item's media

TEST_F(MediaTest, ReplacingMediaKeepsTheImageIDAndRemovingDeletesIt) {
    addItem(10101, kTypePlacemark);
    ASSERT_TRUE(setMedia(10101, jpegFile("IMG_7.JPG", 0, 0, 255)));
    uint64_t imageID = dao()->mediaIDOfItemID(10101);
    ASSERT_NE(imageID, 0u);
    // The file type is the extension in lower case, while the key keeps the name as it was given.
    EXPECT_EQ(imageRow(imageID), "(3, 'jpg', 'files/IMG_7.JPG', None)\n");

    std::string replacement = sourceFile("scan.png", "png bytes");
    ASSERT_TRUE(setMedia(10101, replacement));
    // The row is reused, so whatever refers to the image by id, such as an icon's reference_id,
    // stays valid.
    EXPECT_EQ(dao()->mediaIDOfItemID(10101), imageID);
    EXPECT_EQ(readFile(folder().imageFilePathOfID(imageID)), "png bytes");
    // The bytes are not a real PNG, so the new type can only come from the file's name.
    EXPECT_EQ(column(KSFormat("SELECT file_type FROM t_image WHERE id = %llu", imageID)), "png\n");

    ASSERT_TRUE(setMedia(10101, ""));
    EXPECT_FALSE(imageRowExists(imageID));
    EXPECT_FALSE(imageFileExists(imageID));
    // Removing media writes 0 into image_id, whereas a removed icon leaves NULL in icon_id.
    EXPECT_EQ(itemColumn("image_id", 10101), "0\n");
    EXPECT_EQ(dao()->mediaIDOfItemID(10101), 0u);
}

TEST_F(MediaTest, ImageOverlayPictureIsTypeEightWithTheGivenHref) {
    addItem(10102, kTypeImageOverlay);
    ASSERT_TRUE(setMedia(10102, sourceFile("Plan.PNG", "plan"), std::string("plans/plan.png")));
    // The key is the given href and not "files/Plan.PNG", which an add without href would have
    // produced.
    EXPECT_EQ(imageRow(dao()->mediaIDOfItemID(10102)), "(8, 'png', 'plans/plan.png', None)\n");
}

TEST_F(MediaTest, MediaOfMissingItemsIsRefused) {
    std::string path = sourceFile("a.jpg", "a");
    EXPECT_FALSE(setMedia(0, path));
    // No item has this id, so a mere test for zero would not be enough to refuse it.
    EXPECT_FALSE(setMedia(99999, path));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image"), 0u);
}

// ---- Icons made from media

class MediaIconTest : public MediaTest {
protected:
    // The object in memory gets the item's id and nothing else from the store. A test that changes
    // icon_id by SQL must therefore set the icon on placemark_ too.
    void SetUp() override {
        MediaTest::SetUp();
        addItem(kItem, kTypePlacemark);
        placemark_ = std::make_shared<TRUserPlacemark>();
        placemark_->setItemID(kItem);
    }
    // The answer tells whether the run succeeded, and updated whether the icon changed. True with
    // updated false means there was nothing to do.
    bool updateIcon(const std::shared_ptr<TRItem>& item, bool* updated) {
        return tryUpdate([&](TRUserDataDAO& dao, KSError* error) {
            return dao.updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(item, updated,
                                                                                 error);
        });
    }

    static constexpr uint64_t kItem = 10101;
    std::shared_ptr<TRUserPlacemark> placemark_;
};

TEST_F(MediaIconTest, PlacemarkWithoutIconGetsAThumbnailIconThatFollowsItsMedia) {
    ASSERT_TRUE(setMedia(kItem, jpegFile("blue.jpg", 0, 0, 255)));
    uint64_t mediaID = dao()->mediaIDOfItemID(kItem);
    bool updated = false;
    ASSERT_TRUE(updateIcon(placemark_, &updated));
    EXPECT_TRUE(updated);
    // The new id is written to the object as well as to the row, and the two must agree.
    uint64_t iconID = placemark_->mapIconID();
    ASSERT_NE(iconID, 0u);
    EXPECT_EQ(itemColumn("icon_id", kItem), KSFormat("%llu\n", iconID));
    // Type 7 marks an icon made from media, and reference_id names the picture it was drawn from.
    // Such an icon has no key.
    EXPECT_EQ(imageRow(iconID), KSFormat("(7, 'png', None, %llu)\n", mediaID));
    // 60 points at the screen's scale, as python3 reads the PNG header.
    int side = int(60 * platform::mainScreenScale());
    // In a PNG the width and height are big-endian 32-bit numbers in bytes 16 to 23, after the
    // 8-byte signature and the length and type of the first chunk. At a screen scale of 2 both
    // must be 120.
    EXPECT_EQ(
        runPython("import struct, sys\n"
                  "d = open(sys.stdin.read(), 'rb').read()\n"
                  "print(d[:8] == b'\\x89PNG\\r\\n\\x1a\\n', *struct.unpack('>II', d[16:24]))",
                  folder().imageFilePathOfID(iconID)),
        KSFormat("True %d %d\n", side, side));
    auto icon = folder().imageOfIDScale(iconID, 1);
    ASSERT_TRUE(icon);
    // pixelAt counts pixels and not points, so the centre is half of side.
    const uint8_t* centre = icon->pixelAt(uint32_t(side / 2), uint32_t(side / 2));
    EXPECT_LT(centre[0], 40);
    EXPECT_GT(centre[2], 200);

    // A new picture is drawn into the same icon; no picture removes it.
    ASSERT_TRUE(setMedia(kItem, jpegFile("red.jpg", 255, 0, 0)));
    // Cleared so that the next true can only come from the second call.
    updated = false;
    ASSERT_TRUE(updateIcon(placemark_, &updated));
    EXPECT_TRUE(updated);
    EXPECT_EQ(placemark_->mapIconID(), iconID);
    // The id is the same as before, so the picture has to be read again. An old blue copy has
    // little red and would fail the next check.
    icon = folder().imageOfIDScale(iconID, 1);
    EXPECT_GT(icon->pixelAt(uint32_t(side / 2), uint32_t(side / 2))[0], 200);

    ASSERT_TRUE(setMedia(kItem, ""));
    ASSERT_TRUE(updateIcon(placemark_, &updated));
    EXPECT_EQ(placemark_->mapIconID(), 0u);
    EXPECT_FALSE(imageRowExists(iconID));
    EXPECT_FALSE(imageFileExists(iconID));
    // NULL and not 0, so the item is back to having no icon at all.
    EXPECT_EQ(itemColumn("icon_id", kItem), "None\n");
}

TEST_F(MediaIconTest, UserPickedIconSurvivesAMediaChange) {
    addImage(10050, TRUserImageTypeUserIcon);
    // Row and object must name the same icon, hence the matching setMapIconID below.
    exec(KSFormat("UPDATE t_item SET icon_id = 10050, update_date = 5 WHERE id = %llu", kItem));
    placemark_->setMapIconID(10050);
    ASSERT_TRUE(setMedia(kItem, jpegFile("blue.jpg", 0, 0, 255)));
    // Plants the date again because setMedia is itself a change to the item. From here on, a
    // different date could only come from updateIcon.
    exec(KSFormat("UPDATE t_item SET update_date = 5 WHERE id = %llu", kItem));
    bool updated = false;
    ASSERT_TRUE(updateIcon(placemark_, &updated));
    EXPECT_FALSE(updated);
    EXPECT_EQ(placemark_->mapIconID(), 10050u);
    // Reads both columns in one query; the date is a float and prints as 5.0.
    EXPECT_EQ(itemColumn("icon_id || ' ' || update_date", kItem), "10050 5.0\n");
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image WHERE type = 7"), 0u);
}

TEST_F(MediaIconTest, OtherItemsWithoutIconGetNone) {
    // A category is not a placemark, so its picture alone must not lead to an icon; the call still
    // succeeds.
    addItem(10102, kTypeCategory);
    ASSERT_TRUE(setMedia(10102, jpegFile("blue.jpg", 0, 0, 255)));
    auto item = std::make_shared<TRItem>();
    item->setItemID(10102);
    bool updated = false;
    ASSERT_TRUE(updateIcon(item, &updated));
    EXPECT_FALSE(updated);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image WHERE type = 7"), 0u);
}

// ---- Thumbnails of media by item class

class MediaThumbnailTest : public MediaTest {
protected:
    // The loader is set through a free function and would outlive the fixture, so it is cleared
    // before other tests draw thumbnails.
    void TearDown() override {
        TRSetBundleImageLoader(nullptr);
        MediaTest::TearDown();
    }
};

TEST_F(MediaThumbnailTest, ItemsFramePhotosInTheBorderAndScreenshotsKeepThem) {
    // A red border: its caps show at the corners, the blue picture inside.
    TRSetBundleImageLoader([](std::string_view name) {
        // Answers only for the border's name; a request for any other bundle image gets nothing.
        return name == "photo_thumb_bg" ? solidImage(20, 20, 255, 0, 0) : nullptr;
    });
    auto media = KSMediaItem::initWithFilePath(jpegFile("blue.jpg", 0, 0, 255));
    auto framed = TRItem::thumbnailOfMediaItem(media);
    ASSERT_TRUE(framed);
    double scale = platform::mainScreenScale();
    // Sizes are in points and pixelAt takes pixels, so the positions below are multiplied by the
    // scale: at scale 2 the centre is pixel 60.
    EXPECT_EQ(framed->width(), 60);
    EXPECT_EQ(framed->height(), 60);
    EXPECT_EQ(framed->scale(), scale);
    // One pixel in from the corner lies in the border, so it must be red and not blue.
    const uint8_t* corner = framed->pixelAt(1, 1);
    EXPECT_GT(corner[0], 200);
    EXPECT_LT(corner[2], 40);
    const uint8_t* centre = framed->pixelAt(uint32_t(30 * scale), uint32_t(30 * scale));
    EXPECT_LT(centre[0], 40);
    EXPECT_GT(centre[2], 200);
    // Aspect fill: the 3:2 picture covers the whole inside, also at its top.
    const uint8_t* insideTop = framed->pixelAt(uint32_t(30 * scale), uint32_t(5 * scale));
    // Fitting 3:2 into a 60 point square would make the picture 40 points high and leave about 10
    // free above it. Blue at 5 points down therefore shows that it was filled.
    EXPECT_GT(insideTop[2], 200);

    auto shot = TRUserScreenshot::classObject().thumbnailOfMediaItem(media);
    ASSERT_TRUE(shot);
    // The longer side is limited to 60 points and the 3:2 shape is kept, so the sides differ.
    EXPECT_LE(std::max(shot->width(), shot->height()), 60);
    EXPECT_NE(shot->width(), shot->height()); // not framed into a square
    // Subclasses without a framing of their own take their superclass's.
    EXPECT_EQ(TRUserPlacemark::classObject().thumbnailOfMediaItem(media)->width(), 60);
}

TEST_F(MediaThumbnailTest, MediaWithoutThumbnailGivesABlackSquare) {
    // No file was ever written there, so there is nothing to draw. The caller still gets a picture
    // of the usual size and not null.
    auto media = KSMediaItem::initWithFilePath(testHome() + "/gone.jpg");
    auto black = TRItem::thumbnailOfMediaItem(media);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->width(), 60);
    EXPECT_EQ(black->height(), 60);
    const uint8_t* p = black->pixelAt(3, 3);
    // The bytes are added as int and cannot wrap around, so the sum is 0 only if all three are.
    EXPECT_EQ(p[0] + p[1] + p[2], 0);
    // A fully transparent pixel could also have zero colours; the alpha shows that the square
    // really is black.
    EXPECT_EQ(p[3], 255);
}

// ---- Readers

TEST_F(MediaTest, MediaOfAnItemIsItsStoredFileElseItsLink) {
    addItem(10101, kTypePlacemark);
    ASSERT_TRUE(setMedia(10101, jpegFile("a.JPEG", 0, 0, 255)));
    uint64_t imageID = dao()->mediaIDOfItemID(10101);
    auto media = dao()->mediaOfItemID(10101);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->fileURL(), KSURL::fileURLWithPath(folder().imageFilePathOfID(imageID)));
    // The file type is the extension in lower case, and "jpeg" is not shortened to "jpg".
    EXPECT_EQ(media->suggestedExtName(), "jpeg");
    EXPECT_EQ(media->type(), KSMediaItemTypeImageFile);
    // Here dataID is the image's id; in the list of places below it is the item's.
    EXPECT_EQ(media->dataID(), imageID);
    // A marked-up photo is shown and shared as JPEG.
    exec(KSFormat("UPDATE t_image SET file_type = 'png', markup = x'01' WHERE id = %llu", imageID));
    // The row now says png, so jpg can only be due to the markup.
    EXPECT_EQ(dao()->mediaOfImageID(imageID)->suggestedExtName(), "jpg");

    addItem(10102, kTypePlacemark);
    // Neither a picture nor a link yet, so there is no media.
    EXPECT_FALSE(dao()->mediaOfItemID(10102));
    // System property 3 holds the link that mediaOfItemID falls back to when the item has no
    // picture.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateSystemPropertyOfIDWithStringValueForItemOfID(
            3, std::string("https://example.com/clip.mp4"), 10102, error);
    });
    auto linked = dao()->mediaOfItemID(10102);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->fileURL(), "https://example.com/clip.mp4");
    EXPECT_EQ(linked->type(), KSMediaItemTypeNone);

    // Only the file goes and the row stays, which shows that a row without its file counts as no
    // media. Item 10101 has no link to fall back to either.
    KSFileRemoveIfExistAtPath(folder().imageFilePathOfID(imageID));
    EXPECT_FALSE(dao()->mediaOfImageID(imageID));
    EXPECT_FALSE(dao()->mediaOfImageID(0));
    EXPECT_FALSE(dao()->mediaOfItemID(10101));
}

TEST_F(MediaTest, MediasOfPlacesCarryWGS84AndTheItemID) {
    addItem(10004, kTypeCategory);
    // coordType 1 marks coordinates stored as GCJ-02, and 0 those that need no conversion.
    // withFile false makes an image row without a file, which the list must leave out.
    struct Place {
        uint64_t itemID, imageID;
        int coordType;
        bool withFile;
    } places[] = {{10006, 10011, 1, true}, {10005, 10010, 0, true}, {10007, 10012, 0, false}};
    // Counts down while the places are added: 10006 gets 2, 10005 gets 1 and 10007 gets 0. The
    // expected order is thus not the order of insertion.
    int order = 2;
    for (const Place& p : places) {
        addItem(p.itemID, kTypePlacemark, 0, 10004);
        if (p.withFile)
            addImage(p.imageID);
        else
            exec(KSFormat("INSERT INTO t_image (id, type, file_type) VALUES (%llu, 3, 'jpg')",
                          p.imageID));
        exec(KSFormat("UPDATE t_item SET image_id = %llu, order_idx = %d WHERE id = %llu",
                      p.imageID, order--, p.itemID));
        exec(KSFormat("INSERT INTO t_place (item_id, type, latitude, longitude, coord_type) "
                      "VALUES (%llu, 1, 31.2, 121.5, %d)",
                      p.itemID, p.coordType));
    }
    auto medias = dao()->mediasOfPlacesWithSameParentID(10004);
    // 10007 would come first by order_idx but has no file. The test stops here on a wrong size,
    // since the lines below index into the list.
    ASSERT_EQ(medias.size(), 2u);
    EXPECT_EQ(medias[0]->dataID(), 10005u); // order_idx 1 first
    EXPECT_EQ(medias[1]->dataID(), 10006u);
    EXPECT_DOUBLE_EQ(medias[0]->coordinate().latitude, 31.2);
    TRLocationCoordinate expected = TRCoordinateConvertType(
        TRCoordinateTypeGCJ02, TRCoordinateTypeReal, TRLocationCoordinate{31.2, 121.5});
    // Makes sure the conversion moves this point at all; otherwise the next check would also pass
    // for coordinates handed on unconverted.
    EXPECT_NE(expected.latitude, 31.2);
    EXPECT_DOUBLE_EQ(medias[1]->coordinate().latitude, expected.latitude);
    EXPECT_DOUBLE_EQ(medias[1]->coordinate().longitude, expected.longitude);
    EXPECT_TRUE(dao()->mediasOfPlacesWithSameParentID(0).empty());
}

TEST_F(MediaTest, DocumentItemOfAFileIsTitledWithItsName) {
    uint64_t fileID = addFile(sourceFile("Survey.PDF", "%PDF-1.4"));
    auto document = dao()->documentItemOfFileID(fileID);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->title(), "Survey.PDF");
    // The URL leads to the stored copy, whose name is built from the file id, while the title
    // keeps the name the user knows.
    EXPECT_EQ(document->url(), KSURL::fileURLWithPath(*dao()->filePathOfFileID(fileID)));
    EXPECT_FALSE(dao()->documentItemOfFileID(0));
}

// ---- The web share's list

class MediaJSONTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        addItem(kCategory, kTypeCategory);
    }
    // Adds a placemark under kCategory that shows the given image. Without a name the column
    // becomes NULL.
    void addPhotoItem(uint64_t itemID, const std::optional<std::string>& name, uint64_t imageID,
                      int order) {
        addItem(itemID, kTypePlacemark, 0, kCategory);
        // The values are bound and not pasted into the SQL, so quotes, control characters and
        // ill-formed bytes reach the row unchanged. A failed ASSERT leaves this helper only, not
        // the calling test.
        ASSERT_TRUE(db()->executeUpdate(
            "UPDATE t_item SET name = ?, image_id = ?, order_idx = ? WHERE id = ?",
            platform::Value(name), imageID, order, itemID));
    }
    // "nil" stands for no answer, which keeps it apart from the empty list "[]".
    std::string json() {
        return dao()
            ->jsonForMediasOfPlacesWithSameParentIDCurrentItemID(kCategory, 0)
            .value_or("nil");
    }

    static constexpr uint64_t kCategory = 10004;
};

TEST_F(MediaJSONTest, OneSmallPhotoGivesExactlyTheListTheSharePageReads) {
    addImage(10010);
    addPhotoItem(10005, std::string("A"), 10010, 1);
    // Compares the whole text, so a change in spacing or key order fails too. A small picture has
    // no fileSize, and a missing icon is written as 0.
    EXPECT_EQ(json(), "[{\"itemID\": 10005,\"title\": \"A\",\"mediaID\": 10010,\"iconID\": 0}]");
}

TEST_F(MediaJSONTest, ControlCharactersInTitlesStillGiveJSON) {
    // Holds the byte 0x01, a quote, a backslash and a newline, none of which may stand unescaped
    // inside a JSON string.
    std::string title = "B\x01\"q\\\n";
    exec("INSERT INTO t_image (id, type, file_type) VALUES (10011, 3, 'jpg')");
    // 2000 bytes are enough to get a fileSize entry, unlike the small picture that addImage writes
    // for 10012.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.dirManager()->addImageOfIDWithImageDataFileType(10011, platform::Bytes(2000, 7),
                                                                   "jpg", error);
    });
    addPhotoItem(10006, title, 10011, 1);
    addImage(10012);
    // An item without a name is listed without a title key.
    addPhotoItem(10007, std::nullopt, 10012, 2);
    // No image 10013 exists here; the list passes icon_id on as it stands.
    exec("UPDATE t_item SET icon_id = 10013 WHERE id = 10007");
    // Skipped: a video, a photo whose file is gone, a property photo.
    addImage(10014);
    // The file is still there, so it is the file type alone that makes this a video.
    exec("UPDATE t_image SET file_type = 'mov' WHERE id = 10014");
    addPhotoItem(10008, std::string("video"), 10014, 3);
    exec("INSERT INTO t_image (id, type, file_type) VALUES (10015, 3, 'jpg')");
    addPhotoItem(10009, std::string("gone"), 10015, 4);
    addImage(10016, TRUserImageTypeMediaProperty);
    addPhotoItem(10010, std::string("property"), 10016, 5);

    // Takes the expected text from the formatter, so the test does not depend on how sizes are
    // worded.
    std::string size =
        *KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(2000, 1, 0);
    // json.loads rejects raw control characters in strings, so parsing alone proves the escaping.
    // Sorting the keys makes their order irrelevant here.
    EXPECT_EQ(runPython("import json, sys\n"
                        "for o in json.loads(sys.stdin.read()):\n"
                        "    print(sorted(o.items()))",
                        json()),
              KSFormat("[('fileSize', '%@'), ('iconID', 0), ('itemID', 10006), ('mediaID', "
                       "10011), ('title', 'B\\x01\"q\\\\\\n')]\n"
                       "[('iconID', 10013), ('itemID', 10007), ('mediaID', 10012)]\n",
                       size));
}

// Titles written by another program may hold bytes that are not UTF-8: the
// list stays UTF-8 JSON, each ill-formed sequence read as U+FFFD the way
// python3 decodes it.
TEST_F(MediaJSONTest, TitlesThatAreNotUTF8GiveJSONWithReplacementCharacters) {
    // "A\xFF" and "B" are joined at run time because "\xFFB" would be read as one hex escape.
    const std::string titles[] = {
        "\x80",                         // a lone continuation byte
        std::string("A\xFF") + "B",     // a byte no UTF-8 text holds
        "\xE2\x82Z",                    // a sequence cut short
        "\xC0\xAF",                     // an overlong form
        "\xED\xA0\x80",                 // a surrogate
        "\xF4\x90\x80\x80",             // past U+10FFFF
        "end \xF0\x9F\x98",             // cut at the end
        "caf\xC3\xA9 \xF0\x9F\x98\x80", // well-formed, kept as it is
    };
    // The titles travel to python3 as hex, since their raw bytes could not be split reliably.
    std::string hex;
    uint64_t id = 10020;
    for (const std::string& title : titles) {
        addImage(id + 100);
        // The first title gets item 10020, image 10120 and order 20. As the order rises with the
        // id, the list keeps the order of the titles.
        addPhotoItem(id, title, id + 100, int(id - 10000));
        // As plain char, a byte such as 0x80 could be negative and print as ffffff80 instead of
        // 80.
        for (unsigned char c : title)
            hex += KSFormat("%02x", unsigned(c));
        hex += " ";
        ++id;
    }
    // Splitting at the first newline is enough, because a newline within the JSON strings is
    // escaped. The strict decode fails on a list that is not UTF-8, while the expected titles are
    // decoded with replacement. The third title, E2 82 Z, must give one U+FFFD and then Z.
    EXPECT_EQ(runPython("import json, sys\n"
                        "data = sys.stdin.buffer.read()\n"
                        "text, hexes = data.split(b'\\n', 1)\n"
                        "objects = json.loads(text.decode('utf-8'))\n"
                        "expected = [bytes.fromhex(h).decode('utf-8', 'replace') "
                        "for h in hexes.decode().split()]\n"
                        "print(len(objects), [o['title'] for o in objects] == expected)\n"
                        "print(objects[2]['title'].encode('unicode_escape').decode())\n",
                        json() + "\n" + hex),
              "8 True\n\\ufffdZ\n");
}

TEST_F(MediaJSONTest, CategoryWithoutPhotosGivesAnEmptyList) {
    addItem(10005, kTypePlacemark, 0, kCategory);
    EXPECT_EQ(json(), "[]");
    // Parent 0 gives no list at all, unlike a category that merely has no photos.
    EXPECT_FALSE(dao()->jsonForMediasOfPlacesWithSameParentIDCurrentItemID(0, 0));
}

} // namespace
