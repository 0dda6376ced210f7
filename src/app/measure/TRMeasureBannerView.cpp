/*
 * Shows a different set of columns, separators and buttons for each display mode, using subviews
 * that are made once in the constructor. A mode change updates the distance title, then the alpha
 * values, then requests a layout, which places the views in use and parks the others beyond the
 * banner's edges. One routine gives both the size and the frames, from the mode and the device's
 * window width. Taps pass through small handlers to the delegate and do nothing while none is set.
 */
#include "app/measure/TRMeasureBannerView.h"

#include <algorithm>

#include "app/measure/TRBannerCloseButton.h"
#include "foundation/runtime/KSDevice.h"
#include "platform/Bundle.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

// Column ids of the banner.
enum : uint64_t {
    // The ids count up from 1, so the last is 7. The banner itself recognises a tapped cell by its
    // address, not by its id.
    kMeasureLineCellID = 1,
    kMeasureStartPointCellID,
    kMeasureEndPointCellID,
    kMeasurePointCountCellID,
    kMeasureAreaCellID,
    kMeasureDistanceCellID,
    kMeasureHorizontalDistanceCellID,
};

std::string measureText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Gives only the colour; the width of 1 point is set at layout.
std::shared_ptr<platform::View> measureSeparator() {
    auto line = std::make_shared<platform::View>();
    line->setBackgroundColor(Color{228.0 / 255, 228.0 / 255, 228.0 / 255, 1});
    return line;
}

// True for a phone or iPod of any width, and for other devices while their window is narrower than
// 400 points.
bool measureCompact() {
    return KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ||
           KSDevice::currentDeviceWindowWidth() < 400;
}

} // namespace

TRMeasureBannerView::TRMeasureBannerView(const Rect& frame, int32_t displayMode)
    : platform::View(frame) {
    // Must come first: setting the mode writes to the distance cell and to the alpha of the other
    // subviews.
    initializeSubViews();
    setDisplayMode(displayMode);
}

// Makes one of the three picker columns, which differ only in id, title and handler. The plus
// sign's size follows the kind of device alone, not the window width as the layout does.
std::shared_ptr<TRTopDropbannerButtonColumnCell>
TRMeasureBannerView::makeButtonColumn(uint64_t cellID, const char* titleKey,
                                      void (TRMeasureBannerView::*handler)()) {
    const double line = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ? 16 : 20;
    auto plus = KSImageProcess::imageOfPlusSignWithLineSizeColor(KSGSize{line, 2},
                                                                 Color::whiteColor());
    // The closure keeps the member pointer and calls it on this banner, so a tap ends in the
    // matching handler.
    auto cell = std::make_shared<TRTopDropbannerButtonColumnCell>(
        cellID, measureText(titleKey), measureText("MeasureTool_LineSeg_SubTT_None"), true, true,
        Color{212.0 / 255, 232.0 / 255, 253.0 / 255, 1}, 6, plus,
        [this, handler](TRTopDropbannerButtonColumnCell&) { (this->*handler)(); });
    addSubview(cell);
    return cell;
}

