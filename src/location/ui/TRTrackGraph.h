#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "foundation/collections/KSCircularQueue.h"
#include "foundation/values/KSColor.h"
#include "foundation/values/TRLocationCoordinate.h"
#include "ui/GestureRecognizers.h"
#include "ui/View.h"

class TRCoordinateList;
class TRTrackGraph;

// One stored sample: 16 bytes, kept by value in the graph's ring buffer.
struct TRTrackGraphSample {
    int16_t altitude = 0;  // metres
    int16_t speed = 0;     // tenths of a metre per second
    double timestamp = 0;  // seconds since 1970; 0 marks an empty slot
};
static_assert(sizeof(TRTrackGraphSample) == 16);

// A recent raw position, from which speeds are measured.
class TRTrackGraphSourceData {
public:
    static std::shared_ptr<TRTrackGraphSourceData>
    dataWithCoordinateAltitudeTimestamp(TRLocationCoordinate coordinate, float altitude,
                                        double timestamp);

    float altitude = -100000; // metres, -100000 none
    TRLocationCoordinate coordinate;
    double timestamp = 0;
};

class TRTrackGraphDelegate {
public:
    virtual ~TRTrackGraphDelegate() = default;
    virtual void graphDidChangeTimeRangeTo(TRTrackGraph& graph, double timeRange) {
        (void)graph;
        (void)timeRange;
    }
};

// The profile of a track against time: altitude as a filled gradient area,
// speed as a line with a dot at its newest point, over dashed time lines,
// for a window that ends at the newest sample. A tap halves (right half) or
// doubles (left half) the window. The buffer, its indexes, the extremes and
// the distance sit under a read/write lock, so samples may be stored from
// another thread while the main thread draws; the rest is main thread only.
class TRTrackGraph : public platform::View {
public:
    static constexpr float kNoAltitude = -100000.0f;

    TRTrackGraph();
    explicit TRTrackGraph(const platform::Rect& frame);
    ~TRTrackGraph() override;

    // Largest capacity the buffer may grow to, 0 unlimited; always clears.
    int64_t maxBufferSize() const { return maxBufferSize_; }
    void setMaxBufferSize(int64_t size);
    int64_t dataBufferCapacity() const;
    void clear();

    double graphTimeRange() const { return graphTimeRange_; }
    void setGraphTimeRange(double range);
    void setGraphTimeRangeTellDelegate(double range, bool tellDelegate);
    double minGraphTimeRange() const { return minGraphTimeRange_; }
    void setMinGraphTimeRange(double range);
    double maxGraphTimeRange() const { return maxGraphTimeRange_; }
    void setMaxGraphTimeRange(double range);
    void enableTimeRangeGesture(bool enable);
    const std::shared_ptr<platform::TapGestureRecognizer>& timeRangeGesture() const {
        return timeRangeGesture_;
    }

    std::shared_ptr<TRTrackGraphDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRTrackGraphDelegate>& delegate) { delegate_ = delegate; }

    // The newest sample; a zero sample when there is none.
    TRTrackGraphSample currentData() const;
    // The stored samples, oldest first (for tests and pictures).
    std::vector<TRTrackGraphSample> storedSamples() const;
    double maxSpeedInMPS() const;
    double minSpeedInMPS() const;
    int32_t maxAltitudeInMeter() const;
    int32_t minAltitudeInMeter() const;
    // Whether a real altitude (not -100000) was stored since the last clear:
    // only then do the altitude extremes mean anything (0 m is a real one).
    bool hasAltitudeExtremes() const;
    double totalDuration() const;
    double totalDistance() const;

    std::shared_ptr<TRTrackGraphSourceData> sourceDataForSpeedAtTime(double time) const;
    void addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(TRLocationCoordinate coordinate,
                                                                 float altitude, double timestamp,
                                                                 bool refreshUI);
    void addDataFromCoordinateListRefreshUI(const TRCoordinateList& list, bool refreshUI);
    void addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(double speed,
                                                                        double distance,
                                                                        float altitude,
                                                                        double timestamp,
                                                                        bool refreshUI);

    KSColor speedLineColor() const { return speedLineColor_; }
    void setSpeedLineColor(KSColor color);
    KSColor speedEndColor() const { return speedEndColor_; }
    void setSpeedEndColor(KSColor color);

    // The seconds between two time lines for a window of that width.
    static double timeLineStepForTimeRange(double timeRange);

    void handleTimeRangeChangeGesture(platform::GestureRecognizer& recognizer);
    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "TRTrackGraph"; }

private:
    struct Drawing;

    void initializeBasicData();
    const std::shared_ptr<TRTrackGraphSourceData>* speedReferenceAtTime(double time) const;
    void rememberSourceData(TRLocationCoordinate coordinate, float altitude, double timestamp);
    // Under the write lock.
    void setDataCapacity(int64_t capacity);
    void storeSampleLocked(double speed, double distance, float altitude, double timestamp);
    // Under the read lock: the paths of the window.
    void buildDrawingLocked(const platform::Rect& content, Drawing& drawing) const;
    void paintDrawing(platform::GraphicsContext& context, const platform::Rect& content,
                      const Drawing& drawing) const;
    void addTimeLines(const platform::Rect& content, double oldestTime, platform::Path& path) const;

    int64_t maxBufferSize_ = 0;
    int64_t dataBufferCapacity_ = 0;
    TRTrackGraphSample* dataBuffer_ = nullptr;
    int64_t currentIndex_ = -1;
    bool isBufferFullFilled_ = false;
    double graphTimeRange_ = 60;
    double minGraphTimeRange_ = 60;
    double maxGraphTimeRange_ = 36000;
    std::shared_ptr<platform::TapGestureRecognizer> timeRangeGesture_;
    double durationStartTime_ = 0;
    double totalDistance_ = 0;
    std::unique_ptr<KSCircularQueue<std::shared_ptr<TRTrackGraphSourceData>>> sourceDataCache_;
    KSColor speedLineColor_ = KSColorMake(254, 192, 0, 90);
    KSColor speedEndColor_ = KSColorMake(255, 132, 0, 90);
    KSColor altitudeTopColor_ = KSColorMake(149, 179, 206, 100);
    KSColor altitudeBottomColor_ = KSColorMake(63, 134, 184, 100);
    KSColor dashLineColor_ = KSColorMake(255, 255, 255, 20);
    int16_t minSpeed_ = 0;
    int16_t maxSpeed_ = 0;
    int16_t minAltitude_ = 0;
    int16_t maxAltitude_ = 0;
    bool altitudeExtremesSet_ = false;
    std::weak_ptr<TRTrackGraphDelegate> delegate_;
    mutable std::shared_mutex rwLock_;
};
