/*
 * Fills a row with one button and reports its taps to a weakly held delegate, to a stored
 * callable, or to both. The constructor makes the button before it applies the title and
 * background, because those setters use it unchecked. The two factories each supply one of the two
 * listeners and turn a style number into a background image. The button's frame is set in
 * layoutSubviews from the content bounds, the side margins and the edge insets.
 */
#include "uikit/cells/TRButtonCell.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"

using platform::Rect;

TRButtonCell::TRButtonCell(const std::string& title,
                           const std::shared_ptr<KSImage>& buttonBackgroundImage, int64_t buttonID,
                           const std::shared_ptr<TRButtonCellDelegate>& delegate,
                           DidClickBlock onClickButton)
    : TRTableViewCell(platform::TableViewCellStyle::Default, TRTableViewCellBackgroundStyleClear,
                      std::string()),
      delegate_(delegate), buttonID_(buttonID), didClickBlock_(std::move(onClickButton)) {
    contentView()->setAutoresizesSubviews(false);
    button_ = std::make_shared<KSResizableButton>(contentView()->bounds());
    button_->setTitleColorForState(platform::Color::whiteColor(), platform::ControlStateNormal);
    button_->titleLabel()->setFont(platform::Font::boldSystemFont(16));
    button_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                 platform::ViewAutoresizingFlexibleHeight);
    // The button lives inside the cell, so the cell outlives its taps.
    button_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { clickButton(); },
        platform::ControlEventTouchUpInside);
    contentView()->addSubview(button_);
    setTitle(title);
    setButtonBackgroundImage(buttonBackgroundImage);
}

TRButtonCell::~TRButtonCell() {
    // The action holds a raw pointer to the cell, so it has to go before the cell does, in case
    // the button is still held elsewhere.
    button_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

std::shared_ptr<TRButtonCell> TRButtonCell::cellWithTitleButtonBackgroundStyleOnClickButton(
    const std::string& title, uint8_t style, DidClickBlock onClickButton) {
    auto name = backgroundImageNameOfStyle(style);
    return std::make_shared<TRButtonCell>(title, name ? KSImageNamed(*name) : nullptr, 0, nullptr,
                                          std::move(onClickButton));
}

std::shared_ptr<TRButtonCell> TRButtonCell::cellWithTitleButtonBackgroundStyleButtonIDDelegate(
    const std::string& title, uint8_t style, int64_t buttonID,
    const std::shared_ptr<TRButtonCellDelegate>& delegate) {
    auto name = backgroundImageNameOfStyle(style);
    return std::make_shared<TRButtonCell>(title, name ? KSImageNamed(*name) : nullptr, buttonID,
                                          delegate, nullptr);
}

// Styles outside 0 to 2 have no name; the callers turn that into a null image, which leaves the
// button without a background image.
std::optional<std::string> TRButtonCell::backgroundImageNameOfStyle(uint8_t style) {
    switch (style) {
    case 0:
        return "button_bg_rc_green";
    case 1:
        return "button_bg_rc_red";
    case 2:
        return "button_bg_rc_gray";
    default:
        return std::nullopt;
    }
}

void TRButtonCell::setButtonEdgeInsets(const platform::EdgeInsets& insets) {
    // Only stored here; the next layout pass applies it to the button's frame.
    buttonEdgeInsets_ = insets;
    setNeedsLayout();
}

void TRButtonCell::setTitle(const std::string& title) {
    button_->setTitleForState(title, platform::ControlStateNormal);
}

void TRButtonCell::setTitleColorSelectedTitleColor(const platform::Color& color,
                                                   const std::optional<platform::Color>& selected) {
    button_->setTitleColorForState(color, platform::ControlStateNormal);
    // The second colour is set for the highlighted state, so it shows while the button is pressed.
    // Without one, the colour set before stays.
    if (selected)
        button_->setTitleColorForState(*selected, platform::ControlStateHighlighted);
}

void TRButtonCell::setButtonBackgroundStyle(uint8_t style) {
    auto name = backgroundImageNameOfStyle(style);
    setButtonBackgroundImage(name ? KSImageNamed(*name) : nullptr);
}

void TRButtonCell::setButtonBackgroundImage(const std::shared_ptr<KSImage>& image) {
    if (image)
        button_->setResizeableBackgroundImage(image);
    else
        button_->setBackgroundImageForState(nullptr, platform::ControlStateNormal);
}

void TRButtonCell::clickButton() {
    // The delegate hears of the tap first, then the block; both are called when both are set.
    if (auto delegate = delegate_.lock())
        delegate->buttonCellDidTap(*this);
    if (didClickBlock_) {
        // The copy keeps the callable alive even if running it replaces didClickBlock_.
        DidClickBlock block = didClickBlock_;
        block(*this);
    }
}

void TRButtonCell::layoutSubviews() {
    TRTableViewCell::layoutSubviews();
    Rect b = contentView()->bounds();
    const platform::EdgeInsets& in = buttonEdgeInsets_;
    // With a content width of 320, a left inset of 5 and a right one of 10, the button starts at 5
    // plus one side margin and is 305 minus two margins wide. Insets larger than the room give a
    // side of 0, not a negative one.
    button_->setFrame(Rect{in.left + kSideMargin, in.top,
                           std::max(0.0, b.width - 2 * kSideMargin - in.left - in.right),
                           std::max(0.0, b.height - in.top - in.bottom)});
}
