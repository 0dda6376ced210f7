/*
 * Lays out a header, an icon, a title and a subtitle in one of two forms: normal, with the icon
 * beside a column of texts, and simple, with header and title on one line. The subviews themselves
 * hold the texts and the image, and measuring, layout and change detection read them back from
 * there. The normal form takes its numbers from metricsForWidth both when measuring and when
 * placing, so a change to one side needs the same change on the other. defaultInit creates the
 * subviews and has to run before the setters.
 */
#include "app/overlay/TRItemTitleInfoView.h"

#include <algorithm>

#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

// Gap between the icon and the text column.
constexpr double kTitleInfoIconGap = 8;
// Gap between header, title and subtitle.
constexpr double kTitleInfoLineGap = 6;
// Icons this small are padded to this size and centred, not scaled.
constexpr double kTitleInfoSmallIcon = 32;
// Room around image and word of the bordered style button.
constexpr double kTitleInfoIconPadding = 4;
constexpr int64_t kTitleInfoPadScaleMode = 3;

// Texts from outside may be of any length: what the row lays out is cut
// to a few lines' worth, with an ellipsis. Laying out tens of thousands of
// characters (above all one unbroken word, which is broken anew for every
// line) would hold the main loop for minutes and fill many screens.
constexpr uint64_t kTitleInfoLongestTitle = 100;
constexpr uint64_t kTitleInfoLongestText = 300;

// Counts UTF-16 units, not bytes: with a limit of 100, a text of 60 characters at 3 bytes each is
// 180 bytes but 60 units and comes back whole, while 150 ASCII letters become 100 letters and an
// ellipsis. No text stays no text.
std::optional<std::string> titleInfoCut(const std::optional<std::string>& text, uint64_t longest) {
    // Bytes bound the units: only a longer text needs counting.
    if (!text || text->size() <= longest)
        return text;
    std::u16string units = KSString::utf16(*text);
    if (units.size() <= longest)
        return text;
    // If one emoji takes units 100 and 101, the cut falls back from 100 to 99 and the emoji is
    // dropped whole. The ellipsis comes on top of the limit, so a result may be one unit longer.
    size_t cut = longest;
    // A pair of surrogates stays whole.
    if (units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF)
        --cut;
    return KSString::fromUTF16(std::u16string_view(units).substr(0, cut)) + "\u2026";
}

std::string titleInfoLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// No image counts as zero size, so callers can compare and add sizes without a null check.
Size titleInfoImageSize(const std::shared_ptr<KSImage>& image) {
    return image ? Size{image->width(), image->height()} : Size{};
}

// The scheme's default button without title and icon, as the title and the
// style button start out.
void titleInfoStyleAsDefaultButton(platform::Button& button) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    button.titleLabel()->setFont(scheme.bigTextFont());
    // A starting value for both buttons; defaultInit sets the title's label to cut at its tail
    // instead.
    button.titleLabel()->setLineBreakMode(platform::LineBreakMode::Clip);
    button.setTitleColorForState(scheme.commonActionColor(), platform::ControlStateNormal);
    button.setTitleColorForState(
        TRUIResourceManager::defaultActionHighlightedColorOfColor(scheme.commonActionColor()),
        platform::ControlStateHighlighted);
    button.setTitleColorForState(
        TRUIResourceManager::defaultActionDisableColorOfColor(scheme.commonActionColor()),
        platform::ControlStateDisabled);
}

// The title: its label takes the whole content rect, so a long title wraps
// over the lines the row measured for it (a stock button keeps its title
// to one line).
class TitleInfoTitleButton : public platform::Button {
public:
    TitleInfoTitleButton() : Button(platform::ButtonType::Custom) {
        titleInfoStyleAsDefaultButton(*this);
    }
    Rect titleRectForContentRect(const Rect& contentRect) const override { return contentRect; }
    std::string className() const override { return "TitleInfoTitleButton"; }
};

