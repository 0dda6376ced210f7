#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/View.h"
#include "uikit/views/KSTableViewCellContentView.h"

class KSImage;
namespace platform {
class ImageView;
class Label;
} // namespace platform

// The title of the detail screen (section 0): the item's icon, title and
// subtitle and the star of a stored item. Until its own editing arrives it
// keeps what the screen's set-up writes and draws it as a plain header.
class TRDetailTitleView : public platform::View, public KSTableViewCellContentView {
public:
    TRDetailTitleView();

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    void setSubtitle(std::optional<std::string> subtitle);
    bool subtitleEditingEnabled() const { return subtitleEditingEnabled_; }
    void setSubtitleEditingEnabled(bool enabled) { subtitleEditingEnabled_ = enabled; }
    bool starShown() const { return starShown_; }
    void setStarShown(bool shown) { starShown_ = shown; }
    const std::shared_ptr<KSImage>& iconImage() const { return iconImage_; }
    void setIconImage(std::shared_ptr<KSImage> image);
    double iconRotate() const { return iconRotate_; }
    void setIconRotate(double angle) { iconRotate_ = angle; }
    // The low 16 bits of the item's style editing mode.
    uint16_t styleSupportInfo() const { return styleSupportInfo_; }
    void setStyleSupportInfo(uint16_t info) { styleSupportInfo_ = info; }
    bool isEditing() const { return editing_; }

    double bestHeightThatFitsWidth(double width) override;
    void setEditingAnimated(bool editing, bool animated) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRDetailTitleView"; }

private:
    std::optional<std::string> title_;
    std::optional<std::string> subtitle_;
    bool subtitleEditingEnabled_ = true;
    bool starShown_ = false;
    std::shared_ptr<KSImage> iconImage_;
    double iconRotate_ = 0;
    uint16_t styleSupportInfo_ = 0;
    bool editing_ = false;
    std::shared_ptr<platform::ImageView> iconView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> subtitleLabel_;
};
