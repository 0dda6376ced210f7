// Keys bound for a moment. An input tool (an on-screen keyboard, xdotool)
// types a character the layout lacks by binding it to a spare key,
// pressing and releasing that key, and binding the key back. An X key event
// carries the key, not its character: the toolkit looks the key up in the
// key map as the server has it when the toolkit reads the event. While the
// main thread draws, that is often after the key was bound back or bound
// to the next character ("Grüße" arrived as "Gre", "déjà" as "dàj"), and
// the slower the drawing the more is lost. A thread of its own, on a
// connection of its own, follows the key map as it changes, so that a key
// is read as it was bound when it was pressed.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/GtkHostInternal.h"
#include "host/HostKeys.h"

#if defined(GDK_WINDOWING_X11) && defined(TERVIO_HOST_HAS_X11)
#define TERVIO_KEY_BINDINGS_X11 1
#include <X11/XKBlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace platform::host {

namespace {

KeyBindingHistory& keyBindingHistory() {
    static auto* history = new KeyBindingHistory; // read until the process ends
    return *history;
}

// The main thread asks the thread to catch up with the server before it
// reads a key: the toolkit may have read the key map after a change the
// thread has not yet recorded.
struct KeyBindingCatchUp {
    std::mutex mutex;
    std::condition_variable answered;
    uint64_t asks = 0;
    uint64_t answers = 0;
    int wake[2] = {-1, -1};
    bool watching = false;
};

KeyBindingCatchUp& keyBindingCatchUp() {
    static auto* catchUp = new KeyBindingCatchUp; // shared with the thread
    return *catchUp;
}

// How long a key waits for the thread at most.
constexpr auto kKeyBindingCatchUpWait = std::chrono::milliseconds(1000);

#ifdef TERVIO_KEY_BINDINGS_X11

// The parts of the key map that say which keyval a key gives.
constexpr unsigned kKeyBindingParts =
    XkbKeySymsMask | XkbKeyTypesMask | XkbModifierMapMask | XkbVirtualModsMask;

KeyBindingHistory::Keyvals keyBindingKeyvals(XkbDescPtr xkb, unsigned keycode) {
    // No modifier, Shift, Caps Lock, both: as KeyBindingHistory counts them.
    const unsigned states[] = {0, ShiftMask, LockMask, ShiftMask | LockMask};
    KeyBindingHistory::Keyvals keyvals{};
    for (size_t i = 0; i < keyvals.size(); ++i) {
        unsigned consumed = 0;
        KeySym keysym = NoSymbol;
        if (XkbTranslateKeyCode(xkb, KeyCode(keycode), states[i], &consumed, &keysym))
            keyvals[i] = uint32_t(keysym); // the toolkit's keyvals are X's keysyms
    }
    return keyvals;
}

// The thread: every change of keys' bindings recorded as the server
// reports it, with what the keys gave before the first change seen.
void keyBindingWatch(std::string name) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return;
    int opcode = 0;
    int xkbEvent = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    XkbDescPtr xkb = nullptr;
    if (XkbQueryExtension(display, &opcode, &xkbEvent, &error, &major, &minor))
        xkb = XkbGetMap(display, kKeyBindingParts, XkbUseCoreKbd);
    const unsigned selected = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    if (!xkb || !XkbSelectEvents(display, XkbUseCoreKbd, selected, selected)) {
        XCloseDisplay(display);
        return;
    }
    KeyBindingHistory& history = keyBindingHistory();
    KeyBindingCatchUp& catchUp = keyBindingCatchUp();
    {
        std::lock_guard<std::mutex> lock(catchUp.mutex);
        catchUp.watching = true;
    }
    std::vector<uint8_t> seen(256, 0);
    auto handle = [&](XEvent& event) {
        if (event.type != xkbEvent)
            return;
        const auto& any = reinterpret_cast<const XkbAnyEvent&>(event);
        if (any.xkb_type == XkbNewKeyboardNotify) {
            // Another layout: keys are read as they are bound now.
            XkbGetUpdatedMap(display, kKeyBindingParts, xkb);
            history.clear();
            std::fill(seen.begin(), seen.end(), 0);
            return;
        }
        if (any.xkb_type != XkbMapNotify)
            return;
        const auto& map = reinterpret_cast<const XkbMapNotifyEvent&>(event);
        unsigned first = map.first_key_sym;
        unsigned count =
            (map.changed & XkbKeySymsMask) ? unsigned(std::max(0, map.num_key_syms)) : 0;
        for (unsigned key = first; key < first + count && key < seen.size(); ++key) {
            if (!seen[key])
                history.record(key, 0, keyBindingKeyvals(xkb, key));
            seen[key] = 1;
        }
        XkbGetUpdatedMap(display, kKeyBindingParts, xkb);
        for (unsigned key = first; key < first + count && key < seen.size(); ++key)
            history.record(key, uint32_t(map.time), keyBindingKeyvals(xkb, key));
    };
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {catchUp.wake[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0)
            continue;
        if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The display has gone (its server ended). Xlib would take the
            // lost connection for the whole process's and GTK's handler
            // ends the process, so the connection is left untouched: keys
            // are read as GTK reads them from now on.
            // Kept where the process can still reach them: closing would
            // write to the lost connection.
            static Display* gone = nullptr;
            static XkbDescPtr goneMap = nullptr;
            gone = display, goneMap = xkb;
            std::lock_guard<std::mutex> lock(catchUp.mutex);
            catchUp.watching = false;
            catchUp.answered.notify_all();
            return;
        }
        if (!(waits[1].revents & POLLIN))
            continue;
        char drained[64];
        (void)!read(catchUp.wake[0], drained, sizeof drained);
        uint64_t asks = 0;
        {
            std::lock_guard<std::mutex> lock(catchUp.mutex);
            asks = catchUp.asks;
        }
        // A round trip: every change the server made before it has come.
        XSync(display, False);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        {
            std::lock_guard<std::mutex> lock(catchUp.mutex);
            catchUp.answers = asks;
        }
        catchUp.answered.notify_all();
    }
}

// Waits until the thread has recorded every change made before now.
void keyBindingsCatchUp() {
    KeyBindingCatchUp& catchUp = keyBindingCatchUp();
    std::unique_lock<std::mutex> lock(catchUp.mutex);
    if (!catchUp.watching)
        return;
    uint64_t ask = ++catchUp.asks;
    (void)!write(catchUp.wake[1], "k", 1);
    catchUp.answered.wait_for(lock, kKeyBindingCatchUpWait, [&] { return catchUp.answers >= ask; });
}

#endif

} // namespace

void watchKeyBindings(GdkDisplay* display) {
#ifdef TERVIO_KEY_BINDINGS_X11
    static bool started = false;
    if (started || !display || !GDK_IS_X11_DISPLAY(display))
        return;
    started = true;
    if (pipe(keyBindingCatchUp().wake) != 0)
        return;
    std::thread(keyBindingWatch, std::string(gdk_display_get_name(display))).detach();
#else
    (void)display;
#endif
}

std::optional<guint> keyvalAsBoundAt(guint keycode, guint32 time, GdkModifierType state,
                                     guint keyval) {
    KeyBindingHistory& history = keyBindingHistory();
    // Only keys bound anew, and keys that give nothing (perhaps bound back
    // before the toolkit read them), are looked at again.
    if (keyval != 0 && keyval != GDK_KEY_VoidSymbol && !history.hasBindings(keycode))
        return std::nullopt;
#ifdef TERVIO_KEY_BINDINGS_X11
    keyBindingsCatchUp();
#endif
    return history.keyvalAt(keycode, time, uint32_t(state));
}

} // namespace platform::host
