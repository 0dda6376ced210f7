/*
 * Exercises how the store keeps attached files and photos: a file becomes a row in t_file plus a
 * copy on disk, and items hold files and pictures through file and photo properties. Writes go
 * through an update runner, by way of helpers such as addFile and setFile, or tryUpdate where the
 * run has to fail. The results are then read back through dao(), SQL or a python3 process that
 * opens the store itself. The property fixtures add one placemark and one property in SetUp, and
 * their tests attach content to that pair. Row and file on disk are checked side by side, as they
 * must come and go together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/media/MediaTestSupport.h"

using namespace tervio::test;

namespace {

// Adds nothing to the store fixture; it gives these tests a suite name and is the base of both
// property fixtures.
class FilesTest : public MediaStoreTest {};

// Its SHA-1 has the byte 0x05 first, which the stored text writes as " 5".
constexpr const char* kContentWithSmallByte = "field note 20\n";

// Both sources have the same name and bytes, so the second add answers the first row's id and
// leaves no second copy. With deleteSource set, its source is removed although nothing new had to
// be stored.
TEST_F(FilesTest, SameFileTwiceIsStoredOnceAndTheMovedSourceIsRemoved) {
    std::string first = sourceFile("Field Notes.TXT", kContentWithSmallByte);
    uint64_t fileID = addFile(first);
    // The first file row gets id 10001, which is also the stem of the stored name 10001.TXT
    // checked below.
    EXPECT_EQ(fileID, 10001u);
    EXPECT_TRUE(KSFileExistAtPath(first)); // copied, not moved

    // std::ofstream creates no directories, so without this the second source would silently not
    // be written.
    KSFileCreateDirectoryAtPath(testHome() + "/other", nullptr);
    std::string second = sourceFile("other/Field Notes.TXT", kContentWithSmallByte);
    EXPECT_EQ(addFile(second, true), fileID);
    EXPECT_FALSE(KSFileExistAtPath(second));

    // An add without a property leaves tr_id and type NULL, printed as None.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT id, name, extension, tr_id, type FROM "
                              "t_file').fetchall())"),
              "[(10001, 'Field Notes', 'TXT', None, None)]\n");
    std::optional<std::string> path = dao()->filePathOfFileID(fileID);
    ASSERT_TRUE(path);
    std::string folderPath = path->substr(0, path->rfind('/'));
    // Counts the regular files under the stored copy's folder, so a duplicate or a leftover
    // temporary file would give 2.
    EXPECT_EQ(runCommand("find '" + folderPath + "' -type f | wc -l").output, "1\n");
    EXPECT_EQ(KSString::lastPathComponent(*path), "10001.TXT");
    EXPECT_EQ(readFile(*path), kContentWithSmallByte);
    EXPECT_EQ(dao()->nameWithExtensionOfFileID(fileID), "Field Notes.TXT");

    // A runner that fails after finding the stored content keeps the source.
    std::string third = sourceFile("other/Field Notes.TXT", kContentWithSmallByte);
    uint64_t foundID = 0;
    // The order of the operands matters: the add runs first and fills foundID, and only then does
    // false fail the block. That foundID equals fileID shows the add did reach the stored content
    // before the run was given up.
    EXPECT_FALSE(tryUpdate([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(third, true, {}, &foundID,
                                                                     nullptr, error) &&
               false;
    }));
    EXPECT_EQ(foundID, fileID);
    EXPECT_TRUE(KSFileExistAtPath(third));
}

TEST_F(FilesTest, StoredDigestIsSha1sumWithEachByteAsBlankPaddedHex) {
    std::string path = sourceFile("a.txt", kContentWithSmallByte);
    uint64_t fileID = addFile(path);
    // python3 reformats sha1sum's digest byte by byte with "%2x".
    std::string expected =
        runPython("import subprocess, sys\n"
                  "hexdigest = subprocess.run(['sha1sum', sys.stdin.read()], capture_output=True, "
                  "text=True).stdout.split()[0]\n"
                  "print(''.join('%2x' % int(hexdigest[i:i + 2], 16) for i in range(0, 40, 2)))",
                  path);
    // Guards the test's own input: with a first byte of 0x10 or more, blank and zero padding would
    // look the same there. Here "%2x" gives " 5" where "%02x" would give "05".
    ASSERT_EQ(expected.substr(0, 2), " 5");
    // Both strings end in the newline that print adds, so they compare as they are.
    EXPECT_EQ(column(KSFormat("SELECT sha1 FROM t_file WHERE id = %llu", fileID)), expected);
    // Padding keeps two characters for each of the 20 digest bytes; without it the small byte
    // would shorten the text.
    EXPECT_EQ(column(KSFormat("SELECT length(sha1) FROM t_file WHERE id = %llu", fileID)), "40\n");
}

TEST_F(FilesTest, NamesSplitAtTheLastDotAndKeepTheExtensionsCase) {
    struct Case {
        const char* fileName;
        const char* name;
        const char* extension;
    } cases[] = {
        {"Survey.PDF", "Survey", "PDF"},
        {"archive.tar.gz", "archive.tar", "gz"},
        {"README", "README", ""},
    };
    for (const Case& c : cases) {
        // Each file holds its own name as content, so no two cases share a digest and each gets a
        // row of its own.
        uint64_t fileID = addFile(sourceFile(c.fileName, c.fileName));
        SCOPED_TRACE(c.fileName);
        // A name without a dot has to store an empty extension, not NULL: in SQL, joining with
        // NULL gives NULL, and the query would print None instead of "README|".
        EXPECT_EQ(
            column(KSFormat("SELECT name || '|' || extension FROM t_file WHERE id = %llu", fileID)),
            std::string(c.name) + "|" + c.extension + "\n");
        EXPECT_EQ(dao()->nameWithExtensionOfFileID(fileID), c.fileName);
        std::optional<std::string> stored = dao()->filePathOfFileID(fileID);
        ASSERT_TRUE(stored);
        EXPECT_EQ(readFile(*stored), c.fileName);
    }
}

TEST_F(FilesTest, SameNameWithOtherContentIsAnotherFile) {
    uint64_t a = addFile(sourceFile("x.txt", "one"));
    // Overwrites the first source at the same path, which does no harm because the first add has
    // already made its copy.
    uint64_t b = addFile(sourceFile("x.txt", "two"));
    EXPECT_NE(a, b);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_file"), 2u);
}

TEST_F(FilesTest, MissingSourceOrQuitStoresNothing) {
    // A marker that no add would hand out first; it must still be 77 after the three refused
    // calls.
    uint64_t fileID = 77;
    KSError error;
    EXPECT_FALSE(tryUpdate(
        [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(
                testHome() + "/absent.txt", false, {}, &fileID, nullptr, e);
        },
        &error));
    // A missing source fails the run without filling in an error, so callers must go by the answer
    // and not by the error.
    EXPECT_FALSE(error);
    EXPECT_FALSE(tryUpdate([&](TRUserDataDAO& dao, KSError* e) {
        // The path exists but is a directory, which is refused like an absent file.
        return dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(testHome(), false, {}, &fileID,
                                                                     nullptr, e);
    }));
    // The flag is set before the add begins, so the call has to stop by itself. deleteSource is
    // true in that call, to show that a stopped add keeps its source.
    std::atomic<bool> quit{true};
    std::string path = sourceFile("q.txt", "quit");
    EXPECT_FALSE(tryUpdate([&](TRUserDataDAO& dao, KSError* e) {
        return dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(path, true, {}, &fileID, &quit,
                                                                     e);
    }));
    EXPECT_EQ(fileID, 77u);
    EXPECT_TRUE(KSFileExistAtPath(path));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_file"), 0u);
    // 10001 is the id a first successful add would have taken.
    EXPECT_FALSE(dao()->nameWithExtensionOfFileID(10001));
    EXPECT_FALSE(dao()->filePathOfFileID(0));
}

// The copy is made while the change is still open, so undoing the database row alone would leave a
// stray file behind.
TEST_F(FilesTest, RunnerThatFailsLaterTakesTheCopyBackWithTheRow) {
    std::string path = sourceFile("keep.txt", "keep");
    std::string stored;
    EXPECT_FALSE(tryUpdate([&](TRUserDataDAO& dao, KSError*) {
        uint64_t fileID = 0;
        if (!dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(path, false, {}, &fileID,
                                                                   nullptr, nullptr))
            return false;
        // Asks the dao given to the block, which already sees the row that has not been committed.
        stored = *dao.filePathOfFileID(fileID);
        return false; // a later step of the same change fails
    }));
    // Without a path the next check could pass without proving anything about the copy.
    ASSERT_FALSE(stored.empty());
    EXPECT_FALSE(KSFileExistAtPath(stored));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_file"), 0u);
    EXPECT_TRUE(KSFileExistAtPath(path));
}

// ---- File properties

class FilePropertyTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        addItem(kItem, kTypePlacemark);
        property_ = addProperty("Report", TRPropertyValueTypeFile);
    }
    // Attaches the file to kItem's property, keeping the source, and answers the id the store
    // reports. For content equal to the current file that is the id already attached.
    uint64_t setFile(const std::string& path) {
        uint64_t fileID = 0;
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                path, property_, kItem, false, {}, &fileID, nullptr, error);
        });
        return fileID;
    }
    // The date comes back as a float, so a stored 5 reads "5.0" and a newline.
    std::string updateDate() {
        return column(KSFormat("SELECT update_date FROM t_item WHERE id = %llu", kItem));
    }

    static constexpr uint64_t kItem = 10101;
    uint64_t property_ = 0;
};

TEST_F(FilePropertyTest, EqualContentChangesNothingNotEvenTheUpdateDate) {
    uint64_t fileID = setFile(sourceFile("r.csv", "a,b\n"));
    EXPECT_EQ(dao()->queryFileIDOfPropertyIDItemID(property_, kItem), fileID);
    // Plants a date that a real update would overwrite, so the check below notices any touch of
    // the item.
    exec(KSFormat("UPDATE t_item SET update_date = 5 WHERE id = %llu", kItem));
    EXPECT_EQ(setFile(sourceFile("r.csv", "a,b\n")), fileID);
    EXPECT_EQ(updateDate(), "5.0\n");
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_file"), 1u);
}

TEST_F(FilePropertyTest, NewContentReplacesTheValueAndDeletesTheOldFile) {
    uint64_t oldID = setFile(sourceFile("r.csv", "a,b\n"));
    // Has to be asked before the replacement, because the row that leads to the path is gone
    // afterwards.
    std::string oldPath = *dao()->filePathOfFileID(oldID);
    exec(KSFormat("UPDATE t_item SET update_date = 5 WHERE id = %llu", kItem));
    uint64_t newID = setFile(sourceFile("r.csv", "a,b,c\n"));
    EXPECT_NE(newID, oldID);
    EXPECT_EQ(dao()->queryFileIDOfPropertyIDItemID(property_, kItem), newID);
    EXPECT_NE(updateDate(), "5.0\n");
    EXPECT_FALSE(fileRowExists(oldID));
    EXPECT_FALSE(KSFileExistAtPath(oldPath));
}

TEST_F(FilePropertyTest, OldFileStillNamedByAnotherItemStays) {
    uint64_t shared = setFile(sourceFile("r.csv", "a,b\n"));
    addItem(10102, kTypePlacemark);
    // Builds a value that names the existing file by id, so a second item refers to it without
    // another add.
    DTValue value = TRPropertyRelationItem::valueOfFileID(shared);
    setValue(10102, property_, value);
    setFile(sourceFile("r.csv", "other"));
    EXPECT_TRUE(fileRowExists(shared));
    EXPECT_TRUE(KSFileExistAtPath(*dao()->filePathOfFileID(shared)));
}

TEST_F(FilePropertyTest, RemovingEmptiesTheValueAndDeletesTheFileOnce) {
    uint64_t fileID = setFile(sourceFile("r.csv", "a,b\n"));
    std::string path = *dao()->filePathOfFileID(fileID);
    // The second round meets a value that is already empty and must leave the same state.
    for (int round = 0; round < 2; ++round) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.removeFileOfPropertyIDForItemOfID(property_, kItem, error);
        });
    }
    // The value's row stays and holds NULL. Had the row been deleted, fetchone() would answer None
    // and indexing it would fail the script.
    EXPECT_EQ(column(KSFormat("SELECT value FROM t_property_lkp WHERE item_id = %llu", kItem)),
              "None\n");
    EXPECT_FALSE(fileRowExists(fileID));
    EXPECT_FALSE(KSFileExistAtPath(path));
}

TEST_F(FilePropertyTest, ItemZeroIsRefused) {
    std::string path = sourceFile("r.csv", "a");
    EXPECT_FALSE(tryUpdate([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
            path, property_, 0, false, {}, nullptr, nullptr, error);
    }));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_file"), 0u);
}

// ---- Photo properties

class PhotoPropertyTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        addItem(kItem, kTypePlacemark);
        property_ = addProperty("Photo", TRPropertyValueTypePhoto);
    }
    // Works like setFile, but the picture goes to t_image and the answer is an image id. "Meida"
    // is how the dao's method names spell it.
    uint64_t setPhoto(const std::string& path) {
        uint64_t imageID = 0;
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao
                .updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                    path, property_, kItem, false, {}, &imageID, nullptr, error);
        });
        return imageID;
    }

    static constexpr uint64_t kItem = 10101;
    uint64_t property_ = 0;
};

TEST_F(PhotoPropertyTest, PhotoIsATypeNineImageAndReplacingDeletesTheOldOne) {
    // The bytes are no JPEG, and the store keeps them unchanged. The file type is the name's
    // extension in lower case, while the key keeps the name's own case.
    uint64_t first = setPhoto(sourceFile("IMG_1.JPG", "not really a jpeg"));
    ASSERT_NE(first, 0u);
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT type, file_type, key FROM t_image "
                                       "WHERE id = %llu').fetchone())",
                                       first)),
              "(9, 'jpg', 'files/IMG_1.JPG')\n");
    EXPECT_EQ(readFile(folder().imageFilePathOfID(first)), "not really a jpeg");
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(property_, kItem), first);

    // A property photo gets a new image id on each replacement, so the old row and the old file
    // both have to go.
    uint64_t second = setPhoto(sourceFile("IMG_2.png", "second"));
    EXPECT_NE(second, first);
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(property_, kItem), second);
    EXPECT_FALSE(imageRowExists(first));
    EXPECT_FALSE(imageFileExists(first));

    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removeMeidaOfPropertyIDForItemOfID(property_, kItem, error);
    });
    EXPECT_EQ(dao()->queryImageIDOfPropertyIDItemID(property_, kItem), 0u);
    EXPECT_FALSE(imageRowExists(second));
    EXPECT_FALSE(imageFileExists(second));
}

TEST_F(PhotoPropertyTest, MissingFileOrItemIsRefused) {
    std::string path = sourceFile("p.jpg", "x");
    // Each pair breaks one condition only: a good file with item 0, then a good item with an
    // absent file.
    for (auto [item, file] : {std::pair<uint64_t, std::string>{0, path},
                              std::pair<uint64_t, std::string>{kItem, testHome() + "/none.jpg"}}) {
        // Before C++20 a structured binding cannot be captured by a plain [&], hence the two named
        // captures.
        EXPECT_FALSE(tryUpdate([&, item = item, file = file](TRUserDataDAO& dao, KSError* error) {
            return dao
                .updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                    file, property_, item, false, {}, nullptr, nullptr, error);
        }));
    }
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image WHERE type = 9"), 0u);
}

} // namespace
