#include "model/script/KSJavaScriptEvaluator.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <jsc/jsc.h>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/values/KSSaturatingCast.h"

namespace {

// The engine's options can be set only before its first virtual machine
// exists (it write-protects them then), so every context of the process is
// made through startEngine().
struct EngineOptions {
    std::mutex lock;
    bool started = false;
    double timeLimit = KSJavaScriptEvaluator::kDefaultTimeLimit;
};

EngineOptions& engineOptions() {
    static EngineOptions* options = new EngineOptions(); // lives for the whole process
    return *options;
}

void startEngine() {
    EngineOptions& options = engineOptions();
    std::lock_guard lock(options.lock);
    if (options.started)
        return;
    double milliseconds = options.timeLimit > 0 ? options.timeLimit * 1000 : 0;
    jsc_options_set_uint("watchdog", KSSaturatingCast<guint>(milliseconds));
    options.started = true;
}

JSCContext* newContext() {
    startEngine();
    return jsc_context_new();
}

// The text of a value by the language's string conversion; "undefined" when
// the conversion itself throws.
std::string textOfValue(JSCValue* value) {
    if (!value)
        return "undefined";
    gchar* text = jsc_value_to_string(value);
    std::string result = text ? text : "undefined";
    g_free(text);
    return result;
}

std::string evaluateIn(JSCContext* context, std::string_view script) {
    JSCValue* value = jsc_context_evaluate(context, script.data(), gssize(script.size()));
    std::string text = textOfValue(value);
    if (value)
        g_object_unref(value);
    jsc_context_clear_exception(context);
    return text;
}

// Owns a list of engine values for one call.
class ValueList {
public:
    ~ValueList() {
        for (JSCValue* value : values_)
            g_object_unref(value);
    }
    void add(JSCValue* value) { values_.push_back(value); }
    JSCValue** data() { return values_.data(); }
    guint size() const { return guint(values_.size()); }

private:
    std::vector<JSCValue*> values_;
};

JSCValue* valueOf(JSCContext* context, const platform::Value& parameter) {
    if (parameter.isString()) {
        const std::string& text = parameter.string();
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        return value;
    }
    if (parameter.isBoolNumber())
        return jsc_value_new_boolean(context, parameter.boolValue());
    if (parameter.isUnsignedNumber())
        return jsc_value_new_number(context, double(parameter.uint64Value()));
    if (parameter.isIntegerNumber())
        return jsc_value_new_number(context, double(parameter.int64Value()));
    return jsc_value_new_number(context, parameter.doubleValue());
}

bool isEqualIgnoringCase(std::string_view a, std::string_view b) {
    return KSString::caseInsensitiveCompare(a, b) == 0;
}

} // namespace

// A thread of its own that runs the evaluator's calls one at a time; the
// caller waits for its call to finish.
class KSJavaScriptEvaluator::Worker {
public:
    Worker() : thread_([this] { work(); }) {}
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void run(const std::function<void()>& task) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            task();
            return;
        }
        std::lock_guard caller(callerLock_);
        std::unique_lock lock(mutex_);
        task_ = &task;
        finished_ = false;
        failure_ = nullptr;
        wake_.notify_all();
        wake_.wait(lock, [this] { return finished_; });
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return task_ || stopping_; });
            if (!task_)
                return;
            const std::function<void()>* task = task_;
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*task)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            task_ = nullptr;
            failure_ = failure;
            finished_ = true;
            wake_.notify_all();
        }
    }

    std::mutex callerLock_; // one call at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* task_ = nullptr;
    bool finished_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: starts once the fields above exist
};

KSJavaScriptEvaluator::KSJavaScriptEvaluator() : worker_(std::make_unique<Worker>()) {}

KSJavaScriptEvaluator::~KSJavaScriptEvaluator() {
    if (m_jsContext)
        worker_->run([this] { g_object_unref(m_jsContext); });
}

std::shared_ptr<KSJavaScriptEvaluator>
KSJavaScriptEvaluator::initWithScriptErrorMessage(const std::optional<std::string>& script,
                                                  std::string* errorMessage) {
    std::shared_ptr<KSJavaScriptEvaluator> evaluator(new KSJavaScriptEvaluator());
    std::optional<std::string> exception;
    evaluator->worker_->run([&] {
        JSCContext* context = newContext();
        evaluator->m_jsContext = context;
        if (!script || script->empty())
            return;
        JSCValue* value = jsc_context_evaluate(context, script->data(), gssize(script->size()));
        if (value)
            g_object_unref(value);
        if (JSCException* thrown = jsc_context_get_exception(context)) {
            gchar* text = jsc_exception_to_string(thrown);
            exception = text ? text : "";
            g_free(text);
            jsc_context_clear_exception(context);
        }
    });
    if (exception) {
        if (errorMessage)
            *errorMessage = *exception;
        return nullptr;
    }
    return evaluator;
}

