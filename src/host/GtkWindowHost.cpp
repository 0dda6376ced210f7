// Desktop windows for the view layer's windows: each painted from its
// window's rendered image, sized and scaled by the desktop, and the
// application's states following the desktop window's.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "host/GtkHostInternal.h"
#include "host/HostApplication.h"
#include "platform/CNumbers.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "ui/Application.h"
#include "ui/InterfaceStyle.h"
#include "ui/UIClock.h"

namespace platform::host {

namespace {

// Square tiles compared between frames, in device pixels.
constexpr int kWindowHostTile = 64;

// Host windows live as long as the process: callbacks hold their address.
std::vector<HostWindow*>& windowHostList() {
    static auto* list = new std::vector<HostWindow*>;
    return *list;
}

size_t windowHostOpenCount() {
    size_t open = 0;
    for (HostWindow* host : windowHostList())
        open += host->gtkWindow && !host->closing ? 1 : 0;
    return open;
}

// Copies the rows of one tile of `from` into `to` when they differ;
// answers whether they did.
bool windowHostCopyTile(cairo_surface_t* from, cairo_surface_t* to, int x, int y, int w, int h) {
    int fromStride = cairo_image_surface_get_stride(from);
    int toStride = cairo_image_surface_get_stride(to);
    const unsigned char* src = cairo_image_surface_get_data(from);
    unsigned char* dst = cairo_image_surface_get_data(to);
    size_t bytes = size_t(w) * 4;
    bool differs = false;
    for (int row = y; row < y + h && !differs; ++row)
        differs = std::memcmp(src + size_t(row) * fromStride + size_t(x) * 4,
                              dst + size_t(row) * toStride + size_t(x) * 4, bytes) != 0;
    if (!differs)
        return false;
    for (int row = y; row < y + h; ++row)
        std::memcpy(dst + size_t(row) * toStride + size_t(x) * 4,
                    src + size_t(row) * fromStride + size_t(x) * 4, bytes);
    return true;
}

// A new frame handed to the toolkit waits for its paint, which ranks
// below the main queue: a queue that is always due (animations of a large
// tree whose every frame takes long to render) would keep the window's
// picture from changing at all. Once a paint is overdue the queue waits
// for it, a short while at most (a hidden window paints nothing).
constexpr double kWindowHostPaintOverdue = 0.25;
constexpr double kWindowHostYieldLimit = 0.2;
double gWindowHostYieldingSince = 0;

// Only a window on the screen paints what it is handed: one hidden or
// closed holds nothing back.
bool windowHostPaints(const HostWindow& host) {
    if (!host.area || host.closing || !gtk_widget_get_mapped(host.area))
        return false;
    GtkNative* native = gtk_widget_get_native(host.area);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    return surface && gdk_surface_get_mapped(surface);
}

bool windowHostPaintOverdue(double now) {
    for (const HostWindow* host : windowHostList())
        if (host->paintAskedAt != 0 && now - host->paintAskedAt >= kWindowHostPaintOverdue &&
            windowHostPaints(*host))
            return true;
    return false;
}

bool windowHostYieldToPaint() {
    const double now = monotonicSeconds();
    if (!windowHostPaintOverdue(now)) {
        gWindowHostYieldingSince = 0;
        return false;
    }
    if (gWindowHostYieldingSince == 0)
        gWindowHostYieldingSince = now;
    if (now - gWindowHostYieldingSince < kWindowHostYieldLimit)
        return true;
    // The paint had its turn and did not come: the next frame handed over
    // starts the wait anew, rather than the queue waiting again at once.
    for (HostWindow* host : windowHostList())
        host->paintAskedAt = 0;
    gWindowHostYieldingSince = 0;
    return false;
}

void windowHostDraw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data) {
    (void)area;
    auto* host = static_cast<HostWindow*>(data);
    host->paintAskedAt = 0;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    if (!host->shown)
        return;
    cairo_save(cr);
    cairo_scale(cr, 1 / host->scale, 1 / host->scale);
    cairo_set_source_surface(cr, host->shown, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The desktop's size (points) and scale feed the window, then a layout
// pass runs before the next frame.
void windowHostResized(HostWindow& host, int width, int height) {
    if (!host.window || width <= 0 || height <= 0)
        return;
    double scale = std::max(1, gtk_widget_get_scale_factor(host.area));
    if (scale != host.window->scale())
        host.window->setScale(scale);
    Size size = host.window->size();
    if (size.width != width || size.height != height)
        host.window->setSize(Size{double(width), double(height)});
    host.window->layoutPass();
    refreshWindow(host);
    placeWebViewsSoon();
}

void windowHostAreaResize(GtkDrawingArea* area, int width, int height, gpointer data) {
    (void)area;
    windowHostResized(*static_cast<HostWindow*>(data), width, height);
}

void windowHostScaleChanged(GObject* object, GParamSpec* property, gpointer data) {
    (void)object;
    (void)property;
    auto* host = static_cast<HostWindow*>(data);
    windowHostResized(*host, gtk_widget_get_width(host->area), gtk_widget_get_height(host->area));
}

// Active and minimised decide the application's state.
void windowHostUpdateState(HostWindow& host) {
    Application& app = Application::shared();
    ApplicationState state = host.minimised ? ApplicationState::Background
                             : host.active  ? ApplicationState::Active
                                            : ApplicationState::Inactive;
    if (state == ApplicationState::Background && app.applicationState() == ApplicationState::Active)
        app.setApplicationState(ApplicationState::Inactive); // resign first, then background
    app.setApplicationState(state);
    updateInputMethodFocus(host);
    refreshWindow(host);
}

void windowHostActiveChanged(GObject* object, GParamSpec* property, gpointer data) {
    (void)property;
    auto* host = static_cast<HostWindow*>(data);
    host->active = gtk_window_is_active(GTK_WINDOW(object));
    if (!host->active && host->window)
        host->fingers.cancelAll(*host->window);
    windowHostUpdateState(*host);
}

void windowHostToplevelState(GObject* object, GParamSpec* property, gpointer data) {
    (void)property;
    auto* host = static_cast<HostWindow*>(data);
    GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(object));
    bool minimised = state & GDK_TOPLEVEL_STATE_MINIMIZED;
    if (minimised == host->minimised)
        return;
    host->minimised = minimised;
    windowHostUpdateState(*host);
}

void windowHostRealized(GtkWidget* widget, gpointer data) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (surface && GDK_IS_TOPLEVEL(surface))
        g_signal_connect(surface, "notify::state", G_CALLBACK(windowHostToplevelState), data);
}

// Closing: a file dialog still open is cancelled (its delegate told), the
// application hears will-terminate, and the loop ends with the last
// window.
gboolean windowHostCloseRequest(GtkWindow* window, gpointer data) {
    auto* host = static_cast<HostWindow*>(data);
    if (host->closing)
        return FALSE;
    host->closing = true;
    cancelDialogsOfWindow(window);
    if (host->window)
        host->fingers.cancelAll(*host->window);
    if (host->decelerationTask)
        UIClock::cancel(host->decelerationTask);
    host->decelerationTask = 0;
    if (host->im)
        gtk_im_context_focus_out(host->im);
    RunLoop::drainMain();
    if (windowHostOpenCount() == 0) {
        Application::shared().terminate();
        quitGLibLoop();
    }
    return FALSE;
}

void windowHostDestroyed(GtkWidget* widget, gpointer data) {
    (void)widget;
    auto* host = static_cast<HostWindow*>(data);
    host->closing = true;
    host->gtkWindow = nullptr;
    host->area = nullptr;
    host->overlay = nullptr;
    host->above = nullptr;
    host->pages.clear();
    host->aboveFrame.reset();
    if (host->im)
        g_object_unref(host->im);
    host->im = nullptr;
}

// The window's new frame, where it differs from the last one shown.
void windowHostRefreshFrame(HostWindow& host) {
    std::shared_ptr<const Bitmap> frame = host.window->renderBitmap();
    if (!frame || frame == host.lastFrame)
        return;
    host.lastFrame = frame;
    cairo_surface_t* source = frame->surface();
    cairo_surface_flush(source);
    int w = int(frame->width());
    int h = int(frame->height());
    host.scale = host.window->scale();
    bool any = false;
    if (!host.shown || cairo_image_surface_get_width(host.shown) != w ||
        cairo_image_surface_get_height(host.shown) != h) {
        if (host.shown)
            cairo_surface_destroy(host.shown);
        host.shown = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(host.shown);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        any = true;
    } else {
        cairo_surface_flush(host.shown);
        for (int y = 0; y < h; y += kWindowHostTile) {
            for (int x = 0; x < w; x += kWindowHostTile) {
                any = windowHostCopyTile(source, host.shown, x, y, std::min(kWindowHostTile, w - x),
                                         std::min(kWindowHostTile, h - y)) ||
                      any;
            }
        }
        cairo_surface_mark_dirty(host.shown);
    }
    if (any) {
        gtk_widget_queue_draw(host.area);
        if (host.paintAskedAt == 0)
            host.paintAskedAt = monotonicSeconds();
    }
}

void windowHostAfterDrain() {
    refreshAllWindows();
}

// The desktop's light or dark preference becomes the appearance of our
// windows, now and whenever the person changes it.
void windowHostTakeDesktopAppearance(GtkSettings* settings) {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    setHostUserInterfaceStyle(dark ? UserInterfaceStyle::Dark : UserInterfaceStyle::Light);
}

void windowHostAppearanceChanged(GObject* settings, GParamSpec*, gpointer) {
    windowHostTakeDesktopAppearance(GTK_SETTINGS(settings));
}

} // namespace

