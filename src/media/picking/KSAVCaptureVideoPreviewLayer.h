#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/image/KSImage.h"
#include "platform/Dispatch.h"
#include "ui/View.h"

class KSAVCaptureVideoPreviewLayer;

class KSAVCaptureVideoPreviewLayerDelegate {
public:
    virtual ~KSAVCaptureVideoPreviewLayerDelegate() = default;
    // Asked for every frame, on the frame queue.
    virtual bool captureVideoPreviewLayerNeedGetImage(KSAVCaptureVideoPreviewLayer& layer) = 0;
    virtual void captureVideoPreviewLayerDidGetImage(KSAVCaptureVideoPreviewLayer& layer,
                                                     const std::shared_ptr<KSImage>& image) = 0;
};

// One 32-bit BGRA pixel buffer (the first byte of each little-endian word
// is blue, the last one skipped).
struct KSCaptureBGRAFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerRow = 0;
    std::vector<uint8_t> bytes;
};

// The video capture device behind the preview. This machine has none (a
// V4L2 device is not built), so there is no source unless a test installs
// one; the source then feeds frames with deliver() on any thread.
class KSCaptureFrameSource {
public:
    using Sink = std::function<void(const KSCaptureBGRAFrame& frame)>;
    virtual ~KSCaptureFrameSource() = default;
    virtual bool hasTorch() const { return false; }
    virtual bool torchIsOn() const { return false; }
    virtual void setTorch(bool on) { (void)on; }
    virtual void start(Sink sink) = 0;
    virtual void stop() = 0;
};

// The live camera preview, which hands single frames to its delegate when
// the delegate asks for them. Frames arrive on the layer's own serial queue
// ("com.kesora.AVCaptureVideoPreview"); running, start and stop are
// serialised by the layer's lock.
class KSAVCaptureVideoPreviewLayer : public platform::View {
public:
    static constexpr const char* kFrameQueueLabel = "com.kesora.AVCaptureVideoPreview";

    static bool support();
    static bool hasTorch();
    static void setTorch(bool on);
    static bool torchIsOn();
    // Nil without a device (logged).
    static std::shared_ptr<KSAVCaptureVideoPreviewLayer> layer();
    static void setFrameSourceForTesting(std::shared_ptr<KSCaptureFrameSource> source);

    explicit KSAVCaptureVideoPreviewLayer(std::shared_ptr<KSCaptureFrameSource> source);
    ~KSAVCaptureVideoPreviewLayer() override;

    std::shared_ptr<KSAVCaptureVideoPreviewLayerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<KSAVCaptureVideoPreviewLayerDelegate>& d) {
        delegate_ = d;
    }
    const std::shared_ptr<platform::DispatchQueue>& frameQueue() const { return queue_; }

    bool running();
    void startRunning();
    void stopRunning();

    // The frame as an image (8 bits a component, device RGB, opaque).
    static std::shared_ptr<KSImage> imageOfFrame(const KSCaptureBGRAFrame& frame);
    std::string className() const override { return "KSAVCaptureVideoPreviewLayer"; }

private:
    void handleFrame(const KSCaptureBGRAFrame& frame);

    std::shared_ptr<KSCaptureFrameSource> source_;
    std::weak_ptr<KSAVCaptureVideoPreviewLayerDelegate> delegate_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    std::mutex lock_;
    bool running_ = false;
};