// The icon; as the bordered style button its image stands centred at the
// top and the word under it, each at its natural size.
class TitleInfoIconButton : public platform::Button {
public:
    explicit TitleInfoIconButton(bool stacked)
        : Button(platform::ButtonType::Custom), stacked_(stacked) {}
    Rect imageRectForContentRect(const Rect& content) const override {
        if (!stacked_)
            return Button::imageRectForContentRect(content);
        Size image = titleInfoImageSize(currentImage());
        // With an image 32 wide and a word 28 wide, iconButtonSize makes the button 40 wide, so
        // the image stands at x 4 and y 4.
        return Rect{content.x + (content.width - image.width) / 2,
                    content.y + kTitleInfoIconPadding, image.width, image.height};
    }
    Rect titleRectForContentRect(const Rect& content) const override {
        if (!stacked_)
            return Button::titleRectForContentRect(content);
        Size image = titleInfoImageSize(currentImage());
        Size title = titleLabel()->intrinsicContentSize();
        // The word starts right below the image. For an image 32 high that is y 36; a word 14 high
        // ends at 50 and leaves 4 of the 54 that iconButtonSize gives.
        return Rect{content.x + (content.width - title.width) / 2,
                    content.y + image.height + kTitleInfoIconPadding, title.width, title.height};
    }
    std::string className() const override { return "TitleInfoIconButton"; }

private:
    // Given at construction and not changed after; false leaves both rects to the stock button.
    bool stacked_ = false;
};

} // namespace

// A button held past the row (by a touch in progress) must not call back
// into it.
TRItemTitleInfoView::~TRItemTitleInfoView() {
    // The handlers capture a bare this, so they are removed while the row still exists. Both
    // buttons are null if defaultInit never ran.
    for (const auto& button : {iconButton_, titleButton_})
        if (button)
            button->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

// The delegate should be set before this runs, because the icon button is built from its answers.
// Without one the icon is plain and takes no taps.
void TRItemTitleInfoView::defaultInit() {
    TRInfoView::defaultInit();
    setUserInteractionEnabled(true);
    platform::EdgeInsets insets = margin();
    insets.top = 4;
    insets.bottom = 4;
    setMargin(insets);
    simpleMode_ = false;

    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    headerLabel_ = std::make_shared<platform::Label>();
    headerLabel_->setFont(scheme.smallTextFont());
    headerLabel_->setTextColor(scheme.commonTextDarkColor());
    headerLabel_->setTextAlignment(platform::TextAlignment::Left);
    addSubview(headerLabel_);

    // The delegate is asked about borders only when it lets the icon be
    // tapped: a plain icon never becomes a style button.
    auto delegate = titleDelegate();
    bool enableTapIcon = delegate && delegate->titleInfoViewEnableTapIcon(*this);
    // enableTapIcon is true only when there is a delegate, so this call needs no null check of its
    // own.
    bool bordered = enableTapIcon && delegate->titleInfoViewShowIconBorderAndTitle(*this);
    makeIconButton(enableTapIcon, bordered);

    titleButton_ = std::make_shared<TitleInfoTitleButton>();
    titleButton_->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
    titleButton_->titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateTail);
    // Zero means no limit on lines, which lets the title wrap; its length is bounded by
    // titleInfoCut instead.
    titleButton_->titleLabel()->setNumberOfLines(0);
    titleButton_->addTargetActionForControlEvents(
        this,
        [this](platform::Control&, const platform::Event*) {
            // Looked up at the time of the tap, not captured, so the delegate in place by then
            // gets the call, and owner keeps it alive until the call returns.
            if (auto owner = titleDelegate())
                owner->titleInfoViewDidTap(*this);
        },
        platform::ControlEventTouchUpInside);
    addSubview(titleButton_);

    subtitleLabel_ = std::make_shared<platform::Label>();
    subtitleLabel_->setFont(scheme.smallTextFont());
    subtitleLabel_->setTextColor(scheme.commonTextDarkColor());
    subtitleLabel_->setTextAlignment(platform::TextAlignment::Left);
    subtitleLabel_->setNumberOfLines(0);
    addSubview(subtitleLabel_);
}

