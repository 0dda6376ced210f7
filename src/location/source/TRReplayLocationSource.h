#pragma once

#include <functional>
#include <memory>
#include <string>

#include "location/source/TRLocationSource.h"
#include "location/source/TRReplayTrack.h"
#include "platform/Dispatch.h"

// Plays a recorded log (GPX track points, or NMEA GGA, RMC and HDT) as a
// location source, at a chosen multiple of its own pace, on main-loop
// timers. Each fix keeps the log's time stamp, so what is recorded from a
// replay has the log's times whatever the speed. The pace follows the
// monotonic clock: a timer that fires late delivers everything due by then,
// so the replay never falls behind. Turning both kinds of updates off pauses
// the replay; turning one on again goes on from there.
class TRReplayLocationSource : public TRLocationSource {
public:
    // Queues the task after that many seconds; the default is the main queue's.
    using Timer = std::function<void(double seconds, platform::Task task)>;

    // A speed that is not a positive number plays at the log's own pace (1).
    static std::shared_ptr<TRReplayLocationSource> create(TRLocationReplayTrack track,
                                                          double speed);
    // Empty with the error when the file cannot be played.
    static std::shared_ptr<TRReplayLocationSource>
    initWithFileAtPathSpeed(const std::string& path, double speed, KSError* error);

    double speed() const { return m_speed; }
    const TRLocationReplayTrack& track() const { return m_track; }
    // Events handed over so far.
    size_t playedEventCount() const { return m_next; }
    bool isFinished() const { return m_next >= m_track.size(); }
    // Runs on the main queue once the last event has been handed over (its
    // delivery to the delegate, and then locationSourceDidFinish, are
    // queued before it).
    void setFinishedHandler(std::function<void()> handler) { m_finished = std::move(handler); }
    void setTimer(Timer timer);

protected:
    TRReplayLocationSource(TRLocationReplayTrack track, double speed);

    void didStartUpdatingLocation() override { resume(); }
    void didStartUpdatingHeading() override { resume(); }
    void didStopUpdatingLocation() override { pauseUnlessUpdating(); }
    void didStopUpdatingHeading() override { pauseUnlessUpdating(); }

private:
    void resume();
    void pauseUnlessUpdating();
    void tick(uint64_t generation);
    void schedule();
    double dueTimeOf(size_t index) const;

    TRLocationReplayTrack m_track;
    double m_speed = 1;
    Timer m_timer;
    std::function<void()> m_finished;
    size_t m_next = 0;
    bool m_playing = false;
    // A new generation leaves the timers of the last one without effect.
    uint64_t m_generation = 0;
    // The monotonic time at which the event m_anchorIndex was (or is) due.
    double m_anchorTime = 0;
    size_t m_anchorIndex = 0;
};
