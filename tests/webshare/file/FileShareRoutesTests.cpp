/*
 * Drives a running file share over HTTP and checks which route answers each target, from pages and
 * icons to JSON operations, downloads and uploads. Requests go through the helpers of
 * FileShareTest, whose server reads its pages from a small fixture folder and its files from the
 * test's Documents. The last test starts a second server by the static starter instead, to see it
 * answer with the bundle's own page. Tests that upload wait for the job to end before looking at
 * the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "platform/Bundle.h"
#include "webshare/file/FileShareTestSupport.h"

namespace tervio::test {
namespace {

// Looks the expected text up by key in the main bundle, so a change of wording there needs no
// change in the tests.
std::string routeLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// The size must exceed 8, so a body holding just the signature does not pass as an image.
bool isPNG(const std::string& body) {
    return body.size() > 8 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

class FileShareRoutesTest : public FileShareTest {};

TEST_F(FileShareRoutesTest, PagesAndStaticFilesAnswerByRoute) {
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    // "/base/100%25.txt" decodes to "100%.txt", a file the fixture writes; a second decoding would
    // meet a broken escape. From the web root, "/base/../../outside/secret.txt" would reach the
    // secret SetUp wrote, so its 404 means refused and not merely missing.
    const Case cases[] = {
        {"/", 200, "<p>files</p>"},
        {"/page.css", 200, "p{}"},
        // "/base/" comes before the ".html" test.
        {"/base/x.html", 200, "<p>base page</p>"},
        // Decoded once: the name holds a percent sign.
        {"/base/100%25.txt", 200, "percent"},
        {"/base/100%.txt", 404, ""},
        {"/missing.css", 404, ""},
        {"/base/../../outside/secret.txt", 404, ""},
        {"/%2e%2e/outside/secret.txt", 404, ""},
    };
    for (const auto& c : cases) {
        auto r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        // The text of a 404 body is left open; the empty strings in the table are not compared.
        if (c.status == 200)
            EXPECT_EQ(r.body, c.body) << c.target;
    }
}

// "/file/main.html" names a file that exists and is served for "/", yet by its own name it gets
// the error page. That page comes with status 200, so a client can tell it only by its content.
TEST_F(FileShareRoutesTest, PagesOtherThanTheStartPageAnswerTheErrorPage) {
    for (const std::string target : {"/main.html", "/file/main.html", "/any.html"}) {
        auto r = get(target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(httptest::lower(r.header("Transfer-Encoding")), "chunked") << target;
        EXPECT_EQ(r.header("Content-Type"), "text/html") << target;
        // The fixture's error.html with its two marks filled in: the title, then two texts joined
        // by a space as the message.
        EXPECT_EQ(r.body, "<h1>" + routeLocalized("Share_Web_Error_Page_Title") + "</h1><p>" +
                              routeLocalized("Share_Web_Page_Not_Allow_Access") + " " +
                              routeLocalized("Share_Web_Error_Page_ContactUs") + "</p>")
            << target;
    }
}

// No document is written here, so the icon is answered from the name in the path alone, even for
// one that points out of Documents.
TEST_F(FileShareRoutesTest, IconsArePNGImages) {
    for (const std::string target :
         {"/appicon", "/folder_icon", "/download_icon", "/file_icon?path=sub/a.kml",
          "/file_icon?path=no-extension", "/file_icon?path=../../etc/passwd"}) {
        auto r = get(target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(r.header("Content-Type"), "image/png") << target;
        EXPECT_TRUE(isPNG(r.body)) << target;
    }
    // The icon of a KML file is the bundle's KML icon, not the unknown one.
    EXPECT_NE(get("/file_icon?path=a.kml").body, get("/file_icon?path=a.unknown").body);
}

// With no job started, these answers are the idle state that the page sees first.
TEST_F(FileShareRoutesTest, JSONOperationsWithoutAnAction) {
    EXPECT_EQ(json("search", "keywords=abc"), "{}");
    EXPECT_EQ(json("exclusive"), "{\"idle\":true}");
    EXPECT_EQ(json("clearExclusive"), "{\"succeed\":true}");
    EXPECT_EQ(json("cancel"), "{\"succeed\":false}");
    EXPECT_EQ(json("progress", "type=upload"), "{\"status\":0}");
    // json() also expects status 200, so an unknown operation is an empty body and not an HTTP
    // error.
    EXPECT_EQ(json("no-such-operation"), "");
    EXPECT_EQ(py(json("config"), "sorted(d.keys()), d['language']"),
              "['app_name', 'language'] en\n");
}

TEST_F(FileShareRoutesTest, ListOfTheDocumentsFolder) {
    writeDocument("file10.gpx", "10");
    writeDocument("file9.gpx", "9");
    writeDocument("folder/inner.kml", "<kml/>");
    writeDocument("name with 100%.kml", "%");
    // Sent with postForm rather than json(), which would drop the headers checked next.
    auto r = postForm("/json", "operation=list&path=");
    EXPECT_EQ(r.header("Content-Type"), "text/json");
    EXPECT_EQ(py(r.body, "d['error'], [e['name'] for e in d['items']]"),
              "False ['folder', 'file9.gpx', 'file10.gpx', 'name with 100%.kml']\n");
    // The size is in bytes: "<kml/>" has 6.
    EXPECT_EQ(py(list("folder"), "[(e['name'], e['size']) for e in d['items']]"),
              "[('inner.kml', 6)]\n");
}

TEST_F(FileShareRoutesTest, DownloadOfAFileBelowDocuments) {
    writeDocument("sub/a.kml", "<kml>a</kml>");
    writeDocument("sub/name with ä & 100%.gpx", "<gpx/>");
    auto r = get("/download?path=sub/a.kml");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<kml>a</kml>");
    EXPECT_EQ(r.header("Content-Type"), "application/force-download");
    EXPECT_EQ(r.header("Content-Transfer-Encoding"), "binary");

    // The name must be encoded: a bare "&" would end the path field, and "100%" has to travel as
    // "100%25".
    auto odd = get("/download?path=" + fileShareFormEncoded("sub/name with ä & 100%.gpx"));
    ASSERT_EQ(odd.status, 200);
    EXPECT_EQ(odd.body, "<gpx/>");
    // python3's email package reads the name a browser saves under (the
    // extended parameter, which browsers prefer); the plain one holds the
    // same encoded text.
    EXPECT_EQ(runPython("import sys\nfrom email.message import EmailMessage\n"
                        "h=sys.stdin.read()\nparts=h.split(';')\n"
                        "m=EmailMessage()\nm['Content-Disposition']=';'.join("
                        "[parts[0]]+[p for p in parts if p.startswith('filename*')])\n"
                        "plain=[p for p in parts if p.startswith('filename=')][0]\n"
                        "print(m.get_filename())\n"
                        "print(plain[len('filename='):].strip(chr(34)) == h.split(\"''\")[1])\n",
                        odd.header("Content-Disposition")),
              "name with ä & 100%.gpx\nTrue\n");

    // An empty path names Documents itself, which is a folder and so no more a download than "sub"
    // is.
    for (const std::string target :
         {"/download?path=sub", "/download?path=missing.kml", "/download?path="})
        EXPECT_EQ(get(target).status, 404) << target;
}

// Texts that try to leave Documents, as a browser could send them in a
// form or a query: each is refused and nothing outside is read or written.
TEST_F(FileShareRoutesTest, PathTextsNeverLeaveDocuments) {
    writeDocument("sub/a.kml", "<kml/>");
    ASSERT_EQ(::symlink(outside_.c_str(), documentsPath("link-out").c_str()), 0);
    // Written as they go over the wire. Decoded once, "%2e%2e%2foutside" becomes "../outside".
    const std::string sent[] = {
        "../outside",       "%2e%2e/outside",    "..%2foutside",
        "%2e%2e%2foutside", "sub/../../outside", "link-out",
    };
    auto outsideBefore = treeOf(outside_);
    // Taken after sub/a.kml and the link are made, so whatever differs later came from the
    // requests.
    auto documentsBefore = treeOf(documents_);
    for (const auto& folder : sent) {
        EXPECT_EQ(py(postForm("/json", "operation=list&path=" + folder).body, "d"),
                  "{'error': True}\n")
            << folder;
        EXPECT_EQ(get("/download?path=" + folder + "/secret.txt").status, 404) << folder;
        EXPECT_EQ(get("/download?path=" + folder + "%2fsecret.txt").status, 404) << folder;

        // The upload is answered with error 3 and leaves a failed action, which the next round's
        // upload replaces as the current one.
        auto upload = uploadRaw("?path=" + folder, "planted.txt", "planted");
        EXPECT_EQ(py(upload.body, "d['error']"), "3\n") << folder;
        EXPECT_EQ(actionStatus(), TRWebShareActionStatusFailed) << folder;
    }
    EXPECT_EQ(treeOf(outside_), outsideBefore);
    // treeOf compares names only, so the content of the secret is read separately.
    EXPECT_EQ(readFile(outside_ + "/secret.txt"), "secret");
    EXPECT_EQ(treeOf(documents_), documentsBefore);
    // Refused uploads leave no received bytes behind. A temporary folder that does not exist
    // counts as empty too.
    EXPECT_TRUE(treeOf(TRFileWebShareHTTPServer::uploadFileTempDirectory()).empty());

    // An absolute text names a place below Documents.
    std::string absolute = fileShareFormEncoded(outside_);
    // Has to run before the upload below, which creates this folder under Documents; the listing
    // would then succeed.
    EXPECT_EQ(py(postForm("/json", "operation=list&path=" + absolute).body, "d"),
              "{'error': True}\n");
    EXPECT_EQ(get("/download?path=" + absolute + "%2fsecret.txt").status, 404);
    auto upload = uploadRaw("?path=" + absolute, "planted.txt", "planted");
    EXPECT_EQ(shareAnswerWithoutAction(upload.body), "{\"uploadStart\": true}");
    // outside_ begins with a slash, so joining the two strings gives the place below Documents,
    // with the parent folders made by the upload.
    EXPECT_EQ(readFile(documents_ + outside_ + "/planted.txt"), "planted");
    EXPECT_EQ(treeOf(outside_), outsideBefore);
}

TEST_F(FileShareRoutesTest, StartedOnAnAddressAndPortAnswersThePagesOfTheBundle) {
    KSError error;
    // Port 0 lets the system choose a free port, which is why the real one is read from the server
    // afterwards. The fixture's own server keeps running beside this one.
    auto server = TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(
        std::string("127.0.0.1"), {0}, &error);
    ASSERT_TRUE(server) << error.description();
    EXPECT_EQ(server->sharedFolder(), platform::paths::documents());
    uint16_t port = server->listeningPort();
    ASSERT_NE(port, 0);
    httptest::RawClient client(port);
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    auto r = client.readResponse();
    EXPECT_EQ(r.status, 200);
    std::string page = platform::Bundle::main()->bundlePath() + "/WebRoot/file/main.html";
    EXPECT_EQ(r.body, readFile(page));
    EXPECT_TRUE(server->stopSharingWaitingForJob(5));
    EXPECT_FALSE(server->isRunning());
    // Once stopped, the port must refuse a new connection.
    EXPECT_FALSE(httptest::RawClient(port, 1).connected());
}

} // namespace
} // namespace tervio::test
