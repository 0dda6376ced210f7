/*
 * Turns position fixes, or ready-made speeds, into timed samples of speed and altitude and draws
 * them as a line over a filled area. A fix passes through a short cache of recent fixes, which
 * yields its distance and a smoothed speed, and then enters a sample buffer that either grows or
 * wraps as a ring. Running totals and extremes are updated as each sample is stored, so reading
 * them needs no scan. rwLock_ guards the buffer and these figures: storing takes it exclusively,
 * while readers and drawing share it. Drawing builds its paths under the lock and paints once it
 * is released. Samples must arrive in rising time order, because the window search and the ring
 * both rely on it.
 */
#include "location/ui/TRTrackGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "foundation/runtime/KSMemory.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"

using platform::Point;
using platform::Rect;

namespace {

// clear() goes back to this capacity whatever maxBufferSize_ is.
constexpr int64_t kTrackGraphInitialCapacity = 64;
// An unlimited buffer grows 64, 576, 1088 and so on; with a limit of 500 the first step is cut to
// 500.
constexpr int64_t kTrackGraphGrowStep = 512;
// At ten fixes a second, 20 entries reach only 2 seconds back from a new fix. That is less than
// the speed span, so the oldest entry then serves as the reference.
constexpr uint64_t kTrackGraphSourceCacheSize = 20;
// Speeds are measured over at least this many seconds where the cache
// reaches that far back, so GPS jitter between close fixes is smoothed out.
constexpr double kTrackGraphSpeedSpan = 3;
// The margin keeps the end dot, 3 points in radius, inside the view when it sits on the edge of
// the content.
constexpr double kTrackGraphInset = 5;
// About one vertex per this many points of width or of value.
constexpr double kTrackGraphThinning = 3;

// Speeds and altitudes are kept in 16 bits; a GPS jump or a bad altitude
// must not wrap around into a negative extreme that breaks the scale.
int16_t trackGraphClampedInt16(double value) {
    // std::clamp lets NaN through, and converting NaN to an integer is undefined behaviour.
    if (std::isnan(value))
        return 0;
    // Clamping before the cast keeps it in range: 40000 becomes 32767, and infinities end at the
    // limits.
    double rounded = std::round(value);
    rounded = std::clamp(rounded, double(std::numeric_limits<int16_t>::min()),
                         double(std::numeric_limits<int16_t>::max()));
    return int16_t(rounded);
}

// Infinite and NaN altitudes count as missing too, so they never reach the extremes.
bool trackGraphHasAltitude(float altitude) {
    return altitude != TRTrackGraph::kNoAltitude && std::isfinite(altitude);
}

// A colour whose alpha byte is 255 leaves the drawing colour unchanged.
void trackGraphSetFill(platform::GraphicsContext& context, KSColor color) {
    // Alpha is a percentage while the other channels run to 255: an alpha byte of 50 gives 0.5.
    if (!KSColorIsNone(color))
        context.setFillColor(platform::Color{KSColorRedByte(color) / 255.0,
                                             KSColorGreenByte(color) / 255.0,
                                             KSColorBlueByte(color) / 255.0,
                                             KSColorAlphaByte(color) / 100.0});
}

void trackGraphSetStroke(platform::GraphicsContext& context, KSColor color) {
    if (!KSColorIsNone(color))
        context.setStrokeColor(platform::Color{KSColorRedByte(color) / 255.0,
                                               KSColorGreenByte(color) / 255.0,
                                               KSColorBlueByte(color) / 255.0,
                                               KSColorAlphaByte(color) / 100.0});
}

// A gradient stop has no current colour to fall back on, so there is no case here for a colour
// that is none.
platform::Color trackGraphColor(KSColor color) {
    return platform::Color{KSColorRedByte(color) / 255.0, KSColorGreenByte(color) / 255.0,
                           KSColorBlueByte(color) / 255.0, KSColorAlphaByte(color) / 100.0};
}

} // namespace

std::shared_ptr<TRTrackGraphSourceData>
TRTrackGraphSourceData::dataWithCoordinateAltitudeTimestamp(TRLocationCoordinate coordinate,
                                                            float altitude, double timestamp) {
    auto data = std::make_shared<TRTrackGraphSourceData>();
    data->coordinate = coordinate;
    data->altitude = altitude;
    data->timestamp = timestamp;
    return data;
}

