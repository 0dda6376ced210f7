// Grammar behaviours beyond the table: the limits that keep user texts
// from hanging or exhausting a render thread, strict comparisons, the
// calendar, and the number formats.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/expression/DTExpressionTextMatching.h"

namespace {

// Evaluates with the shared, lenient condition grammar and no variables. An empty optional means
// the evaluation gave no text, and the reason is left in error when the caller passes one.
std::optional<std::string> text(const std::string& expression, KSError* error = nullptr) {
    return DTExpression::expressionWithStringGramma(
               expression, DTExpressionComplexConditionGramma::sharedGramma())
        ->evaluateTextWithVariables({}, error);
}

TEST(DTExpressionGramma, PatternsThatBacktrackForeverAnswerFalse) {
    // Without a time limit this search would run for hours.
    std::string subject(40, 'a');
    // The final b keeps "^(a+)+$" from matching, but a plain backtracking search first tries the
    // ways to split 40 letters into runs, 2^39 of them. The second pattern takes in the b and
    // matches at once.
    subject += "b";
    EXPECT_FALSE(DTExpressionTextMatches(subject, "^(a+)+$"));
    EXPECT_TRUE(DTExpressionTextMatches(subject, "^(a+)+b$"));
    // A pattern that is not a valid regular expression answers false instead of throwing.
    EXPECT_FALSE(DTExpressionTextMatches("abc", "("));
    EXPECT_TRUE(DTExpressionTextMatches("", ""));
    EXPECT_FALSE(DTExpressionTextMatches("abc", ""));
    // An empty text is matched by the empty pattern alone, so "a*" answers false here although the
    // expression itself could match nothing.
    EXPECT_FALSE(DTExpressionTextMatches("", "a*"));
    EXPECT_TRUE(DTExpressionTextLikes("a long tail", "a？l"));
    // The second alternative differs from the subject only in the case of its first letter, so it
    // is enough that (?i) reaches past the bar; no folding of ß to ss is needed.
    EXPECT_TRUE(DTExpressionTextMatches("Straße", "(?i)STRASSE|straße"));
}

TEST(DTExpressionGramma, FormatsOneConversionWithinLimits) {
    // Numbers outside the integer range are clamped: 1e20 becomes the largest 32-bit value, -1 as
    // 'x' becomes 0, and so does NaN from 0/0. Width counts characters, not bytes: '%3c' puts two
    // spaces before the two-byte é.
    const std::pair<const char*, const char*> cases[] = {
        {"format(42, '%05d')", "00042"},
        {"format(-1, 'x')", "0"},
        {"format(1e20, 'd')", "2147483647"},
        {"format(0/0, 'd')", "0"},
        {"format(65, 'c')", "A"},
        {"format(233, '%3c')", "  \xC3\xA9"},
        {"format(8364, 'C')", "\xE2\x82\xAC"},
        {"format(2.5, '%64.64f')", nullptr}, // checked by length below
        {"format(7, '  %d')", "  7"},
        {"format(255, 'O')", "377"},
    };
    for (const auto& [expression, expected] : cases) {
        KSError error;
        auto result = text(expression, &error);
        ASSERT_TRUE(result) << expression << ": " << error.localizedDescription();
        // The null entry is 2.5 with 64 decimals: "2." and 64 digits make 66 characters, already
        // past the width of 64, so nothing is padded.
        if (expected)
            EXPECT_EQ(*result, expected) << expression;
        else
            EXPECT_EQ(result->size(), 66u);
    }
    // Width and precision stop at 64, so 65 is the first value refused. Text may stand before the
    // conversion, as in '  %d' above, but not after it.
    for (const char* refused :
         {"format(1, '%65d')", "format(1, '%.65f')", "format(1, '%2000000000d')",
          "format(1, '%d ')", "format(1, '%+d')", "format(1, '%i')"}) {
        // A fresh error each round, so a code left by the previous text cannot pass for this one.
        KSError error;
        EXPECT_FALSE(text(refused, &error)) << refused;
        EXPECT_EQ(error.code(), 7) << refused;
        EXPECT_EQ(error.domain(), DTExpressionGrammaErrorDomain);
    }
}

TEST(DTExpressionGramma, TextCutsSaturate) {
    // NaN counts as 0 and infinities are clamped to the ends of the text. Positions count
    // characters: from 1, two characters of "héllo" are é and l, three bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"substr('abc', 0/0)", "abc"},
        {"substr('abc', 1/0)", ""},
        {"substr('abc', -1/0, 1/0)", "abc"},
        {"substr('abc', 1, -5)", ""},
        {"tail('abc', 0/0)", ""},
        {"tail('abc', -1)", ""},
        {"tail('abc', 1e300)", "abc"},
        {"substr('h\xC3\xA9llo', 1, 2)", "\xC3\xA9l"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(text(expression).value_or("(nil)"), expected) << expression;
    KSError error;
    EXPECT_FALSE(text("year(date('2021-07-04') * 1e300)", &error));
    EXPECT_EQ(error.code(), 5);
}

TEST(DTExpressionGramma, StrictModeRefusesComparisonsOfWrongKinds) {
    // Strict mode is set on an instance of its own, because the shared grammar has to stay lenient
    // for the last check.
    auto strict = std::make_shared<DTExpressionComplexConditionGramma>();
    strict->setStrictMode(true);
    DTExpressionVariables v;
    v["a"] = DTValue::stringValueOf("abc");
    for (const char* expression : {"[a] > 5", "[a] == (1 < 2)", "[a] != (1 < 2)"}) {
        KSError error;
        auto compiled = DTExpression::expressionWithStringGramma(expression, strict);
        EXPECT_FALSE(compiled->evaluateBooleanWithVariables(v, &error));
        // False alone proves nothing, as it is also the ordinary answer to "==" between unlike
        // kinds; the code shows the refusal.
        EXPECT_EQ(error.code(), 2) << expression;
    }
    auto lenient = DTExpression::expressionWithStringGramma(
        "[a] != (1 < 2)", DTExpressionComplexConditionGramma::sharedGramma());
    EXPECT_TRUE(lenient->evaluateBooleanWithVariables(v));
}

TEST(DTExpressionGramma, DateFieldsFollowTheCalendarsZone) {
    auto gramma = std::make_shared<DTExpressionComplexConditionGramma>();
    gramma->setCalendar({*KSTimeZone::timeZoneWithName("UTC")});
    // 00:30 at +01:00 is 23:30 on 31 December 2020 in UTC, hence 2020 * 100 + 12 = 202012.
    auto year = DTExpression::expressionWithStringGramma(
        "year(date('2021-01-01T00:30:00+01:00')) * 100 + month(date('2021-01-01T00:30:00+01:00'))",
        gramma);
    EXPECT_EQ(year->evaluateNumberWithVariables({}), 202012);
    gramma->setCalendar({*KSTimeZone::timeZoneWithName("Asia/Tokyo")});
    // 20:00 UTC is 05:00 the next morning in Tokyo, so the day is 5.
    auto day =
        DTExpression::expressionWithStringGramma("day(date('2021-07-04T20:00:00Z'))", gramma);
    EXPECT_EQ(day->evaluateNumberWithVariables({}), 5);
    // This runs on the shared grammar, not the one set to Tokyo; 10:00 UTC on 4 July lies in 2021
    // in every zone.
    EXPECT_EQ(text("format(date('2021-07-04T10:00:00Z'), 'yyyy') + '|'"), "2021|");
}

} // namespace
