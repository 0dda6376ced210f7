#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/view/KSMediaPresentView.h"
#include "ui/GestureRecognizer.h"
#include "ui/Label.h"

// A label whose text casts a hard black shadow, readable over any photo.
class TRMediaPresentShadowLabel : public platform::Label {
public:
    using platform::Label::Label;
    void drawTextInRect(const platform::Rect& rect) override;
    std::string className() const override { return "TRMediaPresentShadowLabel"; }
};

// A page of the presentation screen: the zoomable photo or video with two
// captions under it, the camera's shooting parameters on the left and the
// date on the right. The captions live in the page scroller beside the
// page (so they do not zoom with the photo) and follow its frame.
class TRMediaPresentView : public KSMediaPresentView {
public:
    static constexpr double kLabelInset = 20;
    static constexpr double kLabelHeight = 20;
    static constexpr double kWideLabelWidth = 200;
    static constexpr double kNarrowLabelWidth = 140;
    static constexpr double kWideScreenWidth = 440;

    TRMediaPresentView(const platform::Rect& frame,
                       const std::shared_ptr<KSMediaPresentViewController>& controller,
                       int32_t style);

    const std::shared_ptr<platform::Label>& photoInfoLabel() const { return photoInfoLabel_; }
    const std::shared_ptr<platform::Label>& timestampLabel() const { return timestampLabel_; }
    uint8_t exifLoadingTag() const { return exifTag_; }

    // Another item also reloads the captions.
    void setMedia(const std::shared_ptr<KSMediaItem>& media);
    void startReloadExifnformation();
    // The device screen is wider than 440 points: long captions.
    static bool widthScreenLayout();

    void prepareForReuse() override;
    void willMoveToSuperview(platform::View* superview) override;
    void didMoveToSuperview() override;
    void layoutSubviews() override;
    void frameDidChange(const platform::Rect& oldFrame) override;
    std::string className() const override { return "TRMediaPresentView"; }

private:
    void layoutLabels();
    std::shared_ptr<platform::Label> makeLabel(platform::TextAlignment alignment);

    // Lets an unzoomed photo leave sideways swipes to the page scroller.
    std::shared_ptr<platform::GestureRecognizerDelegate> zoomPanDelegate_;
    std::shared_ptr<platform::Label> photoInfoLabel_;
    std::shared_ptr<platform::Label> timestampLabel_;
    uint8_t exifTag_ = 0;
};