// What drawing builds under the read lock and paints after it.
struct TRTrackGraph::Drawing {
    // Stays true when there are no samples or the window has no width; only the time lines are
    // painted then.
    bool empty = true;
    platform::Path altitude;
    platform::Path speed;
    // Centre of the dot that marks the newest speed.
    Point speedEnd;
    // Time of the oldest stored sample, which may lie before the visible window; it sets the
    // offset of the time lines.
    double oldestTime = 0;
};

TRTrackGraph::TRTrackGraph() {
    initializeBasicData();
}

TRTrackGraph::TRTrackGraph(const Rect& frame) : platform::View(frame) {
    initializeBasicData();
}

TRTrackGraph::~TRTrackGraph() {
    // The gesture's handler holds a bare pointer to this graph, so the recognizer has to go before
    // the graph does.
    enableTimeRangeGesture(false);
    KSMemoryFree(dataBuffer_);
}

void TRTrackGraph::initializeBasicData() {
    // The paths are computed from the bounds, so a change of size needs a new drawing and not a
    // stretched old one.
    setContentMode(platform::ViewContentMode::Redraw);
    // Has to exist before clear() runs, since that empties it.
    sourceDataCache_ = std::make_unique<KSCircularQueue<std::shared_ptr<TRTrackGraphSourceData>>>(
        kTrackGraphSourceCacheSize, KSCircularQueueMemoryModeOverwrite);
    // Zero means no limit: the buffer grows whenever it is full and does not wrap.
    maxBufferSize_ = 0;
    clear();
    enableTimeRangeGesture(true);
}

// Drops all samples, so a ring that has already wrapped is not resized in place, which would break
// the time order of its slots.
void TRTrackGraph::setMaxBufferSize(int64_t size) {
    maxBufferSize_ = size;
    clear();
}

int64_t TRTrackGraph::dataBufferCapacity() const {
    std::shared_lock lock(rwLock_);
    return dataBufferCapacity_;
}

void TRTrackGraph::clear() {
    {
        std::unique_lock lock(rwLock_);
        // This may keep the same block or shrink a grown one, and either way old samples remain in
        // it.
        setDataCapacity(kTrackGraphInitialCapacity);
        // The slots of the old samples must read as empty again.
        if (dataBuffer_)
            std::memset(static_cast<void*>(dataBuffer_), 0,
                        size_t(dataBufferCapacity_) * sizeof(TRTrackGraphSample));
        durationStartTime_ = 0;
        // -1 marks an empty buffer. Until the ring wraps, currentIndex_ + 1 is the number of
        // samples.
        currentIndex_ = -1;
        isBufferFullFilled_ = false;
        totalDistance_ = 0;
        // Storing a sample does not touch minSpeed_, so the speed scale keeps starting at zero.
        minSpeed_ = maxSpeed_ = 0;
        minAltitude_ = maxAltitude_ = 0;
        // Tells extremes of 0 metres apart from having no altitude yet.
        altitudeExtremesSet_ = false;
        sourceDataCache_->removeAllObjects();
    }
    setNeedsDisplay();
}

// Takes no lock itself: clear() and storeSampleLocked call it with the write lock already held,
// and locking again would deadlock.
void TRTrackGraph::setDataCapacity(int64_t capacity) {
    if (capacity <= 0) {
        KSMemoryFree(dataBuffer_);
        dataBuffer_ = nullptr;
        dataBufferCapacity_ = 0;
        return;
    }
    if (capacity == dataBufferCapacity_)
        return;
    size_t oldSize = size_t(dataBufferCapacity_) * sizeof(TRTrackGraphSample);
    size_t newSize = size_t(capacity) * sizeof(TRTrackGraphSample);
    dataBuffer_ = static_cast<TRTrackGraphSample*>(KSMemoryRealloc(dataBuffer_, oldSize, newSize));
    // Only the added tail is zeroed, so stored samples survive growth: from 64 to 576 slots, 64 to
    // 575 are cleared.
    if (newSize > oldSize)
        std::memset(reinterpret_cast<char*>(dataBuffer_) + oldSize, 0, newSize - oldSize);
    dataBufferCapacity_ = capacity;
}

