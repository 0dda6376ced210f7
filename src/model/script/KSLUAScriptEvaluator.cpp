/*
 * Loads a Lua script into a sandbox, then reads its globals and calls its functions, converting
 * values between the program's types and Lua's. Each query or call takes the evaluator's lock,
 * notes the stack height and enters Lua through the sandbox's protected call, so a Lua error comes
 * back as a status. The result is left on the Lua stack, read from there, and dropped when the old
 * height is restored. A script that fails to load or run yields no evaluator, so the later methods
 * can rely on a state that exists.
 */
#include "model/script/KSLUAScriptEvaluator.h"

#include <atomic>
#include <limits>
#include <lua.hpp>
#include <vector>

#include "foundation/log/KSFileLog.h"

namespace {

// Puts the stack back to the height it had when the operation began.
class StackKeeper {
public:
    explicit StackKeeper(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    // Drops whatever an early return left behind, error objects included. The methods declare the
    // keeper after their lock guard, so this runs while the lock is still held.
    ~StackKeeper() { lua_settop(L_, top_); }
    StackKeeper(const StackKeeper&) = delete;
    StackKeeper& operator=(const StackKeeper&) = delete;

private:
    lua_State* L_;
    int top_;
};

// A parameter made ready before the protected call, so the C function that
// pushes it owns no C++ object a Lua error could jump over.
struct Parameter {
    enum class Kind { Integer, Float, Boolean, Text } kind = Kind::Integer;
    lua_Integer integer = 0;
    double floating = 0;
    bool boolean = false;
    std::string text;
};

// Carries a call in and its outcome back through a light userdata. It borrows the name and the
// parameters, which must outlive the protected call.
struct FunctionCall {
    const char* name = nullptr;
    const std::vector<Parameter>* parameters = nullptr;
    bool missing = false;
};

int pushGlobal(lua_State* L) {
    const char* name = static_cast<const char*>(lua_touserdata(L, 1));
    // Making the name string can run out of memory and a metatable of the globals can run script
    // code, so this may raise and belongs in protected mode.
    lua_getglobal(L, name);
    return 1;
}

// Converting a number to its text allocates, so it happens in protected mode.
int numberToText(lua_State* L) {
    // The conversion replaces the value in its own stack slot, so the slot returned below already
    // holds the text: 3 becomes "3" and 3.0 becomes "3.0".
    if (lua_type(L, 1) == LUA_TNUMBER)
        lua_tolstring(L, 1, nullptr);
    return 1;
}

// Pushes exactly one value and relies on the stack room callFunction reserved. Texts go in with
// their length, so embedded zero bytes survive.
void pushParameter(lua_State* L, const Parameter& parameter) {
    switch (parameter.kind) {
    case Parameter::Kind::Integer:
        lua_pushinteger(L, parameter.integer);
        break;
    case Parameter::Kind::Float:
        lua_pushnumber(L, parameter.floating);
        break;
    case Parameter::Kind::Boolean:
        lua_pushboolean(L, parameter.boolean);
        break;
    case Parameter::Kind::Text:
        lua_pushlstring(L, parameter.text.data(), parameter.text.size());
        break;
    }
}

int callFunction(lua_State* L) {
    auto* call = static_cast<FunctionCall*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    // A missing function is no Lua error: nothing is returned, the protected call pads the one
    // expected result with nil, and the flag tells this from a function that returned nil. A
    // callable table counts as missing too.
    if (lua_getglobal(L, call->name) != LUA_TFUNCTION) {
        call->missing = true;
        return 0;
    }
    int count = int(call->parameters->size());
    // Lua guarantees a C function 20 free slots, so a longer parameter list has to ask for room
    // first.
    luaL_checkstack(L, count, "too many parameters");
    for (const Parameter& parameter : *call->parameters)
        pushParameter(L, parameter);
    lua_call(L, count, 1);
    return 1;
}

// The order of the tests matters: a Boolean is also a number here, so it has to be picked out
// before the numeric kinds.
Parameter parameterOf(const platform::Value& value) {
    using platform::NumberKind;
    Parameter parameter;
    if (value.isString()) {
        parameter.kind = Parameter::Kind::Text;
        parameter.text = value.string();
    } else if (!value.isNumber()) {
        parameter.kind = Parameter::Kind::Text;
        parameter.text = value.description();
    } else if (value.isBoolNumber()) {
        parameter.kind = Parameter::Kind::Boolean;
        parameter.boolean = value.boolValue();
    } else if (value.isFloatingNumber() ||
               (value.isUnsignedNumber() &&
                value.uint64Value() > uint64_t(std::numeric_limits<lua_Integer>::max()))) {
        // An unsigned value above the largest Lua integer would turn negative as an integer:
        // 9223372036854775808 goes in as a float instead.
        parameter.kind = Parameter::Kind::Float;
        parameter.floating = value.doubleValue();
    } else {
        parameter.integer = value.isUnsignedNumber() ? lua_Integer(value.uint64Value())
                                                     : lua_Integer(value.int64Value());
    }
    return parameter;
}

// The text of the value on top: a string, or a number in Lua's text form.
std::optional<std::string> topText(KSLUASandbox& sandbox) {
    lua_State* L = sandbox.state();
    int type = lua_type(L, -1);
    if (type == LUA_TNUMBER) {
        // The function goes beneath the number, so the call consumes both and leaves the text in
        // their place. It also starts a fresh budget.
        lua_pushcfunction(L, numberToText);
        lua_insert(L, -2);
        if (sandbox.protectedCall(1, 1) != LUA_OK)
            return std::nullopt;
        type = lua_type(L, -1);
    }
    // Past this test the value is already a string, so lua_tolstring converts nothing and cannot
    // raise outside protected mode.
    if (type != LUA_TSTRING)
        return std::nullopt;
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text, length);
}

std::string errorText(KSLUASandbox& sandbox) {
    return topText(sandbox).value_or("(error object is not a string)");
}

// Atomic, because evaluators may be made on one thread while another changes the default.
std::atomic<double>& defaultTimeLimit() {
    static std::atomic<double> limit{KSLUASandbox::kDefaultTimeLimit};
    return limit;
}

} // namespace

