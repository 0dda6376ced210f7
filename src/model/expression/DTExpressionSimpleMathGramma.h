/*
 * Declares the arithmetic grammar and the tags that tie its list entries to the code computing
 * them. A caller reads the operator and function lists and the syntax settings, then passes a
 * chosen entry back to the matching calculate or execute method. The lists are filled during
 * construction and handed out by const reference, so they belong to the grammar object and live as
 * long as it does.
 */
#pragma once

#include <memory>
#include <vector>

#include "model/expression/DTExpressionGramma.h"

// Tags of the math grammar's operators and functions.
enum DTExpressionMathTag : int64_t {
    DTExpressionMathTagAdd = 10000,
    DTExpressionMathTagSubtract = 10001,
    DTExpressionMathTagMultiply = 10002,
    DTExpressionMathTagDivide = 10003,
    DTExpressionMathTagPower = 10004,
    DTExpressionMathTagNegate = 10005,
    DTExpressionMathTagPlus = 10006,
    // Function tags start again at 10000, so sin equals add and abs equals unary plus. A tag
    // therefore identifies an entry only together with the method receiving it: operators go to
    // the calculate methods, functions to executeFunctionWithParameters. Putting both kinds in one
    // switch would not compile, because of duplicate case values.
    DTExpressionMathTagSin = 10000,
    DTExpressionMathTagCos = 10001,
    DTExpressionMathTagTan = 10002,
    DTExpressionMathTagAsin = 10003,
    DTExpressionMathTagAcos = 10004,
    DTExpressionMathTagAtan = 10005,
    DTExpressionMathTagAbs = 10006,
    DTExpressionMathTagMax = 10007,
    DTExpressionMathTagMin = 10008,
    DTExpressionMathTagFloor = 10009,
    DTExpressionMathTagCeil = 10010,
    DTExpressionMathTagRound = 10011,
    // The position of this value matters: the helper for one-number functions compares tags with
    // it to choose an error text.
    DTExpressionMathTagSqrt = 10012,
    DTExpressionMathTagPow = 10013,
    DTExpressionMathTagPow10 = 10014,
    DTExpressionMathTagExp = 10015,
    DTExpressionMathTagLog = 10016,
    DTExpressionMathTagLog10 = 10017,
};

// Arithmetic: unary "-" and "+", binary "+ - * / ^", the math functions,
// variables written [name] (":PI" and ":E" are the constants, any other
// unknown name is 0), comments from "//", both quotes, case-sensitive
// names. The string and condition grammars extend it.
class DTExpressionSimpleMathGramma : public DTExpressionGramma {
public:
    static const std::shared_ptr<const DTExpressionSimpleMathGramma>& sharedGramma();

    DTExpressionSimpleMathGramma();

    const std::vector<DTExpressionComp>& unaryOperartors() const override {
        return unaryOperators_;
    }
    const std::vector<DTExpressionComp>& binaryOperartors() const override {
        return binaryOperators_;
    }
    const std::vector<DTExpressionComp>& globalFunctions() const override {
        return globalFunctions_;
    }
    const std::vector<DTExpressionComp>& memberFunctions() const override {
        return memberFunctions_;
    }
    std::string variableBeginTag() const override { return "["; }
    std::string variableEndTag() const override { return "]"; }
    DTExpressionComp defaultValueForVariableNamed(const std::string& name) const override;
    bool supportDoubleQuote() const override { return true; }
    bool supportSingleQuote() const override { return true; }
    bool isCaseSensitive() const override { return true; }
    std::string commentsStartTag() const override { return "//"; }

    std::optional<DTExpressionComp>
    calculateUnaryOperatorWithComponet(const DTExpressionComp* op, const DTExpressionComp* operand,
                                       KSError* error) const override;
    std::optional<DTExpressionComp>
    calculateBinaryOperatorWithComponetAnd(const DTExpressionComp* op, const DTExpressionComp* left,
                                           const DTExpressionComp* right,
                                           KSError* error) const override;
    std::optional<DTExpressionComp>
    executeFunctionWithParameters(const DTExpressionComp* function,
                                  std::span<const DTExpressionComp> parameters,
                                  KSError* error) const override;

protected:
    // Meant to be called while constructing. A later call may reallocate the vector and invalidate
    // references to its elements that a caller took from globalFunctions().
    void addGlobalFunction(const char* name, int64_t tag);
    void addMemberFunction(const char* name, int64_t tag);

    // Protected, so derived grammars can extend the lists; the public accessors give read access
    // alone.
    std::vector<DTExpressionComp> unaryOperators_;
    std::vector<DTExpressionComp> binaryOperators_;
    std::vector<DTExpressionComp> globalFunctions_;
    std::vector<DTExpressionComp> memberFunctions_;
};
