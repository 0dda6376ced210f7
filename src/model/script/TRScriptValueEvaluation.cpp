#include "model/script/TRScriptValueEvaluation.h"

#include <mutex>

#include "model/script/TRFeatureScripts.h"

namespace {

struct EvaluatorSlot {
    std::mutex lock;
    TRScriptValueInDictionaryEvaluator evaluator;
};

// Never destroyed, so a late evaluation at exit still finds it. Starts
// with the JavaScript evaluation of feature scripts.
EvaluatorSlot& slot() {
    static EvaluatorSlot* instance = [] {
        auto* made = new EvaluatorSlot;
        made->evaluator = [](const std::map<std::string, DTValue>& dictionary,
                             const std::string& name) -> std::optional<std::string> {
            return TRJavaScriptValueInDictionary(dictionary, name);
        };
        return made;
    }();
    return *instance;
}

TRScriptValueInDictionaryEvaluator boundEvaluator() {
    std::lock_guard<std::mutex> guard(slot().lock);
    return slot().evaluator;
}

} // namespace

void TRSetScriptValueInDictionaryEvaluator(TRScriptValueInDictionaryEvaluator evaluator) {
    std::lock_guard<std::mutex> guard(slot().lock);
    slot().evaluator = std::move(evaluator);
}

bool TRScriptValueInDictionaryEvaluatorIsBound() {
    return bool(boundEvaluator());
}

std::optional<std::string>
TREvaluateScriptValueInDictionary(const std::map<std::string, DTValue>& dictionary,
                                  const std::string& name) {
    // Called outside the slot's lock: a script may reach code that binds.
    TRScriptValueInDictionaryEvaluator evaluator = boundEvaluator();
    if (!evaluator)
        return std::nullopt;
    return evaluator(dictionary, name);
}
