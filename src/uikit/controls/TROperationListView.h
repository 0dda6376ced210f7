/*
 * Declares a view that shows operation buttons inside a table cell and passes taps on to a
 * delegate. Page count, row count, content size and best height can each be asked for a given
 * width, so the view can be measured before it is laid out. It is also the delegate type a scroll
 * view reports to, so it can hear when dragging or deceleration ends and keep the current page in
 * step.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/PageControl.h"
#include "ui/ScrollView.h"
#include "uikit/views/KSTableViewCellContentView.h"

class TROperationListView;

// Passing the view along with the ID lets one delegate serve several lists. The view keeps only a
// weak reference, so something else has to own the delegate.
class TROperationListViewDelegate {
public:
    virtual ~TROperationListViewDelegate() = default;
    virtual void listViewDidClickOperationOfID(TROperationListView& view, int64_t operationID) = 0;
};

// Operation buttons (an icon above a short title) in one row that pages
// sideways under a page control, or wrapped onto as many rows as needed. A
// tap reports the button's operation ID.
class TROperationListView : public platform::View,
                            public platform::ScrollViewDelegate,
                            public KSTableViewCellContentView {
public:
    TROperationListView(const platform::Rect& frame,
                        const std::shared_ptr<TROperationListViewDelegate>& delegate);

    // Not retained.
    std::shared_ptr<TROperationListViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TROperationListViewDelegate>& d) { delegate_ = d; }
    platform::EdgeInsets buttonEdgeMargin() const { return margin_; }
    void setButtonEdgeMargin(const platform::EdgeInsets& margin);
    platform::Size buttonSize() const { return buttonSize_; }
    void setButtonSize(platform::Size size);
    bool enableMultiline() const { return multiline_; }
    void setEnableMultiline(bool multiline);
    const std::shared_ptr<platform::ScrollView>& scrollContentView() const { return scrollView_; }
    const std::shared_ptr<platform::PageControl>& pageControl() const { return pageControl_; }
    const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }

    void addOperationWithImageNamedTitleOperationID(const std::string& imageName,
                                                    const std::string& title, int32_t operationID);
    // The first button of the ID; nothing when none has it.
    void removeOperationOfID(int64_t operationID);
    void removeAllOperations();
    void handleClickOperation(platform::Button& button);

    // Answers for the present bounds, so the result can change after a resize; use the ForWidth
    // form for a width not yet applied.
    int64_t numberOfPages() const { return numberOfPagesForWidth(bounds().width); }
    int64_t numberOfPagesForWidth(double width) const;
    int64_t numberOfRowsForWidth(double width) const;
    platform::Size contentSizeForWidth(double width) const;
    // The page the scroll view shows; 0 before the view has a width.
    int64_t currentPageForWidth(double width) const;

    double bestHeightThatFitsWidth(double width) override;
    void setEditingAnimated(bool, bool) override {}
    bool willLayoutInContentView() override { return true; }

    void scrollViewDidEndDraggingWillDecelerate(platform::ScrollView& scrollView,
                                                bool decelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void layoutSubviews() override;
    std::string className() const override { return "TROperationListView"; }

private:
    // A cell is the button plus its own margins on both sides: a 60 wide button with margins of 2
    // left and 2 right takes 64.
    double cellWidth() const { return margin_.left + margin_.right + buttonSize_.width; }
    double cellHeight() const { return margin_.top + margin_.bottom + buttonSize_.height; }
    void makeScrollParts();
    void updateCurrentPage();

    // Weak, so an owner that holds this view and is also its delegate forms no reference cycle.
    // Once the delegate is gone, lock() gives null.
    std::weak_ptr<TROperationListViewDelegate> delegate_;
    platform::EdgeInsets margin_{10, 2, 4, 2};
    platform::Size buttonSize_;
    bool multiline_ = true;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::PageControl> pageControl_;
    // buttons() returns this vector by reference, so a caller looping over it must not change the
    // list inside the loop.
    std::vector<std::shared_ptr<platform::Button>> buttons_;
};