void TRMeasureBannerView::initializeSubViews() {
    lineCell_ = makeButtonColumn(kMeasureLineCellID, "MeasureTool_LineSeg_Target_TT",
                                 &TRMeasureBannerView::handleClickPickLine);
    startPointCell_ = makeButtonColumn(kMeasureStartPointCellID, "MeasureTool_LineSeg_From_TT",
                                       &TRMeasureBannerView::handleClickPickStartPoint);
    endPointCell_ = makeButtonColumn(kMeasureEndPointCellID, "MeasureTool_LineSeg_To_TT",
                                     &TRMeasureBannerView::handleClickPickEndPoint);
    pointCountCell_ = std::make_shared<TRTopDropbannerColumnCell>(
        kMeasurePointCountCellID, measureText("MeasureTool_PointCount_TT"), std::nullopt,
        std::nullopt, true, true);
    // Of the value columns only this one reports to the banner, through
    // topDropbannerColumnCellDidTapValueButton.
    pointCountCell_->setDelegate(this);
    areaCell_ = std::make_shared<TRTopDropbannerColumnCell>(
        kMeasureAreaCellID, measureText("MeasureTool_Area_TT"), std::nullopt, std::nullopt);
    distanceCell_ = std::make_shared<TRTopDropbannerColumnCell>(
        kMeasureDistanceCellID, measureText("MeasureTool_Distance_TT"), std::nullopt, std::nullopt);
    horizontalDistanceCell_ = std::make_shared<TRTopDropbannerColumnCell>(
        kMeasureHorizontalDistanceCellID, measureText("MeasureTool_HorizSegDistance_TT"),
        std::nullopt, std::nullopt);
    for (const auto& cell : {pointCountCell_, areaCell_, distanceCell_, horizontalDistanceCell_})
        addSubview(cell);

    seperator1_ = measureSeparator();
    seperator2_ = measureSeparator();
    seperator3_ = measureSeparator();
    closeButtonSeperator_ = measureSeparator();
    for (const auto& line : {seperator1_, seperator2_, seperator3_, closeButtonSeperator_})
        addSubview(line);

    operationTipLabel_ = std::make_shared<platform::Label>();
    operationTipLabel_->setFont(platform::Font::systemFont(17));
    operationTipLabel_->setNumberOfLines(1);
    operationTipLabel_->setTextColor(Color{0, 0, 0, 1});
    operationTipLabel_->setTextAlignment(platform::TextAlignment::Center);
    addSubview(operationTipLabel_);

    operationCancelButton_ = KSUIButton::buttonWithBackgroundImageOfColorCornerRadius(
        Color{1, 200.0 / 255, 7.0 / 255, 1}, 5);
    operationCancelButton_->setTitleForState(measureText("Cancel"), platform::ControlStateNormal);
    operationCancelButton_->titleLabel()->setFont(platform::Font::systemFont(13));
    operationCancelButton_->setTitleColorForState(Color{50.0 / 255, 50.0 / 255, 50.0 / 255, 1},
                                                  platform::ControlStateNormal);
    operationCancelButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { handleClickCanelOperation(); },
        platform::ControlEventTouchUpInside);
    addSubview(operationCancelButton_);

    closeButton_ = TRBannerCloseButton(this, [this] { handleClickCloseButton(); });
    addSubview(closeButton_);
}

// Setting the same mode again does nothing. The layout is only requested here; it runs with the
// next layout pass.
void TRMeasureBannerView::setDisplayMode(int32_t mode) {
    if (mode == displayMode_)
        return;
    int32_t old = displayMode_;
    // Stored before the updates below, since both read displayMode_ and not an argument.
    displayMode_ = mode;
    updateUILabelsForModeChangeFrom(old);
    updateUIVisibility();
    setNeedsLayout();
}

// Unlike setDisplayMode, both paths finish the layout before returning, and the animated one runs
// through even if the mode is unchanged.
void TRMeasureBannerView::setDisplayModeAnimated(int32_t mode, bool animated) {
    if (!animated) {
        setDisplayMode(mode);
        layoutIfNeeded();
        return;
    }
    int32_t old = displayMode_;
    displayMode_ = mode;
    // Kept outside the animation block, so the title switches at once while alpha and frames
    // change over 0.25 s.
    updateUILabelsForModeChangeFrom(old);
    platform::View::animateWithDurationAnimations(0.25, [this] {
        updateUIVisibility();
        setNeedsLayout();
        // Forces the layout inside the block; left to a later pass, the frames would change
        // outside the animation.
        layoutIfNeeded();
    });
}

// A range test that depends on the order of the enum values: a mode added between these two would
// also get the close button and the distance column.
bool TRMeasureBannerView::needsShowCloseButton() const {
    return displayMode_ >= TRMeasureBannerDisplayModeDistance &&
           displayMode_ <= TRMeasureBannerDisplayModeLineSegment;
}

// One cell serves as segment distance, perimeter or plain distance, so its title has to follow the
// mode. Modes other than line segment and area take the plain title.
void TRMeasureBannerView::updateUILabelsForModeChangeFrom(int32_t) {
    const char* key = displayMode_ == TRMeasureBannerDisplayModeLineSegment ? "MeasureTool_SegDistance_TT"
                      : displayMode_ == TRMeasureBannerDisplayModeArea      ? "MeasureTool_Perimeter_TT"
                                                                            : "MeasureTool_Distance_TT";
    distanceCell_->setTitle(measureText(key));
}

