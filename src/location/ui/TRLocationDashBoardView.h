#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

// Recording states the track indicator shows.
inline constexpr int32_t TRLocationDashBoardRecordStatusRecording = 0;
inline constexpr int32_t TRLocationDashBoardRecordStatusPaused = 1;
inline constexpr int32_t TRLocationDashBoardRecordStatusStopped = 2;

// The small dark panel on the main map: current speed and altitude in large
// digits and, while a track exists, a row with the recording state, the
// elapsed time and the recorded distance. It is handed ready texts, keeps
// them, and sizes itself to them; on a large tablet (short side above 500
// points) every size doubles. Main thread only.
class TRLocationDashBoardView : public platform::View {
public:
    TRLocationDashBoardView();
    explicit TRLocationDashBoardView(const platform::Rect& frame);

    void loadSubviews();
    // The size the texts need (nothing is moved).
    platform::Size contentSize();

    bool isTrackInfoEnable() const { return trackInfoEnable_; }
    void setTrackInfoEnable(bool enable) { setTrackInfoEnableAnimated(enable, false); }
    void setTrackInfoEnableAnimated(bool enable, bool animated);
    bool isAltitudeEnable() const { return altitudeEnable_; }
    void setAltitudeEnable(bool enable) { setAltitudeEnableAnimated(enable, false); }
    void setAltitudeEnableAnimated(bool enable, bool animated);
    bool needsUpdateSize() const { return needsUpdateSize_; }
    void setNeedsUpdateSize(bool needs);
    int32_t recordStatus() const { return recordStatus_; }
    void setRecordStatus(int32_t status) { recordStatus_ = status; }
    int32_t style() const { return style_; }
    void setStyle(int32_t style) { style_ = style; }

    // Status 0 recording, 1 paused, 2 stopped; the duration shows as
    // "hh:mm" and ":ss".
    void setTrackStatusDurationInSecondsDistanceDistanceUnit(
        int32_t status, double seconds, const std::optional<std::string>& distance,
        const std::optional<std::string>& distanceUnit);
    // The speed unit shows upper-cased.
    void setSpeedSpeedUnitAltitudeAltitudeUnit(const std::optional<std::string>& speed,
                                               const std::optional<std::string>& speedUnit,
                                               const std::optional<std::string>& altitude,
                                               const std::optional<std::string>& altitudeUnit);

#define TR_DASHBOARD_PART(Type, getter, setter)                                                    \
    const std::shared_ptr<Type>& getter() const { return getter##_; }                              \
    void setter(const std::shared_ptr<Type>& value) { getter##_ = value; }
    TR_DASHBOARD_PART(platform::ImageView, bgView, setBgView)
    TR_DASHBOARD_PART(platform::View, trackBox, setTrackBox)
    TR_DASHBOARD_PART(platform::ImageView, trackIndicator, setTrackIndicator)
    TR_DASHBOARD_PART(platform::Label, trackDurationLabel, setTrackDurationLabel)
    TR_DASHBOARD_PART(platform::Label, trackDurationSecLabel, setTrackDurationSecLabel)
    TR_DASHBOARD_PART(platform::Label, trackDistanceLabel, setTrackDistanceLabel)
    TR_DASHBOARD_PART(platform::Label, trackDistanceUnitLabel, setTrackDistanceUnitLabel)
    TR_DASHBOARD_PART(platform::Label, speedLabel, setSpeedLabel)
    TR_DASHBOARD_PART(platform::Label, speedUnitLabel, setSpeedUnitLabel)
    TR_DASHBOARD_PART(platform::View, speedSeperator, setSpeedSeperator)
    TR_DASHBOARD_PART(platform::Label, altitudeLabel, setAltitudeLabel)
    TR_DASHBOARD_PART(platform::Label, altitudeUnitLabel, setAltitudeUnitLabel)
#undef TR_DASHBOARD_PART

    void layoutSubviews() override;
    std::string className() const override { return "TRLocationDashBoardView"; }

private:
    void initDashBoard();
    platform::Size calculateSizeAndLayout(bool layout);
    // Answers the row's width; the parts are placed only when `layout`.
    double layoutTrackRow(bool layout);

    bool trackInfoEnable_ = false;
    bool altitudeEnable_ = false;
    bool needsUpdateSize_ = false;
    int32_t recordStatus_ = TRLocationDashBoardRecordStatusRecording;
    int32_t style_ = 0;
    std::shared_ptr<platform::ImageView> bgView_;
    std::shared_ptr<platform::View> trackBox_;
    std::shared_ptr<platform::ImageView> trackIndicator_;
    std::shared_ptr<platform::Label> trackDurationLabel_;
    std::shared_ptr<platform::Label> trackDurationSecLabel_;
    std::shared_ptr<platform::Label> trackDistanceLabel_;
    std::shared_ptr<platform::Label> trackDistanceUnitLabel_;
    std::shared_ptr<platform::Label> speedLabel_;
    std::shared_ptr<platform::Label> speedUnitLabel_;
    std::shared_ptr<platform::View> speedSeperator_;
    std::shared_ptr<platform::Label> altitudeLabel_;
    std::shared_ptr<platform::Label> altitudeUnitLabel_;
};