// A range set from code is not reported to the delegate; the tap handler is what asks for that.
void TRTrackGraph::setGraphTimeRange(double range) {
    setGraphTimeRangeTellDelegate(range, false);
}

void TRTrackGraph::setGraphTimeRangeTellDelegate(double range, bool tellDelegate) {
    // NaN fails every comparison, so it would slip through the limits below and be stored as the
    // range.
    if (std::isnan(range))
        return;
    // With limits of 60 and 3600 seconds, 30 becomes 60 and 7200 becomes 3600.
    range = range < minGraphTimeRange_ ? minGraphTimeRange_ : std::min(range, maxGraphTimeRange_);
    // A tap that asks for more than a limit allows ends here once the limit is reached, with no
    // redraw and no call to the delegate.
    if (range == graphTimeRange_)
        return;
    graphTimeRange_ = range;
    setNeedsDisplay();
    if (tellDelegate) {
        if (auto delegate = delegate_.lock())
            delegate->graphDidChangeTimeRangeTo(*this, range);
    }
}

void TRTrackGraph::setMinGraphTimeRange(double range) {
    if (range == minGraphTimeRange_)
        return;
    minGraphTimeRange_ = range;
    // The current range must not fall below the new minimum. It is raised without telling the
    // delegate.
    if (range > graphTimeRange_) {
        graphTimeRange_ = range;
        setNeedsDisplay();
    }
}

void TRTrackGraph::setMaxGraphTimeRange(double range) {
    if (range == maxGraphTimeRange_)
        return;
    maxGraphTimeRange_ = range;
    // Mirrors the minimum: a range above the new limit is lowered to it, again without telling the
    // delegate.
    if (range < graphTimeRange_) {
        graphTimeRange_ = range;
        setNeedsDisplay();
    }
}

void TRTrackGraph::enableTimeRangeGesture(bool enable) {
    // timeRangeGesture_ doubles as the on/off state, so repeated calls neither add a second
    // recognizer nor remove one twice.
    if (enable && !timeRangeGesture_) {
        timeRangeGesture_ = std::make_shared<platform::TapGestureRecognizer>(
            [this](platform::GestureRecognizer& recognizer) {
                handleTimeRangeChangeGesture(recognizer);
            });
        addGestureRecognizer(timeRangeGesture_);
    } else if (!enable && timeRangeGesture_) {
        removeGestureRecognizer(timeRangeGesture_);
        timeRangeGesture_.reset();
    }
}

void TRTrackGraph::handleTimeRangeChangeGesture(platform::GestureRecognizer& recognizer) {
    // Acting on the end state alone makes one tap change the range once.
    if (recognizer.state() != platform::GestureRecognizerState::Ended)
        return;
    Point p = recognizer.locationInView(this);
    Rect b = bounds();
    // The right half zooms in and the left half, including the exact middle, zooms out: 600
    // seconds becomes 300 or 1200, subject to the limits.
    bool rightHalf = p.x > b.x + b.width / 2;
    setGraphTimeRangeTellDelegate(rightHalf ? graphTimeRange_ / 2 : graphTimeRange_ * 2, true);
}

TRTrackGraphSample TRTrackGraph::currentData() const {
    std::shared_lock lock(rwLock_);
    // An empty graph yields a default sample, so callers need no separate check before reading it.
    if (currentIndex_ < 0 || currentIndex_ >= dataBufferCapacity_ || !dataBuffer_)
        return TRTrackGraphSample{};
    return dataBuffer_[currentIndex_];
}

// Returns a copy, oldest first, that stays valid when later samples overwrite the ring.
std::vector<TRTrackGraphSample> TRTrackGraph::storedSamples() const {
    std::shared_lock lock(rwLock_);
    std::vector<TRTrackGraphSample> samples;
    if (currentIndex_ < 0 || !dataBuffer_)
        return samples;
    const int64_t count = isBufferFullFilled_ ? dataBufferCapacity_ : currentIndex_ + 1;
    // In a full ring the slot after the newest is the oldest: with 500 slots and the newest in 9,
    // reading starts at 10 and wraps round to 9.
    const int64_t oldest = isBufferFullFilled_ ? (currentIndex_ + 1) % dataBufferCapacity_ : 0;
    samples.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i)
        samples.push_back(dataBuffer_[(oldest + i) % dataBufferCapacity_]);
    return samples;
}

