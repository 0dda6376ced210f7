#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/expression/DTExpressionComp.h"
#include "platform/Format.h"
#include "platform/KSError.h"

// Domain of the errors raised by grammars (operators and functions).
inline constexpr const char* DTExpressionGrammaErrorDomain = "com.halvek.error.expression.gramma";

// The vocabulary of an expression language: its operators and functions (as
// prototype tokens, in matching order), variable and comment syntax,
// quoting, case sensitivity, the value of unknown variables and the
// computation of every operator and function. Grammars are built once and
// never changed, so any thread may use them.
class DTExpressionGramma {
public:
    virtual ~DTExpressionGramma() = default;

    virtual const std::vector<DTExpressionComp>& unaryOperartors() const = 0;
    virtual const std::vector<DTExpressionComp>& binaryOperartors() const = 0;
    virtual const std::vector<DTExpressionComp>& globalFunctions() const = 0;
    virtual const std::vector<DTExpressionComp>& memberFunctions() const = 0;
    virtual std::string variableBeginTag() const = 0;
    virtual std::string variableEndTag() const = 0;
    virtual DTExpressionComp defaultValueForVariableNamed(const std::string& name) const = 0;
    virtual bool supportDoubleQuote() const = 0;
    virtual bool supportSingleQuote() const = 0;
    virtual bool isCaseSensitive() const = 0;
    virtual std::string commentsStartTag() const = 0;

    // Each answers the result token, or nothing with an error stored through
    // `error` when the caller passed one. `parameters` are in written order
    // (a member function's caller first); empty for a call without any.
    virtual std::optional<DTExpressionComp>
    calculateUnaryOperatorWithComponet(const DTExpressionComp* op, const DTExpressionComp* operand,
                                       KSError* error) const = 0;
    virtual std::optional<DTExpressionComp>
    calculateBinaryOperatorWithComponetAnd(const DTExpressionComp* op, const DTExpressionComp* left,
                                           const DTExpressionComp* right, KSError* error) const = 0;
    virtual std::optional<DTExpressionComp>
    executeFunctionWithParameters(const DTExpressionComp* function,
                                  std::span<const DTExpressionComp> parameters,
                                  KSError* error) const = 0;
};

// A grammar error with the formatted message as its description; answers
// whether an out-parameter took it. The message is formatted only then.
template <typename... Args>
bool DTExpressionGrammaSetError(KSError* error, int64_t code, std::string_view format,
                                const Args&... args) {
    if (!error)
        return false;
    platform::Dictionary info;
    info[KSLocalizedDescriptionKey] = KSFormat(format, args...);
    *error = KSError(DTExpressionGrammaErrorDomain, code, std::move(info));
    return true;
}

// Whether a unary operator came with its operand; otherwise error 0 (no
// operator) or 1 (no operand).
inline bool DTExpressionGrammaHasUnaryOperand(const DTExpressionComp* op,
                                              const DTExpressionComp* operand, KSError* error) {
    if (!op || op->text().empty()) {
        DTExpressionGrammaSetError(error, 0, "invalid operator %@.", op);
        return false;
    }
    if (!operand) {
        DTExpressionGrammaSetError(error, 1, "invalid operand %@ for unary operator %@.", nullptr,
                                   *op);
        return false;
    }
    return true;
}

// Whether a binary operator came with both operands; otherwise error 0 (no
// operator) or 1, whose text each grammar words its own way (formatted with
// the left and right operand and the operator).
inline bool DTExpressionGrammaHasBinaryOperands(const DTExpressionComp* op,
                                                const DTExpressionComp* left,
                                                const DTExpressionComp* right,
                                                std::string_view missingOperandFormat,
                                                KSError* error) {
    if (!op || op->text().empty()) {
        DTExpressionGrammaSetError(error, 0, "no operator.");
        return false;
    }
    if (!left || !right) {
        DTExpressionGrammaSetError(error, 1, missingOperandFormat, left, right, *op);
        return false;
    }
    return true;
}
