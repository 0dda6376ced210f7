#pragma once

#include <optional>
#include <string>

#include "platform/Value.h"

// The common interface of the evaluators of user scripts (tile scripts of
// online maps, JavaScript property values). Only texts, numbers and Booleans
// cross between the program and a script.
//
// Every evaluator is made by its class's static `initWithScriptErrorMessage`,
// which runs the script once and answers no evaluator (with the engine's
// error text) when the script does not load or run.
class KSScriptEvaluator {
public:
    virtual ~KSScriptEvaluator() = default;

    // The text of a global of the script, or nothing when it has none.
    virtual std::optional<std::string> stringOfVariableNamed(const std::string& name) = 0;
    // The global as a number (integer or floating kind), or nothing.
    virtual std::optional<platform::Value> numberOfVariableNamed(const std::string& name) = 0;
    virtual bool booleanOfVariableNamed(const std::string& name) = 0;
    virtual bool isFunctionExistsWithName(const std::string& name) = 0;
    // Calls a global function with numbers and texts; the result's text, or
    // nothing when the call did not give one.
    virtual std::optional<std::string>
    executeFunctionWithParameters(const std::string& function,
                                  const platform::Array& parameters) = 0;
};
