// The image panel: its file and mail names, the share items, its layout
// with a QR code read back from the drawn window, and the cancel block that
// runs once however the panel closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/qr/KSQRCodeDecoder.h"
#include "foundation/qr/KSQRCodeGenerator.h"
#include "media/panels/TRImagePanelController.h"
#include "media/share/KSGenericActivities.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

std::string imagePanelText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<KSImage> imagePanelSquare(uint32_t side) {
    auto image = std::make_shared<KSImage>(side, side, 1.0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = image->pixelAt(x, y);
            p[0] = uint8_t(x * 255 / side);
            p[1] = 90;
            p[2] = uint8_t(y * 255 / side);
            p[3] = 255;
        }
    return image;
}

class ImagePanelTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        makeWindow(platform::Size{390, 844});
    }
    void TearDown() override {
        panel.reset();
        TRScreenTest::TearDown();
    }
    void show(std::optional<std::string> title, std::shared_ptr<KSImage> image) {
        panel = TRImagePanelController::panelWithTitleImageCancelBlock(
            std::move(title), std::move(image), [this] { ++cancels; });
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(0.5);
    }
    bool panelShown() const { return panel && panel->parentViewController() == screen.get(); }

    std::shared_ptr<TRImagePanelController> panel;
    int cancels = 0;
};

} // namespace

// Without a title the file is "IMG_" and the time stamp, the mail has the
// plain subject and one attachment "IMG.jpg"; the file made by the file
// item is the picture as a JPEG under that name.
TEST_F(ImagePanelTest, UntitledPanelSharesATimeStampedFileAndMailsIMGJpg) {
    TRSettingsDAO::sharedDAO().setMailShareAddresses(
        std::vector<std::string>{"field@example.org", "office@example.org"});
    show(std::nullopt, imagePanelSquare(64));
    const double before = platform::wallSeconds();
    const KSActivityItems items = panel->shareItems();
    ASSERT_EQ(items.size(), 4u); // media, picture, file, mail: no title text
    EXPECT_FALSE(std::holds_alternative<std::string>(items[1]));
    auto media = KSActivityFirstItemOf<KSMediaItem>(items);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->thumbnail(), panel->image());

    auto file = KSActivityFirstItemOf<KSActivityFileItem>(items);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->preferPathExtension(), std::optional<std::string>("jpg"));
    EXPECT_FALSE(file->isSupportedProgress());
    file->prepareFile();
    const double after = platform::wallSeconds();
    ASSERT_TRUE(file->filePath());
    const std::string name = std::filesystem::path(*file->filePath()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(IMG_\d{8}_\d{6}\.jpg)"))) << name;
    std::vector<std::string> stamps;
    for (double t : {before, after})
        stamps.push_back("IMG_" +
                         KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(t, std::nullopt,
                                                                                  11)
                             .value_or("?") +
                         ".jpg");
    EXPECT_TRUE(name == stamps[0] || name == stamps[1]) << name;
    auto decoded = KSImageCodecDecodeFile(*file->filePath(), {}, nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 64u);
    auto bytes = KSImageCodecReadFile(*file->filePath());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(KSImageCodecFormatOfBytes(bytes->data(), bytes->size()), KSImageCodecFormat::JPEG);
    file->clearFile();

    auto mail = KSActivityFirstItemOf<KSActivityMailItem>(items);
    ASSERT_TRUE(mail);
    auto composer = mail->mailComposeVC();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), imagePanelText("Activity_Mail_Send_Image_Title"));
    EXPECT_FALSE(composer->subject().empty());
    EXPECT_EQ(composer->toRecipients(),
              (std::vector<std::string>{"field@example.org", "office@example.org"}));
    ASSERT_EQ(composer->attachments().size(), 1u);
    EXPECT_EQ(composer->attachments()[0].fileName, "IMG.jpg");
    EXPECT_EQ(composer->attachments()[0].mimeType, "image/jpeg");
    auto attached = KSImageCodecDecodeData(composer->attachments()[0].data, nullptr);
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->pixelHeight(), 64u);
}

