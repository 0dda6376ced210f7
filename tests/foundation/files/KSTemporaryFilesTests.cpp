/*
 * Exercises the helpers that create, link and remove things in the temporary folder, together with
 * FileOperationWrap. The tests plant files inside that folder and outside it, call a helper, then
 * look at the disk itself to see what was made, kept or deleted. Names are a recurring subject:
 * taken ones get a number, unsuitable characters are replaced, and sub-folder names that climb out
 * are refused.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FilesTestSupport.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "platform/Paths.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

class TemporaryFilesTest : public LoggedTest {
protected:
    std::string temp() const { return platform::paths::temporary(); }
};

} // namespace

TEST_F(TemporaryFilesTest, TheTemporaryFolderIsPrivateToTheHomeFolder) {
    EXPECT_EQ(temp(), tervio::test::testHome() + "/tmp");
    auto file = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName("com.kesora.import", "a:b.kml");
    ASSERT_TRUE(file);
    // The colon becomes a space. The name is then taken, so the same request below gets "(1)"
    // before the extension.
    EXPECT_EQ(*file, temp() + "/com.kesora.import/a b.kml");
    auto second =
        KSAddNewTemporaryFileInSubDiretoryWithSuggestedName("com.kesora.import", "a:b.kml");
    EXPECT_EQ(*second, temp() + "/com.kesora.import/a b(1).kml");
    // An empty sub-folder name uses the temporary folder itself.
    auto plain = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName("", "x.txt");
    EXPECT_EQ(*plain, temp() + "/x.txt");
    // Read before the refused "../escape" call, so the message has to come from one of the calls
    // above.
    EXPECT_TRUE(logged("Not meet expectation!"));
    EXPECT_FALSE(KSAddNewTemporaryFileInSubDiretoryWithSuggestedName("../escape", "x"));
}

TEST_F(TemporaryFilesTest, RemovingSubFolders) {
    writeFile(temp() + "/com.kesora.export/a/b.txt", "x");
    writeFile(temp() + "/com.kesora.plain", "a plain file");
    KSError error;
    EXPECT_TRUE(KSFileRemoveTemporarySubDiretory("com.kesora.export", &error));
    EXPECT_FALSE(exists(temp() + "/com.kesora.export"));
    // True does not mean that something was deleted: a plain file under that name is left alone, a
    // missing folder counts as done, and an empty name keeps the temporary folder itself. Only the
    // climbing name ".." is an error.
    EXPECT_TRUE(KSFileRemoveTemporarySubDiretory("com.kesora.plain", &error));
    EXPECT_EQ(readFile(temp() + "/com.kesora.plain"), "a plain file");
    EXPECT_TRUE(KSFileRemoveTemporarySubDiretory("missing", &error));
    EXPECT_TRUE(KSFileRemoveTemporarySubDiretory("", &error));
    EXPECT_FALSE(KSFileRemoveTemporarySubDiretory("..", &error));
    EXPECT_TRUE(exists(temp()));
}

TEST_F(TemporaryFilesTest, StartUpCleanUpRemovesOnlyTheProgramsSubFolders) {
    writeFile(temp() + "/com.kesora.activity/x", "");
    writeFile(temp() + "/com.kesora.tervio.import/y/z", "");
    writeFile(temp() + "/com.kesora.file", "a file, not a folder");
    writeFile(temp() + "/other/keep", "");
    writeFile(path("com.kesora.outside/keep"), "");
    EXPECT_TRUE(KSFileRemoveLeftoverTemporarySubDiretories());
    // The exact listing shows both conditions at work: an entry goes only if its name has the
    // program's prefix and it is a folder. "com.kesora.file" fails the second, "other/" the first.
    EXPECT_EQ(listTree(temp()),
              (std::vector<std::string>{"com.kesora.file", "other/", "other/keep"}));
    EXPECT_TRUE(exists(path("com.kesora.outside/keep")));
}

TEST_F(TemporaryFilesTest, LinksReplaceEachOtherAndUseSafeNames) {
    writeFile(path("a.txt"), "first");
    writeFile(path("b.txt"), "second");
    KSError error;
    auto link = KSFileCreateTemporaryLinkInSubDiretoryWithFileName(
        path("a.txt"), "com.kesora.share", "n.txt", &error);
    ASSERT_TRUE(link);
    // Two names for one file: the source and the link. It is a hard link, so no bytes are copied.
    EXPECT_EQ(fs::hard_link_count(*link), 2u);
    auto again = KSFileCreateTemporaryLinkInSubDiretoryWithFileName(
        path("b.txt"), "com.kesora.share", "n.txt", &error);
    EXPECT_EQ(again, link);
    EXPECT_EQ(readFile(*link), "second");
    // The old link was replaced, not written through. Writing into it would have changed a.txt
    // too, since both names shared the same content.
    EXPECT_EQ(readFile(path("a.txt")), "first");

    auto unsafe = KSFileCreateTemporaryLinkInSubDiretoryWithFileName(
        path("a.txt"), "com.kesora.share", "../../escape:me.txt", &error);
    ASSERT_TRUE(unsafe);
    // Only the last component of the suggested name is used, so "../../" cannot lead out of the
    // sub-folder, and the colon becomes a space.
    EXPECT_EQ(*unsafe, temp() + "/com.kesora.share/escape me.txt");

    auto timed = KSFileCreateTemporaryLinkInSubDiretoryWithFileName(path("a.txt"),
                                                                    "com.kesora.share", "", &error);
    ASSERT_TRUE(timed);
    // An empty name gets a generated one that starts with a number. stod reads the leading digits
    // and ignores the rest, and it throws if there are none.
    EXPECT_GT(std::stod(fs::path(*timed).filename().string()), 1.6e9);

    EXPECT_FALSE(
        KSFileCreateTemporaryLinkInSubDiretoryWithFileName(path("missing"), "s", "x", &error));
    EXPECT_TRUE(
        logged("Can not create temporary link file to not exist file at " + path("missing") + " "));
}

TEST_F(TemporaryFilesTest, SelfRemovingFoldersAndFiles) {
    // Declared outside the block so that the paths outlive the objects, whose release at the
    // closing brace is what the checks after it look at.
    std::string dirPath, filePath;
    {
        KSError error;
        auto a =
            KSAutoRemoveTempFile::initWithFileNameParentDirName("same.txt", "com.kesora.t", &error);
        auto b =
            KSAutoRemoveTempFile::initWithFileNameParentDirName("same.txt", "com.kesora.t", &error);
        ASSERT_TRUE(a && b);
        // Both files keep the name asked for, because each lies in a folder of its own with a
        // 36-character name. That folder must go with the file, as checked after the block.
        EXPECT_NE(a->path(), b->path());
        EXPECT_EQ(fs::path(a->path()).filename(), "same.txt");
        EXPECT_EQ(fs::path(a->path()).parent_path().filename().string().size(), 36u);
        EXPECT_TRUE(KSRegularFileExistAtPath(a->path()));
        filePath = a->path();
        auto dir = KSAutoRemoveTempDir::initWithParentDirPath(path("parent"), &error);
        ASSERT_TRUE(dir);
        dirPath = dir->path();
        writeFile(dirPath + "/inner/x", "x");
        auto gone = KSAutoRemoveTempDir::initWithParentDirPath(path("parent"), &error);
        fs::remove_all(gone->path()); // already deleted: its release does nothing
    }
    EXPECT_FALSE(exists(filePath));
    EXPECT_FALSE(exists(fs::path(filePath).parent_path()));
    EXPECT_FALSE(exists(dirPath));
    // Only the folder made for the object is removed; the parent, which was created along the way,
    // stays.
    EXPECT_TRUE(exists(path("parent")));

    writeFile(path("blocker"), "a file where a folder should be");
    KSError error;
    EXPECT_FALSE(KSAutoRemoveTempDir::initWithParentDirPath(path("blocker"), &error));
    EXPECT_EQ(error.domain(), KSPOSIXErrorDomain);
    EXPECT_FALSE(KSAutoRemoveTempFile::initWithFileNameParentDirPath("x", path("blocker"), &error));
    // A file name with a slash in it is refused, and the refusal leaves nothing in the parent
    // folder.
    EXPECT_FALSE(KSAutoRemoveTempFile::initWithFileNameParentDirPath("a/b", path("p2"), &error));
    EXPECT_TRUE(listTree(path("p2")).empty());
}

TEST_F(TemporaryFilesTest, FileOperationWrap) {
    auto& wrap = FileOperationWrap::sharedWrap();
    EXPECT_EQ(&wrap, &FileOperationWrap::sharedWrap());
    fs::create_directories(path("w"));
    writeFile(path("w/report.pdf"), "");
    // This only proposes a name and creates nothing, so the save below still finds "report 1.pdf"
    // free and takes it. The folder created next then gets " 2", since files and folders share one
    // set of names.
    EXPECT_EQ(wrap.validFilePathForFilenameAtPath("report.pdf", path("w")), path("w/report 1.pdf"));
    EXPECT_EQ(wrap.validFilePathForFilenameAtPath("free", path("w")), path("w/free"));
    EXPECT_TRUE(wrap.saveFileWithNamePath({1, 2}, "report.pdf", path("w")));
    EXPECT_TRUE(exists(path("w/report 1.pdf")));
    EXPECT_TRUE(wrap.createDirectoryWithNamePath("report.pdf", path("w")));
    EXPECT_TRUE(exists(path("w/report 2.pdf")));
    EXPECT_TRUE(wrap.createFileWithNamePath("report.pdf", path("w")));
    EXPECT_EQ(KSFileSizeAtPath(path("w/report.pdf")), 0u);

    EXPECT_EQ(wrap.fileTypeWithFilePath(path("w")), 1u);
    // The last three paths are not created by this test: their type follows from the extension
    // alone, while a folder on disk is type 1. The values are single bits, such as 512 = 1 << 9.
    EXPECT_EQ(wrap.fileTypeWithFilePath("x.rar"), 512u);
    EXPECT_EQ(wrap.fileTypeWithFilePath("x.7z"), 1024u);
    EXPECT_EQ(wrap.fileTypeWithFilePath("x.txt"), 16384u);
    EXPECT_EQ(wrap.thumbnailNameForFile(path("w")), "fileicon_folder");
    EXPECT_EQ(wrap.thumbnailNameForFile("x.rar"), "fileicon_compressed");
    EXPECT_EQ(wrap.thumbnailNameForFile("x.txt"), "fileicon_bg");
    // Being a folder outweighs the extension: "report 2.pdf" is listed as type 1, and the real
    // files beside it are not.
    EXPECT_EQ(wrap.allFilesWithFileContentTypeInFolder(1, path("w")),
              (std::vector<std::string>{path("w/report 2.pdf")}));

    struct SizeCase {
        uint64_t size;
        std::string text;
    };
    // Units step by 1000, with one decimal for KB and two for MB and GB. The unit is chosen before
    // rounding: 999999 is below a million, so it stays in KB and 999.999 is shown as 1000.0.
    for (const auto& c : std::vector<SizeCase>{{999, "999 B"},
                                               {1000, "1.0 KB"},
                                               {999999, "1000.0 KB"},
                                               {1000000, "1.00 MB"},
                                               {1234567890, "1.23 GB"}})
        EXPECT_EQ(wrap.normalizedSize(c.size), c.text);

    bool completed = false;
    // The missing path does not turn the result into a failure. The block has to run before the
    // call returns, as the flag is read on the next line and is a local captured by reference.
    wrap.removeFileItemsWithCompletionBlock({path("w/report.pdf"), path("w/missing")},
                                            [&](bool ok) { completed = ok; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(exists(path("w/report.pdf")));
    writeFile(temp() + "/junk", "");
    wrap.clearTempFolder();
    EXPECT_TRUE(listTree(temp()).empty());
    EXPECT_EQ(wrap.tempFolder(), temp());
    EXPECT_FALSE(wrap.thumbnailOfFileSizePreviewEnabled("x", 10, 10, true));
}
