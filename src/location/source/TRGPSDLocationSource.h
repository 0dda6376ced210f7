#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "location/source/TRLocationSource.h"

struct gps_data_t;
struct TRGPSDReading;

// Positions and headings from a gpsd daemon, read through libgps on a
// thread of its own while location or heading updates are on. TPV reports
// of mode 2 or 3 become fixes: the daemon's error estimates are the
// accuracies (-1 when it gives none; no vertical one below mode 3), a speed
// or course it does not know is -1, and a report without a time gives a fix
// of unknown time (not a number). ATT reports with a heading (from a heading
// sensor, NMEA HDT) become true headings; the feed carries no error
// estimate for them, so the reading counts as exact (accuracy 0) and no
// magnetic heading is given (-1). When the daemon cannot be reached or the
// connection breaks, error 2 is reported and the source tries again after
// the retry interval.
//
// Stopping never waits for the reading thread (a connection to a host that
// does not answer can block for minutes): the thread is told to end and
// ends by itself; what it still reports is dropped by the stopped source.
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
    // The thread's work; it holds the source only while it hands a report
    // over.
    static void readLoop(std::shared_ptr<TRGPSDReading> reading,
                         std::weak_ptr<TRGPSDLocationSource> source);
    // Reads reports until the connection ends or the reading is told to
    // stop; answers whether it ended by a stop.
    static bool readSession(TRGPSDReading& reading, gps_data_t& data,
                            const std::weak_ptr<TRGPSDLocationSource>& source);
    static void handleReport(const gps_data_t& data, std::string_view report,
                             TRGPSDLocationSource& source);

    const std::string m_host;
    const std::string m_port;
    const double m_retryInterval;
    // The running thread's stop flag; empty while stopped. Main thread only.
    std::shared_ptr<TRGPSDReading> m_reading;
};
