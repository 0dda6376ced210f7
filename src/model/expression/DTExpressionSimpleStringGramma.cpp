/*
 * Adds text handling on top of the arithmetic grammar: joining with "+", cutting, changing case,
 * measuring, and converting between numbers and texts. The constructor appends the text functions
 * to the inherited lists, and each override deals with its own cases first and passes the rest to
 * the base class. The tags used here start at 20000, clear of the inherited function tags, so that
 * hand-over is unambiguous. Failures are reported as in the base class, by an empty optional and a
 * coded error.
 */
#include "model/expression/DTExpressionSimpleStringGramma.h"

#include "foundation/text/KSStringCore.h"
#include "foundation/values/KSSaturatingCast.h"

namespace {

using Params = std::span<const DTExpressionComp>;

DTExpressionComp text(std::string s) {
    return DTExpressionComp::componetWithString(std::move(s));
}

// Reads p[0] and p[1] without looking at the size, so callers must have checked for at least two
// parameters. It asks for an actual string and an actual number, which is stricter than the
// hasStringValue and hasNumberValue tests used by oneText.
bool checkTextAndCount(const DTExpressionComp& f, Params p, KSError* error) {
    if (!p[0].string()) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires 1st parameter to be a string, while received %@.", f,
            p[0]);
        return false;
    }
    if (!p[1].number()) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires 2nd parameter to be a number, while received %@.", f,
            p[1]);
        return false;
    }
    return true;
}

// Positions count from zero, and a missing third parameter means up to the end. For
// substr("abcdef", 2, 10) the length is 6, the rest after the start is 4, and the smaller of 4 and
// 10 gives "cdef".
std::optional<DTExpressionComp> substr(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() != 2 && p.size() != 3) {
        DTExpressionGrammaSetError(error, 5,
                                   "function %@ requires 2 or 3 parameters, but received %lu.", f,
                                   uint64_t(p.size()));
        return std::nullopt;
    }
    if (!checkTextAndCount(f, p, error))
        return std::nullopt;
    if (p.size() == 3 && !p[2].number()) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires 3rd parameter to be a number, while received %@.", f,
            p[2]);
        return std::nullopt;
    }
    const auto& s = p[0].string()->string;
    // A plain conversion of a negative or too large double to an unsigned integer is undefined in
    // C++, hence the cast helper.
    uint64_t start = KSSaturatingCast<uint64_t>(p[1].number()->value);
    uint64_t length = s ? KSString::length(*s) : 0;
    // This return protects two later steps: the subtraction below cannot wrap, since start is less
    // than length, and s is not dereferenced when it holds no text.
    if (length == 0 || start >= length)
        return text("");
    uint64_t count = length - start;
    // Compared without adding, so a huge count cannot wrap around.
    if (p.size() == 3)
        count = std::min(count, KSSaturatingCast<uint64_t>(p[2].number()->value));
    if (count == 0)
        return text("");
    return text(KSString::substringWithRange(*s, start, count));
}

// Returns the end of a text: tail("abcdef", 2) starts at index 6 - 2 = 4 and gives "ef".
std::optional<DTExpressionComp> tail(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() != 2) {
        DTExpressionGrammaSetError(error, 5, "function %@ requires 2 parameters, but received %lu.",
                                   f, uint64_t(p.size()));
        return std::nullopt;
    }
    if (!checkTextAndCount(f, p, error))
        return std::nullopt;
    const auto& s = p[0].string()->string;
    uint64_t count = KSSaturatingCast<uint64_t>(p[1].number()->value);
    uint64_t length = s ? KSString::length(*s) : 0;
    if (length == 0 || count == 0)
        return text("");
    // Must precede the subtraction below, which would wrap around for a count above the length.
    // The whole text is returned instead, so tail("abc", 5) is "abc".
    if (count >= length)
        return text(*s);
    return text(KSString::substringFromIndex(*s, length - count));
}

// Shared by upper, lower, length and num. The first three read the parameter as text, while num
// needs a number value and returns before any text is read.
std::optional<DTExpressionComp> oneText(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.size() != 1) {
        DTExpressionGrammaSetError(error, 5,
                                   "function %@ requires 1 parameter, while received %lu.", f,
                                   uint64_t(p.size()));
        return std::nullopt;
    }
    bool isNum = f.tag() == DTExpressionStringTagNum;
    if (isNum ? !p[0].hasNumberValue() : !p[0].hasStringValue()) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires a string parameter, while received %@.", f, p[0]);
        return std::nullopt;
    }
    if (isNum)
        return DTExpressionComp::componetWithValue(p[0].numberValue());
    // Has to outlive s, because the view may point into this buffer. Moving it into a narrower
    // scope could leave s dangling.
    std::string scratch;
    std::string_view s = p[0].stringValueView(scratch).value_or(std::string_view());
    switch (f.tag()) {
    case DTExpressionStringTagUpper:
        return text(KSString::uppercaseString(s));
    case DTExpressionStringTagLower:
        return text(KSString::lowercaseString(s));
    default:
        return DTExpressionComp::componetWithValue(double(KSString::length(s)));
    }
}

