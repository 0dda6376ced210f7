/*
 * Drives the scanner view without a camera: a static capture environment says which steps of the
 * set-up succeed, and metadata objects are handed in on the view's scan queue. A recording
 * delegate keeps the reported reasons and results, and the tests run the main loop so that queued
 * deliveries arrive before they are checked. Frames, animations and the mask drawing are compared
 * as numbers and pixels. The environment is shared by all views, so the fixture puts the default
 * back after each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/image/KSImageProcess.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/qr/KSQRCodeScannerView.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"

namespace {

class RecordingDelegate : public KSQRCodeScannerViewDelegate {
public:
    void scannerViewConfigFailedWithReason(KSQRCodeScannerView&, int32_t reason) override {
        reasons.push_back(reason);
        // Once a call arrives off the main thread this stays false, so one check at the end covers
        // all reports.
        onMainThread = onMainThread && platform::isMainThread();
    }
    void scannerViewDidFetchResultContinueScan(KSQRCodeScannerView& view,
                                               const std::optional<std::string>& result,
                                               bool* continueScan) override {
        results.push_back(result);
        // While a result is delivered, further codes are not handled.
        handlingDuringDelivery = handlingDuringDelivery || view.allowHandleResult();
        *continueScan = keepScanning;
    }
    std::optional<KSGEdgeInsets> contentInsetForScannerView(KSQRCodeScannerView&) override {
        return insets;
    }
    std::vector<int32_t> reasons;
    std::vector<std::optional<std::string>> results;
    // Left empty, the box is centred in the whole view.
    std::optional<KSGEdgeInsets> insets;
    bool keepScanning = true;
    bool onMainThread = true;
    bool handlingDuringDelivery = false;
};

// The base for the set-up cases, which change one or two fields of it to make a single step fail
// or to have access asked for.
KSQRCodeCaptureEnvironment workingCamera() {
    KSQRCodeCaptureEnvironment e;
    e.hasVideoDevice = true;
    return e;
}

class KSQRCodeScannerViewTest : public testing::Test {
protected:
    // Runs even after a fatal assertion, so a changed environment does not reach the next test.
    void TearDown() override {
        KSQRCodeScannerView::setCaptureEnvironment(KSQRCodeCaptureEnvironment());
    }

    // Uses the fixture's current delegate, so a test that replaces the delegate must do so before
    // it makes the view.
    std::shared_ptr<KSQRCodeScannerView> makeView(double width = 320, double height = 480,
                                                  double box = 240) {
        auto view = std::make_shared<KSQRCodeScannerView>(KSGRect{{0, 0}, {width, height}}, box);
        view->setDelegate(delegate);
        return view;
    }

    // Lets the scan queue and then the main queue run everything queued.
    void settle(const std::shared_ptr<KSQRCodeScannerView>& view) {
        // The scan queue goes first because its work may post to the main queue. The condition
        // below never holds, so the loop runs for its full 0.05 seconds.
        view->scanQueue()->sync([] {});
        platform::RunLoop::runMainUntil([] { return false; }, 0.05);
        platform::RunLoop::drainMain();
    }

    void feed(const std::shared_ptr<KSQRCodeScannerView>& view,
              std::vector<KSQRCodeMetadataObject> objects) {
        // Waiting for the block keeps the captured reference to objects valid, and means that the
        // view has seen the batch when feed() returns. The delegate hears of it only once the main
        // loop runs.
        view->scanQueue()->sync([&] { view->captureOutputDidOutputMetadataObjects(objects); });
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// The type keeps its default, which the view accepts as a QR code.
KSQRCodeMetadataObject qr(const char* text) {
    KSQRCodeMetadataObject o;
    o.stringValue = text;
    return o;
}

// Non-fatal checks, so all four values are reported. A failure names these lines and not the
// caller's.
void expectRect(const KSGRect& r, double x, double y, double w, double h) {
    EXPECT_DOUBLE_EQ(r.origin.x, x);
    EXPECT_DOUBLE_EQ(r.origin.y, y);
    EXPECT_DOUBLE_EQ(r.size.width, w);
    EXPECT_DOUBLE_EQ(r.size.height, h);
}

} // namespace

TEST_F(KSQRCodeScannerViewTest, BoxAndRectOfInterestOfAPhoneView) {
    auto view = makeView(320, 480, 240);
    // Centred: x is (320 - 240) / 2 = 40 and y is (480 - 240) / 2 = 120. The rect of interest is
    // the same box as fractions of the view: 40 / 320, 120 / 480, 240 / 320 and 240 / 480.
    expectRect(view->cropBoxFrame(), 40, 120, 240, 240);
    expectRect(view->rectOfInterest(), 0.125, 0.25, 0.75, 0.5);
    expectRect(view->maskView()->cropRect(), 40, 120, 240, 240);
    // Applied to the session's metadata output by the layout.
    KSQRCodeScannerView::setCaptureEnvironment(workingCamera());
    ASSERT_TRUE(view->prepareSession());
    view->layoutSubviews();
    ASSERT_TRUE(view->outputRectOfInterest());
    expectRect(*view->outputRectOfInterest(), 0.125, 0.25, 0.75, 0.5);
    // The line is 2 points in from each side of the box, so 240 - 4 = 236 wide, and 30 high about
    // the box's middle: 120 + 120 - 15 = 225.
    expectRect(view->indicatorFrame(), 42, 225, 236, 30);
    expectRect(view->previewFrame(), 0, 0, 320, 480);
}

TEST_F(KSQRCodeScannerViewTest, ASmallerViewThanTheBoxScansTheWholePicture) {
    auto view = makeView(200, 300, 240);
    // The box keeps its size and hangs over the sides: (200 - 240) / 2 = -20. A rect of interest
    // cut from it would leave the 0 to 1 range, so the whole picture is expected instead.
    expectRect(view->cropBoxFrame(), -20, 30, 240, 240);
    expectRect(view->rectOfInterest(), 0, 0, 1, 1);
    // With a size of zero there is nothing to divide by, and the whole picture is expected again.
    expectRect(makeView(0, 0, 240)->rectOfInterest(), 0, 0, 1, 1);
}

TEST_F(KSQRCodeScannerViewTest, TheBoxIsCentredInTheDelegatesInsets) {
    delegate->insets = KSGEdgeInsets{64, 0, 44, 20};
    auto view = makeView(320, 480, 240);
    // The insets leave 300 by 372 points: x is (300 - 240) / 2 = 30 and y is 64 + (372 - 240) / 2
    // = 130.
    expectRect(view->cropBoxFrame(), 30, 130, 240, 240);
    delegate->insets = KSGEdgeInsets{300, 200, 300, 200}; // nothing left: a point
    // The remaining width, 320 - 400, is negative and counts as 0, so the box is centred on the
    // point (200, 300): 200 - 120 = 80 and 300 - 120 = 180. The same view is used, so the insets
    // must be asked for again and not kept.
    expectRect(view->cropBoxFrame(), 80, 180, 240, 240);
}

TEST_F(KSQRCodeScannerViewTest, SetUpFailuresAreReportedOnceWithTheirReason) {
    using A = KSQRCodeCaptureEnvironment;
    struct Case {
        const char* name;
        KSQRCodeCaptureEnvironment environment;
        // Empty where the set-up is expected to succeed.
        std::vector<int32_t> reasons;
    };
    auto with = [](auto change) {
        KSQRCodeCaptureEnvironment e = workingCamera();
        change(e);
        return e;
    };
    // Each failing step has its own reason: 1 for no device, 2 for no access, 3 for the input, 4
    // for the output and 5 for a missing QR type. Being asked and then granting access must end
    // like the working case.
    std::vector<Case> cases = {
        {"no camera here", KSQRCodeCaptureEnvironment(), {1}},
        {"denied", with([](A& e) { e.authorization = A::Denied; }), {2}},
        {"restricted", with([](A& e) { e.authorization = A::Restricted; }), {2}},
        {"refused when asked", with([](A& e) { e.authorization = A::NotDetermined; }), {2}},
        {"granted when asked",
         with([](A& e) {
             e.authorization = A::NotDetermined;
             e.grantsAccessWhenAsked = true;
         }),
         {}},
        {"no input", with([](A& e) { e.inputCanBeCreated = false; }), {3}},
        {"input refused", with([](A& e) { e.sessionAcceptsInput = false; }), {3}},
        {"output refused", with([](A& e) { e.sessionAcceptsOutput = false; }), {4}},
        {"no QR type", with([](A& e) { e.outputOffersQRCode = false; }), {5}},
        {"working", workingCamera(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh delegate for each case, made before the view, so that reasons from the case
        // before do not count.
        delegate = std::make_shared<RecordingDelegate>();
        KSQRCodeScannerView::setCaptureEnvironment(c.environment);
        auto view = makeView();
        view->prepareScanning();
        // Waits for an asked user's answer as well.
        EXPECT_TRUE(platform::RunLoop::runMainUntil(
            [&] { return !delegate->reasons.empty() || view->isSessionConfigured(); }, 5));
        // Runs the queues once more after the first outcome, so that a second report of the same
        // failure would be caught by the comparison below.
        settle(view);
        EXPECT_EQ(delegate->reasons, c.reasons);
        EXPECT_TRUE(delegate->onMainThread);
        EXPECT_EQ(view->isSessionConfigured(), c.reasons.empty());
        if (c.reasons.empty()) {
            EXPECT_EQ(view->outputMetadataObjectTypes(),
                      std::vector<std::string>{KSMetadataObjectTypeQRCode});
        }
    }
}

TEST_F(KSQRCodeScannerViewTest, ARefusedAccessIsReportedAtOnceAndAFailedInputLogged) {
    KSQRCodeCaptureEnvironment e = workingCamera();
    e.authorization = KSQRCodeCaptureEnvironment::Denied;
    KSQRCodeScannerView::setCaptureEnvironment(e);
    auto view = makeView();
    view->prepareScanning();
    EXPECT_EQ(delegate->reasons, std::vector<int32_t>{2}); // before any queue ran
    EXPECT_FALSE(view->isSessionConfigured());

    std::string logPath = platform::paths::join(platform::paths::documents(), "log/errors.log");
    // Installed before the failing set-up, so that its message goes to the file read below.
    KSFileLog::setApplicationErrorLog(std::make_shared<KSFileLog>(logPath));
    e = workingCamera();
    e.inputCanBeCreated = false;
    // The view made above is used again, so the environment has to be read at set-up and not when
    // the view is created.
    KSQRCodeScannerView::setCaptureEnvironment(e);
    EXPECT_FALSE(view->prepareSession());
    // Read without running any queue: the message has to be in the file by the time
    // prepareSession() returns.
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Can not use camera with error. "), std::string::npos);
}

TEST_F(KSQRCodeScannerViewTest, ResultsAreDeliveredOneAtATime) {
    KSQRCodeScannerView::setCaptureEnvironment(workingCamera());
    auto view = makeView();
    ASSERT_TRUE(view->prepareSession());
    // Before scanning starts nothing is handled.
    feed(view, {qr("early")});
    settle(view);
    EXPECT_TRUE(delegate->results.empty());

    view->startScanning();
    // Scanning does not have to be running when startScanning() returns, so the loop runs until it
    // is.
    EXPECT_TRUE(platform::RunLoop::runMainUntil([&] { return view->isScanning(); }, 5));
    EXPECT_FALSE(view->isIndicatorHidden());
    // Both codes reach the view before the main loop runs. The first takes the one open delivery
    // and the second is dropped, not queued.
    feed(view, {qr("first")});
    feed(view, {qr("while delivering")}); // the first is still on its way
    settle(view);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0], "first");
    EXPECT_FALSE(delegate->handlingDuringDelivery);

    // Continue left at YES: the next code is delivered; the last object of
    // a batch counts, and a batch without a QR code is passed over.
    feed(view, {qr("ignored"), qr("second")});
    settle(view);
    KSQRCodeMetadataObject other;
    other.type = "org.gs1.EAN-13";
    other.stringValue = "4006381333931";
    // No settle() between these three batches: the two that are passed over must not use up the
    // open delivery, or the code after them would be dropped.
    feed(view, {other});
    feed(view, {});
    KSQRCodeMetadataObject empty;
    feed(view, {empty});
    settle(view);
    // "first", "second" and the code without text make three; the EAN-13 object and the empty
    // batch add nothing.
    ASSERT_EQ(delegate->results.size(), 3u);
    EXPECT_EQ(delegate->results[1], "second");
    EXPECT_FALSE(delegate->results[2]); // a code without text

    // Continue set to NO: nothing more until scanning is allowed again.
    delegate->keepScanning = false;
    // Still delivered, because handling was allowed when it came in. The delegate's answer to this
    // very code is what stops the next one.
    feed(view, {qr("last")});
    settle(view);
    feed(view, {qr("not delivered")});
    settle(view);
    ASSERT_EQ(delegate->results.size(), 4u);
    delegate->keepScanning = true;
    // Allows handling again although the session was not stopped in between.
    view->startScanning();
    feed(view, {qr("again")});
    settle(view);
    ASSERT_EQ(delegate->results.size(), 5u);
    EXPECT_EQ(delegate->results[4], "again");

    view->stopScanning();
    EXPECT_FALSE(view->isScanning());
    EXPECT_TRUE(view->isIndicatorHidden());
    EXPECT_TRUE(view->indicatorAnimations().empty());
    // After stopScanning() a code must not reach the delegate, so the count stays at 5.
    feed(view, {qr("stopped")});
    settle(view);
    EXPECT_EQ(delegate->results.size(), 5u);
}

TEST_F(KSQRCodeScannerViewTest, PreviewOrientationFollowsTheDevice) {
    KSQRCodeCaptureEnvironment e = workingCamera();
    e.deviceOrientation = KSQRCodeDeviceOrientationFaceUp; // lying flat
    KSQRCodeScannerView::setCaptureEnvironment(e);
    auto view = makeView();
    ASSERT_TRUE(view->prepareSession());
    settle(view);
    // Face up does not say which way the picture should turn, so the preview starts in portrait.
    EXPECT_EQ(view->previewOrientation(), KSQRCodeDeviceOrientationPortrait);
    e.deviceOrientation = KSQRCodeDeviceOrientationLandscapeLeft;
    KSQRCodeScannerView::setCaptureEnvironment(e);
    // The test asks for the update itself, after the new environment is in place.
    view->updateVideoOritation();
    EXPECT_EQ(view->previewOrientation(), KSQRCodeDeviceOrientationLandscapeLeft);
    e.deviceOrientation = KSQRCodeDeviceOrientationFaceDown;
    KSQRCodeScannerView::setCaptureEnvironment(e);
    view->updateVideoOritation();
    // Face down leaves the last usable orientation in force; it does not fall back to portrait.
    EXPECT_EQ(view->previewOrientation(), KSQRCodeDeviceOrientationLandscapeLeft);
}

TEST_F(KSQRCodeScannerViewTest, TheScanningLineSweepsTheBox) {
    auto view = makeView(320, 480, 240);
    view->startScanning();
    auto animations = view->indicatorAnimations();
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[0].key, kKSQRCodeCropFlashAnimationKey);
    EXPECT_DOUBLE_EQ(animations[0].fromValue, 0.9);
    EXPECT_DOUBLE_EQ(animations[0].toValue, 0.1);
    EXPECT_EQ(animations[1].key, kKSQRCodeCropMoveAnimationKey);
    // Offsets from the box's middle: the line is 30 high in a box of 240, so it can move (240 -
    // 30) / 2 = 105 each way and its edges just touch the box's.
    EXPECT_DOUBLE_EQ(animations[1].fromValue, -105);
    EXPECT_DOUBLE_EQ(animations[1].toValue, 105);
    for (const auto& a : animations) {
        // The fade and the move share one duration and neither runs backwards, so they stay in
        // step and each sweep begins again at the top.
        EXPECT_DOUBLE_EQ(a.duration, 2);
        EXPECT_TRUE(a.repeatsForever);
        EXPECT_FALSE(a.autoreverses);
        EXPECT_FALSE(a.removedOnCompletion);
    }
    // No camera set up: the session does not run, the line still shows.
    EXPECT_FALSE(view->isScanning());
    EXPECT_FALSE(view->isIndicatorHidden());
}

TEST_F(KSQRCodeScannerViewTest, TheMaskDarkensOutsideTheBoxAndMarksItsCorners) {
    auto view = makeView(320, 480, 240);
    view->layoutSubviews();
    auto mask = view->maskView();
    // Not opaque, so that the mask's alpha can be read back, and at scale 1, so that pixel
    // positions equal points.
    auto image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        320, 480, false, 1, [&](platform::GraphicsContext& context) { mask->drawRect(context.cairo()); });
    ASSERT_TRUE(image);
    EXPECT_FALSE(mask->needsDisplay());
    const uint8_t* outside = image->pixelAt(10, 10);
    EXPECT_EQ(outside[0], 0);
    // Black at about half of 255, with a tolerance of 1 for rounding.
    EXPECT_NEAR(outside[3], 128, 1);
    EXPECT_EQ(image->pixelAt(160, 240)[3], 0);       // inside the box: clear
    // The box starts at (40, 120), so this bar covers x 40 to 42 and y 120 to 135.
    const uint8_t* corner = image->pixelAt(40, 125); // the bar (x, y, 2, 15)
    EXPECT_EQ(corner[1], 255);
    EXPECT_LT(corner[0], 30); // the white outline shows through a little
    EXPECT_GT(corner[3], 200);
    // The box ends at (280, 360), so this bar covers x 278 to 280 and y 345 to 360.
    const uint8_t* lowerRight = image->pixelAt(279, 355); // (maxX - 2, maxY - 15, 2, 15)
    EXPECT_EQ(lowerRight[1], 255);
    EXPECT_EQ(image->pixelAt(160, 125)[3], 0); // between the corner bars
}
