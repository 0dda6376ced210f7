#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/script/KSLUASandbox.h"
#include "model/script/KSScriptEvaluator.h"

// Runs a Lua tile script in a sandboxed Lua 5.4 state. Tile requests come
// from several drawing threads: every operation holds the evaluator's own
// recursive lock, and puts the state's stack back as it found it.
class KSLUAScriptEvaluator : public KSScriptEvaluator {
public:
    // Loads the script (text only, named by its own text) and runs it once.
    // When it does not load or run, the Lua error text goes to
    // `errorMessage` (when given) and no evaluator is answered. A run of the
    // script and every later operation stop with an error after
    // `instructionLimit` virtual-machine instructions or `timeLimit` seconds
    // (0: the default time limit), whichever comes first.
    static std::shared_ptr<KSLUAScriptEvaluator>
    initWithScriptErrorMessage(const std::optional<std::string>& script, std::string* errorMessage,
                               int64_t instructionLimit = KSLUASandbox::kDefaultInstructionLimit,
                               double timeLimit = 0);
    ~KSLUAScriptEvaluator() override;

    // A string or a number (in Lua's own text form); nothing for other values.
    std::optional<std::string> stringOfVariableNamed(const std::string& name) override;
    // A double of every value Lua converts to a number (numeric strings too).
    std::optional<platform::Value> numberOfVariableNamed(const std::string& name) override;
    // NO for nil and false only.
    bool booleanOfVariableNamed(const std::string& name) override;
    bool isFunctionExistsWithName(const std::string& name) override;
    // Parameters: floating numbers become Lua floats, other numbers Lua
    // integers (Booleans Lua Booleans), texts Lua strings, anything else the
    // string of its description. The answer is the one result's text (a
    // string or a number); nothing for other results, a missing function or
    // a failed call, whose reason goes to lastErrorMessage.
    std::optional<std::string>
    executeFunctionWithParameters(const std::string& function,
                                  const platform::Array& parameters) override;

    std::string lastErrorMessage() const;
    void setLastErrorMessage(std::string message);

    // The default time limit of evaluators made afterwards
    // (KSLUASandbox::kDefaultTimeLimit; 0 restores it).
    static void setTimeLimitForTesting(double seconds);

private:
    KSLUAScriptEvaluator() = default;
    // Pushes the global (its metamethods run in protected mode); false when
    // reading it failed.
    bool pushGlobalValue(const std::string& name);

    mutable std::recursive_mutex lock_;
    std::unique_ptr<KSLUASandbox> luaState_;
    std::string lastErrorMessage_;
};
