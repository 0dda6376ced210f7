/*
 * Builds a small tree of places with pictures and file attachments in a test store, then runs the
 * store's export walks over chosen root items. The copying walks place files in a work folder and
 * hand each path to a callback. The tests record the relative names inside that callback and
 * afterwards check that nothing is left in the export folder. The image walk hands out media
 * objects instead, compared by id, extension and URL. A callback's no or a raised quit flag has to
 * turn the answer to false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/media/KSMediaItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/copyout/CopyOutTestSupport.h"

using namespace tervio::test;

namespace {

// The folder name has to be the one the copying code uses. With another name the listing below
// would be empty whatever a copy had left behind.
std::string exportFolder() {
    return KSString::stringByAppendingPathComponent(platform::paths::temporary(),
                                                    "com.kesora.tervio.export");
}

// What is left in the export folder after a call: nothing, whatever the
// outcome.
std::string leftInExportFolder() {
    // A missing folder and an empty one both read as "": the error text of ls is dropped, and -A
    // leaves out the "." and ".." entries.
    return runCommand("ls -A " + shellQuoted(exportFolder()) + " 2>/dev/null").output;
}

// Trip (10301): Lake (10311, photo 20011 and a photo value 20041), Lake
// (10312, marked-up photo 20012), Day 2 (10320): Hill (10321, photo 20021).
// Town (10302): Gate (10331, photo 20031).
class CopySelectionTest : public CopyOutTest {
protected:
    void SetUp() override {
        CopyOutTest::SetUp();
        // The first size argument differs for each picture: 20011 gives 8 + 11 = 19, 20041 gives 8
        // + 41 = 49.
        for (uint64_t imageID : {20011, 20012, 20021, 20031, 20041})
            storeImage(imageID, smallJPEG(8 + imageID % 100, 8), "jpg");
        // Only the row changes, not the stored file. The markup becomes one zero byte, which is
        // not NULL, and the type says png, yet the tests expect this picture to go out with the
        // extension jpg.
        exec("UPDATE t_image SET markup = x'00', file_type = 'png' WHERE id = 20012");
        addNamedItem(10301, kTypeCategory, "Trip", 1);
        addNamedItem(10311, kTypePlacemark, "Lake", 10301, 20011);
        // It has the same title and parent as 10311, so the two compete for one file name and the
        // second has to be numbered.
        addNamedItem(10312, kTypePlacemark, "Lake", 10301, 20012);
        addNamedItem(10320, kTypeCategory, "Day 2", 10301);
        addNamedItem(10321, kTypePlacemark, "Hill", 10320, 20021);
        addNamedItem(10302, kTypeCategory, "Town", 1);
        addNamedItem(10331, kTypePlacemark, "Gate", 10302, 20031);
        photoProperty_ = addProperty("Photo", TRPropertyValueTypePhoto);
        // This gives 10311 a second picture through a property. Its export name carries the
        // property's name in brackets, "Lake(Photo).jpg", so renaming the property changes the
        // expected lists.
        setValue(10311, photoProperty_, TRPropertyRelationItem::valueOfImageID(20041));
    }

    // Keeps the order of the ids, which the expected path lists depend on.
    TRUserDataDAO::ItemList items(std::initializer_list<uint64_t> ids) {
        TRUserDataDAO::ItemList list;
        for (uint64_t id : ids)
            list.push_back(dao()->itemOfIDWithDetail(id, false, nullptr));
        return list;
    }

    // Relative paths handed out, each checked against the stored file.
    std::vector<std::string> copyImages(const TRUserDataDAO::ItemList& roots, bool* ok,
                                        int stopAfter = -1) {
        // A negative stopAfter never stops the copy. The walk's answer goes out through ok, so a
        // test can check the paths and the outcome separately.
        std::vector<std::string> paths;
        *ok =
            dao()
                ->copyImageFilesOfItemsFromRootItemsFilesCountWithLimitedSizeAllowedHEICAddExifInfoBannerUseInternalFileNameSuffixIfAlteredCompressionQualityOnImageFilePathOnProgressQuit(
                    roots, 5, {}, true, false, false, false, 0.8f,
                    [&](const std::string& path, const std::string& relative, KSError*) {
                        // Cuts the relative part and one separator off the full path and joins
                        // them again. For "/w/Trip/Lake.jpg" with "Trip/Lake.jpg", 16 - 13 - 1
                        // leaves "/w".
                        EXPECT_EQ(path,
                                  KSString::stringByAppendingPathComponent(
                                      path.substr(0, path.size() - relative.size() - 1), relative));
                        // The file has to be checked here, during the callback, because the work
                        // folder is gone once the call returns.
                        EXPECT_TRUE(KSFileExistAtPath(path)) << path;
                        paths.push_back(relative);
                        // The path is recorded before the answer, so with stopAfter 2 the second
                        // call still adds its path and then says no, as 2 < 2 is false.
                        return stopAfter < 0 || int(paths.size()) < stopAfter;
                    },
                    {}, nullptr, nullptr);
        return paths;
    }

    uint64_t photoProperty_ = 0;
};

TEST_F(CopySelectionTest, OneCategoryExportsFlatAndTwoMakeAFolderEach) {
    bool ok = false;
    // With a single category neither "Trip" nor the nested "Day 2" appears in the paths. All four
    // files share one level, and the second Lake becomes "Lake(1).jpg".
    EXPECT_EQ(copyImages(items({10301}), &ok),
              (std::vector<std::string>{"Lake.jpg", "Lake(Photo).jpg", "Lake(1).jpg", "Hill.jpg"}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(leftInExportFolder(), "");

    // The same call with a second root adds a folder for each category, nested ones included.
    // Numbering still works within a folder, so "Lake(1)" stays.
    EXPECT_EQ(copyImages(items({10301, 10302}), &ok),
              (std::vector<std::string>{"Trip/Lake.jpg", "Trip/Lake(Photo).jpg", "Trip/Lake(1).jpg",
                                        "Trip/Day 2/Hill.jpg", "Town/Gate.jpg"}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(leftInExportFolder(), "");
}

TEST_F(CopySelectionTest, PlainItemsAndAMissingFileGoIntoTheWorkFolder) {
    // Has to succeed before the copy runs, since with the file still there a "Lake(1).jpg" would
    // join the list.
    ASSERT_TRUE(KSFileRemoveIfExistAtPath(folder().imageFilePathOfID(20012)));
    bool ok = false;
    // The missing picture of the second Lake is passed over, not a failure.
    EXPECT_EQ(copyImages(items({10311, 10312, 10302}), &ok),
              (std::vector<std::string>{"Lake.jpg", "Lake(Photo).jpg", "Town/Gate.jpg"}));
    EXPECT_TRUE(ok);
}

TEST_F(CopySelectionTest, ACallbackNoStopsTheCopyAndTheWorkFolderGoes) {
    // Starts as true so that the false expected below can only come from the call.
    bool ok = true;
    EXPECT_EQ(copyImages(items({10301, 10302}), &ok, 2).size(), 2u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(leftInExportFolder(), "");
}

TEST_F(CopySelectionTest, FileAttachmentsKeepTheirStoredNames) {
    uint64_t fileProperty = addProperty("Doc", TRPropertyValueTypeFile);
    // One row of t_file together with the item that gets it as an attachment. The names are picked
    // for their edge cases: two equal ones in one folder, one without an extension, and one
    // holding a path step.
    struct StoredFile {
        uint64_t fileID;
        const char* name;
        const char* extension;
        uint64_t itemID;
    } files[] = {
        {30001, "IMG", "jpg", 10311},
        {30002, "IMG", "jpg", 10312},
        {30003, "README", "", 10321},
        {30004, "../escape", "txt", 10331},
    };
    for (const StoredFile& file : files) {
        // The row and the file are made in one update, and the && keeps the file from being
        // created when the insert fails.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.sqliteDB()->executeUpdate(
                       "INSERT INTO t_file (id, type, name, extension) VALUES (?, 1, ?, ?)",
                       file.fileID, file.name, file.extension) &&
                   dao.dirManager()->createFileAtRelativePathContents(
                       TRUserDataDirManager::relativeFilePathOfIDWithExtension(file.fileID,
                                                                               file.extension),
                       platform::Bytes{uint8_t(file.fileID % 256)}, error);
        });
        setValue(file.itemID, fileProperty, TRPropertyRelationItem::valueOfFileID(file.fileID));
    }
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    float progress = 0;
    EXPECT_TRUE(dao()->copyFileAttachmentsOfItemsFromRootItemsFilesCountOnFilePathOnProgressQuit(
        items({10301, 10302}), 4,
        [&](const std::string& path, const std::string& relative, KSError*) {
            paths.push_back(relative);
            // Read during the callback for the same reason as the existence check in copyImages:
            // the copy does not outlive the call.
            contents.push_back(readFile(path));
            return true;
        },
        [&](float rate) { progress = rate; }, nullptr, nullptr));
    // The second IMG is numbered, README gets no trailing dot for its empty extension, and
    // "../escape" comes out as a plain "escape" inside Town.
    EXPECT_EQ(paths, (std::vector<std::string>{"Trip/IMG.jpg", "Trip/IMG(1).jpg",
                                               "Trip/Day 2/README", "Town/escape.txt"}));
    // Each file holds one byte, its id modulo 256: 30001 - 117 * 256 = 49, which is 0x31. This
    // shows that every name was paired with the right content.
    EXPECT_EQ(contents, (std::vector<std::string>{"\x31", "\x32", "\x33", "\x34"}));
    EXPECT_FLOAT_EQ(progress, 1.0f);
    EXPECT_EQ(leftInExportFolder(), "");
}

TEST_F(CopySelectionTest, TheImageWalkHandsOutEveryPictureOnce) {
    struct Seen {
        uint64_t dataID;
        std::string extension;
        bool sameFile;
    };
    std::vector<Seen> seen;
    EXPECT_TRUE(dao()->enumerateImageFilesOfItemsFromRootItemsFilesCountBlockOnProgressQuit(
        items({10301}), 4,
        [&](const std::shared_ptr<KSMediaItem>& media, KSError*) {
            std::string path = folder().imageFilePathOfID(media->dataID());
            std::string url = media->fileURL().value_or("");
            // The URL may carry a prefix before the path, so only its tail is compared. The size
            // check comes first because the subtraction would wrap around for a shorter URL.
            seen.push_back({media->dataID(), media->suggestedExtName().value_or(""),
                            url.size() >= path.size() &&
                                url.compare(url.size() - path.size(), path.size(), path) == 0});
            return true;
        },
        {}, nullptr, nullptr));
    ASSERT_EQ(seen.size(), 4u);
    // An item's own photo comes before its photo property value, and the nested Day 2 comes last.
    uint64_t order[] = {20011, 20041, 20012, 20021};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].dataID, order[i]);
        EXPECT_TRUE(seen[i].sameFile);
        // The marked-up PNG goes out as the JPEG it is shown as.
        EXPECT_EQ(seen[i].extension, "jpg");
    }

    KSError error;
    int calls = 0;
    EXPECT_FALSE(dao()->enumerateImageFilesOfItemsFromRootItemsFilesCountBlockOnProgressQuit(
        items({10301}), 4,
        [&](const std::shared_ptr<KSMediaItem>&, KSError* error) {
            // The error is set on both calls but the first still answers yes, so an error alone
            // does not end the walk. The second call answers no, and the error then reaches the
            // caller.
            KSSetError(error, KSError("test", 42));
            return ++calls < 2;
        },
        {}, nullptr, &error));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(error.code(), 42);

    // The flag is raised before the walk starts, so the answer is false although the callback
    // would agree to everything.
    KSQuitFlag quit{true};
    EXPECT_FALSE(dao()->enumerateImageFilesOfItemsFromRootItemsFilesCountBlockOnProgressQuit(
        items({10301}), 4, [&](const std::shared_ptr<KSMediaItem>&, KSError*) { return true; }, {},
        &quit, nullptr));
}

} // namespace
