#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "map/platform/TRMapItemIndicatorView.h"
#include "ui/View.h"

class TRMapHeadlessView;

// Shows the map view manager's on-map controls in the view tree. The
// manager keeps them as platform-free records under its container record;
// this view lies over the map in the container, in the container's space,
// and draws each visible record's picture or text at the record's place,
// alpha and transform (its picture is made again on setNeedsDisplay). The
// edge-of-map indicators become real indicator views, which take taps; a
// tap on a record that takes touches (the compass, the scale ruler) goes to
// the control tap handler; anywhere else touches pass through to the map
// below.
class TRMapHeadlessControlsView : public platform::View, public TRMapItemIndicatorViewDelegate {
public:
    using ViewportProvider = std::function<platform::Rect()>;
    // The tap recogniser's state and the touch in the container.
    using IndicatorTapHandler = std::function<void(int32_t state, platform::Point point)>;
    // The record tapped and the number of fingers of the tap.
    using ControlTapHandler = std::function<void(const std::shared_ptr<TRMapHeadlessView>& record,
                                                 uint64_t numberOfTouches)>;

    // The view with its tap recogniser for the records that take touches.
    static std::shared_ptr<TRMapHeadlessControlsView>
    makeWithRecords(std::shared_ptr<TRMapHeadlessView> records);
    explicit TRMapHeadlessControlsView(std::shared_ptr<TRMapHeadlessView> records);
    ~TRMapHeadlessControlsView() override;

    std::shared_ptr<TRMapHeadlessView> records() const { return records_.lock(); }
    void setViewportProvider(ViewportProvider provider) { viewport_ = std::move(provider); }
    void setIndicatorTapHandler(IndicatorTapHandler handler) { indicatorTap_ = std::move(handler); }
    void setControlTapHandler(ControlTapHandler handler) { controlTap_ = std::move(handler); }

    // The topmost shown record under the point (in this view's space) that
    // takes touches, or nil. Indicators are views and not among them.
    std::shared_ptr<TRMapHeadlessView> controlRecordAtPoint(platform::Point point) const;

    // One indicator view per indicator record, each at the record's angle
    // and distance; a record takes its view's frame, so taps on it can be
    // found among the records.
    void syncIndicatorViews();
    std::shared_ptr<TRMapItemIndicatorView>
    indicatorViewOfRecord(const TRMapHeadlessView* record) const;

    platform::Rect viewportInContanerView() override;
    void handleIndicatorTapGesture(platform::GestureRecognizer& recognizer) override;
    platform::View* hitTest(platform::Point point, const platform::Event* event) override;
    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "TRMapHeadlessControlsView"; }

private:
    void handleControlTapGesture(platform::GestureRecognizer& recognizer);

    std::weak_ptr<TRMapHeadlessView> records_;
    ViewportProvider viewport_;
    IndicatorTapHandler indicatorTap_;
    ControlTapHandler controlTap_;
    std::map<const TRMapHeadlessView*, std::shared_ptr<TRMapItemIndicatorView>> indicators_;
};
