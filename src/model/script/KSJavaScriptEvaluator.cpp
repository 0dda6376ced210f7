#include "model/script/KSJavaScriptEvaluator.h"

#include <atomic>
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
#include "platform/Clock.h"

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
// caller waits for its call to finish, but not for ever: the engine's time
// limit stops the script's own code, but not its regular expressions, whose
// matching runs in native code that never looks at the limit (a backtracking
// pattern on a long text runs for hours). A call that overruns the limit
// well (callWait) fails; its task runs on, and the worker's later calls fail
// at once until it has ended. (Its priority stays: the engine's collector
// stops and resumes threads by signals, and a thread that seldom runs would
// hold up every other context's collection.)
class KSJavaScriptEvaluator::Worker {
public:
    Worker() : thread_([this] { work(); }) {}
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) // a retired worker's own thread deletes it, detached
            thread_.join();
    }

    // YES when the task ran to its end within `wait` seconds (a negative
    // wait has no end); its exceptions reach the caller.
    bool run(std::function<void()> task, double wait) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            task();
            return true;
        }
        std::lock_guard caller(callerLock_);
        std::unique_lock lock(mutex_);
        if (job_ && !job_->finished)
            return false; // an earlier call overran and its task still runs
        if (wait >= 0 && runaways().load() >= kMaximumRunawayEvaluations)
            return false;
        auto job = std::make_shared<Job>();
        job->task = std::move(task);
        job_ = job;
        wake_.notify_all();
        auto finished = [&] { return job->finished; };
        if (wait < 0) {
            wake_.wait(lock, finished);
        } else if (!wake_.wait_for(lock, platform::steadyDurationFromSeconds(wait), finished)) {
            job->overran = true;
            ++runaways();
            return false;
        }
        if (job->failure)
            std::rethrow_exception(job->failure);
        return true;
    }

    // Ends the worker. While a task still runs, its thread is left to end on
    // its own once the task has, running `last` first there; otherwise
    // `last` runs now and the thread is joined.
    static void retire(std::unique_ptr<Worker> worker, std::function<void()> last) {
        {
            std::lock_guard lock(worker->mutex_);
            if (worker->job_ && !worker->job_->finished) {
                worker->last_ = std::move(last);
                worker->orphaned_ = true;
                worker->stopping_ = true;
                worker->thread_.detach();
                worker.release(); // the thread deletes it
                return;
            }
        }
        if (last)
            worker->run(std::move(last), -1);
    }

private:
    struct Job {
        std::function<void()> task;
        bool started = false;
        bool finished = false;
        bool overran = false; // its caller gave up on it
        std::exception_ptr failure;
    };

    bool hasWork() const { return job_ && !job_->started; }

    // Tasks still running after their callers gave up, in the whole process.
    static std::atomic<int>& runaways() {
        static std::atomic<int> count{0};
        return count;
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return hasWork() || stopping_; });
            if (!hasWork())
                break;
            std::shared_ptr<Job> job = job_;
            job->started = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                job->task();
            } catch (...) {
                failure = std::current_exception();
            }
            job->task = nullptr; // what it holds goes here, on this thread
            lock.lock();
            job->failure = failure;
            job->finished = true;
            if (job->overran)
                --runaways();
            wake_.notify_all();
        }
        if (!orphaned_)
            return;
        std::function<void()> last = std::move(last_);
        lock.unlock();
        if (last)
            last();
        delete this; // detached: nothing touches the worker after this
    }

    std::mutex callerLock_; // one call at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Job> job_; // the latest call's
    bool stopping_ = false;
    bool orphaned_ = false;
    std::function<void()> last_;
    std::thread thread_; // last: starts once the fields above exist
};

namespace {

// How long a caller waits for a call: twice the engine's time limit (the
// engine measures the thread's processor time, which a busy machine
// stretches) and a second more; without a limit, for as long as it takes.
double callWait() {
    EngineOptions& options = engineOptions();
    std::lock_guard lock(options.lock);
    return options.timeLimit > 0 ? 2 * options.timeLimit + 1 : -1;
}

// The text of a call that overran the time limit, as the engine words its
// own stop.
constexpr const char* kTerminatedText = "JavaScript execution terminated.";

} // namespace

// Idle workers of throw-away evaluations, kept for the next one.
struct KSJavaScriptEvaluator::WorkerPool {
    static constexpr size_t kMaximumIdle = 8;
    std::mutex mutex;
    std::vector<std::unique_ptr<Worker>> idle;
};

KSJavaScriptEvaluator::WorkerPool& KSJavaScriptEvaluator::workerPool() {
    static WorkerPool* pool = new WorkerPool(); // lives for the whole process
    return *pool;
}

