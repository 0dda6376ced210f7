// Lua's pattern functions in the sandbox: they answer what the Lua library
// answers (compared with the lua5.4 interpreter), and the time limit holds
// inside them: backtracking patterns on long texts end as errors, also when
// caught, nested in gsub replacements or kept in gmatch iterators.

#include "model/script/KSLUAScriptEvaluator.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Sanitizers.h"
#include "support/TestHome.h"

using platform::Value;

namespace {

constexpr double kGuardTimeLimit = 0.25; // seconds
// Room for a loaded machine beyond the limit; the hostile calls would run
// for hours without it.
constexpr double kGuardSlack = 1.5;

std::shared_ptr<KSLUAScriptEvaluator> guardedLua(const std::string& script,
                                                 double timeLimit = kGuardTimeLimit) {
    std::string message;
    auto evaluator = KSLUAScriptEvaluator::initWithScriptErrorMessage(
        script, &message, KSLUASandbox::kDefaultInstructionLimit, timeLimit);
    EXPECT_TRUE(evaluator) << message;
    return evaluator;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same script answers the same through the sandbox and through the
// lua5.4 interpreter: run() gives one line per case.
const char* kPatternCases = R"LUA(
local function show(...)
  local t = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    t[#t + 1] = type(v) == 'string' and string.format('%q', v) or tostring(v)
  end
  return '(' .. table.concat(t, ',') .. ')'
end
local function try(f)
  local r = table.pack(pcall(f))
  if not r[1] then return 'error: ' .. tostring(r[2]) end
  return show(table.unpack(r, 2, r.n))
end
local function all(s, p, init)
  local t = {}
  for a, b in string.gmatch(s, p, init) do t[#t + 1] = show(a, b) end
  return table.concat(t, ' ')
end
local s = 'hello world from lua'
local cases = {
  function() return s:find('o w') end,
  function() return s:find('l+') end,
  function() return s:find('(l)(l)') end,
  function() return s:find('()ll()') end,
  function() return s:find('o', 6) end,
  function() return s:find('o', -5) end,
  function() return s:find('o', -100) end,
  function() return s:find('o', 100) end,
  function() return s:find('', #s + 1) end,
  function() return s:find('', #s + 2) end,
  function() return ('a.b'):find('.', 1, true) end,
  function() return ('a+b'):find('+', 1, true) end,
  function() return s:find('x') end,
  function() return ('ab12cd345'):find('%d+', 5) end,
  function() return s:find('^hello') end,
  function() return s:find('^world') end,
  function() return ('key = value'):match('(%w+)%s*=%s*(%w+)') end,
  function() return ('x [[a]] y'):match('%b[]') end,
  function() return ('THE (quick) fox'):match('%f[%a]%a+', 5) end,
  function() return ('aaa'):match('a-') end,
  function() return ('hello'):match('(l)%1') end,
  function() return ('hello'):match('()') end,
  function() return ('hello'):match('.-(l+)(.*)$') end,
  function() return string.match(12345, 3) end,
  function() return all('a=1, b=2, c=3', '(%w+)=(%w+)') end,
  function() return all('ab cd', '%a*') end,
  function() return all('ab cd ef', '%a+', 4) end,
  function() return all('^a^a', '^a') end,
  function() return all('abc', '()') end,
  function() return s:gsub('o', '0') end,
  function() return s:gsub('o', '0', 1) end,
  function() return s:gsub('o', '0', -1) end,
  function() return s:gsub('(%w+)', '<%1>') end,
  function() return s:gsub('%w+', '%0 %0') end,
  function() return ('abc'):gsub('', '-') end,
  function() return ('abc'):gsub('x*', '-') end,
  function() return ('abc'):gsub('%w', '%%') end,
  function() return s:gsub('^h', 'H') end,
  function() return s:gsub('(%w+)', {hello = 'HI', lua = false, from = 7}) end,
  function() return s:gsub('%w+', function(w) return w:upper() end) end,
  function() return s:gsub('%w+', function() return false end) end,
  function() return s:gsub('%w+', function() return 12 end, 2) end,
  function() return s:gsub('%w+', function() return 1.5 end) end,
  function() return s:gsub('(%w)(%w*)', function(a, b) return b .. a end) end,
  function() return s:gsub('()o', function(p) return '[' .. p .. ']' end) end,
  function() return s:gsub('%w+', function(w)
    return (w:gsub('.', function(c) return c:byte() % 10 end)) end) end,
  function() return string.gsub(12345, 3, 9) end,
  function() return s:gsub('%w+', function() return {} end) end,
  function() return s:gsub('o', '%2') end,
  function() return s:gsub('o', '%') end,
  function() return s:gsub('o', true) end,
  function() return s:find('[a') end,
  function() return s:match('%') end,
  function() return s:find('(()') end,
  function() return s:find('%f') end,
  function() return s:find() end,
  function() return string.find(s, {}) end,
  function() return s:find('o', 'x') end,
  function() return string.rep('a', 300):find(string.rep('a?', 300)) end,
  function() return ('x'):rep(100000):gsub('x', 'yz'):len() end,
  function() local n = 0 for w in ('w '):rep(20000):gmatch('%a') do n = n + 1 end return n end,
}
function run()
  local lines = {}
  for i, case in ipairs(cases) do lines[#lines + 1] = i .. ' ' .. try(case) end
  return table.concat(lines, '\n')
end
)LUA";

} // namespace

TEST(KSLUAPatternGuard, AnswersWhatTheLuaLibraryAnswers) {
    auto lua = guardedLua(kPatternCases, 30);
    ASSERT_TRUE(lua);
    std::optional<std::string> ours = lua->executeFunctionWithParameters("run", {});
    ASSERT_TRUE(ours) << lua->lastErrorMessage();

    // The interpreter loads the cases under the same chunk name (the script
    // text), so the places in error messages read the same.
    std::string home = tervio::test::testHome();
    std::ofstream(home + "/pattern-cases.lua") << kPatternCases;
    std::ofstream(home + "/pattern-runner.lua")
        << "local text = io.open(arg[1]):read('a')\nassert(load(text, text))()\nio.write(run())\n";
    tervio::test::CommandResult reference = tervio::test::runCommand(
        "lua5.4 " + home + "/pattern-runner.lua " + home + "/pattern-cases.lua");
    ASSERT_EQ(reference.status, 0) << reference.output;
    EXPECT_EQ(*ours, reference.output);
    // The cases did run: a few answers spelled out.
    EXPECT_NE(ours->find("\n2 (3,4)\n"), std::string::npos) << *ours;
    EXPECT_NE(ours->find("invalid replacement value (a table)"), std::string::npos);
    EXPECT_NE(ours->find("pattern too complex"), std::string::npos);
}

TEST(KSLUAPatternGuard, BacktrackingPatternsEndAtTheTimeLimit) {
#if TERVIO_TEST_UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "the thread checker holds the deadline signal back while Lua matches";
#endif
    auto lua = guardedLua(R"(
        long = string.rep('a', 20000)
        function find() return string.find(long, 'a-a-a-b') end
        function match() return long:match('.-.-.-b') end
        function gmatch() for w in long:gmatch('a*a*a*c') do end return 'done' end
        function gsub() return (long:gsub('a-a-a-d', 'x')) end
        function gsubCalling() return (long:gsub('a', function()
            return string.find(long, 'a-a-a-b') end)) end
        function plain() return string.rep('a', 400000):find(
            string.rep('a', 200000) .. 'b', 1, true) end
        function caught() local ok = pcall(string.find, long, 'a-a-a-b')
            return 'went on: ' .. tostring(ok) end
        function caughtInLoop() for i = 1, 5 do pcall(string.match, long, '.-.-.-b') end
            return 'went on' end
        function ok() return string.format('%d/%s', 3, ('a,b'):match('(%a),(%a)')) end
    )");
    ASSERT_TRUE(lua);
    for (const char* function :
         {"find", "match", "gmatch", "gsub", "gsubCalling", "plain", "caught", "caughtInLoop"}) {
        SCOPED_TRACE(function);
        lua->setLastErrorMessage("");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lua->executeFunctionWithParameters(function, {}), std::nullopt);
        double seconds = secondsSince(start);
        EXPECT_GE(seconds, kGuardTimeLimit * 0.9);
        EXPECT_LT(seconds, kGuardTimeLimit + kGuardSlack);
        EXPECT_NE(lua->lastErrorMessage().find("time limit"), std::string::npos)
            << lua->lastErrorMessage();
        // The next call has a time limit of its own, and matching still works.
        EXPECT_EQ(lua->executeFunctionWithParameters("ok", {}), "3/a");
    }
}

TEST(KSLUAPatternGuard, ReplacementErrorsAndLimitsReachTheCaller) {
    auto lua = guardedLua(R"(
        function failing() return ('abc'):gsub('%w', function(c)
            if c == 'b' then error('no ' .. c) end return c end) end
        function endless() return ('abc'):gsub('%w', function() while true do end end) end
        function yielding() return coroutine.wrap(function()
            return ('abc'):gsub('%w', function() coroutine.yield() end) end)() end
        function order() local seen = {}
            pcall(string.gsub, 'abcd', '%w', function(c)
                seen[#seen + 1] = c if c == 'b' then error('stop') end end)
            return table.concat(seen, ',') end
        function ok() return (('abc'):gsub('%w', string.upper)) end
    )",
                          30);
    ASSERT_TRUE(lua);
    struct Case {
        const char* function;
        const char* message;
    } cases[] = {
        {"failing", "no b"},
        {"endless", "instruction limit"},
        {"yielding", "attempt to yield across a C-call boundary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(lua->executeFunctionWithParameters(c.function, {}), std::nullopt);
        EXPECT_NE(lua->lastErrorMessage().find(c.message), std::string::npos)
            << lua->lastErrorMessage();
        EXPECT_EQ(lua->executeFunctionWithParameters("ok", {}), "ABC");
    }
    // Replacements run in order, and none after the one that failed.
    EXPECT_EQ(lua->executeFunctionWithParameters("order", {}), "a,b");
}

TEST(KSLUAPatternGuard, GmatchIteratorsLastAcrossCallsUntilTheLimitStopsThem) {
#if TERVIO_TEST_UNDER_THREAD_SANITIZER
    GTEST_SKIP() << "the thread checker holds the deadline signal back while Lua matches";
#endif
    auto lua = guardedLua(R"(
        words = ('one two three four'):gmatch('%a+')
        function nextWord()
            string.find('noise', 'o')  -- other matching meanwhile
            return words() end
        long = string.rep('a', 20000)
        slow = long:gmatch('a-a-a-b')
        function stepSlow() return slow() end
    )");
    ASSERT_TRUE(lua);
    EXPECT_EQ(lua->executeFunctionWithParameters("nextWord", {}), "one");
    EXPECT_EQ(lua->executeFunctionWithParameters("nextWord", {}), "two");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lua->executeFunctionWithParameters("stepSlow", {}), std::nullopt);
    EXPECT_LT(secondsSince(start), kGuardTimeLimit + kGuardSlack);
    EXPECT_NE(lua->lastErrorMessage().find("time limit"), std::string::npos);
    // The stopped iterator fails at once from now on; the other goes on.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(lua->executeFunctionWithParameters("stepSlow", {}), std::nullopt);
    EXPECT_LT(secondsSince(start), kGuardTimeLimit);
    EXPECT_NE(lua->lastErrorMessage().find("stopped by the time limit"), std::string::npos)
        << lua->lastErrorMessage();
    EXPECT_EQ(lua->executeFunctionWithParameters("nextWord", {}), "three");
}

TEST(KSLUAPatternGuard, CopiesForMatchingCountAgainstTheMemoryCap) {
    auto lua = guardedLua(R"(
        function doubled() local s = ('xxxxxxxx'):rep(3 << 20) return #s:gsub('x', 'yy') end
        function ok() return #('xxxxxxxx'):rep(1 << 17):gsub('x', 'y') end
    )",
                          30);
    ASSERT_TRUE(lua);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(lua->executeFunctionWithParameters("doubled", {}), std::nullopt);
        EXPECT_EQ(lua->lastErrorMessage(), "not enough memory");
        EXPECT_EQ(lua->executeFunctionWithParameters("ok", {}), "1048576");
    }
}

TEST(KSLUAPatternGuard, EveryThreadKeepsItsOwnDeadline) {
    // Hostile and harmless scripts at once on several threads: each hostile
    // call ends at its own limit, and the harmless ones are never cut off.
    // (The hostile search compares texts through the C library, where the
    // thread checker, too, lets the deadline signal through.)
    constexpr int kThreads = 6;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto lua = guardedLua("long = string.rep('a', 400000) "
                                  "function hostile() return long:find("
                                  "string.rep('a', 200000) .. 'b', 1, true) end "
                                  "function harmless(n) local c = 0 for i = 1, n do "
                                  "c = c + #(('k=v;'):rep(50):gsub('(%w)=(%w)', '%2=%1')) end "
                                  "return c end");
            if (!lua) {
                ++wrong;
                return;
            }
            for (int round = 0; round < 2; ++round) {
                if (t % 2 == 0) {
                    if (lua->executeFunctionWithParameters("hostile", {}) ||
                        lua->lastErrorMessage().find("time limit") == std::string::npos)
                        ++wrong;
                } else if (lua->executeFunctionWithParameters("harmless", {Value(int32_t(200))}) !=
                           "40000") {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LT(secondsSince(start), 2 * kGuardTimeLimit + kGuardSlack);
}

TEST(KSLUAPatternGuard, DeadlineSignalDoesNotOutliveTheRun) {
    // A quick run with patterns, then a blocking call past the run's deadline
    // on the same thread: no signal may cut the call short.
    constexpr double kLimit = 0.05;
    constexpr int kWaitMilliseconds = 250;
    int answer = -2, error = 0;
    std::thread([&] {
        auto lua =
            guardedLua("function f() return (('k=v'):gsub('(%w)=(%w)', '%2=%1')) end", kLimit);
        if (!lua || lua->executeFunctionWithParameters("f", {}) != "v=k")
            return;
        errno = 0;
        answer = ::poll(nullptr, 0, kWaitMilliseconds);
        error = errno;
    }).join();
    EXPECT_EQ(answer, 0) << "errno " << error;
}

TEST(KSLUAPatternGuard, DeadGmatchIteratorsDoNotFillTheMemoryCap) {
    // Each iterator matches in a state of its own, which the script's
    // collector frees with the iterator. Tens of thousands of iterators made
    // one after another hold more than the memory cap between them, while
    // the collector is far from its next cycle (much live data) or stopped.
    auto lua = guardedLua(R"(
        local function count()
            local n = 0
            for i = 1, 20000 do for w in ('a b'):gmatch('%a') do n = n + 1 end end
            return n
        end
        function withLiveData() live = string.rep('x', 24 << 20) local n = count() live = nil
            return n end
        function collectorStopped() collectgarbage('stop') local n = count()
            collectgarbage('restart') return n end
    )",
                          // Generous: the point is the memory cap, and 40,000
                          // iterators under the sanitizers on a loaded
                          // machine have taken over 30 s.
                          120);
    ASSERT_TRUE(lua);
    for (const char* function : {"withLiveData", "collectorStopped"}) {
        SCOPED_TRACE(function);
        EXPECT_EQ(lua->executeFunctionWithParameters(function, {}), "40000")
            << lua->lastErrorMessage();
    }
}
