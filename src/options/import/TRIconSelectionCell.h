#pragma once

#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "uikit/cells/TRSimpleCell.h"

class KSImage;

// A row that shows the icon chosen for something at its right end, before
// the accessory. Main thread only.
class TRIconSelectionCell : public TRSimpleCell {
public:
    static constexpr double kIconSide = 30;

    TRIconSelectionCell(platform::TableViewCellStyle style, std::string reuseIdentifier);

    void setIcon(const std::shared_ptr<KSImage>& icon);
    const std::shared_ptr<platform::ImageView>& iconView() const { return iconView_; }

    void layoutSubviews() override;
    std::string className() const override { return "TRIconSelectionCell"; }

private:
    std::shared_ptr<platform::ImageView> iconView_;
};
