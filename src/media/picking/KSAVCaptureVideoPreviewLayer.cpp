/*
 * Passes camera frames from one process-wide source to a delegate as images. layer() makes a
 * preview only while a source is installed; startRunning then hands the source a sink that copies
 * each frame onto the layer's serial queue, where handleFrame asks the delegate before converting
 * anything. The source pointer has a global lock, and the running flag has a lock in each layer.
 */
#include "media/picking/KSAVCaptureVideoPreviewLayer.h"

#include "foundation/log/KSFileLog.h"

namespace {

std::mutex& previewSourceLock() {
    // Allocated once and never freed, like the source below, so both can still be used while other
    // statics are being destroyed at exit.
    static auto* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<KSCaptureFrameSource>& previewSource() {
    static auto* source = new std::shared_ptr<KSCaptureFrameSource>;
    return *source;
}

// Returns a copy taken under the lock, so the caller's source stays alive even if another one is
// installed meanwhile.
std::shared_ptr<KSCaptureFrameSource> previewCurrentSource() {
    std::lock_guard<std::mutex> guard(previewSourceLock());
    return previewSource();
}

} // namespace

bool KSAVCaptureVideoPreviewLayer::support() {
    return previewCurrentSource() != nullptr;
}

bool KSAVCaptureVideoPreviewLayer::hasTorch() {
    auto source = previewCurrentSource();
    return source && source->hasTorch();
}

void KSAVCaptureVideoPreviewLayer::setTorch(bool on) {
    auto source = previewCurrentSource();
    if (source && source->hasTorch())
        source->setTorch(on);
}

bool KSAVCaptureVideoPreviewLayer::torchIsOn() {
    auto source = previewCurrentSource();
    return source && source->torchIsOn();
}

void KSAVCaptureVideoPreviewLayer::setFrameSourceForTesting(
    std::shared_ptr<KSCaptureFrameSource> source) {
    std::lock_guard<std::mutex> guard(previewSourceLock());
    previewSource() = std::move(source);
}

std::shared_ptr<KSAVCaptureVideoPreviewLayer> KSAVCaptureVideoPreviewLayer::layer() {
    auto source = previewCurrentSource();
    if (!source) {
        KSLog("Can not prepare camera with error: %@", std::string("no video capture device"));
        return nullptr;
    }
    return std::make_shared<KSAVCaptureVideoPreviewLayer>(std::move(source));
}

KSAVCaptureVideoPreviewLayer::KSAVCaptureVideoPreviewLayer(
    std::shared_ptr<KSCaptureFrameSource> source)
    : source_(std::move(source)), queue_(platform::DispatchQueue::createSerial(kFrameQueueLabel)) {
    setClipsToBounds(true);
}

KSAVCaptureVideoPreviewLayer::~KSAVCaptureVideoPreviewLayer() {
    stopRunning();
}

bool KSAVCaptureVideoPreviewLayer::running() {
    std::lock_guard<std::mutex> guard(lock_);
    return running_;
}

void KSAVCaptureVideoPreviewLayer::startRunning() {
    std::lock_guard<std::mutex> guard(lock_);
    if (running_ || !source_)
        return;
    running_ = true;
    // The layer holds the source and the source may keep the sink, so a strong pointer here could
    // form a cycle.
    std::weak_ptr<KSAVCaptureVideoPreviewLayer> weak =
        std::static_pointer_cast<KSAVCaptureVideoPreviewLayer>(sharedResponder());
    // The sink holds the queue itself, so a frame that arrives after the layer has gone still has
    // a valid queue and is then dropped.
    auto queue = queue_;
    source_->start([weak, queue](const KSCaptureBGRAFrame& frame) {
        // Frames go through the layer's own queue, in order.
        queue->async([weak, frame] {
            if (auto self = weak.lock())
                self->handleFrame(frame);
        });
    });
}

void KSAVCaptureVideoPreviewLayer::stopRunning() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_)
        return;
    running_ = false;
    if (source_)
        source_->stop();
}

// running() is tested again because frames queued before stopRunning can still arrive after it. It
// releases the lock before the delegate is called, so the delegate may stop the layer from its
// callback.
void KSAVCaptureVideoPreviewLayer::handleFrame(const KSCaptureBGRAFrame& frame) {
    auto d = delegate();
    if (!d || !running() || !d->captureVideoPreviewLayerNeedGetImage(*this))
        return;
    if (auto image = imageOfFrame(frame))
        d->captureVideoPreviewLayerDidGetImage(*this, image);
}

std::shared_ptr<KSImage>
KSAVCaptureVideoPreviewLayer::imageOfFrame(const KSCaptureBGRAFrame& frame) {
    // Rows may be padded: a frame 100 wide needs at least 400 bytes a row, and with 448 the last
    // 48 are skipped. A buffer too short for its stated rows gives null.
    if (frame.width == 0 || frame.height == 0 || frame.bytesPerRow < frame.width * 4 ||
        frame.bytes.size() < size_t(frame.bytesPerRow) * frame.height)
        return nullptr;
    std::vector<uint8_t> rgba(size_t(frame.width) * frame.height * 4);
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* s = &frame.bytes[size_t(y) * frame.bytesPerRow + size_t(x) * 4];
            uint8_t* d = &rgba[(size_t(y) * frame.width + x) * 4];
            // Swaps blue and red: the bytes 10, 20, 30, x become 30, 20, 10, 255.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
    return std::make_shared<KSImage>(frame.width, frame.height, std::move(rgba));
}
