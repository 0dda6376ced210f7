/*
 * Runs the sharing activities one at a time, without the sheet: mail, the iCloud copy, the copy
 * into the documents folder, opening in another program, and the QR code. A test builds items,
 * asks whether the activity can perform, then prepares and selects it, and reads the outcome from
 * the recording screen, the disk or the activity itself. Work that ends later is awaited with
 * waitFor before it is judged. Mail availability, the container lookup and the URL hooks are
 * shared by the whole process, so they are put back after use.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/files/KSiCloud.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/qr/KSQRCodeDecoder.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSURLExtension.h"
#include "media/share/KSDocumentInteractionController.h"
#include "media/share/KSGenericActivities.h"
#include "media/share/ShareTestSupport.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "ui/Application.h"

using share_test::ShareScreenTest;

namespace {

// Fills an opaque 8 by 6 picture with one colour. Only red varies, so a picture can be recognised
// among several by that channel alone.
std::shared_ptr<KSImage> activitiesTestImage(uint8_t red) {
    auto image = std::make_shared<KSImage>(8, 6);
    auto& rgba = image->rgba();
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = 10;
        rgba[i + 2] = 10;
        rgba[i + 3] = 255;
    }
    return image;
}

// A real video from FFmpeg's test pattern, padded to the size asked for.
std::string activitiesTestVideo(const std::string& name, uint64_t size) {
    const std::string path = tervio::test::testHome() + "/" + name;
    // The clip lasts one second at ten frames. resize_file then fills up with zero bytes, or would
    // cut the clip if the size asked for were smaller than what ffmpeg wrote.
    auto result = tervio::test::runCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 " +
        tervio::test::shellQuoted(path));
    // An ASSERT macro cannot stand here, because it returns without a value and this function
    // returns a string.
    EXPECT_EQ(result.status, 0) << result.output;
    std::filesystem::resize_file(path, size);
    return path;
}

// Offers file URLs of the listed extensions (the desktop's programs) and
// records what it was handed.
struct RecordingOpener {
    // Extensions are listed without their dot; the checker adds it before comparing, so "gpx"
    // matches the ".gpx" of "/a/b.gpx". The comparison is case-sensitive.
    std::vector<std::string> extensions;
    std::vector<std::string> opened;
    void install() {
        auto& app = platform::Application::shared();
        // Both hooks capture this, so the opener must stay where it is, neither copied nor moved,
        // from install until its destructor runs.
        app.setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        app.setURLCanOpenChecker([this](const std::string& url) {
            // Only the path inside the URL is looked at; the file need not exist.
            const std::string ext = std::filesystem::path(KSURL::path(url)).extension().string();
            for (const auto& e : extensions)
                if (ext == "." + e)
                    return true;
            return false;
        });
    }
    // The application object outlives the test, and hooks left in it would point at a destroyed
    // opener.
    ~RecordingOpener() {
        platform::Application::shared().setURLOpener(nullptr);
        platform::Application::shared().setURLCanOpenChecker(nullptr);
    }
};

} // namespace

TEST(ShareMail, TheBodyAndAttachmentsComeFromTheItemsInOrder) {
    // The file has no extension on disk, so the ".jpg" of its attachment name can only come from
    // the suggested one given with the item.
    const std::string small = tervio::test::testHome() + "/photo";
    {
        auto jpeg = KSImageCodecEncodeJPEG(*activitiesTestImage(200), {}, 0.9f, false);
        ASSERT_TRUE(jpeg);
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before an item refers to them.
        std::ofstream(small, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    }
    // The limit is 20 MiB, 20 * 1024 * 1024 = 20971520 bytes. This file lies one MiB above it and
    // is left out, while the next has exactly that size and is still attached.
    const std::string big = activitiesTestVideo("big.mov", 21 * 1024 * 1024);
    const std::string fits = activitiesTestVideo("fits.mov", 20971520);

    // Texts, pictures and files are mixed on purpose: texts must gather in the body and the others
    // in the attachments, each group keeping its own order.
    KSActivityItems items{std::string("First line"),
                          KSMediaItem::initWithImageInMemory(activitiesTestImage(10)),
                          KSMediaItem::initWithImageInMemory(activitiesTestImage(90)),
                          std::string("Second line"),
                          KSMediaItem::initWithImageInMemory(activitiesTestImage(250)),
                          KSMediaItem::initWithFilePathSuggestedExtName(small, std::string("jpg")),
                          KSMediaItem::initWithFilePath(big),
                          KSMediaItem::initWithFilePath(fits)};
    auto composer = KSMailActivity::composerForItems(items);
    std::vector<std::string> names;
    for (const auto& a : composer->attachments())
        names.push_back(a.fileName + " " + a.mimeType);
    // Pictures in memory are numbered among themselves, so the texts between them use up no
    // number. The video that is too big leaves no gap, which puts fits.mov at index 4.
    EXPECT_EQ(names, (std::vector<std::string>{"image1.jpg image/jpeg", "image2.jpg image/jpeg",
                                               "image3.jpg image/jpeg", "photo.jpg image/jpeg",
                                               "fits.mov video/quicktime"}));
    // The in-memory pictures are real JPEGs of their colours.
    auto decoded = KSImageCodecDecodeData(composer->attachments()[2].data, nullptr);
    ASSERT_TRUE(decoded);
    // JPEG is lossy, hence the tolerance of 8. Index 2 is the picture made with red 250, so this
    // also proves that the pictures were not swapped.
    EXPECT_NEAR(decoded->pixelAt(4, 3)[0], 250, 8);
    EXPECT_EQ(composer->attachments()[4].data.size(), 20971520u);
    EXPECT_EQ(composer->messageBody(),
              "First line\nSecond line\n\n" +
                  KSFormat(KSLibraryLocalizedString("Activity_Mail_Attachment_TooBig_Format"), 20) +
                  "\n");
    // The expected body above is built from the same format string, so it would match even if that
    // string dropped its number. This line makes sure the limit really appears.
    EXPECT_NE(composer->messageBody().find("20"), std::string::npos);

    // Alone, the too-big file's note starts with a single line break.
    auto alone = KSMailActivity::composerForItems({KSMediaItem::initWithFilePath(big)});
    EXPECT_TRUE(alone->attachments().empty());
    EXPECT_EQ(alone->messageBody().substr(0, 2), "\nF");
}

TEST_F(ShareScreenTest, MailIsOfferedOnlyWhereMailCanBeSentAndReportsItsEnd) {
    show();
    auto mail = KSMailActivity::activity();
    EXPECT_FALSE(mail->canPerformWithActivityItems({std::string("x")}));
    // The flag is static and would carry over into later tests, so the last line of this test
    // turns it off again.
    platform::MailComposeViewController::setCanSendMailForTesting(true);
    EXPECT_TRUE(mail->canPerformWithActivityItems({std::string("x")}));
    mail->setDelegate(screen);
    mail->prepareWithActivityItems({std::string("Hello")});
    mail->performActivity();
    mail->handleActivityDidSelect();
    // Presenting takes time on the driver's clock; the composer is looked for only after that
    // second.
    driver->advance(1);
    auto composer = mail->composer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(screen->presentedViewController(), composer);
    EXPECT_EQ(composer->messageBody(), "Hello");
    // The activity reports its operating phase finished while the composer is still up. The
    // "complete" event follows once the composer has delivered its result.
    EXPECT_TRUE(screen->has("finish"));
    composer->finishWithResult(platform::MailComposeResult::Sent);
    driver->advance(1);
    EXPECT_FALSE(screen->presentedViewController());
    // Message and error are both empty, which leaves the two spaces around nothing: "complete:", a
    // space, the empty message, then " | ".
    EXPECT_TRUE(screen->has("complete:  | "));
    platform::MailComposeViewController::setCanSendMailForTesting(false);
}

TEST_F(ShareScreenTest, ACancelledCloudCopyEndsCancelled) {
    show();
    const std::string container = tervio::test::testHome() + "/CloudContainer";
    std::filesystem::create_directories(container);
    KSiCloud::setContainerLookup([container] { return std::optional<std::string>(container); });
    // The container is not necessarily known as soon as the lookup is set, so the test waits for
    // the root URL before asking the activity anything.
    ASSERT_TRUE(waitFor([] { return KSiCloud::rootURL().has_value(); }));

    // Large enough for many chunks: the cancel button is hit on the first
    // progress report.
    const std::string source = tervio::test::testHome() + "/big.bin";
    // One byte is written and the file then stretched to 64 MiB (64 << 20 = 67108864), which
    // avoids building that much content in memory.
    std::filesystem::resize_file(tervio::test::writeFileMakingFolders(source, "x"), 64 << 20);
    // The cancel flag is set directly instead of tapping a button, so the cancel falls at a fixed
    // point of the copy, whatever the speed of the machine.
    screen->onFirstProgress = [this] { screen->pointerOfDidClickCancel()->store(true); };
    auto cloud = KSSendToiCloudActivity::activity();
    KSActivityItems items{KSActivityFileItem::itemWithPath(source)};
    ASSERT_TRUE(cloud->canPerformWithActivityItems(items));
    cloud->setDelegate(screen);
    cloud->prepareWithActivityItems(items);
    cloud->handleActivityDidSelect();
    // Waiting for either ending lets a copy that wrongly completes fail at the checks below at
    // once, rather than after the full waiting time.
    ASSERT_TRUE(waitFor([&] { return screen->has("cancel") || screen->has("complete"); }));
    EXPECT_TRUE(screen->has("cancel"));
    EXPECT_FALSE(screen->has("complete"));
    // A cancelled copy must not leave a partial file under the final name.
    EXPECT_FALSE(std::filesystem::exists(container + "/Documents/big.bin"));

    // Without the cancel the copy arrives under its name.
    screen->onFirstProgress = nullptr;
    auto again = KSSendToiCloudActivity::activity();
    again->setDelegate(screen);
    again->prepareWithActivityItems(items);
    again->handleActivityDidSelect();
    // The screen keeps the events of the first run, but that run was shown to have no "complete",
    // so this one belongs to the second copy.
    ASSERT_TRUE(waitFor([&] { return screen->has("complete"); }));
    EXPECT_EQ(std::filesystem::file_size(container + "/Documents/big.bin"), uint64_t(64 << 20));
    KSiCloud::setContainerLookup(nullptr);
}

TEST_F(ShareScreenTest, ADocumentsCopyOfAnExistingNameIsNumbered) {
    show();
    const std::string documents = platform::paths::documents();
    // The two files share a name but differ in content, which later tells the untouched original
    // from the new copy.
    tervio::test::writeFileMakingFolders(documents + "/Trip.gpx", "old");
    const std::string source =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/out/Trip.gpx", "new");
    auto copy = KSExportToDocumentDirActivity::activity();
    KSActivityItems items{KSActivityFileItem::itemWithPath(source)};
    ASSERT_TRUE(copy->canPerformWithActivityItems(items));
    EXPECT_FALSE(copy->canPerformWithActivityItems({std::string("text only")}));
    copy->setDelegate(screen);
    copy->prepareWithActivityItems(items);
    copy->handleActivityDidSelect();
    ASSERT_TRUE(waitFor([&] { return screen->has("complete"); }));
    // The name is found by elimination instead of being spelled out, so the test does not depend
    // on how the number is written into it.
    std::string numbered;
    for (const auto& entry : std::filesystem::directory_iterator(documents))
        if (entry.path().filename() != "Trip.gpx" && entry.path().extension() == ".gpx")
            numbered = entry.path().filename().string();
    ASSERT_FALSE(numbered.empty());
    EXPECT_EQ(tervio::test::readFile(documents + "/" + numbered), "new");
    EXPECT_EQ(tervio::test::readFile(documents + "/Trip.gpx"), "old");
    // The export copies and does not move: the source stays.
    EXPECT_TRUE(std::filesystem::exists(source));
    // The message must give the name the file really received, not the one it had at the source.
    EXPECT_TRUE(screen->has(
        "complete: " +
        KSFormat(KSLibraryLocalizedString("Activity_Export_To_Document_Dir_Succeed_Format"),
                 numbered) +
        " | "));
}

TEST(ShareOpenIn, OfferedOnlyForAFileOrTypeTheDesktopCanOpen) {
    RecordingOpener opener;
    opener.extensions = {"gpx"};
    opener.install();
    auto openIn = KSOpenInOtherAppsActivity::activity();
    // These blocks make no file, so the activity has only the preferred extension to judge by.
    // With neither file nor extension it must decline.
    auto bare = KSActivityFileItem::itemWithCreateBlock(
        [](const auto&, const std::string&, const auto&) { return std::nullopt; });
    auto typed = KSActivityFileItem::itemWithCreateBlock(
        [](const auto&, const std::string&, const auto&) { return std::nullopt; });
    typed->setPreferPathExtension(std::string("gpx"));
    auto other = KSActivityFileItem::itemWithCreateBlock(
        [](const auto&, const std::string&, const auto&) { return std::nullopt; });
    other->setPreferPathExtension(std::string("xyz"));
    struct Case {
        const char* what;
        KSActivityItems items;
        bool offered;
    } cases[] = {
        {"no file, no extension", {bare}, false},
        {"no file, an extension the desktop opens", {typed}, true},
        {"no file, an extension nothing opens", {other}, false},
        {"a file", {KSActivityFileItem::itemWithPath("/somewhere/Track.gpx")}, true},
        {"a URL", {KSActivityURL{KSURL::fileURLWithPath("/a/b.gpx")}}, true},
        {"a text only", {std::string("Track.gpx")}, false},
    };
    // The paths in the table do not exist on disk: the extension alone decides, and a plain text
    // that looks like a file name does not count.
    for (const auto& c : cases)
        EXPECT_EQ(openIn->canPerformWithActivityItems(c.items), c.offered) << c.what;
}

TEST_F(ShareScreenTest, OpenInHandsTheFileToTheDesktopAndReleasesIt) {
    show();
    RecordingOpener opener;
    opener.extensions = {"gpx"};
    opener.install();
    const std::string file =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/Track.gpx", "<gpx/>");
    auto openIn = KSOpenInOtherAppsActivity::activity();
    openIn->setDelegate(screen);
    openIn->prepareWithActivityItems({KSActivityFileItem::itemWithPath(file)});
    openIn->handleActivityDidSelect();
    // Sending is still in progress right after the selection, although the opener has already been
    // called with the URL.
    EXPECT_TRUE(KSDocumentInteractionController::shared().sending());
    EXPECT_EQ(opener.opened, (std::vector<std::string>{KSURL::fileURLWithPath(file)}));
    // The activity drops its file item once the hand-over has ended, so an empty item is the sign
    // to wait for.
    ASSERT_TRUE(waitFor([&] { return !openIn->fileItem(); }));
    EXPECT_FALSE(KSDocumentInteractionController::shared().sending());

    // Nothing can show the file: the completion still runs, once.
    int completions = 0;
    EXPECT_FALSE(
        KSDocumentInteractionController::presentPreviewWithURLViewControllerAnimatedOnCompletion(
            KSURL::fileURLWithPath("/a/b.xyz"), screen.get(), true, [&] { ++completions; }));
    // No waiting comes before this check: on refusal the completion has already run when the call
    // returns.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(
        KSDocumentInteractionController::presentPreviewWithURLViewControllerAnimatedOnCompletion(
            KSURL::fileURLWithPath(file), screen.get(), true, [&] { ++completions; }));
    ASSERT_TRUE(waitFor([&] { return completions == 2; }));
    // An extra second gives a mistaken second call of the completion the time to show up.
    driver->advance(1);
    EXPECT_EQ(completions, 2);
}

TEST(ShareQRCode, TextsTooLongForTheLogoLevelStillGetACodeThatScans) {
    // Short texts carry the logo at the high correction level; a text past
    // that level's capacity falls back to the lowest level, without logo.
    for (size_t length : {size_t(40), size_t(2000)}) {
        std::string text(length, 'x');
        // Every seventh letter is changed, for example index 7 to 'h' and index 28 to 'c' (28 % 26
        // = 2), so a lost or shifted stretch would alter the decoded text.
        for (size_t i = 0; i < length; i += 7)
            text[i] = char('a' + i % 26);
        auto qr = KSCreateQRCodeActivity::activity();
        qr->prepareWithActivityItems({text});
        qr->handleActivityDidSelect();
        auto image = qr->image();
        ASSERT_TRUE(image) << length;
        EXPECT_EQ(KSQRCodeDecoder::syncDecodeImage(image), text) << length;
    }
}

TEST(ShareQRCode, TheLogoSitsInAClearedCentre) {
    auto qr = KSCreateQRCodeActivity::activity();
    // An empty text alone is nothing to encode, but it must not hide a usable text that comes
    // after it.
    EXPECT_FALSE(qr->canPerformWithActivityItems({std::string()}));
    EXPECT_TRUE(qr->canPerformWithActivityItems({std::string(), std::string("geo:47.37,8.54")}));
    qr->prepareWithActivityItems({std::string(), std::string("geo:47.37,8.54")});
    qr->handleActivityDidSelect();
    auto image = qr->image();
    ASSERT_TRUE(image);
    const double scale = image->scale();
    EXPECT_EQ(image->width(), KSCreateQRCodeActivity::kSideLength);
    const double centre = image->pixelWidth() / 2.0;
    // Half sides in pixels: the cleared square measures 30 points and the logo 25. At a scale of 2
    // that makes 30 and 25 pixels from the centre.
    const double clearHalf = 15 * scale, logoHalf = 12.5 * scale;
    auto logo = KSImageNamed("qrcode_logo");
    // Checked by itself, so a missing picture is reported as such and not as too few opaque pixels
    // further down.
    ASSERT_TRUE(logo);
    int cleared = 0, ring = 0, logoOpaque = 0, logoPixels = 0;
    for (uint32_t y = 0; y < image->pixelHeight(); ++y)
        for (uint32_t x = 0; x < image->pixelWidth(); ++x) {
            // Adding 0.5 measures from the middle of a pixel. The larger of dx and dy is the
            // distance in terms of squares, so comparing it with a half side tests whether the
            // pixel lies inside that square.
            const double dx = std::abs(x + 0.5 - centre), dy = std::abs(y + 0.5 - centre);
            const uint8_t* p = image->pixelAt(x, y);
            // One pixel on either side of each edge is skipped, since smoothing may blend it. At a
            // scale of 2 the logo counts below 24, and the band between 26 and 29.
            if (std::max(dx, dy) < logoHalf - 1) {
                ++logoPixels;
                logoOpaque += p[3] > 0;
            } else if (std::max(dx, dy) > logoHalf + 1 && std::max(dx, dy) < clearHalf - 1) {
                ++ring;
                cleared += p[3] == 0;
            }
        }
    // The band between the logo and the cleared square is empty; the logo's
    // disc covers most of its square (its corners stay clear).
    EXPECT_GT(ring, 0);
    EXPECT_EQ(cleared, ring);
    // A disc fills pi / 4, about 78 percent, of its square, so three quarters is a bound it can
    // just exceed.
    EXPECT_GT(logoOpaque, logoPixels * 3 / 4);
    // Outside the centre the code is untouched: opaque modules.
    EXPECT_EQ(image->pixelAt(2, 2)[3], 255);
}
