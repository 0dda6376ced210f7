/*
 * Gives meaning to the operators and functions of conditions. The constructor registers their
 * texts with tags, and evaluation comes in through the three overrides, which switch on the tag
 * and pass what they do not handle to DTExpressionSimpleStringGramma. Helpers check the number and
 * kind of their parameters first; a refusal is an empty result with an error set, using code 2 for
 * operators, 5 for a wrong parameter count and 6 for a wrong kind. Strict mode and the calendar
 * are the only settings changed after construction, and both can be set while other threads
 * evaluate.
 */
#include "model/expression/DTExpressionComplexConditionGramma.h"

#include <cmath>

#include "model/expression/DTExpressionTextMatching.h"
#include "platform/Clock.h"

namespace {

using Params = std::span<const DTExpressionComp>;

DTExpressionComp boolean(bool value) {
    return DTExpressionComp::componetWithBoolean(value);
}

// A missing text and an empty one count as equal. Otherwise the bytes must match, so case matters.
bool equalTexts(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    bool aEmpty = !a || a->empty();
    bool bEmpty = !b || b->empty();
    if (aEmpty)
        return bEmpty;
    return b && *a == *b;
}

// Whether two values are equal; nothing when they cannot be compared.
std::optional<bool> equalValues(const DTExpressionComp& left, const DTExpressionComp& right) {
    // The order decides how values are compared: two strings are compared as texts before numbers
    // are considered, so "1" and "1.0" are unequal. Numbers are compared as exact doubles, without
    // a tolerance.
    if (left.string() && right.string())
        return equalTexts(left.string()->string, right.string()->string);
    if (left.boolean() && right.boolean())
        return left.boolean()->isTrue == right.boolean()->isTrue;
    if (left.hasNumberValue() && right.hasNumberValue())
        return left.numberValue() == right.numberValue();
    return std::nullopt;
}

std::optional<DTExpressionComp> ifFunction(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() != 3) {
        DTExpressionGrammaSetError(error, 5,
                                   "function %@ requires 3 parameters, while received %ld.", f,
                                   int64_t(p.size()));
        return std::nullopt;
    }
    // Only a real boolean is accepted; numbers and texts are not converted to one.
    if (!p[0].boolean()) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ require 1st parameter to be a boolean value, while received %@.",
            f, p[0]);
        return std::nullopt;
    }
    // The two choices are not checked and may be of different kinds, so the kind of the result can
    // depend on the condition.
    return p[0].boolean()->isTrue ? p[1] : p[2];
}

std::optional<DTExpressionComp> nowFunction(const DTExpressionComp& f, Params p, KSError* error) {
    if (!p.empty()) {
        DTExpressionGrammaSetError(error, 5,
                                   "function %@ should have no parameter, while received %ld.", f,
                                   int64_t(p.size()));
        return std::nullopt;
    }
    // The clock is read on each call, so two calls can give different times.
    return DTExpressionComp::componetWithTimeSince1970(platform::wallSeconds());
}

// beginswith, endswith, contains, matches, likes: a caller and a pattern.
std::optional<DTExpressionComp> textTest(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() != 2) {
        DTExpressionGrammaSetError(
            error, 5, "function %@ requires a caller and a parameter, while received %ld.", f,
            int64_t(p.size()));
        return std::nullopt;
    }
    // The views may point into these strings, so they must live as long as the views. Two are
    // needed because both views are in use at once.
    std::string callerScratch;
    std::string patternScratch;
    auto caller = p[0].stringValueView(callerScratch);
    auto pattern = p[1].stringValueView(patternScratch);
    if (!p[0].hasStringValue() || !p[1].hasStringValue() || !caller || !pattern) {
        const char* message =
            f.tag() == DTExpressionConditionTagBeginsWith
                ? "function %@ require caller and parameter to be a string value, while received "
                  "%@, %@."
            : f.tag() == DTExpressionConditionTagEndsWith
                ? "function %@ requires the caller and parameter to be string value, while "
                  "received %@, %@."
                : "function %@ require 2 parameters to be a string value, while received %@, %@.";
        DTExpressionGrammaSetError(error, 6, message, f, p[0], p[1]);
        return std::nullopt;
    }
    switch (f.tag()) {
    case DTExpressionConditionTagBeginsWith:
        return boolean(caller->starts_with(*pattern));
    case DTExpressionConditionTagEndsWith:
        return boolean(caller->ends_with(*pattern));
    case DTExpressionConditionTagContains:
        // An empty pattern is never contained, although beginswith and endswith answer true for
        // one.
        return boolean(!pattern->empty() && caller->find(*pattern) != std::string_view::npos);
    case DTExpressionConditionTagMatches:
        return boolean(DTExpressionTextMatches(*caller, *pattern));
    // Stands for likes, the only other tag that executeFunctionWithParameters sends here.
    default:
        return boolean(DTExpressionTextLikes(*caller, *pattern));
    }
}

