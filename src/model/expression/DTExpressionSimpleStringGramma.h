#pragma once

#include <memory>

#include "model/expression/DTExpressionSimpleMathGramma.h"

// Tags of the string grammar's functions.
inline constexpr int64_t DTExpressionStringTagSubstr = 20000;
inline constexpr int64_t DTExpressionStringTagTail = 20001;
inline constexpr int64_t DTExpressionStringTagUpper = 20002;
inline constexpr int64_t DTExpressionStringTagLower = 20003;
inline constexpr int64_t DTExpressionStringTagNum = 20004;
inline constexpr int64_t DTExpressionStringTagLength = 20005;
inline constexpr int64_t DTExpressionStringTagFormat = 20006;

// The math grammar with texts: "+" joins texts, unknown variables are empty
// texts, and the text functions substr, format, num, tail, upper, lower and
// length.
class DTExpressionSimpleStringGramma : public DTExpressionSimpleMathGramma {
public:
    static const std::shared_ptr<const DTExpressionSimpleStringGramma>& sharedGramma();

    DTExpressionSimpleStringGramma();

    DTExpressionComp defaultValueForVariableNamed(const std::string& name) const override;
    std::optional<DTExpressionComp>
    calculateBinaryOperatorWithComponetAnd(const DTExpressionComp* op, const DTExpressionComp* left,
                                           const DTExpressionComp* right,
                                           KSError* error) const override;
    std::optional<DTExpressionComp>
    executeFunctionWithParameters(const DTExpressionComp* function,
                                  std::span<const DTExpressionComp> parameters,
                                  KSError* error) const override;
};

// format(x, fmt): x written by the single printf conversion of fmt ("%5d",
// ".2f", "X"); width and precision at most 64. Nothing with an error of
// code 7 for a format that is empty, not of that shape or not supported.
std::optional<std::string> DTExpressionFormatNumber(const DTExpressionComp& function, double x,
                                                    const std::optional<std::string>& format,
                                                    KSError* error);