double TRTrackGraph::maxSpeedInMPS() const {
    std::shared_lock lock(rwLock_);
    // Speeds are stored in tenths of a metre per second: 125 reads back as 12.5.
    return maxSpeed_ / 10.0;
}

double TRTrackGraph::minSpeedInMPS() const {
    std::shared_lock lock(rwLock_);
    return minSpeed_ / 10.0;
}

int32_t TRTrackGraph::maxAltitudeInMeter() const {
    std::shared_lock lock(rwLock_);
    return maxAltitude_;
}

int32_t TRTrackGraph::minAltitudeInMeter() const {
    std::shared_lock lock(rwLock_);
    return minAltitude_;
}

// While this is false, both altitude extremes read 0 and stand for no measurement.
bool TRTrackGraph::hasAltitudeExtremes() const {
    std::shared_lock lock(rwLock_);
    return altitudeExtremesSet_;
}

double TRTrackGraph::totalDuration() const {
    std::shared_lock lock(rwLock_);
    if (currentIndex_ < 0 || !dataBuffer_)
        return 0;
    // Counts from the first sample since the last clear(), even after the ring has overwritten
    // that sample.
    return dataBuffer_[currentIndex_].timestamp - durationStartTime_;
}

double TRTrackGraph::totalDistance() const {
    std::shared_lock lock(rwLock_);
    return totalDistance_;
}

void TRTrackGraph::setSpeedLineColor(KSColor color) {
    speedLineColor_ = color;
    setNeedsDisplay();
}

void TRTrackGraph::setSpeedEndColor(KSColor color) {
    speedEndColor_ = color;
    setNeedsDisplay();
}

// Returns a shared reference, which keeps rememberSourceData from reusing the entry while the
// caller holds it.
std::shared_ptr<TRTrackGraphSourceData> TRTrackGraph::sourceDataForSpeedAtTime(double time) const {
    const auto* reference = speedReferenceAtTime(time);
    return reference ? *reference : nullptr;
}

// The result points into the cache and holds only until the cache next changes.
const std::shared_ptr<TRTrackGraphSourceData>*
TRTrackGraph::speedReferenceAtTime(double time) const {
    // The newest qualifying entry is the last one met from the oldest on;
    // walking by reference spares a reference count per entry.
    const std::shared_ptr<TRTrackGraphSourceData>* reference = nullptr;
    for (const auto& data : *sourceDataCache_) {
        // For time 100 and entries at 95, 96 and 98, the one at 96 wins: the latest that is at
        // least 3 seconds old.
        if (data->timestamp > 0 && data->timestamp <= time - kTrackGraphSpeedSpan)
            reference = &data;
    }
    if (reference)
        return reference;
    if (sourceDataCache_->count() == 0)
        return nullptr;
    const auto& oldest = *sourceDataCache_->begin();
    // With entries at 98 and 99 only, time 100 gets the one at 98. Requiring an earlier time keeps
    // the span above zero.
    return oldest->timestamp > 0 && oldest->timestamp < time ? &oldest : nullptr;
}