// The flag and the button's stacked form are set from the same value and have to agree:
// iconButtonSize and metricsForWidth go by the flag, while the button places its image and word by
// its own copy.
void TRItemTitleInfoView::makeIconButton(bool enableTap, bool bordered) {
    showIconBorderAndTitle_ = bordered;
    auto button = std::make_shared<TitleInfoIconButton>(bordered);
    if (bordered) {
        TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
        titleInfoStyleAsDefaultButton(*button);
        button->setTitleForState(titleInfoLocalized("style"), platform::ControlStateNormal);
        button->titleLabel()->setFont(platform::Font::systemFont(12));
        button->setClipsToBounds(true);
        button->setCornerRadius(5);
        button->setBorderWidth(1);
        button->setBorderColor(scheme.commonBlackTransparentBarLineColor());
        button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
        button->setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Top);
    }
    button->imageView()->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    // A button that takes no taps still shows the icon; the handler below is added either way.
    button->setUserInteractionEnabled(enableTap);
    button->addTargetActionForControlEvents(
        this,
        [this](platform::Control&, const platform::Event*) {
            if (auto owner = titleDelegate())
                owner->titleInfoViewDidTapIcon(*this);
        },
        platform::ControlEventTouchUpInside);
    iconButton_ = button;
    addSubview(iconButton_);
}

// Null when there is no delegate or when it does not implement the title interface, so callers
// test the result.
std::shared_ptr<TRItemTitleInfoViewDelegate> TRItemTitleInfoView::titleDelegate() const {
    return std::dynamic_pointer_cast<TRItemTitleInfoViewDelegate>(delegate());
}

void TRItemTitleInfoView::setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
    const std::optional<std::string>& header, const platform::Font& titleFont,
    const std::optional<std::string>& title, const std::optional<std::string>& subtitle,
    const std::shared_ptr<KSImage>& icon, bool detectHeightChange) {
    setHeaderTextTitleFontTitleSubtitleIconSimpleModeDetectHeightChange(
        header, titleFont, title, subtitle, icon, false, detectHeightChange);
}

// The title gets the header's small font, as the two share a line. Passing no subtitle and no icon
// also clears those left from an earlier normal form.
void TRItemTitleInfoView::setSimpleModeWithHeaderTextTitleDetectHeightChange(
    const std::optional<std::string>& header, const std::optional<std::string>& title,
    bool detectHeightChange) {
    setHeaderTextTitleFontTitleSubtitleIconSimpleModeDetectHeightChange(
        header, TRUIResourceManager::currentScheme().smallTextFont(), title, std::nullopt, nullptr,
        true, detectHeightChange);
}

// Both public forms end here. The old state is read first, then everything is written, and last
// the two are compared as shown, after cutting and padding.
void TRItemTitleInfoView::setHeaderTextTitleFontTitleSubtitleIconSimpleModeDetectHeightChange(
    const std::optional<std::string>& header, const platform::Font& titleFont,
    const std::optional<std::string>& title, const std::optional<std::string>& subtitle,
    const std::shared_ptr<KSImage>& icon, bool simpleMode, bool detectHeightChange) {
    // Texts compare as shown: an empty text is the same as none.
    auto shown = [](const std::optional<std::string>& text) {
        return text ? *text : std::string();
    };
    // These are copies, not references, because the setters below overwrite the texts they are
    // compared with.
    const std::string oldHeader = headerLabel_->text();
    const std::string oldTitle = shown(titleButton_->titleForState(platform::ControlStateNormal));
    const std::string oldSubtitle = subtitleLabel_->text();
    const Size oldIcon =
        titleInfoImageSize(iconButton_->imageForState(platform::ControlStateNormal));
    const bool oldMode = simpleMode_;
    // The subviews hold cut texts, so the comparison uses cut texts too: two titles of 150 letters
    // that differ only after the 100th are no change.
    const std::optional<std::string> cutHeader = titleInfoCut(header, kTitleInfoLongestText);
    const std::optional<std::string> cutTitle = titleInfoCut(title, kTitleInfoLongestTitle);
    const std::optional<std::string> cutSubtitle = titleInfoCut(subtitle, kTitleInfoLongestText);

    headerLabel_->setText(shown(cutHeader));
    titleButton_->titleLabel()->setFont(titleFont);
    titleButton_->setTitleForState(cutTitle, platform::ControlStateNormal);
    subtitleLabel_->setText(shown(cutSubtitle));
    setIconImage(icon);
    simpleMode_ = simpleMode;
    setNeedsLayout();
    // The icon is compared as shown, so the same small icon set again,
    // padded again, is no change.
    bool changed =
        detectHeightChange &&
        (oldHeader != shown(cutHeader) || oldTitle != shown(cutTitle) ||
         oldSubtitle != shown(cutSubtitle) || oldMode != simpleMode ||
         oldIcon != titleInfoImageSize(iconButton_->imageForState(platform::ControlStateNormal)));
    // Comes last, so that a measurement made in answer finds the new texts, icon and mode in
    // place.
    if (changed)
        handleHeightChange();
}

