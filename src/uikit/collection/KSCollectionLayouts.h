#pragma once

#include <memory>

#include "uikit/collection/KSCollectionScrollView.h"

// A vertically scrolling grid of equal slots: the width is shared evenly by
// as many columns of at least the preferred width as fit.
class KSGridVerticalScrollView : public KSCollectionScrollView {
public:
    void initializeData() override;
    platform::Size preferSlotSize() const { return preferSlotSize_; }
    platform::Size slotSize() const { return slotSize_; }
    platform::Size slotSizeForBoundsWidth(double width) const;
    void setPreferSlotSize(platform::Size size, bool updateUI, bool animated);
    // Columns for the bounds width: at least one.
    uint64_t columnsForWidth(double width) const;

    // The slots follow the new width before the content size does.
    void frameDidChange(const platform::Rect& oldFrame) override;
    void layoutSubviews() override;
    platform::Rect frameForCellAtIndex(uint64_t index) const override;
    platform::Size contentSizeForBounds(const platform::Rect& bounds) const override;
    KSCollectionIndexRange visibleCellIndexRange() const override;
    int64_t indexForCellAtPoint(platform::Point point) const override;
    void scrollToCellWithIndex(uint64_t index, bool animated) override;
    std::string className() const override { return "KSGridVerticalScrollView"; }

private:
    platform::Size preferSlotSize_{64, 64};
    platform::Size slotSize_{64, 64};
    platform::Size lastLayoutSlotSize_;
    double lastLayoutBoundsWidth_ = -1;
};

// One column of rows of a fixed height.
class KSRowScrollView : public KSCollectionScrollView {
public:
    void initializeData() override;
    double rowHeight() const { return rowHeight_; }
    void layoutSubviews() override;
    platform::Rect frameForCellAtIndex(uint64_t index) const override;
    platform::Size contentSizeForBounds(const platform::Rect& bounds) const override;
    KSCollectionIndexRange visibleCellIndexRange() const override;
    int64_t indexForCellAtPoint(platform::Point point) const override;
    std::string className() const override { return "KSRowScrollView"; }

private:
    double rowHeight_ = 44;
    double lastLayoutRowHeight_ = -1;
    double lastLayoutBoundsWidth_ = -1;
};

// Horizontal pages the size of the view.
class KSPageScrollView : public KSCollectionScrollView {
public:
    void initializeData() override;
    // Keeps one more page after the visible ones.
    bool allowedNextPageBuffer() const { return nextPageBuffer_; }
    void setAllowedNextPageBuffer(bool allowed) { nextPageBuffer_ = allowed; }
    void layoutSubviews() override;
    platform::Rect frameForCellAtIndex(uint64_t index) const override;
    platform::Size contentSizeForBounds(const platform::Rect& bounds) const override;
    KSCollectionIndexRange visibleCellIndexRange() const override;
    int64_t indexForCellAtPoint(platform::Point point) const override;
    std::string className() const override { return "KSPageScrollView"; }

private:
    bool nextPageBuffer_ = false;
    platform::Size lastLayoutBoundsSize_{-1, -1};
};

// The plain cell: shows a selected background, no look of its own for
// highlighting.
class TRCollectionScrollBasicCell : public KSCollectionScrollCell {
public:
    using KSCollectionScrollCell::KSCollectionScrollCell;
    void setSelected(bool selected, bool animated) override;
    const std::shared_ptr<platform::View>& selectedBackgroundView() const {
        return selectedBackground_;
    }
    std::string className() const override { return "TRCollectionScrollBasicCell"; }

private:
    std::shared_ptr<platform::View> selectedBackground_;
};

// Makes a collection view of a layout and initialises it.
template <typename T> std::shared_ptr<T> KSMakeCollectionScrollView(const platform::Rect& frame) {
    auto view = std::make_shared<T>();
    view->initializeData();
    view->setFrame(frame);
    return view;
}
