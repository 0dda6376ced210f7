/*
 * Gives the file share tests a running server and the means to talk to it and inspect what it did.
 * SetUp writes the page folder, starts the server and notes its port; the request helpers build
 * HTTP text by hand and pass it to send(), which opens a new connection for each request. Uploads
 * go on as a job after their answer, so the helpers reach into server_ for the current action to
 * wait for it or read its status. TearDown stops the server and expects its job to end.
 */
#pragma once

// A file share on 127.0.0.1 (any free port) over the test's Documents
// folder, answering from a small page folder of the test, and the requests
// its tests send.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <memory>
#include <string>

#include "http/core/HTTPTestSupport.h"
#include "platform/Paths.h"
#include "support/ShareAnswers.h"
#include "support/TestHome.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/file/TRFileWebShareHTTPConnection.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"

namespace tervio::test {

// Encodes byte by byte and leaves only letters, digits and "-_.~" bare. A slash becomes "%2F" and
// a space "%20", so the result fits a query as well as a form body.
inline std::string fileShareFormEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum is undefined for negative values and a negative byte would index
    // outside the hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            // The high four bits come first: byte 0xC3 gives 12 and 3, so "C3".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class FileShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents_ = platform::paths::documents();
        outside_ = testHome() + "/outside";
        std::filesystem::create_directories(outside_);
        httptest::writeFile(outside_ + "/secret.txt", "secret");
        makeWebRoot();
        // Root and connection class are set before the start, so the first connection already
        // finds them.
        server_ = std::make_shared<TRFileWebShareHTTPServer>();
        server_->setType(std::nullopt);
        server_->setDocumentRoot(webRoot_);
        server_->setConnectionClass(HTTPConnectionClassOf<TRFileWebShareHTTPConnection>());
        KSError error;
        // Port 0 takes any free port, so tests running side by side do not collide. A failure here
        // ends SetUp and the test body is skipped.
        ASSERT_TRUE(server_->startOnInterfaceFirstFreeOfPorts(std::string("127.0.0.1"), {0}, &error))
            << error.description();
        port_ = server_->listeningPort();
    }
    void TearDown() override {
        // server_ is still null if SetUp ended before creating it.
        if (server_)
            EXPECT_TRUE(server_->stopSharingWaitingForJob(10));
        server_.reset();
    }

    void makeWebRoot() {
        webRoot_ = testHome() + "/WebRootFixture";
        std::filesystem::create_directories(webRoot_ + "/file");
        std::filesystem::create_directories(webRoot_ + "/base");
        httptest::writeFile(webRoot_ + "/file/main.html", "<p>files</p>");
        httptest::writeFile(webRoot_ + "/file/page.css", "p{}");
        // The percent sign is part of the file name; a request has to spell it "%25".
        httptest::writeFile(webRoot_ + "/base/100%.txt", "percent");
        httptest::writeFile(webRoot_ + "/base/x.html", "<p>base page</p>");
        // The server fills the two marks, so a test can foretell the whole body of the error page.
        httptest::writeFile(webRoot_ + "/error.html",
                            "<h1>%%ERROR_TITLE%%</h1><p>%%ERROR_MESSAGE%%</p>");
    }

    std::string documentsPath(const std::string& relative) const {
        return documents_ + "/" + relative;
    }
    // Makes the parent folders first; for a name without a slash that is Documents itself.
    void writeDocument(const std::string& relative, const std::string& contents) {
        std::filesystem::create_directories(
            std::filesystem::path(documentsPath(relative)).parent_path());
        httptest::writeFile(documentsPath(relative), contents);
    }

    // Uses EXPECT, since ASSERT returns without a value and so works only in void functions. After
    // a failed connect the test goes on with whatever response was read.
    httptest::RawResponse send(const std::string& request) {
        httptest::RawClient client(port_);
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(client.send(request));
        return client.readResponse();
    }
    // The target goes into the request line as it is, so the caller encodes it. That also lets
    // tests send broken escapes on purpose.
    httptest::RawResponse get(const std::string& target) {
        return send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    // The body must be encoded already; its length is counted in bytes.
    httptest::RawResponse postForm(const std::string& target, const std::string& body) {
        return send("POST " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
    }
    // A "/json" operation with further form fields ("a=1&b=2", encoded).
    std::string json(const std::string& operation, const std::string& fields = "",
                     const std::string& target = "/json") {
        std::string body = "operation=" + operation + (fields.empty() ? "" : "&" + fields);
        auto r = postForm(target, body);
        EXPECT_EQ(r.status, 200) << operation;
        return r.body;
    }
    // Takes the plain path and encodes it; to send a particular spelling, use postForm.
    std::string list(const std::string& path) {
        return json("list", "path=" + fileShareFormEncoded(path));
    }
    // folderQuery brings its own "?". The name is put in a header unencoded, so it must not
    // contain a line break.
    std::string rawUploadRequest(const std::string& folderQuery, const std::string& name,
                                 const std::string& content) {
        return "POST /upload" + folderQuery + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
               "Content-Type: application/octet-stream\r\nX-File-Name: " + name +
               "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content;
    }
    // A raw upload and, when it started, its job waited for.
    httptest::RawResponse uploadRaw(const std::string& folderQuery, const std::string& name,
                                    const std::string& content) {
        auto r = send(rawUploadRequest(folderQuery, name, content));
        // The answer may arrive while the file is still being put in place; after this wait the
        // test can look at Documents.
        EXPECT_TRUE(waitForJob());
        return r;
    }
    // The share's current job ended (bounded wait).
    bool waitForJob() {
        auto action = server_->currentExclusiveAction();
        // No action counts as ended, so this is true before any job has started.
        return !action || action->waitForJobWithTimeout(10);
    }
    uint32_t actionStatus() {
        auto action = server_->currentExclusiveAction();
        // New is also the answer when there is no action, so it cannot tell the two apart.
        return action ? action->status() : TRWebShareActionStatusNew;
    }
    // python3's json reads the text; the expression is applied to it as `d`.
    static std::string py(const std::string& text, const std::string& expression) {
        // The expression lands inside print(), so "a, b" prints both values with a space between
        // and a newline after; expected texts must end in "\n".
        return runPython("import json,sys\nd=json.loads(sys.stdin.read())\nprint(" + expression +
                             ")\n",
                         text);
    }
    // Every entry of the folder tree (names relative to it), links not followed.
    static std::set<std::string> treeOf(const std::string& folder) {
        std::set<std::string> names;
        std::error_code ec;
        // With the error code a missing folder gives an empty set instead of an exception.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            names.insert(std::filesystem::relative(it->path(), folder).string());
        return names;
    }

    std::string documents_;
    std::string outside_;
    std::string webRoot_;
    std::shared_ptr<TRFileWebShareHTTPServer> server_;
    // 0 until SetUp has started the server.
    uint16_t port_ = 0;
};

} // namespace tervio::test

namespace tervio::test {

// Asks again until the answer holds: at most `tries` times within 10 s.
// Each try is a request to the server, which runs on the same queue as the
// work waited for.
template <typename Ask> bool fileShareEventually(Ask ask, int tries = 2000) {
    // The deadline is checked between tries, not during one, so a slow ask can end after it and
    // still count. There is no pause between tries, and with tries at 0 ask is not called.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < tries && std::chrono::steady_clock::now() < deadline; ++i)
        if (ask())
            return true;
    return false;
}

} // namespace tervio::test
