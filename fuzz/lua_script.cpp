// Lua tile scripts arrive in links, QR codes and imported map definitions.
// Any text is loaded and run in the sandbox, then read and called the way an
// online map does. Oracles: nothing crashes, and every run ends (endless
// loops by the instruction limit, backtracking patterns by the time limit,
// so the driver's time-out never fires); a script that does not load or run
// says why.
#include <string>

#include "FuzzSupport.h"
#include "model/script/KSLUAScriptEvaluator.h"

using namespace tervio::fuzz;
using platform::Value;

namespace {

// Small, so a looping input costs little; the sandbox is the same.
constexpr int64_t kInstructionLimit = 100'000;
constexpr double kTimeLimit = 0.2; // seconds

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    std::string message;
    auto lua =
        KSLUAScriptEvaluator::initWithScriptErrorMessage(script, &message, kInstructionLimit,
                                                         kTimeLimit);
    if (!lua) {
        FUZZ_CHECK(!message.empty());
        return 0;
    }
    for (const char* name : {"name", "maxZoom", "minZoom", "tileType", "projection"}) {
        lua->stringOfVariableNamed(name);
        lua->numberOfVariableNamed(name);
        lua->booleanOfVariableNamed(name);
    }
    lua->isFunctionExistsWithName("getTileUrl");
    lua->executeFunctionWithParameters("getTileUrl",
                                       {Value(int32_t(3)), Value(int32_t(4)), Value(int32_t(5))});
    lua->executeFunctionWithParameters("getTileUrl", {Value("\"); x(\""), Value(2.5), Value()});
    return 0;
}
