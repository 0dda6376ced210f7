/*
 * Keeps one centred, wrapping title label near the bottom of the basic header and recolours it for
 * the header's style. The constructor builds the label through initializeData, and setTitle and
 * the measuring members use it unchecked. Reported height and final frame both come from
 * fittedTitleSize, so their gaps must be changed together.
 */
#include "uikit/header/TRBasicHeaderView.h"

#include <algorithm>

#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

constexpr double kTRTitleHeaderUnlimited = 1e7;

} // namespace

TRTitleHeaderView::TRTitleHeaderView(const Rect& frame) : TRBasicHeaderView(frame) {
    TRTitleHeaderView::initializeData();
}

void TRTitleHeaderView::initializeData() {
    TRBasicHeaderView::initializeData();
    // A repeated call runs the base part again but keeps the label, so its text survives and no
    // second label is added.
    if (titleLabel_)
        return;
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(scheme.pageHeaderTitleFont());
    titleLabel_->setTextColor(scheme.pageHeaderTitleColor());
    titleLabel_->setMinimumScaleFactor(0.5);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setTextAlignment(platform::TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    // Painted like the box, so the text is drawn on an opaque ground.
    titleLabel_->setBackgroundColor(backgroundBox() ? backgroundBox()->backgroundColor()
                                                    : std::nullopt);
    addSubview(titleLabel_);
    // addSubview has just put the label on top, so the separator is raised again to stay above it.
    if (seperatorLine())
        bringSubviewToFront(seperatorLine().get());
    // applyTitleLook does nothing until the label exists, so the current style can only take
    // effect from here on.
    applyTitleLook(style());
}

void TRTitleHeaderView::setTitle(const std::string& title) {
    titleLabel_->setText(title);
    setNeedsLayout();
}

void TRTitleHeaderView::setStyle(int32_t style) {
    // The base goes first because applyTitleLook copies the box's colour and should read it after
    // the base has handled the style.
    TRBasicHeaderView::setStyle(style);
    applyTitleLook(style);
}

void TRTitleHeaderView::applyTitleLook(int32_t style) {
    if (!titleLabel_)
        return;
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    std::optional<platform::Color> box =
        backgroundBox() ? backgroundBox()->backgroundColor() : std::nullopt;
    switch (style) {
    case 1:
    case 2:
    case 3:
        titleLabel_->setBackgroundColor(box);
        titleLabel_->setTextColor(scheme.pageHeaderTitleColor());
        break;
    case 4:
        titleLabel_->setBackgroundColor(std::nullopt);
        titleLabel_->setTextColor(scheme.pageHeaderTitleColor());
        break;
    case 5:
        titleLabel_->setBackgroundColor(std::nullopt);
        titleLabel_->setTextColor(scheme.pageHeaderBlackTitleColor());
        break;
    case 6:
        titleLabel_->setBackgroundColor(box);
        titleLabel_->setTextColor(scheme.commonTextDarkColor());
        break;
    // An unlisted style leaves the label with the colours it already has.
    default:
        break;
    }
}

Size TRTitleHeaderView::fittedTitleSize(Size bound) const {
    double width = bound.width - 16 - contentPaddingLeft() - contentPaddingRight();
    return KSUILabel::sizeThatFitsMaxSize(*titleLabel_, Size{width, bound.height});
}

double TRTitleHeaderView::heightThatFitsBoundSize(Size size) {
    if (titleLabel_->text().empty())
        return 0;
    double height = fittedTitleSize(size).height;
    // A title 20 high with a shadow of 3 asks for 35; layoutSubviews then puts its top at 35 - 8 -
    // 3 - 20 = 4, the gap added here.
    return height > 0 ? height + 4 + 8 + shadowHeight() : 0;
}

bool TRTitleHeaderView::isVisible() const {
    return TRBasicHeaderView::isVisible() && !titleLabel_->text().empty();
}

void TRTitleHeaderView::layoutSubviews() {
    TRBasicHeaderView::layoutSubviews();
    // Only the width limits the text here. The frame is placed from the bottom edge up, so spare
    // height ends up above the title.
    Size size = fittedTitleSize(Size{bounds().width, kTRTitleHeaderUnlimited});
    titleLabel_->setFrame(Rect{(bounds().width - size.width) / 2,
                               bounds().height - 8 - shadowHeight() - size.height, size.width,
                               size.height});
}
