// The shares' pages and texts as the bundle ships them: every page's own
// scripts, styles and images exist where the routes find them, the error
// page carries the marks the server fills in, and every text key the share
// code answers with has a text, so a browser never shows a bare key.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/Bundle.h"
#include "support/TestHome.h"

using tervio::test::readFile;
using tervio::test::testSourcePath;
namespace fs = std::filesystem;

namespace {

std::string webRootPath() {
    return (fs::path(platform::Bundle::main()->bundlePath()) / "WebRoot").string();
}

// The addresses a page asks its server for: src and href values that begin
// with "/".
std::set<std::string> localReferencesOf(const std::string& html) {
    std::set<std::string> found;
    static const std::regex reference(R"re((?:src|href)="(/[^"]*)")re");
    for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it)
        found.insert((*it)[1]);
    return found;
}

} // namespace

TEST(WebSharePages, PagesFindTheirScriptsStylesAndImages) {
    const std::string root = webRootPath();
    // Addresses answered by routes rather than files.
    const std::set<std::string> routes = {"/", "/appicon", "/folder_icon", "/download_icon"};
    for (const char* page : {"item/main.html", "file/main.html", "error.html"}) {
        std::string html = readFile((fs::path(root) / page).string());
        ASSERT_FALSE(html.empty()) << page;
        for (const std::string& reference : localReferencesOf(html)) {
            if (routes.count(reference))
                continue;
            if (reference.rfind("/leaflet/", 0) == 0) {
                // Served from the installed library, never from the bundle.
                EXPECT_FALSE(fs::exists(fs::path(root) / reference.substr(1))) << reference;
                continue;
            }
            // Anything else must be a static file under "/base/": a page's own
            // folder is not reachable by a path that names it.
            EXPECT_EQ(reference.rfind("/base/", 0), 0u) << page << ": " << reference;
            EXPECT_TRUE(fs::is_regular_file(fs::path(root) / reference.substr(1)))
                << page << ": " << reference;
        }
    }
}

TEST(WebSharePages, ErrorPageCarriesBothMarks) {
    std::string html = readFile((fs::path(webRootPath()) / "error.html").string());
    EXPECT_NE(html.find("%%ERROR_TITLE%%"), std::string::npos);
    EXPECT_NE(html.find("%%ERROR_MESSAGE%%"), std::string::npos);
}

TEST(WebSharePages, EveryShareTextKeyHasAText) {
    // The keys as the share code names them in its sources.
    fs::path sources =
        (fs::path(testSourcePath("webshare")) / ".." / ".." / "src" / "webshare").lexically_normal();
    ASSERT_TRUE(fs::is_directory(sources)) << sources;
    static const std::regex key(R"re("(Share_Web_[A-Za-z_]+)")re");
    std::set<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(sources)) {
        if (!entry.is_regular_file())
            continue;
        std::string text = readFile(entry.path().string());
        for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it)
            keys.insert((*it)[1]);
    }
    ASSERT_FALSE(keys.empty());
    auto bundle = platform::Bundle::main();
    for (const std::string& k : keys)
        EXPECT_NE(bundle->localizedStringForKeyValueTable(k, std::nullopt), k) << k;
}
