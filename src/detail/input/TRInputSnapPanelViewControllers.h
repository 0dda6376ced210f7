#pragma once

#include <functional>
#include <memory>
#include <string>

#include "detail/input/TRInputTextPanelView.h"
#include "detail/input/TRInputTwoRowView.h"
#include "model/item/TRMapItem.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

// Small panels over the map screen that ask for a value: one text, the
// size of a rectangle, or a move of a point by angle and distance. They
// change the item in memory only after they have hidden and then tell
// their delegate, which stores and redraws it. Made with std::make_shared;
// main thread only.

// A centred card asking for one text, handed to the save block after the
// panel has hidden; Cancel hands nothing.
class TRInputTextPanelViewController : public TRBasicSnapPanelViewController,
                                       public TRInputTextPanelViewDelegate {
public:
    using SaveBlock = std::function<void(const std::string& text)>;

    TRInputTextPanelViewController(const std::string& text, const std::string& placeholder,
                                   const std::string& description, const std::string& suffix,
                                   SaveBlock didSaveBlock);
    ~TRInputTextPanelViewController() override;

    const std::shared_ptr<TRInputTextPanelView>& inputView() const { return inputView_; }

    std::shared_ptr<platform::View> panelContentView() override;
    int32_t defaultSnapPanelViewMode() const override;
    bool needLayoutWithKeyboard() const override { return true; }
    void handleDidShowInParentViewController() override;

    void inputViewDidClickCancel(TRInputTextPanelView& view) override;
    void inputViewDidClickDone(TRInputTextPanelView& view) override;

    std::string className() const override { return "TRInputTextPanelViewController"; }

private:
    // This screen as one of the roles it hands to its views.
    template <typename T> std::shared_ptr<T> roleOfSelf() {
        auto self = selfAs<TRInputTextPanelViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    std::string suffix_;
    SaveBlock saveBlock_;
    std::shared_ptr<TRInputTextPanelView> inputView_;
    std::string inputPlaceholder_;
    std::string inputInitText_;
    std::string descriptionText_;
};

// What the size and move panels share: a bottom card over an item holding
// a two-row form, its first field taking the keys once shown, Cancel
// hiding it.
class TRInputTwoRowPanelViewController : public TRBasicSnapPanelViewController,
                                         public TRInputTwoRowViewDelegate {
public:
    explicit TRInputTwoRowPanelViewController(std::shared_ptr<TRMapItem> mapItem);
    ~TRInputTwoRowPanelViewController() override;

    const std::shared_ptr<TRMapItem>& mapItem() const { return mapItem_; }
    const std::shared_ptr<TRInputTwoRowView>& inputView() const { return inputView_; }

    int32_t defaultSnapPanelViewMode() const override;
    bool needLayoutWithKeyboard() const override { return true; }
    void handleDidShowInParentViewController() override;

    void inputViewDidClickCancel(TRInputTwoRowView& view) override;

protected:
    // Makes the form with this panel as its delegate, its description and
    // row titles from these keys and the keyboard's bar on both fields.
    void makeInputView(const std::string& descriptionKey, const std::string& title1Key,
                       const std::string& title2Key);

    std::shared_ptr<TRMapItem> mapItem_;
    std::shared_ptr<TRInputTwoRowView> inputView_;
};

class TRInputSizePanelViewController;
class TRInputSizePanelViewControllerDelegate {
public:
    virtual ~TRInputSizePanelViewControllerDelegate() = default;
    virtual void inputSizeVCDidEditItem(TRInputSizePanelViewController& controller,
                                        const std::shared_ptr<TRMapItem>& item) = 0;
};

// A bottom card with the width and height in metres of a rectangle; Done
// resizes it about its centre, on WGS-84 numbers, keeping its type.
class TRInputSizePanelViewController : public TRInputTwoRowPanelViewController {
public:
    explicit TRInputSizePanelViewController(std::shared_ptr<TRMapItem> mapItem);
    ~TRInputSizePanelViewController() override;

    // Not retained.
    void setDelegate(const std::shared_ptr<TRInputSizePanelViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    std::shared_ptr<platform::View> panelContentView() override;

    void inputViewDidClickDone(TRInputTwoRowView& view) override;

    std::string className() const override { return "TRInputSizePanelViewController"; }

private:
    std::weak_ptr<TRInputSizePanelViewControllerDelegate> delegate_;
};

class TRInputMovePanelViewController;
class TRInputMovePanelViewControllerDelegate {
public:
    virtual ~TRInputMovePanelViewControllerDelegate() = default;
    virtual void inputMoveVCDidEditItem(TRInputMovePanelViewController& controller,
                                        const std::shared_ptr<TRMapItem>& item) = 0;
};

// A bottom card moving a point by a compass angle in degrees and a
// distance in metres, on its recorded numbers; the unit of the angle shows
// its compass direction while typing.
class TRInputMovePanelViewController : public TRInputTwoRowPanelViewController {
public:
    explicit TRInputMovePanelViewController(std::shared_ptr<TRMapItem> mapItem);
    ~TRInputMovePanelViewController() override;

    // Not retained.
    void setDelegate(const std::shared_ptr<TRInputMovePanelViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    std::shared_ptr<platform::View> panelContentView() override;

    void inputViewDidClickDone(TRInputTwoRowView& view) override;
    bool respondsToInputViewDidChangeFiled() const override { return true; }
    void inputViewDidChangeFiled(TRInputTwoRowView& view, platform::TextField& field) override;

    std::string className() const override { return "TRInputMovePanelViewController"; }

private:
    void updateAngleUnitWithText(const std::string& text);

    std::weak_ptr<TRInputMovePanelViewControllerDelegate> delegate_;
};
