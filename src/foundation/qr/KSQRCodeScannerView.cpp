/*
 * Plays the part of a camera QR scanner: set-up, start and stop, and the passing on of results.
 * prepareScanning has prepareSession fill m_previewSession step by step on the scan queue, and
 * startScanning sets it running only once it is configured. Results pass a one-at-a-time gate,
 * _allowHandleResult, and reach the delegate on the main queue. mutex_ guards the view's state and
 * is not recursive, so it is released before the delegate or another locking method is called.
 * Queued blocks hold the view weakly and do nothing once it is gone.
 */
#include "foundation/qr/KSQRCodeScannerView.h"

#include <algorithm>
#include <future>

#include "foundation/log/KSFileLog.h"

namespace {

// Created on first use and never destroyed, so it can still be locked while other static objects
// are torn down at exit.
std::mutex& environmentMutex() {
    static auto* m = new std::mutex();
    return *m;
}

KSQRCodeCaptureEnvironment& environment() {
    static auto* e = new KSQRCodeCaptureEnvironment();
    return *e;
}

// Relies on the four interface orientations being the unbroken run 1 to 4; unknown (0), face up
// (5) and face down (6) fall outside.
bool isInterfaceOrientation(int64_t orientation) {
    return orientation >= KSQRCodeDeviceOrientationPortrait &&
           orientation <= KSQRCodeDeviceOrientationLandscapeRight;
}

// A side of 200 in a 320 x 480 area at (0, 0) lands at (60, 140). A side larger than the area is
// not reduced but hangs over evenly: in a width of 100 it starts at x = -50.
KSGRect centredSquare(const KSGRect& area, double side) {
    return KSGRect{{area.origin.x + (area.size.width - side) / 2,
                    area.origin.y + (area.size.height - side) / 2},
                   {side, side}};
}

} // namespace

// ---- the mask ----

void KSQRCodeMaskView::drawRect(cairo_t* context) {
    needsDisplay_ = false;
    KSGRect bounds{{0, 0}, frame_.size};
    const KSGRect& box = _cropRect;
    cairo_save(context);
    // With even-odd, a point in both rectangles counts twice and stays clear, while one in the
    // bounds alone is darkened. That cuts the hole for the crop box in a single fill.
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(context, bounds.origin.x, bounds.origin.y, bounds.size.width,
                    bounds.size.height);
    cairo_rectangle(context, box.origin.x, box.origin.y, box.size.width, box.size.height);
    cairo_set_source_rgba(context, 0, 0, 0, 0.5);
    cairo_fill(context);
    // Back to winding for the corner bars: in a box narrower than 30 points they overlap, and
    // even-odd would leave holes there.
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    // The fill used up the path, so the box is added again for its outline.
    cairo_rectangle(context, box.origin.x, box.origin.y, box.size.width, box.size.height);
    cairo_set_source_rgba(context, 1, 1, 1, 0.3);
    cairo_set_line_width(context, 1);
    cairo_stroke(context);
    double x = KSGRectGetMinX(box), y = KSGRectGetMinY(box);
    double maxX = KSGRectGetMaxX(box), maxY = KSGRectGetMaxY(box);
    // Two bars a corner, 15 points long and 2 thick, all within the box. The horizontal one leaves
    // out the 2 points the vertical one covers: for x = 60 they span 62 to 75 and 60 to 62.
    const double bars[8][4] = {
        {x + 2, y, 13, 2},
        {x, y, 2, 15},
        {maxX - 15, y, 13, 2},
        {maxX - 2, y, 2, 15},
        {x + 2, maxY - 2, 13, 2},
        {x, maxY - 15, 2, 15},
        {maxX - 15, maxY - 2, 13, 2},
        {maxX - 2, maxY - 15, 2, 15},
    };
    for (const auto& bar : bars)
        cairo_rectangle(context, bar[0], bar[1], bar[2], bar[3]);
    cairo_set_source_rgba(context, 0, 1, 0, 0.9);
    cairo_fill(context);
    cairo_restore(context);
}