std::unique_ptr<KSJavaScriptEvaluator::Worker> KSJavaScriptEvaluator::takePooledWorker() {
    WorkerPool& pool = workerPool();
    {
        std::lock_guard lock(pool.mutex);
        if (!pool.idle.empty()) {
            std::unique_ptr<Worker> worker = std::move(pool.idle.back());
            pool.idle.pop_back();
            return worker;
        }
    }
    return std::make_unique<Worker>();
}

void KSJavaScriptEvaluator::givePooledWorkerBack(std::unique_ptr<Worker> worker) {
    WorkerPool& pool = workerPool();
    std::lock_guard lock(pool.mutex);
    if (pool.idle.size() < WorkerPool::kMaximumIdle)
        pool.idle.push_back(std::move(worker));
}

KSJavaScriptEvaluator::KSJavaScriptEvaluator() : worker_(std::make_unique<Worker>()) {}

KSJavaScriptEvaluator::~KSJavaScriptEvaluator() {
    if (!worker_)
        return;
    std::function<void()> release;
    if (JSCContext* context = m_jsContext)
        release = [context] { g_object_unref(context); };
    Worker::retire(std::move(worker_), std::move(release));
}

std::shared_ptr<KSJavaScriptEvaluator>
KSJavaScriptEvaluator::initWithScriptErrorMessage(const std::optional<std::string>& script,
                                                  std::string* errorMessage) {
    std::shared_ptr<KSJavaScriptEvaluator> evaluator(new KSJavaScriptEvaluator());
    // Making the context is the engine's own work, however long a busy
    // machine takes for it: only the script's run counts against the limit.
    JSCContext* context = nullptr;
    evaluator->worker_->run([&context] { context = newContext(); }, -1);
    evaluator->m_jsContext = context;
    if (!script || script->empty())
        return evaluator;
    auto exception = std::make_shared<std::optional<std::string>>();
    bool ended = evaluator->worker_->run(
        [context, exception, script] {
            JSCValue* value = jsc_context_evaluate(context, script->data(), gssize(script->size()));
            if (value)
                g_object_unref(value);
            if (JSCException* thrown = jsc_context_get_exception(context)) {
                gchar* text = jsc_exception_to_string(thrown);
                *exception = text ? text : "";
                g_free(text);
                jsc_context_clear_exception(context);
            }
        },
        callWait());
    if (!ended)
        *exception = kTerminatedText; // the destructor leaves the context to the worker's thread
    if (*exception) {
        if (errorMessage)
            *errorMessage = **exception;
        return nullptr;
    }
    return evaluator;
}

std::string KSJavaScriptEvaluator::evaluateScript(std::string_view script) {
    // Everything the task uses is its own: it may outlive this call.
    auto text = std::make_shared<std::string>("undefined");
    JSCContext* context = m_jsContext;
    if (!worker_->run(
            [context, text, source = std::string(script)] { *text = evaluateIn(context, source); },
            callWait()))
        return "undefined";
    return *text;
}

std::string KSJavaScriptEvaluator::evaluateScriptOnce(std::string_view script) {
    // A context of its own on a pooled worker's thread, so an evaluation that
    // overruns the limit does not hold the caller.
    std::unique_ptr<Worker> worker = takePooledWorker();
    JSCContext* context = nullptr;
    worker->run([&context] { context = newContext(); }, -1); // not counted, as above
    auto text = std::make_shared<std::string>("undefined");
    bool ended = worker->run(
        [context, text, source = std::string(script)] { *text = evaluateIn(context, source); },
        callWait());
    auto release = [context] { g_object_unref(context); };
    if (!ended) {
        Worker::retire(std::move(worker), release);
        return "undefined";
    }
    worker->run(release, -1);
    givePooledWorkerBack(std::move(worker));
    return *text;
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
    auto text = std::make_shared<std::string>("undefined");
    JSCContext* context = m_jsContext;
    bool ended = worker_->run(
        [context, text, function, parameters] {
            JSCValue* callee =
                jsc_context_evaluate(context, function.data(), gssize(function.size()));
            jsc_context_clear_exception(context);
            if (!callee || !jsc_value_is_function(callee)) {
                if (callee)
                    g_object_unref(callee);
                return;
            }
            ValueList arguments;
            for (const platform::Value& parameter : parameters)
                arguments.add(valueOf(context, parameter));
            JSCValue* result = jsc_value_function_callv(callee, arguments.size(), arguments.data());
            g_object_unref(callee);
            *text = textOfValue(result);
            if (result)
                g_object_unref(result);
            jsc_context_clear_exception(context);
        },
        callWait());
    if (!ended)
        return "undefined";
    return *text;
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
