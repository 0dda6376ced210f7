#include "host/GtkHostInternal.h"
#include "platform/Dispatch.h"
#include "platform/RunLoopSteps.h"

namespace platform::host {

namespace {

GMainLoop* gGtkLoop = nullptr;
void (*gGtkAfterDrain)() = nullptr;
bool (*gGtkYield)() = nullptr;
// While the queue yields, GLib's loop wakes this often to ask again.
constexpr gint kGtkYieldPollMilliseconds = 10;

// A GLib source that is ready whenever the main queue holds tasks or a stop
// was asked: the queue's wake handler wakes GLib's context, so nothing
// polls and nothing waits on a second loop.
gboolean gtkQueuePrepare(GSource* source, gint* timeout) {
    (void)source;
    *timeout = -1;
    // An empty queue has nothing to hold back: no waking to ask again.
    if (!RunLoop::hasPendingMain())
        return FALSE;
    if (gGtkYield && gGtkYield()) {
        *timeout = kGtkYieldPollMilliseconds;
        return FALSE;
    }
    return TRUE;
}

gboolean gtkQueueCheck(GSource* source) {
    (void)source;
    return RunLoop::hasPendingMain() && !(gGtkYield && gGtkYield());
}

gboolean gtkQueueDispatch(GSource* source, GSourceFunc callback, gpointer data) {
    (void)source;
    (void)callback;
    (void)data;
    RunLoop::drainMainQueuedNow();
    if (gGtkAfterDrain)
        gGtkAfterDrain();
    if (RunLoop::takeStopRequest())
        quitGLibLoop();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs gGtkQueueFuncs = {gtkQueuePrepare, gtkQueueCheck, gtkQueueDispatch,
                               nullptr,         nullptr,       nullptr};

} // namespace

void attachMainQueueSource() {
    static bool attached = false;
    if (attached)
        return;
    attached = true;
    GSource* source = g_source_new(&gGtkQueueFuncs, sizeof(GSource));
    g_source_set_name(source, "main queue");
    // Input and redraws come first; the queue's tasks run right after.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    RunLoop::setWakeHandler([] { g_main_context_wakeup(nullptr); });
}

void setAfterDrainHandler(void (*handler)()) {
    gGtkAfterDrain = handler;
}

void setYieldHandler(bool (*handler)()) {
    gGtkYield = handler;
}

void runGLibLoop() {
    attachMainQueueSource();
    if (gGtkLoop)
        return;
    gGtkLoop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(gGtkLoop);
    g_main_loop_unref(gGtkLoop);
    gGtkLoop = nullptr;
}

void quitGLibLoop() {
    if (gGtkLoop)
        g_main_loop_quit(gGtkLoop);
}

} // namespace platform::host