// ---- the environment ----

void KSQRCodeScannerView::setCaptureEnvironment(const KSQRCodeCaptureEnvironment& e) {
    std::lock_guard lock(environmentMutex());
    environment() = e;
}

// Hands out a copy made under the lock, so a caller that reads several fields sees one consistent
// environment.
KSQRCodeCaptureEnvironment KSQRCodeScannerView::captureEnvironment() {
    std::lock_guard lock(environmentMutex());
    return environment();
}

bool KSQRCodeScannerView::deviceForCapture() {
    return captureEnvironment().hasVideoDevice;
}

int64_t KSQRCodeScannerView::deviceOrientation() {
    return captureEnvironment().deviceOrientation;
}

// ---- life ----

KSQRCodeScannerView::KSQRCodeScannerView(const KSGRect& frame, double cropBoxSize)
    : _scanQueue(platform::DispatchQueue::createSerial("com.halvek.QRCode")),
      m_cropBoxSize(cropBoxSize), frame_(frame) {
    _maskView = std::make_shared<KSQRCodeMaskView>();
    _maskView->setFrame(bounds());
    // No delegate can be set yet, so the box is centred without insets. setDelegate lays nothing
    // out; the mask takes up the insets at the next layoutSubviews.
    _maskView->setCropRect(cropBoxFrame());
    // Leaves 2 points free on either side of the box: 196 wide for a box of 200. The origin stays
    // (0, 0) until a layout calls placeIndicator.
    indicatorFrame_ = KSGRect{{0, 0}, {std::max(0.0, cropBoxSize - 4), 30}};
    indicatorHidden_ = true;
    previewFrame_ = bounds();
}

KSQRCodeScannerView::~KSQRCodeScannerView() {
    std::lock_guard lock(mutex_);
    m_previewSession.running = false;
    indicatorAnimations_.clear();
}

KSGRect KSQRCodeScannerView::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void KSQRCodeScannerView::setFrame(const KSGRect& frame) {
    {
        std::lock_guard lock(mutex_);
        frame_ = frame;
    }
    // Called after the lock is released, since the layout locks mutex_ again through bounds() and
    // asks the delegate for insets.
    layoutSubviews();
}

KSGRect KSQRCodeScannerView::bounds() const {
    std::lock_guard lock(mutex_);
    return KSGRect{{0, 0}, frame_.size};
}

// Null once the delegate's owner has let go of it, so callers test the result; the pointer
// returned keeps the delegate alive during their call.
std::shared_ptr<KSQRCodeScannerViewDelegate> KSQRCodeScannerView::delegate() const {
    std::lock_guard lock(mutex_);
    return _delegate.lock();
}

void KSQRCodeScannerView::setDelegate(
    const std::shared_ptr<KSQRCodeScannerViewDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    _delegate = delegate;
}

std::shared_ptr<KSQRCodeMaskView> KSQRCodeScannerView::maskView() const {
    std::lock_guard lock(mutex_);
    return _maskView;
}

void KSQRCodeScannerView::setMaskView(std::shared_ptr<KSQRCodeMaskView> maskView) {
    std::lock_guard lock(mutex_);
    _maskView = std::move(maskView);
}

// ---- set-up ----

void KSQRCodeScannerView::reportFailure(int32_t reason, bool atOnce) {
    if (atOnce) {
        if (auto d = delegate())
            d->scannerViewConfigFailedWithReason(*this, reason);
        return;
    }
    // The delegate is looked up when the block runs, not now, so one set in the meantime gets the
    // report.
    std::weak_ptr<KSQRCodeScannerView> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak, reason] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->delegate())
            d->scannerViewConfigFailedWithReason(*self, reason);
    });
}

