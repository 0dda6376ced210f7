/*
 * Declares four special rows on top of the product's base cell: one with a button, one whose value
 * can be added or deleted, one with a centred message and one that looks like a button. The rows
 * own their extra views, and the two with buttons report taps outward, through a stored block in
 * one and a weakly held delegate in the other. They don't change their own content on a tap; the
 * receiver does that through the setters, which then ask for a new layout.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/Button.h"
#include "ui/Label.h"
#include "uikit/cells/TRTableViewCell.h"

// A title and subtitle with a small rounded button on the right.
class TRNameAndButtonCellTableViewCell : public TRTableViewCell {
public:
    using DidTapBlock = std::function<void(TRNameAndButtonCellTableViewCell& cell)>;
    // Also the size of the background image drawn for the button, so the two must change together.
    static constexpr double kButtonWidth = 80;
    static constexpr double kButtonHeight = 30;

    TRNameAndButtonCellTableViewCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                                     std::string reuseIdentifier);
    // Takes the tap action off the button.
    ~TRNameAndButtonCellTableViewCell() override;
    // Subtitle style.
    static std::shared_ptr<TRNameAndButtonCellTableViewCell> cellWithOnTapBlock(DidTapBlock block);

    const std::shared_ptr<platform::Button>& rightButton() const { return rightButton_; }
    void setRightButton(std::shared_ptr<platform::Button> button) {
        rightButton_ = std::move(button);
    }
    const DidTapBlock& didTapBlock() const { return didTapBlock_; }
    // May be called from inside the block itself, as the tap handler runs a copy. An empty block
    // turns taps into no-ops.
    void setDidTapBlock(DidTapBlock block) { didTapBlock_ = std::move(block); }

    // Title, subtitle and enabled state are set on each call, and a missing subtitle clears the
    // old one. A missing colour or button text keeps the previous setting, which matters when a
    // cell is reused.
    void setButtonWithTitleSubtitleCornerRadiusButtonBGColorTextButtonTextColorEnable(
        const std::string& title, const std::optional<std::string>& subtitle, double cornerRadius,
        const std::optional<platform::Color>& buttonBGColor, const std::optional<std::string>& text,
        const std::optional<platform::Color>& buttonTextColor, bool enable);
    void onTapButton();
    void layoutSubviews() override;
    std::string className() const override { return "TRNameAndButtonCellTableViewCell"; }

private:
    std::shared_ptr<platform::Button> rightButton_;
    DidTapBlock didTapBlock_;
};

class TRValueDeletableCell;

// Receives the taps of a value row. The row doesn't touch its value itself: a delegate that
// accepts a deletion calls setValueAnimated() with no value.
class TRValueDeletableCellDelegate {
public:
    virtual ~TRValueDeletableCellDelegate() = default;
    // Sent by the add button, which is visible while there is no value.
    virtual void valueDeletableCellDidClickValueButton(TRValueDeletableCell& cell) = 0;
    virtual void valueDeletableCellDidClickDeleteButton(TRValueDeletableCell& cell) = 0;
};

// A title and a value with an add button (no value) or a delete button
// (with a value, the empty one too).
class TRValueDeletableCell : public TRTableViewCell {
public:
    // Width of both buttons, and their height unless the row is lower.
    static constexpr double kButtonSide = 40;

    // The delegate isn't kept alive by the cell. An absent value starts the row with the add
    // button, an empty string with the delete button.
    TRValueDeletableCell(const std::string& title, const std::optional<std::string>& value,
                         const std::shared_ptr<TRValueDeletableCellDelegate>& delegate,
                         std::string reuseIdentifier);
    ~TRValueDeletableCell() override;

    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& valueLabel() const { return valueLabel_; }
    const std::shared_ptr<platform::Button>& addButton() const { return addButton_; }
    const std::shared_ptr<platform::Button>& deleteButton() const { return deleteButton_; }
    // Null once the delegate has been destroyed; the result keeps it alive while the caller holds
    // it.
    std::shared_ptr<TRValueDeletableCellDelegate> delegate() const { return delegate_.lock(); }

    void setTitleAndValueAnimated(const std::string& title, const std::optional<std::string>& value,
                                  bool animated);
    void setValueAnimated(const std::optional<std::string>& value, bool animated);
    // Read back from the label, which is the only place the title is kept.
    std::string title() const { return titleLabel_->text(); }
    const std::optional<std::string>& value() const { return value_; }
    // Sets which views are hidden from the stored value; the setters call it after each change.
    void updateUIForValueChangeAnimated(bool animated);

    void handleDidClickAddButton();
    void handleDidClickDeleteButton();
    // Separate from layoutSubviews(), which passes the content view's bounds, so the parts can be
    // placed within another area.
    void layoutSubviewsInBounds(const platform::Rect& bounds);
    void layoutSubviews() override;
    std::string className() const override { return "TRValueDeletableCell"; }

private:
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> valueLabel_;
    std::shared_ptr<platform::Button> addButton_;
    std::shared_ptr<platform::Button> deleteButton_;
    std::weak_ptr<TRValueDeletableCellDelegate> delegate_;
    // Tells no value from an empty one, which the label's text can't.
    std::optional<std::string> value_;
};

// One line of information centred in the row.
class TRInfomationCell : public TRTableViewCell {
public:
    using TRTableViewCell::TRTableViewCell;

    // Null until the first text is set.
    const std::shared_ptr<platform::Label>& infoLabel() const { return infoLabel_; }
    void setInfoText(const std::optional<std::string>& text) { setInfoTextWithFont(text, {}); }
    // Equal text changes nothing; the font counts only when the label is made.
    void setInfoTextWithFont(const std::optional<std::string>& text,
                             const std::optional<platform::Font>& font);
    // Measures the text anew on each pass and centres it in the content view.
    void layoutSubviews() override;
    std::string className() const override { return "TRInfomationCell"; }

private:
    std::shared_ptr<platform::Label> infoLabel_;
};

// An icon and a title centred together, as a button row.
class TRTextButtonCell : public TRTableViewCell {
public:
    // The space between icon and title, counted as part of the centred block.
    static constexpr double kGap = 5;

    // The highlighted icon may be null and is then not set.
    TRTextButtonCell(const std::shared_ptr<KSImage>& icon,
                     const std::shared_ptr<KSImage>& highlightedIcon, const std::string& title,
                     std::string reuseIdentifier);
    void layoutSubviews() override;
    std::string className() const override { return "TRTextButtonCell"; }
};
