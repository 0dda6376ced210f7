/*
 * Runs small Lua scripts through the evaluator and checks what crosses the border between C++ and
 * Lua: parameters going in, results and globals coming out as text, number or boolean, and error
 * messages. Loading already runs the script's main chunk, so a script can fail before any function
 * is called. An evaluator keeps its globals and its last error message from one call to the next,
 * so the order of calls within a test matters, while each test loads evaluators of its own. Other
 * tests check that the limits on instructions and memory end a call without spoiling the evaluator
 * for the next one.
 */
#include "model/script/KSLUAScriptEvaluator.h"

#include <atomic>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using platform::Array;
using platform::NumberKind;
using platform::Value;

namespace {

// Small enough that an endless loop fails at once, large enough for the
// scripts of these tests.
constexpr int64_t kTestLimit = 200'000;

// A failed load is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller may therefore get null and has to check the pointer before using it.
std::shared_ptr<KSLUAScriptEvaluator> load(const std::string& script, int64_t limit = kTestLimit,
                                           double timeLimit = 0) {
    std::string message;
    auto evaluator =
        KSLUAScriptEvaluator::initWithScriptErrorMessage(script, &message, limit, timeLimit);
    EXPECT_TRUE(evaluator) << message;
    return evaluator;
}

// Takes for granted that the load fails and hands back the reason. If the script loads after all,
// the EXPECT records that here, besides whatever the caller then finds wrong with the text.
std::string loadError(const std::string& script, int64_t limit = kTestLimit) {
    std::string message;
    EXPECT_FALSE(KSLUAScriptEvaluator::initWithScriptErrorMessage(script, &message, limit));
    return message;
}

TEST(KSLUAScriptEvaluator, TileURLOfThreeIntegers) {
    auto lua = load(R"(
        name = "Test tiles"
        maxZoom = 18
        function getTileUrl(z, x, y) return string.format("%d/%d/%d", z, x, y) end
    )");
    ASSERT_TRUE(lua);
    EXPECT_EQ(lua->executeFunctionWithParameters(
                  "getTileUrl", {Value(int32_t(3)), Value(int32_t(4)), Value(int32_t(5))}),
              "3/4/5");
    EXPECT_TRUE(lua->isFunctionExistsWithName("getTileUrl"));
    EXPECT_FALSE(lua->isFunctionExistsWithName("name"));
    EXPECT_FALSE(lua->isFunctionExistsWithName("nothing"));
    EXPECT_EQ(lua->stringOfVariableNamed("name"), "Test tiles");
    EXPECT_EQ(lua->lastErrorMessage(), "");
}

TEST(KSLUAScriptEvaluator, ParametersKeepTheirKind) {
    // math.type answers "integer" or "float" for numbers and nil for everything else, so the "or"
    // falls back to the plain type name for booleans and strings.
    auto lua = load("function kinds(...) local t = {} "
                    "for i, v in ipairs({...}) do t[i] = (math.type(v) or type(v)) .. ':' .. "
                    "tostring(v) end return table.concat(t, ' ') end");
    ASSERT_TRUE(lua);
    // Lua integers are signed 64-bit, up to 2^63 - 1. The value 1 << 63 is one too large and has
    // to arrive as a float, which tostring shortens to 14 significant digits: 9.2233720368548e+18.
    // The 5,000,000,000 does not fit in 32 bits and must still stay an integer.
    Array parameters{Value(int32_t(-7)),
                     Value(int64_t(5'000'000'000)),
                     Value(uint64_t(1) << 63),
                     Value(2.5),
                     Value(float(0.5)),
                     Value(true),
                     Value("a\"b")};
    EXPECT_EQ(lua->executeFunctionWithParameters("kinds", parameters),
              "integer:-7 integer:5000000000 float:9.2233720368548e+18 float:2.5 float:0.5 "
              "boolean:true string:a\"b");
    // Texts cross whole, embedded zero bytes included.
    auto echo = load("function echo(s) return s end");
    ASSERT_TRUE(echo);
    // The explicit length 3 matters: built from the literal alone, the string would end at the
    // zero byte and the test would compare just "x".
    EXPECT_EQ(echo->executeFunctionWithParameters("echo", {Value(std::string("x\0y", 3))}),
              std::string("x\0y", 3));
}

TEST(KSLUAScriptEvaluator, ResultsCrossAsTexts) {
    auto lua = load(R"(
        function text() return "t" end
        function integer() return 42 end
        function float() return 0.25 end
        function table() return {1, 2} end
        function none() end
        function boolean() return true end
    )");
    ASSERT_TRUE(lua);
    // Strings and numbers come back as text. A table, a boolean and no result at all give nullopt.
    struct Case {
        const char* function;
        std::optional<std::string> result;
    } cases[] = {{"text", "t"},           {"integer", "42"},      {"float", "0.25"},
                 {"table", std::nullopt}, {"none", std::nullopt}, {"boolean", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(lua->executeFunctionWithParameters(c.function, {}), c.result) << c.function;
    // A result that has no text form is not a failure: the calls ran, so no message may be left
    // behind.
    EXPECT_EQ(lua->lastErrorMessage(), "");
}

TEST(KSLUAScriptEvaluator, MissingFunctionAnswersNothingWithTheReason) {
    // The name exists here but holds a number. It must be reported just like a name that was never
    // set, as the empty script below shows.
    auto lua = load("getTileUrl = 5");
    ASSERT_TRUE(lua);
    EXPECT_EQ(lua->executeFunctionWithParameters("getTileUrl", {Value(int32_t(1))}), std::nullopt);
    EXPECT_EQ(lua->lastErrorMessage(), "function getTileUrl not found");
    auto empty = load("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->executeFunctionWithParameters("getTileUrl", {}), std::nullopt);
    EXPECT_EQ(empty->lastErrorMessage(), "function getTileUrl not found");
}

TEST(KSLUAScriptEvaluator, FailedCallAnswersNothingWithTheLuaError) {
    auto lua = load("function f(x) error('bad tile ' .. x) end function g() error({}) end");
    ASSERT_TRUE(lua);
    EXPECT_EQ(lua->executeFunctionWithParameters("f", {Value(int32_t(7))}), std::nullopt);
    EXPECT_NE(lua->lastErrorMessage().find("bad tile 7"), std::string::npos)
        << lua->lastErrorMessage();
    // An error object with no text leaves the last message as it was.
    lua->setLastErrorMessage("before");
    EXPECT_EQ(lua->executeFunctionWithParameters("g", {}), std::nullopt);
    EXPECT_EQ(lua->lastErrorMessage(), "before");
}

TEST(KSLUAScriptEvaluator, ScriptsThatDoNotLoadOrRunGiveNoEvaluator) {
    EXPECT_NE(loadError("function (").find("expected"), std::string::npos);
    // This script compiles and fails only when it runs, so the load has to run the chunk and pass
    // on its error.
    EXPECT_NE(loadError("error('stop here')").find("stop here"), std::string::npos);
    // Compiled chunks are refused: they can break the interpreter.
    EXPECT_NE(loadError("\x1bLua\x54").find("binary"), std::string::npos);
    std::string message = "unchanged";
    // Having no script is allowed: it gives an evaluator, and the message is written only on
    // failure.
    EXPECT_TRUE(KSLUAScriptEvaluator::initWithScriptErrorMessage(std::nullopt, &message));
    EXPECT_EQ(message, "unchanged");
    // The caller may pass null for the message, even when loading fails.
    EXPECT_FALSE(KSLUAScriptEvaluator::initWithScriptErrorMessage("(", nullptr));
}

TEST(KSLUAScriptEvaluator, VariablesAsTextsNumbersAndBooleans) {
    auto lua = load(R"(
        maxZoom = 18  scale = 1.5  numeric = " 12 "  name = "x"  off = false  zero = 0
        list = {}
    )");
    ASSERT_TRUE(lua);
    // Lua's own rules decide each column. A string converts to a number when it reads as one,
    // blanks around it included, so " 12 " gives 12 while its text keeps the blanks. Only nil and
    // false count as false, so zero and an empty table are true.
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::optional<double> number;
        bool boolean;
    } cases[] = {
        {"maxZoom", "18", 18, true},
        {"scale", "1.5", 1.5, true},
        {"numeric", " 12 ", 12, true},
        {"name", "x", std::nullopt, true},
        {"off", std::nullopt, std::nullopt, false},
        {"zero", "0", 0, true},
        {"list", std::nullopt, std::nullopt, true},
        {"missing", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lua->stringOfVariableNamed(c.name), c.text) << c.name;
        std::optional<Value> number = lua->numberOfVariableNamed(c.name);
        EXPECT_EQ(number.has_value(), c.number.has_value()) << c.name;
        // Both sides are checked because the EXPECT above does not stop the test on a mismatch.
        // Even the Lua integer 18 arrives as a Double.
        if (number && c.number) {
            EXPECT_EQ(number->numberKind(), NumberKind::Double);
            EXPECT_EQ(number->doubleValue(), *c.number) << c.name;
        }
        EXPECT_EQ(lua->booleanOfVariableNamed(c.name), c.boolean) << c.name;
    }
}

TEST(KSLUAScriptEvaluator, GlobalsPersistBetweenCalls) {
    auto lua = load("count = 0 function next() count = count + 1 return count end");
    ASSERT_TRUE(lua);
    lua->executeFunctionWithParameters("next", {});
    EXPECT_EQ(lua->executeFunctionWithParameters("next", {}), "2");
    EXPECT_EQ(lua->stringOfVariableNamed("count"), "2");
}

TEST(KSLUAScriptEvaluator, OnlyTheSafeLibrariesAreOpen) {
    auto lua = load(R"(
        function probe(name) return tostring(load("return " .. name)()) end
        function binary() local f, message = load(string.dump(function() return 1 end))
            return tostring(f) .. ' ' .. message end
    )");
    ASSERT_TRUE(lua);
    // The probe compiles "return <name>" inside the sandbox, where a missing global reads as nil.
    // The last two entries use "and" so that a missing library gives nil; indexing it directly
    // would raise an error, and the call would answer nothing instead of "nil".
    for (const char* absent : {"io", "os", "package", "debug", "require", "dofile", "loadfile",
                               "io and io.open", "os and os.execute"}) {
        EXPECT_EQ(lua->executeFunctionWithParameters("probe", {Value(absent)}), "nil") << absent;
    }
    for (const char* present : {"string.format", "table.concat", "math.floor", "utf8.char",
                                "coroutine.wrap", "pcall", "load", "tostring"}) {
        auto text = lua->executeFunctionWithParameters("probe", {Value(present)});
        ASSERT_TRUE(text) << present << ": " << lua->lastErrorMessage();
        // The text of a function goes on with an address that changes from run to run, so only its
        // beginning is compared.
        EXPECT_EQ(text->rfind("function", 0), 0u) << present;
    }
    // A script can still make compiled code with string.dump, so the load function it sees must
    // refuse such code too. It then returns nil and a message, which the script joins into one
    // text.
    auto binary = lua->executeFunctionWithParameters("binary", {});
    ASSERT_TRUE(binary);
    EXPECT_NE(binary->find("attempt to load a binary chunk"), std::string::npos) << *binary;
}

TEST(KSLUAScriptEvaluator, FinalizersAreRefused) {
    // Finalizers run with hooks off, where no limit could stop them.
    EXPECT_NE(loadError("setmetatable({}, {__gc = function() while true do end end})").find("__gc"),
              std::string::npos);
    // Metatables as such stay usable: the missing field x goes through __index while the script
    // loads.
    auto lua = load("t = setmetatable({}, {__index = function() return 1 end}) v = t.x");
    ASSERT_TRUE(lua);
    EXPECT_EQ(lua->stringOfVariableNamed("v"), "1");
}

TEST(KSLUAScriptEvaluator, EndlessScriptsStopAtTheInstructionLimit) {
    EXPECT_NE(loadError("while true do end").find("instruction limit"), std::string::npos);
    // Each function tries another way round the budget: catching the error and going on, spreading
    // the work over many short coroutines, or resuming one that is already dead. table.move is a
    // single call that would copy 2^50 elements inside the library, where counting Lua
    // instructions alone would notice nothing.
    auto lua = load(R"(
        function spin() while true do end end
        function caught() while true do pcall(function() while true do end end) end end
        function nested() while true do pcall(function() pcall(spin) end) end end
        function coroutines() while true do
            coroutine.wrap(function() for i = 1, 1000 do end end)() end end
        function resumed() local co = coroutine.create(spin)
            while true do coroutine.resume(co) end end
        function moved() return table.move({}, 1, 1 << 50, 1) end
        function ok() return "still working" end
    )");
    ASSERT_TRUE(lua);
    for (const char* function : {"spin", "caught", "nested", "coroutines", "resumed", "moved"}) {
        // Cleared so that the message of the previous function cannot satisfy the check below.
        lua->setLastErrorMessage("");
        EXPECT_EQ(lua->executeFunctionWithParameters(function, {}), std::nullopt) << function;
        EXPECT_NE(lua->lastErrorMessage().find("instruction limit"), std::string::npos)
            << function << ": " << lua->lastErrorMessage();
        // Each call gets a budget of its own.
        EXPECT_EQ(lua->executeFunctionWithParameters("ok", {}), "still working") << function;
    }
}

TEST(KSLUAScriptEvaluator, TheDefaultLimitLeavesRoomForRealScripts) {
    std::string message;
    // No limit is passed, so the default applies. With 100,000 rounds of three digits each, the
    // loop takes millions of instructions, far more than kTestLimit allows.
    auto lua = KSLUAScriptEvaluator::initWithScriptErrorMessage(
        "function quadkey(z, x, y) local s = {} for n = 1, 100000 do s = {} "
        "for i = z, 1, -1 do local d = 0 local m = 1 << (i - 1) "
        "if x & m ~= 0 then d = d + 1 end if y & m ~= 0 then d = d + 2 end "
        "s[#s + 1] = d end end return table.concat(s) end",
        &message);
    ASSERT_TRUE(lua) << message;
    // For x = 3 (binary 011) and y = 5 (binary 101), each digit is the x bit plus twice the y bit,
    // from the highest bit down: 0 + 2, 1 + 0, 1 + 2, which gives "213".
    EXPECT_EQ(lua->executeFunctionWithParameters(
                  "quadkey", {Value(int32_t(3)), Value(int32_t(3)), Value(int32_t(5))}),
              "213");
}

TEST(KSLUAScriptEvaluator, MemoryIsCapped) {
    // The instruction limit is set high so that memory runs out first. "huge" asks for 1 GiB in
    // one piece, while "grow" gets there in steps of 1 MiB that all stay referenced, so collecting
    // cannot help.
    auto lua = load(R"(
        function huge() return #string.rep("x", 1 << 30) end
        function grow() local t = {} while true do t[#t + 1] = string.rep("y", 1 << 20) end end
        function empty() return #string.rep("", 1 << 50) end
        function ok() return "still working" end
    )",
                    1'000'000'000, 120); // filling the cap takes seconds under the sanitizers
    ASSERT_TRUE(lua);
    for (const char* function : {"huge", "grow"}) {
        EXPECT_EQ(lua->executeFunctionWithParameters(function, {}), std::nullopt) << function;
        EXPECT_EQ(lua->lastErrorMessage(), "not enough memory") << function;
        EXPECT_EQ(lua->executeFunctionWithParameters("ok", {}), "still working");
    }
    // The result is empty however often it is repeated, so this must neither be refused for its
    // size nor step through 2^50 repeats.
    EXPECT_EQ(lua->executeFunctionWithParameters("empty", {}), "0");
}

TEST(KSLUAScriptEvaluator, MetamethodsOfTheGlobalsRunProtected) {
    // With this metatable, reading any missing global runs script code that may raise an error or
    // never end. The plain lookups below therefore need the same protection as a function call,
    // and answer as if the variable were not there.
    auto lua = load(R"(
        setmetatable(_G, {__index = function(t, k)
            if k == "loop" then while true do end end
            error("no global " .. k) end})
    )");
    ASSERT_TRUE(lua);
    EXPECT_EQ(lua->stringOfVariableNamed("anything"), std::nullopt);
    EXPECT_EQ(lua->numberOfVariableNamed("loop"), std::nullopt);
    EXPECT_FALSE(lua->booleanOfVariableNamed("anything"));
    EXPECT_FALSE(lua->isFunctionExistsWithName("loop"));
    // Here the error from the metamethod is reported in place of the usual "not found" text.
    EXPECT_EQ(lua->executeFunctionWithParameters("anything", {}), std::nullopt);
    EXPECT_NE(lua->lastErrorMessage().find("no global anything"), std::string::npos);
}

TEST(KSLUAScriptEvaluator, CallsFromManyThreadsAreSerialised) {
    auto lua = load("count = 0 function getTileUrl(z, x, y) count = count + 1 "
                    "return string.format('%d/%d/%d', z, x, y) end");
    ASSERT_TRUE(lua);
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // Thread and round number are part of the arguments, so an answer that belongs to
                // another thread's call shows up as a wrong text.
                auto url = lua->executeFunctionWithParameters(
                    "getTileUrl", {Value(int32_t(t)), Value(int32_t(i)), Value(int32_t(1))});
                if (url != std::to_string(t) + "/" + std::to_string(i) + "/1")
                    ++wrong;
                // Reads a variable between the calls of other threads; only the overlap matters,
                // so the value is ignored.
                lua->stringOfVariableNamed("count");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The script's increment reads and then writes the global, so two overlapping calls could lose
    // one. All 8 * 200 = 1600 have to be there.
    EXPECT_EQ(lua->numberOfVariableNamed("count")->doubleValue(), kThreads * kCalls);
}

} // namespace

// A tile script writes its numbers with "." while the process locale writes
// decimal commas (the desktop toolkit takes the user's locale).
TEST(KSLUAScriptEvaluator, NumbersInTextsKeepThePointUnderADecimalCommaLocale) {
    // The locale belongs to the whole process. The destructor puts "C" back even when an ASSERT
    // leaves the test early, so later tests do not see decimal commas.
    struct NumericLocale {
        ~NumericLocale() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        << "the de_DE.UTF-8 locale is missing (Debian's locales-all)";
    // Loaded after the locale change, so that reading the literal 0.5 is tested as well as writing
    // numbers.
    auto lua = load(R"(
        scale = 0.5
        function getTileUrl(z, x, y)
            return string.format("%.2f", z / 4) .. "/" .. tostring(x / 2) .. "/" .. (y + scale)
        end
    )");
    ASSERT_TRUE(lua);
    // Three ways of writing a number are covered: string.format with 3 / 4, tostring with 5 / 2,
    // and concatenation with 7 + 0.5.
    EXPECT_EQ(lua->executeFunctionWithParameters(
                  "getTileUrl", {Value(int32_t(3)), Value(int32_t(5)), Value(int32_t(7))}),
              "0.75/2.5/7.5");
    EXPECT_EQ(lua->stringOfVariableNamed("scale"), "0.5");
}
