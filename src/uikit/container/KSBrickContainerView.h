#pragma once

#include "uikit/container/KSContainerView.h"

// Packs bricks left to right into rows: with fixed margins (mode 0), equal
// margins around every brick (1) or equal margins between bricks (2); the
// automatic modes are meant for one row and centre every brick vertically.
// Every subview is a brick (KSBrickContainerSubview).
class KSBrickContainerView : public KSContainerView {
public:
    explicit KSBrickContainerView(const platform::Rect& frame = {});

    platform::Size defaultBrickMarginSize() const { return defaultMargin_; }
    void setDefaultBrickMarginSize(platform::Size size);
    int32_t autoMarginMode() const { return autoMarginMode_; }
    void setAutoMarginMode(int32_t mode);
    // The margins the last packing used.
    platform::Size actualBrickMarginSize() const { return actualMargin_; }
    double lastBoundsWidthForCaculateBrickMargin() const { return lastMarginWidth_; }
    void setNeedRecaculatedAutoMargin() { lastMarginWidth_ = -1; }
    // The automatic margin for a row of the width, -1 when none fits.
    double bestBrickMarginWidthToAverageFitRowWidth(double width);

    platform::Size contentSizeThatFits(platform::Size size) override;
    void layoutSubviews() override;
    void reloadAllSubviews() override;
    // Packs the bricks into the rect, placing them when `layout`; answers
    // the content size.
    virtual platform::Size enumerateSubviewsToFitsBoundsLayoutSubviews(const platform::Rect& bounds,
                                                                       bool layout);

    std::string className() const override { return "KSBrickContainerView"; }

protected:
    // The bricks in subview order, each with its view.
    std::vector<std::pair<std::shared_ptr<platform::View>, KSBrickContainerSubview*>>
    bricks() const;
    void setActualBrickMarginSize(platform::Size size) { actualMargin_ = size; }
    void setLastBoundsWidthForCaculateBrickMargin(double width) { lastMarginWidth_ = width; }

private:
    platform::Size defaultMargin_;
    int32_t autoMarginMode_ = 0;
    platform::Size actualMargin_;
    double lastMarginWidth_ = -1;
};
