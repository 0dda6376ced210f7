// The item share's GET routes: pages, static files, icons, tiles, Leaflet,
// the error page, and requests that try to leave the web root.

#include <filesystem>

#include "WebShareServerTestSupport.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "platform/Bundle.h"
#include "platform/Console.h"

namespace tervio::test {
namespace {

// Sends GET requests to the running share and compares status, headers and body, mostly from
// tables with one row per request. Refusal texts are looked up through the share's own
// localization, so the expectations follow the language it answers in. The tile log and Leaflet
// tests change static hooks of the program and set them back before they end, since later tests in
// the same process would otherwise run with them.
std::string routesLocalized(const char* key) {
    return TRWebShareConnection::localized(key);
}

struct RouteCase {
    const char* target;
    int status;
    const char* contentType; // "" when not checked
    std::string body;        // exact body; "" when not checked
};

class RoutesTest : public WebShareServerTest {};

TEST_F(RoutesTest, TheRouteTableAnswersPagesFilesAndRefusals) {
    std::string notAllowed = routesLocalized("Share_Web_Page_Not_Allow_Access");
    // The refused script is answered as a single JavaScript comment with status 200, so a page
    // that loads it gets a valid script that does nothing.
    const RouteCase cases[] = {
        {"/", 200, "text/html", "<html>main</html>"},
        {"/base/x.html", 200, "text/html", "<p>x</p>"},
        {"/a/tervio.js", 200, "text/javascript", "//" + notAllowed},
        {"/app.css", 200, "text/css", "body{}"},
        // The escape is decoded once: "%25" is the percent sign of the name.
        {"/base/100%25.txt", 200, "", "hundred"},
        {"/media.get?imageid=5", 404, "", ""},
        {"/media.get?st=tb", 404, "", ""},
        {"/nothing-here.css", 404, "", ""},
        {"/download.get?id=999999&type=kml", 200, "text/html", ""},
    };
    for (const auto& c : cases) {
        auto r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        // An empty string starts with its terminating zero, which skips the check. The type is
        // compared as a prefix, so "text/html; charset=utf-8" would also match "text/html".
        if (*c.contentType)
            EXPECT_EQ(r.header("Content-Type").rfind(c.contentType, 0), 0u)
                << c.target << ": " << r.header("Content-Type");
        if (!c.body.empty())
            EXPECT_EQ(r.body, c.body) << c.target;
    }
    // An unknown item is reported inside a JSON body although the status is 200, so the table row
    // above can't tell this answer from a good one; the error code and message can.
    auto missing = parsedByPython(get("/download.get?id=999999&type=kml").body);
    EXPECT_EQ(missing["error"], 4);
    EXPECT_EQ(missing["errorMessage"], routesLocalized("Share_Web_Error_Item_Not_Exist"));
}

TEST_F(RoutesTest, PagesOtherThanTheStartPageGetTheErrorPageChunked) {
    for (const char* target : {"/item/main.html", "/other.html"}) {
        auto r = get(target);
        // The refusal is a page of its own with status 200, not a 404, so only the body tells it
        // from the page that was asked for.
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(httptest::lower(r.header("Transfer-Encoding")), "chunked") << target;
        EXPECT_EQ(r.header("Content-Type"), "text/html") << target;
        EXPECT_EQ(r.body, "<h1>" + routesLocalized("Share_Web_Error_Page_Title") + "</h1><p>" +
                              routesLocalized("Share_Web_Page_Not_Allow_Access") + " " +
                              routesLocalized("Share_Web_Error_Page_ContactUs") + "</p>")
            << target;
    }
}

TEST_F(RoutesTest, TileRequestsWithoutAParameterOrMapAreNotFoundAfterALogLine) {
    // The sink may be called from the share's threads while this thread reads the lines, so both
    // sides take the lock.
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::setConsoleSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    KSSetupApplicationErrorLog("log/errors.log");
    // The first request lacks z, which the log shows as "(null)" in fourth place. The second has
    // all four values and so gets as far as looking for map 7, which doesn't exist.
    EXPECT_EQ(get("/tile.get?id=7&x=1&y=2").status, 404);
    EXPECT_EQ(get("/tile.get?id=7&x=1&y=2&z=3").status, 404);
    // The log and the sink are switched off before the lines are read. The sink holds references
    // to the local mutex and vector, so it must not outlive this test.
    KSSetupApplicationErrorLog(std::nullopt);
    platform::setConsoleSink({});
    std::lock_guard lock(mutex);
    auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("query tile with invalid param: 7, 1, 2, (null)"));
    EXPECT_TRUE(has("tiled map not exist of ID: 7"));
}

TEST_F(RoutesTest, AnOnlineMapsTileIsARedirectToItsURL) {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    // The .invalid domain is reserved and never resolves, so the address serves only for
    // comparison.
    map->setUrl("http://tiles.invalid/{z}/{x}/{y}.png");
    map->setTitle("Online");
    uint64_t mapID = add(map, TRUserCategoryIDUserRoot)->itemID();
    for (int round = 0; round < 2; ++round) { // the second from the server's cached map
        // The query's x=1, y=2, z=3 go into the template by name, giving /3/1/2.png. The row is
        // passed on as it is; counted from the other edge at zoom 3 it would be 7 - 2 = 5.
        auto r = get(KSFormat("/tile.get?id=%llu&x=1&y=2&z=3", (unsigned long long)mapID));
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.header("Location"), "http://tiles.invalid/3/1/2.png");
    }
    ASSERT_TRUE(server_->cachedTiledMap());
    EXPECT_EQ(server_->cachedTiledMap()->itemID(), mapID);
}

