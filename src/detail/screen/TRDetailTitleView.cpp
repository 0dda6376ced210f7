#include "detail/screen/TRDetailTitleView.h"

#include <algorithm>
#include <cmath>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {
constexpr double kTitleViewIconSide = 44;
constexpr double kTitleViewMargin = 10;
} // namespace

TRDetailTitleView::TRDetailTitleView()
    : iconView_(std::make_shared<platform::ImageView>()),
      titleLabel_(std::make_shared<platform::Label>()),
      subtitleLabel_(std::make_shared<platform::Label>()) {
    titleLabel_->setFont(platform::Font::boldSystemFont(17));
    subtitleLabel_->setFont(platform::Font::systemFont(13));
    subtitleLabel_->setTextColor(platform::Color::white(0.5));
    addSubview(iconView_);
    addSubview(titleLabel_);
    addSubview(subtitleLabel_);
}

void TRDetailTitleView::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    titleLabel_->setText(title_.value_or(""));
    setNeedsLayout();
}

void TRDetailTitleView::setSubtitle(std::optional<std::string> subtitle) {
    subtitle_ = std::move(subtitle);
    subtitleLabel_->setText(subtitle_.value_or(""));
    setNeedsLayout();
}

void TRDetailTitleView::setIconImage(std::shared_ptr<KSImage> image) {
    iconImage_ = std::move(image);
    iconView_->setImage(iconImage_);
    setNeedsLayout();
}

double TRDetailTitleView::bestHeightThatFitsWidth(double width) {
    (void)width;
    return kTitleViewIconSide + 2 * kTitleViewMargin;
}

void TRDetailTitleView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    editing_ = editing;
}

void TRDetailTitleView::layoutSubviews() {
    platform::View::layoutSubviews();
    auto b = bounds();
    double x = kTitleViewMargin;
    iconView_->setFrame({x, kTitleViewMargin, kTitleViewIconSide, kTitleViewIconSide});
    iconView_->setTransform(platform::affineTransformMakeRotation(iconRotate_));
    x += kTitleViewIconSide + kTitleViewMargin;
    double w = std::max(0.0, b.width - x - kTitleViewMargin);
    bool hasSubtitle = subtitle_ && !subtitle_->empty();
    double titleHeight = hasSubtitle ? 24 : kTitleViewIconSide;
    titleLabel_->setFrame({x, kTitleViewMargin, w, titleHeight});
    subtitleLabel_->setFrame({x, kTitleViewMargin + titleHeight, w, hasSubtitle ? 20.0 : 0.0});
}
