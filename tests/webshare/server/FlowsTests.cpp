// Whole flows through the item share: export and download, uploads by form
// and raw body, read back by independent tools (python3, xmllint, curl,
// sqlite3).

#include <filesystem>

#include "WebShareServerTestSupport.h"

namespace tervio::test {
namespace {

// Runs whole transfers through the running share and judges the results outside it: python decodes
// the download's header, xmllint parses its body and sqlite3 counts the stored items. A request
// only starts a job, so the tests check its immediate answer, wait for the job, and only then read
// the action's status or the store. The helpers in the fixture hold the export sequence and put
// files under the test's home for command line tools to read.
class FlowsTest : public WebShareServerTest {
protected:
    // Exports the item as KML through the share and answers the download.
    httptest::RawResponse exportAndDownload(uint64_t itemID) {
        std::string id = std::to_string(itemID);
        // Failed expectations here don't stop the helper, since gtest's ASSERT macros can't be
        // used in a function that returns a value; the download is then still requested and
        // returned.
        EXPECT_EQ(shareAnswerWithoutAction(json("id=" + id + "&type=kml", "/export")),
                  "{\"exportStarted\":true}");
        waitForJob();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: status 2 must come first, and whatever follows it in the progress answer is left
        // open.
        EXPECT_EQ(json("operation=progress&type=export").rfind("{\"status\":2, ", 0), 0u);
        return get("/download.get?id=" + id + "&type=kml");
    }
    std::string saved(const std::string& name, const std::string& contents) {
        std::string path = platform::paths::join(testHome(), name);
        httptest::writeFile(path, contents);
        return path;
    }
};

TEST_F(FlowsTest, AFolderExportedAsKMLDownloadsParsesAndImportsBack) {
    uint64_t folder = addFolder("Survey ü 1");
    addPlacemark(kWebShareOddTitle, 52.5163, 13.3777, folder);
    addLine("Berlin line", {{52.50, 13.30}, {52.51, 13.35}, {52.53, 13.41}}, folder);
    auto download = exportAndDownload(folder);
    ASSERT_EQ(download.status, 200);
    EXPECT_EQ(download.header("Content-Type"), "application/force-download");
    EXPECT_EQ(download.header("Content-Transfer-Encoding"), "binary");
    std::string disposition = download.header("Content-Disposition");
    // Python gives an extended parameter as a tuple of charset, language and text, and a plain one
    // as a string, so a bare filename is passed over. With no extended parameter names[0] raises,
    // nothing is written, and the comparison below fails.
    std::string name = runPython(
        // The extended parameter is the one browsers read.
        "import sys, email.message, email.utils\nm = email.message.Message()\n"
        "m['Content-Disposition'] = sys.stdin.read()\n"
        "names = [v for k, v in m.get_params(header='content-disposition') if k == 'filename*' or "
        "isinstance(v, tuple)]\n"
        "sys.stdout.write(email.utils.collapse_rfc2231_value(names[0]))\n",
        disposition);
    EXPECT_EQ(name, "Survey ü 1.kml") << disposition;

    std::string path = saved("download.kml", download.body);
    auto lint = runCommand("xmllint --noout " + shellQuoted(path));
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_NE(download.body.find("Berlin line"), std::string::npos);

    auto r = post("/upload?category_id=1", "application/octet-stream", download.body,
                  "X-File-Name: download.kml\r\n");
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
    // The exported line is still in the store, so a complete import makes two of them; 1 would
    // mean that the line was lost on the way back.
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name = 'Berlin line'"), "2");
}

TEST_F(FlowsTest, AnItemIDAbove32BitsExportsAndDownloads) {
    // IDs are drawn when an item is added, so the sequence has to be raised before the folder is
    // made. Cut to 32 bits, 5000000000 would become 705032704 and name a different item.
    exec("UPDATE t_sequence SET sequence = 5000000000");
    uint64_t folder = addFolder("Far");
    addPlacemark("Far place", 48.1, 11.5, folder);
    // Without this check the test could pass on a small ID and prove nothing.
    ASSERT_GT(folder, uint64_t(1) << 32);
    auto download = exportAndDownload(folder);
    EXPECT_EQ(download.status, 200);
    EXPECT_NE(download.body.find("Far place"), std::string::npos);
}

TEST_F(FlowsTest, FormAndRawUploadsImportIntoTheCategory) {
    std::string formFile = saved("a.kml", kmlDocument("FormDoc", kmlPlacemark("Form place", 13.4, 52.5)));
    // curl's -F builds a multipart form with the file in the field qqfile, while the second upload
    // below sends bare bytes and names its file in a header. The time limit keeps a stuck share
    // from hanging the test.
    auto curl = runCommand("curl -s --max-time 20 -F qqfile=@" + shellQuoted(formFile) + " " +
                           shellQuoted(url("/upload?category_id=1")));
    EXPECT_EQ(shareAnswerWithoutAction(curl.output), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
    EXPECT_TRUE(waitForImportPosts(1));
    // The exact count also fails if one import has posted twice by now. The counter runs on
    // through the test, so the raw upload must bring it to 2.
    EXPECT_EQ(importPosts_.load(), 1);

    std::string raw = kmlDocument("RawDoc", kmlPlacemark("Raw place", 13.4, 52.5));
    auto r = post("/upload?category_id=1", "application/octet-stream", raw,
                  "X-File-Name: b.kml\r\n");
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_TRUE(waitForImportPosts(2));
    EXPECT_EQ(importPosts_.load(), 2);

    // Each document's name becomes an item directly under category 1. A missing item would give an
    // empty answer, and a doubled one two lines, so both fail against "1".
    for (const char* doc : {"FormDoc", "RawDoc"})
        EXPECT_EQ(sqlite(std::string("SELECT parent_id FROM t_item WHERE name = '") + doc + "'"),
                  "1")
            << doc;
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name IN ('Form place', 'Raw place')"), "2");
}

TEST_F(FlowsTest, AMultipartBodyWritesOnlyItsFilePart) {
    std::string kml = kmlDocument("PartDoc", kmlPlacemark("Part place", 13.4, 52.5));
    std::string boundary = "----b0undary";
    // Each delimiter is two dashes plus the boundary, and the last has two more at its end. The
    // line break before a delimiter belongs to the delimiter, so the KML arrives without an extra
    // one. The first part has no filename and is therefore a plain field.
    std::string body = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nnot a file\r\n"
                       "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"qqfile\"; filename=\"../p.kml\"\r\n"
                       "Content-Type: application/vnd.google-earth.kml+xml\r\n\r\n" +
                       kml + "\r\n--" + boundary + "--\r\n";
    auto r = post("/upload?category_id=1", "multipart/form-data; boundary=" + boundary, body);
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name = 'Part place'"), "1");
    EXPECT_FALSE(std::filesystem::exists(TRWebShareServer::temporaryFileDirectory() + "/p.kml"));
}

// A multipart body sent to another path while an upload runs must not
// write into the running upload's file.
TEST_F(FlowsTest, AnotherConnectionsFormBodyDoesNotWriteIntoARunningUpload) {
    std::string kml = kmlDocument("Kept", kmlPlacemark("Kept place", 13.4, 52.5));
    httptest::RawClient uploader(port_);
    // The announced length is that of the whole KML but only 30 bytes of it follow, which keeps
    // this upload open until the rest is sent below.
    ASSERT_TRUE(uploader.send("POST /upload?category_id=1 HTTP/1.1\r\nHost: t\r\n"
                              "Content-Type: application/octet-stream\r\nX-File-Name: k.kml\r\n"
                              "Content-Length: " + std::to_string(kml.size()) + "\r\n\r\n" +
                              kml.substr(0, 30)));
    // The form must arrive while the upload is running, so this asks, at most 500 times, until the
    // share says it is no longer idle.
    for (int i = 0; i < 500 && json("operation=exclusive") != "{\"idle\":false}"; ++i) {
    }
    std::string boundary = "xx";
    // Field and file name are the same as the running upload's, so a target chosen by either name
    // would be hit.
    std::string other = "--xx\r\nContent-Disposition: form-data; name=\"qqfile\"; filename=\"k.kml\""
                        "\r\n\r\nGARBAGE\r\n--xx--\r\n";
    auto r = post("/json", "multipart/form-data; boundary=xx", other);
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(uploader.send(kml.substr(30)));
    EXPECT_EQ(shareAnswerWithoutAction(uploader.readResponse().body), "{\"uploadStart\": true}");
    waitForJob();
    // GARBAGE inside the file would spoil the KML, so a finished import with its one placemark
    // shows that the two bodies stayed apart.
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name = 'Kept place'"), "1");
}

} // namespace
} // namespace tervio::test
