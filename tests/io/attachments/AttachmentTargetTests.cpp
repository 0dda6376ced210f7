// Where prepared attachment files go: archive entries named so that none
// hides another, stored or deflated as the kind of file asks, folders whose
// files are never replaced, and the size an archive without Zip64 may reach.
// Archives are read back with python3's zipfile.
#include "io/export/TRAttachmentExportTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

// These tests drive the target directly, with no store or items behind it. Prepared files wait in
// a folder apart from the destination, so a listing of the destination shows nothing but what the
// target put there.
class AttachmentTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepared_ = platform::paths::join(testHome(), "prepared");
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(prepared_, nullptr));
        zipPath_ = platform::paths::join(testHome(), "Media.zip");
    }

    // A prepared file as the store leaves it in its own work folder.
    std::string prepare(const std::string& content) {
        // The counter gives each prepared file a path of its own, even when the same content is
        // prepared twice, so one file cannot overwrite another that is still waiting.
        std::string path = platform::paths::join(prepared_, KSFormat("file%d", next_++));
        EXPECT_TRUE(KSFileCreateFileWithContents(
            path, platform::Bytes(content.begin(), content.end()), nullptr));
        return path;
    }

    // makeArchive keeps its default here, and the folder test is the one that turns it off. The
    // error domain is set so that the size limit test can find it again in the error it gets.
    static TRAttachmentExportTarget::Settings archiveSettings(int level) {
        TRAttachmentExportTarget::Settings settings;
        settings.level = level;
        settings.errorDomain = "com.halvek.error.export.mediaattachment";
        return settings;
    }

    // "name compress_type size content" per entry, in archive order.
    std::string entriesOfZip() const {
        // Reading an entry with zipfile also checks its CRC, so a damaged entry makes the script
        // fail instead of printing its text.
        return runPython(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.stdin.read())\n"
            "for i in z.infolist():\n"
            "    print(i.filename, i.compress_type, i.file_size, z.read(i).decode())\n",
            zipPath_);
    }

    std::string prepared_;
    std::string zipPath_;
    int next_ = 0;
};

// All rows go into one archive, so each expected name depends on the rows before it. A row added
// or moved in the middle can change the numbers of later ones.
TEST_F(AttachmentTargetTest, ArchiveEntriesTakeTheFirstFreeNumberPerFolder) {
    struct Case {
        const char* relativePath;
        const char* entry;
    };
    // The number goes before the last extension, so a.tar.gz becomes a.tar(1).gz. Paths with ".."
    // keep just the file name, which is why etc vanishes as well. The last row reduces to
    // Trip/IMG.jpg, whose plain name, (1) and (2) are taken by then, and so it gets (3).
    const std::vector<Case> cases = {
        {"Trip/IMG.jpg", "Trip/IMG.jpg"},
        {"Trip/IMG.jpg", "Trip/IMG(1).jpg"},
        {"Trip/IMG.jpg", "Trip/IMG(2).jpg"},
        // Another folder has names of its own.
        {"Camp/IMG.jpg", "Camp/IMG.jpg"},
        {"README", "README"},
        {"README", "README(1)"},
        // A file really named as a chosen one is numbered in turn.
        {"README(1)", "README(1)(1)"},
        {"a.tar.gz", "a.tar.gz"},
        {"a.tar.gz", "a.tar(1).gz"},
        // Typed names never climb out of the archive's top.
        {"../../etc/passwd", "passwd"},
        {"Trip/../IMG.jpg", "IMG.jpg"},
        {"/Trip//./IMG.jpg", "Trip/IMG(3).jpg"},
    };
    KSError error;
    auto target = TRAttachmentExportTarget::targetAtPathSettingsQuit(zipPath_, archiveSettings(0),
                                                                     nullptr, &error);
    ASSERT_TRUE(target) << error.description();
    std::string expected;
    std::vector<std::string> preparedPaths;
    for (size_t i = 0; i < cases.size(); ++i) {
        // The content carries the row number, from c0 to c11, so the listing shows which prepared
        // file ended up under which name.
        std::string content = KSFormat("c%d", static_cast<int>(i));
        preparedPaths.push_back(prepare(content));
        ASSERT_TRUE(target->addPreparedFileAtPathRelativePath(preparedPaths.back(),
                                                              cases[i].relativePath, &error))
            << cases[i].relativePath << ": " << error.description();
        // Rows are expected in the order they were added, as stored entries (0) because the level
        // is 0, with a size of 2 bytes up to c9 and 3 from c10 on.
        expected +=
            KSFormat("%s 0 %d %@\n", cases[i].entry, static_cast<int>(content.size()), content);
    }
    // The archive can be read only after closing, since a zip file's directory of entries stands
    // at its end.
    ASSERT_TRUE(target->close(&error)) << error.description();
    EXPECT_EQ(entriesOfZip(), expected);
    // Taken in: the store's copies are gone.
    for (const auto& path : preparedPaths)
        EXPECT_FALSE(KSItemExistAtPath(path)) << path;
}

