// MIME types of paths and the URL extensions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSMIMEType.h"
#include "foundation/text/KSURLExtension.h"
#include "support/TestHome.h"

// Pins down how a path gets its MIME type and how file and web addresses are built, taken apart,
// made relative and compared. Nearly all checks are literal inputs with exact answers and need no
// set-up. Two tests depend on outside state: the one on failed bases sets up the error log before
// its calls and reads it back afterwards, and the one on symbolic links first builds a small
// directory tree under the test home.
TEST(KSMIMEType, TypesOfPaths) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The extension is matched without regard to case, and only the text after the last dot
    // counts: "a.tar.gz" is typed by "gz", while "tgz" has an entry of its own. The dot in
    // "/a.dir/file" belongs to a directory, so that path has no extension and gets the general
    // binary type, as do unknown and empty extensions.
    const Case cases[] = {
        {"/a/photo.JPG", "image/jpeg"},
        {"photo.jpe", "image/jpeg"},
        {"/a/b.kmz", "application/vnd.google-earth.kmz"},
        {"/a/b.KML", "application/vnd.google-earth.kml+xml"},
        {"slides.pot", "application/vnd.ms-powerpoint"},
        {"/a/noextension", "application/octet-stream"},
        {"/a/file.unknownext", "application/octet-stream"},
        {"/a.dir/file", "application/octet-stream"},
        {"data.csv", "text/csv"},
        {"x.323", "text/h323"},
        {"world.xof", "x-world/x-vrml"},
        {"a.tar.gz", "application/x-gzip"},
        {"a.tgz", "application/x-compressed"},
        {"page.HTM", "text/html"},
        {"note.txt", "text/plain"},
        {"m.mp3", "audio/mpeg"},
        {"v.mov", "video/quicktime"},
        {"mail.mht", "message/rfc822"},
        {"icon.svg", "image/svg+xml"},
        {"x.heic", "image/heic"},
        {"x.z", "application/x-compress"},
        {"x.t", "application/x-troff"},
        {"archive.zip", "application/zip"},
        {"", "application/octet-stream"},
        {"dir/file.", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSMIMETypeOfPath(c.path), c.type) << c.path;
    // Pins the size of the table, so an entry added or lost fails here even if no case above uses
    // it.
    EXPECT_EQ(KSMIMETypeTableCount(), 196u);
}

TEST(KSURLExtension, FileURLsAndPaths) {
    EXPECT_TRUE(KSURL::isFileURL("file:///var/a"));
    EXPECT_TRUE(KSURL::isFileURL("/var/a"));
    EXPECT_FALSE(KSURL::isFileURL("https://example.org/a"));
    // The percent sign must itself be written as %25, or a file name holding "%41" would read back
    // as "A".
    EXPECT_EQ(KSURL::fileURLWithPath("/a b/c%d.txt"), "file:///a%20b/c%25d.txt");
    EXPECT_EQ(KSURL::path("file:///a%20b/c%25d.txt"), "/a b/c%d.txt");
    EXPECT_EQ(KSURL::path("file://localhost/x/y"), "/x/y");
    EXPECT_EQ(KSURL::absoluteString("/x"), "file:///x");
    // A file name is bytes: one that is no UTF-8 comes back byte for byte.
    const std::string raw = "/docs/\xff\xfe raw.gpx";
    EXPECT_EQ(KSURL::fileURLWithPath(raw), "file:///docs/%FF%FE%20raw.gpx");
    EXPECT_EQ(KSURL::path(KSURL::fileURLWithPath(raw)), raw);
    // Malformed escapes stay as written: "%2/" has one hex digit, "%zz" has none, and the last
    // sign has nothing after it.
    EXPECT_EQ(KSURL::path("file:///a%2/b%zz%"), "/a%2/b%zz%");
}

