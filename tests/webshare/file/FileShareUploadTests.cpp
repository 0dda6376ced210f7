/*
 * Drives the web file share over local HTTP and checks both its JSON answers and the files that
 * end up below the documents folder. The fixture adds two ways of uploading to the inherited ones:
 * a raw request that stops part-way through its content, and a multipart form posted by the curl
 * program. A typical test sends an upload, compares the answer, then reads back the stored file or
 * the status of the share's action. The share runs one exclusive action at a time, so several
 * tests finish with a further upload, which would be refused if the earlier action were still
 * open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "webshare/file/FileShareTestSupport.h"

namespace tervio::test {
namespace {

// Longer than ten bytes, so the tests that hold an upload back after 10 content bytes really have
// a remainder left to send.
const std::string kUploadGPX =
    "<?xml version=\"1.0\"?><gpx version=\"1.1\"><wpt lat=\"52.5\" lon=\"13.4\"/></gpx>";

class FileShareUploadTest : public FileShareTest {
protected:
    // A raw upload whose header and first bytes are sent, the rest held back
    // until the client sends it; the share's action is running once this
    // answers.
    std::unique_ptr<httptest::RawClient> startHeldUpload(const std::string& name,
                                                          const std::string& content,
                                                          size_t sentNow) {
        auto client = std::make_unique<httptest::RawClient>(port_);
        std::string request = rawUploadRequest("?path=", name, content);
        // The content is the tail of the request, so this difference is the length of everything
        // before it. With sentNow at 10 the first send ends ten bytes into the content.
        size_t headerLength = request.size() - content.size();
        EXPECT_TRUE(client->send(request.substr(0, headerLength + sentNow)));
        // A finished send does not mean that the server has handled the header yet. Polling until
        // the share reports itself busy keeps the caller's next request from arriving before the
        // action exists.
        EXPECT_TRUE(fileShareEventually([&] { return json("exclusive") == "{\"idle\":false}"; }));
        return client;
    }
    // Posts the file in the form field qqfile under sentName, which may differ from its local
    // name. folderQuery is appended to the URL as it stands, so it must bring its own question
    // mark and encoding. The -sS flags keep the progress meter out of the returned output but let
    // errors through.
    std::string multipartUploadWithCurl(const std::string& folderQuery, const std::string& file,
                                        const std::string& sentName) {
        auto r = runCommand("curl -sS --max-time 20 -F " +
                            shellQuoted("qqfile=@" + file + ";filename=" + sentName) + " " +
                            shellQuoted("http://127.0.0.1:" + std::to_string(port_) + "/upload" +
                                        folderQuery));
        EXPECT_EQ(r.status, 0) << r.output;
        // Waits for the share's job before returning, so that callers can read the stored file
        // straight away.
        EXPECT_TRUE(waitForJob());
        return r.output;
    }
};

TEST_F(FileShareUploadTest, UploadsGetNamesFreeInTheirFolder) {
    writeDocument("sub/a.gpx", "old");
    // Both rounds send the same name: the first takes a.gpx, the second finds it in use and is
    // stored as a(1).gpx.
    for (int i = 0; i < 2; ++i) {
        auto r = uploadRaw("?path=", "a.gpx", kUploadGPX);
        EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
        EXPECT_EQ(r.header("Content-Type"), "text/html");
        EXPECT_EQ(json("progress", "type=upload"), "{\"status\":2, \"progress\":1.000}");
    }
    EXPECT_EQ(readFile(documentsPath("a.gpx")), kUploadGPX);
    EXPECT_EQ(readFile(documentsPath("a(1).gpx")), kUploadGPX);

    std::string local = testHome() + "/a.gpx";
    httptest::writeFile(local, kUploadGPX);
    EXPECT_EQ(shareAnswerWithoutAction(multipartUploadWithCurl("?path=sub", local, "a.gpx")),
              "{\"uploadStart\": true}");
    // The different content "old" shows that the clash was solved by renaming the newcomer, not by
    // overwriting.
    EXPECT_EQ(readFile(documentsPath("sub/a.gpx")), "old");
    EXPECT_EQ(readFile(documentsPath("sub/a(1).gpx")), kUploadGPX);

    // A folder that does not exist yet is made.
    uploadRaw("?path=" + fileShareFormEncoded("new/deeper"), "b%20c.gpx", kUploadGPX);
    // The name was sent percent-encoded as b%20c.gpx and is stored decoded, with a space.
    EXPECT_EQ(readFile(documentsPath("new/deeper/b c.gpx")), kUploadGPX);
    EXPECT_TRUE(treeOf(TRFileWebShareHTTPServer::uploadFileTempDirectory()).empty());
}

// A sent name is reduced to its last component before it names a file.
TEST_F(FileShareUploadTest, SentFileNamesKeepOnlyTheirLastComponent) {
    writeDocument("keep.txt", "keep");
    auto r = uploadRaw("?path=", "../../x", "x raw");
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    EXPECT_EQ(readFile(documentsPath("x")), "x raw");

    std::string local = testHome() + "/local.txt";
    httptest::writeFile(local, "y multipart");
    multipartUploadWithCurl("?path=", local, "../../y");
    EXPECT_EQ(readFile(documentsPath("y")), "y multipart");

    // Taken after x and y are stored, so the comparison below covers the refused names alone.
    auto documentsBefore = treeOf(documents_);
    // None of these leaves a usable last component: dots name folders, %2e%2e is ".." once
    // decoded, and "sub/" ends in an empty component.
    for (const std::string name : {"", ".", "..", "../..", "%2e%2e", "sub/"}) {
        auto refused = uploadRaw("?path=", name, "nothing");
        // The helper prints both values on one line with a space between them and a newline at the
        // end, hence the form of the expected text.
        EXPECT_EQ(py(refused.body, "d['error'], d['errorMessage']"),
                  "3 " + platform::Bundle::main()->localizedStringForKeyValueTable(
                             "Share_Web_Error_Upload_File_NotExist", std::nullopt) +
                      "\n")
            << name;
        EXPECT_EQ(actionStatus(), TRWebShareActionStatusFailed) << name;
    }
    EXPECT_EQ(treeOf(documents_), documentsBefore);
    // The tree comparison sees nothing outside the documents folder, so a followed "../../" has to
    // be looked for separately.
    EXPECT_FALSE(std::filesystem::exists(testHome() + "/x"));
    EXPECT_FALSE(std::filesystem::exists(testHome() + "/y"));
}

TEST_F(FileShareUploadTest, AnEmptyUploadFailsAndFreesTheShare) {
    auto r = uploadRaw("?path=", "empty.gpx", "");
    EXPECT_EQ(py(r.body, "d['error']"), "3\n");
    EXPECT_EQ(actionStatus(), TRWebShareActionStatusFailed);
    EXPECT_FALSE(std::filesystem::exists(documentsPath("empty.gpx")));
    // Being accepted shows that the failed upload ended its action; a running one would have led
    // to a refusal.
    EXPECT_EQ(shareAnswerWithoutAction(uploadRaw("?path=", "full.gpx", kUploadGPX).body),
              "{\"uploadStart\": true}");
    EXPECT_EQ(readFile(documentsPath("full.gpx")), kUploadGPX);
}

TEST_F(FileShareUploadTest, ASecondUploadWhileOneRunsIsRefusedUnread) {
    auto first = startHeldUpload("first.gpx", kUploadGPX, 10);
    auto second = send(rawUploadRequest("?path=", "second.gpx", kUploadGPX));
    // A refusal for being busy is a bare 406 without a body, unlike a failed upload, which answers
    // with JSON carrying an error number.
    EXPECT_EQ(second.status, 406);
    EXPECT_EQ(second.body, "");
    // An export opens an exclusive action as well, so the held upload blocks it too.
    auto exportWhileRunning = postForm("/export", "id=1&type=kml");
    EXPECT_EQ(exportWhileRunning.status, 406);

    // Continues at byte 10, where the held part stopped. Asserted, because without the rest of the
    // body there is no complete upload to answer.
    ASSERT_TRUE(first->send(kUploadGPX.substr(10)));
    auto firstAnswer = first->readResponse();
    EXPECT_EQ(shareAnswerWithoutAction(firstAnswer.body), "{\"uploadStart\": true}");
    EXPECT_TRUE(waitForJob());
    EXPECT_FALSE(std::filesystem::exists(documentsPath("second.gpx")));
    EXPECT_EQ(readFile(documentsPath("first.gpx")), kUploadGPX);

    EXPECT_EQ(shareAnswerWithoutAction(uploadRaw("?path=", "third.gpx", kUploadGPX).body),
              "{\"uploadStart\": true}");
    EXPECT_EQ(readFile(documentsPath("third.gpx")), kUploadGPX);
}

TEST_F(FileShareUploadTest, AClientLeavingMidUploadFreesTheShare) {
    {
        // The client lives only in this block; its destruction drops the connection with most of
        // the content unsent.
        auto leaving = startHeldUpload("left.gpx", kUploadGPX, 10);
    }
    // The server notices the lost connection in its own time, so the state is polled, not asked
    // for once.
    EXPECT_TRUE(fileShareEventually([&] { return json("exclusive") == "{\"idle\":true}"; }));
    EXPECT_EQ(actionStatus(), TRWebShareActionStatusCancelled);
    EXPECT_EQ(shareAnswerWithoutAction(uploadRaw("?path=", "next.gpx", kUploadGPX).body),
              "{\"uploadStart\": true}");
    EXPECT_EQ(readFile(documentsPath("next.gpx")), kUploadGPX);
    EXPECT_FALSE(std::filesystem::exists(documentsPath("left.gpx")));
}

TEST_F(FileShareUploadTest, ACancelledUploadStoresNothing) {
    auto held = startHeldUpload("cancelled.gpx", kUploadGPX, 10);
    EXPECT_EQ(json("cancel"), "{\"succeed\":true}");
    // Status 3 is what a cancelled upload reports here; a finished one reports 2.
    EXPECT_EQ(py(json("progress", "type=upload"), "d['status']"), "3\n");
    // The rest is sent although the action is already cancelled, so that the held request is
    // complete and its answer can be read.
    ASSERT_TRUE(held->send(kUploadGPX.substr(10)));
    auto answer = held->readResponse();
    EXPECT_EQ(py(answer.body, "d['error']"), "3\n");
    EXPECT_EQ(actionStatus(), TRWebShareActionStatusCancelled);
    EXPECT_FALSE(std::filesystem::exists(documentsPath("cancelled.gpx")));
    EXPECT_TRUE(treeOf(TRFileWebShareHTTPServer::uploadFileTempDirectory()).empty());
}

// The file share exports nothing; the action its "/export" opens ends with
// the answer, so later uploads are not refused.
TEST_F(FileShareUploadTest, ExportAnswersEmptyAndLeavesTheShareIdle) {
    auto r = postForm("/export", "id=10001&type=kml");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/json");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(json("exclusive"), "{\"idle\":true}");
    EXPECT_EQ(actionStatus(), TRWebShareActionStatusDone);
    EXPECT_EQ(shareAnswerWithoutAction(uploadRaw("?path=", "after-export.gpx", kUploadGPX).body),
              "{\"uploadStart\": true}");
}

TEST_F(FileShareUploadTest, AtomicCallsEndTheirAction) {
    writeDocument("a.gpx", "a");
    // The third argument sends the call to /json/atomic in place of the helper's default path.
    std::string listing = json("list", "path=", "/json/atomic");
    EXPECT_EQ(py(listing, "[e['name'] for e in d['items']]"), "['a.gpx']\n");
    EXPECT_EQ(json("exclusive"), "{\"idle\":true}");
    // Status 2 with progress 0.000: the action ended as done without reporting any progress,
    // whereas a finished upload stands at 1.000.
    EXPECT_EQ(json("progress", "type=json"), "{\"status\":2, \"progress\":0.000}");
}

TEST_F(FileShareUploadTest, StoppingTheShareCancelsAHeldUploadAndEmptiesItsTemporaryFolder) {
    auto held = startHeldUpload("held.gpx", kUploadGPX, 10);
    // Keeps its own reference, so the status can still be read after the server has stopped and
    // whatever it does with its current action.
    auto action = server_->currentExclusiveAction();
    ASSERT_TRUE(action);
    // The client stays connected until the end of the test, so the cancellation comes from
    // stopping the share and not from a lost connection.
    EXPECT_TRUE(server_->stopSharingWaitingForJob(5));
    EXPECT_EQ(action->status(), TRWebShareActionStatusCancelled);
    EXPECT_TRUE(treeOf(TRWebShareServer::temporaryFileDirectory()).empty());
    EXPECT_FALSE(std::filesystem::exists(documentsPath("held.gpx")));
}

} // namespace
} // namespace tervio::test
