/*
 * Checks the code scanner screen without real camera hardware: the fixture replaces the capture
 * environment, pushes the screen and hands it readings as if the camera had delivered them. Texts
 * from the camera or from an album photo go to a completion whose answer decides whether the
 * screen closes, and the tests watch that through the navigation stack. Set-up failures are
 * injected by reason number and followed through their alerts. The last test measures the layout
 * of the guide text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/picker/DocumentPickerTestSupport.h"
#include "documents/qr/TRQRCodeScannerViewController.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/qr/KSQRCodeGenerator.h"
#include "uikit/alert/KSPopAlertView.h"

namespace {

class QRScannerTest : public DocumentPickerScreenTest {
protected:
    // The capture environment is static state, so its value from before the test is kept here and
    // put back in TearDown.
    void SetUp() override {
        DocumentPickerScreenTest::SetUp();
        savedEnvironment_ = KSQRCodeScannerView::captureEnvironment();
    }
    void TearDown() override {
        KSQRCodeScannerView::setCaptureEnvironment(savedEnvironment_);
        DocumentPickerScreenTest::TearDown();
    }
    // Claims a video device in the environment; it has to run before pushScanner, which waits for
    // scanning to begin when a device is present.
    static void withCamera() {
        KSQRCodeCaptureEnvironment camera;
        camera.hasVideoDevice = true;
        KSQRCodeScannerView::setCaptureEnvironment(camera);
    }
    std::shared_ptr<TRQRCodeScannerViewController>
    pushScanner(TRQRCodeScannerViewController::Completion completion) {
        auto scanner = TRQRCodeScannerViewController::viewControllerWithDescriptionCompletion(
            "Point the camera at the code.", std::move(completion));
        root->pushViewControllerAnimated(scanner, false);
        // With a camera this waits until scanning has begun. Without one the second half of the
        // condition is true at once, so the wait does not run out its time.
        driveUntil([&] {
            return scanner->scannerHostView()->scanner()->isScanning() ||
                   !KSQRCodeScannerView::captureEnvironment().hasVideoDevice;
        });
        driver->advance(0.5);
        return scanner;
    }
    // What the camera's metadata output reads, as it reads it.
    void readCode(TRQRCodeScannerViewController& scanner, const std::string& text) {
        auto camera = scanner.scannerHostView()->scanner();
        KSQRCodeMetadataObject object;
        object.stringValue = text;
        // The reading is delivered on the scanner's own queue, as a camera callback would be; sync
        // makes the call finish before the driver moves time on, so the captured locals stay
        // valid.
        camera->scanQueue()->sync([&] { camera->captureOutputDidOutputMetadataObjects({object}); });
        driver->advance(0.5);
    }
    void tapAlertButton(size_t index) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        // The view is taken only if already loaded, so the helper cannot create an alert view by
        // asking for it; the null check below catches that case.
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_NE(view, nullptr);
        // The alert is closed by a real tap at the button's centre, so the button's own handling
        // is tested too; at() throws for an index out of range.
        driver->tap(middleOf(*view->buttons().at(index)));
        driver->advance(0.5);
    }

private:
    KSQRCodeCaptureEnvironment savedEnvironment_;
};

} // namespace

// 200 points on a phone, 400 on a tablet.
TEST_F(QRScannerTest, BoxSideByDevice) {
    auto phone = TRQRCodeScannerViewController::viewControllerWithCompletion(nullptr);
    EXPECT_EQ(phone->cropSideLength(), 200);
    // A copy is changed, so the device flag takes effect only with setCurrentDevice; the second
    // controller must be created after that call.
    auto device = platform::currentDevice();
    device.isTablet = true;
    platform::setCurrentDevice(device);
    auto tablet = TRQRCodeScannerViewController::viewControllerWithCompletion(nullptr);
    EXPECT_EQ(tablet->cropSideLength(), 400);
    EXPECT_EQ(tablet->title(), localized("QRCode_Scan_Title"));
}

// The camera's set-up failures: their titles and messages; OK closes
// the screen for reasons 3 and 4 only.
TEST_F(QRScannerTest, SetUpFailuresAlertAndCloseOnlyWhenTheCameraIsBroken) {
    struct Case {
        int32_t reason;
        const char* title;
        const char* message;
        bool closes;
    };
    // The title and message are localization keys. Reasons 1 to 4 share one pair, so what tells 3
    // and 4 from 1 and 2 is the last column.
    const Case cases[] = {
        {1, "Camera_Take_Photo_NotAvailable_TT", "Camera_Take_Photo_NotAvailable", false},
        {2, "Camera_Take_Photo_NotAvailable_TT", "Camera_Take_Photo_NotAvailable", false},
        {3, "Camera_Take_Photo_NotAvailable_TT", "Camera_Take_Photo_NotAvailable", true},
        {4, "Camera_Take_Photo_NotAvailable_TT", "Camera_Take_Photo_NotAvailable", true},
        {5, "Camera_QRCode_Not_Support_TT", "Camera_QRCode_Not_Support_MSG", false},
    };
    withCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        auto scanner = pushScanner(nullptr);
        ASSERT_EQ(navigation->topViewController(), scanner);
        // Calls the screen's failure callback directly, because a working fake camera would not
        // report these reasons by itself.
        scanner->scannerViewConfigFailedWithReason(*scanner->scannerHostView()->scanner(),
                                                   c.reason);
        driver->advance(0.5);
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->alertTitle(), localized(c.title));
        EXPECT_EQ(shownAlert()->alertMessage(), localized(c.message));
        tapAlertButton(0);
        // Compares two booleans: for reason 3, closes is true, so the scanner must no longer be on
        // top; for reason 5 it must still be there.
        EXPECT_EQ(navigation->topViewController() == scanner, !c.closes);
        // A scanner left open is removed by hand, so that the next round starts from the same
        // stack.
        if (navigation->topViewController() == scanner)
            scanner->popViewControllerAnimated(false);
        driver->advance(0.5);
    }
    // Without a camera the screen reports reason 1 by itself.
    KSQRCodeScannerView::setCaptureEnvironment(KSQRCodeCaptureEnvironment{});
    auto scanner = pushScanner(nullptr);
    // Nothing is injected here, so the alert has to come from the screen's own set-up; the wait
    // allows for it arriving late.
    ASSERT_TRUE(driveUntil([] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->alertMessage(), localized("Camera_Take_Photo_NotAvailable"));
}

// A refused text keeps the camera scanning and the next code is offered;
// an accepted one closes the screen.
TEST_F(QRScannerTest, RefusedTextKeepsScanning) {
    withCamera();
    std::vector<std::string> offered;
    // The return value is the verdict: true accepts the text and closes the screen, false refuses
    // it.
    auto scanner = pushScanner([&](const std::optional<std::string>& text, bool fromAlbum) {
        EXPECT_FALSE(fromAlbum);
        // A missing text is recorded as a visible word, so it would show up in the comparison of
        // the list below.
        offered.push_back(text.value_or("nil"));
        return text == std::string("GEO:47.1,8.5");
    });
    readCode(*scanner, "not ours");
    EXPECT_EQ(navigation->topViewController(), scanner);
    // The flag must be on again after a refusal, otherwise the second reading would be dropped and
    // the list would hold one entry.
    EXPECT_TRUE(scanner->scannerHostView()->scanner()->allowHandleResult());
    readCode(*scanner, "GEO:47.1,8.5");
    EXPECT_EQ(offered, (std::vector<std::string>{"not ours", "GEO:47.1,8.5"}));
    EXPECT_EQ(scanner->result(), std::string("GEO:47.1,8.5"));
    EXPECT_EQ(navigation->topViewController(), root);
}

// Without a completion the first text closes the screen.
TEST_F(QRScannerTest, WithoutCompletionTheFirstTextCloses) {
    withCamera();
    auto scanner = pushScanner(nullptr);
    // A null completion cannot refuse anything, so this text counts as accepted.
    readCode(*scanner, "anything");
    EXPECT_EQ(navigation->topViewController(), root);
}

// An album photo of a code gives its text with fromAlbum YES, one without
// a code nil; a rejected photo returns to the scanner, an accepted one
// leaves below it.
TEST_F(QRScannerTest, AlbumPhotos) {
    // Album photos must work without a camera, so the environment is left empty.
    KSQRCodeScannerView::setCaptureEnvironment(KSQRCodeCaptureEnvironment{});
    std::vector<std::pair<std::optional<std::string>, bool>> offered;
    bool accept = false;
    // The accept flag is captured by reference, so changing it later changes the answer of the
    // completion already installed.
    auto scanner = pushScanner([&](const std::optional<std::string>& text, bool fromAlbum) {
        offered.emplace_back(text, fromAlbum);
        return accept;
    });
    // The missing camera raises its own alert, which has to go before the album steps.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    auto album = std::make_shared<TRMediaItemPickerViewController>(3, 1, nullptr);
    auto pick = [&](const std::shared_ptr<KSImage>& image) {
        auto cover = std::make_shared<NavigationRootScreen>();
        scanner->pushViewControllerAnimated(cover, false);
        driver->advance(0.5);
        scanner->mediaPickerDidPickedMediasInGroup(
            *album, TRMediaItemList{KSMediaItem::initWithImageInMemory(image)}, nullptr);
        // The count is read after the photo is handed over, so the wait looks for a result that
        // arrives later, while the driver runs.
        const size_t before = offered.size();
        driveUntil([&] { return offered.size() > before; });
        driver->advance(0.5);
    };
    auto code = KSQRCodeGenerator::imageForStringSideLength(std::string("tervio:item/42"), 240);
    ASSERT_TRUE(code);
    pick(code);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], (std::pair<std::optional<std::string>, bool>{"tervio:item/42", true}));
    EXPECT_EQ(navigation->topViewController(), scanner);

    // 240 by 240 pixels at four bytes each make 230,400 bytes, all 255: one uniform colour with no
    // code to find.
    auto blank =
        std::make_shared<KSImage>(240, 240, std::vector<uint8_t>(size_t(240) * 240 * 4, 255));
    pick(blank);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1], (std::pair<std::optional<std::string>, bool>{std::nullopt, true}));
    EXPECT_EQ(navigation->topViewController(), scanner);

    accept = true;
    pick(code);
    // Both the cover and the scanner must be gone, not just the cover.
    EXPECT_EQ(navigation->topViewController(), root);
}

// A guide too long for the gap under the box sits directly above the footer;
// a short one is centred in the gap.
TEST_F(QRScannerTest, GuidePlacement) {
    // Sixty copies of a 45-character sentence give 2,700 characters, far more than fits under the
    // box.
    std::string guide;
    for (int i = 0; i < 60; ++i)
        guide += "Hold the phone steady over the printed code. ";
    auto scanner =
        TRQRCodeScannerViewController::viewControllerWithDescriptionCompletion(guide, nullptr);
    root->pushViewControllerAnimated(scanner, false);
    driver->advance(0.5);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    const platform::Rect content = scanner->contentView()->bounds();
    const double footer = scanner->footerView()->frame().height;
    const platform::Rect label = scanner->guideLabel()->frame();
    // The label's bottom edge ends 2 points above the footer; the tolerance absorbs rounding in
    // the layout.
    EXPECT_NEAR(label.y + label.height, content.y + content.height - footer - 2, 0.01);

    auto shortGuide =
        TRQRCodeScannerViewController::viewControllerWithDescriptionCompletion("Scan.", nullptr);
    root->pushViewControllerAnimated(shortGuide, false);
    driver->advance(0.5);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    // The crop box is given in the scanner host's coordinates, the label in those of the content
    // view, so the box is converted before the two are compared.
    const platform::Rect box = shortGuide->scannerHostView()->convertRectToView(
        shortGuide->scannerHostView()->cropBoxFrame(), shortGuide->contentView().get());
    const platform::Rect small = shortGuide->guideLabel()->frame();
    // Reuses the content bounds and footer height measured on the first screen, which relies on
    // both screens having the same size.
    const double limit = content.y + content.height - footer - 2;
    // Centred means that the space from box to label equals the space from label to the lower
    // limit.
    EXPECT_NEAR(small.y - (box.y + box.height), limit - (small.y + small.height), 0.01);
}
