#include "model/script/KSLUASandbox.h"

#include <cstdlib>
#include <ctime>
#include <lua.hpp>

#include "model/script/KSLUAPatternGuard.h"
#include "model/script/KSLUASandboxControl.h"
#include "platform/CNumbers.h"

using KSLUASandboxLimits::controlOf;
using KSLUASandboxLimits::stop;

namespace KSLUASandboxLimits {

KSLUASandbox::Control* controlOf(lua_State* L) {
    return *static_cast<KSLUASandbox::Control**>(lua_getextraspace(L));
}

int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void stop(lua_State* L, const char* why) {
    controlOf(L)->stopped = why;
    lua_sethook(L, lua_gethook(L), LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", why);
    abort(); // luaL_error does not return
}

} // namespace KSLUASandboxLimits

namespace {

// Instructions between two looks at the budget and the clock: rare enough
// to cost nothing, small enough that the limits hold within a few thousand
// instructions.
constexpr int kHookStep = 1000;

void* limitedAllocate(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* control = static_cast<KSLUASandbox::Control*>(data);
    size_t old = block ? oldSize : 0; // without a block the old size names the object's type
    if (newSize == 0) {
        control->memoryUsed -= old;
        free(block);
        return nullptr;
    }
    if (!control->mayGrow(old, newSize))
        return nullptr;
    void* moved = realloc(block, newSize);
    if (!moved)
        return newSize <= old ? block : nullptr; // Lua expects shrinking never to fail
    control->memoryUsed = control->memoryUsed - old + newSize;
    return moved;
}

void countHook(lua_State* L, lua_Debug*) {
    KSLUASandbox::Control* control = controlOf(L);
    if (control->stopped)
        stop(L, control->stopped);
    control->remaining -= lua_gethookcount(L);
    if (control->remaining <= 0)
        stop(L, KSLUASandboxLimits::kInstructionLimitText);
    if (KSLUASandboxLimits::monotonicNanoseconds() >= control->deadline)
        stop(L, KSLUASandboxLimits::kTimeLimitText);
}

// Library functions that loop in C for as long as a number argument says are
// charged that number against the budget before they run.
void charge(lua_State* L, lua_Integer units) {
    KSLUASandbox::Control* control = controlOf(L);
    if (units >= control->remaining) {
        control->remaining = 0;
        stop(L, KSLUASandboxLimits::kInstructionLimitText);
    }
    control->remaining -= units;
}

// Calls the wrapped library function (upvalue 1) with the arguments as given.
int callWrapped(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// load: text chunks only; compiled chunks can break the interpreter.
int safeLoad(lua_State* L) {
    if (lua_gettop(L) < 3)
        lua_settop(L, 3); // an absent environment stays absent
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    return callWrapped(L);
}

// Finalizers run with hooks off (during collection and when the state
// closes), where no instruction limit can stop them.
int safeSetMetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        bool finalizer = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (finalizer)
            return luaL_error(L, "finalizers (__gc) are not available to scripts");
    }
    return callWrapped(L);
}

// string.rep of empty pieces loops n times making nothing; other pieces are
// bounded by the memory cap.
int safeRep(lua_State* L) {
    size_t length = 0;
    size_t separatorLength = 0;
    luaL_checklstring(L, 1, &length);
    luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &separatorLength);
    if (length + separatorLength == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    return callWrapped(L);
}

// table.move(a1, f, e, t [, a2]) visits e - f + 1 elements, even absent ones.
int safeMove(lua_State* L) {
    lua_Integer first = luaL_checkinteger(L, 2);
    lua_Integer last = luaL_checkinteger(L, 3);
    if (last >= first) {
        lua_Unsigned span = lua_Unsigned(last) - lua_Unsigned(first);
        charge(L, span >= lua_Unsigned(LUA_MAXINTEGER) ? LUA_MAXINTEGER : lua_Integer(span) + 1);
    }
    return callWrapped(L);
}

void wrapField(lua_State* L, int table, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, table, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, table, name);
}

int openLibraries(lua_State* L) {
    static const luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},       {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math}, {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    lua_pushglobaltable(L);
    int globals = lua_gettop(L);
    lua_pushnil(L);
    lua_setfield(L, globals, "dofile");
    lua_pushnil(L);
    lua_setfield(L, globals, "loadfile");
    wrapField(L, globals, "load", safeLoad);
    wrapField(L, globals, "setmetatable", safeSetMetatable);
    lua_getfield(L, globals, LUA_STRLIBNAME);
    wrapField(L, lua_gettop(L), "rep", safeRep);
    KSLUAPatternGuard::install(L, lua_gettop(L));
    lua_getfield(L, globals, LUA_TABLIBNAME);
    wrapField(L, lua_gettop(L), "move", safeMove);
    lua_settop(L, 0);
    return 0;
}

} // namespace

KSLUASandbox::KSLUASandbox(int64_t instructionLimit, size_t memoryLimit, double timeLimit)
    : control_(new Control) {
    control_->instructionLimit = instructionLimit > 0 ? instructionLimit : 1;
    control_->memoryLimit = memoryLimit;
    double nanoseconds = timeLimit * 1e9;
    control_->timeLimit = !(nanoseconds >= 1)   ? 1
                          : nanoseconds >= 1e18 ? int64_t(1e18) // some 30 years
                                                : int64_t(nanoseconds);
    control_->matching = new KSLUAMatchingStates(control_);
    lua_State* L = lua_newstate(limitedAllocate, control_);
    if (!L)
        return;
    *static_cast<Control**>(lua_getextraspace(L)) = control_;
    lua_pushcfunction(L, openLibraries);
    state_ = L;
    if (protectedCall(0, 0) != LUA_OK) {
        lua_close(L);
        state_ = nullptr;
    }
}

KSLUASandbox::~KSLUASandbox() {
    // The script's state first: its gmatch iterators close their own
    // matching states, which draw on the control's memory count.
    if (state_)
        lua_close(state_);
    delete control_->matching;
    delete control_;
}

void KSLUASandbox::startBudget() {
    control_->remaining = control_->instructionLimit;
    control_->stopped = nullptr;
    control_->deadline = KSLUASandboxLimits::monotonicNanoseconds() + control_->timeLimit;
    int step = control_->instructionLimit < kHookStep ? int(control_->instructionLimit) : kHookStep;
    lua_sethook(state_, countHook, LUA_MASKCOUNT, step);
}

int KSLUASandbox::protectedCall(int arguments, int results) {
    // Scripts write numbers as texts (tostring, string.format, ".."): with
    // "." whatever the process locale.
    platform::CNumbersScope cNumbers;
    startBudget();
    int status = lua_pcall(state_, arguments, results, 0);
    KSLUAPatternGuard::runEnded();
    return status;
}

int KSLUASandbox::protectedCall(lua_CFunction function, void* argument, int results) {
    // Pushing a C function and a light userdata allocates nothing.
    lua_pushcfunction(state_, function);
    lua_pushlightuserdata(state_, argument);
    return protectedCall(1, results);
}