// Has two forms: with one parameter it returns the value's text, with two it writes a number by
// the given format. The second parameter must be a real string, while the first needs just a
// number value.
std::optional<DTExpressionComp> format(const DTExpressionComp& f, Params p, KSError* error) {
    if (p.empty() || p.size() > 2) {
        DTExpressionGrammaSetError(error, 5,
                                   "function %@ requires 1 parameter, while received %lu.", f,
                                   uint64_t(p.size()));
        return std::nullopt;
    }
    if (p.size() == 1) {
        if (!p[0].hasStringValue()) {
            DTExpressionGrammaSetError(
                error, 6, "function %@ requires text parameter, while received %@.", f, p[0]);
            return std::nullopt;
        }
        return DTExpressionComp::componetWithString(p[0].stringValue());
    }
    if (!p[0].hasNumberValue() || !p[1].string()) {
        DTExpressionGrammaSetError(
            error, 6, "function %@ requires a number and a format text, while received %@, %@.", f,
            p[0], p[1]);
        return std::nullopt;
    }
    auto written = DTExpressionFormatNumber(f, p[0].numberValue(), p[1].string()->string, error);
    // The formatter was given error itself, so its failure is passed on without another message.
    if (!written)
        return std::nullopt;
    return text(std::move(*written));
}

} // namespace

// Holds an instance separate from the one the base class shares, so the text functions do not show
// up in the plain arithmetic grammar.
const std::shared_ptr<const DTExpressionSimpleStringGramma>&
DTExpressionSimpleStringGramma::sharedGramma() {
    static const auto* shared = new std::shared_ptr<const DTExpressionSimpleStringGramma>(
        std::make_shared<DTExpressionSimpleStringGramma>());
    return *shared;
}

// The base constructor has already run, so these names follow the math functions in the list. The
// operators are inherited as they are; "+" gets its second meaning in
// calculateBinaryOperatorWithComponetAnd.
DTExpressionSimpleStringGramma::DTExpressionSimpleStringGramma() {
    addGlobalFunction("substr", DTExpressionStringTagSubstr);
    addGlobalFunction("format", DTExpressionStringTagFormat);
    addGlobalFunction("num", DTExpressionStringTagNum);
    addGlobalFunction("tail", DTExpressionStringTagTail);
    addGlobalFunction("upper", DTExpressionStringTagUpper);
    addGlobalFunction("lower", DTExpressionStringTagLower);
    addGlobalFunction("length", DTExpressionStringTagLength);
}

DTExpressionComp
DTExpressionSimpleStringGramma::defaultValueForVariableNamed(const std::string& name) const {
    if (name.size() > 1 && name[0] == ':') {
        DTExpressionComp constant =
            DTExpressionSimpleMathGramma::defaultValueForVariableNamed(name);
        // Zero is the base class's answer for an unknown name, so it is treated as no constant and
        // becomes an empty text. This works because pi and e are not zero; a constant of value 0
        // added there would come out here as an empty text.
        if (constant.numberValue() != 0)
            return constant;
    }
    return DTExpressionComp::componetWithString(std::string());
}

std::optional<DTExpressionComp>
DTExpressionSimpleStringGramma::calculateBinaryOperatorWithComponetAnd(
    const DTExpressionComp* op, const DTExpressionComp* left, const DTExpressionComp* right,
    KSError* error) const {
    if (!DTExpressionGrammaHasBinaryOperands(
            op, left, right, "empty operand %@ or %@ for binary operator %@.", error))
        return std::nullopt;
    // Joining needs at least one operand that really is a string, and both must be readable as
    // text. Two plain numbers therefore still add up, 1 + 2 giving 3, and other combinations go to
    // the base class, which adds them or reports error 2.
    if (op->tag() == DTExpressionMathTagAdd && (left->string() || right->string()) &&
        left->hasStringValue() && right->hasStringValue()) {
        std::string leftScratch;
        std::string rightScratch;
        std::string joined(left->stringValueView(leftScratch).value_or(std::string_view()));
        joined += right->stringValueView(rightScratch).value_or(std::string_view());
        return text(std::move(joined));
    }
    return DTExpressionSimpleMathGramma::calculateBinaryOperatorWithComponetAnd(op, left, right,
                                                                                error);
}

// Handles the text tags and leaves the others to the base class, which also reports unknown ones.
// A new text function needs both a case here and an entry in the constructor.
std::optional<DTExpressionComp> DTExpressionSimpleStringGramma::executeFunctionWithParameters(
    const DTExpressionComp* function, std::span<const DTExpressionComp> p, KSError* error) const {
    if (!function)
        return std::nullopt;
    switch (function->tag()) {
    case DTExpressionStringTagSubstr:
        return substr(*function, p, error);
    case DTExpressionStringTagTail:
        return tail(*function, p, error);
    case DTExpressionStringTagUpper:
    case DTExpressionStringTagLower:
    case DTExpressionStringTagNum:
    case DTExpressionStringTagLength:
        return oneText(*function, p, error);
    case DTExpressionStringTagFormat:
        return format(*function, p, error);
    default:
        return DTExpressionSimpleMathGramma::executeFunctionWithParameters(function, p, error);
    }
}