// The view must already be owned by a shared pointer: otherwise weak_from_this() is empty and the
// queued blocks end without setting anything up.
void KSQRCodeScannerView::prepareScanning() {
    KSQRCodeCaptureEnvironment e = captureEnvironment();
    std::weak_ptr<KSQRCodeScannerView> weak = weak_from_this();
    switch (e.authorization) {
    case KSQRCodeCaptureEnvironment::NotDetermined: {
        // The scan queue waits (suspended) until the user has answered.
        auto answer = std::make_shared<std::promise<bool>>();
        // A shared future can be copied along with the block and read from its const call
        // operator; a plain future allows neither.
        auto granted = answer->get_future().share();
        _scanQueue->async([weak, granted] {
            // Holds up the serial scan queue, so work queued later waits too. The view is locked
            // only afterwards, so waiting for the answer does not keep it alive.
            bool yes = granted.get();
            auto self = weak.lock();
            if (!self)
                return;
            if (yes)
                self->prepareSession();
            else
                self->reportFailure(KSQRCodeScannerConfigFailedAccessRefused, false);
        });
        // Must not go on the scan queue: there it would stand behind the block that waits for it
        // and never run.
        platform::DispatchQueue::global()->async(
            [answer, yes = e.grantsAccessWhenAsked] { answer->set_value(yes); });
        break;
    }
    case KSQRCodeCaptureEnvironment::Authorized:
        _scanQueue->async([weak] {
            if (auto self = weak.lock())
                self->prepareSession();
        });
        break;
    case KSQRCodeCaptureEnvironment::Denied:
    case KSQRCodeCaptureEnvironment::Restricted:
        reportFailure(KSQRCodeScannerConfigFailedAccessRefused, true);
        break;
    }
}

// Stops at the first failure and keeps what was reached: on a first run, an output that is not
// accepted leaves hasInput true and configured false. Only the last step sets configured, which
// startScanning asks for.
bool KSQRCodeScannerView::prepareSession() {
    KSQRCodeCaptureEnvironment e = captureEnvironment();
    if (!e.hasVideoDevice) {
        reportFailure(KSQRCodeScannerConfigFailedNoDevice, false);
        return false;
    }
    // An input that cannot be created and one the session refuses share a reason; only the first
    // is logged as well.
    if (!e.inputCanBeCreated) {
        KSLogError("Can not use camera with error. %@",
                   std::string("The camera cannot be opened."));
        reportFailure(KSQRCodeScannerConfigFailedCannotAddInput, false);
        return false;
    }
    if (!e.sessionAcceptsInput) {
        reportFailure(KSQRCodeScannerConfigFailedCannotAddInput, false);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        m_previewSession.hasInput = true;
    }
    int64_t orientation = e.deviceOrientation;
    std::weak_ptr<KSQRCodeScannerView> weak = weak_from_this();
    // Set-up has no earlier orientation to keep, so face up (5), for example, becomes portrait.
    // updateVideoOritation leaves the old value instead.
    platform::DispatchQueue::main()->async([weak, orientation] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->previewOrientation_ = isInterfaceOrientation(orientation)
                                            ? orientation
                                            : KSQRCodeDeviceOrientationPortrait;
        }
    });
    if (!e.sessionAcceptsOutput) {
        reportFailure(KSQRCodeScannerConfigFailedCannotAddOutput, false);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // From here on updateScanningRect has an effect. A layout done earlier leaves the rect at
        // the whole picture until that method runs again.
        m_previewSession.hasMetadataOutput = true;
    }
    if (!e.outputOffersQRCode) {
        reportFailure(KSQRCodeScannerConfigFailedNoQRCodeType, false);
        return false;
    }
    std::lock_guard lock(mutex_);
    m_previewSession.metadataObjectTypes = {KSMetadataObjectTypeQRCode};
    m_previewSession.configured = true;
    return true;
}

// ---- scanning ----