// Tells whether the caller equals one of the parameters after it, byte for byte. Parameters are
// checked only as they are reached, so a match or an empty caller gives an answer without looking
// at the rest.
std::optional<DTExpressionComp> isIn(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() < 2) {
        DTExpressionGrammaSetError(
            error, 5, "function %@ requires a caller and at least 1 parameter, while received %ld.",
            f, int64_t(p.size()));
        return std::nullopt;
    }
    std::string callerScratch;
    auto caller = p[0].stringValueView(callerScratch);
    if (!caller) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires string parameter, while received %@.", f, p[0]);
        return std::nullopt;
    }
    // Comes before the loop, so an empty caller is in no list, not even one that holds an empty
    // text.
    if (caller->empty())
        return boolean(false);
    std::string scratch;
    // From the last parameter to the first.
    for (size_t i = p.size(); i-- > 1;) {
        auto candidate = p[i].stringValueView(scratch);
        // Since the walk starts at the end, a value without text fails the call only if no later
        // parameter matched.
        if (!candidate) {
            DTExpressionGrammaSetError(
                error, 6, "function %@ requires string parameter, while received %@.", f, p[i]);
            return std::nullopt;
        }
        if (*candidate == *caller)
            return boolean(true);
    }
    return boolean(false);
}

} // namespace

const std::shared_ptr<DTExpressionComplexConditionGramma>&
DTExpressionComplexConditionGramma::sharedGramma() {
    // Allocated once and never freed, so the reference stays valid even while static objects are
    // destroyed at exit. Strict mode or a calendar set on this instance applies to everyone who
    // uses it.
    static const auto* shared = new std::shared_ptr<DTExpressionComplexConditionGramma>(
        std::make_shared<DTExpressionComplexConditionGramma>());
    return *shared;
}

DTExpressionComplexConditionGramma::DTExpressionComplexConditionGramma()
    : calendar_{KSTimeZone::localTimeZone()} {
    unaryOperators_.push_back(
        DTExpressionComp::componetWithTextTag("!", DTExpressionConditionTagNot));
    // Passes associativity 0 for each operator, so operators of equal precedence are applied from
    // left to right.
    auto binary = [this](const char* text, int32_t precedence, int64_t tag) {
        binaryOperators_.push_back(
            DTExpressionComp::componetWithTextPrecedenceAssociativityTag(text, precedence, 0, tag));
    };
    // Both have precedence 5, so && does not bind tighter than ||: a || b && c is evaluated as (a
    // || b) && c, and other groupings need braces. Comparisons have 6 and are applied before
    // either.
    binary("&&", 5, DTExpressionConditionTagAnd);
    binary("||", 5, DTExpressionConditionTagOr);
    // ">=" and "<=" before ">" and "<", so that they are found first.
    binary(">=", 6, DTExpressionConditionTagGreaterOrEqual);
    binary(">", 6, DTExpressionConditionTagGreater);
    binary("<=", 6, DTExpressionConditionTagLessOrEqual);
    binary("<", 6, DTExpressionConditionTagLess);
    binary("==", 6, DTExpressionConditionTagEqual);
    binary("!=", 6, DTExpressionConditionTagNotEqual);
    // Function tags reuse the numbers of the operator tags: 30000 is both && and if. A tag is
    // therefore only meaningful together with the kind of its component, and the two must not
    // share a switch.
    addGlobalFunction("if", DTExpressionConditionTagIf);
    addGlobalFunction("now", DTExpressionConditionTagNow);
    addGlobalFunction("date", DTExpressionConditionTagDate);
    addGlobalFunction("year", DTExpressionConditionTagYear);
    addGlobalFunction("month", DTExpressionConditionTagMonth);
    addGlobalFunction("day", DTExpressionConditionTagDay);
    addGlobalFunction("weekday", DTExpressionConditionTagWeekday);
    // Member functions are found only after a value and its separator, and the compiler adds their
    // caller to the parameter count.
    addMemberFunction("beginswith", DTExpressionConditionTagBeginsWith);
    addMemberFunction("endswith", DTExpressionConditionTagEndsWith);
    addMemberFunction("contains", DTExpressionConditionTagContains);
    addMemberFunction("matches", DTExpressionConditionTagMatches);
    addMemberFunction("likes", DTExpressionConditionTagLikes);
    addMemberFunction("isin", DTExpressionConditionTagIsIn);
}