void TRTrackGraph::addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(
    TRLocationCoordinate coordinate, float altitude, double timestamp, bool refreshUI) {
    // A zero timestamp means no time was given, so neither a speed nor a place on the time axis
    // could be found.
    if (timestamp == 0 || !TRLocationCoordinateIsValid(coordinate))
        return;
    const uint64_t cached = sourceDataCache_->count();
    // A bare pointer is enough because the cache does not change until rememberSourceData at the
    // end.
    const TRTrackGraphSourceData* last =
        cached ? sourceDataCache_->objectAtIndex(cached - 1).get() : nullptr;
    // A fix no newer than the last one is refused by the buffer; kept here it
    // would become the reference of the next speed and distance.
    if (last && timestamp <= last->timestamp)
        return;
    // The first fix has nothing to be measured against and is stored with zero speed and distance.
    double speed = 0;
    double distance = 0;
    if (last) {
        // Successive fixes lie metres apart: measured from their chord, at a
        // fraction of the cost of the full geodesic and as exact.
        distance = TRMetersBetweenNearbyCoordinatesWithAltitudes(last->coordinate, coordinate,
                                                                 last->altitude, altitude);
        const auto* reference = speedReferenceAtTime(timestamp);
        double span = 0;
        double covered = distance;
        // Distance adds up from fix to fix, but speed uses the straight line from the reference:
        // 20 metres from a fix 4 seconds back gives 5 m/s. If the reference is the last fix, the
        // distance already found is reused.
        if (reference && reference->get() != last) {
            const TRTrackGraphSourceData& r = **reference;
            span = timestamp - r.timestamp;
            covered = TRMetersBetweenNearbyCoordinatesWithAltitudes(r.coordinate, coordinate,
                                                                    r.altitude, altitude);
        } else {
            span = timestamp - last->timestamp;
        }
        speed = span > 0 ? covered / span : 0;
    }
    addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(speed, distance, altitude,
                                                                   timestamp, refreshUI);
    // Has to come last: a full cache may reuse its oldest entry, which can be the very reference
    // the speed was measured from.
    rememberSourceData(coordinate, altitude, timestamp);
}

void TRTrackGraph::rememberSourceData(TRLocationCoordinate coordinate, float altitude,
                                      double timestamp) {
    // A full cache drops its oldest entry: unless a caller of
    // sourceDataForSpeedAtTime still holds it, it becomes the newest one, so a
    // long track is added without an allocation per fix.
    std::shared_ptr<TRTrackGraphSourceData> data;
    if (sourceDataCache_->count() == sourceDataCache_->capacity()) {
        data = sourceDataCache_->dequeue();
        // Rewriting an entry that someone else still holds would change its position and time
        // under them.
        if (data.use_count() != 1)
            data.reset();
    }
    if (!data) {
        sourceDataCache_->queue(TRTrackGraphSourceData::dataWithCoordinateAltitudeTimestamp(
            coordinate, altitude, timestamp));
        return;
    }
    data->coordinate = coordinate;
    data->altitude = altitude;
    data->timestamp = timestamp;
    sourceDataCache_->queue(std::move(data));
}

void TRTrackGraph::addDataFromCoordinateListRefreshUI(const TRCoordinateList& list,
                                                      bool refreshUI) {
    const TRLocationCoordinate* coordinates = list.recordCoordinates();
    const float* altitudes = list.altitudes();
    const double* timestamps = list.timestamps();
    // Altitudes may be missing, but without timestamps every point gets time 0 and is refused, so
    // such a list adds nothing.
    if (!coordinates)
        return;
    for (uint32_t i = 0; i < list.count(); ++i) {
        addDataFromCoordinateAltitudeInMetersTimestampRefreshUI(
            coordinates[i], altitudes ? altitudes[i] : kNoAltitude,
            timestamps ? timestamps[i] : 0, refreshUI);
    }
}

void TRTrackGraph::addSpeedInMPSDistanceInMeterAltitudeInMetersTimestampRefreshUI(
    double speed, double distance, float altitude, double timestamp, bool refreshUI) {
    {
        // Checked and stored under one lock: two writers must not both pass
        // the check with out-of-order times.
        std::unique_lock lock(rwLock_);
        // An empty buffer counts as time 0, so zero and negative timestamps are refused as well.
        const double newest =
            currentIndex_ >= 0 && dataBuffer_ ? dataBuffer_[currentIndex_].timestamp : 0;
        if (newest >= timestamp)
            return;
        storeSampleLocked(speed, distance, altitude, timestamp);
    }
    if (refreshUI)
        setNeedsDisplay();
}

