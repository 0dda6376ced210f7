#pragma once

// The inner state of a Lua sandbox, shared by the sandbox and its guarded
// pattern functions (model/script/KSLUAPatternGuard.h).

#include <cstddef>
#include <cstdint>

#include "model/script/KSLUASandbox.h"

class KSLUAMatchingStates;

// The state's allocator data, budgets and hook step. The main thread's extra
// space points here, and Lua copies it into every coroutine.
struct KSLUASandbox::Control {
    int64_t instructionLimit = 0;
    int64_t remaining = 0;
    int64_t timeLimit = 0; // nanoseconds
    int64_t deadline = 0;  // of the current run, on the monotonic clock
    // Why the current run was stopped, once it was; every later instruction
    // of the run raises it again.
    const char* stopped = nullptr;
    size_t memoryLimit = 0;
    size_t memoryUsed = 0;
    // The states the pattern functions match in (owned).
    KSLUAMatchingStates* matching = nullptr;

    // Whether a block may grow from `oldSize` to `newSize` bytes.
    bool mayGrow(size_t oldSize, size_t newSize) const {
        return newSize <= oldSize || newSize - oldSize <= memoryLimit - memoryUsed;
    }
};

namespace KSLUASandboxLimits {

inline constexpr const char* kInstructionLimitText =
    "script stopped: it ran longer than its instruction limit";
inline constexpr const char* kTimeLimitText = "script stopped: it ran longer than its time limit";

KSLUASandbox::Control* controlOf(lua_State* L);

// Nanoseconds of the monotonic clock; safe in a signal handler.
int64_t monotonicNanoseconds();

// Ends the running script with `why`: the hook then fires on every
// instruction of the thread, so a script that catches the error with pcall
// meets it again at once.
[[noreturn]] void stop(lua_State* L, const char* why);

} // namespace KSLUASandboxLimits
