#pragma once

#include <memory>
#include <optional>

#include "ui/View.h"

class TRCommonMaskView;

class TRCommonMaskViewDelegate {
public:
    virtual ~TRCommonMaskViewDelegate() = default;
    virtual void maskViewDidTapped(TRCommonMaskView& view) = 0;
};

// The dimming mask over a screen's content while a left panel is open; a
// tap closes the panel, but only once the panel has finished sliding
// (readyForTap). Main thread only.
class TRCommonMaskView : public platform::View {
public:
    // A colour becomes the background; without one a dark blur fills it.
    TRCommonMaskView(const std::optional<platform::Color>& color,
                     const std::shared_ptr<TRCommonMaskViewDelegate>& delegate);

    std::shared_ptr<TRCommonMaskViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRCommonMaskViewDelegate>& d) { delegate_ = d; }
    bool readyForTap() const { return readyForTap_; }
    void setReadyForTap(bool ready) { readyForTap_ = ready; }

    void handleTap(platform::GestureRecognizer& recognizer);
    void layoutSubviews() override;
    std::string className() const override { return "TRCommonMaskView"; }

private:
    std::weak_ptr<TRCommonMaskViewDelegate> delegate_;
    bool readyForTap_ = false;
};