TEST_F(AttachmentTargetTest, TheLevelDecidesStoredOrDeflatedEntries) {
    // Pairs of level and expected compress type: level 0 stores the entry (0), level -1 deflates
    // it (8).
    const std::vector<std::pair<int, int>> levels = {{0, 0}, {-1, 8}};
    for (auto [level, compressType] : levels) {
        // Takes away the archive of the round before, so that each level starts with a free path.
        KSFileRemoveIfExistAtPath(zipPath_);
        auto target = TRAttachmentExportTarget::targetAtPathSettingsQuit(
            zipPath_, archiveSettings(level), nullptr, nullptr);
        ASSERT_TRUE(target);
        ASSERT_TRUE(target->addPreparedFileAtPathRelativePath(prepare(std::string(4000, 'x')),
                                                              "notes.txt", nullptr));
        ASSERT_TRUE(target->close(nullptr));
        EXPECT_EQ(entriesOfZip(),
                  KSFormat("notes.txt %d 4000 %@\n", compressType, std::string(4000, 'x')))
            << "level " << level;
    }
}

TEST_F(AttachmentTargetTest, AFolderKeepsWhatItHoldsAndTakesNewFilesBesideIt) {
    std::string folder = platform::paths::join(testHome(), "Out");
    std::string existing = platform::paths::join(folder, "Trip/IMG.jpg");
    // Occupies Trip/IMG.jpg before the target exists, so the target has to notice names on the
    // disk and not just those it gave out itself.
    ASSERT_TRUE(KSFileCreateFileWithContents(existing, {'o', 'l', 'd'}, nullptr));
    TRAttachmentExportTarget::Settings settings;
    // Without an archive the path given to the target is the destination folder.
    settings.makeArchive = false;
    auto target =
        TRAttachmentExportTarget::targetAtPathSettingsQuit(folder, settings, nullptr, nullptr);
    ASSERT_TRUE(target);
    KSError error;
    // Each file holds its own relative path as content, which tells later where it came from.
    // Trip/IMG.jpg comes twice and must pass both the old file and the first new one.
    for (const char* relativePath : {"Trip/IMG.jpg", "Trip/IMG.jpg", "../IMG.jpg", "Camp/IMG.jpg"})
        ASSERT_TRUE(
            target->addPreparedFileAtPathRelativePath(prepare(relativePath), relativePath, &error))
            << relativePath << ": " << error.description();
    EXPECT_TRUE(target->close(&error));

    EXPECT_EQ(readFile(existing), "old");
    EXPECT_EQ(readFile(platform::paths::join(folder, "Trip/IMG(1).jpg")), "Trip/IMG.jpg");
    EXPECT_EQ(readFile(platform::paths::join(folder, "Trip/IMG(2).jpg")), "Trip/IMG.jpg");
    EXPECT_EQ(readFile(platform::paths::join(folder, "IMG.jpg")), "../IMG.jpg");
    EXPECT_EQ(readFile(platform::paths::join(folder, "Camp/IMG.jpg")), "Camp/IMG.jpg");
    // This is where "../IMG.jpg" would have landed had the path been followed out of the folder.
    EXPECT_FALSE(KSItemExistAtPath(platform::paths::join(testHome(), "IMG.jpg")));
    // The whole listing is compared, so a stray or leftover file fails the test too. Sorting makes
    // it independent of the order in which find meets the files.
    CommandResult listing =
        runCommand(KSFormat("cd %@ && find . -type f | sort", shellQuoted(folder)));
    EXPECT_EQ(listing.output, "./Camp/IMG.jpg\n./IMG.jpg\n./Trip/IMG(1).jpg\n./Trip/IMG(2).jpg\n"
                              "./Trip/IMG.jpg\n");
}

