/*
 * Declares the banner that shows measuring results and collects taps, and the interface through
 * which it reports those taps. The panel controller creates it, registers itself as delegate and
 * writes texts straight into the cells it reaches through the getters. The display mode is the
 * state the panel switches: one mode for each kind of measurement, plus a tip mode that takes
 * their place while a pick is awaited. Taps travel the other way, as delegate calls that carry the
 * banner itself.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "app/measure/TRTopDropbannerColumnCell.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "uikit/snap/KSContentView.h"

class TRMeasureBannerView;

// The measuring panel's side of the banner; a click call it does not
// override does nothing.
class TRMeasureBannerViewDelegate {
public:
    virtual ~TRMeasureBannerViewDelegate() = default;
    virtual void measureViewDidClickCloseButton(TRMeasureBannerView&) {}
    virtual void measureViewDidClickCancelOperationButton(TRMeasureBannerView&) {}
    // The button comes along because the panel hands its view on to its own delegate together with
    // the click.
    virtual void measureViewDidClickPointCountButton(TRMeasureBannerView&, platform::Button&) {}
    virtual void measureViewDidClickLine(TRMeasureBannerView&) {}
    virtual void measureViewDidClickPickStartPoint(TRMeasureBannerView&) {}
    virtual void measureViewDidClickPickEndPoint(TRMeasureBannerView&) {}
    virtual void measureViewDidChangeContentHeight(TRMeasureBannerView&) {}
};

// Distance, Area and LineSegment answer to measure types. OperationTip answers to none: the panel
// enters it with a tip text and leaves it by working out the mode from its measure type again.
enum TRMeasureBannerDisplayMode : int32_t {
    TRMeasureBannerDisplayModeNone = 0,
    TRMeasureBannerDisplayModeDistance = 1,
    TRMeasureBannerDisplayModeArea = 2,
    TRMeasureBannerDisplayModeLineSegment = 3,
    TRMeasureBannerDisplayModeOperationTip = 4,
};

// The banner across the top of the map while measuring: result columns, the
// three pick buttons of a stretch of a line, or a tip with a cancel button
// while the user is asked to pick something. Columns that a mode does not
// use are faded out and parked just outside the banner.
class TRMeasureBannerView : public platform::View,
                            public KSContentView,
                            public TRTopDropbannerColumnCellDelegate {
public:
    TRMeasureBannerView(const platform::Rect& frame, int32_t displayMode);

    // Not retained.
    void setDelegate(TRMeasureBannerViewDelegate* delegate) { delegate_ = delegate; }

    // The panel reads this to tell a first tip, which needs a mode switch, from a changed tip
    // text, which needs just a new layout.
    int32_t displayMode() const { return displayMode_; }
    void setDisplayMode(int32_t mode);
    void setDisplayModeAnimated(int32_t mode, bool animated);
    bool needsShowCloseButton() const;
    void updateUIVisibility();
    void updateUILabelsForModeChangeFrom(int32_t oldMode);

    platform::Size calculateSizeForBoundsWithLayout(const platform::Rect& bounds, bool layout);
    platform::Size contentSizeThatFits(platform::Size size) override;
    void layoutSubviews() override;

    void handleClickCloseButton();
    void handleClickCanelOperation();
    void handleClickPickLine();
    void handleClickPickStartPoint();
    void handleClickPickEndPoint();
    void topDropbannerColumnCellDidTapValueButton(TRTopDropbannerColumnCell& cell,
                                                  platform::Button& button) override;

    // The panel tells the three pick columns apart by comparing raw pointers to these cells, and
    // holds such a pointer while a pick is pending. Replacing a cell object in that time would
    // make the finished pick match no column and be dropped.
    const std::shared_ptr<TRTopDropbannerButtonColumnCell>& lineCell() const { return lineCell_; }
    const std::shared_ptr<TRTopDropbannerButtonColumnCell>& startPointCell() const {
        return startPointCell_;
    }
    const std::shared_ptr<TRTopDropbannerButtonColumnCell>& endPointCell() const {
        return endPointCell_;
    }
    const std::shared_ptr<TRTopDropbannerColumnCell>& pointCountCell() const {
        return pointCountCell_;
    }
    const std::shared_ptr<TRTopDropbannerColumnCell>& distanceCell() const { return distanceCell_; }
    // The panel hides this cell unless a stretch of a line is measured and the picked line has
    // altitudes.
    const std::shared_ptr<TRTopDropbannerColumnCell>& horizontalDistanceCell() const {
        return horizontalDistanceCell_;
    }
    const std::shared_ptr<TRTopDropbannerColumnCell>& areaCell() const { return areaCell_; }
    const std::shared_ptr<platform::View>& seperator1() const { return seperator1_; }
    const std::shared_ptr<platform::View>& seperator2() const { return seperator2_; }
    const std::shared_ptr<platform::View>& seperator3() const { return seperator3_; }
    const std::shared_ptr<platform::View>& closeButtonSeperator() const {
        return closeButtonSeperator_;
    }
    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<platform::Label>& operationTipLabel() const { return operationTipLabel_; }
    const std::shared_ptr<platform::Button>& operationCancelButton() const {
        return operationCancelButton_;
    }

    std::string className() const override { return "TRMeasureBannerView"; }

private:
    void initializeSubViews();
    // Takes the handler as a pointer to a member without parameters, the form that the three
    // handleClickPick methods share.
    std::shared_ptr<TRTopDropbannerButtonColumnCell>
    makeButtonColumn(uint64_t cellID, const char* titleKey, void (TRMeasureBannerView::*handler)());

    int32_t displayMode_ = TRMeasureBannerDisplayModeNone;
    // A plain pointer, so the delegate must clear it before it dies; the panel does so in its
    // destructor.
    TRMeasureBannerViewDelegate* delegate_ = nullptr;
    std::shared_ptr<TRTopDropbannerButtonColumnCell> lineCell_;
    std::shared_ptr<TRTopDropbannerButtonColumnCell> startPointCell_;
    std::shared_ptr<TRTopDropbannerButtonColumnCell> endPointCell_;
    std::shared_ptr<TRTopDropbannerColumnCell> pointCountCell_;
    std::shared_ptr<TRTopDropbannerColumnCell> distanceCell_;
    std::shared_ptr<TRTopDropbannerColumnCell> horizontalDistanceCell_;
    std::shared_ptr<TRTopDropbannerColumnCell> areaCell_;
    std::shared_ptr<platform::View> seperator1_;
    std::shared_ptr<platform::View> seperator2_;
    std::shared_ptr<platform::View> seperator3_;
    std::shared_ptr<platform::View> closeButtonSeperator_;
    std::shared_ptr<platform::Button> closeButton_;
    std::shared_ptr<platform::Label> operationTipLabel_;
    std::shared_ptr<platform::Button> operationCancelButton_;
};
