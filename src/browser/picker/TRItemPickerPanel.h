#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/picker/TRItemPicker.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "uikit/shadow/KSShadowPanel.h"

class TRItemPickerPanel;

// The owner of a picker panel (the main screen). A pick arrives after the
// panel has dismissed itself. Virtual base: an owner may answer other
// panels through the same panel delegate.
class TRItemPickerPanelDelegate : public virtual KSShadowPanelDelegate {
public:
    virtual void itemPickerPanelDidPickItem(TRItemPickerPanel& panel,
                                            const std::shared_ptr<TRItem>& item) = 0;
    virtual void itemPickerPanelDidChangeListMode(TRItemPickerPanel& panel, int64_t fromMode,
                                                  int64_t toMode) {
        (void)panel;
        (void)fromMode;
        (void)toMode;
    }
    virtual void itemPickerPanelDidDismiss(TRItemPickerPanel& panel) { (void)panel; }
};

// A floating panel around an item picker: a count or title line above,
// the row and grid list-mode buttons and a close button below. Groups among
// the items are listed as their members, in picker order. Main thread only.
class TRItemPickerPanel : public KSShadowPanel, public TRItemPickerDelegate {
public:
    static constexpr double kPickerWidth = 300;
    static constexpr double kMinContentWidth = 160;
    static constexpr double kHeaderHeight = 48;
    static constexpr double kFooterHeight = 48;
    static constexpr double kButtonSide = 48;

    // Mode 0 means icons.
    static std::shared_ptr<TRItemPickerPanel>
    panelWithItems(const TRItemPicker::Items& items, int64_t listMode,
                   const std::shared_ptr<TRItemPickerPanelDelegate>& delegate);
    // Use panelWithItems.
    TRItemPickerPanel();

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::shared_ptr<TRItemPicker>& itemPicker() const { return itemPicker_; }
    platform::Button& rowListModeButton() const { return *rowButton_; }
    platform::Button& gridListModeButton() const { return *gridButton_; }
    platform::Button& closeButton() const { return *closeButton_; }
    platform::Label& countLabel() const { return *countLabel_; }
    platform::View& headerSeperator() const { return *headerSeperator_; }
    platform::View& footerSeperator() const { return *footerSeperator_; }

    int64_t listMode() const;
    void setListMode(int64_t mode);
    void reloadList();
    void setScrollEnable(bool enable) override;
    void clickListByRow();
    void clickListByGrid();
    void clickClose();
    // Every dismissal (the close button, a tap beside the panel, a pick)
    // hides the panel, then tells the delegate.
    void dismissWithAnimationCompletion(int32_t animation,
                                        const std::function<void()>& completion) override;

    void itemPickerDidPickItem(TRItemPicker& picker, const std::shared_ptr<TRItem>& item) override;
    int32_t defaultDismissAnimation() const override {
        return KSShadowPanelDismissAnimationShrinkIntoTarget;
    }
    KSGSize contentSizeThatFits(KSGSize size) override;
    void didPresentInView() override;
    void layoutSubviews() override;
    std::string className() const override { return "TRItemPickerPanel"; }

private:
    void makeOwnSubviews();
    void updateCountLabelWithItemCount();
    void updateListModeButtons();
    std::shared_ptr<TRItemPickerPanelDelegate> pickerPanelDelegate() const;

    std::optional<std::string> title_;
    std::shared_ptr<TRItemPicker> itemPicker_;
    std::shared_ptr<platform::Button> rowButton_;
    std::shared_ptr<platform::Button> gridButton_;
    std::shared_ptr<platform::Button> closeButton_;
    std::shared_ptr<platform::Label> countLabel_;
    std::shared_ptr<platform::View> headerSeperator_;
    std::shared_ptr<platform::View> footerSeperator_;
};
