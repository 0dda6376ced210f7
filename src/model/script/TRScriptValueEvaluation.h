#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/values/DTValue.h"

// The evaluator of JavaScript property values over a name -> value
// dictionary: the outcome of the named entry's script as text, nil when it
// gives none. It starts as the JavaScript evaluation of feature scripts
// (model/script/TRFeatureScripts.h); unbound, nothing is evaluated and
// script values stay their script text.
using TRScriptValueInDictionaryEvaluator = std::function<std::optional<std::string>(
    const std::map<std::string, DTValue>& dictionary, const std::string& name)>;

// Binds the evaluator (an empty function unbinds it). Safe from any thread.
void TRSetScriptValueInDictionaryEvaluator(TRScriptValueInDictionaryEvaluator evaluator);
// Whether an evaluator is bound.
bool TRScriptValueInDictionaryEvaluatorIsBound();

// The bound evaluator's answer; nil when none is bound.
std::optional<std::string>
TREvaluateScriptValueInDictionary(const std::map<std::string, DTValue>& dictionary,
                                  const std::string& name);
