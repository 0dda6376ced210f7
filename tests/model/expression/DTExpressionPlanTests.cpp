// The direct evaluation of the built-in grammars against the ordinary walk
// of the RPN list: a subclass of a grammar that changes nothing gets no
// plan, so the same text compiled with both must answer the same values,
// tokens and errors for every kind of variable.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/expression/DTExpressionPlan.h"

namespace {

// The built-in grammars as subclasses: the same vocabulary and results,
// always evaluated by the walk.
struct WalkedMath : DTExpressionSimpleMathGramma {};
struct WalkedString : DTExpressionSimpleStringGramma {};
struct WalkedCondition : DTExpressionComplexConditionGramma {};

// Two grammars with the same rules, of which only direct can get a plan. The name labels failures,
// since one text is run under several pairs.
struct GrammaPair {
    const char* name;
    std::shared_ptr<const DTExpressionGramma> direct;
    std::shared_ptr<const DTExpressionGramma> walked;
};

// The order matters: the random test takes the condition grammars by position, lenient at index 2
// and strict at 3. A new pair belongs at the end, or that index has to change too.
std::vector<GrammaPair> grammaPairs() {
    // Strictness belongs to the instance, so both halves of the strict pair are set by hand, and
    // neither is the shared object, which serves the lenient pair.
    auto strict = std::make_shared<DTExpressionComplexConditionGramma>();
    strict->setStrictMode(true);
    auto walkedStrict = std::make_shared<WalkedCondition>();
    walkedStrict->setStrictMode(true);
    return {
        {"math", DTExpressionSimpleMathGramma::sharedGramma(), std::make_shared<WalkedMath>()},
        {"string", DTExpressionSimpleStringGramma::sharedGramma(),
         std::make_shared<WalkedString>()},
        {"condition", DTExpressionComplexConditionGramma::sharedGramma(),
         std::make_shared<WalkedCondition>()},
        {"strict condition", strict, walkedStrict},
    };
}

// Variables of every raw type and intent the engine reads, a text that is
// not UTF-8 and texts enough to pass the frame's inline places.
DTExpressionVariables mixedVariables() {
    DTExpressionVariables v;
    v["a"] = DTValue::doubleValueOf(4.5);
    v["b"] = DTValue::int32ValueOf(-3);
    v["name"] = DTValue::stringValueOf("Alder");
    v["long"] = DTValue::stringValueOf("Apple orchard by the river");
    v["n"] = DTValue::numberStringValueOf("42");
    // Not an integer although the value's type says so; both ways of evaluating have to read it
    // alike.
    v["i"] = DTValue::integerStringValueOf("x7");
    v["yes"] = DTValue::booleanStringValueOf("yes");
    v["flag"] = DTValue::booleanValueOf(true);
    v["when"] = DTValue::datetimeValueOf(86400.0);
    v["day"] = DTValue::dateValueFromFormattedString("2021-07-04");
    v["u8"] = DTValue::uint8ValueOf(200);
    v["f"] = DTValue::floatValueOf(0.5f);
    v["blob"] = DTValue::blobValueOf(platform::Bytes{1, 2});
    v["null"] = DTValue();
    // The length is given because the two bytes are raw data. Neither 0xFF nor 0xFE can occur in
    // UTF-8.
    v["bad"] = DTValue::stringValueOf(std::string_view("\xff\xfe", 2));
    v["empty"] = DTValue::stringValueOf("");
    // "ab" begins with "a", "cd" ends with "d" and "xyz" contains "y", so every test in the long
    // && chain of kTexts is true and no early false can hide the later ones. That chain reads
    // eight text variables, counting [name] and [long].
    v["t1"] = DTValue::stringValueOf("ab");
    v["t2"] = DTValue::stringValueOf("a");
    v["t3"] = DTValue::stringValueOf("cd");
    v["t4"] = DTValue::stringValueOf("d");
    v["t5"] = DTValue::stringValueOf("xyz");
    v["t6"] = DTValue::stringValueOf("y");
    return v; // more than the entries that are walked instead of hashed
}

// The same names with other kinds of values, in a dictionary small enough
// to be walked.
DTExpressionVariables swappedVariables() {
    // Six entries against 22 in the mixed set. Names left out, such as [n] or [long], become
    // missing variables here, so the same texts also meet absent operands.
    DTExpressionVariables v;
    v["a"] = DTValue::stringValueOf("12");
    v["b"] = DTValue::booleanValueOf(false);
    v["name"] = DTValue::int64ValueOf(7);
    v["flag"] = DTValue::stringValueOf("Alder");
    v["when"] = DTValue::stringValueOf("later");
    v["t1"] = DTValue::doubleValueOf(1);
    return v;
}

// Each text runs under every pair and dictionary, including those a grammar refuses, since
// refusals must agree too. The deeply nested sum makes operands pile up: "1+(1+(1+[a]))" is 1 1 1
// [a] + + + in RPN, which holds four values before the first addition. At the end, "1 +", "-" and
// "(1 + 2" compile and fail only when evaluated, while "1 2" already fails to compile.
const char* const kTexts[] = {
    "[a] * 2 + [b] > 10 && [name].beginswith('A')",
    "[a] - [b] / 4 ^ 2",
    "-[a] + +[b] - -[when]",
    "[a] >= [b] || ![flag]",
    "[a] < [b] && [a] <= 4.5",
    "[a] == [b]",
    "[a] != [n]",
    "[n] * 2 + [i]",
    "[n] > 3",
    "[yes] && [flag]",
    "[name] == 'Alder'",
    "[name] != ''",
    "[missing] == ''",
    "[missing] + 1",
    "[:PI] * 2",
    "[:E] > [:X]",
    "[when] > 0",
    "[when] + 1",
    "[day] < [when]",
    "[when] == [when]",
    "[flag] == [yes]",
    "[flag] && [name]",
    "[flag] > 1",
    "[name].endswith('er')",
    "[name].contains('')",
    "[long].contains('orchard')",
    "[name].matches('^A.d')",
    "[name].likes('A?r')",
    "[name].isin('Birch', 'Alder')",
    "[name].isin(1, 'Alder')",
    "[name].isin('Alder', 1)",
    "[empty].isin(1)",
    "[n].isin('42')",
    "[a].beginswith('4')",
    "[when].endswith('Z')",
    "[name] + 1",
    "[name] + [long]",
    "[name] * 2",
    "[a] / 0",
    "0 / 0 == 0 / 0",
    "[u8] + [f] + [b]",
    "[blob] == ''",
    "[null] + 1",
    "[bad].beginswith('x')",
    "[bad] == ''",
    "[t1].beginswith([t2]) && [t3].endswith([t4]) && [t5].contains([t6]) && [name] != [long]",
    "'abc'",
    "12",
    "[name]",
    "[a]",
    "[flag]",
    "[when]",
    "[a] > 1 // a comment",
    "(([a] + 1) * ([b] - 1))",
    ("1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+"
     "(1+(1+(1+(1+[a]))))))))))))))))))))))))))))))))"),
    "if([flag], [a], [b]) + 1",
    "upper([name]) == 'ALDER'",
    "1 +",
    "-",
    "(1 + 2",
    "1 2",
};

// Two empty errors agree. Otherwise both must be set and match in domain, code, message and the
// range of the text they point at. The ASSERT leaves only this helper, so the caller goes on with
// its other comparisons.
void expectSameError(const KSError& direct, const KSError& walked, const std::string& where) {
    ASSERT_EQ(bool(direct), bool(walked)) << where;
    if (!direct)
        return;
    EXPECT_EQ(direct.domain(), walked.domain()) << where;
    EXPECT_EQ(direct.code(), walked.code()) << where;
    EXPECT_EQ(direct.localizedDescription(), walked.localizedDescription()) << where;
    EXPECT_EQ(DTExpression::errorRange(direct), DTExpression::errorRange(walked)) << where;
}

// NaN differs from itself, so a plain comparison would fail on texts like "0 / 0". Equal
// infinities pass, and so do 0 and -0, whose sign is not compared.
bool sameNumber(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

void expectSameTokens(const std::optional<DTExpressionComp>& direct,
                      const std::optional<DTExpressionComp>& walked, const std::string& where) {
    // Both or neither must be present; the check also guards the dereferences below.
    ASSERT_EQ(bool(direct), bool(walked)) << where;
    if (!direct)
        return;
    EXPECT_EQ(direct->type(), walked->type()) << where;
    EXPECT_EQ(direct->description(), walked->description()) << where;
    EXPECT_EQ(direct->stringValue(), walked->stringValue()) << where;
    // The result token also has to carry the same place in the source text and the same scan
    // order, so a direct evaluation that gets only the value right still fails.
    EXPECT_EQ(direct->startCharIndex(), walked->startCharIndex()) << where;
    EXPECT_EQ(direct->endCharIndex(), walked->endCharIndex()) << where;
    EXPECT_EQ(direct->scanOrder(), walked->scanOrder()) << where;
}

// Every way of evaluating, in the same order on both (structural faults
// found by one evaluation are kept as the compile error for the next).
void expectSameEvaluations(const DTExpression& direct, const DTExpression& walked,
                           const DTExpressionVariables& variables, const std::string& where) {
    // Both errors are reused from call to call. As the two sides run the same sequence, a call
    // that clears or keeps an old error on one side only shows up as a difference.
    KSError directError, walkedError;
    expectSameTokens(direct.evaluateRPNWithVariablesEvaluateError(variables, &directError),
                     walked.evaluateRPNWithVariablesEvaluateError(variables, &walkedError),
                     where + " (tokens)");
    expectSameError(directError, walkedError, where + " (tokens)");
    // The same evaluation without a place for the error must still give the same token.
    expectSameTokens(direct.evaluateRPNWithVariablesEvaluateError(variables, nullptr),
                     walked.evaluateRPNWithVariablesEvaluateError(variables, nullptr),
                     where + " (tokens, no error)");

    EXPECT_EQ(direct.evaluateBooleanWithVariables(variables, &directError),
              walked.evaluateBooleanWithVariables(variables, &walkedError))
        << where;
    expectSameError(directError, walkedError, where + " (boolean)");

    // Compared through sameNumber because NaN is a legitimate answer here.
    EXPECT_PRED2(sameNumber, direct.evaluateNumberWithVariables(variables, &directError),
                 walked.evaluateNumberWithVariables(variables, &walkedError))
        << where;
    expectSameError(directError, walkedError, where + " (number)");

    EXPECT_EQ(direct.evaluateTextWithVariables(variables, &directError),
              walked.evaluateTextWithVariables(variables, &walkedError))
        << where;
    expectSameError(directError, walkedError, where + " (text)");
    EXPECT_EQ(direct.evaluateTextWithVariables(variables),
              walked.evaluateTextWithVariables(variables))
        << where;

    // Compared again at the end: a text such as "(1 + 2" has no compile error until an evaluation
    // finds the missing brace, and both sides must then have recorded the same one.
    expectSameError(direct.lastCompileError(), walked.lastCompileError(), where + " (compile)");
}

TEST(DTExpressionPlan, AnswersWhatTheGrammarsAnswer) {
    // The third dictionary is empty, so every named variable is missing.
    const DTExpressionVariables dictionaries[] = {mixedVariables(), swappedVariables(), {}};
    for (const auto& pair : grammaPairs()) {
        for (const char* text : kTexts) {
            for (size_t d = 0; d < std::size(dictionaries); ++d) {
                // Compiled anew for each dictionary, because a structural fault recorded by one
                // evaluation would stay in the expression and colour the next run.
                auto direct = DTExpression::expressionWithStringGramma(text, pair.direct);
                auto walked = DTExpression::expressionWithStringGramma(text, pair.walked);
                ASSERT_TRUE(direct && walked);
                std::string where =
                    std::string(pair.name) + ", variables " + std::to_string(d) + ": " + text;
                // Taken before any evaluation, so this compares what compiling alone found.
                expectSameError(direct->lastCompileError(), walked->lastCompileError(),
                                where + " (compiled)");
                expectSameEvaluations(*direct, *walked, dictionaries[d], where);
            }
        }
    }
}

// Random conditions over every kind of operand, operator and text test.
std::string randomExpression(std::mt19937& random, int depth) {
    // Some operands have the wrong kind for most operators, and [bad] is not UTF-8, so many texts
    // end in an error; the errors have to agree as well.
    static const char* const operands[] = {
        "[a]",  "[b]",     "[name]", "[n]", "[flag]", "[when]", "[missing]", "[bad]",
        "[t1]", "[empty]", "'A'",    "''",  "'12'",   "2",      "0",         "10.5"};
    static const char* const binary[] = {"+", "-",  "*", "/",  "^",  "&&", "||",
                                         ">", ">=", "<", "<=", "==", "!="};
    static const char* const unary[] = {"-", "+", "!"};
    static const char* const member[] = {"beginswith", "endswith", "contains",
                                         "likes",      "matches",  "isin"};
    auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };
    // Depth 0 forces an operand, which ends the recursion; above that, one draw in four stops
    // early. From depth 3 a text has at most 2 * 2 * 2 = 8 operands.
    if (depth == 0 || random() % 4 == 0)
        return pick(operands);
    // A sign or "!" and a text test each get one draw in four; the default takes the other two, so
    // half of the compound texts are binary.
    switch (random() % 4) {
    case 0:
        // No parentheses here, so signs can pile up as in "--[a]" and precedence is exercised, as
        // in "(-[a] ^ 2)".
        return pick(unary) + randomExpression(random, depth - 1);
    case 1:
        // The parentheses let any expression be the receiver, as in "(2 > 0).isin('A')".
        return "(" + randomExpression(random, depth - 1) + ")." + pick(member) + "(" +
               randomExpression(random, depth - 1) + ")";
    default:
        return "(" + randomExpression(random, depth - 1) + " " + pick(binary) + " " +
               randomExpression(random, depth - 1) + ")";
    }
}

TEST(DTExpressionPlan, RandomConditionsAgree) {
    const DTExpressionVariables dictionaries[] = {mixedVariables(), swappedVariables()};
    auto pairs = grammaPairs();
    // The fixed seed makes repeated runs of one build draw the same texts; a failure also prints
    // its text.
    std::mt19937 random(7);
    for (int i = 0; i < 1500; ++i) {
        std::string text = randomExpression(random, 3);
        const auto& pair = pairs[2 + size_t(i % 2)]; // the condition grammar, strict or not
        auto direct = DTExpression::expressionWithStringGramma(text, pair.direct);
        auto walked = DTExpression::expressionWithStringGramma(text, pair.walked);
        ASSERT_TRUE(direct && walked);
        // The generator builds only well-formed texts, so a compile error here means that the
        // generator or the compiler has changed.
        ASSERT_FALSE(direct->lastCompileError()) << text;
        // The grammar changes with every i and the dictionary with every second one, so i = 0 to 3
        // covers all four combinations and 1500 rounds give each 375 texts.
        const auto& variables = dictionaries[size_t(i / 2) % 2];
        expectSameEvaluations(*direct, *walked, variables, std::string(pair.name) + ": " + text);
    }
}

// The plan covers the everyday shapes of conditions and leaves the rest,
// and every grammar it does not know, to the walk.
TEST(DTExpressionPlan, CoversTheCommonConditions) {
    // True only if the text compiles to an RPN list and planOf accepts that list. A false answer
    // does not say which step failed.
    auto planned = [](const char* text, std::shared_ptr<const DTExpressionGramma> gramma) {
        auto expression = DTExpression::expressionWithStringGramma(text, gramma);
        return expression && expression->RPNComponents() &&
               DTExpressionPlan::planOf(*expression->RPNComponents(), *gramma) != nullptr;
    };
    auto condition = DTExpressionComplexConditionGramma::sharedGramma();
    EXPECT_TRUE(planned("[a] * 2 + [b] > 10 && [name].beginswith('A')", condition));
    EXPECT_TRUE(planned("![a].isin('x', 'y') || [b] != 'z' // note", condition));
    EXPECT_TRUE(planned("-[a] ^ 2 / [b]", DTExpressionSimpleMathGramma::sharedGramma()));
    // The other two tests rest on this line: if the subclass got a plan, they would compare the
    // plan with itself and prove nothing.
    EXPECT_FALSE(planned("[a] * 2 > 1", std::make_shared<WalkedCondition>()));
    // Three shapes left to the walk: a function call, a text test without its argument and an
    // operator short of an operand.
    EXPECT_FALSE(planned("if([a], 1, 2)", condition));
    EXPECT_FALSE(planned("[a].beginswith()", condition));
    EXPECT_FALSE(planned("1 +", condition));
}

} // namespace
