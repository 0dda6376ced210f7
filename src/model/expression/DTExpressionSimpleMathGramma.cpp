/*
 * Evaluates arithmetic for the expression engine: it supplies the lists of operators and functions
 * a formula may use and computes one operation at a time on values handed in. The constructor
 * fills the lists with tagged entries, and those tags later come back to the calculate and execute
 * methods, which switch on them. Functions are grouped by the parameters they take, and a helper
 * for each group checks count, then kind, then range before computing. A failure is an empty
 * optional plus a coded error; a result is a new number value.
 */
#include "model/expression/DTExpressionSimpleMathGramma.h"

#include <cmath>
#include <numbers>

namespace {

using Params = std::span<const DTExpressionComp>;

// Wraps a double as an engaged optional, so that the switch branches below can return a result and
// std::nullopt through the same return type.
std::optional<DTExpressionComp> number(double value) {
    return DTExpressionComp::componetWithValue(value);
}

// sin, cos, tan, atan, asin, acos, abs: one number.
std::optional<DTExpressionComp> trigonometric(const DTExpressionComp& f, Params p, KSError* error) {
    // The count is checked before p[0] is touched, because indexing an empty span is undefined.
    if (p.size() != 1) {
        DTExpressionGrammaSetError(error, 5,
                                   "function %@ requires 1 parameters, while received %ld.", f,
                                   int64_t(p.size()));
        return std::nullopt;
    }
    if (!p[0].hasNumberValue()) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires number parameter, while received %@.", f, p[0]);
        return std::nullopt;
    }
    double x = p[0].numberValue();
    switch (f.tag()) {
    case DTExpressionMathTagSin:
        return number(std::sin(x));
    case DTExpressionMathTagCos:
        return number(std::cos(x));
    case DTExpressionMathTagTan:
        return number(std::tan(x));
    case DTExpressionMathTagAtan:
        return number(std::atan(x));
    case DTExpressionMathTagAbs:
        return number(std::fabs(x));
    // Asin and acos leave the switch here, because they share the range check below; the other
    // five tags have returned already.
    default:
        break;
    }
    // Written as a negated range so that NaN is refused too: both comparisons are false for NaN,
    // whereas x < -1 || x > 1 would let it through. The bounds themselves are accepted, so asin(1)
    // is computed and asin(1.5) ends with error 6.
    if (!(x >= -1 && x <= 1)) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires number parameter between -1 and 1, while received %@.",
            f, p[0]);
        return std::nullopt;
    }
    return number(f.tag() == DTExpressionMathTagAsin ? std::asin(x) : std::acos(x));
}

// Serves both max and min with one scan over two or more numbers; the tag decides the direction of
// the comparison. The first unsuitable parameter met ends the scan, and as it runs backwards, the
// error names the rightmost one.
std::optional<DTExpressionComp> extreme(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() < 2) {
        DTExpressionGrammaSetError(
            error, 5, "function %@ requires at least 2 parameters, while received %ld.", f,
            int64_t(p.size()));
        return std::nullopt;
    }
    bool wantsMax = f.tag() == DTExpressionMathTagMax;
    double best = 0;
    // From the last parameter to the first.
    for (size_t i = p.size(); i-- > 0;) {
        if (!p[i].hasNumberValue()) {
            DTExpressionGrammaSetError(
                error, 6, "function %@ requires number parameters, while received %@.", f, p[i]);
            return std::nullopt;
        }
        double x = p[i].numberValue();
        // The last parameter seeds best unconditionally, so the initial 0 never competes. For
        // max(-3, -5) best becomes -5 and then -3; without the seeding the answer would be 0.
        if (i == p.size() - 1 || (wantsMax ? best < x : x < best))
            best = x;
    }
    return number(best);
}

// floor, ceil, round, sqrt, pow10, exp, log, log10: one number.
std::optional<DTExpressionComp> single(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() != 1) {
        DTExpressionGrammaSetError(
            error, 5, "function %@ requires at least 1 parameters, while received %ld.", f,
            int64_t(p.size()));
        return std::nullopt;
    }
    if (!p[0].hasNumberValue()) {
        // The choice of wording relies on the order of the tag values: floor, ceil, round and sqrt
        // (10009 to 10012) get the plural text, pow10, exp, log and log10 (10014 to 10017) the
        // singular. Renumbering the enum changes which message appears.
        const char* message = f.tag() <= DTExpressionMathTagSqrt
                                  ? "function %@ requires number parameters, while received %@."
                                  : "function %@ requires number parameter, while received %@.";
        DTExpressionGrammaSetError(error, 6, message, f, p[0]);
        return std::nullopt;
    }
    double x = p[0].numberValue();
    switch (f.tag()) {
    case DTExpressionMathTagFloor:
        return number(std::floor(x));
    case DTExpressionMathTagCeil:
        return number(std::ceil(x));
    case DTExpressionMathTagRound:
        return number(std::round(x));
    case DTExpressionMathTagSqrt:
        // Zero passes and gives 0. The negated comparison also turns away NaN, which x < 0 would
        // not catch.
        if (!(x >= 0)) {
            DTExpressionGrammaSetError(
                error, 7, "function %@ requires a positive number parameter, while received %@.", f,
                p[0]);
            return std::nullopt;
        }
        return number(std::sqrt(x));
    case DTExpressionMathTagPow10:
        return number(std::pow(10.0, x));
    case DTExpressionMathTagExp:
        return number(std::exp(x));
    case DTExpressionMathTagLog:
        return number(std::log(x));
    // Log10 is the one tag of this group without a case of its own. A tag newly routed here by
    // executeFunctionWithParameters needs its own case, or it would be computed as log10.
    default:
        return number(std::log10(x));
    }
}

