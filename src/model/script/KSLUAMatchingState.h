#pragma once

// A matching state of the guarded pattern functions
// (model/script/KSLUAPatternGuard.h) and the deadline that cuts its calls off.

#include <cstddef>
#include <cstdint>

#include "model/script/KSLUASandboxControl.h"

// A block of a matching state's memory: every block is on the state's list,
// so a state that was cut off mid-way is freed without looking inside it.
struct alignas(alignof(std::max_align_t)) KSLUAMatchingBlock {
    KSLUAMatchingBlock* previous;
    KSLUAMatchingBlock* next;
    size_t size;
};

struct KSLUAMatchingState {
    lua_State* L = nullptr;
    KSLUASandbox::Control* control = nullptr;
    KSLUAMatchingBlock blocks{&blocks, &blocks, 0}; // the list's anchor: the state never moves
    bool busy = false;

    KSLUAMatchingState() = default;
    KSLUAMatchingState(const KSLUAMatchingState&) = delete;
    KSLUAMatchingState& operator=(const KSLUAMatchingState&) = delete;
};

namespace KSLUAMatching {

// The registry keys of the library functions in a matching state.
extern const char kFind, kMatch, kGmatch, kGsub;

// A new state with the string library open (its functions under the keys
// above); null when it cannot be made within the memory cap.
KSLUAMatchingState* makeState(KSLUASandbox::Control* control);
// Closes a state that was not cut off.
void closeState(KSLUAMatchingState* state);
// Frees a state that was cut off, block by block.
void discardState(KSLUAMatchingState* state);

// The status guardedCall answers when the deadline cut the call off.
inline constexpr int kCutOff = -1;
// The status when the deadline cannot be watched on this thread.
inline constexpr int kUnguarded = -2;

// lua_pcall(state, arguments, results) that the deadline (monotonic
// nanoseconds) cuts off. After kCutOff the state must be discarded.
int guardedCall(KSLUAMatchingState* state, int arguments, int results, int64_t deadline);

// Inside a guarded call: pauses the deadline while the script's own state
// runs (a replacement function), and resumes it; resume answers NO when the
// deadline has passed meanwhile.
void pause();
bool resume();

// Whether the deadline signal is installed (once per process).
bool isAvailable();

} // namespace KSLUAMatching
