#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/graphics/Text.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "uikit/info/TRInfoView.h"

class TRItemTitleInfoView;

// The owner of a title row: opens the item's details or style on a tap and
// decides, once when the row is made, whether the icon is a style button.
class TRItemTitleInfoViewDelegate : public TRInfoViewDelagete {
public:
    virtual void titleInfoViewDidTap(TRItemTitleInfoView& view) = 0;
    virtual bool titleInfoViewEnableTapIcon(TRItemTitleInfoView& view) = 0;
    // Asked only when icon taps are allowed.
    virtual bool titleInfoViewShowIconBorderAndTitle(TRItemTitleInfoView& view) = 0;
    virtual void titleInfoViewDidTapIcon(TRItemTitleInfoView& view) = 0;
};

// The head row of the on-map overlay: an optional header line, the item's
// icon, its title as a button that opens the details and a subtitle. In
// editing mode the icon may be a bordered button with the word for style
// under it. The simple mode shows only header and title on one line (a
// followed item, an album photo). Made through viewWithID with its delegate.
class TRItemTitleInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;
    ~TRItemTitleInfoView() override;

    // Margins top 4 and bottom 4; asks the delegate how the icon behaves.
    void defaultInit() override;

    void setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
        const std::optional<std::string>& header, const platform::Font& titleFont,
        const std::optional<std::string>& title, const std::optional<std::string>& subtitle,
        const std::shared_ptr<KSImage>& icon, bool detectHeightChange);
    // The small text font, no subtitle, no icon.
    void
    setSimpleModeWithHeaderTextTitleDetectHeightChange(const std::optional<std::string>& header,
                                                       const std::optional<std::string>& title,
                                                       bool detectHeightChange);
    // Icons of 32 points or less on a side are padded to at least 32 by 32
    // and centred; larger ones are scaled to fit.
    void setIconImage(const std::shared_ptr<KSImage>& image);
    // Reports a height change when the icon's size changed.
    void setIconImageDetectHeightChange(const std::shared_ptr<KSImage>& image,
                                        bool detectHeightChange);
    void setTitle(const std::optional<std::string>& title);

    bool enableTapTitle() const;
    // The action colour when on, the dark title colour when off.
    void setEnableTapTitle(bool enable);

    bool hasTitle() const;
    bool hasSubtitle() const;
    bool hasIcon() const;
    bool simpleMode() const { return simpleMode_; }
    bool showIconBorderAndTitle() const { return showIconBorderAndTitle_; }
    // Where the title text starts: the icon's width + 8, or 0 without icon.
    double titlePaddingLeft() const;

    const std::shared_ptr<platform::Label>& headerLabel() const { return headerLabel_; }
    const std::shared_ptr<platform::Button>& iconButton() const { return iconButton_; }
    const std::shared_ptr<platform::Button>& titleButton() const { return titleButton_; }
    const std::shared_ptr<platform::Label>& subtitleLabel() const { return subtitleLabel_; }

    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRItemTitleInfoView"; }

private:
    struct Metrics {
        double iconWidth = 0;
        double iconHeight = 0;
        double textWidth = 0;
        double titleHeight = 0;
        double subtitleHeight = 0;
        double titleTop = 0;
    };

    void setHeaderTextTitleFontTitleSubtitleIconSimpleModeDetectHeightChange(
        const std::optional<std::string>& header, const platform::Font& titleFont,
        const std::optional<std::string>& title, const std::optional<std::string>& subtitle,
        const std::shared_ptr<KSImage>& icon, bool simpleMode, bool detectHeightChange);
    std::shared_ptr<TRItemTitleInfoViewDelegate> titleDelegate() const;
    void makeIconButton(bool enableTap, bool bordered);
    platform::Size iconButtonSize() const;
    Metrics metricsForWidth(double width) const;
    bool hasHeaderText() const;
    double simpleModeHeight(double width) const;
    void layoutSimpleMode();
    void layoutNormalMode();

    std::shared_ptr<platform::Label> headerLabel_;
    std::shared_ptr<platform::Button> iconButton_;
    std::shared_ptr<platform::Button> titleButton_;
    std::shared_ptr<platform::Label> subtitleLabel_;
    bool simpleMode_ = false;
    bool showIconBorderAndTitle_ = false;
};
