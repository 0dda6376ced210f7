// Start-up timing: with TERVIO_REPORT_FIRST_FRAME naming a file, the first
// window shown writes there the monotonic time (CLOCK_MONOTONIC, seconds) of
// the first frame it paints after the application said its first screen
// shows its content. Without the variable nothing is observed or written.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/GtkHostInternal.h"
#include "platform/CNumbers.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "ui/ContentReady.h"

namespace platform::host {

namespace {

struct FirstFrameReport {
    std::string path;
    HostWindow* host = nullptr;
    bool ready = false;
    bool written = false;
    GdkFrameClock* clock = nullptr;
    gulong afterPaint = 0;
};

// Lives for the whole process: GTK's callbacks hold it.
FirstFrameReport* firstFrameReport = nullptr;

// Written beside and renamed, so a reader never sees half a line.
void firstFrameWrite(const std::string& path, double seconds) {
    const std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (!file)
        return;
    std::fputs((platform::cPrintf("%.9f", seconds) + "\n").c_str(), file);
    if (std::fclose(file) == 0)
        std::rename(partial.c_str(), path.c_str());
}

void firstFrameAfterPaint(GdkFrameClock* clock, gpointer) {
    FirstFrameReport& report = *firstFrameReport;
    if (!report.ready || report.written)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    report.written = true;
    firstFrameWrite(report.path, double(now.tv_sec) + double(now.tv_nsec) / 1e9);
    g_signal_handler_disconnect(clock, report.afterPaint);
    report.afterPaint = 0;
}

void firstFrameRealized(GtkWidget* widget, gpointer) {
    FirstFrameReport& report = *firstFrameReport;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock || report.afterPaint || report.written)
        return;
    report.clock = clock;
    report.afterPaint =
        g_signal_connect(clock, "after-paint", G_CALLBACK(firstFrameAfterPaint), nullptr);
}

// The content may already be on the screen: a frame is asked for, so the
// one reported shows the ready state even when nothing changes after it.
void firstFrameMarkReady() {
    FirstFrameReport& report = *firstFrameReport;
    if (report.ready)
        return;
    report.ready = true;
    if (report.host && report.host->area && !report.host->closing)
        gtk_widget_queue_draw(report.host->area);
}

} // namespace

void armFirstFrameReport(HostWindow& host) {
    if (firstFrameReport || !host.gtkWindow)
        return;
    const char* path = std::getenv("TERVIO_REPORT_FIRST_FRAME");
    if (!path || !*path)
        return;
    firstFrameReport = new FirstFrameReport;
    firstFrameReport->path = path;
    firstFrameReport->host = &host;
    g_signal_connect(host.gtkWindow, "realize", G_CALLBACK(firstFrameRealized), nullptr);
    NotificationCenter::defaultCenter().addObserver(
        applicationContentReadyNotification, nullptr, [](const Notification&) {
            if (isMainThread())
                firstFrameMarkReady();
            else
                DispatchQueue::main()->async(firstFrameMarkReady);
        });
}

} // namespace platform::host