// One small side is enough for padding: 20 by 20 becomes 32 by 32, and 24 by 40 becomes 32 by 40.
// No image clears the icon.
void TRItemTitleInfoView::setIconImage(const std::shared_ptr<KSImage>& image) {
    std::shared_ptr<KSImage> shown = image;
    if (image &&
        (image->width() <= kTitleInfoSmallIcon || image->height() <= kTitleInfoSmallIcon)) {
        shown = KSImageProcess::resizeImageWithScaleModeForSize(
            image, kTitleInfoPadScaleMode,
            KSGSizeMake(std::max(image->width(), kTitleInfoSmallIcon),
                        std::max(image->height(), kTitleInfoSmallIcon)));
        // Centring draws the padded image at its own size. The other branch has to set the mode
        // back, since the same image view serves later icons as well.
        iconButton_->imageView()->setContentMode(platform::ViewContentMode::Center);
    } else {
        iconButton_->imageView()->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    }
    iconButton_->setImageForState(shown, platform::ControlStateNormal);
    setNeedsLayout();
}

// Sizes are compared after padding: an icon of 20 by 20 replaced by one of 28 by 28 is no height
// change, as both take 32 by 32.
void TRItemTitleInfoView::setIconImageDetectHeightChange(const std::shared_ptr<KSImage>& image,
                                                         bool detectHeightChange) {
    Size before = titleInfoImageSize(iconButton_->imageForState(platform::ControlStateNormal));
    setIconImage(image);
    if (!detectHeightChange)
        return;
    if (titleInfoImageSize(iconButton_->imageForState(platform::ControlStateNormal)) != before)
        handleHeightChange();
}

// Cuts the title like the full setter but reports no height change; it just asks for a new layout.
void TRItemTitleInfoView::setTitle(const std::optional<std::string>& title) {
    titleButton_->setTitleForState(titleInfoCut(title, kTitleInfoLongestTitle),
                                   platform::ControlStateNormal);
    setNeedsLayout();
}

// The button's own interaction state is the record; no separate flag has to be kept in step.
bool TRItemTitleInfoView::enableTapTitle() const {
    return titleButton_->isUserInteractionEnabled();
}

// The colour goes along with the state: the action colour marks a title that can be tapped, the
// dark one a title that cannot.
void TRItemTitleInfoView::setEnableTapTitle(bool enable) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    titleButton_->setUserInteractionEnabled(enable);
    titleButton_->setTitleColorForState(enable ? scheme.commonActionColor()
                                               : scheme.commonTitleDarkColor(),
                                        platform::ControlStateNormal);
}

// An empty title counts as none, the same rule the full setter uses when it compares texts.
bool TRItemTitleInfoView::hasTitle() const {
    auto title = titleButton_->titleForState(platform::ControlStateNormal);
    return title && !title->empty();
}

bool TRItemTitleInfoView::hasSubtitle() const {
    return !subtitleLabel_->text().empty();
}

