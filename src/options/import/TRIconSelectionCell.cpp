/*
 * Fits a 30-point icon at the right end of a simple cell and shortens the title so that the two
 * don't overlap.
 */
#include "options/import/TRIconSelectionCell.h"

#include "foundation/image/KSImage.h"

TRIconSelectionCell::TRIconSelectionCell(platform::TableViewCellStyle style,
                                         std::string reuseIdentifier)
    : TRSimpleCell(style, std::move(reuseIdentifier)) {
    iconView_ = std::make_shared<platform::ImageView>(platform::Rect{0, 0, kIconSide, kIconSide});
    iconView_->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    contentView()->addSubview(iconView_);
}

void TRIconSelectionCell::setIcon(const std::shared_ptr<KSImage>& icon) {
    iconView_->setImage(icon);
    setNeedsLayout();
}

void TRIconSelectionCell::layoutSubviews() {
    TRSimpleCell::layoutSubviews();
    const platform::Rect bounds = contentView()->bounds();
    iconView_->setFrame(platform::Rect{bounds.width - kIconSide - 8,
                                       (bounds.height - kIconSide) / 2, kIconSide, kIconSide});
    // The title keeps clear of the icon.
    if (auto* label = textLabel()) {
        platform::Rect frame = label->frame();
        // The 16 is the icon's 8-point right margin plus an 8-point gap. With bounds 320 wide and
        // a title at x 16, the limit is 320 - 30 - 16 - 16 = 258. In a very narrow cell the limit
        // is not positive and the title is left alone.
        const double limit = bounds.width - kIconSide - 16 - frame.x;
        if (frame.width > limit && limit > 0) {
            frame.width = limit;
            label->setFrame(frame);
        }
    }
}