// A title that already starts with "IMG_" names the file as it is; others
// get the prefix once. The mail's subject and attachment carry the title.
TEST_F(ImagePanelTest, TitlesNameTheFileAndTheMail) {
    struct Case {
        std::optional<std::string> title;
        std::string file, attachment, subjectTail;
    };
    const Case cases[] = {
        {std::string("IMG_x"), "IMG_x.jpg", "IMG_IMG_x.jpg", "-IMG_x"},
        {std::string("Well 4"), "IMG_Well 4.jpg", "IMG_Well 4.jpg", "-Well 4"},
        {std::string("a/b:c"), "IMG_a b c.jpg", "IMG_a b c.jpg", "-a/b:c"},
        {std::string(""), "", "IMG.jpg", ""},
    };
    const std::string subject = imagePanelText("Activity_Mail_Send_Image_Title");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.value_or("<none>"));
        if (!c.file.empty())
            EXPECT_EQ(TRImagePanelController::shareFileNameForTitle(c.title, 0), c.file);
        EXPECT_EQ(TRImagePanelController::mailAttachmentNameForTitle(c.title), c.attachment);
        auto composer =
            TRImagePanelController::mailComposerForTitleImage(c.title, *imagePanelSquare(8));
        EXPECT_EQ(composer->subject(), subject + c.subjectTail);
        EXPECT_TRUE(composer->toRecipients().empty());
    }
    show(std::string("IMG_x"), imagePanelSquare(8));
    auto file = KSActivityFirstItemOf<KSActivityFileItem>(panel->shareItems());
    ASSERT_TRUE(file);
    file->prepareFile();
    ASSERT_TRUE(file->filePath());
    EXPECT_EQ(std::filesystem::path(*file->filePath()).filename(), "IMG_x.jpg");
    file->clearFile();
}

// A title longer than a file name may be still gives the shared file.
TEST_F(ImagePanelTest, ALongTitleStillGivesTheSharedFile) {
    show(std::string(400, 'w'), imagePanelSquare(8));
    auto file = KSActivityFirstItemOf<KSActivityFileItem>(panel->shareItems());
    ASSERT_TRUE(file);
    file->prepareFile();
    ASSERT_TRUE(file->filePath());
    const std::string name = std::filesystem::path(*file->filePath()).filename().string();
    EXPECT_TRUE(name.starts_with("IMG_www") && name.ends_with(".jpg")) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(*file->filePath()));
    file->clearFile();
}

// Without a picture only the media item and the title are shared.
TEST_F(ImagePanelTest, NoPictureSharesNoFileAndNoMail) {
    show(std::string("Empty"), nullptr);
    const KSActivityItems items = panel->shareItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(KSActivityFirstItemOf<KSMediaItem>(items));
    EXPECT_EQ(std::get<std::string>(items[1]), "Empty");
    EXPECT_FALSE(KSActivityFirstItemOf<KSActivityFileItem>(items));
    EXPECT_FALSE(KSActivityFirstItemOf<KSActivityMailItem>(items));
}

// Every way of closing runs the cancel block exactly once.
TEST_F(ImagePanelTest, EveryCloseRunsTheCancelBlockOnce) {
    enum How { CloseButton, AnimatedHide, HideAtOnce, Backdrop };
    const std::pair<How, const char*> cases[] = {{CloseButton, "close button"},
                                                 {AnimatedHide, "animated hide"},
                                                 {HideAtOnce, "hide at once"},
                                                 {Backdrop, "backdrop"}};
    for (const auto& [how, name] : cases) {
        SCOPED_TRACE(name);
        cancels = 0;
        show(std::string("QR"), imagePanelSquare(40));
        ASSERT_TRUE(panelShown());
        EXPECT_EQ(cancels, 0);
        switch (how) {
        case CloseButton:
            driver->tap(middle(inWindow(*panel->closeButton())));
            break;
        case AnimatedHide:
            panel->hideFromParentViewControllerAnimatedCompletion(true, nullptr);
            break;
        case HideAtOnce:
            panel->hideFromParentViewControllerAnimatedCompletion(false, nullptr);
            EXPECT_EQ(cancels, 1); // no animation to wait for
            break;
        case Backdrop:
            driver->tap(platform::Point{20, 20});
            break;
        }
        driver->advance(1);
        EXPECT_FALSE(panelShown());
        EXPECT_EQ(cancels, 1);
    }
}