bool TRItemTitleInfoView::hasIcon() const {
    return iconButton_->imageForState(platform::ControlStateNormal) != nullptr;
}

bool TRItemTitleInfoView::hasHeaderText() const {
    return !headerLabel_->text().empty();
}

// An image of 32 by 32 with a word of 28 by 14 gives 40 by 54 in the bordered form and 32 by 32 in
// the plain one. Without an image the size is zero even when bordered, so the word never stands
// alone.
Size TRItemTitleInfoView::iconButtonSize() const {
    auto image = iconButton_->imageForState(platform::ControlStateNormal);
    if (!image)
        return {};
    Size size = titleInfoImageSize(image);
    if (!showIconBorderAndTitle_)
        return size;
    Size title = iconButton_->titleLabel()->intrinsicContentSize();
    return Size{std::max(size.width, title.width) + 2 * kTitleInfoIconPadding,
                size.height + title.height + 2 * kTitleInfoIconPadding};
}

// How far the text column is set in: 40 for an icon button 32 wide, 0 without an icon.
// layoutNormalMode adds the same width and gap to find its column.
double TRItemTitleInfoView::titlePaddingLeft() const {
    Size icon = iconButtonSize();
    return icon.width > 0 ? icon.width + kTitleInfoIconGap : 0;
}

// Measures both texts at the width left beside the icon: a row 300 wide with an icon 32 wide
// leaves 260. titleTop is counted from below the header, which is not part of these numbers.
TRItemTitleInfoView::Metrics TRItemTitleInfoView::metricsForWidth(double width) const {
    Metrics m;
    Size icon = iconButtonSize();
    m.iconWidth = icon.width;
    m.iconHeight = icon.height;
    m.textWidth = width - (m.iconWidth > 0 ? m.iconWidth + kTitleInfoIconGap : 0);
    m.titleHeight =
        hasTitle() ? KSUILabel::heightThatFitsWidth(*titleButton_->titleLabel(), m.textWidth) : 0;
    m.subtitleHeight = KSUILabel::heightThatFitsWidth(*subtitleLabel_, m.textWidth);
    // Beside a bordered button, title and subtitle are centred as one block. A button 54 high with
    // a title of 20 and a subtitle of 14 makes a block of 40 with the gap, so the title starts at
    // 7; a block taller than the button starts at 0.
    if (showIconBorderAndTitle_) {
        double text =
            m.titleHeight + m.subtitleHeight + (m.subtitleHeight > 0 ? kTitleInfoLineGap : 0);
        m.titleTop = m.iconHeight < text ? 0 : (m.iconHeight - text) / 2;
    } else {
        // Beside a plain icon the title alone is centred and the subtitle follows below. An icon
        // 32 high and a title of 20 give 6; a title taller than the icon gives 0.
        m.titleTop = std::max(m.titleHeight, m.iconHeight) / 2 - m.titleHeight / 2;
    }
    return m;
}

// Header and title share one line, so the taller one decides. The title is taken at its natural
// height and is not wrapped to the width.
double TRItemTitleInfoView::simpleModeHeight(double width) const {
    double header = KSUILabel::heightThatFitsWidth(*headerLabel_, width);
    double title = hasTitle() ? titleButton_->titleLabel()->intrinsicContentSize().height : 0;
    return std::max(header, title);
}

// For a plain icon of 32, a title of 20 and a subtitle of 14, titleTop is 6 and the content is 20
// + 6 + 6 + 14 = 46, which beats the icon. A header 17 high adds 17 and a gap of 6, giving 69.
double TRItemTitleInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0)
        return 0;
    if (!hasHeaderText() && !hasSubtitle() && !hasIcon() && !hasTitle())
        return 0;
    if (simpleMode_)
        return simpleModeHeight(width);
    Metrics m = metricsForWidth(width);
    double content = 0;
    // titleTop counts only with a title: a subtitle on its own is laid out from the top, without
    // that offset.
    if (hasTitle())
        content = m.titleHeight + m.titleTop + (hasSubtitle() ? kTitleInfoLineGap : 0);
    if (hasSubtitle())
        content += m.subtitleHeight;
    double height = std::max(m.iconHeight, content);
    if (hasHeaderText())
        height += KSUILabel::heightThatFitsWidth(*headerLabel_, width) + kTitleInfoLineGap;
    return height;
}

void TRItemTitleInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    if (simpleMode_)
        layoutSimpleMode();
    else
        layoutNormalMode();
}

// Hides the subtitle and the icon; layoutNormalMode shows them again if they have content, so a
// row can switch between the forms.
void TRItemTitleInfoView::layoutSimpleMode() {
    const Rect B = bounds();
    subtitleLabel_->setHidden(true);
    iconButton_->setHidden(true);
    Size header = KSUILabel::sizeThatFitsMaxSize(*headerLabel_, Size{B.width, 1e7});
    Size title = hasTitle() ? titleButton_->titleLabel()->intrinsicContentSize() : Size{};
    // The lower of the two is centred on the taller: a header of 17 beside a title of 20 drops by
    // 1.5.
    double line = std::max(header.height, title.height);
    if (hasHeaderText()) {
        headerLabel_->setFrame(
            Rect{B.x, B.y + (line - header.height) / 2, header.width, header.height});
        headerLabel_->setHidden(false);
    } else {
        headerLabel_->setHidden(true);
    }
    // The title follows the header without a gap and takes the rest of the row: after a header 60
    // wide in a row of 200 it starts at 60 and is 140 wide.
    if (hasTitle())
        titleButton_->setFrame(Rect{B.x + header.width, B.y + (line - title.height) / 2,
                                    B.width - header.width, title.height});
}

// Works from the top down, with y as the top of what is still to be placed. The metrics are taken
// at the bounds' width, so the result fits the measured height as long as the row was measured at
// that width.
void TRItemTitleInfoView::layoutNormalMode() {
    const Rect B = bounds();
    double y = B.y;
    Metrics m = metricsForWidth(B.width);
    if (hasHeaderText()) {
        Size header = KSUILabel::sizeThatFitsMaxSize(*headerLabel_, Size{B.width, 1e7});
        headerLabel_->setFrame(Rect{B.x, y, header.width, header.height});
        headerLabel_->setHidden(false);
        y += header.height + kTitleInfoLineGap;
    } else {
        headerLabel_->setHidden(true);
    }
    double column = B.x;
    if (hasIcon()) {
        // The icon is centred on the title, not on title and subtitle together: beside a wrapped
        // title 60 high, an icon of 32 starts 14 lower.
        iconButton_->setFrame(Rect{B.x,
                                   y + std::max(m.titleHeight, m.iconHeight) / 2 - m.iconHeight / 2,
                                   m.iconWidth, m.iconHeight});
        iconButton_->setHidden(false);
        column = B.x + m.iconWidth + kTitleInfoIconGap;
    } else {
        iconButton_->setHidden(true);
    }
    // The measured width never passes the column: a long title wraps in it
    // rather than running out of the row.
    double titleWidth = std::max(0.0, m.textWidth);
    // Set even without a title; its height is then 0, so a title from before takes no room.
    titleButton_->setFrame(Rect{column, y + m.titleTop, titleWidth, m.titleHeight});
    if (hasSubtitle()) {
        Size subtitle =
            KSUILabel::sizeThatFitsMaxSize(*subtitleLabel_, Size{std::max(0.0, m.textWidth), 1e7});
        // With titleTop 6 and a title of 20, the subtitle starts 32 below y. At 14 high it ends at
        // 46, the same content height that heightThatFitsRowWidth works out.
        double top = hasTitle() ? y + m.titleTop + m.titleHeight + kTitleInfoLineGap : y;
        subtitleLabel_->setFrame(Rect{column, top, subtitle.width, subtitle.height});
        subtitleLabel_->setHidden(false);
    } else {
        subtitleLabel_->setHidden(true);
    }
}