void KSQRCodeScannerView::startScanning() {
    {
        std::lock_guard lock(mutex_);
        if (m_previewSession.configured && !m_previewSession.running) {
            std::weak_ptr<KSQRCodeScannerView> weak = weak_from_this();
            // The session starts later on another queue, so isScanning() may still be false when
            // startScanning returns.
            platform::DispatchQueue::global(platform::QueuePriority::High)->async([weak] {
                if (auto self = weak.lock()) {
                    std::lock_guard lock(self->mutex_);
                    self->m_previewSession.running = true;
                }
            });
        }
    }
    // Outside the lock, because this method takes mutex_ itself.
    resetIndicatorLayerAnimations();
    {
        std::lock_guard lock(mutex_);
        indicatorHidden_ = false;
    }
    setAllowHandleResult(true);
}

void KSQRCodeScannerView::stopScanning() {
    setAllowHandleResult(false);
    std::lock_guard lock(mutex_);
    indicatorAnimations_.clear();
    indicatorHidden_ = true;
    // The session stays configured, so startScanning can follow without another prepareScanning.
    m_previewSession.running = false;
}

bool KSQRCodeScannerView::isScanning() const {
    std::lock_guard lock(mutex_);
    return m_previewSession.running;
}

void KSQRCodeScannerView::captureOutputDidOutputMetadataObjects(
    const std::vector<KSQRCodeMetadataObject>& objects) {
    // Cleared here before the delivery and set again after it, so at most
    // one result is being delivered at a time.
    bool expected = true;
    // Testing and clearing are one atomic step: of two calls at the same moment one gets through,
    // and the other's objects are dropped, not kept for later.
    if (!_allowHandleResult.compare_exchange_strong(expected, false))
        return;
    // Only the last object counts, so a QR code followed by another type is passed over. The empty
    // test must come first, as back() needs an element. With nothing to deliver, the gate is
    // opened again here.
    if (objects.empty() || objects.back().type != KSMetadataObjectTypeQRCode) {
        setAllowHandleResult(true);
        return;
    }
    std::optional<std::string> text = objects.back().stringValue;
    std::weak_ptr<KSQRCodeScannerView> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak, text] {
        auto self = weak.lock();
        if (!self)
            return;
        // Stays true without a delegate, so scanning goes on. When the delegate sets it to false,
        // the gate stays shut until startScanning or setAllowHandleResult(true).
        bool continueScan = true;
        if (auto d = self->delegate())
            d->scannerViewDidFetchResultContinueScan(*self, text, &continueScan);
        if (continueScan)
            self->setAllowHandleResult(true);
    });
}

// ---- geometry ----

KSGRect KSQRCodeScannerView::cropBoxFrame() const {
    KSGRect area = bounds();
    // The delegate must not call cropBoxFrame or setFrame from its answer, as both lead back here
    // without end. With a top inset of 80 in a 320 x 480 view, a box of 200 lands at (60, 180).
    if (auto d = delegate()) {
        if (auto insets = d->contentInsetForScannerView(const_cast<KSQRCodeScannerView&>(*this))) {
            area.origin.x += insets->left;
            area.origin.y += insets->top;
            area.size.width = std::max(0.0, area.size.width - insets->left - insets->right);
            area.size.height = std::max(0.0, area.size.height - insets->top - insets->bottom);
        }
    }
    return centredSquare(area, m_cropBoxSize);
}

KSGRect KSQRCodeScannerView::rectOfInterest() const {
    KSGRect box = cropBoxFrame();
    KSGRect view = bounds();
    double width = view.size.width, height = view.size.height;
    // Sizes above zero are required before dividing. In a 320 x 480 view a box of 200 at (60, 140)
    // gives the origin (0.1875, 0.2917) and the size (0.625, 0.4167).
    if (width > 0 && height > 0 && width >= box.size.width && height >= box.size.height)
        return KSGRect{{box.origin.x / width, box.origin.y / height},
                       {box.size.width / width, box.size.height / height}};
    return KSGRect{{0, 0}, {1, 1}};
}

