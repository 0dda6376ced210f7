#include "location/source/TRGPSDLocationSource.h"

#include <gps.h>

#include <cerrno>
#include <cmath>
#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "platform/Clock.h"

namespace {

// How long one wait for the daemon lasts before the stop flag is looked at.
constexpr int kGPSDPollMicroseconds = 50'000;

double gpsdValueOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

double gpsdSeconds(const timespec_t& time) {
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

TRLocationFix gpsdFixOf(const gps_fix_t& tpv, gps_mask_t set) {
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinateMake(tpv.latitude, tpv.longitude);
    double horizontal = gpsdValueOr(tpv.eph, NAN);
    if (!std::isfinite(horizontal) && std::isfinite(tpv.epx) && std::isfinite(tpv.epy))
        horizontal = std::max(tpv.epx, tpv.epy);
    fix.horizontalAccuracy = gpsdValueOr(horizontal, -1);
    if (tpv.mode == MODE_3D && std::isfinite(tpv.altMSL)) {
        fix.altitude = tpv.altMSL;
        fix.verticalAccuracy = gpsdValueOr(tpv.epv, -1);
    }
    fix.speed = gpsdValueOr(tpv.speed, -1);
    fix.course = gpsdValueOr(tpv.track, -1);
    double time = (set & TIME_SET) ? gpsdSeconds(tpv.time) : 0;
    fix.timestamp = time > 0 ? time : platform::wallSeconds();
    return fix;
}

} // namespace

std::shared_ptr<TRGPSDLocationSource>
TRGPSDLocationSource::create(std::string host, std::string port, double retryInterval) {
    return std::shared_ptr<TRGPSDLocationSource>(
        new TRGPSDLocationSource(std::move(host), std::move(port), retryInterval));
}

TRGPSDLocationSource::TRGPSDLocationSource(std::string host, std::string port,
                                           double retryInterval)
    : m_host(std::move(host)), m_port(std::move(port)),
      m_retryInterval(std::isfinite(retryInterval) && retryInterval > 0 ? retryInterval : 1.0) {}

TRGPSDLocationSource::~TRGPSDLocationSource() {
    stopReading();
}

void TRGPSDLocationSource::startReading() {
    if (m_reader.joinable())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = false;
    }
    m_reader = std::thread([this] { readLoop(); });
}

void TRGPSDLocationSource::stopReadingUnlessUpdating() {
    if (!isUpdatingLocation() && !isUpdatingHeading())
        stopReading();
}

void TRGPSDLocationSource::stopReading() {
    if (!m_reader.joinable())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopSignal.notify_all();
    m_reader.join();
}

bool TRGPSDLocationSource::shouldStop() {
    std::lock_guard lock(m_stopMutex);
    return m_stop;
}

void TRGPSDLocationSource::readLoop() {
    for (;;) {
        gps_data_t data{};
        bool stopped = false;
        if (gps_open(m_host.c_str(), m_port.c_str(), &data) == 0) {
            gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
            stopped = readSession(data);
            gps_stream(&data, WATCH_DISABLE, nullptr);
            gps_close(&data);
        } else {
            KSLog("gpsd at %@:%@ cannot be reached: %s", m_host, m_port, gps_errstr(errno));
        }
        if (stopped)
            return;
        reportErrorCode(TRLocationErrorNetwork);
        std::unique_lock lock(m_stopMutex);
        if (m_stopSignal.wait_for(lock, platform::steadyDurationFromSeconds(m_retryInterval),
                                  [this] { return m_stop; }))
            return;
    }
}

bool TRGPSDLocationSource::readSession(gps_data_t& data) {
    char report[4096];
    while (!shouldStop()) {
        errno = 0;
        if (!gps_waiting(&data, kGPSDPollMicroseconds)) {
            if (errno != 0 && errno != EINTR && errno != EAGAIN) {
                KSLog("gpsd connection lost: %s", gps_errstr(errno));
                return false;
            }
            continue;
        }
        report[0] = 0;
        if (gps_read(&data, report, sizeof report) < 0) {
            KSLog("gpsd connection lost: %s", gps_errstr(errno));
            return false;
        }
        handleReport(data, std::string_view(report));
    }
    return true;
}

void TRGPSDLocationSource::handleReport(const gps_data_t& data, std::string_view report) {
    // The library keeps the bits of earlier reports; the report's class
    // says what this one brought.
    if (report.find("\"class\":\"ATT\"") != std::string_view::npos &&
        (data.set & ATTITUDE_SET) && std::isfinite(data.attitude.heading)) {
        TRLocationHeading heading;
        heading.trueHeading = std::fmod(std::fmod(data.attitude.heading, 360.0) + 360.0, 360.0);
        heading.headingAccuracy = 0;
        double time = gpsdSeconds(data.attitude.mtime);
        heading.timestamp = time > 0 ? time : platform::wallSeconds();
        reportHeading(heading);
    }
    if (report.find("\"class\":\"TPV\"") != std::string_view::npos &&
        (data.set & MODE_SET) && (data.set & LATLON_SET) &&
        (data.fix.mode == MODE_2D || data.fix.mode == MODE_3D) &&
        std::isfinite(data.fix.latitude) && std::isfinite(data.fix.longitude))
        reportLocations({gpsdFixOf(data.fix, data.set)});
}
