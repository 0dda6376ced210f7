#pragma once

#include <memory>

#include "foundation/qr/KSQRCodeScannerView.h"
#include "ui/View.h"

// Shows the headless QR scanner model in the view tree: the camera's
// picture (black here: there is no camera), the darkened mask around the
// scanning box and the scanning line. The model follows the view's frame.
class TRQRCodeScannerHostView : public platform::View {
public:
    TRQRCodeScannerHostView(const platform::Rect& frame, double cropBoxSize);

    const std::shared_ptr<KSQRCodeScannerView>& scanner() const { return scanner_; }
    // The scanning box in this view's coordinates.
    platform::Rect cropBoxFrame() const;

    void layoutSubviews() override;
    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "TRQRCodeScannerHostView"; }

private:
    std::shared_ptr<KSQRCodeScannerView> scanner_;
};