// Returns a copy made under the lock, so a date function keeps one time zone throughout even if
// setCalendar runs meanwhile.
DTExpressionCalendar DTExpressionComplexConditionGramma::calendar() const {
    std::lock_guard<std::mutex> lock(calendarLock_);
    return calendar_;
}

void DTExpressionComplexConditionGramma::setCalendar(DTExpressionCalendar calendar) {
    std::lock_guard<std::mutex> lock(calendarLock_);
    calendar_ = std::move(calendar);
}

std::optional<DTExpressionComp>
DTExpressionComplexConditionGramma::calculateUnaryOperatorWithComponet(
    const DTExpressionComp* op, const DTExpressionComp* operand, KSError* error) const {
    // Must come first, as the code below dereferences both pointers.
    if (!DTExpressionGrammaHasUnaryOperand(op, operand, error))
        return std::nullopt;
    if (op->tag() != DTExpressionConditionTagNot)
        return DTExpressionSimpleStringGramma::calculateUnaryOperatorWithComponet(op, operand,
                                                                                  error);
    // There is no conversion to boolean, and strict mode makes no difference here.
    if (!operand->boolean()) {
        DTExpressionGrammaSetError(error, 2, "operator %@ requires a boolean operand, but get %@.",
                                   *op, *operand);
        return std::nullopt;
    }
    return boolean(!operand->boolean()->isTrue);
}

// Expects one of the six comparison tags; calculateBinaryOperatorWithComponetAnd passes no others.
// Strict mode decides whether operands that do not fit are an error or get a plain answer.
std::optional<DTExpressionComp>
DTExpressionComplexConditionGramma::compare(const DTExpressionComp& op,
                                            const DTExpressionComp& left,
                                            const DTExpressionComp& right, KSError* error) const {
    int64_t tag = op.tag();
    if (tag == DTExpressionConditionTagEqual || tag == DTExpressionConditionTagNotEqual) {
        auto equal = equalValues(left, right);
        if (!equal && strictMode()) {
            DTExpressionGrammaSetError(error, 2, "can not compare operands of %@ and %@.", left,
                                       right);
            return std::nullopt;
        }
        // Outside strict mode, values that cannot be compared count as unequal, so == gives false
        // and != gives true.
        bool isEqual = equal.value_or(false);
        return boolean(tag == DTExpressionConditionTagEqual ? isEqual : !isEqual);
    }
    if (!left.hasNumberValue() || !right.hasNumberValue()) {
        if (strictMode()) {
            DTExpressionGrammaSetError(
                error, 2, "both operands of %@ and %@ requires number values for operator %@.",
                left, right, op);
            return std::nullopt;
        }
        // Every ordering of non-numbers is false, so a > b and a <= b can both be false, and
        // negating one does not give the other.
        return boolean(false);
    }
    double a = left.numberValue();
    double b = right.numberValue();
    switch (tag) {
    case DTExpressionConditionTagGreater:
        return boolean(a > b);
    case DTExpressionConditionTagGreaterOrEqual:
        return boolean(a >= b);
    case DTExpressionConditionTagLess:
        return boolean(a < b);
    // Only <= is left here, so a new comparison tag needs its own case above or it would be
    // evaluated as <=.
    default:
        return boolean(a <= b);
    }
}

