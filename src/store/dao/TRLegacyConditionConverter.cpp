/*
 * Turns a condition written as an operator with arguments in parentheses, such as HAS(a), into an
 * expression on a property, such as [name].contains("a"). The conversion first tries to parse: a
 * scanner reads an optional "!", the operator and the arguments, the operator decides how each
 * argument is quoted, and the expression is then built from both. Text that does not parse becomes
 * an equality test against the whole condition. The check for whether a text is such a condition
 * stands apart; the conversion does not call it. No state is kept between calls.
 */
#include "store/dao/TRLegacyConditionConverter.h"

#include <array>
#include <vector>

#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSTextScanner.h"
#include "platform/Format.h"

namespace {

constexpr const char kTextOperators[] = "START|END|HAS|IN|MATCH";
constexpr const char kNumericOperators[] = ">=|>|<=|<|BETWEEN";
constexpr const char kComparisonOperators[] = ">=|>|=|==|<=|<";

enum class OperatorKind { Equality, Numeric, Other };

struct ParsedOperator {
    std::string text;
    // Decides the quoting of arguments: Numeric leaves them bare, Equality quotes what is not a
    // number.
    OperatorKind kind = OperatorKind::Other;
    bool isText = false;
};

struct ParsedArguments {
    std::vector<std::string> arguments;
    // Set when a quoted argument could not be read; the arguments gathered so far are then not
    // used.
    bool failed = false;
};

std::string trimmed(const std::string& text) {
    return KSString::stringByTrimmingCharactersInSet(
        text, KSCharacterSet::whitespaceAndNewlineCharacterSet());
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Digits from `at`; answers where they end (`at` when there are none).
size_t skipDigits(const std::string& text, size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at;
}

// Blanks, an optional sign, digits, optionally a point and digits, blanks.
bool isNumberText(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    size_t end = skipDigits(text, at);
    // At least one digit must come before the point, so ".5" is text.
    if (end == at)
        return false;
    if (end < text.size() && text[end] == '.') {
        const size_t fraction = skipDigits(text, end + 1);
        // A point needs digits after it, so "5." is text.
        if (fraction == end + 1)
            return false;
        end = fraction;
    }
    while (end < text.size() && isBlank(text[end]))
        ++end;
    // Anything left over makes it text, as in "12 km" or "1e3".
    return end == text.size();
}

bool hasPrefixAndSuffix(const std::string& text, char quote) {
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

ParsedOperator classifiedOperator(const std::string& text) {
    ParsedOperator op;
    op.text = text;
    if (text == "=" || text == "==")
        op.kind = OperatorKind::Equality;
    else if (contains(kNumericOperators, text))
        op.kind = OperatorKind::Numeric;
    op.isText = contains(kTextOperators, text);
    return op;
}

// A text literal of the expression language. Old conditions knew no
// escapes, so a backslash or the quote itself inside the text is escaped:
// unescaped, the expression would not compile or would read another text.
std::string quotedLiteral(const std::string& text, char quote) {
    std::string literal(1, quote);
    for (char c : text) {
        if (c == '\\' || c == quote)
            literal += '\\';
        literal += c;
    }
    literal += quote;
    return literal;
}

// A quoted argument runs to the matching quote; whatever stands between that
// quote and the next separator is ignored.
bool scanQuotedArgument(KSTextScanner& scanner, const ParsedOperator& op, const std::string& quote,
                        std::string* argument) {
    std::string inner;
    if (!scanner.scanUpToString(quote, &inner))
        return false;
    scanner.scanString(quote);
    // Stops in front of the separator without taking it, so that the loop in scanArguments still
    // finds its comma and parsedExpression its closing parenthesis.
    scanner.scanUpToCharactersFromSet(KSCharacterSet::characterSetWithCharactersInString(",)"));
    *argument = op.kind == OperatorKind::Numeric ? inner : quotedLiteral(inner, quote[0]);
    return true;
}

// Quotes an unquoted argument where the operator compares text. HAS(5) gives "5" in quotes, =(5)
// stays the number 5, =(abc) becomes "abc", and >(5) stays 5.
std::string bareArgument(const std::string& text, const ParsedOperator& op) {
    if (text.empty() || op.kind == OperatorKind::Numeric)
        return text;
    if (op.isText)
        return quotedLiteral(text, '"');
    if (op.kind == OperatorKind::Equality)
        return isNumberText(text) ? text : quotedLiteral(text, '"');
    return text;
}

ParsedArguments scanArguments(KSTextScanner& scanner, const ParsedOperator& op) {
    ParsedArguments parsed;
    const KSCharacterSet separators = KSCharacterSet::characterSetWithCharactersInString(",)");
    do {
        std::string argument;
        if (scanner.scanString("\"")) {
            parsed.failed = !scanQuotedArgument(scanner, op, "\"", &argument);
        } else if (scanner.scanString("'")) {
            parsed.failed = !scanQuotedArgument(scanner, op, "'", &argument);
        } else {
            std::string text;
            scanner.scanUpToCharactersFromSet(separators, &text);
            argument = bareArgument(text, op);
        }
        if (parsed.failed)
            break;
        // Empty arguments are dropped, so HAS(a,,b) has two. An argument quoted as a literal is
        // not empty even without text, because its quotes are part of it.
        if (!argument.empty())
            parsed.arguments.push_back(argument);
    } while (scanner.scanString(","));
    return parsed;
}

// Several arguments are alternatives: HAS(a,b) on name gives [name].contains("a") ||
// [name].contains("b").
std::string joinedCalls(const std::string& format, const std::string& name,
                        const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) {
        if (!joined.empty())
            joined += " || ";
        joined += KSFormat(format, name, argument);
    }
    return joined;
}

// The comparison with the negation folded into the operator where it has an
// opposite; `negated` stays set where it has none.
std::string comparisonOperator(const std::string& op, bool* negated) {
    // Without negation the one change is from "=" to "==", the spelling used in the expression.
    if (!*negated)
        return op == "=" ? "==" : op;
    static const std::array<std::pair<const char*, const char*>, 6> opposites = {{
        {">=", "<"},
        {">", "<="},
        {"<=", ">"},
        {"<", ">="},
        {"=", "!="},
        {"==", "!="},
    }};
    for (const auto& [from, to] : opposites) {
        if (op == from) {
            *negated = false;
            return to;
        }
    }
    return op;
}

// Needs at least one argument, since front() and back() are taken without a test; parsedExpression
// sees to that. An operator it does not know gives an empty string, which the caller takes as not
// parsed.
std::string expressionOfOperator(const std::string& name, const std::string& op,
                                 const std::vector<std::string>& arguments, bool* negated) {
    if (op == "START")
        return joinedCalls("[%@].beginswith(%@)", name, arguments);
    if (op == "END")
        return joinedCalls("[%@].endswith(%@)", name, arguments);
    if (op == "HAS")
        return joinedCalls("[%@].contains(%@)", name, arguments);
    if (op == "IN") {
        std::string list;
        for (const std::string& argument : arguments)
            list += (list.empty() ? "" : ", ") + argument;
        return KSFormat("[%@].isin(", name) + list + ")";
    }
    if (op == "MATCH")
        return joinedCalls("[%@].matches(%@)", name, arguments);
    // Both ends belong to the range: BETWEEN(1,5) gives >= 1 and <= 5. With a single argument,
    // first and last are the same and the range is that one value.
    if (contains("BETWEEN", op))
        return KSFormat("([%@] >= %@) && ([%@] <= %@)", name, arguments.front(), name,
                        arguments.back());
    if (contains(kComparisonOperators, op))
        return KSFormat("[%@] %@ %@", name, comparisonOperator(op, negated), arguments.back());
    return {};
}

// Reads the whole condition as the value to equal: 12 stays a number, while abc becomes the
// literal "abc".
std::string fallbackExpression(const std::string& name, const std::string& condition) {
    if (condition.empty())
        return KSFormat("[%@] == ''", name);
    if (isNumberText(condition))
        return KSFormat("[%@] == %@", name, condition);
    // The outer quotes are removed and put back around the escaped text, so that a quote inside
    // does not end the literal: 'it's' becomes 'it\'s'.
    if (hasPrefixAndSuffix(condition, '"') || hasPrefixAndSuffix(condition, '\''))
        return KSFormat("[%@] == %@", name,
                        quotedLiteral(condition.substr(1, condition.size() - 2), condition[0]));
    return KSFormat("[%@] == %@", name, quotedLiteral(condition, '"'));
}

// Answers nothing whenever the text does not have the form of operator and arguments; the caller
// then falls back to equality.
std::optional<std::string> parsedExpression(const std::string& name, const std::string& condition) {
    KSTextScanner scanner(condition);
    bool negated = scanner.scanString("!");
    std::string operatorText;
    if (!scanner.scanUpToString("(", &operatorText))
        return std::nullopt;
    scanner.scanString("(");
    const ParsedOperator op = classifiedOperator(trimmed(operatorText));
    // An empty string is found in every operator list, so without this return a missing operator
    // would be built as a BETWEEN range.
    if (op.text.empty())
        return std::nullopt;
    const ParsedArguments parsed = scanArguments(scanner, op);
    // Plain text without parentheses is turned away here at the latest, as there is no closing one
    // to find.
    if (parsed.failed || !scanner.scanString(")") || parsed.arguments.empty())
        return std::nullopt;
    std::string expression = expressionOfOperator(name, op.text, parsed.arguments, &negated);
    if (expression.empty())
        return std::nullopt;
    // The flag is still set for operators without an opposite, so !HAS(a) becomes
    // !([name].contains("a")).
    return negated ? KSFormat("!(%@)", expression) : expression;
}

} // namespace

bool TRIsLegacyCondition(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return false;
    KSTextScanner scanner(*text);
    scanner.scanString("!");
    std::string operatorText;
    // Scanning up to the parenthesis does not by itself prove that there is one, so taking it is
    // tested as well.
    if (!scanner.scanUpToString("(", &operatorText) || !scanner.scanString("("))
        return false;
    if (!scanner.scanUpToString(")") || !scanner.scanString(")"))
        return false;
    static const std::array<const char*, 12> operators = {
        "START", "END", "HAS", "IN", "MATCH", ">", ">=", "<", "<=", "=", "==", "BETWEEN"};
    // The whole operator must match a known one. In [name].contains("a") the text before the
    // parenthesis is [name].contains, so an expression of the new form is not taken for an old
    // condition.
    const std::string op = trimmed(operatorText);
    for (const char* known : operators) {
        if (op == known)
            return true;
    }
    return false;
}

std::optional<std::string>
TRExpressionFromLegacyCondition(const std::string& propertyName,
                                const std::optional<std::string>& condition) {
    // No condition stays no condition; any other text, even an empty one, yields an expression.
    if (!condition)
        return std::nullopt;
    if (std::optional<std::string> expression = parsedExpression(propertyName, *condition))
        return expression;
    return fallbackExpression(propertyName, *condition);
}
