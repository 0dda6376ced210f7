/*
 * Builds a table section header that carries one title twice: in a plain label shown normally, and
 * in a selectable button with an image shown while editing. The title and font setters write to
 * both, so swapping one for the other keeps the text in step. The editing_ flag decides which of
 * the two is visible and where both stand: applyVisibility does the hiding, setFrameOfSubviews the
 * positions. A tap flips the button's selected state and then reaches the weakly held delegate.
 */
#include "uikit/table/TRTableViewSectionHeaderView.h"

#include "foundation/image/KSImageNamed.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

TRTableViewSectionHeaderView::TRTableViewSectionHeaderView(Size size, const platform::Font& font,
                                                           const platform::Color& textColor,
                                                           bool upperCase, bool showSeperator)
    : platform::View(Rect{0, 0, size.width, size.height}), upperCase_(upperCase) {
    if (showSeperator) {
        seperatorLine_ = std::make_shared<platform::View>(Rect{0, size.height - 1, size.width, 1});
        seperatorLine_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                            platform::ViewAutoresizingFlexibleBottomMargin);
        seperatorLine_->setBackgroundColor(
            TRUIResourceManager::currentScheme().cellSeperatorLineColor());
        addSubview(seperatorLine_);
    }
    selectButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    selectButton_->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
    selectButton_->titleLabel()->setFont(font);
    selectButton_->setTitleColorForState(textColor, platform::ControlStateNormal);
    // The title moves right by the inset without losing width: the button is widened by the
    // inset in layout, so the whole title fits beside the image.
    selectButton_->setTitleEdgeInsets(platform::EdgeInsets{0, kTitleInset, 0, -kTitleInset});
    selectButton_->setImageForState(KSImageNamed("tool_button_select_off_disable"),
                                    platform::ControlStateNormal);
    selectButton_->setImageForState(KSImageNamed("tool_button_select"),
                                    platform::ControlStateSelected);
    selectButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { onClickSelect(); },
        platform::ControlEventTouchUpInside);
    addSubview(selectButton_);
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(font);
    titleLabel_->setTextColor(textColor);
    titleLabel_->setTextAlignment(platform::TextAlignment::Left);
    titleLabel_->setBackgroundColor(platform::Color::clearColor());
    addSubview(titleLabel_);
    // Comes after both subviews exist, because applyVisibility dereferences the button and the
    // label. The header starts with the label shown and the button hidden.
    setEditing(false);
}

TRTableViewSectionHeaderView::~TRTableViewSectionHeaderView() {
    // The action captures this as a raw pointer, while selectButton() hands out shared ownership.
    // A button that outlives the header must no longer call into it.
    selectButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

void TRTableViewSectionHeaderView::onClickSelect() {
    bool selected = !selectButton_->isSelected();
    // Set before the delegate is told, so isSelected() already agrees with the argument: a tap on
    // an unselected button reports true. Calling setSelected directly changes the state without
    // notifying the delegate.
    selectButton_->setSelected(selected);
    if (auto delegate = delegate_.lock())
        delegate->tableViewSectionHeaderViewDidClickSelect(*this, selected);
}

std::string TRTableViewSectionHeaderView::title() const {
    return titleLabel_->text();
}

void TRTableViewSectionHeaderView::setTitle(const std::string& title) {
    titleLabel_->setText(title);
    selectButton_->setTitleForState(title, platform::ControlStateNormal);
    // Both frames are computed from intrinsic sizes, so a new text needs a new layout pass.
    setNeedsLayout();
}

platform::Font TRTableViewSectionHeaderView::font() const {
    return titleLabel_->font();
}

void TRTableViewSectionHeaderView::setFont(const platform::Font& font) {
    titleLabel_->setFont(font);
    selectButton_->titleLabel()->setFont(font);
}

platform::Color TRTableViewSectionHeaderView::textColor() const {
    return titleLabel_->textColor();
}

void TRTableViewSectionHeaderView::setTextColor(const platform::Color& color) {
    titleLabel_->setTextColor(color);
}

void TRTableViewSectionHeaderView::applyVisibility() {
    selectButton_->setHidden(!editing_);
    titleLabel_->setHidden(editing_);
}

void TRTableViewSectionHeaderView::setEditing(bool editing) {
    editing_ = editing;
    applyVisibility();
    setNeedsLayout();
}

void TRTableViewSectionHeaderView::setEditingAnimated(bool editing, bool animated) {
    if (!animated) {
        setEditing(editing);
        return;
    }
    // Set before the animation starts, since setFrameOfSubviews reads it for the target positions.
    // Visibility stays as it was during the slide: the view that was showing moves, and the swap
    // waits for the completion.
    editing_ = editing;
    std::weak_ptr<platform::View> weak =
        weak_from_this().expired() ? std::weak_ptr<platform::View>() : sharedView();
    platform::View::animateWithDurationAnimationsCompletion(
        kSlideDuration, [this] { setFrameOfSubviews(); },
        [this, weak](bool) {
            // The header may be gone when the slide ends, so its members are touched only if it
            // can still be locked. applyVisibility reads editing_ at that moment, so a later
            // change of mode wins over the one that started this slide.
            if (weak.lock())
                applyVisibility();
        });
}

bool TRTableViewSectionHeaderView::isSelected() const {
    return selectButton_->isSelected();
}

void TRTableViewSectionHeaderView::setSelected(bool selected) {
    selectButton_->setSelected(selected);
}

void TRTableViewSectionHeaderView::layoutSubviews() {
    platform::View::layoutSubviews();
    setFrameOfSubviews();
}

void TRTableViewSectionHeaderView::setFrameOfSubviews() {
    Rect b = this->bounds();
    Size bounds{b.width, b.height};
    auto image = selectButton_->imageForState(platform::ControlStateNormal);
    double iw = image ? image->width() : 0;
    Size buttonSize = selectButton_->intrinsicContentSize();
    buttonSize.width += kTitleInset;
    // Outside editing the button is shifted left by image plus inset, which puts its title where
    // the label stands. With an image 20 wide it sits at 8 when editing and at 8 - 20 - 6 = -18
    // otherwise, its title then starting at -18 + 20 + 6 = 8.
    double buttonX = editing_ ? kLeftMargin : kLeftMargin - iw - kTitleInset;
    Rect button{buttonX, bounds.height - kBottomMargin - buttonSize.height, buttonSize.width,
                buttonSize.height};
    selectButton_->setFrame(button);
    Size labelSize = titleLabel_->intrinsicContentSize();
    // Mirrors the button's title: with the same image the label goes to 8 + 20 + 6 = 34 when
    // editing and back to 8 otherwise.
    double labelX = editing_ ? kLeftMargin + iw + kTitleInset : kLeftMargin;
    // The label is centred on the button, not on the header. In a header 30 high, a button 20 high
    // gets y = 30 - 4 - 20 = 6 and a middle of 16, so a label 16 high starts at 8.
    double midY = button.y + button.height / 2;
    titleLabel_->setFrame(
        Rect{labelX, midY - labelSize.height / 2, labelSize.width, labelSize.height});
}
