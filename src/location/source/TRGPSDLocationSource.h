#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "location/source/TRLocationSource.h"

struct gps_data_t;

// Positions and headings from a gpsd daemon, read through libgps on a
// thread of its own while location or heading updates are on. TPV reports
// of mode 2 or 3 become fixes: the daemon's error estimates are the
// accuracies (-1 when it gives none; no vertical one below mode 3), a speed
// or course it does not know is -1. ATT reports with a heading (from a
// heading sensor, NMEA HDT) become true headings; the feed carries no error
// estimate for them, so the reading counts as exact (accuracy 0) and no
// magnetic heading is given (-1). When the daemon cannot be reached or the
// connection breaks, error 2 is reported and the source tries again after
// the retry interval.
class TRGPSDLocationSource : public TRLocationSource {
public:
    static std::shared_ptr<TRGPSDLocationSource> create(std::string host, std::string port,
                                                        double retryInterval = 1.0);
    ~TRGPSDLocationSource() override;

    const std::string& host() const { return m_host; }
    const std::string& port() const { return m_port; }

protected:
    TRGPSDLocationSource(std::string host, std::string port, double retryInterval);

    void didStartUpdatingLocation() override { startReading(); }
    void didStartUpdatingHeading() override { startReading(); }
    void didStopUpdatingLocation() override { stopReadingUnlessUpdating(); }
    void didStopUpdatingHeading() override { stopReadingUnlessUpdating(); }

private:
    void startReading();
    void stopReadingUnlessUpdating();
    void stopReading();
    void readLoop();
    // Reads reports until the connection ends or the source stops; answers
    // whether it ended by a stop.
    bool readSession(gps_data_t& data);
    void handleReport(const gps_data_t& data, std::string_view report);
    bool shouldStop();

    const std::string m_host;
    const std::string m_port;
    const double m_retryInterval;
    std::thread m_reader;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stop = false;
};
