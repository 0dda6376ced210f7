/*
 * Declares a switch row together with its delegate interface and its image kinds. State lives in
 * the platform switch itself, and isOn() reads it from there, so there is no second copy to keep
 * in step. The plain setters for texts, image kind and mode only store values; the visible row
 * follows when setOn, updateAccessoryView or a change of editing state applies them. Reports go to
 * a weakly held delegate and to an owned block, and subclasses can hook in ahead of both through
 * switchDidChanged.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/ImageView.h"
#include "ui/Switch.h"
#include "uikit/cells/TRTableViewCell.h"

class TRSwitchCell;

// The call carries no state, so an implementation asks the cell for isOn() and can use
// switchCellID() to tell rows apart.
class TRSwitchCellDelegate {
public:
    virtual ~TRSwitchCellDelegate() = default;
    virtual void switchCellDidChange(TRSwitchCell& cell) = 0;
};

// Image kinds beside the switch; with the switch off the "_hl" image shows.
enum TRSwitchCellAccessoryType : int32_t {
    TRSwitchCellAccessoryTypeNone = 0,
    TRSwitchCellAccessoryTypeIndicator = 1,
    // Shows no picture but still takes the image's place, so titles line up with rows that have
    // one.
    TRSwitchCellAccessoryTypeEmpty = 2,
    TRSwitchCellAccessoryTypeEdit = 3,
};

// A row with a title, a subtitle or on/off text, and a switch that reports
// to a delegate (after the current event) or to a block that may veto the
// change. Main thread only.
class TRSwitchCell : public TRTableViewCell {
public:
    // The block may set *veto to put the switch back.
    using DidChangeBlock = std::function<void(TRSwitchCell& cell, bool isOn, bool* veto)>;

    // With kAccessoryHeight this is the fixed frame of the image view; pictures are centred in it
    // and not scaled to it.
    static constexpr double kAccessoryWidth = 18;
    static constexpr double kAccessoryHeight = 36;
    // Used twice in the layout: between switch and image, and between the image and the text.
    // Without an image it separates switch and text.
    static constexpr double kGap = 4;

    TRSwitchCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                 std::string reuseIdentifier);
    // Background style 1.
    TRSwitchCell(platform::TableViewCellStyle style, std::string reuseIdentifier);
    ~TRSwitchCell() override;

    static std::shared_ptr<TRSwitchCell>
    cellWithTitleSubtitleIsOnDelegate(const std::string& title,
                                      const std::optional<std::string>& subtitle, bool isOn,
                                      const std::shared_ptr<TRSwitchCellDelegate>& delegate);
    static std::shared_ptr<TRSwitchCell>
    cellWithTitleSubtitleIsOnOnDidChange(const std::string& title,
                                         const std::optional<std::string>& subtitle, bool isOn,
                                         DidChangeBlock onDidChange);
    // Uses the Value1 style, so the on or off text stands at the right, where the switch appears
    // during editing.
    static std::shared_ptr<TRSwitchCell>
    cellWithTitleIsOnAutoEditingStatusWithOnTextAndOffTextDelegate(
        const std::string& title, bool isOn, const std::string& onText, const std::string& offText,
        const std::shared_ptr<TRSwitchCellDelegate>& delegate);
    // Subtitle style.
    static std::shared_ptr<TRSwitchCell> cell();
    static std::shared_ptr<TRSwitchCell>
    cellWithReuseIdentifier(const std::string& reuseIdentifier);

    platform::Switch& theSwitch() const { return *switch_; }
    const std::shared_ptr<platform::ImageView>& accessoryImageView() const {
        return accessoryImage_;
    }
    std::optional<platform::Color> switchOnTintColor() const { return switch_->onTintColor(); }
    void setSwitchOnTintColor(std::optional<platform::Color> color);

    bool autoEditingStatus() const { return autoEditingStatus_; }
    // Only stores the mode. Call setOn afterwards to write the text, and request a layout to show
    // or hide the switch.
    void setAutoEditingStatus(bool v) { autoEditingStatus_ = v; }
    const std::string& onText() const { return onText_; }
    void setOnText(std::string text) { onText_ = std::move(text); }
    const std::string& offText() const { return offText_; }
    void setOffText(std::string text) { offText_ = std::move(text); }
    int32_t accessoryViewType() const { return accessoryViewType_; }
    // Only stores the kind; call updateAccessoryView() to create, change or remove the image view.
    void setAccessoryViewType(int32_t type) { accessoryViewType_ = type; }
    // Not retained.
    std::shared_ptr<TRSwitchCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRSwitchCellDelegate>& delegate) {
        delegate_ = delegate;
    }
    int64_t switchCellID() const { return switchCellID_; }
    void setSwitchCellID(int64_t id) { switchCellID_ = id; }
    const DidChangeBlock& didChangeBlock() const { return didChangeBlock_; }
    void setDidChangeBlock(DidChangeBlock block) { didChangeBlock_ = std::move(block); }

    bool isOn() const { return switch_->isOn(); }
    // Neither tells anyone nor refreshes the accessory image.
    void setOn(bool on) { setOnAnimated(on, false); }
    // Virtual, and setOn() goes through it, so an override sees both silent ways of setting the
    // state.
    virtual void setOnAnimated(bool on, bool animated);
    void setOnAnimatedTellDelegate(bool on, bool animated, bool tellDelegate);
    // Meant for binding a row to new data: the ID and delegate are replaced before the state is
    // set. It leaves the image alone, so follow it with updateAccessoryView() if the row shows
    // one.
    void setSwitchIDDelegateIsOn(int64_t switchID,
                                 const std::shared_ptr<TRSwitchCellDelegate>& delegate, bool on);
    void updateAccessoryView();

    // The switch's action: see the class comment.
    void onSwitchChanged();
    // Called with the new state before anyone is told.
    virtual void switchDidChanged(bool isOn) { (void)isOn; }

    void setEditingAnimated(bool editing, bool animated) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRSwitchCell"; }

private:
    void initSwitchCell();
    void refreshDetailText(bool on);

    // Created by initSwitchCell() in the constructor and not replaced later; theSwitch() and
    // isOn() rely on that and dereference it unchecked.
    std::shared_ptr<platform::Switch> switch_;
    // Null while no image kind has been applied; layoutSubviews takes that as the sign to leave no
    // space for it.
    std::shared_ptr<platform::ImageView> accessoryImage_;
    bool autoEditingStatus_ = false;
    std::string onText_;
    std::string offText_;
    int32_t accessoryViewType_ = 0;
    // Weak, so each use has to lock it and cope with a delegate that is already gone.
    std::weak_ptr<TRSwitchCellDelegate> delegate_;
    int64_t switchCellID_ = 0;
    DidChangeBlock didChangeBlock_;
};
