/*
 * Two kinds of info row: one shows a text in a label, the other is a plain coloured line. Both set
 * themselves up in defaultInit, after the base class has done so, and report the height they need
 * for a given row width. The text row uses its label without a check, so defaultInit has to run
 * before its other methods.
 */
#include "uikit/info/TRDescriptionInfoViews.h"

#include <limits>

#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

// ---- TRItemDescriptionInfoView

void TRItemDescriptionInfoView::defaultInit() {
    TRInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 4;
    insets.bottom = 4;
    setMargin(insets);
    // A repeated call resets the margins but keeps the existing label, so no second one is added.
    if (descriptionLabel_)
        return;
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    descriptionLabel_ = std::make_shared<platform::Label>();
    descriptionLabel_->setFont(scheme.smallTextFont());
    descriptionLabel_->setTextColor(scheme.commonTextDarkColor());
    descriptionLabel_->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    descriptionLabel_->setTextAlignment(platform::TextAlignment::Left);
    descriptionLabel_->setNumberOfLines(kMaximumLines);
    addSubview(descriptionLabel_);
}

void TRItemDescriptionInfoView::setDescriptionTextDetectHeightChange(
    const std::optional<std::string>& text, bool detectHeightChange) {
    // Copied before the label changes, as the comparison below needs the former text. The label is
    // updated before the delegate hears of it, so a delegate that measures the row at once gets
    // the new height.
    const std::string old = descriptionLabel_->text();
    bool hadText = !old.empty();
    descriptionLabel_->setText(text.value_or(""));
    setNeedsLayout();
    bool hasText = text && !text->empty();
    // A string is a value here: the same text again is the same object.
    if (detectHeightChange && (hasText || hadText) && text.value_or("") != old)
        handleHeightChange();
}

bool TRItemDescriptionInfoView::hasDescriptionText() const {
    return !descriptionLabel_->text().empty();
}

double TRItemDescriptionInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0 || !hasDescriptionText())
        return 0;
    // The height is left unbounded so that the width alone limits the measurement here.
    return KSUILabel::sizeThatFitsMaxSize(*descriptionLabel_,
                                          platform::Size{width, std::numeric_limits<double>::max()})
        .height;
}

void TRItemDescriptionInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    if (!hasDescriptionText())
        return;
    // The same measurement as in heightThatFitsRowWidth, so at equal widths the label's height
    // matches the height reported.
    platform::Size size = KSUILabel::sizeThatFitsMaxSize(
        *descriptionLabel_, platform::Size{bounds().width, std::numeric_limits<double>::max()});
    descriptionLabel_->setFrame(platform::Rect{0, 0, size.width, size.height});
}

// ---- TRSeperatorInfoView

void TRSeperatorInfoView::defaultInit() {
    TRInfoView::defaultInit();
    seperatorHeight_ = 1;
    platform::EdgeInsets insets = margin();
    insets.top = 2;
    insets.bottom = 2;
    setMargin(insets);
    // Colour and background are set directly, because setSeperatorColor returns early on an equal
    // colour and could leave the background unset.
    seperatorColor_ = TRUIResourceManager::currentScheme().commonSeperatorLineColor();
    setBackgroundColor(seperatorColor_);
}

void TRSeperatorInfoView::setSeperatorColor(const platform::Color& color) {
    if (color == seperatorColor_)
        return;
    seperatorColor_ = color;
    setBackgroundColor(color);
}

double TRSeperatorInfoView::heightThatFitsRowWidth(double width) {
    return width <= 0 ? 0 : seperatorHeight_;
}