std::shared_ptr<KSLUAScriptEvaluator>
KSLUAScriptEvaluator::initWithScriptErrorMessage(const std::optional<std::string>& script,
                                                 std::string* errorMessage,
                                                 int64_t instructionLimit, double timeLimit) {
    // The limit is fixed here for the evaluator's whole life; changing the default later does not
    // reach it.
    if (timeLimit <= 0)
        timeLimit = defaultTimeLimit().load();
    std::shared_ptr<KSLUAScriptEvaluator> evaluator(new KSLUAScriptEvaluator());
    evaluator->luaState_ = std::make_unique<KSLUASandbox>(
        instructionLimit, KSLUASandbox::kDefaultMemoryLimit, timeLimit);
    KSLUASandbox& sandbox = *evaluator->luaState_;
    auto fail = [&](const char* logFormat, const std::string& message) {
        KSLogError(logFormat, message);
        if (errorMessage)
            *errorMessage = message;
        return nullptr;
    };
    lua_State* L = sandbox.state();
    if (!L)
        return fail("Load LUA Script with error: %s", "not enough memory");
    // Declared after the evaluator, so on a failure the stack is restored before the evaluator's
    // end closes the state.
    StackKeeper keeper(L);
    const std::string text = script.value_or("");
    // Loading catches its own errors and answers a status, so it needs no protected call; either
    // the compiled chunk or the error object is then on top.
    if (luaL_loadbufferx(L, text.data(), text.size(), text.c_str(), "t") != LUA_OK)
        return fail("Load LUA Script with error: %s", errorText(sandbox));
    if (sandbox.protectedCall(0, 0) != LUA_OK)
        return fail("Call LUA Script with error: %s", errorText(sandbox));
    return evaluator;
}

