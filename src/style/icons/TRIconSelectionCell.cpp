#include "style/icons/TRIconSelectionCell.h"

#include <algorithm>

#include "foundation/image/KSImage.h"
#include "ui/Label.h"

TRIconSelectionCell::TRIconSelectionCell(platform::TableViewCellStyle style,
                                         std::string reuseIdentifier)
    : TRSimpleCell(style, std::move(reuseIdentifier)) {
    iconView_ = std::make_shared<platform::ImageView>(platform::Rect{0, 0, kIconSide, kIconSide});
    iconView_->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    // Should a pass ever leave the cell's own layout out, a content view
    // that changes its size still keeps the icon at its right end.
    iconView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                                   platform::ViewAutoresizingFlexibleTopMargin |
                                   platform::ViewAutoresizingFlexibleBottomMargin);
    contentView()->addSubview(iconView_);
    placeIconBesideTexts();
}

std::string TRIconSelectionCell::className() const {
    return "TRIconSelectionCell";
}

std::shared_ptr<KSImage> TRIconSelectionCell::icon() const {
    return iconView_->image();
}

void TRIconSelectionCell::setIcon(const std::shared_ptr<KSImage>& icon) {
    iconView_->setImage(icon);
    // Placed at once as well: a row filled again after the table has laid
    // it out shows its icon at the right end from the first frame on.
    placeIconBesideTexts();
    setNeedsLayout();
}

void TRIconSelectionCell::layoutSubviews() {
    TRSimpleCell::layoutSubviews();
    placeIconBesideTexts();
}

void TRIconSelectionCell::placeIconBesideTexts() {
    const platform::Rect bounds = contentView()->bounds();
    const double iconX = std::max(0.0, bounds.width - kIconRightInset - kIconSide);
    iconView_->setFrame(
        platform::Rect{iconX, (bounds.height - kIconSide) / 2, kIconSide, kIconSide});
    // The title and its explanation end before the icon, never under it.
    for (platform::Label* label : {textLabel(), detailTextLabel()}) {
        if (!label)
            continue;
        platform::Rect frame = label->frame();
        const double end = iconX - kTextGap;
        if (frame.x + frame.width > end) {
            frame.width = std::max(0.0, end - frame.x);
            label->setFrame(frame);
        }
    }
}
