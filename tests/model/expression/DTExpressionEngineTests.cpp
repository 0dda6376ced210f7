// The engine: compiled shapes, errors and their context texts, variables
// from typed values, typed results, the coloured copy and threads.
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/expression/DTExpressionScanner.h"

namespace {

// Gives null for an empty text. A text with a syntax error still gives an object, whose fault is
// read from lastCompileError().
std::shared_ptr<DTExpression> compile(const std::string& text) {
    return DTExpression::expressionWithStringGramma(
        text, DTExpressionComplexConditionGramma::sharedGramma());
}

// The RPN list as its tokens' descriptions, blank-separated.
std::string shape(const std::string& text) {
    auto expression = compile(text);
    std::string out;
    // value_or returns a vector by value, which the loop keeps alive; an expression without a list
    // therefore gives an empty string.
    for (const auto& comp : expression->RPNComponents().value_or(std::vector<DTExpressionComp>{}))
        out += (out.empty() ? "" : " ") + comp.description();
    return out;
}

TEST(DTExpressionEngine, CompilesIntoReversePolishOrder) {
    EXPECT_EQ(shape("[a] + [b] * [c]"), R"(["a":var] ["b":var] ["c":var] [*] [+])");
    // Powers group from the right, so b ^ c is applied first: 2 ^ 3 ^ 2 would be 2 ^ 9. The
    // subtraction below groups from the left.
    EXPECT_EQ(shape("[a] ^ [b] ^ [c]"), R"(["a":var] ["b":var] ["c":var] [^] [^])");
    EXPECT_EQ(shape("[a] - [b] - [c]"), R"(["a":var] ["b":var] [-] ["c":var] [-])");
    EXPECT_EQ(shape("max([a], [b])"), R"(["a":var] ["b":var] [max:func(2p)])");
    // The value before the dot becomes the first operand, so one written argument counts as two
    // parameters.
    EXPECT_EQ(shape("[x].isin([y])"), R"(["x":var] ["y":var] [isin:func(2p)])");
    EXPECT_EQ(shape("now()"), "[now:func(0p)]");
    // The minus comes before the call in the list, so it applies to [a] and not to the result of
    // contains.
    EXPECT_EQ(shape("-[a].contains('b')"), R"(["a":var] [-] ["b":str] [contains:func(2p)])");
    // A comment stays in the list as a token. It precedes [+] because the operator is held back
    // until its right operand has been placed.
    EXPECT_EQ(shape("1 + 2 // three"), "[1.000000:num] [2.000000:num] [// three:cmt] [+]");
}

TEST(DTExpressionEngine, ScansNumbersStringsAndVariablesByTheirRules) {
    // An exponent mark without digits after it is dropped, with or without a sign, and the number
    // before it stands.
    EXPECT_EQ(shape("2e"), "[2.000000:num]");
    EXPECT_EQ(shape("2e+"), "[2.000000:num]");
    EXPECT_EQ(shape(".5"), "[0.500000:num]");
    EXPECT_EQ(shape("[a b] + []"), R"(["a b":var] ["":var] [+])");
    EXPECT_EQ(compile("1.2.3")->lastCompileError().code(), 5);
    EXPECT_EQ(shape("1e99999999999999999999"), "[inf:num]");
    // Raw literals let the backslashes reach the scanner. A code point above 10FFFF yields
    // nothing, so only the x after it remains, while an unknown escape such as \q keeps its
    // backslash.
    const std::pair<const char*, const char*> escapes[] = {
        {R"("\U0001F600")", "\xF0\x9F\x98\x80"},
        {R"("\U00110000x")", "x"},
        {R"('it\'s')", "it's"},
        {R"("a\qb")", "a\\qb"},
        {R"("tab\tend\\")", "tab\tend\\"},
        {R"("\u")", ""},
    };
    for (const auto& [text, value] : escapes) {
        auto result = compile(text)->evaluateTextWithVariables({});
        EXPECT_EQ(result.value_or("(nil)"), value) << text;
    }
}

TEST(DTExpressionEngine, EmptyTextsAndBlankTexts) {
    EXPECT_FALSE(compile(""));
    EXPECT_FALSE(DTExpression::expressionWithStringGramma("1", nullptr));
    // Unlike an empty text, blanks give an object without a compile error; the lack of components
    // shows only on evaluation.
    auto blank = compile(" \t\n");
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->lastCompileError());
    EXPECT_FALSE(blank->RPNComponents());
    KSError error;
    EXPECT_FALSE(blank->evaluateTextWithVariables({}, &error));
    EXPECT_EQ(error.code(), 6);
    EXPECT_EQ(error.localizedDescription(), "no components (in rpn).");
    // Evaluation has stored its error in the expression, so the check above that none was set must
    // come before the evaluation.
    EXPECT_EQ(blank->lastCompileError().code(), 6);
}

