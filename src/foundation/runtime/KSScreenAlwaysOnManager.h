#pragma once

#include <cstdint>

// Keeps the screen from dimming and locking while any part of the program
// needs it: each part switches its own reason on and off, and the screen
// stays awake (the platform's keep-awake flag) while at least one reason is
// on. Reasons form a set, not a count: on twice and off once is off.
//
// Reasons used: -100 the "PK_SCREEN_ALWAYS_ON" setting, 1 the web-share
// panel, 2 an export, 3 an import, 4 the wireless transfer panel, 5 a tile
// download, 6 the map's user-location mode, 7 a backup, 8 a restore, 9 the
// busy screen, 10 the map following an item.
//
// Every change is applied on the main thread (at once when called there,
// else queued on the main queue, in order); isEnable waits for the main
// thread's answer.
class KSScreenAlwaysOnManager {
public:
    // Adds the reason and keeps the screen awake (again, after a pause).
    static void enableForReason(int64_t reason);
    // Removes the reason; with none left the screen may sleep.
    static void disableForReason(int64_t reason);
    // Removes every reason; the screen may sleep.
    static void reset();
    // Lets the screen sleep, keeping the reasons.
    static void pause();
    // Keeps the screen awake again when any reason is on, else lets it sleep.
    static void resume();
    // Whether the screen is kept awake now.
    static bool isEnable();
};