// Needs the write lock and a timestamp newer than the newest sample; neither is checked here.
void TRTrackGraph::storeSampleLocked(double speed, double distance, float altitude,
                                     double timestamp) {
    // A sample without an altitude repeats the previous one, which keeps the area level across the
    // gap; the very first falls back to 0.
    bool realAltitude = trackGraphHasAltitude(altitude);
    bool empty = currentIndex_ < 0;
    int16_t storedAltitude = 0;
    if (realAltitude)
        storedAltitude = trackGraphClampedInt16(altitude);
    else if (!empty)
        storedAltitude = dataBuffer_[currentIndex_].altitude;
    // Tenths keep one decimal within 16 bits: 12.34 m/s is stored as 123.
    int16_t storedSpeed = trackGraphClampedInt16(10 * speed);

    if (empty) {
        durationStartTime_ = timestamp;
        maxSpeed_ = storedSpeed;
    }
    // Adding a single NaN or infinity would spoil the total until the next clear().
    if (std::isfinite(distance))
        totalDistance_ += distance;

    // Growth happens only when the next slot would lie past the end. A limited buffer has reached
    // its full size before it first wraps, so a wrapped ring never grows here.
    if (currentIndex_ + 1 >= dataBufferCapacity_) {
        if (maxBufferSize_ == 0)
            setDataCapacity(dataBufferCapacity_ + kTrackGraphGrowStep);
        else if (dataBufferCapacity_ < maxBufferSize_)
            setDataCapacity(std::min(dataBufferCapacity_ + kTrackGraphGrowStep, maxBufferSize_));
    }
    // The first sample has no speed of its own: it takes the second's.
    if (currentIndex_ == 0 && !isBufferFullFilled_)
        dataBuffer_[0].speed = storedSpeed;

    ++currentIndex_;
    // Reached only when the buffer did not grow: the newest sample then replaces the oldest, in
    // slot 0.
    if (currentIndex_ >= dataBufferCapacity_) {
        currentIndex_ = 0;
        isBufferFullFilled_ = true;
    }
    dataBuffer_[currentIndex_] = TRTrackGraphSample{storedAltitude, storedSpeed, timestamp};

    // A repeated altitude (none given) says nothing new about the extremes.
    if (realAltitude) {
        // The first real altitude sets both ends; starting from the zeros of clear() would pull
        // sea level into the scale.
        if (!altitudeExtremesSet_) {
            minAltitude_ = maxAltitude_ = storedAltitude;
            altitudeExtremesSet_ = true;
        } else {
            // The extremes cover all samples since clear(), including those the ring has
            // overwritten or the window leaves out.
            maxAltitude_ = std::max(maxAltitude_, storedAltitude);
            minAltitude_ = std::min(minAltitude_, storedAltitude);
        }
    }
    maxSpeed_ = std::max(maxSpeed_, storedSpeed);
}

// Aims at about eight divisions, rounded to whole hours, minutes or seconds. Each threshold is
// where that rounding first gives at least 1: 28800 seconds gives 3600, 600 gives 60, and 100
// gives 13.
double TRTrackGraph::timeLineStepForTimeRange(double w) {
    if (w >= 28800)
        return std::round(w / 8 / 3600) * 3600;
    if (w >= 480)
        return std::round(w / 8 / 60) * 60;
    if (w >= 8)
        return std::round(w / 8);
    if (w >= 1)
        return 1;
    return 5;
}

void TRTrackGraph::drawRect(const Rect& rect) {
    (void)rect;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context)
        return;
    Rect b = bounds();
    Rect content{b.x + kTrackGraphInset, b.y + kTrackGraphInset, b.width - 2 * kTrackGraphInset,
                 b.height - 2 * kTrackGraphInset};
    // A view no more than 10 points wide or high has nothing left inside the margins.
    if (content.width <= 0 || content.height <= 0)
        return;
    Drawing drawing;
    {
        // The lock covers only the building of the paths, so writers need not wait for the
        // painting.
        std::shared_lock lock(rwLock_);
        buildDrawingLocked(content, drawing);
    }
    paintDrawing(*context, content, drawing);
}