std::optional<DTExpressionComp>
DTExpressionComplexConditionGramma::calculateBinaryOperatorWithComponetAnd(
    const DTExpressionComp* op, const DTExpressionComp* left, const DTExpressionComp* right,
    KSError* error) const {
    if (!DTExpressionGrammaHasBinaryOperands(
            op, left, right, "empty operand %@ or %@ for binary operator %@", error))
        return std::nullopt;
    switch (op->tag()) {
    case DTExpressionConditionTagAnd:
    case DTExpressionConditionTagOr:
        // Both operands are checked even when the left one settles the result: a true left side of
        // || still fails if the right side is a number. This holds outside strict mode too.
        if (!left->boolean() || !right->boolean()) {
            DTExpressionGrammaSetError(
                error, 2, "both operands of %@ and %@ requires boolean values for operator %@.",
                *left, *right, *op);
            return std::nullopt;
        }
        return boolean(op->tag() == DTExpressionConditionTagAnd
                           ? left->boolean()->isTrue && right->boolean()->isTrue
                           : left->boolean()->isTrue || right->boolean()->isTrue);
    case DTExpressionConditionTagGreater:
    case DTExpressionConditionTagGreaterOrEqual:
    case DTExpressionConditionTagLess:
    case DTExpressionConditionTagLessOrEqual:
    case DTExpressionConditionTagEqual:
    case DTExpressionConditionTagNotEqual:
        return compare(*op, *left, *right, error);
    default:
        return DTExpressionSimpleStringGramma::calculateBinaryOperatorWithComponetAnd(op, left,
                                                                                      right, error);
    }
}

std::optional<DTExpressionComp>
DTExpressionComplexConditionGramma::dateFunction(const DTExpressionComp& f, Params p,
                                                 KSError* error) const {
    if (p.size() != 1) {
        DTExpressionGrammaSetError(error, 5,
                                   "function %@ should have 1 parameter, while received %ld.", f,
                                   int64_t(p.size()));
        return std::nullopt;
    }
    // Reading a date from text takes no calendar, so setCalendar only affects year, month, day and
    // weekday here.
    if (f.tag() == DTExpressionConditionTagDate)
        return DTExpressionDateOfText(f, p, error);
    return DTExpressionDateField(f, p, calendar(), error);
}

// Chooses by isGlobal first and by tag second. A component without function data is treated like a
// global function, and tags not listed go to the string grammar with their parameters unchanged.
std::optional<DTExpressionComp>
DTExpressionComplexConditionGramma::executeFunctionWithParameters(const DTExpressionComp* function,
                                                                  Params p, KSError* error) const {
    // The result is empty but no error is set, unlike the parameter checks further down.
    if (!function)
        return std::nullopt;
    const DTExpressionComp& f = *function;
    if (f.function() && !f.function()->isGlobal) {
        switch (f.tag()) {
        case DTExpressionConditionTagIsIn:
            return isIn(f, p, error);
        case DTExpressionConditionTagBeginsWith:
        case DTExpressionConditionTagEndsWith:
        case DTExpressionConditionTagContains:
        case DTExpressionConditionTagMatches:
        case DTExpressionConditionTagLikes:
            return textTest(f, p, error);
        default:
            break;
        }
    } else {
        switch (f.tag()) {
        case DTExpressionConditionTagIf:
            return ifFunction(f, p, error);
        case DTExpressionConditionTagNow:
            return nowFunction(f, p, error);
        case DTExpressionConditionTagDate:
        case DTExpressionConditionTagYear:
        case DTExpressionConditionTagMonth:
        case DTExpressionConditionTagDay:
        case DTExpressionConditionTagWeekday:
            return dateFunction(f, p, error);
        case DTExpressionStringTagFormat:
            // The count is checked here for both forms of the function, before it is known which
            // grammar will handle the call.
            if (p.empty() || p.size() > 2) {
                DTExpressionGrammaSetError(
                    error, 5, "function %@ should have 1 or 2 parameter, while received %ld.", f,
                    int64_t(p.size()));
                return std::nullopt;
            }
            // Only a time stamp with a string pattern is formatted here; one parameter, or two of
            // other kinds, falls through to the string grammar.
            if (p.size() == 2 && p[0].timestamp() && p[1].string())
                return DTExpressionFormatDate(f, p[0], p[1], error);
            break;
        default:
            break;
        }
    }
    return DTExpressionSimpleStringGramma::executeFunctionWithParameters(function, p, error);
}
