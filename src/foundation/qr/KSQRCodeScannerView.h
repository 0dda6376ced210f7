#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "platform/Dispatch.h"
// Only the plane records (header-only): the geometry library itself sits
// above this one, so the few placements here are computed in place.
#include "foundation/plane/KSGTypes.h"

// The live QR code scanner as a headless model: its geometry (the scanning
// box, the rect of interest, the mask and the scanning line), its states
// and the reasons why the camera could not be set up, fed with what a
// camera's metadata output reads. This machine has no camera: the capture
// environment describes one (by default there is none, which set-up reports
// as reason 1), and decoded results come in through
// captureOutputDidOutputMetadataObjects.

class KSQRCodeScannerView;

// Why the camera could not be set up.
enum KSQRCodeScannerConfigFailedReason : int32_t {
    KSQRCodeScannerConfigFailedNoDevice = 1,
    KSQRCodeScannerConfigFailedAccessRefused = 2,
    KSQRCodeScannerConfigFailedCannotAddInput = 3,
    KSQRCodeScannerConfigFailedCannotAddOutput = 4,
    KSQRCodeScannerConfigFailedNoQRCodeType = 5,
};

// Device orientations: 1 portrait, 2 upside down, 3 landscape left, 4
// landscape right; 0 unknown, 5 face up, 6 face down.
enum KSQRCodeDeviceOrientation : int64_t {
    KSQRCodeDeviceOrientationUnknown = 0,
    KSQRCodeDeviceOrientationPortrait = 1,
    KSQRCodeDeviceOrientationPortraitUpsideDown = 2,
    KSQRCodeDeviceOrientationLandscapeLeft = 3,
    KSQRCodeDeviceOrientationLandscapeRight = 4,
    KSQRCodeDeviceOrientationFaceUp = 5,
    KSQRCodeDeviceOrientationFaceDown = 6,
};

// What the camera platform would answer.
struct KSQRCodeCaptureEnvironment {
    enum Authorization : int32_t { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    Authorization authorization = Authorized;
    // The answer when access is asked for (not determined yet).
    bool grantsAccessWhenAsked = false;
    bool hasVideoDevice = false;
    bool inputCanBeCreated = true;
    bool sessionAcceptsInput = true;
    bool sessionAcceptsOutput = true;
    bool outputOffersQRCode = true;
    int64_t deviceOrientation = KSQRCodeDeviceOrientationPortrait;
};

// The metadata type of QR codes, and one object a metadata output read.
inline constexpr const char* KSMetadataObjectTypeQRCode = "org.iso.QRCode";
struct KSQRCodeMetadataObject {
    std::string type = KSMetadataObjectTypeQRCode;
    std::optional<std::string> stringValue;
};

class KSQRCodeScannerViewDelegate {
public:
    virtual ~KSQRCodeScannerViewDelegate() = default;
    virtual void scannerViewConfigFailedWithReason(KSQRCodeScannerView& view, int32_t reason) = 0;
    // The text read (nil when the code holds none); continueScan is true on
    // entry: set it to false to stop handling further codes.
    virtual void scannerViewDidFetchResultContinueScan(KSQRCodeScannerView& view,
                                                       const std::optional<std::string>& result,
                                                       bool* continueScan) = 0;
    // Insets of the area the scanning box is centred in; nil: not given.
    virtual std::optional<KSGEdgeInsets> contentInsetForScannerView(KSQRCodeScannerView& view) {
        (void)view;
        return std::nullopt;
    }
};

// Darkens everything outside the crop rect and marks its corners.
class KSQRCodeMaskView {
public:
    KSGRect frame() const { return frame_; }
    void setFrame(const KSGRect& frame) { frame_ = frame; }
    KSGRect cropRect() const { return _cropRect; }
    void setCropRect(const KSGRect& rect) { _cropRect = rect; }
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay() { needsDisplay_ = true; }
    // Draws the mask in its own coordinates (points).
    void drawRect(cairo_t* context);

private:
    KSGRect frame_;
    KSGRect _cropRect;
    bool needsDisplay_ = true;
};

// One animation of the scanning line: a key path from a value to another,
// 2 s, repeated without end, not reversed, kept after completion.
struct KSQRCodeIndicatorAnimation {
    std::string key;
    std::string keyPath;
    double fromValue = 0;
    double toValue = 0;
    double duration = 2;
    bool repeatsForever = true;
    bool autoreverses = false;
    bool removedOnCompletion = false;
};

inline constexpr const char* kKSQRCodeCropFlashAnimationKey = "kKSQRCodeCropFlashAnimationKey";
inline constexpr const char* kKSQRCodeCropMoveAnimationKey = "kKSQRCodeCropMoveAnimationKey";

class KSQRCodeScannerView : public std::enable_shared_from_this<KSQRCodeScannerView> {
public:
    KSQRCodeScannerView(const KSGRect& frame, double cropBoxSize);
    ~KSQRCodeScannerView();
    KSQRCodeScannerView(const KSQRCodeScannerView&) = delete;
    KSQRCodeScannerView& operator=(const KSQRCodeScannerView&) = delete;