// The function form of the "^" operator: both end in std::pow with the base first, so pow(2, 3)
// and 2 ^ 3 both give 8. The checks differ, since a function has to verify its own parameter
// count.
std::optional<DTExpressionComp> power(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() != 2) {
        DTExpressionGrammaSetError(
            error, 5, "function %@ requires at least 2 parameters, while received %ld.", f,
            int64_t(p.size()));
        return std::nullopt;
    }
    if (!p[0].hasNumberValue() || !p[1].hasNumberValue()) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires 2 number parameters, while received %@, %@.", f, p[0],
            p[1]);
        return std::nullopt;
    }
    return number(std::pow(p[0].numberValue(), p[1].numberValue()));
}

} // namespace

const std::shared_ptr<const DTExpressionSimpleMathGramma>&
DTExpressionSimpleMathGramma::sharedGramma() {
    // The static is initialised once, even with several threads calling at the same time. The
    // shared_ptr itself is on the heap and never deleted, so the returned reference stays valid
    // while other statics are destroyed at exit.
    static const auto* shared = new std::shared_ptr<const DTExpressionSimpleMathGramma>(
        std::make_shared<DTExpressionSimpleMathGramma>());
    return *shared;
}

// Fills the lists for this grammar and for those derived from it, whose constructors run
// afterwards and append their own entries. No member function is added here, so that list stays
// empty unless a derived class adds to it.
DTExpressionSimpleMathGramma::DTExpressionSimpleMathGramma() {
    unaryOperators_.reserve(2);
    binaryOperators_.reserve(8);
    globalFunctions_.reserve(16);
    memberFunctions_.reserve(16);
    unaryOperators_.push_back(
        DTExpressionComp::componetWithTextTag("-", DTExpressionMathTagNegate));
    unaryOperators_.push_back(DTExpressionComp::componetWithTextTag("+", DTExpressionMathTagPlus));
    // Equal precedence puts operators on the same level: "+" and "-" share 10, "*" and "/" share
    // 11, and "^" stands alone at 12 and is the one operator registered with associativity 1.
    auto binary = [this](const char* text, int32_t precedence, uint8_t associativity, int64_t tag) {
        binaryOperators_.push_back(DTExpressionComp::componetWithTextPrecedenceAssociativityTag(
            text, precedence, associativity, tag));
    };
    binary("+", 10, 0, DTExpressionMathTagAdd);
    binary("-", 10, 0, DTExpressionMathTagSubtract);
    binary("*", 11, 0, DTExpressionMathTagMultiply);
    binary("/", 11, 0, DTExpressionMathTagDivide);
    binary("^", 12, 1, DTExpressionMathTagPower);
    // Longer names first where one begins with another.
    static const std::pair<const char*, int64_t> functions[] = {
        {"sin", DTExpressionMathTagSin},     {"cos", DTExpressionMathTagCos},
        {"tan", DTExpressionMathTagTan},     {"asin", DTExpressionMathTagAsin},
        {"acos", DTExpressionMathTagAcos},   {"atan", DTExpressionMathTagAtan},
        {"abs", DTExpressionMathTagAbs},     {"max", DTExpressionMathTagMax},
        {"min", DTExpressionMathTagMin},     {"floor", DTExpressionMathTagFloor},
        {"round", DTExpressionMathTagRound}, {"ceil", DTExpressionMathTagCeil},
        {"sqrt", DTExpressionMathTagSqrt},   {"pow10", DTExpressionMathTagPow10},
        {"pow", DTExpressionMathTagPow},     {"exp", DTExpressionMathTagExp},
        {"log10", DTExpressionMathTagLog10}, {"log", DTExpressionMathTagLog},
    };
    // Entries are appended in table order, so pow10 stays ahead of pow and log10 ahead of log in
    // the finished list. Sorting the table by name would lose that.
    for (const auto& [name, tag] : functions)
        addGlobalFunction(name, tag);
}

// Appends without looking for an existing entry, so adding a name twice leaves two entries in the
// list. The tag has to be one that executeFunctionWithParameters of the same class handles, or
// calls end in error 4.
void DTExpressionSimpleMathGramma::addGlobalFunction(const char* name, int64_t tag) {
    globalFunctions_.push_back(DTExpressionComp::functionWithNameIsGlobalTag(name, true, tag));
}

