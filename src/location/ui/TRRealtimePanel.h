#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "location/ui/TRTrackGraph.h"
#include "ui/GestureRecognizer.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class TRCoordinateList;
class TRRealtimePanel;

class TRRealtimePanelDelegate {
public:
    virtual ~TRRealtimePanelDelegate() = default;
    virtual void rtPanelDidShow(TRRealtimePanel& panel) = 0;
    virtual void rtPanelDidDismiss(TRRealtimePanel& panel) = 0;
};

// Modes of the panel.
inline constexpr int32_t TRRealtimePanelModeLive = 1;     // a window of the last 500 samples
inline constexpr int32_t TRRealtimePanelModeRecorded = 2; // the whole recorded track

// The panel that slides in at the top of the main map: current speed,
// altitude, distance and (for a recording) duration over a graph of speed
// and altitude against time, with the extremes and the visible time range.
// Every number it shows is read back from its graph, in the units chosen in
// the settings. Main thread only.
class TRRealtimePanel : public platform::View,
                        public TRTrackGraphDelegate,
                        public platform::GestureRecognizerDelegate {
public:
    // The panel built as its layout describes it, loaded (didLoadFromNib);
    // nil when the layout's last top-level object is no panel.
    static std::shared_ptr<TRRealtimePanel> loadFromNib();
    TRRealtimePanel();
    ~TRRealtimePanel() override;
    // Delegate of the graph, time-range bounds and the stored range, mode
    // 1, content height, texts.
    void didLoadFromNib();

    int32_t mode() const { return mode_; }
    void setMode(int32_t mode);
    bool isShow() const { return isShow_; }
    double contentHeight() const { return contentHeight_; }
    std::shared_ptr<TRRealtimePanelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRRealtimePanelDelegate>& delegate) {
        delegate_ = delegate;
    }

    void addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(TRLocationCoordinate coordinate,
                                                                 float altitude, double timestamp,
                                                                 bool refreshUI);
    void addDataFromCoordinateListRefreshUI(const TRCoordinateList& list, bool refreshUI);
    void clear();
    // After a change of units.
    void refresh();
    void presentInViewFrameAnimated(platform::View& view, const platform::Rect& frame,
                                    bool animated);
    void dismissAnimated(bool animated);

    void graphDidChangeTimeRangeTo(TRTrackGraph& graph, double timeRange) override;
    void handleTapGesture(platform::GestureRecognizer& recognizer);
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) override;

    // Outlets.
#define TR_REALTIME_OUTLET(Type, getter, setter)                                                   \
    const std::shared_ptr<Type>& getter() const { return getter##_; }                              \
    void setter(const std::shared_ptr<Type>& value) { getter##_ = value; }
    TR_REALTIME_OUTLET(platform::ImageView, shadowLineImageView, setShadowLineImageView)
    TR_REALTIME_OUTLET(platform::ImageView, speedIcon, setSpeedIcon)
    TR_REALTIME_OUTLET(platform::Label, speedLabel, setSpeedLabel)
    TR_REALTIME_OUTLET(platform::Label, speedUnitLabel, setSpeedUnitLabel)
    TR_REALTIME_OUTLET(platform::ImageView, timeIcon, setTimeIcon)
    TR_REALTIME_OUTLET(platform::Label, timeLabel, setTimeLabel)
    TR_REALTIME_OUTLET(platform::ImageView, altitudeIcon, setAltitudeIcon)
    TR_REALTIME_OUTLET(platform::Label, altitudeLabel, setAltitudeLabel)
    TR_REALTIME_OUTLET(platform::Label, altitudeUnitLabel, setAltitudeUnitLabel)
    TR_REALTIME_OUTLET(platform::ImageView, distanceIcon, setDistanceIcon)
    TR_REALTIME_OUTLET(platform::Label, distanceLabel, setDistanceLabel)
    TR_REALTIME_OUTLET(platform::Label, distanceUnitLabel, setDistanceUnitLabel)
    TR_REALTIME_OUTLET(TRTrackGraph, graph, setGraph)
    TR_REALTIME_OUTLET(platform::Label, minSpeedLabel, setMinSpeedLabel)
    TR_REALTIME_OUTLET(platform::Label, maxSpeedLabel, setMaxSpeedLabel)
    TR_REALTIME_OUTLET(platform::Label, minAltitudeLabel, setMinAltitudeLabel)
    TR_REALTIME_OUTLET(platform::Label, maxAltitudeLabel, setMaxAltitudeLabel)
    TR_REALTIME_OUTLET(platform::Label, timeRangeLabel, setTimeRangeLabel)
#undef TR_REALTIME_OUTLET

    void layoutSubviews() override;
    std::string className() const override { return "TRRealtimePanel"; }

private:
    void buildLayout();
    void updateUIFromGraph();
    std::shared_ptr<TRRealtimePanel> sharedPanel();

    bool isShow_ = false;
    int32_t mode_ = 0;
    double contentHeight_ = 0;
    std::weak_ptr<TRRealtimePanelDelegate> delegate_;
    std::shared_ptr<platform::TapGestureRecognizer> tapGesture_;
    std::shared_ptr<platform::ImageView> shadowLineImageView_;
    std::shared_ptr<platform::ImageView> speedIcon_;
    std::shared_ptr<platform::Label> speedLabel_;
    std::shared_ptr<platform::Label> speedUnitLabel_;
    std::shared_ptr<platform::ImageView> timeIcon_;
    std::shared_ptr<platform::Label> timeLabel_;
    std::shared_ptr<platform::ImageView> altitudeIcon_;
    std::shared_ptr<platform::Label> altitudeLabel_;
    std::shared_ptr<platform::Label> altitudeUnitLabel_;
    std::shared_ptr<platform::ImageView> distanceIcon_;
    std::shared_ptr<platform::Label> distanceLabel_;
    std::shared_ptr<platform::Label> distanceUnitLabel_;
    std::shared_ptr<TRTrackGraph> graph_;
    std::shared_ptr<platform::Label> minSpeedLabel_;
    std::shared_ptr<platform::Label> maxSpeedLabel_;
    std::shared_ptr<platform::Label> minAltitudeLabel_;
    std::shared_ptr<platform::Label> maxAltitudeLabel_;
    std::shared_ptr<platform::Label> timeRangeLabel_;
};