// The header row holds the centred title and the share button, the line
// lies under it, the picture 30 points below the line and 50 above the
// panel's content bottom; the size follows the picture up to 300 high. The
// drawn QR code reads back as its text.
TEST_F(ImagePanelTest, LayoutAndADrawnQRCodeThatReadsBack) {
    const std::string text = "tervio://placemark?lat=47.5&lng=8.25";
    auto code = KSQRCodeGenerator::imageForStringSideLength(text, 150);
    ASSERT_TRUE(code);
    show(std::string("Boundary stone"), code);
    auto& panelView = *panel->panelView();
    const KSGSize size = panel->panelEstimatedContentSizeThatFit(panelView, KSGSize{390, 844});
    EXPECT_DOUBLE_EQ(size.width, 296);
    EXPECT_DOUBLE_EQ(size.height, std::min(300.0, code->height() + 125));
    auto big = TRImagePanelController(std::nullopt, imagePanelSquare(400), nullptr);
    EXPECT_DOUBLE_EQ(big.panelEstimatedContentSizeThatFit(panelView, KSGSize{390, 844}).height,
                     300);

    const platform::Rect share = panel->shareButton()->frame();
    const platform::Rect title = panel->titleLabel()->frame();
    const platform::Rect line = panel->seperatorLineView()->frame();
    const platform::Rect picture = panel->imageView()->frame();
    EXPECT_DOUBLE_EQ(share.width, 60);
    EXPECT_DOUBLE_EQ(share.height, 44);
    EXPECT_DOUBLE_EQ(share.maxX(), line.maxX());
    EXPECT_DOUBLE_EQ(title.height, 44);
    EXPECT_DOUBLE_EQ(title.width, line.width - 120);
    EXPECT_DOUBLE_EQ(title.x + title.width / 2, line.x + line.width / 2);
    EXPECT_EQ(panel->titleLabel()->text(), "Boundary stone");
    EXPECT_DOUBLE_EQ(line.y, share.maxY());
    EXPECT_DOUBLE_EQ(line.height, 1);
    EXPECT_DOUBLE_EQ(picture.y, line.maxY() + 30);
    EXPECT_DOUBLE_EQ(picture.x, line.x + 20);
    EXPECT_DOUBLE_EQ(picture.maxX(), line.maxX() - 20);
    EXPECT_EQ(panel->imageView()->contentMode(), platform::ViewContentMode::Center);
    EXPECT_TRUE(panel->closeButton());

    // The window's drawing, cut to the picture's frame and a margin of
    // paper, holds the code.
    auto bitmap = driver->render();
    ASSERT_TRUE(bitmap);
    const KSImage window(bitmap, 2.0);
    const platform::Rect cut = inWindow(*panel->imageView());
    const uint32_t x0 = uint32_t(cut.x * 2), y0 = uint32_t(cut.y * 2);
    const uint32_t w = uint32_t(cut.width * 2), h = uint32_t(cut.height * 2);
    auto drawn = std::make_shared<KSImage>(w, h, 2.0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* from = window.pixelAt(x0 + x, y0 + y);
            std::copy(from, from + 4, drawn->pixelAt(x, y));
        }
    // Dark modules in the middle, white paper at the picture's corner.
    EXPECT_GT(int(drawn->pixelAt(2, 2)[0]), 240);
EXPECT_EQ(KSQRCodeDecoder::syncDecodeImage(drawn), std::optional<std::string>(text));
}

// The share button shows the sheet with the panel's own activities over
// the items.
TEST_F(ImagePanelTest, ShareButtonShowsTheSheetOverTheItems) {
    platform::MailComposeViewController::setCanSendMailForTesting(true);
    show(std::string("Gate"), imagePanelSquare(32));
    auto sheet = panel->handleClickShare();
    ASSERT_TRUE(sheet);
    std::vector<std::string> types;
    for (const auto& activity : sheet->shownActivities())
        types.push_back(activity->activityType());
    EXPECT_NE(std::find(types.begin(), types.end(), KSActivityTypeMail), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), KSActivityTypeExportToDocumentDir),
              types.end());
    EXPECT_EQ(sheet->activityItems().size(), 5u);
    sheet->cancelSheet();
    driver->advance(1);
    platform::MailComposeViewController::setCanSendMailForTesting(false);
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(cancels, 0);
}