TEST_F(RoutesTest, IconRoutesAnswerTheBundlesImages) {
    // A missing image returns an empty string, which the table below would take as "any PNG"; the
    // expectation has failed the test by then, so the gap can't go unnoticed.
    auto bundleFile = [](const char* name) {
        auto path = platform::Bundle::main()->pathForResourceOfType(name, "png");
        EXPECT_TRUE(path) << name;
        return path ? readFile(*path) : std::string();
    };
    WebShareSurvey s = buildSurvey();
    struct IconCase {
        std::string target;
        std::string expected; // exact bytes; "" for any PNG
    };
    // A list icon without a usable id falls back to icon_error, and a map icon with an unknown
    // name, or for a line, to marker_default. A rotated marker has no bundle file with the same
    // bytes, so only its PNG signature is compared.
    const IconCase cases[] = {
        {"/listicon.get?id=0", bundleFile("icon_error")},
        {"/listicon.get", bundleFile("icon_error")},
        {"/mapicon.get?id=0&name=marker_route_end", bundleFile("marker_route_end")},
        {"/mapicon.get?name=../../etc/passwd", bundleFile("marker_default")},
        {"/mapicon.get?id=" + std::to_string(s.polyline), bundleFile("marker_default")},
        {"/mapicon.get?id=" + std::to_string(s.placemark), ""},
        {"/mapicon.get?name=marker_route_end&rotate=1.5", ""},
        {"/appicon", ""},
    };
    for (const auto& c : cases) {
        auto r = get(c.target);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.header("Content-Type"), "image/png") << c.target;
        if (!c.expected.empty())
            EXPECT_EQ(r.body, c.expected) << c.target;
        else
            EXPECT_EQ(r.body.substr(0, 8), "\x89PNG\r\n\x1a\n") << c.target;
    }
}

TEST_F(RoutesTest, LeafletIsServedFromItsInstalledFolderOnly) {
    namespace fs = std::filesystem;
    std::string folder = testHome() + "/leaflet";
    fs::create_directories(folder + "/images");
    httptest::writeFile(folder + "/leaflet.js", "var L = {};");
    httptest::writeFile(folder + "/images/marker-icon.png", "png");
    // The link's own path lies inside the folder, so only following it to its target shows that it
    // leads out.
    fs::create_symlink(testHome() + "/secret.txt", folder + "/out.js");
    TRWebShareConnection::setLeafletDirectoryForTesting(folder);
    struct LeafletCase {
        const char* target;
        int status;
        const char* body;
    };
    // The parent step comes plain, with its dots escaped and with its slash escaped, since each
    // form could slip past a check made before decoding. The last two rows name folders, which get
    // a 404 and no listing.
    const LeafletCase cases[] = {
        {"/leaflet/leaflet.js", 200, "var L = {};"},
        {"/leaflet/images/marker-icon.png", 200, "png"},
        {"/leaflet/../secret.txt", 404, ""},
        {"/leaflet/%2e%2e/secret.txt", 404, ""},
        {"/leaflet/..%2fsecret.txt", 404, ""},
        {"/leaflet/out.js", 404, ""},
        {"/leaflet/", 404, ""},
        {"/leaflet/images", 404, ""},
    };
    for (const auto& c : cases) {
        auto r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        // Applies to refusals too: the word also stands in several of the requested paths, so an
        // error page that repeated the path would fail here.
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.target;
        if (c.status == 200)
            EXPECT_EQ(r.body, c.body) << c.target;
    }
    EXPECT_NE(get("/leaflet/leaflet.js").header("Content-Type").find("javascript"), std::string::npos);
    // Goes back to the default folder, which the check below depends on.
    TRWebShareConnection::setLeafletDirectoryForTesting(std::nullopt);

    // Debian's own folder, when the package is there.
    if (fs::exists("/usr/share/javascript/leaflet/leaflet.css")) {
        auto r = get("/leaflet/leaflet.css");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, readFile("/usr/share/javascript/leaflet/leaflet.css"));
    }
}

TEST_F(RoutesTest, NoRequestReachesAFileOutsideTheWebRoot) {
    namespace fs = std::filesystem;
    // One link leads to the file itself and the other to the folder that holds it.
    fs::create_symlink(testHome() + "/secret.txt", webRoot() + "/base/link.txt");
    fs::create_symlink(testHome(), webRoot() + "/item/out");
    std::string absolute = testHome() + "/secret.txt";
    // "%252e" decodes once to the literal text "%2e" and becomes a dot only if decoded twice.
    // "%00" would end the path early in C string functions. Dropping the first slash of the
    // absolute path leaves exactly two at the start of that target.
    const std::string targets[] = {
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/..%2fsecret.txt",
        "/base/../../secret.txt",
        "/base/%2e%2e/%2e%2e/secret.txt",
        "/base/..%2f..%2fsecret.txt",
        "/base/%252e%252e/%252e%252e/secret.txt",
        "//" + absolute.substr(1),
        "/base/" + absolute,
        absolute,
        "/base/link.txt",
        "/out/secret.txt",
        "/base/..%00/secret.txt",
    };
    for (const auto& target : targets) {
        auto r = get(target);
        // Which refusal status is sent is left open; what counts is that none of these is a 200
        // and that the file's text stays out of the body.
        EXPECT_NE(r.status, 200) << target;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << target;
    }
}

} // namespace
} // namespace tervio::test