void DTExpressionSimpleMathGramma::addMemberFunction(const char* name, int64_t tag) {
    memberFunctions_.push_back(DTExpressionComp::functionWithNameIsGlobalTag(name, false, tag));
}

// The names are compared exactly, colon and case included, so ":pi" is not the constant and gives
// 0. The string grammar calls this method and takes a result of 0 to mean that the name is no
// constant.
DTExpressionComp
DTExpressionSimpleMathGramma::defaultValueForVariableNamed(const std::string& name) const {
    if (name == ":PI")
        return DTExpressionComp::componetWithValue(std::numbers::pi);
    if (name == ":E")
        return DTExpressionComp::componetWithValue(std::numbers::e);
    return DTExpressionComp::componetWithValue(0);
}

std::optional<DTExpressionComp> DTExpressionSimpleMathGramma::calculateUnaryOperatorWithComponet(
    const DTExpressionComp* op, const DTExpressionComp* operand, KSError* error) const {
    // This check has to come first, because op and operand are dereferenced from here on.
    if (!DTExpressionGrammaHasUnaryOperand(op, operand, error))
        return std::nullopt;
    if (!operand->hasNumberValue()) {
        DTExpressionGrammaSetError(error, 2, "operand %@ is not a number to apply operator.",
                                   *operand, *op);
        return std::nullopt;
    }
    switch (op->tag()) {
    case DTExpressionMathTagNegate:
        return number(-operand->numberValue());
    case DTExpressionMathTagPlus:
        return number(operand->numberValue());
    // A binary tag ends here as well: the "+" of an addition is 10000, while unary plus is 10006.
    default:
        DTExpressionGrammaSetError(error, 3, "unknown unary operator %@.", *op);
        return std::nullopt;
    }
}

std::optional<DTExpressionComp>
DTExpressionSimpleMathGramma::calculateBinaryOperatorWithComponetAnd(const DTExpressionComp* op,
                                                                     const DTExpressionComp* left,
                                                                     const DTExpressionComp* right,
                                                                     KSError* error) const {
    if (!DTExpressionGrammaHasBinaryOperands(
            op, left, right, "invalid operand %@ or %@ for binary operator %@.", error))
        return std::nullopt;
    if (!left->hasNumberValue() || !right->hasNumberValue()) {
        DTExpressionGrammaSetError(
            error, 2, "both operands of %@ and %@ should be number for operator of %@.", *left,
            *right, *op);
        return std::nullopt;
    }
    // Left and right must keep their order, as subtraction, division and power are not symmetric:
    // 2 ^ 3 is 8 and 3 ^ 2 is 9.
    double a = left->numberValue();
    double b = right->numberValue();
    switch (op->tag()) {
    case DTExpressionMathTagAdd:
        return number(a + b);
    case DTExpressionMathTagSubtract:
        return number(a - b);
    case DTExpressionMathTagMultiply:
        return number(a * b);
    case DTExpressionMathTagDivide:
        // A zero divisor raises no error here. With IEEE doubles 1 / 0 goes on as infinity and 0 /
        // 0 as NaN.
        return number(a / b);
    case DTExpressionMathTagPower:
        return number(std::pow(a, b));
    default:
        DTExpressionGrammaSetError(error, 3, "not handled binary operator of %@.", *op);
        return std::nullopt;
    }
}

std::optional<DTExpressionComp> DTExpressionSimpleMathGramma::executeFunctionWithParameters(
    const DTExpressionComp* function, std::span<const DTExpressionComp> p, KSError* error) const {
    // A null function returns nothing and leaves error unset, unlike the other failures, whose
    // messages name the function.
    if (!function)
        return std::nullopt;
    const DTExpressionComp& f = *function;
    switch (f.tag()) {
    case DTExpressionMathTagSin:
    case DTExpressionMathTagCos:
    case DTExpressionMathTagTan:
    case DTExpressionMathTagAsin:
    case DTExpressionMathTagAcos:
    case DTExpressionMathTagAtan:
    case DTExpressionMathTagAbs:
        return trigonometric(f, p, error);
    case DTExpressionMathTagMax:
    case DTExpressionMathTagMin:
        return extreme(f, p, error);
    case DTExpressionMathTagPow:
        return power(f, p, error);
    case DTExpressionMathTagFloor:
    case DTExpressionMathTagCeil:
    case DTExpressionMathTagRound:
    case DTExpressionMathTagSqrt:
    case DTExpressionMathTagPow10:
    case DTExpressionMathTagExp:
    case DTExpressionMathTagLog:
    case DTExpressionMathTagLog10:
        return single(f, p, error);
    // The string grammar passes on the tags it does not handle itself, so a tag unknown to both
    // grammars is reported from here.
    default:
        DTExpressionGrammaSetError(error, 4, "unknown function %@.", f);
        return std::nullopt;
    }
}
