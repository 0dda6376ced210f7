/*
 * Checks, from tables of input and expected output, how old condition texts such as HAS('x') are
 * turned into expressions on a field, here "Type". Two helpers do the work: one compares the
 * converted text, the other also hands the expected text to DTExpression to show that it compiles.
 * Texts that are not in the old form are not rejected but become an equality with the whole text,
 * so a separate test covers the function that tells the two forms apart.
 */
#include <gtest/gtest.h>

#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "store/dao/TRLegacyConditionConverter.h"

namespace {

struct ConversionCase {
    const char* condition;
    const char* expression;
};

// A conversion without a value ends the loop, since there is nothing to dereference; a wrong text
// is reported and the remaining cases still run.
void expectConversions(const std::vector<ConversionCase>& cases) {
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.condition);
        const std::optional<std::string> expression =
            TRExpressionFromLegacyCondition("Type", std::string(c.condition));
        ASSERT_TRUE(expression.has_value());
        EXPECT_EQ(*expression, c.expression);
    }
}

// The conversions, each of which the expression engine compiles.
void expectConversionsThatCompile(const std::vector<ConversionCase>& cases) {
    expectConversions(cases);
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.expression);
        // Compiles the expected text, which the call above has compared with the converter's
        // output. The null check must come before the two that read the compiled object.
        const auto compiled = DTExpression::expressionWithStringGramma(
            std::string_view(c.expression), DTExpressionComplexConditionGramma::sharedGramma());
        ASSERT_NE(compiled, nullptr);
        EXPECT_FALSE(compiled->lastCompileError()) << compiled->lastCompileError().code();
        EXPECT_TRUE(compiled->RPNComponents().has_value());
    }
}

TEST(LegacyConditionConverter, ConvertsTheKnownConditionsIntoExpressionsTheEngineCompiles) {
    // With several arguments START repeats the test and joins the parts with ||, while IN passes
    // them together to one isin. A negated comparison turns into its opposite, so !>=(10) becomes
    // < 10, but !HAS keeps the call and wraps it in !( ).
    const std::vector<ConversionCase> cases = {
        {"START('a','b')", "[Type].beginswith('a') || [Type].beginswith('b')"},
        {"!>=(10)", "[Type] < 10"},
        {"=(12)", "[Type] == 12"},
        {"=('abc')", "[Type] == 'abc'"},
        {"BETWEEN(1,5)", "([Type] >= 1) && ([Type] <= 5)"},
        {"!HAS('x')", "!([Type].contains('x'))"},
        {"IN('a','b')", "[Type].isin('a', 'b')"},
        {"'oak'", "[Type] == 'oak'"},
    };
    expectConversionsThatCompile(cases);
}

TEST(LegacyConditionConverter, ReadsArgumentsAndOperatorsAtTheirEdges) {
    // Blanks before an argument are dropped and those after it are kept: HAS(ab ,c) searches for
    // "ab ", and ( 4 ) leaves a space behind the 4. In IN(1,,2) the empty argument disappears and
    // the numbers come out quoted.
    expectConversions({
        // Comparisons use the last argument only; BETWEEN with one compares twice.
        {">(1,2)", "[Type] > 2"},
        {"BETWEEN(3)", "([Type] >= 3) && ([Type] <= 3)"},
        // Negations fold into comparisons, otherwise they wrap the expression.
        {"!>(1)", "[Type] <= 1"},
        {"!<=(1)", "[Type] > 1"},
        {"!<(1)", "[Type] >= 1"},
        {"!=(a)", "[Type] != \"a\""},
        {"!==(2)", "[Type] != 2"},
        {"!BETWEEN(1,5)", "!(([Type] >= 1) && ([Type] <= 5))"},
        // Bare texts: quoted for text operators and non-numbers in equality.
        {"HAS(ab ,c)", "[Type].contains(\"ab \") || [Type].contains(\"c\")"},
        {"END( x)", "[Type].endswith(\"x\")"},
        {"MATCH(\"^a\")", "[Type].matches(\"^a\")"},
        {"==(-1.5)", "[Type] == -1.5"},
        {"=(abc)", "[Type] == \"abc\""},
        {"IN(1,,2)", "[Type].isin(\"1\", \"2\")"},
        // Numeric operators drop quotes; text after a closing quote is skipped.
        {"<(\"7\")", "[Type] < 7"},
        {"<=('7'junk)", "[Type] <= 7"},
        {" >= ( 4 )", "[Type] >= 4 "},
    });
}

TEST(LegacyConditionConverter, FallsBackToComparingTheWholeText) {
    // An unknown operator, an unclosed bracket or a list without a usable argument makes the whole
    // input the text to compare with. Numbers stay bare and texts already in quotes keep them, so
    // 42 and "oak" are not quoted again.
    expectConversions({
        {"oak", "[Type] == \"oak\""},
        {"", "[Type] == ''"},
        {"42", "[Type] == 42"},
        {"\"oak\"", "[Type] == \"oak\""},
        {"HAS('')", "[Type] == \"HAS('')\""},
        {"HAS('x'", "[Type] == \"HAS('x'\""},
        {"!oak", "[Type] == \"!oak\""},
        {"(1)", "[Type] == \"(1)\""},
        {"FOO(1)", "[Type] == \"FOO(1)\""},
        {"IN()", "[Type] == \"IN()\""},
        {"!", "[Type] == \"!\""},
    });
    // No condition gives no expression, unlike the empty text above, which compares with ''.
    EXPECT_FALSE(TRExpressionFromLegacyCondition("Type", std::nullopt).has_value());
}

// Old conditions knew no escapes: a quote or a backslash inside a text must
// come out escaped, or the rule would not compile or would match another
// text.
TEST(LegacyConditionConverter, QuotesAndBackslashesInTextsAreEscaped) {
    // The tables are C++ literals, so one backslash in the condition is written as two and its
    // escaped form as four. A quote is escaped when it equals the enclosing one: it's stays as it
    // is between double quotes, but 'a'b' becomes 'a\'b'.
    const std::vector<ConversionCase> cases = {
        {"HAS(a\"b)", "[Type].contains(\"a\\\"b\")"},
        {"=('C:\\dir')", "[Type] == 'C:\\\\dir'"},
        {"START(\"it's\")", "[Type].beginswith(\"it's\")"},
        {"say \"hi\"", "[Type] == \"say \\\"hi\\\"\""},
        {"'a'b'", "[Type] == 'a\\'b'"},
        {"\"", "[Type] == \"\\\"\""},
    };
    expectConversionsThatCompile(cases);
}

TEST(LegacyConditionConverter, RecognisesTheLegacyForm) {
    // The form needs a known operator in capitals, a closed bracket and at least one argument.
    // Leading blanks, a negation and text after the closing bracket are accepted.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"!IN(1,2)", true},       {"BETWEEN( 1 , 2 )", true},
        {"==(3) trailing", true}, {" >= (1)", true},
        {"IN 1,2", false},        {"FOO(1)", false},
        {"IN()", false},          {"IN(1", false},
        {"in(1)", false},         {"", false},
        {"(1)", false},
    };
    for (const auto& [text, legacy] : cases)
        EXPECT_EQ(TRIsLegacyCondition(std::string(text)), legacy) << text;
    EXPECT_FALSE(TRIsLegacyCondition(std::nullopt));
}

} // namespace
