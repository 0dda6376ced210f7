#pragma once

#include <memory>
#include <optional>

#include "platform/KSError.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/info/TRInfoView.h"

// The row of a running map download that tells the last network error: a
// warning icon and the error's text. Made through viewWithID.
class TRDownloadErrorInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;

    // Margins top 16 and bottom 8.
    void defaultInit() override;
    // No error while nothing is shown hides the icon; an error with a text
    // shows it in the message format, one without clears the row.
    void setErrorDetectHeightChange(const std::optional<KSError>& error, bool detectHeightChange);

    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::Label>& descriptionLabel() const { return descriptionLabel_; }

    // 0 without text; else the icon's height or the text's plus 2.
    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRDownloadErrorInfoView"; }

private:
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::Label> descriptionLabel_;
};