// Uses alpha rather than removing views, so setDisplayModeAnimated can fade them. It must cover
// the same modes as the layout routine, which decides separately where each view goes.
void TRMeasureBannerView::updateUIVisibility() {
    const int32_t m = displayMode_;
    auto show = [](const std::shared_ptr<platform::View>& view, bool visible) {
        view->setAlpha(visible ? 1 : 0);
    };
    const bool segment = m == TRMeasureBannerDisplayModeLineSegment;
    // The cells are converted by hand because the list needs a single element type.
    for (const std::shared_ptr<platform::View>& view :
         {std::shared_ptr<platform::View>(lineCell_), std::shared_ptr<platform::View>(startPointCell_),
          std::shared_ptr<platform::View>(endPointCell_), seperator1_, seperator2_})
        show(view, segment);
    const bool counting =
        m == TRMeasureBannerDisplayModeDistance || m == TRMeasureBannerDisplayModeArea;
    show(pointCountCell_, counting);
    show(seperator3_, counting);
    show(areaCell_, m == TRMeasureBannerDisplayModeArea);
    show(distanceCell_, needsShowCloseButton());
    show(horizontalDistanceCell_, segment);
    show(closeButton_, needsShowCloseButton());
    show(closeButtonSeperator_, needsShowCloseButton());
    const bool tip = m == TRMeasureBannerDisplayModeOperationTip;
    show(operationTipLabel_, tip);
    show(operationCancelButton_, tip);
}

// The size is the given width and a column height plus 8, so 80 when compact and 100 otherwise,
// whatever the mode. The given height matters only for placing the buttons and the tip.
Size TRMeasureBannerView::calculateSizeForBoundsWithLayout(const Rect& bounds, bool layout) {
    const double W = bounds.width;
    const double H = bounds.height;
    const int32_t mode = displayMode_;
    const bool segment = mode == TRMeasureBannerDisplayModeLineSegment;
    const bool compact = measureCompact();
    const bool narrow = KSDevice::currentDeviceWindowWidth() < 350;
    const double g = compact ? 72 : 92;
    const double l = compact ? 44 : 50;
    const double a = compact ? 7 : 10;
    const double m = segment ? 3 : 6;
    // The width of a value column, with the gap before it on the next line. Line segment mode uses
    // smaller ones, as its three picker columns take up the left side.
    const double B = segment ? (compact ? 60 : 70) : (narrow ? 70 : (compact ? 80 : 100));
    const double e = segment ? (compact ? 8 : 16) : (narrow ? 10 : (compact ? 16 : 20));
    const Size size{W, g + 8};
    if (!layout)
        return size;

    // The left edge of the next view, moved on as views are placed. In compact line segment mode
    // the columns start at 3, 62 and 113, the separators lie at 54 and 164, and x ends at 165.
    double x = m;
    if (segment) {
        lineCell_->setFrame(Rect{x, 4, l, g});
        x += l + a;
        seperator1_->setFrame(Rect{x, 4, 1, g});
        x += 1 + a;
        startPointCell_->setFrame(Rect{x, 4, l, g});
        x += l + a;
        endPointCell_->setFrame(Rect{x, 4, l, g});
        x += l + a;
        seperator2_->setFrame(Rect{x, 4, 1, g});
        x += 1;
    } else {
        // Parked just beyond the left edge, so an animated mode change slides them in and out from
        // there.
        for (const auto& cell : {lineCell_, startPointCell_, endPointCell_})
            cell->setFrame(Rect{-10 - l, 4, l, g});
        seperator1_->setFrame(Rect{-11, 4, 1, g});
        seperator2_->setFrame(Rect{-11, 4, 1, g});
    }
    // In compact form the count column runs from 6 to 66 and its separator lies at 76, which
    // leaves x at 77.
    if (mode == TRMeasureBannerDisplayModeDistance || mode == TRMeasureBannerDisplayModeArea) {
        const double F = compact ? 60 : 100;
        pointCountCell_->setFrame(Rect{x, 4, F, g});
        x += F + (compact ? 10 : 20);
        seperator3_->setFrame(Rect{x, 4, 1, g});
        x += 1;
    } else {
        pointCountCell_->setFrame(Rect{-10.0 - (compact ? 60 : 100), 4, compact ? 60.0 : 100.0, g});
        seperator3_->setFrame(Rect{-11, 4, 1, g});
    }
    // Moves x on only for a placed column, so the order of the three calls below is the order from
    // left to right. The others wait beyond the right edge and take no room.
    auto placeValue = [&](TRTopDropbannerColumnCell& cell, bool placed) {
        if (placed) {
            x += e;
            cell.setFrame(Rect{x, 4, B, g});
            x += B;
        } else {
            cell.setFrame(Rect{W + 10, 4, B, g});
        }
    };
    placeValue(*areaCell_, mode == TRMeasureBannerDisplayModeArea);
    placeValue(*distanceCell_, needsShowCloseButton());
    // Until it has text the horizontal distance takes no room.
    placeValue(*horizontalDistanceCell_, segment && !horizontalDistanceCell_->value().empty());

    const double O = compact ? 50 : 60;
    double r = W - m;
    // The button gives way when the columns leave too little room. In compact line segment mode
    // with both values shown, x is 301 and 66 points are needed: a width of 375 leaves 74 and
    // shows it, a width of 320 leaves 19 and parks it.
    if (needsShowCloseButton() && W - x >= O + 8 + e) {
        closeButton_->setFrame(Rect{W - O - 4, H / 2 - 15, O, 30});
        closeButtonSeperator_->setFrame(Rect{W - O - 8, 4, 1, g});
        // The tip's width limit now ends at the separator.
        r = W - O - 8;
    } else {
        closeButton_->setFrame(Rect{W + 10, H / 2 - 15, O, 30});
        closeButtonSeperator_->setFrame(Rect{W + 10, 4, 1, g});
    }
    if (mode == TRMeasureBannerDisplayModeOperationTip) {
        // Ends 10 points above the bottom. At H = 80 the button runs from 46 to 70 and the tip is
        // centred on y = 22, at most 36 high, so the two do not overlap.
        operationCancelButton_->setFrame(Rect{W / 2 - 40, H - 34, 80, 24});
        Size tip = KSUILabel::sizeThatFitsMaxSize(*operationTipLabel_,
                                                  Size{std::max(0.0, r - x), std::max(0.0, H - 44)});
        // A tip that measures to no height keeps its previous frame.
        if (tip.height > 0)
            operationTipLabel_->setFrame(
                Rect{(W - tip.width) / 2, (H - 36) / 2 - tip.height / 2, tip.width, tip.height});
    } else {
        // Both wait above the top edge; the label keeps its last size, so it slides without being
        // resized.
        operationCancelButton_->setFrame(Rect{W / 2 - 40, -34, 80, 24});
        Rect tip = operationTipLabel_->frame();
        operationTipLabel_->setFrame(Rect{(W - tip.width) / 2, -tip.height, tip.width, tip.height});
    }
    return size;
}