void TRTrackGraph::buildDrawingLocked(const Rect& content, Drawing& drawing) const {
    // A window of no width (bounds set to 0) places nothing.
    if (currentIndex_ < 0 || !dataBuffer_ || !(graphTimeRange_ > 0))
        return;
    const int64_t capacity = dataBufferCapacity_;
    const int64_t count = isBufferFullFilled_ ? capacity : currentIndex_ + 1;
    const int64_t oldestSlot = isBufferFullFilled_ ? (currentIndex_ + 1) % capacity : 0;
    drawing.empty = false;
    drawing.oldestTime = dataBuffer_[oldestSlot].timestamp;

    const double range = graphTimeRange_;
    const double newestTime = dataBuffer_[currentIndex_].timestamp;
    // Back from the newest sample to the oldest one inside the window.
    int64_t inWindow = 1;
    // Times rise from slot to slot, so the first sample outside ends the search. With the newest
    // at 1000 and a range of 60, 940 is still inside and 939 is not.
    while (inWindow < count) {
        const auto& s = dataBuffer_[(currentIndex_ - inWindow + capacity) % capacity];
        if (newestTime - s.timestamp > range)
            break;
        ++inWindow;
    }
    // Adding the capacity keeps the left side of % from going negative: with 500 slots, the newest
    // in 2 and 5 samples in the window, the first is in 498.
    const int64_t firstSlot = (currentIndex_ - (inWindow - 1) + capacity) % capacity;
    const TRTrackGraphSample& first = dataBuffer_[firstSlot];
    const double t0 = first.timestamp;
    const double minX = content.x;
    const double maxY = content.maxY();
    const double minY = content.y;
    const double midY = content.y + content.height / 2;
    const double width = content.width;
    const double height = content.height;
    // The first visible sample sits at the left edge, and a window not yet filled ends early: 30
    // seconds of data in a 60-second range stop at half the width.
    const double xNew = minX + width * (newestTime - t0) / range;

    // Equal extremes would make the scales below divide by zero, so flat curves are drawn
    // separately at the end.
    const bool flatAltitude = minAltitude_ >= maxAltitude_;
    const bool flatSpeed = minSpeed_ >= maxSpeed_;
    // The lowest altitude lies 5 points above the bottom, so the filled area keeps a visible base
    // there.
    auto altitudeY = [&](double a) {
        return (maxY - 5) + (minY - (maxY - 5)) * (a - minAltitude_) / (maxAltitude_ - minAltitude_);
    };
    auto speedY = [&](double s) {
        return maxY + (minY - maxY) * (s - minSpeed_) / (maxSpeed_ - minSpeed_);
    };
    // The change in value that equals 3 points of height: a speed span of 300 tenths over 100
    // points gives 9.
    const double speedStep = kTrackGraphThinning * (maxSpeed_ - minSpeed_) / height;
    const double altitudeStep = kTrackGraphThinning * (maxAltitude_ - minAltitude_) / height;

    if (!flatSpeed)
        drawing.speed.moveTo(Point{minX, speedY(first.speed)});
    if (!flatAltitude)
        drawing.altitude.moveTo(Point{minX, altitudeY(first.altitude)});
    int16_t lastSpeed = first.speed;
    int16_t lastAltitude = first.altitude;
    double lastSpeedX = minX;
    double lastAltitudeX = minX;
    for (int64_t k = 1; k < inWindow; ++k) {
        const auto& s = dataBuffer_[(firstSlot + k) % capacity];
        const bool newest = k == inWindow - 1;
        const double x = minX + width * (s.timestamp - t0) / range;
        // Drops vertices that would not show, but keeps the newest and the extremes so that peaks
        // and the end dot stay exact. A minimum of zero is left out of that rule, because a long
        // stop would otherwise keep every one of its samples.
        if (!flatSpeed &&
            (newest || s.speed == maxSpeed_ || (s.speed == minSpeed_ && minSpeed_ != 0) ||
             std::abs(s.speed - lastSpeed) > speedStep || x - lastSpeedX > kTrackGraphThinning)) {
            drawing.speed.lineTo(Point{x, speedY(s.speed)});
            lastSpeed = s.speed;
            lastSpeedX = x;
        }
        // Altitude is thinned by its own step and last vertex, since the two curves change at
        // different places.
        if (!flatAltitude &&
            (newest || s.altitude == maxAltitude_ || s.altitude == minAltitude_ ||
             std::abs(s.altitude - lastAltitude) > altitudeStep ||
             x - lastAltitudeX > kTrackGraphThinning)) {
            drawing.altitude.lineTo(Point{x, altitudeY(s.altitude)});
            lastAltitude = s.altitude;
            lastAltitudeX = x;
        }
    }
    if (flatAltitude) {
        // A level track, or one without altitudes, shows as a strip 5 points high.
        drawing.altitude.addRect(Rect{minX, maxY - 5, xNew - minX, 5});
    } else {
        // Runs down to the bottom edge and back to the start, which makes the curve a closed area
        // that can serve as a clip.
        drawing.altitude.lineTo(Point{xNew, maxY});
        drawing.altitude.lineTo(Point{minX, maxY});
        drawing.altitude.close();
    }
    if (flatSpeed) {
        // With no speed scale, the line and its dot sit at half height.
        drawing.speed.moveTo(Point{minX, midY});
        drawing.speed.lineTo(Point{xNew, midY});
        drawing.speedEnd = Point{xNew, midY};
    } else {
        // The dot meets the end of the line because the loop always keeps the newest sample as a
        // vertex.
        drawing.speedEnd = Point{xNew, speedY(dataBuffer_[currentIndex_].speed)};
    }
}

