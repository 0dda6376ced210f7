/*
 * Reads gpsd reports on a detached thread and passes them to the location source as fixes and
 * headings. Each start creates a TRGPSDReading, which carries the connection parameters to the
 * thread and the stop flag back from the source. The thread loops through connecting, reading a
 * session, reporting an error and waiting to retry, until it sees the flag or finds the source
 * gone. It holds the source weakly between reports, so a running thread does not keep the source
 * alive.
 */
#include "location/source/TRGPSDLocationSource.h"

#include <gps.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "foundation/log/KSFileLog.h"
#include "platform/Clock.h"

// One reading thread's parameters and stop flag, shared by the source and
// the thread.
struct TRGPSDReading {
    // Host, port and retry interval are set before the thread starts and only read afterwards, so
    // they need no lock. The mutex guards the stop flag.
    std::string host;
    std::string port;
    double retryInterval = 1;
    std::mutex mutex;
    std::condition_variable signal;
    bool stop = false;

    bool shouldStop() {
        std::lock_guard lock(mutex);
        return stop;
    }
    // Waits for the retry interval; answers whether a stop came meanwhile.
    bool waitForRetry() {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a stop set just before the wait ends it at
        // once, and a spurious wake-up does not cut the interval short.
        return signal.wait_for(lock, platform::steadyDurationFromSeconds(retryInterval),
                               [this] { return stop; });
    }
};

