// One table of expression texts and what they give: a value, a compile
// error or an evaluation error, in each of the three grammars.
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "platform/Device.h"

namespace {

enum class Gramma { Math, String, Condition };
// Selects which fields of a Case are read and where the test stops: a compile error ends it before
// evaluation, the other kinds go on to evaluate.
enum class Expect { Number, Text, Boolean, CompileError, EvaluationError };

// One row of the table. The helpers below fill in the fields their kind of result needs and leave
// the rest at harmless values.
struct Case {
    std::string text;
    Gramma gramma;
    Expect expect;
    double number = 0;
    std::string string; // the text result, or the start of the error message
    bool boolean = false;
    int64_t code = 0;
    const char* domain = DTExpressionErrorDomain;
    uint64_t errorLocation = uint64_t(KSNotFound); // checked when set
};

Case number(std::string text, double value, Gramma g = Gramma::Math) {
    return Case{std::move(text), g, Expect::Number, value, "", false, 0};
}
Case text(std::string text, std::string value, Gramma g = Gramma::String) {
    return Case{std::move(text), g, Expect::Text, 0, std::move(value), false, 0};
}
Case boolean(std::string text, bool value) {
    return Case{std::move(text), Gramma::Condition, Expect::Boolean, 0, "", value, 0};
}
// With no message, any message passes, since every text starts with the empty one. With no
// location, the range is not checked.
Case compileError(std::string text, int64_t code, std::string message = "",
                  uint64_t location = uint64_t(KSNotFound), Gramma g = Gramma::Condition) {
    return Case{std::move(text), g,    Expect::CompileError,    0,       std::move(message),
                false,           code, DTExpressionErrorDomain, location};
}
// The domain defaults to the grammar's own. Faults in the structure of a text, such as "1 +", come
// from the expression instead, so those rows name DTExpressionErrorDomain.
Case evaluationError(std::string text, int64_t code, Gramma g = Gramma::Condition,
                     const char* domain = DTExpressionGrammaErrorDomain) {
    return Case{std::move(text), g, Expect::EvaluationError, 0, "", false, code, domain};
}

// n operands joined by "+": 2n - 1 tokens.
std::string sumOfOnes(int operands) {
    std::string text = "1";
    for (int i = 1; i < operands; ++i)
        text += "+1";
    return text;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The cut at 40
// bytes matters for the sums of 1024 ones, which are 2047 characters long.
void PrintTo(const Case& c, std::ostream* out) {
    *out << (c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text);
}

// The default covers Condition and gives every path a return value.
std::shared_ptr<const DTExpressionGramma> grammaOf(Gramma g) {
    switch (g) {
    case Gramma::Math:
        return DTExpressionSimpleMathGramma::sharedGramma();
    case Gramma::String:
        return DTExpressionSimpleStringGramma::sharedGramma();
    default:
        return DTExpressionComplexConditionGramma::sharedGramma();
    }
}

// Some rows fix rules that are easy to break. A sign binds tighter than a power, so "-2 ^ 2" is 4,
// and powers group from the right: 2 ^ (3 ^ 2) = 512. The longest text accepted has 2 * 1024 - 1 =
// 2047 tokens; one more is refused at character 2047, even if it is only a space. Expected
// messages are compared letter by letter, so their spelling has to follow the engine's.
std::vector<Case> cases() {
    const double inf = std::numeric_limits<double>::infinity();
    // A negative start of substr is moved to 0 before the length counts, so (-1, 2) gives "ab" and
    // not "a". "+" adds when both sides read as numbers, '1' + '2' being 12, and joins otherwise.
    // A boolean equals another boolean but not the number 1. 4 July 2021 was a Sunday, so weekday
    // counts from Sunday as 1.
    return {
        // Arithmetic and numbers.
        number("2 - 3 - 4", -5),
        number("-2 ^ 2", 4),
        number("2 ^ 3 ^ 2", 512),
        number("1.5e3", 1500),
        number("0x1F", 31),
        number("7 / 2", 3.5),
        number("1 / 0", inf),
        number("2 ^ -1", 0.5),
        number("round(2.5)", 3),
        number("round(-2.5)", -3),
        number("[:PI]", std::numbers::pi),
        number("[:PI]", std::numbers::pi, Gramma::Condition),
        number("[nothing]", 0),
        text("[nothing]", "", Gramma::String),
        text("[nothing]", "", Gramma::Condition),
        number("max(1, 5, 3)", 5),
        number("min(2, 1)", 1),
        number("pow(2, 10)", 1024),
        number("pow10(3)", 1000),
        number("log(0)", -inf),
        number("sqrt(4)", 2),
        number("asin(1)", std::numbers::pi / 2),
        evaluationError("max(3)", 5, Gramma::Math),
        evaluationError("floor(1, 2)", 5, Gramma::Math),
        evaluationError("asin(2)", 6, Gramma::Math),
        evaluationError("sqrt(-4)", 7, Gramma::Math),
        compileError("SIN(1)", 5, "unexpected or invalid component at 0. ", 0, Gramma::Math),
        // Compile errors.
        compileError("1 + 2)", 4, "missing left brace.", 5),
        compileError("1, 2", 4, "missing left brace before comma.", 1),
        compileError("(1, 2)", 4, "comma requires a function.", 2),
        compileError("1 2", 5, "unexpected or invalid component at 2. ", 2),
        compileError("f(a,)", 5, "unexpected or invalid component at 0. ", 0),
        compileError("max([a],)", 5, "unexpected or invalid component at 8. ", 8),
        compileError("max(,1)", 5, "unexpected or invalid component at 4. ", 4),
        compileError("0x", 5),
        compileError(".e3", 5),
        compileError("'abc", 5),
        compileError("[abc", 5),
        compileError(sumOfOnes(1024) + "+", 3, "Too mmany components in expression.", 2047),
        number(sumOfOnes(1024), 1024),
        compileError(sumOfOnes(1024) + " ", 3, "Too mmany components in expression.", 2047),
        evaluationError("(1 + 2", 5, Gramma::Condition, DTExpressionErrorDomain),
        evaluationError("1 +", 7, Gramma::Condition, DTExpressionErrorDomain),
        evaluationError("-", 8, Gramma::Condition, DTExpressionErrorDomain),
        // Strings.
        text("'1' + '2'", "12"),
        number("'3' * '4'", 12, Gramma::String),
        text("'ab' + 'cd'", "abcd"),
        text("'a' + 1", "a1"),
        text("substr('abcdef', 2)", "cdef"),
        text("substr('abcdef', 2, 3)", "cde"),
        text("substr('abcdef', 4, 10)", "ef"),
        text("substr('abcdef', -1, 2)", "ab"),
        text("substr('abcdef', 1, 1e30)", "bcdef"),
        text("substr('abcdef', 6)", ""),
        evaluationError("substr('abcdef', '2')", 6, Gramma::String),
        text("tail('abcdef', 2)", "ef"),
        text("tail('ab', 5)", "ab"),
        text("tail('ab', 0)", ""),
        text("tail('ab', 1 / 0)", "ab"),
        text(R"("a\"b")", "a\"b"),
        text(R"("\u0041BC")", "ABC"),
        text(R"('\u00e9')", "e9"),
        text("upper(12)", "12"),
        number("length('')", 0, Gramma::String),
        text("format(3.14159, '.2f')", "3.14"),
        text("format(255, 'X')", "FF"),
        text("format(42, '%5d')", "   42"),
        text("format(1.5)", "1.5"),
        evaluationError("format(1, '%s')", 7, Gramma::String),
        evaluationError("format(1, '%-5d')", 7, Gramma::String),
        evaluationError("format('a', 'd')", 6, Gramma::String),
        // Conditions.
        boolean("'12' == 12", true),
        boolean("[flag] == 1", false),
        boolean("[flag] == (1 < 2)", true),
        boolean("'' == [missing]", true),
        boolean("[a] > 5", false),
        boolean("'abc' == 'ABC'", false),
        boolean("1 < 2 && 3 > 4", false),
        boolean("1 > 2 || 3 > 2", true),
        boolean("!(1 > 2)", true),
        evaluationError("!1", 2),
        evaluationError("if(1, 2, 3)", 6),
        evaluationError("if(1 > 0, 1)", 5),
        text("if(1 > 0, 'yes', 'no')", "yes", Gramma::Condition),
        number("weekday(date('2021-07-04'))", 1, Gramma::Condition),
        number("year(date('2021-07-04T10:00:00Z'))", 2021, Gramma::Condition),
        evaluationError("year(0)", 5),
        evaluationError("date('abc')", 5),
        boolean("now() > date('2020-01-01')", true),
        text("format(date('2021-07-04'), 'yyyy/MM/dd')", "2021/07/04", Gramma::Condition),
        evaluationError("format(now(), '')", 7),
        boolean("'a.c'.likes('a?')", true),
        boolean("'abc'.matches('b')", true),
        boolean("'abc'.matches('^b')", false),
        boolean("''.isin('')", false),
        boolean("'abc'.isin('x', 'abc')", true),
        boolean("'abc'.contains('')", false),
        boolean("'abc'.beginswith('')", true),
        boolean("'abc'.contains('bc')", true),
        evaluationError("format(1, '%9999d')", 7),
        evaluationError("format(1, '%.65f')", 7),
        text("format(1, '%64d')", std::string(63, ' ') + "1", Gramma::Condition),
    };
}

// GoogleTest makes a new fixture for each row, so no row sees variables changed by another.
class ExpressionTable : public testing::TestWithParam<Case> {
protected:
    // Names other than these two are missing variables, which rows like "[nothing]" and "'' ==
    // [missing]" depend on.
    void SetUp() override {
        variables_["flag"] = DTValue::booleanValueOf(true);
        variables_["a"] = DTValue::stringValueOf("abc");
    }
    DTExpressionVariables variables_;
};

// Compiles the row's text, then either checks the compile error and stops, or evaluates and
// compares the error or the value with the row.
TEST_P(ExpressionTable, GivesItsResultOrError) {
    const Case& c = GetParam();
    auto expression = DTExpression::expressionWithStringGramma(c.text, grammaOf(c.gramma));
    // An expression comes back even for a text that does not compile; the fault is kept inside it,
    // which is why the error is read separately.
    ASSERT_TRUE(expression);
    KSError compileError = expression->lastCompileError();
    if (c.expect == Expect::CompileError) {
        ASSERT_TRUE(compileError);
        EXPECT_EQ(compileError.domain(), DTExpressionErrorDomain);
        EXPECT_EQ(compileError.code(), c.code) << compileError.localizedDescription();
        // rfind from position 0 tests for a prefix, because messages may go on after the part the
        // table gives, as after "component at 0. ".
        EXPECT_EQ(compileError.localizedDescription().rfind(c.string, 0), 0u)
            << compileError.localizedDescription();
        if (c.errorLocation != uint64_t(KSNotFound)) {
            EXPECT_EQ(DTExpression::errorRange(compileError).location, c.errorLocation);
        }
        // After a failed compile no variable names are offered, not even for "max([a],)", where
        // [a] was well formed.
        EXPECT_FALSE(expression->allReferredVariableNames());
        return;
    }
    // Rows like "(1 + 2" have to get past this point: their fault is found only by evaluating.
    ASSERT_FALSE(compileError) << compileError.localizedDescription();
    KSError error;
    auto result = expression->evaluateRPNWithVariablesEvaluateError(variables_, &error);
    if (c.expect == Expect::EvaluationError) {
        EXPECT_FALSE(result);
        // A structural fault may be recorded in the expression without being handed to the caller,
        // so it is looked up there if error stayed empty.
        if (!error)
            error = expression->lastCompileError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error.domain(), c.domain) << error.localizedDescription();
        EXPECT_EQ(error.code(), c.code) << error.localizedDescription();
        return;
    }
    ASSERT_TRUE(result) << error.localizedDescription();
    switch (c.expect) {
    case Expect::Number:
        ASSERT_TRUE(result->hasNumberValue()) << result->description();
        // The difference of two equal infinities is NaN, which EXPECT_NEAR would reject, so
        // infinite results are compared directly.
        if (std::isinf(c.number))
            EXPECT_EQ(result->numberValue(), c.number);
        else
            EXPECT_NEAR(result->numberValue(), c.number, 1e-12);
        break;
    case Expect::Text:
        // A result without text shows as "(nil)" and fails the comparison instead of being
        // dereferenced.
        EXPECT_EQ(result->stringValue().value_or("(nil)"), c.string) << result->description();
        break;
    default:
        // The result must really hold a boolean, and the check has to precede the dereference
        // below.
        ASSERT_TRUE(result->boolean()) << result->description();
        EXPECT_EQ(result->boolean()->isTrue, c.boolean);
        break;
    }
}

// ValuesIn keeps its own copy of the rows, so the temporary vector from cases() may go away.
INSTANTIATE_TEST_SUITE_P(Texts, ExpressionTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Test names may hold only letters, digits and underscores, which
                             // rules out the expression text. The index does, but a row inserted
                             // in the middle renames all rows after it.
                             return "case" + std::to_string(info.index);
                         });

} // namespace
