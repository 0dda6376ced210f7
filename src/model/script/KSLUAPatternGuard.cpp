#include "model/script/KSLUAPatternGuard.h"

#include <cstdlib>
#include <lua.hpp>

#include "model/script/KSLUAMatchingState.h"

using KSLUASandboxLimits::controlOf;
using KSLUASandboxLimits::kTimeLimitText;
using KSLUASandboxLimits::stop;

// ---- the pool ----

KSLUAMatchingStates::~KSLUAMatchingStates() {
    for (KSLUAMatchingState* state : states_)
        KSLUAMatching::closeState(state);
}

KSLUAMatchingState* KSLUAMatchingStates::acquire() {
    for (KSLUAMatchingState* state : states_) {
        if (!state->busy) {
            state->busy = true;
            return state;
        }
    }
    KSLUAMatchingState* state = KSLUAMatching::makeState(control_);
    if (!state)
        return nullptr;
    states_.push_back(state);
    state->busy = true;
    return state;
}

void KSLUAMatchingStates::release(KSLUAMatchingState* state) {
    lua_settop(state->L, 0);
    state->busy = false;
}

void KSLUAMatchingStates::discard(KSLUAMatchingState* state) {
    std::erase(states_, state);
    KSLUAMatching::discardState(state);
}

// ---- the guarded functions ----
//
// Nothing below keeps a C++ object with a destructor across a Lua call: Lua
// errors unwind with longjmp.

namespace {

// Captures are at most 32; with the positions and a little room.
constexpr int kResultRoom = 40;
// Texts at least this long are collected from the matching state at once,
// so copies do not pile up against the shared memory cap.
constexpr size_t kLargeCopy = 64 * 1024;

const char* const kIteratorMetatable = "KSLUAPatternGuard.iterator";

enum class Operation { Find, Match, Gsub, MakeIterator, StepIterator };

// One call of a library function in a matching state. Texts point into the
// script's stack, which keeps them while the call runs.
struct Request {
    Operation operation = Operation::Find;
    const char* subject = nullptr;
    size_t subjectLength = 0;
    const char* pattern = nullptr;
    size_t patternLength = 0;
    lua_Integer number = 0; // init, or gsub's most replacements
    bool plain = false;
    // gsub: a text replacement, or a function or table of the script's
    // (stack index 3 of its frame) called through the bridge.
    int replacementType = LUA_TNIL;
    const char* replacement = nullptr;
    size_t replacementLength = 0;
    lua_State* script = nullptr;
    bool replacementFailed = false; // its error object is on top of `script`
    bool timeUp = false;            // the deadline passed while it ran
};

const char kIteratorKey = 'i';

const char* libraryKey(Operation operation) {
    switch (operation) {
    case Operation::Find:
        return &KSLUAMatching::kFind;
    case Operation::Match:
        return &KSLUAMatching::kMatch;
    case Operation::Gsub:
        return &KSLUAMatching::kGsub;
    default:
        return &KSLUAMatching::kGmatch;
    }
}

// Pushes a copy of a value of another state: the values the pattern
// functions pass and answer (texts, numbers, Booleans, nil).
void pushCopy(lua_State* to, lua_State* from, int index) {
    switch (lua_type(from, index)) {
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(from, index, &length);
        lua_pushlstring(to, text, length);
        break;
    }
    case LUA_TNUMBER:
        if (lua_isinteger(from, index))
            lua_pushinteger(to, lua_tointeger(from, index));
        else
            lua_pushnumber(to, lua_tonumber(from, index));
        break;
    case LUA_TBOOLEAN:
        lua_pushboolean(to, lua_toboolean(from, index));
        break;
    default:
        lua_pushnil(to);
        break;
    }
}

struct ReplacementCall {
    Request* request;
    lua_State* matching;
    int captures;
};

// In the script's state, protected: the replacement of one match, as gsub
// itself takes it: a table is indexed by the first capture, a function
// called with all; nil and false keep the match, texts and numbers replace
// it, anything else is an error.
int runReplacement(lua_State* L) {
    auto* call = static_cast<ReplacementCall*>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    luaL_checkstack(L, call->captures + 2, "too many captures");
    if (call->request->replacementType == LUA_TTABLE) {
        pushCopy(L, call->matching, 1);
        lua_gettable(L, 1);
    } else {
        lua_pushvalue(L, 1);
        for (int i = 1; i <= call->captures; ++i)
            pushCopy(L, call->matching, i);
        lua_call(L, call->captures, 1);
    }
    if (lua_toboolean(L, -1) && !lua_isstring(L, -1)) {
        // Placed where the script called gsub, as gsub's own error is.
        const char* type = luaL_typename(L, -1);
        luaL_where(L, 2);
        lua_pushfstring(L, "%sinvalid replacement value (a %s)", lua_tostring(L, -1), type);
        return lua_error(L);
    }
    if (lua_toboolean(L, -1))
        lua_tolstring(L, -1, nullptr); // a number becomes its text here, as gsub makes it
    return 1;
}

