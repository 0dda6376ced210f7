#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "uikit/table/KSSimpleCell.h"

// Accessories of a product menu row.
enum TRShadowMenuCellAccessoryType : uint8_t {
    TRShadowMenuCellAccessoryTypeNone = 0,
    TRShadowMenuCellAccessoryTypeIndicator = 1,
    TRShadowMenuCellAccessoryTypeEdit = 2,
    TRShadowMenuCellAccessoryTypeChecked = 3,
    // A clear placeholder as wide as the check mark, so unchecked rows keep
    // the text width of checked ones.
    TRShadowMenuCellAccessoryTypeUnchecked = 4,
};

// The product's menu row: the scheme's menu colours and fonts and its own
// check-mark accessory that follows the row's check state. Main thread only.
class TRShadowMenuCell : public KSSimpleCell {
public:
    // Side of the accessory button every maker gives.
    static constexpr double kButtonSide = 48;

    TRShadowMenuCell(platform::TableViewCellStyle style, std::string reuseIdentifier);

    static std::shared_ptr<TRShadowMenuCell>
    cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
        const std::string& title, const std::optional<std::string>& subtitle,
        const std::optional<std::string>& iconName, const ImagePtr& buttonImage,
        DidSelectRowBlock didSelect, DidTapButtonBlock didTap);
    static std::shared_ptr<TRShadowMenuCell>
    cellWithTitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
        const std::string& title, const std::optional<std::string>& iconName,
        const ImagePtr& buttonImage, DidSelectRowBlock didSelect, DidTapButtonBlock didTap);
    static std::shared_ptr<TRShadowMenuCell>
    cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlockDidTapButtonBlock(
        const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
        const ImagePtr& buttonImage, DidSelectRowBlock didSelect, DidTapButtonBlock didTap);
    static std::shared_ptr<TRShadowMenuCell> cellWithTitleIconNameButtonImageDidSelectRowBlock(
        const std::string& title, const std::optional<std::string>& iconName,
        const ImagePtr& buttonImage, DidSelectRowBlock didSelect);
    static std::shared_ptr<TRShadowMenuCell>
    cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        const std::string& title, const std::optional<std::string>& subtitle, const ImagePtr& icon,
        const ImagePtr& buttonImage, DidSelectRowBlock didSelect);
    // A separator row in the scheme's common separator colour.
    static std::shared_ptr<TRShadowMenuCell> seperatorLineCell();

    // The check-mark accessory has been set at least once.
    bool hasInitializedCheckStatus() const { return hasInitializedCheckStatus_; }
    // Shows the check mark or its placeholder; an unchanged value already
    // shown changes nothing.
    void setChecked(bool checked) override;
    // Types above 4 change nothing.
    void setAccessoryViewOfType(uint8_t type);

    std::string className() const override { return "TRShadowMenuCell"; }

private:
    bool hasInitializedCheckStatus_ = false;
};