TEST_F(AttachmentTargetTest, WithoutZip64TheFileCrossingTheLimitStopsTheExport) {
    auto settings = archiveSettings(0);
    // A tiny limit lets a few bytes play the part of a very large export.
    settings.sizeLimitWithout64bit = 10;
    auto target =
        TRAttachmentExportTarget::targetAtPathSettingsQuit(zipPath_, settings, nullptr, nullptr);
    ASSERT_TRUE(target);
    KSError error;
    ASSERT_TRUE(target->addPreparedFileAtPathRelativePath(prepare("123456"), "a", &error));
    // 6 + 5 bytes pass the limit of 10.
    EXPECT_FALSE(target->addPreparedFileAtPathRelativePath(prepare("12345"), "b", &error));
    // The domain comes from the settings, so the caller can tell which exporter ran into the
    // limit.
    EXPECT_EQ(error.domain(), "com.halvek.error.export.mediaattachment");
    EXPECT_EQ(error.code(), 1);
    // The message names the option that lifts the limit.
    EXPECT_NE(error.localizedDescription().find("too large"), std::string::npos)
        << error.localizedDescription();
    EXPECT_NE(error.localizedDescription().find("\"Large Archive\""), std::string::npos)
        << error.localizedDescription();
    // The entries written so far make a whole archive.
    ASSERT_TRUE(target->close(nullptr));
    // The file that crosses the limit is in the archive as well: a brings 6 bytes, b makes it 11,
    // and the refusal of b does not take its entry out again.
    EXPECT_EQ(entriesOfZip(), "a 0 6 123456\nb 0 5 12345\n");

    // With Zip64 the same sizes go on.
    KSFileRemoveIfExistAtPath(zipPath_);
    // The limit of 10 stays in the settings. Three files of 6 bytes make 18, so the adds succeed
    // only because use64bit sets the limit aside.
    settings.use64bit = true;
    target =
        TRAttachmentExportTarget::targetAtPathSettingsQuit(zipPath_, settings, nullptr, nullptr);
    ASSERT_TRUE(target);
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(target->addPreparedFileAtPathRelativePath(prepare("123456"), name, nullptr));
    EXPECT_TRUE(target->close(nullptr));
}

TEST_F(AttachmentTargetTest, AnArchiveThatCannotBeCreatedIsLoggedAndAnswersTheZipError) {
    ErrorLogCapture log;
    // A folder at the archive's own path cannot be opened as a file for writing, which makes
    // creation fail without any change to permissions.
    std::string folderInTheWay = platform::paths::join(testHome(), "Taken.zip");
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(folderInTheWay, nullptr));
    KSError error;
    EXPECT_FALSE(TRAttachmentExportTarget::targetAtPathSettingsQuit(
        folderInTheWay, archiveSettings(0), nullptr, &error));
    // The failure keeps the domain of the zip layer. The one given in the settings is not put in
    // its place.
    EXPECT_EQ(error.domain(), "KSZipArchiveError");
    EXPECT_TRUE(log.contains(KSFormat("Create zip file failed, at path: [%@].", folderInTheWay)))
        << log.text();
}

} // namespace
