#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "IconServerSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "style/icons/TRIconDownload.h"

namespace {

using icon_server_support::filesLeftInDownloadFolder;
using icon_server_support::IconServer;

TEST(IconDownloadTest, LinksAreCutInTheMiddleToThirtyCharacters) {
    EXPECT_EQ(TRIconDownloadShortHref("http://example.com/icons/marker-red-large.png"),
              "http://exampl...-red-large.png");
    EXPECT_EQ(TRIconDownloadShortHref("http://a.com/b.png"), "http://a.com/b.png");
}

TEST(IconDownloadTest, OnlyWebAndFtpLinksAreFetched) {
    const struct {
        const char* href;
        bool fetched;
    } cases[] = {
        {"http://127.0.0.1/a.png", true},
        {"https://example.com/a.png", true},
        {"ftp://example.com/a.png", true},
        {"HTTPS://EXAMPLE.COM/A.PNG", true},
        {"file:///etc/passwd", false},
        {"files/a.png", false},
        {"data:image/png;base64,AA", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"http:/a.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRIconDownloadCanFetchHref(c.href), c.fetched) << c.href;
}

// Every way a download ends: only a picture is handed out, and no file
// is left behind once the task is done with.
TEST(IconDownloadTest, OnlyAPictureIsHandedOutAndNoFileOutlivesTheTask) {
    IconServer server;
    const std::string localFile =
        (std::filesystem::path(platform::paths::temporary()) / "local.png").string();
    std::filesystem::create_directories(platform::paths::temporary());
    { std::ofstream(localFile, std::ios::binary) << icon_server_support::pngBytes(); }
    const struct {
        std::string href;
        TRIconDownloadStatus status;
    } cases[] = {
        {server.url("/a.png"), TRIconDownloadStatus::Downloaded},
        {server.url("/missing.png"), TRIconDownloadStatus::Failed},
        {server.url("/page.png"), TRIconDownloadStatus::Failed},
        {server.url("/huge.png"), TRIconDownloadStatus::Failed},
        {server.url("/endless.png"), TRIconDownloadStatus::Failed},
        // A link an imported file gave may point at the device's own files,
        // itself or through a redirect.
        {"file://" + localFile, TRIconDownloadStatus::Failed},
        {server.url("/moved?file://" + localFile), TRIconDownloadStatus::Failed},
        {server.url("/moved?" + server.url("/a.png")), TRIconDownloadStatus::Downloaded},
    };
    for (const auto& c : cases) {
        std::optional<std::string> kept;
        {
            TRIconDownloadTask task(c.href);
            KSError error;
            std::vector<float> fractions;
            EXPECT_EQ(task.run([&](float f) { fractions.push_back(f); }, &error), c.status)
                << c.href;
            for (float f : fractions)
                EXPECT_TRUE(std::isfinite(f)) << c.href;
            if (c.status == TRIconDownloadStatus::Downloaded) {
                ASSERT_TRUE(task.filePath()) << c.href;
                kept = task.filePath();
                EXPECT_EQ(task.fileType(), "png");
                EXPECT_TRUE(KSImageCodecDecodeFile(*kept, {}, nullptr));
            } else {
                EXPECT_TRUE(error) << c.href;
                EXPECT_FALSE(task.filePath()) << c.href;
                EXPECT_TRUE(filesLeftInDownloadFolder().empty()) << c.href;
            }
        }
        if (kept)
            EXPECT_FALSE(std::filesystem::exists(*kept)) << c.href;
        EXPECT_TRUE(filesLeftInDownloadFolder().empty()) << c.href;
    }
    EXPECT_TRUE(std::filesystem::exists(localFile));
}

TEST(IconDownloadTest, AServerThatNeverAnswersFailsAfterTheTimeOut) {
    IconServer server;
    TRIconDownloadTask task(server.url("/silent.png"), 0.5);
    KSError error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(task.run({}, &error), TRIconDownloadStatus::Failed);
    EXPECT_TRUE(error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(filesLeftInDownloadFolder().empty());
}

TEST(IconDownloadTest, ACancelBeforeOrDuringTheDownloadEndsWithoutFile) {
    IconServer server;
    {
        TRIconDownloadTask task(server.url("/a.png"));
        task.cancel();
        EXPECT_EQ(task.run({}, nullptr), TRIconDownloadStatus::Cancelled);
        EXPECT_EQ(server.requestCount(), 0u);
    }
    TRIconDownloadTask task(server.url("/slow.png"));
    std::thread canceller([&] {
        // Cancelled once the server holds the request.
        while (server.requestCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        task.cancel();
    });
    KSError error;
    EXPECT_EQ(task.run({}, &error), TRIconDownloadStatus::Cancelled);
    canceller.join();
    EXPECT_FALSE(task.filePath());
    EXPECT_TRUE(filesLeftInDownloadFolder().empty());
}

// A cancel racing the download's start must stop the transfer, not only
// the wait for it: the slow answer would hold run() or write on unseen.
TEST(IconDownloadTest, ACancelRacingTheStartStopsTheTransfer) {
    IconServer server;
    // The cancel lands ever later, sweeping across the start. Each run is
    // timed on its own: a loaded machine may make the sweep slow as a whole,
    // but no run may wait for the slow answer.
    std::chrono::steady_clock::duration longest{};
    for (int i = 0; i < 300; ++i) {
        auto start = std::chrono::steady_clock::now();
        TRIconDownloadTask task(server.url("/slow.png"));
        std::atomic<bool> go{false};
        std::thread canceller([&] {
            while (!go.load())
                std::this_thread::yield();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i);
            while (std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            task.cancel();
        });
        go = true;
        EXPECT_EQ(task.run({}, nullptr), TRIconDownloadStatus::Cancelled) << i;
        canceller.join();
        EXPECT_FALSE(task.filePath()) << i;
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    // Each slow answer takes three seconds.
    EXPECT_LT(longest, std::chrono::seconds(2));
    EXPECT_TRUE(filesLeftInDownloadFolder().empty());
}

} // namespace
