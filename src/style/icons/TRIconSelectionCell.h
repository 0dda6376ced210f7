#pragma once

#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "uikit/cells/TRSimpleCell.h"

class KSImage;

// A row offering an icon to change (the default icon of imported
// placemarks, the settings' default placemark icon): the chosen icon stands
// at the right end of the content, before the accessory, and the title and
// its explanation end before it. The one class of its name in the program:
// every screen with such a row uses it. Main thread only.
class TRIconSelectionCell : public TRSimpleCell {
public:
    static constexpr double kIconSide = 30;
    // From the icon to the content's right edge.
    static constexpr double kIconRightInset = 10;
    // From the end of the texts to the icon.
    static constexpr double kTextGap = 8;

    TRIconSelectionCell(platform::TableViewCellStyle style, std::string reuseIdentifier);

    std::shared_ptr<KSImage> icon() const;
    void setIcon(const std::shared_ptr<KSImage>& icon);
    const std::shared_ptr<platform::ImageView>& iconView() const { return iconView_; }

    void layoutSubviews() override;
    std::string className() const override;

private:
    void placeIconBesideTexts();

    std::shared_ptr<platform::ImageView> iconView_;
};
