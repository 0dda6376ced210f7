#pragma once

#include <vector>

#include "model/script/KSLUASandboxControl.h"

struct KSLUAMatchingState;

// Lua's pattern functions (string.find, match, gmatch and gsub) match in C,
// where no instruction hook runs: a pattern such as "a-a-a-b" on a long text
// backtracks for hours and would hold the evaluator and its lock. In a
// sandbox these four are replaced by versions that call the Lua library's
// own functions in a small Lua state of their own (a matching state), which
// the run's deadline can cut off: a timer of the calling thread raises a
// signal at the deadline and the handler jumps out of the matching state,
// which is then thrown away whole (its memory freed block by block, never
// touched again). The script's own state is never cut off: it only copies
// texts in and results out, and gsub's replacement functions and tables run
// in it, between two parts of the match, with the timer paused. A cut-off
// call fails with the run's time-limit error.
//
// A matching state draws on the sandbox's memory cap like the script's own.

// The matching states of one sandbox (not thread-safe, as the sandbox).
class KSLUAMatchingStates {
public:
    explicit KSLUAMatchingStates(KSLUASandbox::Control* control) : control_(control) {}
    ~KSLUAMatchingStates();
    KSLUAMatchingStates(const KSLUAMatchingStates&) = delete;
    KSLUAMatchingStates& operator=(const KSLUAMatchingStates&) = delete;

    // An idle state, made when none is (a replacement function can call
    // pattern functions while its gsub's state is busy); null when no state
    // can be made.
    KSLUAMatchingState* acquire();
    void release(KSLUAMatchingState* state);
    // Frees a state that a deadline cut off.
    void discard(KSLUAMatchingState* state);

private:
    KSLUASandbox::Control* control_;
    std::vector<KSLUAMatchingState*> states_;
};

namespace KSLUAPatternGuard {

// Replaces find, match, gmatch and gsub in the string table at index
// `stringTable` of the sandbox's main state. Runs in protected mode.
void install(lua_State* L, int stringTable);

// Whether the pattern functions can be guarded on this system (the deadline
// signal could be set up); without it they fail instead of running unguarded.
bool isAvailable();

} // namespace KSLUAPatternGuard
