// The attachment exporters of the export front over a real store: photos and
// attached files of the selected subtrees as an archive (read back with
// python3's zipfile) or into a folder, and the one-item rule of the original
// file exporter.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/media/MediaTestSupport.h"
#include "support/GeometryTestSupport.h"

using namespace tervio::test;

namespace {

// Each test adds its own items under the user root, runs one export through exportAs and judges
// the result from the disk, not from what the exporter reports about itself.
class AttachmentExportTest : public MediaStoreTest {
protected:
    void SetUp() override {
        MediaStoreTest::SetUp();
        TRUserItemExportDAO::resetForTesting();
        zipPath_ = platform::paths::join(testHome(), "Out.zip");
        // The same bytes are stored as every photo of a test and later expected back, so an
        // exporter that encoded the picture anew would be noticed.
        photo_ = smallJPEG();
    }

    // Encodes a 16 x 12 gradient. The factors keep the colours within a byte: red ends at 15 * 16
    // = 240 and blue at 11 * 20 = 220.
    static platform::Bytes smallJPEG() {
        KSImage image(16, 12);
        // The fourth byte of each pixel is a filler, not transparency, which suits JPEG as it has
        // no alpha channel.
        image.setAlphaInfo(KSImageAlphaNoneSkipLast);
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                uint8_t* p = image.pixelAt(x, y);
                p[0] = uint8_t(x * 16), p[1] = 60, p[2] = uint8_t(y * 20), p[3] = 255;
            }
        return *KSImageCodecEncodeJPEG(image, {}, 0.9f, false);
    }

    // Writes the row directly, without going through the DAO. The ID doubles as order_idx, so
    // siblings with rising IDs also have rising positions, and an imageID of 0 becomes NULL,
    // meaning no image.
    void addNamedItem(uint64_t itemID, TRItemType type, const std::string& name, uint64_t parentID,
                      uint64_t imageID = 0) {
        exec(KSFormat("INSERT INTO t_item (id, parent_id, type, name, image_id, order_idx, "
                      "update_date) VALUES (%llu, %llu, %u, '%@', %@, %llu, 0)",
                      itemID, parentID, static_cast<unsigned>(type), name,
                      imageID ? KSFormat("%llu", imageID) : std::string("NULL"), itemID));
    }
    // A placemark whose media is a stored JPEG photo.
    void addPhotoPlace(uint64_t itemID, const std::string& title, uint64_t parentID) {
        // Item and image share one number, which lets a test find the stored file of placemark
        // 10013 with imageFilePathOfID(10013).
        uint64_t imageID = itemID;
        auto image = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
        image->setImageID(imageID);
        image->setOriginalFileType("jpg");
        // The record goes in before the file, and the file is added only if that worked. The
        // update succeeds only when both steps do.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.insertUserImageWithSHA1(image, std::nullopt, error) &&
                   dao.dirManager()->addImageOfIDWithImageDataFileType(imageID, photo_, "jpg",
                                                                       error);
        });
        addNamedItem(itemID, TRItemTypePlacemark, title, parentID, imageID);
    }
    // Reads the item back from the store, as the exporter takes items and not IDs. A missing item
    // fails the test under its ID, but the null pointer is still returned.
    std::shared_ptr<TRItem> item(uint64_t itemID) {
        auto item = dao()->itemOfIDWithDetail(itemID, false, nullptr);
        EXPECT_TRUE(item) << itemID;
        return item;
    }

    // Only the archive switch differs between tests. Size reduction and the banner are off, so a
    // photo must come out with its stored bytes unchanged.
    static platform::Dictionary options(bool makeArchive) {
        return {{TRExportOptionMakeArchive, platform::Value(makeArchive)},
                {TRExportOptionArchiveUse64bit, platform::Value(false)},
                {TRExportOptionReduceSizeOfLargeImage, platform::Value(false)},
                {TRExportOptionUseInternalFileNaming, platform::Value(false)},
                {TRExportOptionImageAllowedHEIC, platform::Value(true)},
                {TRExportOptionImageAddEXIFInfoBannerToPhoto, platform::Value(false)}};
    }
    // Runs without a progress callback and without a quit flag, so a false result comes from the
    // export itself and not from a cancelled run.
    bool exportAs(TRItemExportType type, const std::vector<std::shared_ptr<TRItem>>& roots,
                  const platform::Dictionary& options, const std::string& path, KSError* error) {
        return TRUserItemExportDAO::
            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                roots, type, &options, path, {}, nullptr, error);
    }

    // "name compress_type" per entry in archive order, then whether every
    // entry's CRC holds.
    std::string entriesOfZip() const {
        // The script gets the archive's path through its standard input. A compress type of 0
        // means stored and 8 deflated, and testzip gives None when no entry is damaged, hence the
        // closing "crc None".
        return runPython("import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.stdin.read())\n"
                         "for i in z.infolist():\n"
                         "    print(i.filename, i.compress_type)\n"
                         "print('crc', z.testzip())\n",
                         zipPath_);
    }

    std::string zipPath_;
    platform::Bytes photo_;
};