// In the matching state, as gsub's replacement function: runs the script's
// replacement with the deadline paused, so the script's state is never cut
// off, and hands the text back.
int replacementBridge(lua_State* S) {
    auto* request = static_cast<Request*>(lua_touserdata(S, lua_upvalueindex(1)));
    KSLUAMatching::pause();
    lua_State* L = request->script;
    ReplacementCall call{request, S, lua_gettop(S)};
    // The room was reserved before the match began.
    if (!lua_checkstack(L, 3))
        return luaL_error(S, "stack overflow");
    lua_pushcfunction(L, runReplacement);
    lua_pushvalue(L, 3); // the function or table, in the frame of the guarded gsub
    lua_pushlightuserdata(L, &call);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        request->replacementFailed = true; // its error object stays on top of L
        return luaL_error(S, "replacement failed");
    }
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        lua_pushlstring(S, text, length);
    } else {
        lua_pushboolean(S, 0);
    }
    lua_pop(L, 1);
    if (!KSLUAMatching::resume()) {
        request->timeUp = true;
        return luaL_error(S, "time is up");
    }
    return 1;
}

// In the matching state, guarded: the library function with the request's
// arguments; its results are left on the stack.
int matchingCall(lua_State* S) {
    auto* request = static_cast<Request*>(lua_touserdata(S, 1));
    lua_settop(S, 0);
    if (request->operation == Operation::StepIterator) {
        lua_rawgetp(S, LUA_REGISTRYINDEX, &kIteratorKey);
        lua_call(S, 0, LUA_MULTRET);
        return lua_gettop(S);
    }
    lua_rawgetp(S, LUA_REGISTRYINDEX, libraryKey(request->operation));
    lua_pushlstring(S, request->subject, request->subjectLength);
    lua_pushlstring(S, request->pattern, request->patternLength);
    if (request->operation == Operation::Gsub) {
        if (request->replacementType == LUA_TSTRING) {
            lua_pushlstring(S, request->replacement, request->replacementLength);
        } else {
            lua_pushlightuserdata(S, request);
            lua_pushcclosure(S, replacementBridge, 1);
        }
    }
    lua_pushinteger(S, request->number);
    if (request->operation == Operation::Find)
        lua_pushboolean(S, request->plain);
    lua_call(S, lua_gettop(S) - 1, LUA_MULTRET);
    if (request->operation == Operation::MakeIterator) {
        lua_rawsetp(S, LUA_REGISTRYINDEX, &kIteratorKey);
        return 0;
    }
    return lua_gettop(S);
}

struct Delivery {
    lua_State* matching;
    int count;
};

// In the script's state, protected (the copies allocate): the matching
// state's results, or its error message.
int deliver(lua_State* L) {
    auto* delivery = static_cast<Delivery*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    for (int i = 1; i <= delivery->count; ++i)
        pushCopy(L, delivery->matching, i);
    return delivery->count;
}

[[noreturn]] void notEnoughMemory(lua_State* L) {
    luaL_error(L, "not enough memory");
    abort(); // luaL_error does not return
}

void checkDeadline(lua_State* L) {
    if (KSLUASandboxLimits::monotonicNanoseconds() >= controlOf(L)->deadline)
        stop(L, kTimeLimitText);
}

// Runs the request in `state` and answers what the script's function
// answers (pushed on L), raising the errors the library raised. `release`
// gives the state back afterwards; a cut-off state is handed to `discard`.
template <typename Release, typename Discard>
int runRequest(lua_State* L, Request& request, KSLUAMatchingState* state, Release release,
               Discard discard) {
    int top = lua_gettop(L);
    request.script = L;
    lua_State* S = state->L;
    lua_pushcfunction(S, matchingCall);
    lua_pushlightuserdata(S, &request);
    int status = KSLUAMatching::guardedCall(state, 1, LUA_MULTRET, controlOf(L)->deadline);
    if (status == KSLUAMatching::kCutOff) {
        discard(state);
        lua_settop(L, top);
        stop(L, kTimeLimitText);
    }
    if (status == KSLUAMatching::kUnguarded) {
        release(state);
        return luaL_error(L, "pattern functions are not available");
    }
    if (request.replacementFailed) {
        release(state);
        return lua_error(L); // the replacement's own error, on top of L
    }
    lua_settop(L, top);
    if (request.timeUp) {
        release(state);
        stop(L, kTimeLimitText);
    }
    Delivery delivery{S, lua_gettop(S)};
    lua_pushcfunction(L, deliver);
    lua_pushlightuserdata(L, &delivery);
    int delivered = lua_pcall(L, 1, LUA_MULTRET, 0);
    bool large = request.subjectLength + request.replacementLength >= kLargeCopy;
    release(state);
    if (large)
        lua_gc(S, LUA_GCCOLLECT);
    if (delivered != LUA_OK || status == LUA_ERRMEM)
        return lua_error(L);
    if (status != LUA_OK) {
        // The library's own error, placed where the script called it, as the
        // library places it.
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
        return lua_error(L);
    }
    return lua_gettop(L) - top;
}

