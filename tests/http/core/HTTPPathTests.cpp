// Request paths mapped to files under the document root, and query
// parameters.

#include <filesystem>

#include "HTTPTestSupport.h"

using namespace httptest;

namespace {

// Builds a folder tree in which the document root lies inside a home folder that also holds files
// of its own. Any answer with "secret outside" would mean that a request left the root. Existing
// folders are accepted, but create_symlink throws if its link is already there, so the tree can be
// built only once in the same place.
struct PathsFixture {
    // Must stay declared before root, whose initial value is made from it.
    std::string home = tervio::test::testHome() + "/paths";
    std::string root = home + "/root";

    PathsFixture() {
        std::filesystem::create_directories(root + "/a/b");
        std::filesystem::create_directories(root + "/both");
        std::filesystem::create_directories(root + "/htm");
        std::filesystem::create_directories(root + "/empty");
        // The name x exists both outside and inside the root with different contents, so the body
        // tells which of the two was served.
        writeFile(home + "/x", "secret outside");
        writeFile(home + "/outside.txt", "secret outside");
        writeFile(root + "/x", "inside x");
        writeFile(root + "/a/b/c.txt", "c");
        // This folder has both index files, to show which one wins; the next one has only the .htm
        // form.
        writeFile(root + "/both/index.html", "html");
        writeFile(root + "/both/index.htm", "htm");
        writeFile(root + "/htm/index.htm", "only htm");
        writeFile(root + "/sp ace.txt", "space");
        // Of the five links, link.txt, uplink and a/b/up lead out of the root, while alias and
        // a/inlink point to places inside it.
        std::filesystem::create_symlink(home + "/outside.txt", root + "/link.txt");
        std::filesystem::create_symlink(home, root + "/uplink");
        std::filesystem::create_symlink(root + "/a", root + "/alias");
        std::filesystem::create_symlink(root + "/x", root + "/a/inlink");
        std::filesystem::create_symlink(home, root + "/a/b/up");
    }
};

} // namespace

