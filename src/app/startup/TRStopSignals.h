#pragma once

#include <csignal>
#include <functional>
#include <string>

// SIGINT and SIGTERM end every mode of the program cleanly: they are
// blocked in every thread and taken by one thread that waits for them, so
// no default action ends the process half-way and nothing runs inside a
// signal handler.
//
// A blocked mask reaches only the threads started after it is set. Some
// shared libraries start threads of their own while they are loaded, before
// main() runs (JavaScriptCore, loaded with WebKitGTK, starts one from a
// constructor); such a thread would keep both signals open and the kernel
// may hand a stop signal to it, whose default action ends the process.
// TR_BLOCK_STOP_SIGNALS_BEFORE_LIBRARIES() therefore blocks them from the
// program's pre-initialisation array, which runs before any library's
// constructor; each program's entry file uses it once.

// The two stop signals.
sigset_t TRStopSignalSet();

// Blocks the stop signals in the calling thread (and so in every thread it
// starts afterwards).
void TRBlockStopSignals();

// Whether every thread of the process blocks both stop signals (read from
// /proc); the threads that do not are named in `*unblocked` (thread id and
// name, one a line) when given.
bool TRStopSignalsBlockedInEveryThread(std::string* unblocked = nullptr);

// Starts the one thread that waits for the stop signals; each signal taken
// is handed to `onStop` on that thread, which goes on waiting afterwards.
void TRTakeStopSignals(std::function<void(int signal)> onStop);

extern "C" void TRBlockStopSignalsAtPreinit(int, char**, char**);

#define TR_BLOCK_STOP_SIGNALS_BEFORE_LIBRARIES()                                                   \
    __attribute__((section(".preinit_array"), used)) static void (*kTRBlockStopSignalsEarly)(      \
        int, char**, char**) = TRBlockStopSignalsAtPreinit
