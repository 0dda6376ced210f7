#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Color.h"
#include "ui/Label.h"
#include "uikit/info/TRInfoView.h"

// A plain-text description of up to five lines. Made through viewWithID.
class TRItemDescriptionInfoView : public TRInfoView {
public:
    static constexpr int64_t kMaximumLines = 5;

    using TRInfoView::TRInfoView;

    // Margins top 4 and bottom 4; the label.
    void defaultInit() override;
    // With the flag, a change from or to a text reports the height change,
    // unless the very text shown is set again.
    void setDescriptionTextDetectHeightChange(const std::optional<std::string>& text,
                                              bool detectHeightChange);
    bool hasDescriptionText() const;
    const std::shared_ptr<platform::Label>& descriptionLabel() const { return descriptionLabel_; }

    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRItemDescriptionInfoView"; }

private:
    std::shared_ptr<platform::Label> descriptionLabel_;
};

// A thin coloured line between other rows. Made through viewWithID.
class TRSeperatorInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;

    // 1 point high, margins top 2 and bottom 2, the scheme's separator
    // colour.
    void defaultInit() override;
    double seperatorHeight() const { return seperatorHeight_; }
    void setSeperatorHeight(double height) { seperatorHeight_ = height; }
    const platform::Color& seperatorColor() const { return seperatorColor_; }
    // Also the view's background.
    void setSeperatorColor(const platform::Color& color);

    double heightThatFitsRowWidth(double width) override;
    std::string className() const override { return "TRSeperatorInfoView"; }

private:
    double seperatorHeight_ = 1;
    platform::Color seperatorColor_;
};
