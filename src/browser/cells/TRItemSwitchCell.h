#pragma once

#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "uikit/cells/TRSwitchCell.h"

class TRItem;

// An item row whose accessory is a switch, with the link and feature-class
// marks of item rows. The icon is read at once (lists of switches are
// short). Main thread only.
class TRItemSwitchCell : public TRSwitchCell {
public:
    TRItemSwitchCell(const std::string& reuseIdentifier,
                     const std::shared_ptr<TRSwitchCellDelegate>& delegate);

    const std::shared_ptr<TRItem>& item() const { return item_; }
    void setItem(const std::shared_ptr<TRItem>& item);
    void showLinkIcon(bool show);
    void showFeatureClassIcon(bool show);
    platform::ImageView* linkMark() const { return linkMark_.get(); }
    platform::ImageView* featureClassMark() const { return featureClassMark_.get(); }

    void prepareForReuse() override;
    void layoutSubviews() override;
    std::string className() const override { return "TRItemSwitchCell"; }

private:
    void showMark(std::shared_ptr<platform::ImageView>& mark, bool show, const char* imageName);

    std::shared_ptr<TRItem> item_;
    std::shared_ptr<platform::ImageView> linkMark_;
    std::shared_ptr<platform::ImageView> featureClassMark_;
};
