#include "model/script/KSLUAMatchingState.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <lua.hpp>
#include <new>
#include <pthread.h>
#include <setjmp.h>
#include <unistd.h>

#include "foundation/log/KSFileLog.h"

namespace KSLUAMatching {

// Distinct values, so no linker can fold them into one address.
const char kFind = 'f', kMatch = 'm', kGmatch = 'g', kGsub = 's';

} // namespace KSLUAMatching

namespace {

// The deadline of the guarded call running on this thread. Only this
// thread's own signal handler reads it, so plain volatile flags suffice; the
// handler may interrupt any line below, which is why the order of the
// assignments matters and the compiler is told not to move them.
//
// The timer is armed once per deadline, not per call: a script may make
// hundreds of thousands of pattern calls in one run, and a system call per
// call would cost more than the matching. A signal that comes while no call
// is guarded is dropped; every guarded call and every resume looks at the
// clock after arming, so a deadline passed meanwhile is never missed.
struct Region {
    sigjmp_buf* exit = nullptr;
    volatile sig_atomic_t armed = 0;       // a cut-off may jump to `exit`
    volatile sig_atomic_t inAllocator = 0; // the matching state's allocator is running
    volatile sig_atomic_t pending = 0;     // the deadline passed while it ran
    volatile int64_t deadline = 0;
    volatile int64_t timerDeadline = 0; // what the timer is armed for
    timer_t timer{};
    bool timerMade = false;
    bool signalUnblocked = false;
};

thread_local Region tRegion;

// Deletes the thread's timer when the thread ends; kept apart from Region
// so the signal handler touches only constant-initialised thread storage.
struct TimerOwner {
    ~TimerOwner() {
        if (tRegion.timerMade)
            timer_delete(tRegion.timer);
    }
};
thread_local TimerOwner tTimerOwner;

void fence() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

int deadlineSignal() {
    return SIGRTMIN + 4;
}

// Arms the thread's timer for the region's deadline.
void armTimer(Region& region) {
    int64_t deadline = region.deadline;
    region.timerDeadline = deadline;
    int64_t nanoseconds = deadline - KSLUASandboxLimits::monotonicNanoseconds();
    if (nanoseconds < 1)
        nanoseconds = 1; // zero would disarm
    itimerspec when{};
    when.it_value.tv_sec = time_t(nanoseconds / 1'000'000'000);
    when.it_value.tv_nsec = long(nanoseconds % 1'000'000'000);
    timer_settime(region.timer, 0, &when, nullptr);
}

bool deadlinePassed(const Region& region) {
    return KSLUASandboxLimits::monotonicNanoseconds() >= region.deadline;
}

void unblockDeadlineSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, deadlineSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

[[noreturn]] void cutOff(Region& region) {
    region.armed = 0;
    region.pending = 0;
    fence();
    siglongjmp(*region.exit, 1);
}

void onDeadline(int) {
    int savedErrno = errno;
    Region& region = tRegion;
    if (region.armed) {
        if (!deadlinePassed(region)) {
            // The timer was armed for an earlier deadline (another run on
            // this thread): this call's time is not up.
            armTimer(region);
        } else if (region.inAllocator) {
            region.pending = 1; // the allocator jumps once its list is whole again
        } else {
            errno = savedErrno;
            cutOff(region);
        }
    }
    errno = savedErrno;
}

bool installHandler() {
    static const bool installed = [] {
        struct sigaction existing {};
        if (sigaction(deadlineSignal(), nullptr, &existing) != 0)
            return false;
        if (existing.sa_handler != SIG_DFL) {
            KSLogError("Lua pattern deadline signal %d is taken; pattern functions are refused",
                       deadlineSignal());
            return false;
        }
        // The handler may jump out without restoring the signal mask: only
        // the deadline signal itself is blocked while it runs, and unblocked
        // again after such a jump.
        struct sigaction action {};
        action.sa_handler = onDeadline;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(deadlineSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// The thread's timer, and the signal let through to it.
bool prepareThread(Region& region) {
    if (!installHandler())
        return false;
    if (!region.signalUnblocked) {
        unblockDeadlineSignal();
        region.signalUnblocked = true;
    }
    if (!region.timerMade) {
        (void)tTimerOwner; // registers the timer's deletion at thread exit
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = deadlineSignal();
        event._sigev_un._tid = gettid();
        if (timer_create(CLOCK_MONOTONIC, &event, &region.timer) != 0)
            return false;
        region.timerMade = true;
    }
    return true;
}

void unlink(KSLUAMatchingBlock* block) {
    block->previous->next = block->next;
    block->next->previous = block->previous;
}

void link(KSLUAMatchingState* state, KSLUAMatchingBlock* block) {
    block->previous = &state->blocks;
    block->next = state->blocks.next;
    state->blocks.next->previous = block;
    state->blocks.next = block;
}

void* reallocate(KSLUAMatchingState* state, void* pointer, size_t oldSize, size_t newSize) {
    KSLUASandbox::Control* control = state->control;
    KSLUAMatchingBlock* block = pointer ? static_cast<KSLUAMatchingBlock*>(pointer) - 1 : nullptr;
    size_t old = block ? oldSize : 0; // without a block the old size names the object's type
    if (newSize == 0) {
        if (block) {
            unlink(block);
            control->memoryUsed -= old;
            free(block);
        }
        return nullptr;
    }
    if (!control->mayGrow(old, newSize) || newSize > SIZE_MAX - sizeof(KSLUAMatchingBlock))
        return nullptr;
    if (block)
        unlink(block);
    auto* moved =
        static_cast<KSLUAMatchingBlock*>(realloc(block, sizeof(KSLUAMatchingBlock) + newSize));
    if (!moved) {
        if (!block)
            return nullptr;
        link(state, block); // the old block is intact; Lua expects shrinking never to fail
        return newSize <= old ? pointer : nullptr;
    }
    moved->size = newSize;
    link(state, moved);
    control->memoryUsed = control->memoryUsed - old + newSize;
    return moved + 1;
}

// The matching state's allocator. The deadline never cuts it off half-way:
// a signal that comes meanwhile is held until the block list is whole.
void* matchingAllocate(void* data, void* pointer, size_t oldSize, size_t newSize) {
    Region& region = tRegion;
    region.inAllocator = 1;
    fence();
    void* result = reallocate(static_cast<KSLUAMatchingState*>(data), pointer, oldSize, newSize);
    fence();
    region.inAllocator = 0;
    fence();
    if (region.pending) {
        if (region.armed)
            cutOff(region);
        region.pending = 0;
    }
    return result;
}

int openStringLibrary(lua_State* S) {
    luaopen_string(S);
    const struct {
        const char* name;
        const char* key;
    } functions[] = {{"find", &KSLUAMatching::kFind},
                     {"match", &KSLUAMatching::kMatch},
                     {"gmatch", &KSLUAMatching::kGmatch},
                     {"gsub", &KSLUAMatching::kGsub}};
    for (const auto& function : functions) {
        lua_getfield(S, 1, function.name);
        lua_rawsetp(S, LUA_REGISTRYINDEX, function.key);
    }
    return 0;
}

} // namespace

namespace KSLUAMatching {

KSLUAMatchingState* makeState(KSLUASandbox::Control* control) {
    auto* state = new (std::nothrow) KSLUAMatchingState();
    if (!state)
        return nullptr;
    state->control = control;
    state->L = lua_newstate(matchingAllocate, state);
    if (!state->L) {
        discardState(state);
        return nullptr;
    }
    // Pushing a C function allocates nothing.
    lua_pushcfunction(state->L, openStringLibrary);
    if (lua_pcall(state->L, 0, 0, 0) != LUA_OK) {
        closeState(state);
        return nullptr;
    }
    return state;
}

void closeState(KSLUAMatchingState* state) {
    if (state->L)
        lua_close(state->L);
    state->L = nullptr;
    discardState(state); // frees nothing more unless a block was left behind
}

void discardState(KSLUAMatchingState* state) {
    KSLUAMatchingBlock* block = state->blocks.next;
    while (block != &state->blocks) {
        KSLUAMatchingBlock* next = block->next;
        state->control->memoryUsed -= block->size;
        free(block);
        block = next;
    }
    delete state;
}

int guardedCall(KSLUAMatchingState* state, int arguments, int results, int64_t deadline) {
    Region& region = tRegion;
    if (!prepareThread(region))
        return kUnguarded;
    // A replacement function may run guarded calls of its own while this
    // thread's outer call is paused: keep the outer one's place.
    sigjmp_buf* outerExit = region.exit;
    int64_t outerDeadline = region.deadline;
    sigjmp_buf exit;
    volatile int status = kCutOff;
    // The mask is not saved (that would be a system call per call).
    if (sigsetjmp(exit, 0) == 0) {
        region.exit = &exit;
        region.deadline = deadline;
        region.pending = 0;
        fence();
        region.armed = 1;
        fence();
        if (region.timerDeadline != deadline)
            armTimer(region);
        // From here on the signal cannot be missed; before, it may have been.
        if (!deadlinePassed(region))
            status = lua_pcall(state->L, arguments, results, 0);
        region.armed = 0;
        fence();
    } else {
        unblockDeadlineSignal(); // the handler jumped out with it blocked
    }
    region.armed = 0;
    region.pending = 0;
    fence();
    region.exit = outerExit;
    region.deadline = outerDeadline;
    return status;
}

void pause() {
    Region& region = tRegion;
    region.armed = 0;
    fence();
    region.pending = 0;
}

bool resume() {
    Region& region = tRegion;
    region.armed = 1;
    fence();
    if (region.timerDeadline != region.deadline)
        armTimer(region); // a call made meanwhile may have armed it for another run
    if (deadlinePassed(region)) {
        region.armed = 0;
        fence();
        return false;
    }
    return true;
}

bool isAvailable() {
    return installHandler();
}

} // namespace KSLUAMatching
