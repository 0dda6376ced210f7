// The start-up benchmark's anchor: a bare GTK 4 program that opens an empty
// window of the main window's size (390 x 844) and writes the monotonic
// time (CLOCK_MONOTONIC, seconds) of its first painted frame to the file
// named by TERVIO_REPORT_FIRST_FRAME, as the window host does for the
// program, then runs until it is stopped. Started the way the window host
// starts: gtk_init and a plain GLib loop, no application object.
#include <gtk/gtk.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string reportPath;
gulong afterPaintHandler = 0;

void writeReport(double seconds) {
    const std::string partial = reportPath + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (!file)
        return;
    std::fprintf(file, "%.9f\n", seconds);
    if (std::fclose(file) == 0)
        std::rename(partial.c_str(), reportPath.c_str());
}

void afterPaint(GdkFrameClock* clock, gpointer) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    g_signal_handler_disconnect(clock, afterPaintHandler);
    if (!reportPath.empty())
        writeReport(double(now.tv_sec) + double(now.tv_nsec) / 1e9);
}

void realized(GtkWidget* widget, gpointer) {
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget))
        afterPaintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), nullptr);
}

} // namespace

int main() {
    if (const char* path = std::getenv("TERVIO_REPORT_FIRST_FRAME"))
        reportPath = path;
    if (!gtk_init_check()) {
        std::fputs("no display\n", stderr);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "Empty");
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    g_signal_connect(window, "realize", G_CALLBACK(realized), nullptr);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
    gtk_window_present(GTK_WINDOW(window));
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
