/*
 * Checks the duration and the still frames read from video files. Each test has ffmpeg encode a
 * short clip of one flat colour, so the expected pixels are known, and then hands its path to the
 * function under test. Files without an extension are read through a temporary link in the folder
 * mediaFolder() names, which has to be empty or gone afterwards. The tests need ffmpeg and ffprobe
 * installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "MediaTestSupport.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/image/KSVideo.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Paths.h"

using namespace media_test;
using tervio::test::runCommand;

namespace {

// A 2.9 s red clip of 64 x 48 made by ffmpeg; `extra` adds options
// before the output name.
std::string makeVideo(const std::string& name, const std::string& extra = "",
                      const std::string& colour = "red") {
    // The -y option overwrites an existing file, so several tests can use the same name.
    std::string path = homePath(name);
    auto result =
        runCommand("ffmpeg -v error -y -f lavfi -i color=c=" + colour +
                   ":duration=2.9:size=64x48:rate=10 -c:v mpeg4 " + extra + " -f mp4 " + path);
    EXPECT_EQ(result.status, 0) << result.output;
    return path;
}

std::string mediaFolder() {
    return platform::paths::join(platform::paths::temporary(), "com.kesora.media");
}

} // namespace

TEST(KSVideo, DurationIsTruncatedToWholeSeconds) {
    std::string path = makeVideo("clip.mp4");
    auto probe = runCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path);
    ASSERT_EQ(probe.status, 0);
    // Confirms the real length first: from 2.9 seconds a result of 2 can only come from
    // truncation, since rounding would give 3.
    EXPECT_NEAR(std::stod(probe.output), 2.9, 0.05);
    EXPECT_EQ(KSMediaDurationOfURL(KSURL::fileURLWithPath(path)), 2);
    // Missing files and addresses that are not local count as 0 seconds.
    EXPECT_EQ(KSMediaDurationOfURL(homePath("missing.mp4")), 0);
    EXPECT_EQ(KSMediaDurationOfURL("https://example.com/clip.mp4"), 0);
}

TEST(KSVideo, FrameOfAFileWithAndWithoutExtension) {
    std::string path = makeVideo("clip.mp4");
    KSError error;
    auto frame = KSMediaVideoFrameOfURL(KSURL::fileURLWithPath(path), "", &error, 0);
    ASSERT_TRUE(frame) << error.description();
    EXPECT_EQ(frame->pixelWidth(), 64u);
    EXPECT_EQ(frame->pixelHeight(), 48u);
    EXPECT_EQ(frame->orientation(), KSImageOrientationUp);
    EXPECT_GT(frame->pixelAt(30, 20)[0], 200);
    EXPECT_LT(frame->pixelAt(30, 20)[2], 60);

    std::string bare = homePath("clip");
    std::filesystem::copy_file(path, bare);
    // The second argument supplies the extension that the file name lacks.
    auto linked = KSMediaVideoFrameOfURL(bare, "mp4", &error, 0);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->pixelWidth(), 64u);
    // The link and its folder are gone.
    EXPECT_TRUE(!std::filesystem::exists(mediaFolder()) ||
                std::filesystem::is_empty(mediaFolder()));
    EXPECT_TRUE(KSMediaVideoFrameOfURL(path, "", nullptr, 2));
}

// Two extension-less videos of one name read at once each give their own
// frame: their links never take each other's place.
TEST(KSVideo, SameNamedBareVideosReadAtOnceKeepTheirOwnFrames) {
    std::filesystem::create_directories(homePath("a"));
    std::filesystem::create_directories(homePath("b"));
    // Both files end up with the same last path component, so links named after it alone would
    // collide.
    std::filesystem::rename(makeVideo("red.mp4"), homePath("a/clip"));
    std::filesystem::rename(makeVideo("blue.mp4", "", "blue"), homePath("b/clip"));
    // Each thread counts into its own integer, which is read only after the join, so no lock is
    // needed. A missing frame counts as wrong, and so does one whose red channel does not fit the
    // clip's colour.
    auto readMany = [](const std::string& path, bool red, int* wrong) {
        for (int i = 0; i < 8; ++i) {
            auto frame = KSMediaVideoFrameOfURL(path, "mp4", nullptr, 0);
            if (!frame || (frame->pixelAt(30, 20)[0] > 200) != red)
                ++*wrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(readMany, homePath("a/clip"), true, &wrongA);
    std::thread b(readMany, homePath("b/clip"), false, &wrongB);
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

TEST(KSVideo, TheTracksRotationIsApplied) {
    std::string plain = makeVideo("plain.mp4");
    std::string turned = homePath("turned.mp4");
    // Copying the stream leaves the coded frames at 64 x 48 and adds only the rotation, so the
    // swapped sides below show that the reader applied it.
    auto result = runCommand("ffmpeg -v error -y -i " + plain +
                             " -c copy -metadata:s:v:0 rotate=90 " + turned);
    ASSERT_EQ(result.status, 0) << result.output;
    auto frame = KSMediaVideoFrameOfURL(turned, "", nullptr, 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelWidth(), 48u);
    EXPECT_EQ(frame->pixelHeight(), 64u);
}

TEST(KSVideo, FilesThatAreNoVideoFail) {
    std::string text = homePath("note.mp4");
    writeBytes(text, bytesOf("not a video at all"));
    // A playlist names other files: the reader refuses the format.
    std::string playlist = homePath("list.m3u8");
    // The playlist points to a clip that is itself readable, so the failure is due to the playlist
    // and not to its target.
    writeBytes(playlist, bytesOf("#EXTM3U\n#EXTINF:1,\nfile://" + makeVideo("inner.mp4") + "\n"));
    for (const auto& path : {text, playlist, homePath("missing.mp4")}) {
        // A new error for each path keeps one failure from standing in for the next.
        KSError error;
        EXPECT_FALSE(KSMediaVideoFrameOfURL(path, "", &error, 0)) << path;
        EXPECT_EQ(error.domain(), KSErrorDomainKSMediaUltility);
        EXPECT_EQ(error.code(), KSMediaErrorUnreadableImage);
    }
}