TEST(DTExpressionEngine, ErrorsNameTheirPlaceWithUnderlinedContext) {
    KSError error;
    EXPECT_FALSE(compile("1 +")->evaluateRPNWithVariablesEvaluateError({}, &error));
    EXPECT_EQ(error.code(), 7);
    // The bytes CC B2 are the combining low line U+0332, which underlines the character before it,
    // here the plus at index 2.
    EXPECT_EQ(error.localizedDescription(),
              "binary operator [+] requires 2 operands. \"1 +\xCC\xB2\"");
    EXPECT_EQ(DTExpression::errorRange(error), (KSRange{2, 1}));

    auto lone = compile("-");
    EXPECT_FALSE(lone->evaluateRPNWithVariablesEvaluateError({}, &error));
    // The wording is that of the case above, but the code is 8 with no operand at hand and 7 with
    // one.
    EXPECT_EQ(lone->lastCompileError().code(), 8);
    EXPECT_EQ(lone->lastCompileError().localizedDescription(),
              "binary operator [-] requires 2 operands. \"<->\"");

    auto open = compile("(1 + 2");
    EXPECT_FALSE(open->evaluateNumberWithVariables({}, &error));
    EXPECT_EQ(error.code(), 5);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the context after it is left open.
    EXPECT_EQ(error.localizedDescription().rfind(
                  "not paired or unexpected component [\"(\"] (in rpn).", 0),
              0u);

    auto far = compile("[alpha] + [beta] + 'gamma' + !1");
    EXPECT_FALSE(far->evaluateTextWithVariables({}, &error));
    EXPECT_EQ(error.domain(), DTExpressionGrammaErrorDomain);
    EXPECT_EQ(error.code(), 2);
    // The context keeps six characters before the operator and marks the cut with dots. The
    // literal is split before the 1 because a hex escape takes in every hex digit that follows, so
    // B21 would be read as one value.
    EXPECT_EQ(error.localizedDescription(),
              "operator [!] requires a boolean operand, but get [1.000000:num]. "
              "\"...ma' + !\xCC\xB2"
              "1\"");
    // This error comes from evaluating operands and shows its place in the text only; the missing
    // operand error above also carries a range.
    EXPECT_FALSE(error.userInfo()->count(DTExpressionErrorRangeKey));

    auto unexpected = compile("1 2");
    // Positions count from 0: the second number of "1 2" is at 2.
    EXPECT_EQ(unexpected->lastCompileError().localizedDescription(),
              "unexpected or invalid component at 2. \"1 2\xCC\xB2\"");
}

TEST(DTExpressionEngine, TypedResultsReportWrongKinds) {
    KSError error;
    EXPECT_FALSE(compile("1")->evaluateBooleanWithVariables({}, &error));
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(),
              "result of [1.000000:num] is not true or false (boolean).");
    // A failed number evaluation returns 0, so a caller must look at the error to tell it from a
    // real zero.
    EXPECT_EQ(compile("1 < 2")->evaluateNumberWithVariables({}, &error), 0);
    EXPECT_EQ(error.localizedDescription(), "result of [true:bool] is not a number.");
    EXPECT_EQ(compile("' 12 '")->evaluateNumberWithVariables({}, &error), 12);
    // The error still held the failure of the call before, so success must clear it.
    EXPECT_FALSE(error);
    EXPECT_EQ(compile("1 / 4")->evaluateTextWithVariables({}), "0.25");
    // A compile error comes back from evaluation with its own code, here 5.
    EXPECT_FALSE(compile("1 2")->evaluateBooleanWithVariables({}, &error));
    EXPECT_EQ(error.code(), 5);
}