void KSQRCodeScannerView::updateScanningRect() {
    // Worked out before locking, since it takes mutex_ itself through bounds().
    KSGRect rect = rectOfInterest();
    std::lock_guard lock(mutex_);
    if (m_previewSession.hasMetadataOutput)
        m_previewSession.rectOfInterest = rect;
}

void KSQRCodeScannerView::updateVideoOritation() {
    int64_t orientation = deviceOrientation();
    // A device lying flat or in an unknown position keeps the last preview orientation.
    if (!isInterfaceOrientation(orientation))
        return;
    std::lock_guard lock(mutex_);
    previewOrientation_ = orientation;
}

void KSQRCodeScannerView::placeIndicator() {
    KSGRect box = cropBoxFrame();
    std::lock_guard lock(mutex_);
    // For a box centred at (160, 240), a line of 196 x 30 goes to (62, 225). The move animation
    // shifts it from this middle position.
    indicatorFrame_.origin = {KSGRectGetMidX(box) - indicatorFrame_.size.width / 2,
                              KSGRectGetMidY(box) - indicatorFrame_.size.height / 2};
}

void KSQRCodeScannerView::layoutSubviews() {
    KSGRect box = cropBoxFrame();
    KSGRect viewBounds = bounds();
    // setMaskView accepts null, in which case the rest is still laid out.
    if (auto mask = maskView()) {
        mask->setCropRect(box);
        mask->setFrame(viewBounds);
        mask->setNeedsDisplay();
    }
    {
        std::lock_guard lock(mutex_);
        previewFrame_ = viewBounds;
    }
    placeIndicator();
    updateScanningRect();
    updateVideoOritation();
}

void KSQRCodeScannerView::resetIndicatorLayerAnimations() {
    double side = m_cropBoxSize;
    KSQRCodeIndicatorAnimation flash;
    flash.key = kKSQRCodeCropFlashAnimationKey;
    flash.keyPath = "opacity";
    flash.fromValue = 0.9;
    flash.toValue = 0.1;
    KSQRCodeIndicatorAnimation move;
    move.key = kKSQRCodeCropMoveAnimationKey;
    move.keyPath = "transform.translation.y";
    // Half the line's height is 15, so its edge meets the box's edge at both ends: for a side of
    // 200 the shift runs from -85 to 85.
    move.fromValue = 15 - side / 2;
    move.toValue = side / 2 - 15;
    std::lock_guard lock(mutex_);
    // Replaces the whole list, so repeated starts do not pile up animations.
    indicatorAnimations_ = {flash, move};
}

// ---- what the model shows ----

bool KSQRCodeScannerView::isSessionConfigured() const {
    std::lock_guard lock(mutex_);
    return m_previewSession.configured;
}

std::optional<KSGRect> KSQRCodeScannerView::outputRectOfInterest() const {
    std::lock_guard lock(mutex_);
    // The stored rect has a default even without an output, so the flag decides whether there is
    // one to show.
    if (!m_previewSession.hasMetadataOutput)
        return std::nullopt;
    return m_previewSession.rectOfInterest;
}

std::vector<std::string> KSQRCodeScannerView::outputMetadataObjectTypes() const {
    std::lock_guard lock(mutex_);
    return m_previewSession.metadataObjectTypes;
}

int64_t KSQRCodeScannerView::previewOrientation() const {
    std::lock_guard lock(mutex_);
    return previewOrientation_;
}

KSGRect KSQRCodeScannerView::previewFrame() const {
    std::lock_guard lock(mutex_);
    return previewFrame_;
}

KSGRect KSQRCodeScannerView::indicatorFrame() const {
    std::lock_guard lock(mutex_);
    return indicatorFrame_;
}

bool KSQRCodeScannerView::isIndicatorHidden() const {
    std::lock_guard lock(mutex_);
    return indicatorHidden_;
}

// Returns a copy, which stays unchanged when stopScanning clears the list.
std::vector<KSQRCodeIndicatorAnimation> KSQRCodeScannerView::indicatorAnimations() const {
    std::lock_guard lock(mutex_);
    return indicatorAnimations_;
}
