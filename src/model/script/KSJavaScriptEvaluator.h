#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/script/KSScriptEvaluator.h"
#include "platform/Format.h"

struct _JSCContext;

// Runs JavaScript (tile scripts, JavaScript property values) in a plain
// JavaScriptCore context to which the program adds nothing. Results come
// back as the language's own string conversion of the value.
//
// A JavaScriptCore context belongs to the virtual machine of the thread that
// made it, and tile URLs are asked from many drawing threads: each
// evaluator makes, uses and destroys its context on a thread of its own and
// runs every call there, one call at a time.
//
// Every evaluation stops after a time limit (the engine's watchdog, which is
// fixed for the whole process once the first context exists); a stopped
// evaluation fails like one that raised an exception. The engine does not
// stop its regular expressions, which match in native code: a call still
// running at twice the limit and a second more fails anyway, and its
// evaluator's later calls fail at once until the runaway match ends (it runs
// on meanwhile: nothing can stop it). Throw-away evaluations run on pooled
// threads for the same reason. While kMaximumRunawayEvaluations such
// matches run, every new evaluation fails at once, so hostile scripts cannot
// take up ever more threads.
class KSJavaScriptEvaluator : public KSScriptEvaluator {
public:
    static constexpr double kDefaultTimeLimit = 5.0; // seconds
    static constexpr int kMaximumRunawayEvaluations = 4;

    // A new context that has evaluated the script (when present and not
    // empty). When that raised an exception, its description goes to
    // `errorMessage` (when given) and no evaluator is answered.
    static std::shared_ptr<KSJavaScriptEvaluator>
    initWithScriptErrorMessage(const std::optional<std::string>& script, std::string* errorMessage);
    ~KSJavaScriptEvaluator() override;

    // The result's text ("undefined" for undefined, also after an exception,
    // which later evaluations do not report).
    std::string evaluateScript(std::string_view script);
    // evaluateScript in a throw-away context.
    static std::string evaluateScriptOnce(std::string_view script);
    template <typename... Args>
    std::string evaluateScriptWithFormat(std::string_view format, const Args&... args) {
        return evaluateScript(KSFormat(format, args...));
    }

    // The text of the name (any expression works).
    std::optional<std::string> stringOfVariableNamed(const std::string& name) override;
    // A signed 64-bit integer for an integer text, a double for a decimal
    // text (digits, point, digits); nothing for every other text, exponent
    // forms, NaN and Infinity included.
    std::optional<platform::Value> numberOfVariableNamed(const std::string& name) override;
    // NO for "", "0" and "false" in any letter case; YES otherwise (also for
    // "undefined" and "null").
    bool booleanOfVariableNamed(const std::string& name) override;
    bool isFunctionExistsWithName(const std::string& name) override;
    // Evaluates `function` to the function and calls it with the parameters
    // as JavaScript values: texts as strings (nothing in them is code),
    // Booleans as Booleans, other numbers as numbers. The result's text;
    // "undefined" when the name is no function, the call throws, or a
    // parameter is neither text nor number.
    std::optional<std::string>
    executeFunctionWithParameters(const std::string& function,
                                  const platform::Array& parameters) override;

    // Typed reads of the name's text; the default when the text is empty.
    double evaluateDoubleVariableDefaultValue(const std::string& name, double defaultValue);
    int32_t evaluateIntVariableDefaultValue(const std::string& name, int32_t defaultValue);
    int64_t evaluateLongLongVariableDefaultValue(const std::string& name, int64_t defaultValue);
    // YES for exactly "true", NO for exactly "false", else the default.
    bool evaluateBOOLVariableDefaultValue(const std::string& name, bool defaultValue);
    double evaluateDoubleVariable(const std::string& name);
    int32_t evaluateIntVariable(const std::string& name);
    int64_t evaluateLongLongVariable(const std::string& name);
    bool evaluateBOOLVariable(const std::string& name);

    // Sets the time limit of every evaluation of the process; only before
    // the first context is made (answers NO afterwards: the engine's options
    // are frozen then).
    static bool setTimeLimitForTesting(double seconds);

private:
    class Worker;
    struct WorkerPool;
    KSJavaScriptEvaluator();
    static WorkerPool& workerPool();
    static std::unique_ptr<Worker> takePooledWorker();
    static void givePooledWorkerBack(std::unique_ptr<Worker> worker);

    std::unique_ptr<Worker> worker_;
    _JSCContext* m_jsContext = nullptr; // used only on the worker's thread
};
