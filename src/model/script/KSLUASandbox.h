#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

// A Lua 5.4 state for scripts that arrive from outside (links, QR codes,
// imported map definitions). It opens only the libraries a tile script needs
// (base, string, table, math, utf8, coroutine): no files, no processes, no
// modules, no debug access; only text chunks load. Every run gets a budget
// of virtual-machine instructions, shared by the coroutines it resumes, and
// a time limit, which holds inside the pattern functions too (they match in
// C, out of the instructions' reach: model/script/KSLUAPatternGuard.h); the
// state's memory is capped. So a hostile script ends with an error instead
// of holding a drawing thread or the heap.
//
// Not thread-safe: the owner serialises every use.
class KSLUASandbox {
public:
    static constexpr int64_t kDefaultInstructionLimit = 10'000'000;
    static constexpr size_t kDefaultMemoryLimit = size_t(64) << 20;
    static constexpr double kDefaultTimeLimit = 5.0; // seconds

    KSLUASandbox(int64_t instructionLimit = kDefaultInstructionLimit,
                 size_t memoryLimit = kDefaultMemoryLimit, double timeLimit = kDefaultTimeLimit);
    ~KSLUASandbox();
    KSLUASandbox(const KSLUASandbox&) = delete;
    KSLUASandbox& operator=(const KSLUASandbox&) = delete;

    // Null when the state could not be made or its libraries not opened.
    lua_State* state() const { return state_; }

    // lua_pcall of the function below its `arguments` on the stack, with a
    // fresh instruction budget and time limit.
    int protectedCall(int arguments, int results);
    // Runs `function` with `argument` as its one light-userdata argument in
    // protected mode, with a fresh budget and time limit: C code that pushes values or
    // calls into the script runs here, so no Lua error (memory included)
    // escapes to the panic handler.
    int protectedCall(lua_CFunction function, void* argument, int results);

    struct Control;

private:
    void startBudget();

    lua_State* state_ = nullptr;
    Control* control_ = nullptr;
};