void TRTrackGraph::addTimeLines(const Rect& content, double oldestTime, platform::Path& path) const {
    const double w = graphTimeRange_;
    if (!(w > 0))
        return;
    const double step = timeLineStepForTimeRange(w);
    // Lines up the grid with whole multiples of the step: with a step of 60 and an oldest time of
    // 130 the offset is 10, so the first line comes 50 seconds in.
    const double offset = std::fmod(std::round(oldestTime), step);
    // For 300 points of width, a range of 600 seconds and a step of 60, the lines are 30 points
    // apart.
    const double spacing = content.width * step / w;
    for (double x = content.x + content.width * (step - offset) / w; x <= content.maxX();
         x += spacing) {
        // A line one point wide, centred on a half coordinate, fills one column of points and not
        // two halves.
        double lineX = std::round(x) + 0.5;
        path.moveTo(Point{lineX, content.y});
        path.lineTo(Point{lineX, content.maxY()});
    }
}

void TRTrackGraph::paintDrawing(platform::GraphicsContext& context, const Rect& content,
                                const Drawing& drawing) const {
    const double midX = content.x + content.width / 2;
    if (!drawing.empty) {
        context.saveState();
        context.beginPath();
        context.addPath(drawing.altitude);
        // Confines the gradient to the area under the altitude curve; the restore below lifts the
        // clip, or the lines that follow would be cut to it too.
        context.clip();
        platform::Gradient gradient;
        gradient.stops = {{0, trackGraphColor(altitudeTopColor_)},
                          {1, trackGraphColor(altitudeBottomColor_)}};
        // The gradient runs over the full content height and not the height of the curve, so a
        // given height has the same colour whatever the data.
        context.drawLinearGradient(gradient, Point{midX, content.y}, Point{midX, content.maxY()},
                                   false, false);
        context.restoreState();
    }

    platform::Path lines;
    // The lines lie over the altitude area and under the speed line, and they appear even when
    // there are no samples.
    addTimeLines(content, drawing.oldestTime, lines);
    if (!lines.isEmpty()) {
        context.saveState();
        trackGraphSetStroke(context, dashLineColor_);
        context.setLineWidth(1);
        // Set inside a saved state so that the speed line afterwards is not dashed.
        context.setLineDash(0, {2, 2});
        context.beginPath();
        context.addPath(lines);
        context.strokePath();
        context.restoreState();
    }
    if (drawing.empty)
        return;

    context.saveState();
    // The shadow stays in force until the restore, so it applies to the line and the dot alike.
    context.setShadow(platform::Size{0, 1}, 1);
    context.setLineJoin(platform::LineJoin::Round);
    context.setLineCap(platform::LineCap::Round);
    context.setLineWidth(2.5);
    trackGraphSetStroke(context, speedLineColor_);
    context.beginPath();
    context.addPath(drawing.speed);
    context.strokePath();
    trackGraphSetFill(context, speedEndColor_);
    // The dot is filled after the line is stroked, so it covers the line's end.
    context.fillEllipseInRect(Rect{drawing.speedEnd.x - 3, drawing.speedEnd.y - 3, 6, 6});
    context.restoreState();
}
