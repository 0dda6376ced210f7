#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/View.h"
#include "uikit/snap/KSContentView.h"

class TRInputTextPanelView;

// Every call is optional; `respondsToInputViewDidChangeText` says whether
// the delegate takes the text changes (the view observes them only then).
class TRInputTextPanelViewDelegate {
public:
    virtual ~TRInputTextPanelViewDelegate() = default;
    virtual void inputViewDidClickCancel(TRInputTextPanelView& view) { (void)view; }
    virtual void inputViewDidClickDone(TRInputTextPanelView& view) { (void)view; }
    virtual bool respondsToInputViewDidChangeText() const { return false; }
    virtual void inputViewDidChangeText(TRInputTextPanelView& view, const std::string& text) {
        (void)view;
        (void)text;
    }
};

// The panel buttons of the input views: the title in white, system font
// 20, on a one-colour background that darkens while pressed, corners 4.
std::shared_ptr<platform::Button> TRInputPanelActionButton(const std::string& title,
                                                           const platform::Color& color);
// Cancel's dark grey and Done's green.
platform::Color TRInputPanelCancelColor();
platform::Color TRInputPanelDoneColor();

// What the panel views set up alike: the white scroll view they lay out
// in (added to `owner`), the grey description at its top, a value field
// (dark, system font 18, Done key, decimal pad, no corrections) and Cancel
// and Done, each added to `parent`.
std::shared_ptr<platform::ScrollView> TRInputPanelScrollView(platform::View& owner);
std::shared_ptr<platform::Label> TRInputPanelDescriptionLabel(platform::View& parent);
std::shared_ptr<platform::TextField> TRInputPanelValueField(platform::View& parent,
                                                            platform::TextAlignment alignment);
struct TRInputPanelActionButtons {
    std::shared_ptr<platform::Button> cancel;
    std::shared_ptr<platform::Button> done;
};
// A tap on Cancel calls `onCancel`, one on Done `onDone`; `owner` is their
// target, which takes the actions off again when it goes.
TRInputPanelActionButtons TRInputPanelAddCancelAndDone(platform::View& parent, const void* owner,
                                                       std::function<void()> onCancel,
                                                       std::function<void()> onDone);

// The content of the small panel that asks for one value: a description,
// one large centred field with a unit after it and a line under it, and
// Cancel and Done. It tells the panel its size for a width and passes the
// buttons and the text changes to its delegate. Main thread only.
class TRInputTextPanelView : public platform::View,
                             public platform::TextFieldDelegate,
                             public KSContentView {
public:
    explicit TRInputTextPanelView(const platform::Rect& frame);
    ~TRInputTextPanelView() override;

    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<platform::Label>& descriptioLabel() const { return descriptioLabel_; }
    const std::shared_ptr<platform::TextField>& textField() const { return textField_; }
    const std::shared_ptr<platform::Label>& suffixLabel() const { return suffixLabel_; }
    const std::shared_ptr<platform::View>& underlineView() const { return underlineView_; }
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::Button>& saveButton() const { return saveButton_; }

    // Not retained.
    std::shared_ptr<TRInputTextPanelViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRInputTextPanelViewDelegate>& delegate);
    bool isObservingTextChanges() const { return observer_ != 0; }

    // The content height for the bounds' width; the views are placed when
    // `layout` is set. Each layout pass first gives the scroll view the
    // content size for the bounds.
    double caculateHeightAndLayoutSubviewsForBounds(bool layout, const platform::Rect& bounds);
    platform::Size contentSizeThatFits(platform::Size size) override;
    void layoutSubviews() override;

    std::string className() const override { return "TRInputTextPanelView"; }

private:
    void initializeSubViews();
    void stopObservingTextChanges();

    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::Label> descriptioLabel_;
    std::shared_ptr<platform::TextField> textField_;
    std::shared_ptr<platform::Label> suffixLabel_;
    std::shared_ptr<platform::View> underlineView_;
    std::shared_ptr<platform::Button> cancelButton_;
    std::shared_ptr<platform::Button> saveButton_;
    std::weak_ptr<TRInputTextPanelViewDelegate> delegate_;
    const TRInputTextPanelViewDelegate* delegateIdentity_ = nullptr;
    platform::NotificationCenter::Token observer_ = 0;
};
