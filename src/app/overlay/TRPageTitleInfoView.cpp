/*
 * Shows a title above a description as one row, either of which may be absent. defaultInit builds
 * both labels and must run before the other methods, which use them unchecked. New texts go
 * through one setter that stores them, fills the labels and can report a changed height. The
 * height calculation and the layout measure the same labels and share the spacing, so they must
 * change together.
 */
#include "app/overlay/TRPageTitleInfoView.h"

#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

// Room kept under each text, and the text's offset inside it.
constexpr double kPageTitleStep = 8;
// Half of the step, so a text has 4 above it and 4 below.
constexpr double kPageTitleInset = 4;
constexpr double kPageTitleUnbounded = 1e7;

} // namespace

void TRPageTitleInfoView::defaultInit() {
    TRInfoView::defaultInit();
    platform::EdgeInsets insets = margin();
    insets.top = 4;
    insets.bottom = 4;
    setMargin(insets);
    setUserInteractionEnabled(true);

    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(scheme.hugeTextFont());
    titleLabel_->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    titleLabel_->setTextColor(scheme.commonTitleDarkColor());
    titleLabel_->setMinimumScaleFactor(0.5);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setTextAlignment(platform::TextAlignment::Left);
    addSubview(titleLabel_);

    descriptionLabel_ = std::make_shared<platform::Label>();
    descriptionLabel_->setFont(scheme.smallTextFont());
    descriptionLabel_->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    descriptionLabel_->setTextColor(scheme.commonTextDarkColor());
    descriptionLabel_->setTextAlignment(platform::TextAlignment::Left);
    // Any number of lines (the platform's −1 reads as no limit).
    descriptionLabel_->setNumberOfLines(0);
    addSubview(descriptionLabel_);
}

void TRPageTitleInfoView::setTitleDescriptionDetectHeightChange(
    const std::optional<std::string>& title, const std::optional<std::string>& description,
    bool detectHeightChange) {
    // Compared before the stored texts are overwritten, else nothing would differ. An absent text
    // and an empty string count as different here.
    bool changed = detectHeightChange && (title != title_ || description != description_);
    title_ = title;
    description_ = description;
    titleLabel_->setText(title.value_or(""));
    descriptionLabel_->setText(description.value_or(""));
    setNeedsLayout();
    // Comes last, so a height measured in response already uses the new texts.
    if (changed)
        handleHeightChange();
}

double TRPageTitleInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0)
        return 0;
    double title = KSUILabel::heightThatFitsWidth(*titleLabel_, width);
    double description = KSUILabel::heightThatFitsWidth(*descriptionLabel_, width);
    // A text that measures 0 adds no step either. Heights 40 and 20 give 48 + 28 = 76.
    return (title > 0 ? title + kPageTitleStep : 0) +
           (description > 0 ? description + kPageTitleStep : 0);
}

void TRPageTitleInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    const Rect B = bounds();
    Size title = KSUILabel::sizeThatFitsMaxSize(*titleLabel_, Size{B.width, kPageTitleUnbounded});
    titleLabel_->setFrame(Rect{0, B.y + kPageTitleInset, title.width, title.height});
    // With a title 40 high and B.y 0, top is 48 and a description 20 high runs from 52 to 72,
    // inside the 76 computed above.
    double top = title.height > 0 ? B.y + title.height + kPageTitleStep : B.y;
    Size description =
        KSUILabel::sizeThatFitsMaxSize(*descriptionLabel_, Size{B.width, kPageTitleUnbounded});
    descriptionLabel_->setFrame(
        Rect{0, top + kPageTitleInset, description.width, description.height});
}