TEST(DTExpressionEngine, VariablesComeFromTypedValues) {
    DTExpressionVariables v;
    v["int"] = DTValue::int8ValueOf(-7);
    v["u64"] = DTValue::uint64ValueOf(9);
    // The declared type decides, not the characters: this text becomes a number, while the plain
    // string "12" below stays a string.
    v["numText"] = DTValue::numberStringValueOf("2.5");
    v["boolText"] = DTValue::booleanStringValueOf("yes");
    v["text"] = DTValue::stringValueOf("12");
    v["flag"] = DTValue::booleanValueOf(false);
    v["when"] = DTValue::datetimeValueOf(86400.0);
    v["blob"] = DTValue::blobValueOf(platform::Bytes{1, 2});
    v["null"] = DTValue();
    auto resolve = [&](const std::string& name) {
        auto expression = compile("[" + name + "]");
        // The result is dereferenced unchecked, so each name passed in must evaluate to a value.
        return expression->evaluateRPNWithVariablesEvaluateError(v, nullptr)->description();
    };
    EXPECT_EQ(resolve("int"), "[-7.000000:num]");
    EXPECT_EQ(resolve("u64"), "[9.000000:num]");
    EXPECT_EQ(resolve("numText"), "[2.500000:num]");
    EXPECT_EQ(resolve("boolText"), "[true:bool]");
    EXPECT_EQ(resolve("text"), R"(["12":str])");
    EXPECT_EQ(resolve("flag"), "[false:bool]");
    EXPECT_EQ(resolve("when"), R"(["86400.0":time])");
    EXPECT_EQ(resolve("blob"), R"(["":str])");
    EXPECT_EQ(resolve("null"), R"(["":str])");
    // This name is not in the map, yet it resolves, to the constant e.
    EXPECT_EQ(resolve(":E"), "[2.718282:num]");
    // A repeated name is listed once and the empty name of [] is left out.
    EXPECT_EQ(compile("[a] + [b] + [a] + []")->allReferredVariableNames(),
              (std::set<std::string>{"a", "b"}));
}

TEST(DTExpressionEngine, TokensShowTheirValues) {
    // Trailing zeros are dropped, large values are written without an exponent, and negative zero
    // keeps its sign.
    const std::pair<double, const char*> numbers[] = {
        {2, "2"},     {1.5, "1.5"},
        {100, "100"}, {0.1234567, "0.123457"},
        {-0.0, "-0"}, {1e20, "100000000000000000000"}};
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(DTExpressionNumberText(value), text);
    // Blanks around the number and a sign are accepted, but an exponent or a dot without digits
    // after it is not, although the scanner does read exponents in expression text.
    const std::pair<const char*, bool> plain[] = {{" 12 ", true}, {"-3.5", true}, {"1e3", false},
                                                  {"1.", false},  {"", false},    {"+7", true}};
    for (const auto& [text, isNumber] : plain)
        EXPECT_EQ(DTExpressionComp::componetWithString(text).hasNumberValue(), isNumber) << text;
    EXPECT_EQ(DTExpressionComp::componetWithString("-3.5").numberComp()->numberValue(), -3.5);
    EXPECT_FALSE(DTExpressionComp::componetWithString("x").numberComp());
    auto flag = DTExpressionComp::componetWithBoolean(true);
    EXPECT_FALSE(flag.hasNumberValue());
    EXPECT_FALSE(flag.hasStringValue());
    EXPECT_EQ(
        DTExpressionComp::componentOfMemberFunctionCallerSeparatorAtScanOrder(3, 4).description(),
        "[\".\"]");
}

