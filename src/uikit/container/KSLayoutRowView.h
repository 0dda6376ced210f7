#pragma once

#include "ui/View.h"
#include "uikit/views/KSTableViewCellContentView.h"

// Flows its subviews, each at its own size, left to right into rows inside
// the edge margins, with gaps between them.
class KSLayoutRowView : public platform::View, public KSTableViewCellContentView {
public:
    explicit KSLayoutRowView(const platform::Rect& frame = {});

    platform::EdgeInsets edgeMargin() const { return edgeMargin_; }
    void setEdgeMargin(const platform::EdgeInsets& margin) { edgeMargin_ = margin; }
    // Width: the horizontal gap; height: the vertical one.
    platform::Size gapSpacing() const { return gapSpacing_; }
    void setGapSpacing(platform::Size gap) { gapSpacing_ = gap; }

    // The flow for the width, placing the subviews when `layout`; answers
    // the height.
    double bestHeightThatFitsWidthLayoutSubviews(double width, bool layout);
    double bestHeightThatFitsWidth(double width) override;
    void layoutSubviews() override;
    void didAddSubview(platform::View* subview) override;
    void willRemoveSubview(platform::View* subview) override;
    std::string className() const override { return "KSLayoutRowView"; }

private:
    platform::EdgeInsets edgeMargin_;
    platform::Size gapSpacing_;
};

// A rounded panel ruled into rows (every rowHeight points, none within
// half a row of the bottom).
class KSRoundRectRowView : public platform::View {
public:
    explicit KSRoundRectRowView(const platform::Rect& frame = {});

    void resetAllParamsToDefault();
    bool hideLines() const { return hideLines_; }
    void setHideLines(bool hide);
    double borderWidth() const { return borderWidth_; }
    double roundCornerRadius() const { return roundCornerRadius_; }
    double rowHeight() const { return rowHeight_; }

    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "KSRoundRectRowView"; }

private:
    double borderWidth_ = 1;
    double fillColorComponents_[4] = {};
    double borderColorComponents_[4] = {};
    double roundCornerRadius_ = 8;
    double rowHeight_ = 44;
    bool hideLines_ = false;
};
