/*
 * Draws an icon at the right end of a row's content area and places it anew on each layout pass.
 */
#include "settings/TRIconCells.h"

#include "ui/TableViewCell.h"

TRIconValueCell::TRIconValueCell(const std::string& reuseIdentifier)
    : TRSimpleCell(platform::TableViewCellStyle::Value1, reuseIdentifier),
      valueIcon_(
          std::make_shared<platform::ImageView>(platform::Rect{0, 0, kIconSide, kIconSide})) {
    valueIcon_->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    contentView()->addSubview(valueIcon_);
}

void TRIconValueCell::setValueIcon(const std::shared_ptr<KSImage>& icon) {
    valueIcon_->setImage(icon);
    setNeedsLayout();
}

void TRIconValueCell::layoutSubviews() {
    TRSimpleCell::layoutSubviews();
    const platform::Rect content = contentView()->bounds();
    // Keeps 8 from the right edge and centres the icon: in a 300 by 50 content area it starts at x
    // 262, y 10.
    valueIcon_->setFrame(platform::Rect{content.width - kIconSide - 8,
                                        (content.height - kIconSide) / 2, kIconSide, kIconSide});
}