// What decides is where a path ends up, not whether it contains ".." or a link.
TEST(HTTPPaths, RequestsLeadingOutOfTheRootAreNotFound) {
    PathsFixture f;
    TestServer server(f.root);
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    // "/a/../x" comes back to the root's own x, but "/a/..%2f..%2fx" decodes to "/a/../../x", one
    // level above the root. "/x%00.txt" would reach the existing x if the name were cut at the
    // zero byte. Refusals look just like a missing file: 404 and no body.
    const Case cases[] = {
        {"/x", 200, "inside x"},
        {"/a/b/c.txt", 200, "c"},
        {"/a/../x", 200, "inside x"},
        {"/sp%20ace.txt", 200, "space"},
        {"/alias/b/c.txt", 200, "c"}, // a link that stays inside
        {"/../x", 404, ""},
        {"/%2e%2e/x", 404, ""},
        {"/a/..%2f..%2fx", 404, ""},
        {"/a/b/../../../x", 404, ""},
        {"//a/b", 404, ""},
        {"/link.txt", 404, ""},
        {"/uplink/outside.txt", 404, ""},
        {"/a/inlink", 200, "inside x"},   // a file link that stays inside
        {"/a/b/up/outside.txt", 404, ""}, // a deeper link that leads out
        {"/a/b/up/x", 404, ""},
        {"/x%00.txt", 404, ""},
        {"/bad%zzescape", 404, ""},
        {"/a", 404, ""}, // a folder without an index file
        {"/missing", 404, ""},
    };
    // All cases share one connection, so each 404 must also leave it usable for the next request.
    RawClient client(server.port);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        client.send(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n");
        RawResponse r = client.readResponse();
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(HTTPPaths, FoldersServeTheirIndexFile) {
    PathsFixture f;
    TestServer server(f.root);
    // Only this test needs an index file in the root itself, so it is added here and not in the
    // fixture.
    writeFile(f.root + "/index.html", "root index");
    struct Case {
        const char* target;
        const char* body;
    };
    // The slash at the end is optional, index.html is preferred to index.htm, and a query does not
    // disturb the lookup.
    const Case cases[] = {
        {"/", "root index"},   {"/both", "html"},      {"/both/", "html"},
        {"/htm/", "only htm"}, {"/both/?q=1", "html"},
    };
    RawClient client(server.port);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        client.send(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n");
        RawResponse r = client.readResponse();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.body);
    }
    client.send("GET /empty/ HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readResponse().status, 404);
}

// Calls the mapping directly on a connection whose socket was never connected; only the
// configuration matters here.
TEST(HTTPPaths, MappingWithFoldersAllowed) {
    PathsFixture f;
    auto server = HTTPServer::create();
    // The root is given with a slash at its end, which must not show up doubled in the results
    // below.
    auto config = HTTPConfig::initWithServerDocumentRoot(server, f.root + "/");
    auto connection = HTTPConnection::create(platform::AsyncSocket::create(), config);
    EXPECT_EQ(connection->filePathForURIAllowDirectory("/a", true), f.root + "/a");
    EXPECT_EQ(connection->filePathForURIAllowDirectory("/", true), f.root + "/");
    // A file still to be made inside a folder that exists (a new upload).
    EXPECT_EQ(connection->filePathForURIAllowDirectory("/a/new.txt", true), f.root + "/a/new.txt");
    // The file does not exist, so the folder it would be made in has to be checked: uplink leads
    // to the home folder, outside the root.
    EXPECT_EQ(connection->filePathForURIAllowDirectory("/uplink/new.txt", true), std::nullopt);
    EXPECT_EQ(connection->filePathForURI("/x?y=1"), f.root + "/x");

    // Without a document root no path maps to a file.
    auto noRoot =
        HTTPConnection::create(platform::AsyncSocket::create(),
                               HTTPConfig::initWithServerDocumentRoot(server, std::nullopt));
    EXPECT_EQ(noRoot->filePathForURI("/x"), std::nullopt);
}

TEST(HTTPPaths, ParseParams) {
    // The empty piece, the piece without a name ("=2") and the name without "=" ("b") all leave no
    // entry. "f=" does leave one, an empty string, which is not the same as the null kept for the
    // broken escape in c.
    platform::Dictionary params = HTTPConnection::parseParams("a=1&&=2&b&c=%zz&d=x+y&e=%2B&a=3&f=");
    platform::Dictionary expected = {
        {"a", platform::Value("3")},   // a repeated name keeps its last value
        {"c", platform::Value()},      // a broken escape: the null marker
        {"d", platform::Value("x y")}, // "+" is a space
        {"e", platform::Value("+")},   // "%2B" a plus
        {"f", platform::Value("")},
    };
    EXPECT_EQ(params, expected);
    EXPECT_EQ(HTTPConnection::parseParams("a=1&&=2&b&c=%zz&d=x+y")["a"], platform::Value("1"));
    EXPECT_TRUE(HTTPConnection::parseParams("%zz=1").empty()); // an undecodable name is skipped
    EXPECT_TRUE(HTTPConnection::parseParams("").empty());
}

// The connection answers with its own q parameter, so the decoded value can be read from the body.
TEST(HTTPPaths, GetParamsOfTheRequest) {
    class ParamsConnection : public HTTPConnection {
    public:
        using HTTPConnection::HTTPConnection;
        std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string&,
                                                               const std::string&) override {
            auto params = parseGetParams();
            // A request without a query gives no dictionary at all, so the result is checked
            // before it is used; such a request gets "none".
            std::string text = params ? (*params)["q"].description() : "none";
            return HTTPDataResponse::initWithData(platform::Bytes(text.begin(), text.end()));
        }
    };
    TestServer server(std::nullopt, HTTPConnectionClassOf<ParamsConnection>());
    RawClient client(server.port);
    // The plus becomes a space and %21 an exclamation mark, hence "a b!".
    client.send("GET /search?q=a+b%21 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readResponse().body, "a b!");
    client.send("GET /search HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readResponse().body, "none");
}
