/*
 * Runs TRUserDataDirManager on real files and judges it by its return values, by what is left on
 * disk and by the lines it logs. The fixture builds a manager over a datafile folder in the test
 * home and has it make its item, image and file folders. Most of the transaction tests store
 * files, begin a transaction, change them through the manager, then commit or roll back and
 * compare the folder with an expected list. States such as a blocked folder or a crashed process
 * are set up with direct file operations, past the manager.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "store/files/TRUserDataDirManager.h"
#include "support/TestHome.h"

namespace fs = std::filesystem;

namespace {

platform::Bytes bytes(const std::string& s) {
    return platform::Bytes(s.begin(), s.end());
}

// Writes past the manager, so the journal learns nothing of the file. The stream is a temporary
// that closes at the end of its statement, so the content can be read back as soon as this
// returns.
void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class DirManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // Set before the manager is built, so that lines logged while it is constructed are caught
        // too. The lambda holds this fixture's pointer, which is why TearDown has to take the sink
        // away again.
        platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
        home = tervio::test::testHome();
        root = home + "/datafile";
        fs::create_directories(root);
        manager = std::make_shared<TRUserDataDirManager>(root, true);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on the
        // three folders being there.
        ASSERT_TRUE(manager->createSubDirectory());
    }
    void TearDown() override { platform::setConsoleSink({}); }

    // Looks for the text inside a line, so prefixes added by the logger do not matter. The search
    // covers everything caught since SetUp or since the last console.clear().
    bool logged(const std::string& text) const {
        for (const auto& line : console)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string read(const std::string& relativePath) const {
        return tervio::test::readFile(root + "/" + relativePath);
    }
    bool exists(const std::string& relativePath) const {
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // existing.
        return fs::exists(fs::symlink_status(root + "/" + relativePath));
    }
    // The files below the managed folder, the journal and folders excluded.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string rel = fs::relative(entry.path(), root).string();
            // The prefix is tested on the path relative to root, which also drops whatever lies
            // inside the journal folder, such as contents kept for a rollback.
            if (!rel.starts_with(KSDirectoryJournalName) && !entry.is_directory())
                names.push_back(rel);
        }
        // Directory iteration has no defined order; sorting lets the tests compare with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> console;
    std::string home;
    std::string root;
    std::shared_ptr<TRUserDataDirManager> manager;
};

// Gives each pixel values that can be worked out from its position, so a test can check single
// pixels after a round trip through a file. For example, pixel (5, 3) holds 0, 50, 30, 255. The
// products are cut to 8 bits, so columns or rows past 25 would wrap.
std::shared_ptr<KSImage> checkerImage(uint32_t width, uint32_t height) {
    auto image = std::make_shared<KSImage>(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = image->pixelAt(x, y);
            p[0] = uint8_t((x + y) % 2 ? 255 : 0);
            p[1] = uint8_t(x * 10);
            p[2] = uint8_t(y * 10);
            p[3] = 255;
        }
    return image;
}

} // namespace

TEST_F(DirManagerTest, PathsAreIDsBelowTheirFolders) {
    EXPECT_EQ(TRUserDataDirManager::itemRelativeFilePathOfID(10001), "item/10001");
    EXPECT_EQ(TRUserDataDirManager::imageRelativeFilePathOfID(7), "image/7");
    EXPECT_EQ(TRUserDataDirManager::originImageRelativeFilePathOfID(7), "image/7.origin");
    // The largest id proves the number is written as unsigned; read as signed it would come out as
    // -1.
    EXPECT_EQ(TRUserDataDirManager::imageRelativeFilePathOfID(UINT64_MAX),
              "image/18446744073709551615");
    EXPECT_EQ(manager->itemFilePathOfID(3), root + "/item/3");
    EXPECT_EQ(manager->imageFilePathOfID(3), root + "/image/3");
    EXPECT_EQ(manager->originImageFilePathOfID(3), root + "/image/3.origin");
    EXPECT_EQ(manager->filePathOfIDWithExtension(3, "pdf"), root + "/file/3.pdf");
}

TEST_F(DirManagerTest, OnlyPlainExtensionsBecomePartOfAFileName) {
    // Maps an extension to the path expected for id 20. Sixteen letters are still accepted and
    // seventeen are not, and a refused extension is dropped whole instead of being shortened or
    // having its bad characters removed. The entry with a NUL byte needs its explicit length of 3,
    // as a plain literal would end after the "a".
    const std::map<std::string, std::string> cases = {
        {"pdf", "file/20.pdf"},
        {"JPG", "file/20.JPG"},
        {"mp4", "file/20.mp4"},
        {"abcdefghijklmnop", "file/20.abcdefghijklmnop"},
        {"", "file/20"},
        {"abcdefghijklmnopq", "file/20"},
        {"x/../../e", "file/20"},
        {"..", "file/20"},
        {"/etc/passwd", "file/20"},
        {"tar.gz", "file/20"},
        {" pdf", "file/20"},
        {"p\xC3\xA9", "file/20"},
        {std::string("a\0b", 3), "file/20"},
    };
    for (const auto& [extension, expected] : cases) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(TRUserDataDirManager::relativeFilePathOfIDWithExtension(20, extension), expected);
        // The sanitizer and the path builder must agree: an empty result means a name without a
        // dot, otherwise the result follows the dot unchanged.
        std::string safe = TRUserDataDirManager::sanitizedFileExtension(extension);
        EXPECT_EQ(safe.empty() ? "file/20" : "file/20." + safe, expected);
    }
}

TEST_F(DirManagerTest, SubFoldersAreMadeInOrderAndTheFirstFailureStops) {
    EXPECT_TRUE(fs::is_directory(root + "/item"));
    EXPECT_TRUE(fs::is_directory(root + "/image"));
    EXPECT_TRUE(fs::is_directory(root + "/file"));
    // A second call finds the folders already there and must still succeed.
    EXPECT_TRUE(manager->createSubDirectory());

    std::string other = home + "/blocked";
    // The plain file takes the place of the second folder. That "item" exists afterwards and
    // "file" does not shows both the order and the stop at the first failure.
    writeFile(other + "/image", "a file where a folder belongs");
    TRUserDataDirManager blocked(other);
    EXPECT_FALSE(blocked.createSubDirectory());
    EXPECT_TRUE(fs::is_directory(other + "/item"));
    EXPECT_FALSE(fs::exists(other + "/file"));
}

TEST_F(DirManagerTest, ItemFilesAreCreatedOutsideTheJournalAndAddedThroughIt) {
    // Done before the transaction begins, so a rollback would have this content to return to if
    // the later call were journaled.
    ASSERT_TRUE(manager->createFileAtRelativePathContents("item/5", bytes("old"), nullptr));
    ASSERT_TRUE(manager->beginTransaction());
    EXPECT_TRUE(manager->createItemFileOfID(5, nullptr));
    EXPECT_EQ(read("item/5"), "");
    EXPECT_TRUE(manager->rollback());
    // Created directly: a rollback does not bring the old content back.
    EXPECT_EQ(read("item/5"), "");

    writeFile(home + "/moved.dat", "moved");
    writeFile(home + "/copied.dat", "copied");
    std::vector<float> rates;
    ASSERT_TRUE(manager->beginTransaction());
    EXPECT_TRUE(manager->addItemOfIDWithFilePathDeleteSourceOnProgressQuit(
        6, home + "/moved.dat", true, nullptr, nullptr, nullptr));
    EXPECT_TRUE(manager->addItemOfIDWithFilePathDeleteSourceOnProgressQuit(
        7, home + "/copied.dat", false, [&](float r) { rates.push_back(r); }, nullptr, nullptr));
    // Item 5 is still there, empty, from the first half. Removing it in the same transaction as
    // the two additions leaves just items 6 and 7 after the commit.
    EXPECT_TRUE(manager->removeItemFileOfID(5, nullptr));
    EXPECT_TRUE(manager->commit());
    EXPECT_EQ(files(), (std::vector<std::string>{"item/6", "item/7"}));
    EXPECT_EQ(read("item/6"), "moved");
    EXPECT_EQ(read("item/7"), "copied");
    EXPECT_FALSE(fs::exists(home + "/moved.dat"));
    EXPECT_TRUE(fs::exists(home + "/copied.dat"));
    // Must be fatal: calling back() on an empty vector is undefined.
    ASSERT_FALSE(rates.empty());
    EXPECT_FLOAT_EQ(rates.back(), 1.0f);

    // A cancelled copy leaves nothing.
    KSQuitFlag quit{true};
    // The flag is already set when the call starts, so the copy has to give up and leave no
    // partial target behind.
    EXPECT_FALSE(manager->addItemOfIDWithFilePathDeleteSourceOnProgressQuit(
        8, home + "/copied.dat", false, nullptr, &quit, nullptr));
    EXPECT_FALSE(exists("item/8"));
}

TEST_F(DirManagerTest, ImagesAreReadAtTheirScale) {
    ASSERT_TRUE(manager->addImageOfIDWithImageMetadataSaveFormatCompressionQualityFileType(
        11, checkerImage(6, 4), {}, KSImageSaveFormatPNG, 1, "public.png", nullptr));
    EXPECT_TRUE(manager->existImageOfID(11));
    EXPECT_FALSE(manager->existImageOfID(12));

    auto plain = manager->imageOfIDScale(11, 1);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixelWidth(), 6u);
    EXPECT_DOUBLE_EQ(plain->width(), 6);
    // PNG is lossless, so the pixel values must come back exactly: 1 + 0 is odd, giving 255, and
    // column 5 gives 50.
    EXPECT_EQ(plain->pixelAt(1, 0)[0], 255);
    EXPECT_EQ(plain->pixelAt(5, 3)[1], 50);

    auto doubled = manager->imageOfIDScale(11, 2);
    ASSERT_TRUE(doubled);
    // The scale changes the logical size and leaves the pixels alone: 6 by 4 pixels at scale 2
    // measure 3 by 2.
    EXPECT_EQ(doubled->pixelWidth(), 6u);
    EXPECT_DOUBLE_EQ(doubled->scale(), 2);
    EXPECT_DOUBLE_EQ(doubled->width(), 3);
    EXPECT_DOUBLE_EQ(doubled->height(), 2);

    // A missing file and a file that cannot be decoded give the same empty result.
    EXPECT_FALSE(manager->imageOfIDScale(12, 1));
    writeFile(root + "/image/13", "no picture");
    EXPECT_FALSE(manager->imageOfIDScale(13, 1));
}

TEST_F(DirManagerTest, ImageZeroIsNilWithoutLookingAtTheFolder) {
    // Even a readable picture stored as "image/0", and a folder that is no
    // longer there, give nil for id 0.
    ASSERT_TRUE(manager->addImageOfIDWithImageMetadataSaveFormatCompressionQualityFileType(
        0, checkerImage(2, 2), {}, KSImageSaveFormatPNG, 1, "", nullptr));
    EXPECT_FALSE(manager->imageOfIDScale(0, 1));
    EXPECT_FALSE(manager->imageOfIDScale(0, 2));
    TRUserDataDirManager missing(home + "/missing");
    EXPECT_FALSE(missing.imageOfIDScale(0, 1));
    // Neither building the manager nor asking it for an image may create its folder.
    EXPECT_FALSE(fs::exists(home + "/missing"));
}

TEST_F(DirManagerTest, ImageWritesGoThroughTheJournal) {
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(1, bytes("first"), "", nullptr));
    ASSERT_TRUE(manager->beginTransaction());
    EXPECT_TRUE(manager->addImageOfIDWithImageDataFileType(1, bytes("second"), "", nullptr));
    writeFile(home + "/picked.jpg", "picked");
    EXPECT_TRUE(manager->addOriginImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        1, home + "/picked.jpg", true, "", nullptr, nullptr, nullptr));
    EXPECT_EQ(read("image/1.origin"), "picked");
    EXPECT_TRUE(manager->rollback());
    // The rollback has to undo both kinds of change: the overwritten image gets its first content
    // back, and the origin copy, which did not exist before, disappears.
    EXPECT_EQ(files(), (std::vector<std::string>{"image/1"}));
    EXPECT_EQ(read("image/1"), "first");

    // A failed write logs the relative path.
    TRUserDataDirManager blocked(home + "/plain-file");
    // With a plain file at the manager's root nothing can be created below it, so the write that
    // follows must fail.
    writeFile(home + "/plain-file", "x");
    EXPECT_FALSE(blocked.addImageOfIDWithImageDataFileType(2, bytes("x"), "", nullptr));
    EXPECT_TRUE(logged("Save Icon image failed while update: image/2"));
}

TEST_F(DirManagerTest, ImageFilesAreMovedOrCopiedWithProgress) {
    // The four combinations of move or copy with image or origin copy. A moved origin copy is the
    // one combination that reports no progress; the others end with a report of 1.
    struct Case {
        bool deleteSource;
        bool origin;
        std::string target;
        bool sourceStays;
        std::vector<float> reports; // the last report, or none
    } cases[] = {
        {true, false, "image/21", false, {1.0f}},
        {false, false, "image/22", true, {1.0f}},
        {true, true, "image/23.origin", false, {}},
        {false, true, "image/24.origin", true, {1.0f}},
    };
    // Counts up with the table, whose targets name the ids 21 to 24 in the same order.
    uint64_t imageID = 21;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string source = home + "/source.png";
        // Written anew in each round, because a move takes the source away.
        writeFile(source, "pixels");
        std::vector<float> rates;
        auto progress = [&](float r) { rates.push_back(r); };
        bool ok = c.origin
                      ? manager->addOriginImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
                            imageID, source, c.deleteSource, "", progress, nullptr, nullptr)
                      : manager->addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
                            imageID, source, c.deleteSource, "", progress, nullptr, nullptr);
        EXPECT_TRUE(ok);
        EXPECT_EQ(read(c.target), "pixels");
        EXPECT_EQ(fs::exists(source), c.sourceStays);
        if (c.reports.empty()) {
            EXPECT_TRUE(rates.empty());
        } else {
            ASSERT_FALSE(rates.empty());
            EXPECT_FLOAT_EQ(rates.back(), c.reports.back());
        }
        ++imageID;
    }
    // A move of one file reports done exactly once.
    writeFile(home + "/once.png", "x");
    int reports = 0;
    EXPECT_TRUE(manager->addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        30, home + "/once.png", true, "", [&](float) { ++reports; }, nullptr, nullptr));
    EXPECT_EQ(reports, 1);

    // With a missing source both ways must fail. The log tells a move from a copy and names the
    // source by its full path but the target by its relative one.
    EXPECT_FALSE(manager->addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        31, home + "/none.png", true, "", nullptr, nullptr, nullptr));
    EXPECT_TRUE(logged("Save image failed while moving file " + home + "/none.png to image/31"));
    EXPECT_FALSE(manager->addOriginImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        31, home + "/none.png", false, "", nullptr, nullptr, nullptr));
    EXPECT_TRUE(
        logged("Save image failed while copying file " + home + "/none.png to image/31.origin"));
}

TEST_F(DirManagerTest, ALinkedImageSharesTheFileButNotTheUnmarkedCopy) {
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(40, bytes("marked"), "", nullptr));
    // Put there directly so that image 40 has an unmarked copy, which the link made for image 41
    // must not bring along.
    writeFile(root + "/image/40.origin", "unmarked");
    ASSERT_TRUE(manager->beginTransaction());
    EXPECT_TRUE(manager->addImageOfIDWithLinkFileOfImageID(41, 40, nullptr));
    EXPECT_TRUE(manager->commit());
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((root + "/image/40").c_str(), &a), 0);
    ASSERT_EQ(::stat((root + "/image/41").c_str(), &b), 0);
    // Equal inode numbers mean one file under two names. Both paths lie in the same folder, so the
    // device need not be compared.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_FALSE(exists("image/41.origin"));
    // Image 99 does not exist; linking to it must fail without leaving a target behind.
    EXPECT_FALSE(manager->addImageOfIDWithLinkFileOfImageID(42, 99, nullptr));
    EXPECT_FALSE(exists("image/42"));
}

TEST_F(DirManagerTest, ImagesCompareByTheirBytes) {
    auto other = std::make_shared<TRUserDataDirManager>(home + "/other");
    ASSERT_TRUE(other->createSubDirectory());
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(1, bytes("same"), "", nullptr));
    ASSERT_TRUE(other->addImageOfIDWithImageDataFileType(9, bytes("same"), "", nullptr));
    // Has the same length as "same" and differs in one byte, so comparing sizes is not enough. The
    // "samesame" image below covers the opposite case, where the shorter content is a prefix of
    // the longer.
    ASSERT_TRUE(other->addImageOfIDWithImageDataFileType(10, bytes("sane"), "", nullptr));
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(2, {}, "", nullptr));
    ASSERT_TRUE(other->addImageOfIDWithImageDataFileType(3, {}, "", nullptr));
    ASSERT_TRUE(other->addImageOfIDWithImageDataFileType(4, bytes("samesame"), "", nullptr));

    EXPECT_TRUE(manager->compareImageOfIDToDirManagerImageOfID(1, *other, 9));
    EXPECT_FALSE(manager->compareImageOfIDToDirManagerImageOfID(1, *other, 10));
    EXPECT_FALSE(manager->compareImageOfIDToDirManagerImageOfID(1, *other, 4));
    EXPECT_TRUE(manager->compareImageOfIDToDirManagerImageOfID(2, *other, 3));
    EXPECT_FALSE(manager->compareImageOfIDToDirManagerImageOfID(2, *other, 9));
    EXPECT_TRUE(manager->compareImageOfIDToImageAtPath(1, other->imageFilePathOfID(9)));
    EXPECT_FALSE(manager->compareImageOfIDToImageAtPath(1, home + "/missing"));

    // Earlier comparisons also had a missing file, so the log is emptied to make the next checks
    // speak for the next calls alone.
    console.clear();
    EXPECT_FALSE(manager->compareImageOfIDToDirManagerImageOfID(1, *other, 77));
    EXPECT_TRUE(logged("KSFileExistAtPath(compareToFilePath)"));
    EXPECT_FALSE(manager->compareImageOfIDToDirManagerImageOfID(77, *other, 9));
    EXPECT_TRUE(logged("KSFileExistAtPath(filePath)"));
    // The same text was logged just above; without clearing, the check after this call could pass
    // on the old line.
    console.clear();
    EXPECT_FALSE(manager->compareImageOfIDToImageAtPath(77, other->imageFilePathOfID(9)));
    EXPECT_TRUE(logged("KSFileExistAtPath(filePath)"));
}

TEST_F(DirManagerTest, RemovingAnImageTakesItsUnmarkedCopyFirst) {
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(1, bytes("plain"), "", nullptr));
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(2, bytes("marked"), "", nullptr));
    writeFile(root + "/image/2.origin", "unmarked");
    ASSERT_TRUE(manager->beginTransaction());
    EXPECT_TRUE(manager->removeImageFileOfID(1, nullptr));
    EXPECT_TRUE(manager->removeImageFileOfID(2, nullptr));
    // Image 3 was never stored: removing something that is not there counts as success.
    EXPECT_TRUE(manager->removeImageFileOfID(3, nullptr));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(manager->rollback());
    EXPECT_EQ(files(), (std::vector<std::string>{"image/1", "image/2", "image/2.origin"}));
    EXPECT_EQ(read("image/2.origin"), "unmarked");

    // The unmarked copy cannot go (a plain file blocks the journal's
    // "remove" folder): the image file stays too.
    ASSERT_TRUE(manager->beginTransaction());
    // Placed after the transaction has begun, on the very path where the journal would make its
    // folder for removed files.
    writeFile(manager->transactionRemoveDirPath(), "blocker");
    EXPECT_FALSE(manager->removeImageFileOfID(2, nullptr));
    EXPECT_EQ(read("image/2"), "marked");
    EXPECT_EQ(read("image/2.origin"), "unmarked");
    // The blocker goes before the rollback, so that the journal folder is free of foreign files
    // again.
    fs::remove(manager->transactionRemoveDirPath());
    EXPECT_TRUE(manager->rollback());
}

TEST_F(DirManagerTest, AttachedFilesTakeASafeExtensionOfTheirSource) {
    struct Case {
        std::string source;
        std::string target;
    } cases[] = {
        {"report.PDF", "file/50.PDF"},         {"notes", "file/51"},
        {"archive.tar.gz", "file/52.gz"},      {"odd.a b", "file/53"},
        {"long.abcdefghijklmnopq", "file/54"},
    };
    // The parity of the id picks the mode: even ids move the source and odd ids copy it, so 50, 52
    // and 54 lose their source while 51 and 53 keep it.
    uint64_t fileID = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        writeFile(home + "/in/" + c.source, c.source);
        EXPECT_TRUE(manager->addFileOfIDWithPathDeleteSourceOnProgressQuit(
            fileID, home + "/in/" + c.source, fileID % 2 == 0, nullptr, nullptr, nullptr));
        EXPECT_EQ(read(c.target), c.source);
        EXPECT_EQ(fs::exists(home + "/in/" + c.source), fileID % 2 == 1);
        ++fileID;
    }
    EXPECT_TRUE(manager->removeFileOfIDWithExtension(50, "PDF", nullptr));
    EXPECT_TRUE(manager->removeFileOfIDWithExtension(51, "", nullptr));
    // Removal cleans the extension by the same rule as adding, so "a b" is dropped and the call
    // finds "file/53".
    EXPECT_TRUE(manager->removeFileOfIDWithExtension(53, "a b", nullptr));
    EXPECT_EQ(files(), (std::vector<std::string>{"file/52.gz", "file/54"}));
}

TEST_F(DirManagerTest, ACrashedTransactionWhoseTagTheStoreHoldsKeepsItsFiles) {
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(1, bytes("old"), "", nullptr));
    ASSERT_TRUE(manager->beginTransactionWithCommitTag(41));
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(1, bytes("new"), "", nullptr));
    ASSERT_TRUE(manager->addImageOfIDWithImageDataFileType(2, bytes("added"), "", nullptr));
    ASSERT_TRUE(manager->prepareCommit());
    // The process dies after the database committed, before the folder did.
    std::string crashed = home + "/crashed";
    // The copy is taken after prepareCommit and before any commit, so it holds the folder with its
    // journal as a dying process would leave them. The rollback that follows touches the first
    // folder and not the copy.
    fs::copy(root, crashed, fs::copy_options::recursive);
    ASSERT_TRUE(manager->rollback());

    // The constructor does the recovery. The callback answers whether the store knows the tag; as
    // it confirms 41, the new files stay and the journal is gone once the object is built.
    TRUserDataDirManager reopened(crashed, true, [](uint64_t tag) { return tag == 41; });
    EXPECT_FALSE(fs::exists(reopened.transactionDirPath()));
    EXPECT_EQ(tervio::test::readFile(reopened.imageFilePathOfID(1)), "new");
    EXPECT_EQ(tervio::test::readFile(reopened.imageFilePathOfID(2)), "added");
}
