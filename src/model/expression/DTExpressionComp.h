#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The tokens of the expression language: the scanner makes them from the
// text, the compiler orders them into RPN, the grammars keep operator and
// function tokens as prototypes and the evaluator moves value tokens between
// variables, operators and functions. Tokens are small values: copying one
// copies every field.
using DTExpressionCompType = uint8_t;
inline constexpr DTExpressionCompType DTExpressionCompTypeBoolean = 1;
inline constexpr DTExpressionCompType DTExpressionCompTypeNumber = 2;
inline constexpr DTExpressionCompType DTExpressionCompTypeString = 3;
inline constexpr DTExpressionCompType DTExpressionCompTypeTimestamp = 4;
inline constexpr DTExpressionCompType DTExpressionCompTypeVariable = 5;
inline constexpr DTExpressionCompType DTExpressionCompTypeUnaryOperator = 6;
inline constexpr DTExpressionCompType DTExpressionCompTypeBinaryOperator = 7;
inline constexpr DTExpressionCompType DTExpressionCompTypeFunction = 8;
inline constexpr DTExpressionCompType DTExpressionCompTypeBraceOpen = 9;
inline constexpr DTExpressionCompType DTExpressionCompTypeBraceClose = 10;
inline constexpr DTExpressionCompType DTExpressionCompTypeFunctionParamSeparator = 11;
inline constexpr DTExpressionCompType DTExpressionCompTypeMemberFunctionCallerSeparator = 12;
inline constexpr DTExpressionCompType DTExpressionCompTypeComments = 13;

// The fields of each kind of token; DTExpressionComp holds one of them with
// the fields every token has.
struct DTExpressionBooleanComp {
    bool isTrue = false;
};
struct DTExpressionNumberComp {
    double value = 0;
};
struct DTExpressionStringComp {
    std::optional<std::string> string;
};
struct DTExpressionTimestampComp {
    double timeSince1970 = 0;
};
struct DTExpressionVariableComp {
    std::string name;
};
struct DTExpressionUnaryOperatorComp {
    std::string text;
    int64_t tag = 0;
};
struct DTExpressionBinaryOperatorComp {
    std::string text;
    int64_t tag = 0;
    int32_t precedence = 0;
    uint8_t associativity = 0; // 0 left, 1 right
};
struct DTExpressionFunctionComp {
    std::string name;
    bool isGlobal = true;
    int64_t tag = 0;
    uint64_t paramNum = 0;
};
// Braces and separators (types 9-12).
struct DTExpressionSimpleComp {
    DTExpressionCompType type = DTExpressionCompTypeBraceOpen;
};
struct DTExpressionCommentsComp {
    std::string content; // the whole comment with its start tag
};

class DTExpressionComp {
public:
    // Factories; positions and scan order start at 0.
    static DTExpressionComp componetWithValue(double value);
    static DTExpressionComp componetWithBoolean(bool isTrue);
    static DTExpressionComp componetWithString(std::optional<std::string> string);
    static DTExpressionComp componetWithTimeSince1970(double seconds);
    static DTExpressionComp componetWithName(std::string name);
    static DTExpressionComp componetWithTextTag(std::string text, int64_t tag);
    static DTExpressionComp componetWithTextPrecedenceAssociativityTag(std::string text,
                                                                       int32_t precedence,
                                                                       uint8_t associativity,
                                                                       int64_t tag);
    static DTExpressionComp functionWithNameIsGlobalTag(std::string name, bool isGlobal,
                                                        int64_t tag);
    static DTExpressionComp commentsWithContent(std::string content);
    static DTExpressionComp componentOfBraceOpenAtScanOrder(uint64_t position, uint64_t scanOrder);
    static DTExpressionComp componentOfBraceCloseAtScanOrder(uint64_t position,
                                                             uint64_t scanOrder);
    static DTExpressionComp componentOfFunctionParamSeparatorAtScanOrder(uint64_t position,
                                                                         uint64_t scanOrder);
    static DTExpressionComp componentOfMemberFunctionCallerSeparatorAtScanOrder(uint64_t position,
                                                                                uint64_t scanOrder);

    DTExpressionCompType type() const;
    // Only braces and separators change their type.
    void setType(DTExpressionCompType type);
    uint64_t startCharIndex() const { return start_; }
    uint64_t endCharIndex() const { return end_; }
    uint64_t scanOrder() const { return scanOrder_; }
    void setStartCharIndex(uint64_t index) { start_ = index; }
    void setEndCharIndex(uint64_t index) { end_ = index; }
    void setScanOrder(uint64_t order) { scanOrder_ = order; }

    // Value tokens (types 1-4).
    bool isValue() const { return fields_.index() <= 3; }
    bool hasNumberValue() const;
    double numberValue() const;
    bool hasStringValue() const;
    std::optional<std::string> stringValue() const;
    // The text value without a copy where the token holds it; numbers and
    // time stamps are written into `scratch`. Nothing where stringValue
    // gives nothing.
    std::optional<std::string_view> stringValueView(std::string& scratch) const;
    // A string token's number token when its text is a plain decimal number.
    std::optional<DTExpressionComp> numberComp() const;

    // The token's own fields; null for a token of another kind.
    const DTExpressionBooleanComp* boolean() const { return std::get_if<0>(&fields_); }
    const DTExpressionNumberComp* number() const { return std::get_if<1>(&fields_); }
    const DTExpressionStringComp* string() const { return std::get_if<2>(&fields_); }
    const DTExpressionTimestampComp* timestamp() const { return std::get_if<3>(&fields_); }
    const DTExpressionVariableComp* variable() const { return std::get_if<4>(&fields_); }
    const DTExpressionUnaryOperatorComp* unaryOperator() const { return std::get_if<5>(&fields_); }
    const DTExpressionBinaryOperatorComp* binaryOperator() const {
        return std::get_if<6>(&fields_);
    }
    const DTExpressionFunctionComp* function() const { return std::get_if<7>(&fields_); }
    DTExpressionFunctionComp* function() { return std::get_if<7>(&fields_); }
    const DTExpressionCommentsComp* comments() const { return std::get_if<9>(&fields_); }

    // The tag of an operator or function; 0 for other tokens.
    int64_t tag() const;
    // The operator's text or the function's name; empty for other tokens.
    std::string_view text() const;

    // The token as error messages show it ("[2.000000:num]", "[+]", ...).
    std::string description() const;

private:
    using Fields =
        std::variant<DTExpressionBooleanComp, DTExpressionNumberComp, DTExpressionStringComp,
                     DTExpressionTimestampComp, DTExpressionVariableComp,
                     DTExpressionUnaryOperatorComp, DTExpressionBinaryOperatorComp,
                     DTExpressionFunctionComp, DTExpressionSimpleComp, DTExpressionCommentsComp>;
    explicit DTExpressionComp(Fields fields) : fields_(std::move(fields)) {}
    static DTExpressionComp simple(DTExpressionCompType type, uint64_t position,
                                   uint64_t scanOrder);

    Fields fields_;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    uint64_t scanOrder_ = 0;
};

// The text form of a number in the language: "%f" without trailing zeros
// (2 -> "2", 1.5 -> "1.5", 0.1234567 -> "0.123457", -0.0 -> "-0").
std::string DTExpressionNumberText(double value);
// Whether a text is an optionally signed decimal integer or fraction with
// white space around allowed (no exponent, no trailing point).
bool DTExpressionIsPlainNumberText(std::string_view text);
// The date text of a time stamp: "yyyy-MM-dd'T'HH:mm:ssZZZZZ" in the
// device's time zone.
std::optional<std::string> DTExpressionTimestampText(double seconds);