HostWindow* hostWindowOf(const Window* window) {
    for (HostWindow* host : windowHostList()) {
        if (host->window.get() == window && !host->closing)
            return host;
    }
    return nullptr;
}

void refreshWindow(HostWindow& host) {
    if (!host.window || !host.area || host.closing)
        return;
    updateInputMethodFocus(host);
    windowHostRefreshFrame(host);
    refreshAboveLayer(host);
}

void refreshAllWindows() {
    for (HostWindow* host : windowHostList())
        refreshWindow(*host);
    placeWebViews();
}

bool openDisplay() {
    hostKeepGLDriversLoaded();
    const bool opened = gtk_init_check();
    // The toolkit has taken the user's locale from the environment, also
    // when no display opens and the program goes on without a window:
    // numbers in files, links and page data keep ".".
    platform::keepCNumbersInProcessLocale();
    if (!opened)
        return false;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        windowHostTakeDesktopAppearance(settings);
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                         G_CALLBACK(windowHostAppearanceChanged), nullptr);
    }
    return true;
}

void showWindow(const std::shared_ptr<Window>& window, const std::string& title, Size size) {
    if (!window)
        return;
    auto* host = new HostWindow; // lives for the whole process (see windowHostList)
    windowHostList().push_back(host);
    host->window = window;
    host->gtkWindow = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(host->gtkWindow), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(host->gtkWindow), int(size.width), int(size.height));
    host->area = gtk_drawing_area_new();
    gtk_widget_set_focusable(host->area, TRUE);
    gtk_widget_set_hexpand(host->area, TRUE);
    gtk_widget_set_vexpand(host->area, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(host->area), windowHostDraw, host, nullptr);
    g_signal_connect(host->area, "resize", G_CALLBACK(windowHostAreaResize), host);
    g_signal_connect(host->area, "notify::scale-factor", G_CALLBACK(windowHostScaleChanged), host);
    host->overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(host->overlay), host->area);
    gtk_window_set_child(GTK_WINDOW(host->gtkWindow), host->overlay);
    attachPointerControllers(*host, host->area);
    attachAboveLayer(*host);
    attachKeyboardControllers(*host);
    g_signal_connect(host->gtkWindow, "notify::is-active", G_CALLBACK(windowHostActiveChanged),
                     host);
    g_signal_connect(host->gtkWindow, "realize", G_CALLBACK(windowHostRealized), host);
    g_signal_connect(host->gtkWindow, "close-request", G_CALLBACK(windowHostCloseRequest), host);
    g_signal_connect(host->gtkWindow, "destroy", G_CALLBACK(windowHostDestroyed), host);

    armFirstFrameReport(*host);

    window->setSize(size);
    window->makeKeyAndVisible();
    gtk_window_present(GTK_WINDOW(host->gtkWindow));
    gtk_widget_grab_focus(host->area);
    refreshWindow(*host);
}

void run() {
    attachMainQueueSource();
    setAfterDrainHandler(windowHostAfterDrain);
    setYieldHandler(windowHostYieldToPaint);
    if (windowHostOpenCount() == 0 && !windowHostList().empty())
        return;
    KSLog("Window host running");
    runGLibLoop();
    // Windows still open when the loop was stopped from outside (a stop
    // signal) close as if the person closed them: dialogs cancelled, then
    // will-terminate.
    bool closed = false;
    for (HostWindow* host : windowHostList()) {
        if (host->gtkWindow && !host->closing) {
            host->closing = true;
            closed = true;
            cancelDialogsOfWindow(GTK_WINDOW(host->gtkWindow));
            gtk_window_destroy(GTK_WINDOW(host->gtkWindow));
        }
    }
    RunLoop::drainMain();
    if (closed)
        Application::shared().terminate();
}

} // namespace platform::host