namespace {

// How long one wait for the daemon lasts before the stop flag is looked at.
constexpr int kGPSDPollMicroseconds = 50'000;
// Room for one report line of the daemon.
constexpr size_t kGPSDReportCapacity = 4096;

// libgps marks values it does not know as not a number; this replaces them, and infinities, with
// the fallback.
double gpsdValueOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

double gpsdSeconds(const timespec_t& time) {
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

TRLocationFix gpsdFixOf(const gps_fix_t& tpv, gps_mask_t set) {
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(tpv.latitude, tpv.longitude);
    double horizontal = tpv.eph;
    // Without a combined horizontal error the larger of the two axis errors is taken: 3 and 5 give
    // 5. If either axis is unknown too, the accuracy becomes -1.
    if (!std::isfinite(horizontal) && std::isfinite(tpv.epx) && std::isfinite(tpv.epy))
        horizontal = std::max(tpv.epx, tpv.epy);
    fix.horizontalAccuracy = gpsdValueOr(horizontal, -1);
    // The altitude is set only for a 3D fix with a known height above sea level; otherwise both
    // vertical fields keep their defaults from TRLocationFix.
    if (tpv.mode == MODE_3D && std::isfinite(tpv.altMSL)) {
        fix.altitude = tpv.altMSL;
        fix.verticalAccuracy = gpsdValueOr(tpv.epv, -1);
    }
    fix.speed = gpsdValueOr(tpv.speed, -1);
    fix.course = gpsdValueOr(tpv.track, -1);
    // No time stays unknown (not a number), as a replayed point without one:
    // the daemon's first report of a session often has none, and stamped
    // with this machine's clock it would be the time a recorder compares
    // later fixes with; a receiver behind that clock (a replayed log) would
    // then have every later fix dropped as older.
    double time = (set & TIME_SET) ? gpsdSeconds(tpv.time) : 0;
    fix.timestamp = time > 0 ? time : NAN;
    return fix;
}

// A plain text search that expects the tag without blanks around the colon, as gpsd writes it. The
// closing quote keeps a longer class name from matching.
bool gpsdReportIsOfClass(std::string_view report, std::string_view reportClass) {
    std::string tag = "\"class\":\"" + std::string(reportClass) + "\"";
    return report.find(tag) != std::string_view::npos;
}

} // namespace

// The constructor is protected, so make_shared cannot reach it. The source has to live in a
// shared_ptr because startReading calls shared_from_this.
std::shared_ptr<TRGPSDLocationSource>
TRGPSDLocationSource::create(std::string host, std::string port, double retryInterval) {
    return std::shared_ptr<TRGPSDLocationSource>(
        new TRGPSDLocationSource(std::move(host), std::move(port), retryInterval));
}

// A retry interval that is zero, negative or not finite becomes 1 second; without a positive wait,
// an unreachable daemon would be tried again in a tight loop.
TRGPSDLocationSource::TRGPSDLocationSource(std::string host, std::string port, double retryInterval)
    : m_host(std::move(host)), m_port(std::move(port)),
      m_retryInterval(std::isfinite(retryInterval) && retryInterval > 0 ? retryInterval : 1.0) {}

TRGPSDLocationSource::~TRGPSDLocationSource() {
    stopReading();
}

void TRGPSDLocationSource::startReading() {
    // Location and heading updates share one thread, so the second start finds it running and
    // changes nothing.
    if (m_reading)
        return;
    // A new object for every start: a thread stopped earlier may still be ending, and clearing the
    // flag in a shared object would set it going again.
    m_reading = std::make_shared<TRGPSDReading>();
    m_reading->host = m_host;
    m_reading->port = m_port;
    m_reading->retryInterval = m_retryInterval;
    std::weak_ptr<TRGPSDLocationSource> source =
        std::static_pointer_cast<TRGPSDLocationSource>(shared_from_this());
    std::thread(readLoop, m_reading, std::move(source)).detach();
}

// Called when either kind of update stops; the thread goes on as long as the other kind is still
// wanted.
void TRGPSDLocationSource::stopReadingUnlessUpdating() {
    if (!isUpdatingLocation() && !isUpdatingHeading())
        stopReading();
}

void TRGPSDLocationSource::stopReading() {
    if (!m_reading)
        return;
    {
        // The flag is set under the mutex so that a thread about to wait cannot miss the
        // notification. Dropping the pointer afterwards is harmless to the thread, which owns a
        // reference of its own.
        std::lock_guard lock(m_reading->mutex);
        m_reading->stop = true;
    }
    m_reading->signal.notify_all();
    m_reading.reset();
}

// Both pointers are taken by value, because the detached thread may outlast the source that
// started it.
void TRGPSDLocationSource::readLoop(std::shared_ptr<TRGPSDReading> reading,
                                    std::weak_ptr<TRGPSDLocationSource> source) {
    for (;;) {
        gps_data_t data{};
        bool stopped = false;
        if (gps_open(reading->host.c_str(), reading->port.c_str(), &data) == 0) {
            gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
            stopped = readSession(*reading, data, source);
            gps_stream(&data, WATCH_DISABLE, nullptr);
            gps_close(&data);
        } else {
            KSLog("gpsd at %@:%@ cannot be reached: %s", reading->host, reading->port,
                  gps_errstr(errno));
        }
        // The flag is checked again because a stop may have come while gps_open was blocking. A
        // deliberate stop thus ends the thread without a network error being reported.
        if (stopped || reading->shouldStop())
            return;
        // The strong reference lasts only for this report and is released before the wait, so the
        // source can be destroyed while the thread sleeps.
        if (auto strong = source.lock())
            strong->reportErrorCode(TRLocationErrorNetwork);
        else
            return;
        if (reading->waitForRetry())
            return;
    }
}

bool TRGPSDLocationSource::readSession(TRGPSDReading& reading, gps_data_t& data,
                                       const std::weak_ptr<TRGPSDLocationSource>& source) {
    char report[kGPSDReportCapacity];
    while (!reading.shouldStop()) {
        // gps_waiting answers false both for a quiet interval and for a failure, and only errno
        // tells them apart. It is cleared first so that an older error is not taken for a lost
        // connection.
        errno = 0;
        if (!gps_waiting(&data, kGPSDPollMicroseconds)) {
            if (errno != 0 && errno != EINTR && errno != EAGAIN) {
                KSLog("gpsd connection lost: %s", gps_errstr(errno));
                return false;
            }
            // Nothing arrived within 50,000 microseconds, so the loop returns to the stop flag; a
            // stop is therefore noticed about 0.05 seconds later at most while the daemon is
            // quiet.
            continue;
        }
        // Emptied before each read, so that a read which delivers no text cannot have the previous
        // report handled again.
        report[0] = 0;
        if (gps_read(&data, report, sizeof report) < 0) {
            KSLog("gpsd connection lost: %s", gps_errstr(errno));
            return false;
        }
        auto strong = source.lock();
        // A vanished source counts as a stop, which makes readLoop close the connection and end
        // instead of retrying.
        if (!strong)
            return true;
        handleReport(data, std::string_view(report), *strong);
    }
    return true;
}

void TRGPSDLocationSource::handleReport(const gps_data_t& data, std::string_view report,
                                        TRGPSDLocationSource& source) {
    // The library keeps the bits of earlier reports; the report's class
    // says what this one brought.
    if (gpsdReportIsOfClass(report, "ATT") && (data.set & ATTITUDE_SET) &&
        std::isfinite(data.attitude.heading)) {
        TRLocationHeading heading;
        // Brings the heading into the range from 0 up to 360: -10 becomes 350, and 370 becomes 10.
        // The second fmod is needed because adding 360 to an already positive remainder
        // overshoots.
        heading.trueHeading = std::fmod(std::fmod(data.attitude.heading, 360.0) + 360.0, 360.0);
        heading.headingAccuracy = 0;
        double time = gpsdSeconds(data.attitude.mtime);
        // Unlike a fix, a heading without a time is stamped with this machine's clock.
        heading.timestamp = time > 0 ? time : platform::wallSeconds();
        source.reportHeading(heading);
    }
    if (gpsdReportIsOfClass(report, "TPV") && (data.set & MODE_SET) && (data.set & LATLON_SET) &&
        (data.fix.mode == MODE_2D || data.fix.mode == MODE_3D) &&
        std::isfinite(data.fix.latitude) && std::isfinite(data.fix.longitude))
        source.reportLocations({gpsdFixOf(data.fix, data.set)});
}
