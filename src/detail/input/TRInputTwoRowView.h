#pragma once

#include <memory>
#include <string>

#include "platform/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/View.h"
#include "uikit/snap/KSContentView.h"

class TRInputTwoRowView;

// `respondsToInputViewDidChangeFiled` says whether the delegate takes the
// fields' text changes (the view observes them only then).
class TRInputTwoRowViewDelegate {
public:
    virtual ~TRInputTwoRowViewDelegate() = default;
    virtual void inputViewDidClickCancel(TRInputTwoRowView& view) = 0;
    virtual void inputViewDidClickDone(TRInputTwoRowView& view) = 0;
    virtual bool respondsToInputViewDidChangeFiled() const { return false; }
    virtual void inputViewDidChangeFiled(TRInputTwoRowView& view, platform::TextField& field) {
        (void)view;
        (void)field;
    }
};

// The two-row numeric form of the size and move panels: a description,
// two rows of title, value field and unit, and Cancel and Done. Main
// thread only.
class TRInputTwoRowView : public platform::View,
                          public platform::TextFieldDelegate,
                          public KSContentView {
public:
    explicit TRInputTwoRowView(const platform::Rect& frame);
    ~TRInputTwoRowView() override;

    // Not retained.
    std::shared_ptr<TRInputTwoRowViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRInputTwoRowViewDelegate>& delegate);
    bool isObservingTextChanges() const { return observers_[0] != 0; }

    const std::shared_ptr<platform::Label>& descriptioLabel() const { return descriptioLabel_; }
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<platform::View>& seperator1() const { return seperators_[0]; }
    const std::shared_ptr<platform::View>& seperator2() const { return seperators_[1]; }
    const std::shared_ptr<platform::View>& seperator3() const { return seperators_[2]; }
    const std::shared_ptr<platform::Label>& titleLabel1() const { return titleLabel1_; }
    const std::shared_ptr<platform::TextField>& valueField1() const { return valueField1_; }
    const std::shared_ptr<platform::Label>& unitLabel1() const { return unitLabel1_; }
    const std::shared_ptr<platform::Label>& titleLabel2() const { return titleLabel2_; }
    const std::shared_ptr<platform::TextField>& valueField2() const { return valueField2_; }
    const std::shared_ptr<platform::Label>& unitLabel2() const { return unitLabel2_; }
    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }

    // The content height for the bounds; the views are placed when
    // `layout` is set. Each layout pass first gives the scroll view the
    // content size for the bounds.
    double caculateHeightAndLayoutSubviewsForBounds(bool layout, const platform::Rect& bounds);
    platform::Size contentSizeThatFits(platform::Size size) override;
    void layoutSubviews() override;

    std::string className() const override { return "TRInputTwoRowView"; }

private:
    void stopObservingTextChanges();
    std::shared_ptr<platform::TextField> makeValueField();
    std::shared_ptr<platform::Label> makeRowLabel(platform::TextAlignment alignment);

    std::weak_ptr<TRInputTwoRowViewDelegate> delegate_;
    const TRInputTwoRowViewDelegate* delegateIdentity_ = nullptr;
    std::shared_ptr<platform::Label> descriptioLabel_;
    std::shared_ptr<platform::Button> cancelButton_;
    std::shared_ptr<platform::Button> saveButton_;
    std::shared_ptr<platform::View> seperators_[3];
    std::shared_ptr<platform::Label> titleLabel1_;
    std::shared_ptr<platform::TextField> valueField1_;
    std::shared_ptr<platform::Label> unitLabel1_;
    std::shared_ptr<platform::Label> titleLabel2_;
    std::shared_ptr<platform::TextField> valueField2_;
    std::shared_ptr<platform::Label> unitLabel2_;
    std::shared_ptr<platform::ScrollView> scrollView_;
    platform::NotificationCenter::Token observers_[2] = {0, 0};
};