TEST(KSURLExtension, WebURLsAreHTTPAndHTTPSOnly) {
    // The scheme is compared without regard to case and must be followed by "://". That is why
    // "http:a.png" fails, and "httpx" shows that starting with "http" is not enough.
    const struct {
        const char* url;
        bool web;
    } cases[] = {
        {"http://a.org/i.png", true},
        {"HTTPS://a.org/i.png", true},
        {"file:///etc/passwd", false},
        {"ftp://a.org/i.png", false},
        {"/var/a.png", false},
        {"http:a.png", false},
        {"", false},
        {"httpx://a.org", false},
        {"javascript://x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSURL::isWebURL(c.url), c.web) << c.url;
}

TEST(KSURLExtension, RelativePaths) {
    // "/private/var" and "/var" count as the same place, so the base matches although the two
    // texts differ.
    EXPECT_EQ(KSURL::relativePathToURL("file:///private/var/a/b.txt", std::string("file:///var/a")),
              "b.txt");
    EXPECT_EQ(KSURL::relativePathToURL("file:///private/var/a/b.txt", std::string("file:///var/A")),
              "b.txt");
    // Dot segments are resolved before the base is compared: "/var/a/./x/../c" becomes "/var/a/c".
    EXPECT_EQ(KSURL::relativePathToURL("/var/a/./x/../c/d e.txt", std::string("/var/a/")),
              "c/d e.txt");
    EXPECT_EQ(KSURL::relativePathToURL("https://h.org/a/./b/c", std::string("https://h.org/a/")),
              "b/c");
    // This variant answers in escaped form, while relativePathToURL above gives the blank back as
    // a blank.
    EXPECT_EQ(KSURL::URLRelativeToURL("/var/a/c/d e.txt", std::string("/var/a")), "c/d%20e.txt");
    // A plain path is not percent-decoded, so "%41" is part of the name and does not turn into
    // "A".
    EXPECT_EQ(KSURL::relativePathToURL("/var/a/%41.txt", std::string("/var/a")), "%41.txt");
}

TEST(KSURLExtension, PathsOutsideTheBaseLogAFailedExpectation) {
    // The log has to be set up before the failing calls, because their message is read back from
    // it below.
    KSSetupApplicationErrorLog("errors.log");
    EXPECT_EQ(KSURL::relativePathToURL("file:///var/a/b.txt", std::string("file:///var/c")),
              std::nullopt);
    // The base itself is not inside the base: the answer is no value, not an empty string.
    EXPECT_EQ(KSURL::relativePathToURL("file:///var/a", std::string("file:///var/a")),
              std::nullopt);
    EXPECT_EQ(KSURL::relativePathToURL("file:///var/a", std::nullopt), std::nullopt);
    // "/var/ab" starts with the letters of "/var/a" but is a sibling, so a match must end where a
    // path component ends.
    EXPECT_EQ(KSURL::URLRelativeToURL("/var/ab", std::string("/var/a")), std::nullopt);
    auto content = KSApplicationErrorLogContent();
    ASSERT_TRUE(content);
    std::string text(content->begin(), content->end());
    EXPECT_NE(text.find("base.has_value()"), std::string::npos) << text;
}

TEST(KSURLExtension, EqualityResolvesSymbolicLinks) {
    namespace fs = std::filesystem;
    std::string home = tervio::test::testHome();
    fs::create_directories(home + "/real");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // paths are compared.
    std::ofstream(home + "/real/f.txt") << "x";
    fs::create_directory_symlink(home + "/real", home + "/link");
    // One side is a URL through the link and the other a plain path to the target; they are equal
    // only once the link is resolved.
    EXPECT_TRUE(KSURL::absoluteStringIsEqualToURL(KSURL::fileURLWithPath(home + "/link/f.txt"),
                                                  home + "/real/f.txt"));
    EXPECT_FALSE(KSURL::absoluteStringIsEqualToURL(home + "/real/f.txt", home + "/real/F.txt"));
    EXPECT_TRUE(KSURL::absoluteStringIsEqualToURL("https://a/b", "https://a/b"));
    EXPECT_FALSE(KSURL::absoluteStringIsEqualToURL("https://a/b", "https://a/B"));
}
