#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uikit/info/TRInfoView.h"

// An empty spacer row: room under the last row on a phone, none on a
// tablet.
class TRDummyInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;

    // No margins; 18 high on a phone, 0 elsewhere.
    void defaultInit() override;
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);

    double heightThatFitsRowWidth(double width) override;
    std::string className() const override { return "TRDummyInfoView"; }

private:
    double rowHeight_ = 0;
};
