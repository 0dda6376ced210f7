#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    DTExpressionComp(const DTExpressionComp& other)
        : type_(other.type_), start_(other.start_), end_(other.end_), scanOrder_(other.scanOrder_) {
        if (isPlain(type_))
            storage_.number = other.storage_.number; // the plain kinds' bytes
        else
            copyFieldsFrom(other);
    }
    DTExpressionComp(DTExpressionComp&& other) noexcept
        : type_(other.type_), start_(other.start_), end_(other.end_), scanOrder_(other.scanOrder_) {
        if (isPlain(type_))
            storage_.number = other.storage_.number;
        else
            moveFieldsFrom(other);
    }
    DTExpressionComp& operator=(const DTExpressionComp& other);
    DTExpressionComp& operator=(DTExpressionComp&& other) noexcept {
        if (this != &other) {
            if (!isPlain(type_))
                destroyFields();
            type_ = other.type_;
            start_ = other.start_;
            end_ = other.end_;
            scanOrder_ = other.scanOrder_;
            if (isPlain(type_))
                storage_.number = other.storage_.number;
            else
                moveFieldsFrom(other);
        }
        return *this;
    }
    ~DTExpressionComp() {
        if (!isPlain(type_))
            destroyFields();
    }

    // Factories; positions and scan order start at 0.
    static DTExpressionComp componetWithValue(double value) {
        DTExpressionComp comp(DTExpressionCompTypeNumber);
        comp.storage_.number.value = value;
        return comp;
    }
    static DTExpressionComp componetWithBoolean(bool isTrue) {
        DTExpressionComp comp(DTExpressionCompTypeBoolean);
        comp.storage_.boolean.isTrue = isTrue;
        return comp;
    }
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
    static DTExpressionComp componentOfBraceCloseAtScanOrder(uint64_t position, uint64_t scanOrder);
    static DTExpressionComp componentOfFunctionParamSeparatorAtScanOrder(uint64_t position,
                                                                         uint64_t scanOrder);
    static DTExpressionComp componentOfMemberFunctionCallerSeparatorAtScanOrder(uint64_t position,
                                                                                uint64_t scanOrder);

    DTExpressionCompType type() const { return type_; }
    // Only braces and separators change their type.
    void setType(DTExpressionCompType type);
    uint64_t startCharIndex() const { return start_; }
    uint64_t endCharIndex() const { return end_; }
    uint64_t scanOrder() const { return scanOrder_; }
    void setStartCharIndex(uint64_t index) { start_ = index; }
    void setEndCharIndex(uint64_t index) { end_ = index; }
    void setScanOrder(uint64_t order) { scanOrder_ = order; }

    // Value tokens (types 1-4).
    bool isValue() const {
        return type_ >= DTExpressionCompTypeBoolean && type_ <= DTExpressionCompTypeTimestamp;
    }
    bool hasNumberValue() const {
        return type_ == DTExpressionCompTypeNumber || type_ == DTExpressionCompTypeTimestamp ||
               (type_ == DTExpressionCompTypeString && stringHasNumberValue());
    }
    double numberValue() const {
        if (type_ == DTExpressionCompTypeNumber)
            return storage_.number.value;
        return slowNumberValue();
    }
    bool hasStringValue() const {
        return type_ >= DTExpressionCompTypeNumber && type_ <= DTExpressionCompTypeTimestamp;
    }
    std::optional<std::string> stringValue() const;
    // The text value without a copy where the token holds it; numbers and
    // time stamps are written into `scratch`. Nothing where stringValue
    // gives nothing.
    std::optional<std::string_view> stringValueView(std::string& scratch) const;
    // A string token's number token when its text is a plain decimal number.
    std::optional<DTExpressionComp> numberComp() const;

    // The token's own fields; null for a token of another kind.
    const DTExpressionBooleanComp* boolean() const {
        return type_ == DTExpressionCompTypeBoolean ? &storage_.boolean : nullptr;
    }
    const DTExpressionNumberComp* number() const {
        return type_ == DTExpressionCompTypeNumber ? &storage_.number : nullptr;
    }
    const DTExpressionStringComp* string() const {
        return type_ == DTExpressionCompTypeString ? &storage_.string : nullptr;
    }
    const DTExpressionTimestampComp* timestamp() const {
        return type_ == DTExpressionCompTypeTimestamp ? &storage_.timestamp : nullptr;
    }
    const DTExpressionVariableComp* variable() const {
        return type_ == DTExpressionCompTypeVariable ? &storage_.variable : nullptr;
    }
    const DTExpressionUnaryOperatorComp* unaryOperator() const {
        return type_ == DTExpressionCompTypeUnaryOperator ? &storage_.unaryOperator : nullptr;
    }
    const DTExpressionBinaryOperatorComp* binaryOperator() const {
        return type_ == DTExpressionCompTypeBinaryOperator ? &storage_.binaryOperator : nullptr;
    }
    const DTExpressionFunctionComp* function() const {
        return type_ == DTExpressionCompTypeFunction ? &storage_.function : nullptr;
    }
    DTExpressionFunctionComp* function() {
        return type_ == DTExpressionCompTypeFunction ? &storage_.function : nullptr;
    }
    const DTExpressionCommentsComp* comments() const {
        return type_ == DTExpressionCompTypeComments ? &storage_.comments : nullptr;
    }

    // The tag of an operator or function; 0 for other tokens.
    int64_t tag() const {
        switch (type_) {
        case DTExpressionCompTypeUnaryOperator:
            return storage_.unaryOperator.tag;
        case DTExpressionCompTypeBinaryOperator:
            return storage_.binaryOperator.tag;
        case DTExpressionCompTypeFunction:
            return storage_.function.tag;
        default:
            return 0;
        }
    }
    // The operator's text or the function's name; empty for other tokens.
    std::string_view text() const {
        switch (type_) {
        case DTExpressionCompTypeUnaryOperator:
            return storage_.unaryOperator.text;
        case DTExpressionCompTypeBinaryOperator:
            return storage_.binaryOperator.text;
        case DTExpressionCompTypeFunction:
            return storage_.function.name;
        default:
            return {};
        }
    }

    // The token as error messages show it ("[2.000000:num]", "[+]", ...).
    std::string description() const;

