/*
 * Measures and lays out a title badge, a wrapping message and a close button with one routine, so
 * the height reported to a host and the frames set later come from the same numbers. The
 * constructor makes the subviews; later texts go into the existing labels, then the delegate is
 * told and a layout is requested.
 */
#include "app/measure/TREditingBannerView.h"

#include <algorithm>

#include "app/measure/TRBannerCloseButton.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/image/KSImageProcessExtension.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

// Stands for no height limit when the labels are measured, so only the width restricts them.
constexpr double kEditingUnbounded = 1e7;

Color editingGrey(double level) {
    return Color{level / 255, level / 255, level / 255, 1};
}

} // namespace

TREditingBannerView::TREditingBannerView(const Rect& frame, const std::string& title,
                                         const std::string& message)
    : platform::View(frame) {
    loadBasicSubViewsWithTitleMessage(title, message);
}

void TREditingBannerView::loadBasicSubViewsWithTitleMessage(const std::string& title,
                                                            const std::string& message) {
    // A small image is enough, as it is used as a resizeable one and gets its real size at layout.
    auto badge = KSImageProcess::imageOfRoundRectWithSizeRadiusColor(
        KSGSize{12, 12}, 4, Color{49.0 / 255, 185.0 / 255, 81.0 / 255, 1});
    titleLabelBG_ = KSUIImageView::initWithResizeableImage(badge);
    addSubview(titleLabelBG_);

    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setTextColor(Color::whiteColor());
    titleLabel_->setNumberOfLines(1);
    titleLabel_->setFont(platform::Font::systemFont(12));
    titleLabel_->setTextAlignment(platform::TextAlignment::Center);
    titleLabel_->setText(title);
    addSubview(titleLabel_);

    messageLabel_ = std::make_shared<platform::Label>();
    messageLabel_->setTextColor(editingGrey(120));
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setFont(platform::Font::systemFont(14));
    messageLabel_->setTextAlignment(platform::TextAlignment::Natural);
    messageLabel_->setText(message);
    addSubview(messageLabel_);

    closeButtonSeperator_ = std::make_shared<platform::View>();
    closeButtonSeperator_->setBackgroundColor(editingGrey(228));
    addSubview(closeButtonSeperator_);

    // The closure holds a bare pointer to the banner, so it must not run once the banner is gone.
    closeButton_ = TRBannerCloseButton(this, [this] { handleClickCloseButton(); });
    addSubview(closeButton_);
}

void TREditingBannerView::setTitleMessage(const std::string& title, const std::string& message) {
    titleLabel_->setText(title);
    messageLabel_->setText(message);
    // Comes after both texts are set, so a delegate that measures at once sees the new ones.
    handleContentSizeChange();
}

Size TREditingBannerView::contentSizeThatFits(Size size) {
    return Size{size.width,
                calculateHeightAndLayoutSubviewsForBounds(false, Rect{0, 0, size.width, 0})};
}

// The right 95 points belong to the separator and button, and text starts at x = 10. At W = 320
// the title may take 195 points and the message 211. A title 15 high and a message 34 high give h
// = 15 + 8 + 42 = 65 and a result of 75.
double TREditingBannerView::calculateHeightAndLayoutSubviewsForBounds(bool layout,
                                                                      const Rect& bounds) {
    const double W = bounds.width;
    // Too narrow for any text: the height is 0 and the frames stay as they were, even when layout
    // is asked for.
    if (W <= 20)
        return 0;
    const double r = W - 95;
    const double t = std::max(0.0, W - 105);
    Size title{0, 0};
    if (t > 20)
        title = KSUILabel::sizeThatFitsMaxSize(*titleLabel_, Size{t - 20, kEditingUnbounded});
    Size message =
        KSUILabel::sizeThatFitsMaxSize(*messageLabel_, Size{std::max(0.0, t - 4), kEditingUnbounded});
    // The title lies 6 below the top and its badge ends 2 below the title.
    double h = title.height + 6 + 2;
    if (message.height > 0)
        h += 4 + message.height + 4;
    // Leaves room for the 30-point button, from y = 4 to 34.
    h = std::max(h, 34.0);
    if (layout) {
        const double x0 = bounds.x;
        const double y0 = bounds.y;
        closeButtonSeperator_->setFrame(Rect{x0 + r + 10, y0 + 4, 1, h - 4});
        closeButton_->setFrame(Rect{x0 + r + 23, y0 + (h + 4) / 2 - 15, 60, 30});
        const Size badge{title.width + 20, title.height + 4};
        double titleY = 6;
        if (message.height > 0) {
            titleLabelBG_->setFrame(Rect{x0 + 10, y0 + 4, badge.width, badge.height});
        } else {
            // Alone, the badge is centred in the banner.
            double y = (h + 4 - title.height) / 2;
            titleLabelBG_->setFrame(Rect{x0 + 10, y0 + y - 2, badge.width, badge.height});
            titleY = y;
        }
        titleLabel_->setFrame(Rect{x0 + 20, y0 + titleY, title.width, title.height});
        messageLabel_->setFrame(
            Rect{x0 + 10, y0 + titleY + title.height + 6, message.width, message.height});
    }
    return h + 10;
}

void TREditingBannerView::layoutSubviews() {
    platform::View::layoutSubviews();
    calculateHeightAndLayoutSubviewsForBounds(true, bounds());
}

void TREditingBannerView::handleContentSizeChange() {
    // Told before the layout is requested, so a new size from the delegate is in place when the
    // subviews are laid out.
    if (delegate_)
        delegate_->editingBannerDidChangeContentSize(*this);
    setNeedsLayout();
}

void TREditingBannerView::handleClickCloseButton() {
    if (delegate_)
        delegate_->editingBannerDidClickCloseButton(*this);
}
