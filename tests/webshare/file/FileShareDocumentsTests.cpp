/*
 * Checks how path texts become places in the shared folder and JSON listings, calling
 * TRFileWebShareDocuments directly with no server running. The fixture lays out Documents with one
 * link that stays inside and one that leaves, plus a folder beside it. The first test compares
 * resolved paths; the other two read listings back through python3. Expected paths start at the
 * real path of Documents, because the resolver answers with links already followed.
 */
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "http/core/HTTPTestSupport.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "webshare/file/TRFileWebShareDocuments.h"

namespace tervio::test {
namespace {

// Follows links to the real place. An empty string means failure, for instance when the path does
// not exist.
std::string realPathOf(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Documents with a folder and a file in it, a link into the folder and one
// out of Documents; beside Documents a folder with a secret.
class FileShareDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents_ = platform::paths::documents();
        outside_ = testHome() + "/outside";
        std::filesystem::create_directories(outside_);
        std::filesystem::create_directories(documents_ + "/sub");
        httptest::writeFile(outside_ + "/secret.txt", "secret");
        httptest::writeFile(documents_ + "/sub/a.txt", "a");
        // symlink fails if the name is taken, so each test needs a Documents folder without the
        // links of an earlier one.
        ASSERT_EQ(::symlink(outside_.c_str(), (documents_ + "/link-out").c_str()), 0);
        // The relative target is read from the folder holding the link, so this leads to
        // Documents/sub.
        ASSERT_EQ(::symlink("sub", (documents_ + "/link-in").c_str()), 0);
        // realpath needs an existing folder, so this comes after the folders are made.
        realDocuments_ = realPathOf(documents_);
        ASSERT_FALSE(realDocuments_.empty());
    }

    std::string documents_;
    std::string outside_;
    std::string realDocuments_;
};

TEST_F(FileShareDocumentsTest, PathTextsResolveInsideTheSharedFolderOrNotAtAll) {
    struct Case {
        std::string text;
        std::optional<std::string> expected; // relative to the real Documents; nil: refused
    };
    // What counts is where a text ends, not what it passes: "sub/../../outside" goes down one, up
    // two and ends beside Documents, while "../", the folder's own name and "/sub" leaves and
    // comes back, so it resolves. Missing names resolve too, as an upload needs. The length 5
    // keeps the zero byte and the "x" in the last text; without it the string would be plain "sub"
    // and resolve.
    const Case cases[] = {
        {"", ""},
        {"sub", "/sub"},
        {"sub/./a.txt", "/sub/a.txt"},
        {"sub/../sub/a.txt", "/sub/a.txt"},
        {"new/deeper/file.gpx", "/new/deeper/file.gpx"},
        // An absolute text is taken below the shared folder, as a relative one.
        {"/etc/passwd", "/etc/passwd"},
        {"/", ""},
        // Escapes are the request's business: here they are plain names.
        {"%2e%2e/outside", "/%2e%2e/outside"},
        {"link-in/a.txt", "/sub/a.txt"},
        {"../outside/secret.txt", std::nullopt},
        {"..", std::nullopt},
        {"sub/../../outside", std::nullopt},
        {"../" + std::filesystem::path(documents_).filename().string() + "/sub", "/sub"},
        {"link-out", std::nullopt},
        {"link-out/secret.txt", std::nullopt},
        {"link-in/../../outside", std::nullopt},
        {std::string("sub\0x", 5), std::nullopt},
    };
    for (const auto& c : cases) {
        // A refused text that should resolve is compared as "(nil)", so the failure message shows
        // it.
        auto resolved = TRFileWebShareDocuments::resolvedPathForText(documents_, c.text);
        if (c.expected)
            EXPECT_EQ(resolved.value_or("(nil)"), realDocuments_ + *c.expected) << c.text;
        else
            EXPECT_FALSE(resolved) << c.text << " -> " << resolved.value_or("");
    }
}

// The sub, link-in and link-out entries come from SetUp. By plain text order "file10.txt" would
// precede "file9.txt", since '1' sorts before '9'; by value 9 comes first.
TEST_F(FileShareDocumentsTest, ListingPutsFoldersFirstOrdersNumbersByValueAndSkipsHiddenEntries) {
    std::filesystem::create_directories(documents_ + "/b-folder");
    std::filesystem::create_directories(documents_ + "/A-folder");
    httptest::writeFile(documents_ + "/file10.txt", "0123456789");
    httptest::writeFile(documents_ + "/file9.txt", "012345678");
    httptest::writeFile(documents_ + "/.hidden", "h");

    std::string answer = TRFileWebShareDocuments::JSONForListOfPath(documents_, "");
    // Links are told by what they lead to only inside Documents: the one out
    // of it shows as a plain entry without a size.
    EXPECT_EQ(runPython("import json,sys\nd=json.loads(sys.stdin.read())\n"
                        "print(d['error'], [(e['name'], e['isfolder'], e.get('size')) "
                        "for e in d['items']])\n",
                        answer),
              "False [('A-folder', True, None), ('b-folder', True, None), "
              "('link-in', True, None), ('sub', True, None), ('file9.txt', False, 9), "
              "('file10.txt', False, 10), ('link-out', False, None)]\n");

    EXPECT_EQ(runPython("import json,sys\nd=json.loads(sys.stdin.read())\n"
                        "print([e['name'] for e in d['items']])\n",
                        TRFileWebShareDocuments::JSONForListOfPath(documents_, "link-in")),
              "['a.txt']\n");
}

// The whole answer is printed, so an items list or a further key beside the error would fail the
// test too.
TEST_F(FileShareDocumentsTest, ListingOfWhatIsNoFolderInsideAnswersError) {
    httptest::writeFile(documents_ + "/file.txt", "f");
    for (const std::string text :
         {"../outside", "link-out", "sub/../../outside", "file.txt", "missing", "/../../"}) {
        std::string answer = TRFileWebShareDocuments::JSONForListOfPath(documents_, text);
        EXPECT_EQ(runPython("import json,sys\nprint(json.loads(sys.stdin.read()))\n", answer),
                  "{'error': True}\n")
            << text;
    }
}

} // namespace
} // namespace tervio::test
