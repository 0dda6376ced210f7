#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "detail/cells/TRPropertyInfoCell.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/info/TRInfoView.h"

// Record statuses the view shows.
inline constexpr int32_t TRTrackInfoRecordStatusNone = 0;
inline constexpr int32_t TRTrackInfoRecordStatusRecording = 1;
inline constexpr int32_t TRTrackInfoRecordStatusPaused = 2;
inline constexpr int32_t TRTrackInfoRecordStatusStopped = 3;

// The info row of the track being recorded: an optional title line over
// four large value cells (speed, altitude, distance, duration) and the
// recording-state icon beside the duration. Its owner calls
// refreshUIAndTimer on every refresh; the values come from the shared GPS
// track manager in the settings' units. Made through viewWithID.
class TRTrackInfoView : public TRInfoView {
public:
    // Cell IDs of the value cells.
    static constexpr uint64_t kSpeedCellID = 8;
    static constexpr uint64_t kAltitudeCellID = 4;
    static constexpr uint64_t kDurationCellID = 27;
    static constexpr uint64_t kDistanceCellID = 17;

    using TRInfoView::TRInfoView;

    void defaultInit() override;
    // Reads the shared manager's values into the cells; nothing without a
    // manager, in the background, or once a stopped recording shows as
    // stopped.
    void refreshUIAndTimer();

    int32_t recordStatus() const { return recordStatus_; }
    // 1 recording, 2 paused, 3 stopped show their icon; others none.
    void setRecordStatus(int32_t status);
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ImageView>& recordStatusIcon() const {
        return recordStatusIcon_;
    }
    void setRecordStatusIcon(const std::shared_ptr<platform::ImageView>& icon);
    // Kept for the owner; the view does not read it.
    double durationStartTime() const { return durationStartTime_; }
    void setDurationStartTime(double time) { durationStartTime_ = time; }
    const std::shared_ptr<TRLargePropertyInfoCell>& speedCell() const { return speedCell_; }
    const std::shared_ptr<TRLargePropertyInfoCell>& altitudeCell() const { return altitudeCell_; }
    const std::shared_ptr<TRLargePropertyInfoCell>& distanceCell() const { return distanceCell_; }
    const std::shared_ptr<TRLargePropertyInfoCell>& durationCell() const { return durationCell_; }

    // The cells' height, and a 28-point title line when the title has text.
    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRTrackInfoView"; }

private:
    void refreshSpeed(float speed, int8_t format);
    void refreshAltitude(float altitude, int8_t format);
    void refreshDistance(float meters, int8_t format);
    void refreshDuration(double seconds);
    bool hasTitle() const;

    int32_t recordStatus_ = TRTrackInfoRecordStatusNone;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::ImageView> recordStatusIcon_;
    double durationStartTime_ = 0;
    std::shared_ptr<TRLargePropertyInfoCell> speedCell_;
    std::shared_ptr<TRLargePropertyInfoCell> altitudeCell_;
    std::shared_ptr<TRLargePropertyInfoCell> distanceCell_;
    std::shared_ptr<TRLargePropertyInfoCell> durationCell_;
};