// Only measures, without moving a subview, so it can be called at any time between layouts.
Size TRMeasureBannerView::contentSizeThatFits(Size size) {
    return calculateSizeForBoundsWithLayout(Rect{0, 0, size.width, size.height}, false);
}

void TRMeasureBannerView::layoutSubviews() {
    platform::View::layoutSubviews();
    calculateSizeForBoundsWithLayout(bounds(), true);
}

void TRMeasureBannerView::handleClickCloseButton() {
    if (delegate_)
        delegate_->measureViewDidClickCloseButton(*this);
}

void TRMeasureBannerView::handleClickCanelOperation() {
    if (delegate_)
        delegate_->measureViewDidClickCancelOperationButton(*this);
}

// The three pick handlers are reached through the member pointers given to makeButtonColumn; they
// change nothing in the banner and leave the reaction to the delegate.
void TRMeasureBannerView::handleClickPickLine() {
    if (delegate_)
        delegate_->measureViewDidClickLine(*this);
}

void TRMeasureBannerView::handleClickPickStartPoint() {
    if (delegate_)
        delegate_->measureViewDidClickPickStartPoint(*this);
}

void TRMeasureBannerView::handleClickPickEndPoint() {
    if (delegate_)
        delegate_->measureViewDidClickPickEndPoint(*this);
}

void TRMeasureBannerView::topDropbannerColumnCellDidTapValueButton(TRTopDropbannerColumnCell& cell,
                                                                   platform::Button& button) {
    // Checks the sender's address, so a tap from another cell would be ignored even if this banner
    // became its delegate.
    if (delegate_ && &cell == pointCountCell_.get())
        delegate_->measureViewDidClickPointCountButton(*this, button);
}
