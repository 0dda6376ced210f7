/*
 * Declares a table row built around a single button, with two ways to hear of a tap: a delegate
 * that the cell holds weakly and a block that the cell owns. Both are handed the cell itself, so
 * one handler can serve several rows and tell them apart by buttonID(). One factory takes the
 * block, the other the ID and the delegate, and the setters can replace either route later.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uikit/cells/TRTableViewCell.h"
#include "uikit/controls/KSResizableButton.h"

class TRButtonCell;

class TRButtonCellDelegate {
public:
    virtual ~TRButtonCellDelegate() = default;
    virtual void buttonCellDidTap(TRButtonCell& cell) = 0;
};

// A row of one wide stretchable action button (backup, restore, repair).
// Main thread only.
class TRButtonCell : public TRTableViewCell {
public:
    using DidClickBlock = std::function<void(TRButtonCell& cell)>;

    static constexpr double kSideMargin = 10;

    TRButtonCell(const std::string& title, const std::shared_ptr<KSImage>& buttonBackgroundImage,
                 int64_t buttonID, const std::shared_ptr<TRButtonCellDelegate>& delegate,
                 DidClickBlock onClickButton);
    ~TRButtonCell() override;

    static std::shared_ptr<TRButtonCell>
    cellWithTitleButtonBackgroundStyleOnClickButton(const std::string& title, uint8_t style,
                                                    DidClickBlock onClickButton);
    static std::shared_ptr<TRButtonCell> cellWithTitleButtonBackgroundStyleButtonIDDelegate(
        const std::string& title, uint8_t style, int64_t buttonID,
        const std::shared_ptr<TRButtonCellDelegate>& delegate);
    // "button_bg_rc_green", "button_bg_rc_red", "button_bg_rc_gray"; nil for others.
    static std::optional<std::string> backgroundImageNameOfStyle(uint8_t style);
    // A constant that does not look at buttonEdgeInsets_, so changing the insets leaves this
    // height as it is.
    static double defaultHeight() { return 64; }

    KSResizableButton& button() const { return *button_; }
    // Empty once the delegate has been destroyed, so test the result before using it.
    std::shared_ptr<TRButtonCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRButtonCellDelegate>& delegate) {
        delegate_ = delegate;
    }
    int64_t buttonID() const { return buttonID_; }
    const DidClickBlock& didClickBlock() const { return didClickBlock_; }
    void setDidClickBlock(DidClickBlock block) { didClickBlock_ = std::move(block); }
    platform::EdgeInsets buttonEdgeInsets() const { return buttonEdgeInsets_; }
    void setButtonEdgeInsets(const platform::EdgeInsets& insets);

    void setTitle(const std::string& title);
    void setTitleColor(const platform::Color& color) { setTitleColorSelectedTitleColor(color, {}); }
    void setTitleColorSelectedTitleColor(const platform::Color& color,
                                         const std::optional<platform::Color>& selected);
    void setButtonBackgroundStyle(uint8_t style);
    void setButtonBackgroundImage(const std::shared_ptr<KSImage>& image);

    void clickButton();
    void layoutSubviews() override;
    std::string className() const override { return "TRButtonCell"; }

private:
    std::shared_ptr<KSResizableButton> button_;
    // Weak, so a screen that owns the cell and is also its delegate forms no ownership cycle; the
    // caller has to keep the delegate alive.
    std::weak_ptr<TRButtonCellDelegate> delegate_;
    int64_t buttonID_ = 0;
    // May be empty, and calling an empty std::function throws, so test it first. A block that
    // captures a shared_ptr to its own cell keeps that cell alive.
    DidClickBlock didClickBlock_;
    platform::EdgeInsets buttonEdgeInsets_{20, 0, 0, 0};
};
