/*
 * Plays a recorded track as if its events were happening now. resume() ties the next event to the
 * present monotonic time, schedule() sets a timer for it, and tick() reports what is due and
 * schedules again. No lock guards this state, so resuming, pausing and the timer's tasks have to
 * share the main thread.
 */
#include "location/source/TRReplayLocationSource.h"

#include <cmath>

#include "platform/Clock.h"

std::shared_ptr<TRReplayLocationSource> TRReplayLocationSource::create(TRLocationReplayTrack track,
                                                                       double speed) {
    return std::shared_ptr<TRReplayLocationSource>(
        new TRReplayLocationSource(std::move(track), speed));
}

std::shared_ptr<TRReplayLocationSource>
TRReplayLocationSource::initWithFileAtPathSpeed(const std::string& path, double speed,
                                                KSError* error) {
    std::optional<TRLocationReplayTrack> track = TRLocationReplayTrackFromFileAtPath(path, error);
    return track ? create(std::move(*track), speed) : nullptr;
}

// dueTimeOf divides by the speed, so zero, negative and non-finite values become 1.
TRReplayLocationSource::TRReplayLocationSource(TRLocationReplayTrack track, double speed)
    : m_track(std::move(track)), m_speed(std::isfinite(speed) && speed > 0 ? speed : 1) {
    m_timer = [](double seconds, platform::Task task) {
        platform::DispatchQueue::main()->after(seconds, std::move(task));
    };
}

void TRReplayLocationSource::setTimer(Timer timer) {
    m_timer = std::move(timer);
}

double TRReplayLocationSource::dueTimeOf(size_t index) const {
    // At speed 2, with the anchor event at offset 10 and time 100, an event at offset 16 is due at
    // 103.
    return m_anchorTime + (m_track[index].offset - m_track[m_anchorIndex].offset) / m_speed;
}

void TRReplayLocationSource::resume() {
    if (m_playing || isFinished())
        return;
    m_playing = true;
    // A timer set before a pause may still fire; its old number makes tick ignore it.
    ++m_generation;
    // Anchoring anew leaves the paused time out of the playback.
    m_anchorIndex = m_next;
    m_anchorTime = platform::monotonicSeconds();
    schedule();
}

void TRReplayLocationSource::pauseUnlessUpdating() {
    if (isUpdatingLocation() || isUpdatingHeading())
        return;
    m_playing = false;
    ++m_generation;
}

void TRReplayLocationSource::schedule() {
    if (isFinished())
        return;
    double delay = std::max(0.0, dueTimeOf(m_next) - platform::monotonicSeconds());
    std::weak_ptr<TRLocationSource> weak = weak_from_this();
    uint64_t generation = m_generation;
    m_timer(delay, [weak, generation] {
        if (auto source = std::static_pointer_cast<TRReplayLocationSource>(weak.lock()))
            source->tick(generation);
    });
}

void TRReplayLocationSource::tick(uint64_t generation) {
    if (generation != m_generation || !m_playing)
        return;
    double now = platform::monotonicSeconds();
    // Events with equal offsets, or overdue after a late timer, go out in one tick.
    while (!isFinished() && dueTimeOf(m_next) <= now) {
        const TRLocationReplayEvent& event = m_track[m_next++];
        if (event.location)
            reportLocations({*event.location});
        if (event.heading)
            reportHeading(*event.heading);
    }
    if (!isFinished()) {
        schedule();
        return;
    }
    m_playing = false;
    // Queued after the last fixes, with m_finished behind it, so the delegate hears the end first.
    reportFinished();
    if (m_finished)
        platform::DispatchQueue::main()->async(m_finished);
}
