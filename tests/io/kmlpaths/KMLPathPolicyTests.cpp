// Which files a KML document may name: hrefs as a hostile file may write
// them, against a folder laid out with links into and out of it and a
// sibling folder whose name starts like the allowed one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "io/kml/TRKMLPathPolicy.h"
#include "support/TestHome.h"

namespace tervio::test {
namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

const std::string kPNGHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class KMLPathPolicyTest : public ::testing::Test {
protected:
    // home/a          the allowed folder (photo.png, sub/deep.png, a%20b.png)
    // home/ab/x.png   a sibling whose name starts with "a"
    // home/secret.png outside
    void SetUp() override {
        home_ = fs::canonical(testHome());
        root_ = home_ / "a";
        for (const char* name : {"photo.png", "sub/deep.png", "a%20b.png", "with space.png"})
            writeBytes(root_ / name, kPNGHead);
        writeBytes(home_ / "ab/x.png", kPNGHead);
        writeBytes(home_ / "secret.png", kPNGHead);
        fs::create_symlink("photo.png", root_ / "link-in.png");
        fs::create_symlink("../secret.png", root_ / "link-out.png");
        fs::create_symlink(home_ / "secret.png", root_ / "link-absolute-out.png");
        fs::create_symlink("sub", root_ / "dir-in");
        fs::create_symlink(home_ / "ab", root_ / "dir-out");
        fs::create_symlink("loop-b", root_ / "loop-a");
        fs::create_symlink("loop-a", root_ / "loop-b");
        fs::create_symlink(root_, home_ / "a-link");
    }

    std::string in(const std::string& relative) { return (root_ / relative).string(); }

    fs::path home_;
    fs::path root_;
};

TEST_F(KMLPathPolicyTest, HrefsResolveOnlyToRegularFilesInsideTheRoot) {
    struct Case {
        std::string href;
        std::optional<std::string> file; // relative to the root
    };
    std::string longName(300, 'n');
    std::string manySteps;
    for (int i = 0; i < 100; ++i)
        manySteps += "sub/../";
    std::string hugeHref;
    for (int i = 0; i < 50000; ++i)
        hugeHref += "x/";
    const Case cases[] = {
        {"photo.png", "photo.png"},
        {"./photo.png", "photo.png"},
        {"sub/deep.png", "sub/deep.png"},
        {"sub/../photo.png", "photo.png"},
        {"sub//deep.png", "sub/deep.png"},
        // Out and back in again names a file of the root.
        {"../a/photo.png", "photo.png"},
        {"../secret.png", std::nullopt},
        {"sub/../../secret.png", std::nullopt},
        {"../../../../../../../../../../etc/passwd", std::nullopt},
        // A folder whose name merely starts with the root's name.
        {"../ab/x.png", std::nullopt},
        {"sub/../../ab/x.png", std::nullopt},
        // An absolute href stays below the folder.
        {(home_ / "secret.png").string(), std::nullopt},
        {"/photo.png", "photo.png"},
        {"/etc/passwd", std::nullopt},
        // Links are followed before the check.
        {"link-in.png", "photo.png"},
        {"link-out.png", std::nullopt},
        {"link-absolute-out.png", std::nullopt},
        {"dir-in/deep.png", "sub/deep.png"},
        {"dir-out/x.png", std::nullopt},
        {"loop-a", std::nullopt},
        // Folders and nothing name no file.
        {"", std::nullopt},
        {".", std::nullopt},
        {"sub", std::nullopt},
        {"sub/", std::nullopt},
        {"..", std::nullopt},
        {"missing.png", std::nullopt},
        // Names are taken as written, never decoded.
        {"a%20b.png", "a%20b.png"},
        {"with%20space.png", std::nullopt},
        {"with space.png", "with space.png"},
        {"%2e%2e/secret.png", std::nullopt},
        {"..%2fsecret.png", std::nullopt},
        {"..\\secret.png", std::nullopt},
        // Web and file URLs name no local file.
        {"http://example.com/photo.png", std::nullopt},
        {"file://" + in("photo.png"), std::nullopt},
        // Very long hrefs.
        {manySteps + "photo.png", "photo.png"},
        {longName + ".png", std::nullopt},
        {hugeHref + "photo.png", std::nullopt},
        // A NUL byte would cut the name short at the system calls.
        {std::string("photo.png\0.txt", 14), std::nullopt},
        {std::string("photo.png\0", 10), std::nullopt},
        {std::string("../secret.png\0photo.png", 23), std::nullopt},
        {std::string("\0", 1), std::nullopt},
    };
    TRKMLPathPolicy policy(root_.string());
    // The folder as the reader knows it, through a link, with a trailing
    // separator, and resolved.
    for (const std::string& folder :
         {root_.string(), (home_ / "a-link").string(), root_.string() + "/"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(folder + " | " + c.href.substr(0, 80));
            std::optional<std::string> expected;
            if (c.file)
                expected = fs::canonical(root_ / *c.file).string();
            EXPECT_EQ(policy.regularFileOfHrefInFolder(c.href, folder), expected);
        }
    }
}

TEST_F(KMLPathPolicyTest, RootsAreResolvedAndComparedByWholeFolderNames) {
    struct Case {
        std::string root;
        std::string path;
        bool inside;
    };
    std::string home = home_.string();
    const Case cases[] = {
        {home + "/a", home + "/a/photo.png", true},
        {home + "/a", home + "/a", true},
        {home + "/a", home + "/ab/x.png", false},
        {home + "/a", home + "/ab", false},
        {home + "/a", home + "/a/../ab/x.png", false},
        {home + "/a", home + "/a/dir-out/x.png", false},
        {home + "/a", home + "/a/link-out.png", false},
        {home + "/a", home + "/secret.png", false},
        {home + "/a", home, false},
        {home + "/a", home + "/a/missing.png", false},
        {home + "/a", home + "/a/photo.png" + std::string("\0", 1), false},
        {home + "/a/", home + "/a/photo.png", true},
        {home + "/a/", home + "/ab/x.png", false},
        // A linked root stands for the folder it names.
        {home + "/a-link", home + "/a/photo.png", true},
        {home + "/a-link", home + "/a-link/photo.png", true},
        {home + "/a-link", home + "/ab/x.png", false},
        {home + "/a/sub/..", home + "/a/photo.png", true},
        // No root, no file.
        {home + "/missing", home + "/a/photo.png", false},
        {home + "/a/photo.png", home + "/a/photo.png", false},
        {"", home + "/a/photo.png", false},
        // A NUL byte would cut the root short at the system calls.
        {home + "/a" + std::string("\0/sub", 5), home + "/a/photo.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " | " + c.path);
        TRKMLPathPolicy policy(c.root);
        EXPECT_EQ(policy.isPathInsideAllowedRoots(c.path), c.inside);
    }
}

TEST_F(KMLPathPolicyTest, EachRootIsKeptOnceAndAnHrefMayReachAnyOfThem) {
    TRKMLPathPolicy policy(root_.string());
    policy.addAllowedRoot((home_ / "a-link").string());
    policy.addAllowedRoot(root_.string() + "/");
    policy.addAllowedRoot((home_ / "missing").string());
    ASSERT_EQ(policy.allowedRoots(), std::vector<std::string>{root_.string()});
    EXPECT_EQ(policy.regularFileOfHrefInFolder("../ab/x.png", root_.string()), std::nullopt);
    policy.addAllowedRoot((home_ / "ab").string());
    EXPECT_EQ(policy.regularFileOfHrefInFolder("../ab/x.png", root_.string()),
              (home_ / "ab/x.png").string());
    EXPECT_EQ(policy.regularFileOfHrefInFolder("dir-out/x.png", root_.string()),
              (home_ / "ab/x.png").string());
    EXPECT_EQ(policy.regularFileOfHrefInFolder("../secret.png", root_.string()), std::nullopt);
}

TEST_F(KMLPathPolicyTest, OnlyPictureHeadsCountAsImages) {
    auto bitmap = [](uint32_t infoSize, char reserved) {
        std::string head("BM\x46\0\0\0", 6);
        head += std::string(4, reserved);
        head += std::string("\x36\0\0\0", 4);
        for (int shift = 0; shift < 32; shift += 8)
            head += char((infoSize >> shift) & 0xFF);
        return head + std::string(16, '\0');
    };
    struct Case {
        std::string bytes;
        bool image;
    };
    const Case cases[] = {
        {kPNGHead, true},
        {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), true},
        {"GIF89a\x01\0\x01\0", true},
        {"GIF87a\x01\0\x01\0", true},
        {bitmap(40, '\0'), true},
        {bitmap(124, '\0'), true},
        {std::string("II*\0\x08\0\0\0", 8), true},
        {std::string("MM\0*\0\0\0\x08", 8), true},
        {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), true},
        {std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0mif1heic",
                     24),
         true},
        {std::string("\0\0\0\x1c"
                     "ftypavif\0\0\0\0avifmif1",
                     24),
         true},
        // Texts and videos that share a few first bytes with pictures.
        {"BMX rides along the river, notes of the day", false},
        {bitmap(40, 'x'), false},
        {bitmap(7, '\0'), false},
        {std::string("\0\0\0\x20"
                     "ftypisom\0\0\x02\0isomiso2",
                     24),
         false},
        {std::string("\0\0\0\x18"
                     "ftypmp42\0\0\0\0mp42isom",
                     24),
         false},
        {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), false},
        {"GIF8", false},
        {"plain text", false},
        {"", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        fs::path path = home_ / ("head-" + std::to_string(i));
        writeBytes(path, cases[i].bytes);
        EXPECT_EQ(TRKMLPathPolicy::isImageFileAtPath(path.string()), cases[i].image);
    }
    EXPECT_FALSE(TRKMLPathPolicy::isImageFileAtPath((home_ / "missing").string()));
    EXPECT_FALSE(TRKMLPathPolicy::isImageFileAtPath(home_.string()));
}

} // namespace
} // namespace tervio::test