TEST(DTExpressionEngine, ColouredCopyMarksTokensOrTheError) {
    auto expression = compile("[a] + 1 // c");
    auto coloured = expression->defaultAttributedStringWithFontNameFontSize(std::nullopt, 14);
    ASSERT_TRUE(coloured);
    EXPECT_EQ(coloured->string, "[a] + 1 // c");
    // The installed fonts differ between machines, so the expected name follows the same order of
    // choice: bold, then regular, then an empty name.
    std::string expectedFont = DTTextFontIsAvailable("Courier-Bold") ? "Courier-Bold"
                               : DTTextFontIsAvailable("Courier")    ? "Courier"
                                                                     : "";
    EXPECT_EQ(coloured->attributesAtIndex(0).font, (DTTextFont{expectedFont, 14}));
    // Indexes point into "[a] + 1 // c": 1 lies in the variable, 4 is the plus, 6 the number and
    // 10 the blank inside the comment.
    auto colour = [&](uint64_t i) { return *coloured->attributesAtIndex(i).color; };
    EXPECT_EQ(colour(1), (DTTextColor{234 / 255.0, 152 / 255.0, 62 / 255.0, 1}));
    EXPECT_EQ(colour(4), (DTTextColor{100 / 255.0, 100 / 255.0, 100 / 255.0, 1}));
    EXPECT_EQ(colour(6), (DTTextColor{199 / 255.0, 46 / 255.0, 154 / 255.0, 1}));
    EXPECT_EQ(colour(10), (DTTextColor{120 / 255.0, 186 / 255.0, 133 / 255.0, 1}));

    auto broken = compile("1 2 3")->defaultAttributedStringWithFontNameFontSize("No Such Font", 9);
    // An unknown font leaves the name empty but keeps the requested size.
    EXPECT_EQ(broken->attributesAtIndex(0).font, (DTTextFont{"", 9}));
    // With a compile error only its place turns red. The first number, at index 0, gets the grey
    // base colour and not the number colour seen above.
    EXPECT_EQ(*broken->attributesAtIndex(2).color, (DTTextColor{1, 0, 0, 1}));
    EXPECT_EQ(*broken->attributesAtIndex(0).color,
              (DTTextColor{100 / 255.0, 100 / 255.0, 100 / 255.0, 1}));
    // Without a function to style the components there is no copy, even for a valid expression.
    EXPECT_FALSE(expression->attributedStringWithBaseStyleErrorStyleComponetStyle({}, {}, nullptr));
}

// One compiled expression evaluated by several threads at once, each with
// its own variables (checked by hand under ThreadSanitizer too).
TEST(DTExpressionEngine, OneExpressionServesManyThreads) {
    auto expression = compile("[a] * 2 + [b] > 10 && [name].beginswith('A')");
    std::vector<std::future<int>> counts;
    for (int t = 0; t < 4; ++t) {
        // The tasks share one expression through copies of the pointer, while the variables are
        // local to each task, so evaluation must not keep per-call state in the expression.
        counts.push_back(std::async(std::launch::async, [expression, t] {
            int matched = 0;
            DTExpressionVariables v;
            for (int i = 0; i < 500; ++i) {
                v["a"] = DTValue::int32ValueOf(i % 10);
                v["b"] = DTValue::int32ValueOf(t);
                v["name"] = DTValue::stringValueOf(i % 2 ? "Alder" : "Birch");
                matched += expression->evaluateBooleanWithVariables(v) ? 1 : 0;
            }
            return matched;
        }));
    }
    // Rows with a * 2 + t > 10 among the odd i: a in 0..9 cycles over i.
    for (int t = 0; t < 4; ++t) {
        // For t = 0 the odd values 7 and 9 pass, since 5 * 2 is not above 10: two rows in ten, 100
        // in all. From t = 1 on, 5 passes too, as 5 * 2 + 1 = 11, which gives 150.
        int expected = 0;
        for (int i = 0; i < 500; ++i)
            expected += (i % 2 && (i % 10) * 2 + t > 10) ? 1 : 0;
        EXPECT_EQ(counts[size_t(t)].get(), expected);
    }
}

} // namespace
