#pragma once

#include <memory>
#include <optional>
#include <string>

#include "detail/model/TRStyleSupportInfo.h"
#include "ui/View.h"
#include "uikit/views/KSTableViewCellContentView.h"

class KSImage;
class TRDetailTitleView;
namespace platform {
class Button;
class ImageView;
class Label;
class TextField;
class TextView;
} // namespace platform

// Receiver of what happens in the title view; the view itself stores
// nothing, the screen decides what is written.
class TRDetailTitleViewDelegate {
public:
    virtual ~TRDetailTitleViewDelegate() = default;
    virtual void detailTitleViewDidChangeTitle(TRDetailTitleView& view) = 0;
    virtual void detailTitleViewDidEditTitle(TRDetailTitleView& view) = 0;
    virtual void detailTitleViewDidChangeSubtitle(TRDetailTitleView& view) = 0;
    virtual void detailTitleViewDidEditSubtitle(TRDetailTitleView& view) = 0;
    virtual void detailTitleViewDidTapIcon(TRDetailTitleView& view) = 0;
    virtual void detailTitleViewDidTapStarButton(TRDetailTitleView& view) = 0;
};

// The header of the detail screen: the item's icon, title and subtitle, a
// field and a text view to edit them, whether the icon opens the icon
// chooser or the style screen, and the star button.
class TRDetailTitleView : public platform::View, public KSTableViewCellContentView {
public:
    // Where the subtitle label sits in its group as first laid out: its top,
    // its distance to the group's bottom and its height.
    static constexpr double kSubtitleLabelY = 34;
    static constexpr double kSubtitleLabelMarginBottom = 8;
    static constexpr double kSubtitleLabelHeight = 56;

    // Built in code, so there is always one; the delegate is not retained.
    static std::shared_ptr<TRDetailTitleView> instanceWithInputAccessoryViewDelegate(
        const std::shared_ptr<platform::View>& accessoryView,
        const std::shared_ptr<TRDetailTitleViewDelegate>& delegate);
    TRDetailTitleView();
    ~TRDetailTitleView() override;

    std::shared_ptr<TRDetailTitleViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRDetailTitleViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    // The texts of the field and the text view; none when empty.
    std::optional<std::string> title() const;
    std::optional<std::string> subtitle() const;
    // The labels show the placeholder texts when the text is empty.
    void setTitle(const std::optional<std::string>& title);
    void setSubtitle(const std::optional<std::string>& subtitle);
    void setStarOn(bool on);
    void showStar(bool show);
    bool starShown() const;
    const std::shared_ptr<KSImage>& iconImage() const { return iconImage_; }
    void setIconImageRotate(std::shared_ptr<KSImage> image, double angle);
    bool hasIcon() const;
    bool disableSubtitle() const { return disableSubtitle_; }
    void setDisableSubtitle(bool disable);
    TRStyleSupportInfo styleSupportInfo() const { return styleSupportInfo_; }
    void setStyleSupportInfo(TRStyleSupportInfo info) { styleSupportInfo_ = info; }
    bool iconIsTappable() const { return iconIsTappable_; }
    bool isEditing() const { return editing_; }

    double bestHeightThatFitsWidth(double width) override;
    // The animated flag has no effect.
    void setEditingAnimated(bool editing, bool animated) override;
    void playIconBGSelectionAnimation();
    void layoutSubviews() override;
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    std::string className() const override { return "TRDetailTitleView"; }

    // ---- Subviews ----
    const std::shared_ptr<platform::View>& iconViewGroup() const { return iconViewGroup_; }
    const std::shared_ptr<platform::ImageView>& iconBackgroundImageView() const {
        return iconBackgroundImageView_;
    }
    const std::shared_ptr<platform::ImageView>& iconImageView() const { return iconImageView_; }
    const std::shared_ptr<platform::Label>& iconLabel() const { return iconLabel_; }
    const std::shared_ptr<platform::ImageView>& editingStatusIcon() const {
        return editingStatusIcon_;
    }
    const std::shared_ptr<platform::View>& nonEditViewGroup() const { return nonEditViewGroup_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& subtitleLabel() const { return subtitleLabel_; }
    const std::shared_ptr<platform::Button>& starButton() const { return starButton_; }
    const std::shared_ptr<platform::View>& editingViewGroup() const { return editingViewGroup_; }
    const std::shared_ptr<platform::TextField>& titleField() const { return titleField_; }
    const std::shared_ptr<platform::TextView>& subtitleView() const { return subtitleView_; }
    const std::shared_ptr<platform::View>& subtitleViewBG() const { return subtitleViewBG_; }

    // Reports of the field and the text view.
    void titleFieldDidChange();
    void titleFieldDidEndEditing();
    void subtitleViewDidChange();
    void subtitleViewDidEndEditing();

private:
    class TextReports;

    void buildSubviews();
    void layoutTextGroups();
    bool touchIsInIconBackground(const platform::TouchList& touches) const;

    std::weak_ptr<TRDetailTitleViewDelegate> delegate_;
    bool editing_ = false;
    bool disableSubtitle_ = false;
    bool iconIsTappable_ = false;
    TRStyleSupportInfo styleSupportInfo_;
    std::shared_ptr<KSImage> iconImage_;
    double iconRotate_ = 0;
    double subtitleLabelY_ = kSubtitleLabelY;
    double subtitleLabelMarginBottom_ = kSubtitleLabelMarginBottom;
    double subtitleLabelHeight_ = kSubtitleLabelHeight;

    std::shared_ptr<platform::View> iconViewGroup_;
    std::shared_ptr<platform::ImageView> iconBackgroundImageView_;
    std::shared_ptr<platform::ImageView> iconImageView_;
    std::shared_ptr<platform::Label> iconLabel_;
    std::shared_ptr<platform::ImageView> editingStatusIcon_;
    std::shared_ptr<platform::View> nonEditViewGroup_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> subtitleLabel_;
    std::shared_ptr<platform::Button> starButton_;
    std::shared_ptr<platform::View> editingViewGroup_;
    std::shared_ptr<platform::TextField> titleField_;
    std::shared_ptr<platform::TextView> subtitleView_;
    std::shared_ptr<platform::View> subtitleViewBG_;
    std::shared_ptr<TextReports> textReports_;
};