std::string KSJavaScriptEvaluator::evaluateScript(std::string_view script) {
    std::string text;
    worker_->run([&] { text = evaluateIn(m_jsContext, script); });
    return text;
}

std::string KSJavaScriptEvaluator::evaluateScriptOnce(std::string_view script) {
    // The context lives only inside this call, on this thread.
    JSCContext* context = newContext();
    std::string text = evaluateIn(context, script);
    g_object_unref(context);
    return text;
}

std::optional<std::string> KSJavaScriptEvaluator::stringOfVariableNamed(const std::string& name) {
    return evaluateScript(name);
}

std::optional<platform::Value>
KSJavaScriptEvaluator::numberOfVariableNamed(const std::string& name) {
    std::string text = evaluateScript(name);
    if (text.empty())
        return std::nullopt;
    if (KSString::isInteger(text))
        return platform::Value(KSString::longLongValue(text));
    if (KSString::isDecimal(text))
        return platform::Value(KSString::doubleValue(text));
    return std::nullopt;
}

bool KSJavaScriptEvaluator::booleanOfVariableNamed(const std::string& name) {
    std::string text = evaluateScript(name);
    return !(text.empty() || text == "0" || isEqualIgnoringCase(text, "false"));
}

bool KSJavaScriptEvaluator::isFunctionExistsWithName(const std::string& name) {
    return isEqualIgnoringCase(evaluateScriptWithFormat("typeof (%@) == \"function\"", name),
                               "true");
}

std::optional<std::string>
KSJavaScriptEvaluator::executeFunctionWithParameters(const std::string& function,
                                                     const platform::Array& parameters) {
    for (const platform::Value& parameter : parameters) {
        if (!parameter.isString() && !parameter.isNumber())
            return "undefined";
    }
    std::string text;
    worker_->run([&] {
        JSCValue* callee =
            jsc_context_evaluate(m_jsContext, function.data(), gssize(function.size()));
        jsc_context_clear_exception(m_jsContext);
        if (!callee || !jsc_value_is_function(callee)) {
            if (callee)
                g_object_unref(callee);
            text = "undefined";
            return;
        }
        ValueList arguments;
        for (const platform::Value& parameter : parameters)
            arguments.add(valueOf(m_jsContext, parameter));
        JSCValue* result = jsc_value_function_callv(callee, arguments.size(), arguments.data());
        g_object_unref(callee);
        text = textOfValue(result);
        if (result)
            g_object_unref(result);
        jsc_context_clear_exception(m_jsContext);
    });
    return text;
}

double KSJavaScriptEvaluator::evaluateDoubleVariableDefaultValue(const std::string& name,
                                                                 double defaultValue) {
    std::string text = evaluateScript(name);
    return text.empty() ? defaultValue : KSString::doubleValue(text);
}

int32_t KSJavaScriptEvaluator::evaluateIntVariableDefaultValue(const std::string& name,
                                                               int32_t defaultValue) {
    std::string text = evaluateScript(name);
    return text.empty() ? defaultValue : KSString::intValue(text);
}

int64_t KSJavaScriptEvaluator::evaluateLongLongVariableDefaultValue(const std::string& name,
                                                                    int64_t defaultValue) {
    std::string text = evaluateScript(name);
    return text.empty() ? defaultValue : KSString::longLongValue(text);
}

bool KSJavaScriptEvaluator::evaluateBOOLVariableDefaultValue(const std::string& name,
                                                             bool defaultValue) {
    std::string text = evaluateScript(name);
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return defaultValue;
}

double KSJavaScriptEvaluator::evaluateDoubleVariable(const std::string& name) {
    return evaluateDoubleVariableDefaultValue(name, 0);
}

int32_t KSJavaScriptEvaluator::evaluateIntVariable(const std::string& name) {
    return evaluateIntVariableDefaultValue(name, 0);
}

int64_t KSJavaScriptEvaluator::evaluateLongLongVariable(const std::string& name) {
    return evaluateLongLongVariableDefaultValue(name, 0);
}

bool KSJavaScriptEvaluator::evaluateBOOLVariable(const std::string& name) {
    return evaluateBOOLVariableDefaultValue(name, false);
}

bool KSJavaScriptEvaluator::setTimeLimitForTesting(double seconds) {
    EngineOptions& options = engineOptions();
    std::lock_guard lock(options.lock);
    if (options.started)
        return false;
    options.timeLimit = seconds;
    return true;
}
