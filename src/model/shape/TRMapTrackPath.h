#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapPolyline.h"

// Status of a track: finished tracks are immutable.
inline constexpr int32_t TRTrackPathStatusFinished = 0;
inline constexpr int32_t TRTrackPathStatusStopped = 1; // a recording that is paused
inline constexpr int32_t TRTrackPathStatusRecording = 2;

inline constexpr KSColor TRMapTrackPathDefaultLineColor = 0x50FF7400;
inline constexpr double TRMapTrackPathDefaultLineWidth = 4.0;

// A line of 4-D points (latitude, longitude, altitude, time) recorded by
// the track recorder, read from the store or imported. While recording it
// grows point by point under the recorder's read/write lock (render
// threads build its path under the read lock) and carries a start mark
// and, while paused, an end mark as sub-items. A finished track is
// immutable, may be edited like any line with its marks kept in place,
// draws its line ends itself and may be coloured by a gradient.
class TRMapTrackPath : public TRMapPolyline {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // Line colour 0x50FF7400, width 4, status 1 (stopped), no time zone, no
    // gradient.
    TRMapTrackPath();

    bool isTracking() const { return status_ == TRTrackPathStatusRecording; }
    bool isStopped() const { return status_ == TRTrackPathStatusStopped; }
    bool isMutable() const { return status_ != TRTrackPathStatusFinished; }

    // The own title; else the recording's or the unsaved track's name; nil
    // for a stored track without one.
    std::optional<std::string> title() const override;
    // The duration and length, or the empty-track text while recording,
    // with the own subtitle on a line of its own.
    std::optional<std::string> subtitleForViewItemCallout() const;
    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    // "N/A" for a time of 0 or less, else the date in the track's zone.
    std::string formatedTimeSince1970(double time) const;

    // 0 without points; from the list when it has times, else the stored
    // start and end times.
    double timestampStart() const;
    double timestampEnd() const;

    // ---- Marks ----

    std::vector<std::shared_ptr<TRMapItem>> subitems() const override;
    bool shouldShowSubitemsOnMap() const override;
    void addSubAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation);
    void removeSubAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation);
    std::shared_ptr<TRMapAnnotation> startAnnotation() const { return startAnnotation_; }
    void setStartAnnotation(std::shared_ptr<TRMapAnnotation> mark) {
        startAnnotation_ = std::move(mark);
    }
    std::shared_ptr<TRMapAnnotation> endAnnotation() const { return endAnnotation_; }
    void setEndAnnotation(std::shared_ptr<TRMapAnnotation> mark) {
        endAnnotation_ = std::move(mark);
    }
    void addStartAnnotation();
    void addStopAnnotation();
    void updateStartAnnotation();
    void updateEndAnnotation();
    void removeEndAnnotation();

    // ---- Geometry ----

    bool is3D() const;
    void setCoordinatesWithNewCenter(const TRCoordinate3D& centre) override;
    TRCoordinateStatistics caculateStatics() const override;
    // The polyline's list, then (while mutable and the line ends are shown)
    // the start and end marks brought up to date or added.
    void setCoordinateList(std::shared_ptr<TRCoordinateList> list) override;
    // A non-empty list is taken (its times stored when it has none); with
    // no list or an empty one only the times are stored and the old list
    // stays.
    void setCoordinateListStartTimeEndTime(std::shared_ptr<TRCoordinateList> list, double startTime,
                                           double endTime);

    // ---- Recording (main thread; the recorder's lock guards the list) ----

    // Appends a point (a 4-D list of capacity 256 is made for the first)
    // and answers the map rect to redraw. The recorded region grows by
    // 300 km around a point that falls outside it, so it rarely changes.
    TRMapRect addCoordinate4D(const TRCoordinate4D& coordinate);
    // Removes the last point; answers the map rect to redraw, the null rect
    // when there is no point. The recorded region does not shrink.
    TRMapRect removeLastAddedCoordinate();
    // The invalid coordinate without points.
    TRLocationCoordinate lastCoordinate() const;
    TRLocationCoordinate middleCoordinate() const;
    // -100000 without points.
    float lastAltitude() const;
    // Metres per second over the last two points; -1 with fewer points or a
    // time difference not above 0.
    double speedInMpsBetweenTwoPointSpeed() const;

    // The recorder's read/write lock (not owned; null: the line's own
    // lock). Set it while nobody holds the track's lock: before the track
    // is shown or drawn.
    void setLock(pthread_rwlock_t* lock) { rwLock_.store(lock); }
    pthread_rwlock_t* lock() const { return rwLock_.load(); }
    void lockForReading() const override;
    void lockForWriting() override;
    void unlock() const override;

    // ---- Editing and following ----

    bool supportEditing() const override;
    bool supportReadonlyEditing() const override { return supportEditing(); }
    // The line's edit; a moved end point brings its mark along, and the
    // mark is reported among the changed items.
    bool editWithControlPointAtZoomScaleInArrayHandleCloseShapeLinkedEndsCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        TRControlPointArray& points, bool handleLinkedEnds,
        const TRControlEditCompletion& completion) override;
    // The marks the last edit moved with an end point: the completion's
    // arrays hold handles only, so the editor reads the marks to redraw
    // here, within the completion or after it.
    const std::vector<std::shared_ptr<TRMapItem>>& changedMarksOfLastEdit() const {
        return changedMarks_;
    }
    bool supportFollowingNow() const override;

    // ---- Drawing and styles ----

    uint32_t gradientTypeForLineRendering() const override { return gradientType_; }
    bool drawLineEndsWithLine() const override;
    void clearAllEncodeStyles() override;
    TRStyleDictionary encodedStyles() const override;
    void setStyleOfIDWithEncodedStyleValue(TRFeatureStyleID styleID,
                                           const platform::Value& value) override;

    // ---- Accessors ----

    int32_t timeZoneUTCOffset() const override { return timeZoneUTCOffset_; }
    void setTimeZoneUTCOffset(int32_t offset) override { timeZoneUTCOffset_ = offset; }
    int32_t status() const { return status_; }
    void setStatus(int32_t status) { status_ = status; }
    const std::optional<std::string>& creator() const { return creator_; }
    void setCreator(std::optional<std::string> creator) { creator_ = std::move(creator); }
    uint32_t gradientType() const { return gradientType_; }
    void setGradientType(uint32_t type) { gradientType_ = type; }

private:
    std::shared_ptr<TRMapAnnotation> makeMark(TRLocationCoordinate coordinate,
                                              TRAnnotationType type);
    // The time stamp of the first or the last point, or the stored one.
    double listTimestamp(bool last) const;

    std::atomic<pthread_rwlock_t*> rwLock_{nullptr};
    double m_timestampStartFor3D = 0;
    double m_timestampEndFor3D = 0;
    std::vector<std::shared_ptr<TRMapAnnotation>> subAnnotations_;
    std::shared_ptr<TRMapAnnotation> startAnnotation_;
    std::shared_ptr<TRMapAnnotation> endAnnotation_;
    std::vector<std::shared_ptr<TRMapItem>> changedMarks_;
    // Render threads read the status while the recorder changes it.
    std::atomic<int32_t> status_ = TRTrackPathStatusStopped;
    std::optional<std::string> creator_;
    int32_t timeZoneUTCOffset_ = TRTimeZoneUTCOffsetNone;
    uint32_t gradientType_ = 0;
};
