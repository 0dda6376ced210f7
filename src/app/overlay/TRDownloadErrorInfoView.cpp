/*
 * Shows a warning icon beside a wrapped error text and takes no height while there is no text. The
 * label's text decides whether the row shows: setErrorDetectHeightChange writes it, and
 * heightThatFitsRowWidth reads it back. defaultInit has to run first, since the other methods use
 * both subviews without a null check.
 */
#include "app/overlay/TRDownloadErrorInfoView.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

// Room between the icon and the text, and the text's drop below the top.
constexpr double kDownloadErrorGap = 8;
constexpr double kDownloadErrorTextDrop = 2;
// Stands for no limit on the height when the text is measured, so the width alone makes it wrap.
constexpr double kDownloadErrorUnbounded = 1e7;

} // namespace

void TRDownloadErrorInfoView::defaultInit() {
    TRInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 16;
    insets.bottom = 8;
    setMargin(insets);

    imageView_ = std::make_shared<platform::ImageView>(KSImageNamed("onmap_panel_warning"));
    imageView_->setContentMode(platform::ViewContentMode::Center);
    addSubview(imageView_);

    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    descriptionLabel_ = std::make_shared<platform::Label>();
    descriptionLabel_->setFont(scheme.smallTextFont());
    descriptionLabel_->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    descriptionLabel_->setTextColor(scheme.commonTextErrorColor());
    // A long message wraps over at most six lines.
    descriptionLabel_->setNumberOfLines(6);
    descriptionLabel_->setLineBreakMode(platform::LineBreakMode::WordWrap);
    descriptionLabel_->setTextAlignment(platform::TextAlignment::Left);
    addSubview(descriptionLabel_);
}

// An error whose description is empty counts as no error and clears the row. With detection, each
// call that gets past the early return reports a change, without comparing heights first.
void TRDownloadErrorInfoView::setErrorDetectHeightChange(const std::optional<KSError>& error,
                                                         bool detectHeightChange) {
    // Nothing is shown and nothing is to be shown, so layout and report are skipped. The icon
    // still has to be hidden here, because defaultInit leaves it visible beside an empty label.
    if (!error && descriptionLabel_->text().empty()) {
        imageView_->setHidden(true);
        return;
    }
    const std::string text = error ? error->localizedDescription() : std::string();
    if (!text.empty()) {
        imageView_->setHidden(false);
        descriptionLabel_->setText(
            KSFormat(platform::Bundle::main()->localizedStringForKeyValueTable(
                         "DownloadMap_Downloading_Error_Message_Fmt", std::nullopt),
                     text));
    } else {
        descriptionLabel_->setText("");
        imageView_->setHidden(true);
    }
    // The text is in place before the report, so a measurement made in answer to it sees the new
    // state.
    setNeedsLayout();
    if (detectHeightChange)
        handleHeightChange();
}

// Empty text gives 0 even though the image view keeps its image, so the icon alone never holds the
// row open.
double TRDownloadErrorInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0 || descriptionLabel_->text().empty())
        return 0;
    auto icon = imageView_->image();
    const double iconWidth = icon ? icon->width() : 0;
    const double iconHeight = iconWidth > 0 ? icon->height() : 0;
    const double textWidth = iconWidth > 0 ? width - (iconWidth + kDownloadErrorGap) : width;
    const double text = KSUILabel::heightThatFitsWidth(*descriptionLabel_, std::max(textWidth, 0.0));
    // The text starts 2 below the top, so the drop counts towards its height: an icon 24 high
    // beside text 17 high gives 24, beside text 34 high it gives 36.
    return std::max(iconHeight, text + kDownloadErrorTextDrop);
}

void TRDownloadErrorInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    const Rect B = bounds();
    auto icon = imageView_->image();
    const double iconWidth = icon ? icon->width() : 0;
    imageView_->setFrame(Rect{B.x, B.y, iconWidth, icon ? icon->height() : 0});
    const double x = B.x + iconWidth + kDownloadErrorGap;
    const double room = std::max(B.x + B.width - kDownloadErrorGap - x, 0.0);
    Size text = KSUILabel::sizeThatFitsMaxSize(*descriptionLabel_, Size{room, kDownloadErrorUnbounded});
    descriptionLabel_->setFrame(Rect{x, B.y + kDownloadErrorTextDrop, std::min(text.width, room),
                                     text.height});
}