KSLUAScriptEvaluator::~KSLUAScriptEvaluator() = default;

bool KSLUAScriptEvaluator::pushGlobalValue(const std::string& name) {
    // Leaves one value on the stack in either case, the global or the error object, so the caller
    // needs a StackKeeper. The name is only read, despite the cast.
    return luaState_->protectedCall(pushGlobal, const_cast<char*>(name.c_str()), 1) == LUA_OK;
}

std::optional<std::string> KSLUAScriptEvaluator::stringOfVariableNamed(const std::string& name) {
    std::lock_guard lock(lock_);
    StackKeeper keeper(luaState_->state());
    if (!pushGlobalValue(name))
        return std::nullopt;
    return topText(*luaState_);
}

std::optional<platform::Value>
KSLUAScriptEvaluator::numberOfVariableNamed(const std::string& name) {
    std::lock_guard lock(lock_);
    lua_State* L = luaState_->state();
    StackKeeper keeper(L);
    if (!pushGlobalValue(name))
        return std::nullopt;
    int isNumber = 0;
    // This conversion leaves the stack value alone and allocates nothing, so it can run
    // unprotected. The text "0x10" gives 16.
    double number = lua_tonumberx(L, -1, &isNumber);
    if (!isNumber)
        return std::nullopt;
    return platform::Value(number);
}

bool KSLUAScriptEvaluator::booleanOfVariableNamed(const std::string& name) {
    std::lock_guard lock(lock_);
    lua_State* L = luaState_->state();
    StackKeeper keeper(L);
    if (!pushGlobalValue(name))
        return false;
    // By Lua's rule 0 and the empty string count as true.
    return lua_toboolean(L, -1);
}

bool KSLUAScriptEvaluator::isFunctionExistsWithName(const std::string& name) {
    std::lock_guard lock(lock_);
    lua_State* L = luaState_->state();
    StackKeeper keeper(L);
    if (!pushGlobalValue(name))
        return false;
    return lua_type(L, -1) == LUA_TFUNCTION;
}

std::optional<std::string>
KSLUAScriptEvaluator::executeFunctionWithParameters(const std::string& function,
                                                    const platform::Array& parameters) {
    // The conversion needs no Lua state, so it is done before the lock is taken.
    std::vector<Parameter> prepared;
    prepared.reserve(parameters.size());
    for (const platform::Value& parameter : parameters)
        prepared.push_back(parameterOf(parameter));

    std::lock_guard lock(lock_);
    lua_State* L = luaState_->state();
    StackKeeper keeper(L);
    FunctionCall call{function.c_str(), &prepared};
    if (luaState_->protectedCall(callFunction, &call, 1) != LUA_OK) {
        std::optional<std::string> message = topText(*luaState_);
        if (message)
            lastErrorMessage_ = *message;
        KSLogError("Execute LUA Function %@ failed with error: %s", function, message.value_or(""));
        return std::nullopt;
    }
    if (call.missing) {
        lastErrorMessage_ = KSFormat("function %@ not found", function);
        KSLogError("LUA Function %@ is not existed", function);
        return std::nullopt;
    }
    return topText(*luaState_);
}

std::string KSLUAScriptEvaluator::lastErrorMessage() const {
    std::lock_guard lock(lock_);
    return lastErrorMessage_;
}

void KSLUAScriptEvaluator::setLastErrorMessage(std::string message) {
    std::lock_guard lock(lock_);
    lastErrorMessage_ = std::move(message);
}

void KSLUAScriptEvaluator::setTimeLimitForTesting(double seconds) {
    // Zero, a negative number and NaN all fail the comparison and bring the built-in default back.
    defaultTimeLimit().store(seconds > 0 ? seconds : KSLUASandbox::kDefaultTimeLimit);
}
