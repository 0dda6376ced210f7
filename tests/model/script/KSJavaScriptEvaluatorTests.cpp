/*
 * Drives the evaluator from loading a script, through reading variables and calling functions, to
 * sharing it between threads and stopping scripts that do not end. State made by the loaded script
 * persists in its evaluator, so several tests call a function and then read a variable to see what
 * really ran. A failed evaluation or call answers the text "undefined", the same as a genuine
 * undefined value. The time limit can be set just before the first context exists, which is why
 * the tests that need a short one run in child processes.
 */
#include "model/script/KSJavaScriptEvaluator.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Sanitizers.h"

using platform::Array;
using platform::NumberKind;
using platform::Value;

namespace {

// A failed load is reported with the exception text but still returns null, so the tests assert on
// the result before using it. A fatal assertion is not possible here, because it needs a function
// returning void.
std::shared_ptr<KSJavaScriptEvaluator> load(const std::string& script) {
    std::string message;
    auto evaluator = KSJavaScriptEvaluator::initWithScriptErrorMessage(script, &message);
    EXPECT_TRUE(evaluator) << message;
    return evaluator;
}

TEST(KSJavaScriptEvaluator, SyntaxErrorGivesNoEvaluatorAndTheExceptionText) {
    std::string message;
    EXPECT_FALSE(KSJavaScriptEvaluator::initWithScriptErrorMessage("var x = ;", &message));
    // Searching backwards from position 0 finds a match only at the very start, so this is a
    // prefix test. A script that parses but throws while loading is refused in the same way, as
    // the next case shows.
    EXPECT_EQ(message.rfind("SyntaxError", 0), 0u) << message;
    EXPECT_FALSE(
        KSJavaScriptEvaluator::initWithScriptErrorMessage("throw new Error('no tiles')", &message));
    EXPECT_NE(message.find("no tiles"), std::string::npos) << message;
    // The message pointer is optional; a refused script without one still just gives no evaluator.
    EXPECT_FALSE(KSJavaScriptEvaluator::initWithScriptErrorMessage("(", nullptr));
    // An empty or absent script gives an evaluator with an empty context.
    message = "unchanged";
    EXPECT_TRUE(KSJavaScriptEvaluator::initWithScriptErrorMessage("", &message));
    EXPECT_TRUE(KSJavaScriptEvaluator::initWithScriptErrorMessage(std::nullopt, &message));
    EXPECT_EQ(message, "unchanged");
}

// Whole numbers come back as int64 and fractions as double. Text is converted too: ' -12 ' loses
// its spaces, and twenty nines stop at INT64_MAX instead of wrapping. NaN, infinity, empty text
// and 1e21, which JavaScript writes with an exponent, give no number.
TEST(KSJavaScriptEvaluator, NumbersOfVariables) {
    auto js = load("var maxZoom = 18; var scale = 1.5; var name = 'x'; var big = 1e21; "
                   "var nan = NaN; var inf = Infinity; var padded = ' -12 '; var empty = '';"
                   "var negative = -0.25; var huge = '99999999999999999999';");
    ASSERT_TRUE(js);
    struct Case {
        const char* name;
        std::optional<Value> number;
    } cases[] = {
        {"maxZoom", Value(int64_t(18))}, {"scale", Value(1.5)},      {"name", std::nullopt},
        {"big", std::nullopt},           {"nan", std::nullopt},      {"inf", std::nullopt},
        {"padded", Value(int64_t(-12))}, {"empty", std::nullopt},    {"negative", Value(-0.25)},
        {"undefinedName", std::nullopt}, {"huge", Value(INT64_MAX)},
    };
    for (const Case& c : cases) {
        std::optional<Value> number = js->numberOfVariableNamed(c.name);
        EXPECT_EQ(number, c.number) << c.name;
        // Both sides must hold a value before they are dereferenced; a one-sided nullopt has
        // already failed above. The kind is compared separately so that an int64 18 and a double
        // 18.0 are told apart whatever == makes of them.
        if (number && c.number) {
            EXPECT_EQ(number->numberKind(), c.number->numberKind()) << c.name;
        }
    }
}

// Truth follows the text of the value, not JavaScript's own rules: "false" in either case tried
// here, "0" and empty text are false, while null and undefined are true. The name is evaluated as
// an expression, so "1 + 2" reads as "3".
TEST(KSJavaScriptEvaluator, BooleansAndTextsOfVariables) {
    auto js = load("var yes = true; var no = false; var upper = 'FALSE'; var zero = 0; "
                   "var empty = ''; var nothing = null; var one = '1';");
    ASSERT_TRUE(js);
    struct Case {
        const char* name;
        std::string text;
        bool boolean;
    } cases[] = {
        {"yes", "true", true},     {"no", "false", false},
        {"upper", "FALSE", false}, {"zero", "0", false},
        {"empty", "", false},      {"nothing", "null", true},
        {"one", "1", true},        {"undefinedName", "undefined", true},
        {"1 + 2", "3", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(js->stringOfVariableNamed(c.name), c.text) << c.name;
        EXPECT_EQ(js->booleanOfVariableNamed(c.name), c.boolean) << c.name;
    }
}

TEST(KSJavaScriptEvaluator, TypedReads) {
    auto js = load("var a = '2.5e1 km'; var b = ' 42.9'; var c = 'true'; var d = 'True';"
                   "var e = ''; var f = '-9000000000';");
    ASSERT_TRUE(js);
    // Numeric reads take the leading number and drop the rest: '2.5e1 km' gives 25 and ' 42.9' is
    // cut to 42. The value -9000000000 lies below the 32-bit range, so the int read stops at
    // INT32_MIN while the long long read keeps it.
    EXPECT_EQ(js->evaluateDoubleVariable("a"), 25);
    EXPECT_EQ(js->evaluateIntVariable("b"), 42);
    EXPECT_EQ(js->evaluateIntVariable("f"), INT32_MIN);
    EXPECT_EQ(js->evaluateLongLongVariable("f"), -9'000'000'000);
    // Empty text counts as having no value, so the caller's default is returned in each numeric
    // type.
    EXPECT_EQ(js->evaluateDoubleVariableDefaultValue("e", 7.5), 7.5);
    EXPECT_EQ(js->evaluateIntVariableDefaultValue("e", 3), 3);
    EXPECT_EQ(js->evaluateLongLongVariableDefaultValue("e", 4), 4);
    EXPECT_TRUE(js->evaluateBOOLVariable("c"));
    // Case matters here, unlike in booleanOfVariableNamed: 'True' reads as false without a
    // default, and yields true when the default is true. The text "false" still overrides a
    // default of true.
    EXPECT_FALSE(js->evaluateBOOLVariable("d"));
    EXPECT_TRUE(js->evaluateBOOLVariableDefaultValue("d", true));
    EXPECT_FALSE(js->evaluateBOOLVariableDefaultValue("false", true));
}

TEST(KSJavaScriptEvaluator, EvaluationsAnswerTheLanguagesOwnText) {
    auto js = load("var counter = 0;");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->evaluateScript("undefined"), "undefined");
    EXPECT_EQ(js->evaluateScript("null"), "null");
    EXPECT_EQ(js->evaluateScript("[1, 'a', 2.5]"), "1,a,2.5");
    // Both a thrown value and a result whose toString throws end as "undefined", so callers cannot
    // tell them from a script that really gave undefined.
    EXPECT_EQ(js->evaluateScript("throw 'x'"), "undefined");
    EXPECT_EQ(js->evaluateScript("({toString() { throw 1; }})"), "undefined");
    EXPECT_EQ(js->evaluateScriptWithFormat("%d * %@", 6, Value(int32_t(7))), "42");
    // The answer is the value of the last expression, and the two increments stay in the context,
    // as the next read confirms.
    EXPECT_EQ(js->evaluateScript("++counter; ++counter"), "2");
    EXPECT_EQ(js->stringOfVariableNamed("counter"), "2");
    EXPECT_EQ(KSJavaScriptEvaluator::evaluateScriptOnce("'a' + 1"), "a1");
    // A one-off evaluation has a context of its own: counter exists in js, yet is unknown here.
    EXPECT_EQ(KSJavaScriptEvaluator::evaluateScriptOnce("typeof counter"), "undefined");
    // Contexts exist now, so the engine's options are frozen.
    EXPECT_FALSE(KSJavaScriptEvaluator::setTimeLimitForTesting(1));
}

TEST(KSJavaScriptEvaluator, FunctionsAreCalledWithTheirParameters) {
    auto js = load("function getTileUrl(z, x, y) { return z + '/' + x + '/' + y; }"
                   "function kinds() { return Array.prototype.map.call(arguments, "
                   "  function(a) { return typeof a + ':' + a; }).join(' '); }"
                   "function fails() { throw new Error('no'); }"
                   "var notAFunction = 3;");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->executeFunctionWithParameters(
                  "getTileUrl", {Value(int32_t(3)), Value(int32_t(4)), Value(int32_t(5))}),
              "3/4/5");
    // The script reports the JavaScript type and text of each argument, so the expected line shows
    // both conversions. The first number needs more than 32 bits, and 0.5 is exact in float, so
    // widening it adds no stray digits.
    EXPECT_EQ(js->executeFunctionWithParameters(
                  "kinds", {Value(int64_t(-5'000'000'000)), Value(uint16_t(7)), Value(2.5),
                            Value(float(0.5)), Value(true), Value("t")}),
              "number:-5000000000 number:7 number:2.5 number:0.5 boolean:true string:t");
    EXPECT_EQ(js->executeFunctionWithParameters("kinds", {}), "");
    EXPECT_TRUE(js->isFunctionExistsWithName("getTileUrl"));
    EXPECT_FALSE(js->isFunctionExistsWithName("notAFunction"));
    EXPECT_FALSE(js->isFunctionExistsWithName("missing"));
    // A missing name, a variable that is not a function and a function that throws all give the
    // same answer; isFunctionExistsWithName separates out the last case.
    for (const char* function : {"missing", "notAFunction", "fails"})
        EXPECT_EQ(js->executeFunctionWithParameters(function, {Value(int32_t(1))}), "undefined")
            << function;
}

TEST(KSJavaScriptEvaluator, TextParametersAreNeverCode) {
    auto js = load("var called = false; function x() { called = true; }"
                   "function echo(s) { return s; }"
                   "function length(s) { return s.length; }");
    ASSERT_TRUE(js);
    // Quotes, backslashes, line breaks and template syntax would end or change a literal if the
    // text were pasted into source. Echo must return the same bytes, and the called flag below
    // must stay false, which shows that x never ran.
    for (const char* text : {"\"); x(\"", "'); x('", "a\\\"b", "line\nbreak", "\u2028\u2029",
                             "</script>", "${x()}", "\xE5\x9C\xB0\xE5\x9B\xBE \xF0\x9F\x97\xBA"})
        EXPECT_EQ(js->executeFunctionWithParameters("echo", {Value(text)}), text) << text;
    EXPECT_EQ(js->stringOfVariableNamed("called"), "false");
    // Length in UTF-16 units: the map emoji is a surrogate pair.
    EXPECT_EQ(js->executeFunctionWithParameters("length", {Value("\xF0\x9F\x97\xBA")}), "2");
    // Parameters other than numbers and texts make no call.
    auto counter = load("var calls = 0; function count() { return ++calls; }");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->executeFunctionWithParameters("count", {Value(), Value(int32_t(1))}),
              "undefined");
    // The counter shows that the function was not entered at all, rather than run with its result
    // thrown away.
    EXPECT_EQ(counter->stringOfVariableNamed("calls"), "0");
}

// The script's count++ is a separate read and write, so overlapping calls could lose increments.
// Eight threads making 100 calls each must leave exactly 800, and each URL must carry its own
// thread and call number.
TEST(KSJavaScriptEvaluator, CallsFromManyThreadsAreSerialised) {
    auto js = load("var count = 0;"
                   "function getTileUrl(z, x, y) { count++; return z + '/' + x + '/' + y; }");
    ASSERT_TRUE(js);
    constexpr int kThreads = 8;
    constexpr int kCalls = 100;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable t is captured by value because it changes while the threads run; the
        // shared evaluator and the counter are captured by reference and outlive the threads,
        // which are joined below.
        threads.emplace_back([&, t] {
            // Each thread also makes and drops evaluators of its own.
            auto own = load("var own = " + std::to_string(t) + ";");
            for (int i = 0; i < kCalls; ++i) {
                auto url = js->executeFunctionWithParameters(
                    "getTileUrl", {Value(int32_t(t)), Value(int32_t(i)), Value(int32_t(1))});
                if (url != std::to_string(t) + "/" + std::to_string(i) + "/1")
                    ++wrong;
                if (own->stringOfVariableNamed("own") != std::to_string(t))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(js->numberOfVariableNamed("count"), Value(int64_t(kThreads * kCalls)));
}

// The engine's time limit is fixed once the first context exists, so it is
// set in a process of its own.
TEST(KSJavaScriptEvaluatorTimeLimit, EndlessScriptsStopAtTheTimeLimit) {
#if TERVIO_TEST_UNDER_THREAD_SANITIZER
    // The engine interrupts compiled code with a signal, which the thread
    // checker holds back until the thread calls into the C library: a loop
    // of compiled code never does.
    GTEST_SKIP() << "signals to compiled JavaScript wait forever under ThreadSanitizer";
#endif
    // The threadsafe style starts the test program afresh for the child instead of forking this
    // process, which may already hold contexts from earlier tests and would then refuse the new
    // limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 2 if the limit is refused, 1 if a check fails and 0 otherwise. Both an
    // endless script at load and an endless function called later are tried.
    EXPECT_EXIT(
        {
            if (!KSJavaScriptEvaluator::setTimeLimitForTesting(0.2))
                std::_Exit(2);
            std::string message;
            bool refused =
                !KSJavaScriptEvaluator::initWithScriptErrorMessage("while (true) {}", &message);
            bool terminated = message.find("terminated") != std::string::npos;
            bool stillWorks = false;
            if (auto js = KSJavaScriptEvaluator::initWithScriptErrorMessage(
                    "var ok = 1; function spin() { for (;;) {} }", nullptr)) {
                // After the endless call is stopped, the same evaluator must still read ok as "1";
                // a stopped script does not spoil its context.
                stillWorks = js->executeFunctionWithParameters("spin", {}) == "undefined" &&
                             js->stringOfVariableNamed("ok") == "1";
            }
            std::exit(refused && terminated && stillWorks ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The exit code of the regular-expression round below (its own process).
int backtrackingRegexRound() {
    constexpr double kLimit = 0.2;
    if (!KSJavaScriptEvaluator::setTimeLimitForTesting(kLimit))
        return 2;
    // A call is given up at twice the limit and a second more (the engine
    // itself would have stopped a script of its own code long before).
    const auto given = std::chrono::duration<double>(2 * kLimit + 1 - 0.05);
    // With a limit of 0.2 the call must take between 1.35 and 2.9 seconds: 2 * 0.2 + 1 is 1.4,
    // less 0.05 of slack below and plus 1.5 above.
    const auto bound = std::chrono::duration<double>(2 * kLimit + 1 + 1.5); // and a busy machine
    // The subject is 5000 times 'a' with no 'b', so no pattern can match. Before giving up on one
    // starting position, the matcher tries the ways of sharing the run among three stars, a number
    // that grows with the cube of the length.
    const char* hostile[] = {
        "/a*a*a*b/.test(long)",
        "long.match(/a*?a*?a*?b/)",
        "[...long.matchAll(/a*a*a*b/g)].length",
        "long.replace(/a*a*a*b/, 'x')",
    };
    // One runaway match per pattern must fill the allowance exactly, or the refusal at the end of
    // the round would not be tested; changing either number alone stops the build.
    static_assert(std::size(hostile) == KSJavaScriptEvaluator::kMaximumRunawayEvaluations);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(hostile); ++i) {
        threads.emplace_back([&wrong, &given, &bound, i, expression = std::string(hostile[i])] {
            const std::string setUp = "var long = 'a'.repeat(5000);\n";
            auto start = std::chrono::steady_clock::now();
            // Odd indexes (match and replace) use a one-off evaluation; even ones (test and
            // matchAll) use a lasting evaluator, so that it can be called again after the timeout.
            if (i % 2 == 1) {
                // A throw-away evaluation, as the feature scripts make.
                if (KSJavaScriptEvaluator::evaluateScriptOnce(setUp + expression) != "undefined")
                    ++wrong;
                // Making its context is not counted, but takes its time.
                auto took = std::chrono::steady_clock::now() - start;
                if (took < given || took > bound + std::chrono::seconds(3))
                    ++wrong;
                return;
            }
            // Loading only builds the long text and defines the functions. The costly match starts
            // with the call to getTileUrl, so the clock is restarted just before it.
            auto js = KSJavaScriptEvaluator::initWithScriptErrorMessage(
                setUp + "function getTileUrl(z, x, y) { return " + expression +
                    "; }\nfunction ok() { return 'ok'; }",
                nullptr);
            if (!js) {
                ++wrong;
                return;
            }
            start = std::chrono::steady_clock::now();
            if (js->executeFunctionWithParameters(
                    "getTileUrl", {Value(int32_t(1)), Value(int32_t(2)), Value(int32_t(3))}) !=
                "undefined")
                ++wrong;
            auto took = std::chrono::steady_clock::now() - start;
            if (took < given || took > bound)
                ++wrong;
            // The match runs on: this evaluator's calls fail at once.
            start = std::chrono::steady_clock::now();
            // Even a trivial function is refused here, within a second and without another full
            // wait, unlike after an endless loop of plain script.
            if (js->executeFunctionWithParameters("ok", {}) != "undefined" ||
                std::chrono::steady_clock::now() - start > std::chrono::seconds(1))
                ++wrong;
        });
    }
    // Meanwhile other evaluators answer as ever.
    auto other = KSJavaScriptEvaluator::initWithScriptErrorMessage(
        "function getTileUrl(z, x, y) { return z + '/' + x + '/' + y; }", nullptr);
    int answered = 0;
    // If the evaluator could not be made, the loop is skipped, the count falls short of 21 and the
    // round returns 1.
    for (int i = 0; other && i < 20; ++i) {
        answered += other->executeFunctionWithParameters(
                        "getTileUrl", {Value(int32_t(i)), Value(int32_t(1)), Value(int32_t(2))}) ==
                    std::to_string(i) + "/1/2";
    }
    // Adds one for a harmless regular expression, making 20 + 1 = 21. It has to run before the
    // join, since afterwards the allowance is used up and new evaluations are refused.
    answered +=
        KSJavaScriptEvaluator::evaluateScriptOnce("'a'.repeat(9).replace(/a+/, 'b')") == "b";
    // The threads end once their calls are given up, although the matches themselves run on.
    // Joining first makes sure all four are counted before the refusal below is tried.
    for (std::thread& thread : threads)
        thread.join();
    // With as many runaway matches as allowed, new evaluations fail at once.
    auto start = std::chrono::steady_clock::now();
    bool refused = KSJavaScriptEvaluator::evaluateScriptOnce("1 + 1") == "undefined" &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    return wrong.load() == 0 && answered == 21 && refused ? 0 : 1;
}

// The engine's stop does not reach its regular expressions, which match in
// native code: such a call ends at twice the limit and a second more, only
// its own evaluator stays busy meanwhile, and the runaway matches are
// bounded in number.
TEST(KSJavaScriptEvaluatorTimeLimit, BacktrackingRegularExpressionsEndTheirCall) {
#if TERVIO_TEST_UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "signals to compiled JavaScript wait forever under ThreadSanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(backtrackingRegexRound()), // the runaway matches still run: end here
                testing::ExitedWithCode(0), "");
}

} // namespace