int runPooled(lua_State* L, Request& request) {
    luaL_checkstack(L, kResultRoom, "too many captures");
    checkDeadline(L);
    KSLUAMatchingStates* pool = controlOf(L)->matching;
    KSLUAMatchingState* state = pool->acquire();
    if (!state)
        notEnoughMemory(L);
    return runRequest(
        L, request, state, [pool](KSLUAMatchingState* s) { pool->release(s); },
        [pool](KSLUAMatchingState* s) { pool->discard(s); });
}

// string.find (s, pattern [, init [, plain]])
int guardedFind(lua_State* L) {
    Request request;
    request.operation = Operation::Find;
    request.subject = luaL_checklstring(L, 1, &request.subjectLength);
    request.pattern = luaL_checklstring(L, 2, &request.patternLength);
    request.number = luaL_optinteger(L, 3, 1);
    request.plain = lua_toboolean(L, 4);
    return runPooled(L, request);
}

// string.match (s, pattern [, init])
int guardedMatch(lua_State* L) {
    Request request;
    request.operation = Operation::Match;
    request.subject = luaL_checklstring(L, 1, &request.subjectLength);
    request.pattern = luaL_checklstring(L, 2, &request.patternLength);
    request.number = luaL_optinteger(L, 3, 1);
    return runPooled(L, request);
}

// string.gsub (s, pattern, repl [, n]), checking its arguments in gsub's order
int guardedGsub(lua_State* L) {
    Request request;
    request.operation = Operation::Gsub;
    request.subject = luaL_checklstring(L, 1, &request.subjectLength);
    request.pattern = luaL_checklstring(L, 2, &request.patternLength);
    int type = lua_type(L, 3);
    request.number = luaL_optinteger(L, 4, lua_Integer(request.subjectLength) + 1);
    luaL_argexpected(L,
                     type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION ||
                         type == LUA_TTABLE,
                     3, "string/function/table");
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        request.replacementType = LUA_TSTRING;
        request.replacement = lua_tolstring(L, 3, &request.replacementLength);
    } else {
        request.replacementType = type;
    }
    return runPooled(L, request);
}

// The matching state of one gmatch iterator: its own, so the iterator
// survives between steps whatever else matches meanwhile.
struct IteratorHandle {
    KSLUAMatchingState* state;
};

int closeIterator(lua_State* L) {
    auto* handle = static_cast<IteratorHandle*>(luaL_checkudata(L, 1, kIteratorMetatable));
    if (handle->state)
        KSLUAMatching::closeState(handle->state);
    handle->state = nullptr;
    return 0;
}

int runOnIterator(lua_State* L, Request& request, IteratorHandle* handle) {
    return runRequest(
        L, request, handle->state, [](KSLUAMatchingState* s) { lua_settop(s->L, 0); },
        [handle](KSLUAMatchingState* s) {
            handle->state = nullptr;
            KSLUAMatching::discardState(s);
        });
}

int guardedIteratorStep(lua_State* L) {
    auto* handle = static_cast<IteratorHandle*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!handle->state)
        return luaL_error(L, "this string.gmatch iterator was stopped by the time limit");
    luaL_checkstack(L, kResultRoom, "too many captures");
    checkDeadline(L);
    Request request;
    request.operation = Operation::StepIterator;
    return runOnIterator(L, request, handle);
}

// string.gmatch (s, pattern [, init])
int guardedGmatch(lua_State* L) {
    Request request;
    request.operation = Operation::MakeIterator;
    request.subject = luaL_checklstring(L, 1, &request.subjectLength);
    request.pattern = luaL_checklstring(L, 2, &request.patternLength);
    request.number = luaL_optinteger(L, 3, 1);
    luaL_checkstack(L, kResultRoom, "too many captures");
    checkDeadline(L);
    auto* handle = static_cast<IteratorHandle*>(lua_newuserdatauv(L, sizeof(IteratorHandle), 0));
    handle->state = nullptr;
    luaL_setmetatable(L, kIteratorMetatable);
    int handleIndex = lua_gettop(L);
    handle->state = KSLUAMatching::makeState(controlOf(L));
    if (!handle->state)
        notEnoughMemory(L);
    runOnIterator(L, request, handle);
    lua_settop(L, handleIndex);
    lua_pushcclosure(L, guardedIteratorStep, 1);
    return 1;
}

} // namespace

namespace KSLUAPatternGuard {

void install(lua_State* L, int stringTable) {
    stringTable = lua_absindex(L, stringTable);
    luaL_newmetatable(L, kIteratorMetatable);
    lua_pushcfunction(L, closeIterator);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    const luaL_Reg functions[] = {{"find", guardedFind},
                                  {"match", guardedMatch},
                                  {"gmatch", guardedGmatch},
                                  {"gsub", guardedGsub}};
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, stringTable, function.name);
    }
}

bool isAvailable() {
    return KSLUAMatching::isAvailable();
}

} // namespace KSLUAPatternGuard
