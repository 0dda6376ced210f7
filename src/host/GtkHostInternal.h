#pragma once

// Shared by the sources of the window host only: the one place besides
// them that sees the toolkit's types.
#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/TextFieldInput.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace platform::host {

// Under the leak checker, loads the GL driver once for good before the
// toolkit or a web view loads and unloads it (GtkGLDriverPin.cpp).
void hostKeepGLDriversLoaded();

// Fingers of one window by a key of the host's choosing (the mouse, a
// touch-screen sequence, the two fingers of a touchpad pinch), each sent
// through the window's touch pipeline as the test driver sends them.
class HostFingers {
public:
    void down(Window& window, uintptr_t key, Point point);
    void move(Window& window, uintptr_t key, Point point);
    void up(Window& window, uintptr_t key, Point point);
    void cancel(Window& window, uintptr_t key);
    void cancelAll(Window& window);
    bool has(uintptr_t key) const { return fingers_.count(key) > 0; }

private:
    void send(Window& window);
    uint64_t tapCountAt(Point point);

    std::map<uintptr_t, std::shared_ptr<Touch>> fingers_;
    uint64_t nextIdentifier_ = 1;
    Point lastTapPoint_;
    double lastTapTime_ = -1e9;
    uint64_t lastTapCount_ = 0;
};

// One desktop window showing one view-layer window.
struct HostWindow {
    std::shared_ptr<Window> window;
    GtkWidget* gtkWindow = nullptr;
    GtkWidget* area = nullptr;
    // Holds the drawing area, with the pages of web views laid over it.
    GtkWidget* overlay = nullptr;
    // Over the pages: the window's views that lie above them
    // (GtkAboveLayer.cpp), the views of the pages shown and its last frame.
    GtkWidget* above = nullptr;
    std::vector<const View*> pages;
    std::shared_ptr<const Bitmap> aboveFrame;
    GtkIMContext* im = nullptr;

    // The last frame as shown, in device pixels; only the parts that differ
    // from a new frame are copied in.
    cairo_surface_t* shown = nullptr;
    std::shared_ptr<const Bitmap> lastFrame;
    double scale = 1;
    // When the first frame not yet painted was handed over (0: none waits).
    double paintAskedAt = 0;

    HostFingers fingers;
    // The touchpad gesture's synthetic fingers: centre and spread.
    bool gestureActive = false;
    Point gestureCentre;
    double gestureSpread = 100;
    double gestureScale = 1;
    double gestureAngle = 0;
    Point pointer;
    // Wheel scrolling: the scroll view under the pointer and the motion
    // after the wheel stops.
    std::weak_ptr<View> scrolled;
    Point scrollVelocity;
    uint64_t decelerationTask = 0;

    // The responder that has the input method's focus.
    std::weak_ptr<Responder> imTarget;
    // Shift with the caret keys: the selection they made last and the end
    // it grows from, so the next such key moves the other end.
    TextRange shiftSelection{-1, -1};
    int64_t shiftAnchor = 0;
    // A dead key read after its key was bound anew, waiting for the
    // character it goes on (0: none).
    uint32_t deadKey = 0;
    bool active = false;
    bool minimised = false;
    bool closing = false;
};

// The windows on the screen (GtkWindowHost.cpp).
HostWindow* hostWindowOf(const Window* window);
// Renders the window when it changed and shows what changed.
void refreshWindow(HostWindow& host);
void refreshAllWindows();

// Web views' pages follow their views' frames (GtkWebView.cpp): now, or
// once GTK has finished allocating the windows.
void placeWebViews();
void placeWebViewsSoon();
// The web views whose pages are shown over the window.
std::vector<const View*> pagesOverWindow(const HostWindow& host);

// The layer over the pages (GtkAboveLayer.cpp): made with the window, kept
// above every page added, drawn again when the window or its pages change.
void attachAboveLayer(HostWindow& host);
void raiseAboveLayer(HostWindow& host);
void refreshAboveLayer(HostWindow& host);

// Event controllers of the drawing area and of the layer over the pages
// (GtkPointer.cpp), of the drawing area (GtkKeyboard.cpp).
void attachPointerControllers(HostWindow& host, GtkWidget* widget);
void attachKeyboardControllers(HostWindow& host);
// The input method follows the first responder (GtkKeyboard.cpp).
void updateInputMethodFocus(HostWindow& host);
// Keys bound for a moment by input tools (GtkKeyBindings.cpp): the
// display's key map followed from when the display opens; the keyval a
// key gave when the event happened, where the key has been bound anew
// since and the toolkit, reading the key map later, may have read it wrong.
void watchKeyBindings(GdkDisplay* display);
std::optional<guint> keyvalAsBoundAt(guint keycode, guint32 time, GdkModifierType state,
                                     guint keyval);

// The main queue inside GLib's loop (GtkRunLoop.cpp).
void attachMainQueueSource();
void runGLibLoop();
void quitGLibLoop();
// Runs after every drain of the main queue.
void setAfterDrainHandler(void (*handler)());
// Asked before the main queue takes its turn: while it answers YES the
// queue waits, so that sources ranked below it (the toolkit's redraws) run.
void setYieldHandler(bool (*handler)());

// Cancels the file dialog of a window that goes away (GtkServices.cpp).
void cancelDialogsOfWindow(GtkWindow* window);

// With TERVIO_REPORT_FIRST_FRAME set, the first window shown reports its
// first frame painted after the content-ready notification
// (GtkFirstFrameReport.cpp); called before the window is presented.
void armFirstFrameReport(HostWindow& host);

// The application registered on the session bus (GtkSessionBus.cpp); null
// before registerOnSessionBus succeeded.
GApplication* sessionBusApplication();

} // namespace platform::host
