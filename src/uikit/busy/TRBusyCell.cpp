/*
 * Shows a label and, once a style has been set, a spinner, the two centred together as one group.
 * The setters change the content and ask for layout; layoutSubviews then measures and works out
 * the centres. The label exists from construction on while the spinner is made on demand, so
 * layout has a case for both, for the spinner alone and for the label alone.
 */
#include "uikit/busy/TRBusyCell.h"

#include <algorithm>

namespace {
constexpr double kTRBusyCellGap = 5;
}

TRBusyCell::TRBusyCell(const std::string& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    infomationLabel_ = std::make_shared<platform::Label>();
    contentView()->addSubview(infomationLabel_);
}

void TRBusyCell::setInfomationText(const std::string& text) {
    infomationLabel_->setText(text);
    setNeedsLayout();
}

void TRBusyCell::setBusyIndicatorStyleColor(platform::ActivityIndicatorViewStyle style,
                                            const std::optional<platform::Color>& color) {
    if (!busyIndicator_) {
        busyIndicator_ = std::make_shared<platform::ActivityIndicatorView>(style);
        if (color)
            busyIndicator_->setColor(color);
        contentView()->addSubview(busyIndicator_);
        busyIndicator_->startAnimating();
    } else {
        if (busyIndicator_->activityIndicatorViewStyle() != style)
            busyIndicator_->setActivityIndicatorViewStyle(style);
        if (color)
            busyIndicator_->setColor(color);
    }
    // A new style can change the spinner's size, on which the centring depends.
    setNeedsLayout();
}

void TRBusyCell::layoutSubviews() {
    platform::TableViewCell::layoutSubviews();
    const platform::Rect b = contentView()->bounds();
    const platform::Size textSize =
        infomationLabel_->sizeThatFits(platform::Size{b.width, b.height});
    // The label needs its size first: the centring below reads the width from its bounds.
    infomationLabel_->setFrame(
        platform::Rect{0, 0, std::min(textSize.width, b.width), textSize.height});
    const double midY = b.height / 2;
    const bool hasText = !infomationLabel_->text().empty();
    if (busyIndicator_ && hasText) {
        const double textWidth = infomationLabel_->bounds().width;
        const double spinnerWidth = busyIndicator_->bounds().width;
        // With a width of 320, text of 100 and a spinner of 20, the centres are 107.5 and 172.5.
        // The spinner covers 97.5 to 117.5 and the label 122.5 to 222.5: a gap of 5, and a group
        // centred on 160.
        busyIndicator_->setCenter(
            platform::Point{(b.width - textWidth - kTRBusyCellGap) / 2, midY});
        infomationLabel_->setCenter(
            platform::Point{(b.width + kTRBusyCellGap + spinnerWidth) / 2, midY});
    } else if (busyIndicator_) {
        busyIndicator_->setCenter(platform::Point{b.width / 2, midY});
    } else {
        infomationLabel_->setCenter(platform::Point{b.width / 2, midY});
    }
}
