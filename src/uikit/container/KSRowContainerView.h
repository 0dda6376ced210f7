#pragma once

#include "uikit/container/KSContainerView.h"

// Stacks its row subviews (KSRowContainerSubview) from top to bottom by
// their layout styles; a stacked row that does not fit is hidden, and a
// later, smaller one may still show.
class KSRowContainerView : public KSContainerView {
public:
    using KSContainerView::KSContainerView;

    platform::Size contentSizeThatFits(platform::Size size) override;
    void layoutSubviews() override;
    std::string className() const override { return "KSRowContainerView"; }
};

// Lays its subviews out in equal slots, as many to a row as fit; the
// width left over is shared as equal gaps between the columns (a single
// column sits at x 0).
class KSSlotContainerView : public KSContainerView {
public:
    using KSContainerView::KSContainerView;

    platform::Size slotSize() const { return slotSize_; }
    void setSlotSize(platform::Size size);
    double slotMarginY() const { return slotMarginY_; }
    void setSlotMarginY(double margin);

    platform::Size contentSizeThatFits(platform::Size size) override;
    void layoutSubviews() override;
    std::string className() const override { return "KSSlotContainerView"; }

private:
    bool hasSlots() const { return slotSize_.width > 0 && slotSize_.height > 0; }
    int64_t columnsForWidth(double width) const;

    platform::Size slotSize_;
    double slotMarginY_ = 0;
};