// Two categories: three photos named IMG in one, one in the other.
TEST_F(AttachmentExportTest, MediaGoStoredIntoAFolderPerCategoryUnderFreeNames) {
    addNamedItem(10001, TRItemTypeCategory, "Trip", TRUserCategoryIDUserRoot);
    addNamedItem(10002, TRItemTypeCategory, "Camp", TRUserCategoryIDUserRoot);
    // Three equal titles in one category force the numbering: 10011 keeps IMG.jpg, 10012 becomes
    // IMG(1).jpg and 10013 becomes IMG(2).jpg.
    for (uint64_t id : {10011, 10012, 10013})
        addPhotoPlace(id, "IMG", 10001);
    addPhotoPlace(10021, "IMG", 10002);
    KSError error;
    ASSERT_TRUE(exportAs(TRItemExportTypeMediaAttachments, {item(10001), item(10002)},
                         options(true), zipPath_, &error))
        << error.description();
    // Camp starts again with a plain IMG.jpg, because names need to be free only within their own
    // folder.
    EXPECT_EQ(entriesOfZip(), "Trip/IMG.jpg 0\nTrip/IMG(1).jpg 0\nTrip/IMG(2).jpg 0\n"
                              "Camp/IMG.jpg 0\ncrc None\n");
    // Compares the third entry with the stored file of 10013 byte for byte. The status is that of
    // cmp, the last command of the pipe, so 0 means equal. This also proves that the numbers
    // follow the order of the items.
    CommandResult photo =
        runCommand(KSFormat("unzip -p %@ 'Trip/IMG(2).jpg' | cmp - %@", shellQuoted(zipPath_),
                            shellQuoted(dao()->dirManager()->imageFilePathOfID(10013))));
    EXPECT_EQ(photo.status, 0) << photo.output;
}

TEST_F(AttachmentExportTest, AttachedFilesAreDeflatedUnderFreeNames) {
    addNamedItem(10001, TRItemTypeCategory, "Docs", TRUserCategoryIDUserRoot);
    uint64_t plan = addProperty("Plan", TRPropertyValueTypeFile);
    for (uint64_t id : {10011, 10012}) {
        addNamedItem(id, TRItemTypePlacemark, KSFormat("P%llu", id), 10001);
        // Both placemarks get a file of the same name and content, so the second entry can be told
        // from the first only by its number.
        uint64_t fileID = addFile(sourceFile("README", std::string(3000, 'r')));
        ASSERT_NE(fileID, 0u);
        setValue(id, plan, TRPropertyRelationItem::valueOfFileID(fileID));
    }
    KSError error;
    ASSERT_TRUE(
        exportAs(TRItemExportTypeFileAttachments, {item(10001)}, options(true), zipPath_, &error))
        << error.description();
    // The entries stand at the top of the archive with no Docs folder before them. As README has
    // no extension, the number goes at the very end.
    EXPECT_EQ(entriesOfZip(), "README 8\nREADME(1) 8\ncrc None\n");
}

TEST_F(AttachmentExportTest, AFolderDestinationKeepsItsPhotoAndGetsTheNewOneBesideIt) {
    addNamedItem(10001, TRItemTypeCategory, "Trip", TRUserCategoryIDUserRoot);
    addPhotoPlace(10011, "IMG", 10001);
    std::string folder = platform::paths::join(testHome(), "Photos");
    // The old photo takes the name the export would choose first. Its three bytes cannot be
    // confused with the JPEG.
    ASSERT_TRUE(KSFileCreateFileWithContents(platform::paths::join(folder, "IMG.jpg"),
                                             {'o', 'l', 'd'}, nullptr));
    KSError error;
    ASSERT_TRUE(
        exportAs(TRItemExportTypeMediaAttachments, {item(10001)}, options(false), folder, &error))
        << error.description();
    // With one category selected the photo lands directly in the folder, without a Trip level. The
    // old file must be untouched and the new one moves on to IMG(1).jpg.
    EXPECT_EQ(readFile(platform::paths::join(folder, "IMG.jpg")), "old");
    EXPECT_EQ(readFile(platform::paths::join(folder, "IMG(1).jpg")),
              std::string(photo_.begin(), photo_.end()));
}

TEST_F(AttachmentExportTest, TheOriginalFileTakesExactlyOneItem) {
    addNamedItem(10001, TRItemTypeCategory, "A", TRUserCategoryIDUserRoot);
    addNamedItem(10002, TRItemTypeCategory, "B", TRUserCategoryIDUserRoot);
    struct Case {
        std::vector<std::shared_ptr<TRItem>> roots;
        const char* logged;
    };
    // The first case fails on the count of two. The second passes the count, since its list holds
    // one element, but that element is null and fails the check of its class.
    const std::vector<Case> cases = {
        {{item(10001), item(10002)}, "Not meet expectation! (rootItems.count == 1)"},
        {{nullptr}, "[rootItems.firstObject isKindOfClass:[TRItem class]]"},
    };
    std::string path = platform::paths::join(testHome(), "map.mbtiles");
    for (const auto& c : cases) {
        // A fresh capture per case keeps the message of the first from satisfying the second.
        ErrorLogCapture log;
        KSError error;
        EXPECT_FALSE(exportAs(TRItemExportTypeOriginalFile, c.roots, {}, path, &error));
        // This rejection leaves the error empty: the caller sees just false, and the reason stands
        // in the log.
        EXPECT_FALSE(error) << error.description();
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // The rejection must come before anything is written to the destination.
        EXPECT_FALSE(KSItemExistAtPath(path));
    }
}

} // namespace
