#pragma once

#include <memory>
#include <string>

#include "foundation/image/KSImage.h"
#include "ui/ImageView.h"
#include "uikit/cells/TRSimpleCell.h"

// A row whose value is an icon: the title on the left, the icon where a
// value text would stand, before the accessory.
class TRIconValueCell : public TRSimpleCell {
public:
    static constexpr double kIconSide = 30;

    explicit TRIconValueCell(const std::string& reuseIdentifier);

    void setValueIcon(const std::shared_ptr<KSImage>& icon);
    const std::shared_ptr<platform::ImageView>& valueIconView() const { return valueIcon_; }

    void layoutSubviews() override;
    std::string className() const override { return "TRIconValueCell"; }

private:
    std::shared_ptr<platform::ImageView> valueIcon_;
};
