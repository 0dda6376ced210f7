// Uploads into the file share on small disks (a tmpfs mounted for the test):
// where the home's tmp/ cannot hold the upload, or Documents cannot hold its
// copy, the upload fails, the page is told the disk is full, and Documents
// shows no part of the file. An upload that fits is copied from the other
// disk whole, its bytes synced before it takes its name.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/files/KSFileSync.h"
#include "platform/WorkFiles.h"
#include "support/SmallDisk.h"
#include "webshare/file/FileShareTestSupport.h"

namespace tervio::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kUploadBytes = 2000000;

// The system's own text of the errno value, as python3 reads it.
std::string fileDiskStrerror(const char* name) {
    std::string text =
        runPython("import errno, os\nprint(os.strerror(errno." + std::string(name) + "))\n");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class FileShareUploadDiskTest : public FileShareTest {
protected:
    void SetUp() override {
        FileShareTest::SetUp();
        // Bytes that are not all alike, so a copy cut anywhere shows.
        content_.resize(kUploadBytes);
        for (size_t i = 0; i < content_.size(); ++i)
            content_[i] = char('a' + (i * 7 + i / 4093) % 26);
    }
    std::string notStoredMessage() const {
        return TRWebShareConnection::localized("Share_Web_Error_Upload_File_NotStored") + " (" +
               fileDiskStrerror("ENOSPC") + ")";
    }
    // A multipart upload of the content by curl; its answer.
    std::string curlUpload(const std::string& sentName) {
        std::string local = testHome() + "/local-" + sentName;
        httptest::writeFile(local, content_);
        auto r =
            runCommand("curl -sS --max-time 60 -F " +
                       shellQuoted("qqfile=@" + local + ";filename=" + sentName) + " " +
                       shellQuoted("http://127.0.0.1:" + std::to_string(port_) + "/upload?path="));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(waitForJob());
        return r.output;
    }
    std::set<std::string> uploadFolderTree() const {
        return treeOf(TRFileWebShareHTTPServer::uploadFileTempDirectory());
    }

    std::string content_;
};

// tmp/ with about 1 MB free: the 2,000,000 bytes never fit there. Raw and
// multipart bodies alike fail at once with the cause.
TEST_F(FileShareUploadDiskTest, AnUploadLargerThanTmpFailsNamingTheFullDisk) {
    SmallDisk disk(platform::paths::temporary(), 1u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    ASSERT_EQ(
        TRFileWebShareHTTPServer::uploadFileTempDirectory().rfind(platform::paths::temporary(), 0),
        0u);
    writeDocument("kept.txt", "kept");
    const auto before = treeOf(documents_);
    const std::string message = notStoredMessage();

    auto raw = send(rawUploadRequest("?path=", "big.bin", content_));
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(py(raw.body, "d['error'], d['errorMessage']"), "3 " + message + "\n") << raw.body;
    EXPECT_EQ(py(json("progress", "type=upload"), "d['errorMessage']"), message + "\n");
    EXPECT_EQ(actionStatus(), TRWebShareActionStatusFailed);

    std::string multipart = curlUpload("big.bin");
    EXPECT_EQ(py(multipart, "d['error'], d['errorMessage']"), "3 " + message + "\n") << multipart;

    EXPECT_EQ(treeOf(documents_), before);
    EXPECT_TRUE(uploadFolderTree().empty());
    EXPECT_GT(disk.freeBytes(), 1000000u);
}

// Documents on a disk of its own: tmp/ takes the upload, the copy into
// Documents is what the disk refuses. The page learns it from the action's
// end; Documents keeps neither the file nor the work file of its copy.
TEST_F(FileShareUploadDiskTest, ACopyIntoAFullDocumentsFailsAndLeavesNothing) {
    SmallDisk disk(documents_, 1u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    const std::string message = notStoredMessage();
    for (bool multipart : {false, true}) {
        SCOPED_TRACE(multipart ? "multipart" : "raw");
        std::string answer = multipart ? curlUpload("big.bin")
                                       : send(rawUploadRequest("?path=", "big.bin", content_)).body;
        EXPECT_EQ(shareAnswerWithoutAction(answer), "{\"uploadStart\": true}");
        EXPECT_TRUE(waitForJob());
        EXPECT_EQ(actionStatus(), TRWebShareActionStatusFailed);
        std::string progress = json("progress", "type=upload");
        EXPECT_EQ(py(progress, "d['error'], d['errorMessage']"), "True " + message + "\n")
            << progress;
        EXPECT_TRUE(treeOf(documents_).empty());
        EXPECT_TRUE(uploadFolderTree().empty());
    }
}

// Documents on a disk of its own with room: the copy arrives whole under
// its name, and its bytes were synced (as the hidden work file) before the
// name showed; a work file a killed copy left there is gone.
TEST_F(FileShareUploadDiskTest, AnUploadCopiedToAnotherDiskArrivesWholeAndSynced) {
    SmallDisk disk(documents_, 8u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    std::mutex mutex;
    std::vector<std::string> synced;
    KSFileSetSyncObserverForTesting([&](const std::string& path) {
        std::lock_guard lock(mutex);
        synced.push_back(path);
    });
    // The work file of a copy a kill ended (this pid, another process's
    // token): the next copy into the folder removes it.
    const std::string running = platform::workFilePathBeside(documentsPath("old.bin"), "upload");
    httptest::writeFile(
        running.substr(0, running.size() - 33) + "0000000000000001-0123456789abcdef", "half");
    auto r = send(rawUploadRequest("?path=", "big.bin", content_));
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    EXPECT_TRUE(waitForJob());
    KSFileSetSyncObserverForTesting({});
    EXPECT_EQ(actionStatus(), TRWebShareActionStatusDone);
    EXPECT_EQ(readFile(documentsPath("big.bin")), content_);
    EXPECT_EQ(treeOf(documents_), std::set<std::string>{"big.bin"});
    std::lock_guard lock(mutex);
    bool workFileSynced = false;
    for (const std::string& path : synced) {
        fs::path p(path);
        if (p.parent_path() == fs::path(documents_) &&
            p.filename().string().rfind(".big.bin.upload-", 0) == 0)
            workFileSynced = true;
    }
    EXPECT_TRUE(workFileSynced);
}

} // namespace
} // namespace tervio::test