    static void setCaptureEnvironment(const KSQRCodeCaptureEnvironment& environment);
    static KSQRCodeCaptureEnvironment captureEnvironment();
    // Whether there is a default video capture device.
    static bool deviceForCapture();
    static int64_t deviceOrientation();

    // Checks camera access and sets the session up on the scan queue;
    // failures reach the delegate once, on the main queue (a refused access
    // at once, on the calling thread).
    void prepareScanning();
    // Sets the session up (runs on the scan queue); true on success.
    bool prepareSession();
    void startScanning();
    void stopScanning();
    bool isScanning() const;

    KSGRect frame() const;
    void setFrame(const KSGRect& frame);
    KSGRect bounds() const;
    // A square of the box size centred in the bounds reduced by the
    // delegate's insets.
    KSGRect cropBoxFrame() const;
    // The box in fractions of the view, or the whole picture (0, 0, 1, 1)
    // when the view is empty or smaller than the box.
    KSGRect rectOfInterest() const;
    // Gives the session's metadata output the rect of interest.
    void updateScanningRect();
    void updateVideoOritation();
    void layoutSubviews();
    void resetIndicatorLayerAnimations();

    // The metadata output's delegate call, on the scan queue.
    void captureOutputDidOutputMetadataObjects(const std::vector<KSQRCodeMetadataObject>& objects);

    std::shared_ptr<KSQRCodeScannerViewDelegate> delegate() const;
    // Not owned.
    void setDelegate(const std::shared_ptr<KSQRCodeScannerViewDelegate>& delegate);
    bool allowHandleResult() const { return _allowHandleResult.load(); }
    void setAllowHandleResult(bool allow) { _allowHandleResult.store(allow); }
    std::shared_ptr<KSQRCodeMaskView> maskView() const;
    void setMaskView(std::shared_ptr<KSQRCodeMaskView> maskView);
    const std::shared_ptr<platform::DispatchQueue>& scanQueue() const { return _scanQueue; }

    // What the model shows.
    bool isSessionConfigured() const;
    // The output's rect of interest; nil without a metadata output.
    std::optional<KSGRect> outputRectOfInterest() const;
    std::vector<std::string> outputMetadataObjectTypes() const;
    int64_t previewOrientation() const;
    KSGRect previewFrame() const;
    KSGRect indicatorFrame() const;
    bool isIndicatorHidden() const;
    std::vector<KSQRCodeIndicatorAnimation> indicatorAnimations() const;

private:
    struct Session {
        bool configured = false;
        bool running = false;
        bool hasInput = false;
        bool hasMetadataOutput = false;
        KSGRect rectOfInterest{{0, 0}, {1, 1}};
        std::vector<std::string> metadataObjectTypes;
    };

    void reportFailure(int32_t reason, bool atOnce);
    void placeIndicator();

    mutable std::mutex mutex_;
    std::weak_ptr<KSQRCodeScannerViewDelegate> _delegate;
    Session m_previewSession;
    int64_t previewOrientation_ = KSQRCodeDeviceOrientationPortrait;
    KSGRect previewFrame_;
    KSGRect indicatorFrame_;
    bool indicatorHidden_ = true;
    std::vector<KSQRCodeIndicatorAnimation> indicatorAnimations_;
    std::shared_ptr<platform::DispatchQueue> _scanQueue;
    const double m_cropBoxSize;
    std::atomic<bool> _allowHandleResult{false};
    std::shared_ptr<KSQRCodeMaskView> _maskView;
    KSGRect frame_;
};