private:
    // One kind's fields at a time, chosen by type_. Tokens are copied and
    // moved for every step of an evaluation, so the kinds without a text
    // (numbers, booleans, times, braces and separators) copy as plain bytes.
    union Storage {
        Storage() : number{} {}
        ~Storage() {}
        DTExpressionBooleanComp boolean;
        DTExpressionNumberComp number;
        DTExpressionStringComp string;
        DTExpressionTimestampComp timestamp;
        DTExpressionVariableComp variable;
        DTExpressionUnaryOperatorComp unaryOperator;
        DTExpressionBinaryOperatorComp binaryOperator;
        DTExpressionFunctionComp function;
        DTExpressionSimpleComp simple;
        DTExpressionCommentsComp comments;
    };
    static constexpr uint32_t kPlainTypes =
        (1u << DTExpressionCompTypeBoolean) | (1u << DTExpressionCompTypeNumber) |
        (1u << DTExpressionCompTypeTimestamp) | (1u << DTExpressionCompTypeBraceOpen) |
        (1u << DTExpressionCompTypeBraceClose) |
        (1u << DTExpressionCompTypeFunctionParamSeparator) |
        (1u << DTExpressionCompTypeMemberFunctionCallerSeparator);
    static bool isPlain(DTExpressionCompType type) { return (kPlainTypes >> type) & 1u; }

    explicit DTExpressionComp(DTExpressionCompType type) : type_(type) {}
    void copyFieldsFrom(const DTExpressionComp& other);
    void moveFieldsFrom(DTExpressionComp& other) noexcept;
    void destroyFields() noexcept;
    bool stringHasNumberValue() const;
    double slowNumberValue() const;
    static DTExpressionComp simple(DTExpressionCompType type, uint64_t position,
                                   uint64_t scanOrder);

    Storage storage_;
    DTExpressionCompType type_; // the kind of storage_ in use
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
