/*
 * Checks which local files a web page may reach. The first test compares paths purely as text,
 * component by component; the second builds real folders and a link on disk, because file URLs are
 * judged by where they lead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "uikit/extension/KSWebPageFileScope.h"

namespace fs = std::filesystem;

TEST(KSWebPageFileScope, PathLiesInFolderByWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        // An empty folder holds nothing, and a folder holds itself.
        bool inside;
    };
    const Case cases[] = {
        {"/a/b/c.html", "/a/b", true},
        {"/a/b", "/a/b", true},
        {"/a/b", "/a/b/", true}, // the folder's trailing separator ends the walk
        {"/a/b/c", "/a/b/", true},
        {"/a/bc/d", "/a/b", false}, // a name that only starts alike
        {"/a", "/a/b", false},
        {"/x/b/c", "/a/b", false},
        {"/a/b/c", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSWebPageFileScope::pathLiesInFolder(c.path, c.folder), c.inside)
            << c.path << " in " << c.folder;
}

TEST(KSWebPageFileScope, FileURLsLeavingThePageFolderAreRefused) {
    // The variable must be set, as a path cannot be built from null.
    fs::path home = std::getenv("TERVIO_HOME");
    fs::path page = home / "scope" / "page";
    fs::create_directories(page);
    std::ofstream(page / "index.html") << "<p>note</p>";
    std::ofstream(home / "scope" / "secret.txt") << "secret";
    // This throws if the link is already there, so the home folder must be a fresh one.
    fs::create_symlink(home / "scope", page / "up");

    auto folder = KSWebPageFileScope::folderOfURL("file://" + (page / "index.html").string());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, fs::canonical(page));
    std::vector<fs::path> folders{*folder};
    EXPECT_TRUE(KSWebPageFileScope::fileURLLiesInFolders(
        "file://" + (page / "index.html").string(), folders));
    // The text begins with the page folder, but the two dots lead out of it.
    EXPECT_FALSE(KSWebPageFileScope::fileURLLiesInFolders(
        "file://" + page.string() + "/../secret.txt", folders));
    // No dots here: the link alone leads to the folder above.
    EXPECT_FALSE(KSWebPageFileScope::fileURLLiesInFolders(
        "file://" + page.string() + "/up/secret.txt", folders));
    EXPECT_FALSE(KSWebPageFileScope::fileURLLiesInFolders("https://example.org/x", folders));
    EXPECT_FALSE(KSWebPageFileScope::folderOfURL(std::string("https://example.org/")));
}
