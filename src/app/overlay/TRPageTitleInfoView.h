#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/Label.h"
#include "uikit/info/TRInfoView.h"

// The large title and the description heading the map-download and the
// screenshot pages of the on-map overlay. Made through viewWithID.
class TRPageTitleInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;

    void defaultInit() override;
    // Reports a height change when a text is another one than shown (none
    // against none is no change).
    void setTitleDescriptionDetectHeightChange(const std::optional<std::string>& title,
                                               const std::optional<std::string>& description,
                                               bool detectHeightChange);

    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& descriptionLabel() const { return descriptionLabel_; }

    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRPageTitleInfoView"; }

private:
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> descriptionLabel_;
    std::optional<std::string> title_;
    std::optional<std::string> description_;
};
