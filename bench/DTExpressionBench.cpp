// One condition, compiled once, evaluated for a million variable sets:
//   [a] * 2 + [b] > 10 && [name].beginswith('A')
// against the same condition as a precompiled Lua 5.4 function called
// through the C API with the same three values:
//   function (a, b, name) return a * 2 + b > 10 and name:sub(1, 1) == 'A' end
// Both sides bind the row's values (our side into its variables dictionary,
// Lua onto its stack) and evaluate. Goal: within 2x of Lua.
//
// The sides run interleaved, round by round, and the ratio printed at the end
// is that of the medians over the rounds (5 unless TERVIO_BENCH_ROUNDS says
// otherwise).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "BenchRatioReporter.h"

#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"

namespace {

constexpr size_t kCount = 1'000'000;
constexpr const char* kCondition = "[a] * 2 + [b] > 10 && [name].beginswith('A')";
constexpr const char* kLuaCondition =
    "return function (a, b, name) return a * 2 + b > 10 and name:sub(1, 1) == 'A' end";

struct Row {
    double a;
    double b;
    std::string name;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> made = [] {
        static const char* names[] = {"Alder",        "Birch", "Aspen",         "Cedar",
                                      "Acacia grove", "Beech", "Apple orchard", "Maple"};
        std::mt19937_64 random(11);
        std::vector<Row> v;
        v.reserve(kCount);
        for (size_t i = 0; i < kCount; ++i) {
            double a = double(random() % 1000) / 100.0;
            double b = double(random() % 1000) / 100.0 - 2;
            v.push_back(Row{a, b, names[random() % 8]});
        }
        return v;
    }();
    return made;
}

// ---- Our side: one variables dictionary whose three entries are rebound
// for every row.

struct ExpressionSide {
    std::shared_ptr<DTExpression> expression;
    DTExpressionVariables variables;
    DTValue* a = nullptr;
    DTValue* b = nullptr;
    DTValue* name = nullptr;

    ExpressionSide()
        : expression(DTExpression::expressionWithStringGramma(
              kCondition, DTExpressionComplexConditionGramma::sharedGramma())) {
        a = &variables["a"];
        b = &variables["b"];
        name = &variables["name"];
    }

    size_t round() {
        size_t matched = 0;
        for (const Row& row : rows()) {
            *a = DTValue::doubleValueOf(row.a);
            *b = DTValue::doubleValueOf(row.b);
            *name = DTValue::stringValueOf(row.name);
            matched += expression->evaluateBooleanWithVariables(variables) ? 1 : 0;
        }
        return matched;
    }
};

// ---- Lua: the function compiled once and kept in the registry.

struct LuaSide {
    lua_State* L = luaL_newstate();
    int function = LUA_NOREF;

    LuaSide() {
        luaL_openlibs(L);
        if (luaL_loadstring(L, kLuaCondition) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            std::fprintf(stderr, "Lua: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        function = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~LuaSide() { lua_close(L); }

    size_t round() {
        size_t matched = 0;
        for (const Row& row : rows()) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            lua_pushnumber(L, row.a);
            lua_pushnumber(L, row.b);
            lua_pushlstring(L, row.name.data(), row.name.size());
            if (lua_pcall(L, 3, 1, 0) != LUA_OK) {
                std::fprintf(stderr, "Lua: %s\n", lua_tostring(L, -1));
                std::abort();
            }
            matched += lua_toboolean(L, -1) ? 1 : 0;
            lua_pop(L, 1);
        }
        return matched;
    }
};

ExpressionSide* expressionSide;
LuaSide* luaSide;

void expressions(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(expressionSide->round());
}

void lua(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(luaSide->round());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    rows();
    expressionSide = new ExpressionSide;
    luaSide = new LuaSide;
    if (KSError error = expressionSide->expression->lastCompileError()) {
        std::fprintf(stderr, "%s\n", error.localizedDescription().c_str());
        return 1;
    }
    size_t ours = expressionSide->round();
    size_t theirs = luaSide->round();
    if (ours != theirs) {
        std::fprintf(stderr, "the sides disagree: %zu and %zu rows match\n", ours, theirs);
        return 1;
    }
    RegisterInterleavedRounds(
        {{"Lua 5.4", lua}, {"DTExpression", expressions}}, rounds,
        [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->MinTime(0.5); });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto medians = BenchMediansByName(reporter);
    double luaTime = medians["Lua 5.4"], ourTime = medians["DTExpression"];
    if (luaTime > 0 && ourTime > 0) {
        std::printf("\n%zu variable sets evaluated (%zu match), medians of %d rounds\n", kCount,
                    ours, rounds);
        std::printf("  Lua 5.4       %8.3f ms\n  DTExpression  %8.3f ms\n  ratio         %8.2fx "
                    "(goal: within 2x)\n",
                    luaTime, ourTime, ourTime / luaTime);
    }
    delete luaSide;
    benchmark::Shutdown();
    return 0;
}
