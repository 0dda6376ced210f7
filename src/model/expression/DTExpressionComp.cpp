/*
 * Manages the lifetime of a token's fields and converts value tokens between numbers, texts and
 * times. A token is a tagged union: type_ says which member of storage_ is alive, and each copy,
 * move and destruction switches on it. Kinds that hold a text are built with placement new and
 * destroyed by hand, while the others are copied as plain bytes. Factories set the type first and
 * then construct the matching fields, so the two agree by the time a token is handed out. The
 * readers check the type before touching storage_, except for a private helper whose caller has
 * done so, and the number readers share one hand-written matcher.
 */
#include "model/expression/DTExpressionComp.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

namespace {

// ICU's \s: tab, line feed, form feed, carriage return and the separators.
bool isRegexSpace(UChar32 c) {
    // The vertical tab is left out on purpose of matching \s. The separator categories below bring
    // in the plain space and also the no-break space.
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r')
        return true;
    int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Decimal digits of any script count, not just 0 to 9.
bool isRegexDigit(UChar32 c) {
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

} // namespace

// Rounds to six decimals, then trims from the right. 100 goes from "100.000000" to "100." to
// "100": the point stops the trimming, so zeros of the whole part survive. Infinity and NaN have
// no point and are returned untouched.
std::string DTExpressionNumberText(double value) {
    std::string text = KSFormat("%f", value);
    if (text.find('.') == std::string::npos)
        return text;
    while (!text.empty() && (text.back() == '0' || text.back() == ' '))
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text.empty() ? "0" : text;
}

// Matches ^\s*[-+]?\d+(\.\d+)?\s*$ by hand: this runs for every numeric use
// of a text during evaluation.
bool DTExpressionIsPlainNumberText(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    // U8_NEXT works with int32_t offsets, hence the clamp.
    int32_t length = int32_t(std::min<size_t>(text.size(), INT32_MAX));
    int32_t i = 0;
    UChar32 c = 0;
    // Decodes the code point at i without moving i and puts the offset after it in next; a caller
    // accepts the character by assigning next to i. The end of the text and malformed UTF-8 both
    // give a negative value, which ends each loop below, and malformed bytes then fail the final
    // length test.
    auto peek = [&](int32_t& next) {
        next = i;
        if (next >= length)
            return UChar32(-1);
        UChar32 ch;
        U8_NEXT(s, next, length, ch);
        return ch;
    };
    int32_t next = 0;
    // When the loop ends, c is the first character that is not a space and next is the offset
    // behind it, which the sign test relies on.
    while ((c = peek(next)) >= 0 && isRegexSpace(c))
        i = next;
    if (c == '-' || c == '+') {
        i = next;
        c = peek(next);
    }
    // Leaves c and next at the first character that is not a digit, so the test for the point
    // needs no further peek.
    auto digits = [&] {
        int count = 0;
        while ((c = peek(next)) >= 0 && isRegexDigit(c)) {
            i = next;
            ++count;
        }
        return count;
    };
    // Rejects an empty text, a lone sign and a fraction without a whole part such as ".5".
    if (digits() == 0)
        return false;
    if (c == '.') {
        // Once a point is accepted a digit must follow: "1.5" passes and "1." does not.
        i = next;
        if (digits() == 0)
            return false;
    }
    while ((c = peek(next)) >= 0 && isRegexSpace(c))
        i = next;
    // Anything left over makes the match fail: "1e5" stops at offset 1 of 3, while " 12 " reaches
    // 4 of 4.
    return i == length;
}

std::optional<std::string> DTExpressionTimestampText(double seconds) {
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        seconds, std::nullopt, KSMeasurementFormatter::KSDateFormatXMLZone);
}

// The self-assignment test is needed because the old fields are destroyed before the new ones are
// copied. type_ has to be set before copyFieldsFrom, which switches on it to choose the member to
// construct.
DTExpressionComp& DTExpressionComp::operator=(const DTExpressionComp& other) {
    if (this != &other) {
        if (!isPlain(type_))
            destroyFields();
        type_ = other.type_;
        start_ = other.start_;
        end_ = other.end_;
        scanOrder_ = other.scanOrder_;
        copyFieldsFrom(other);
    }
    return *this;
}

// Both expect storage_ to hold no text yet (its plain bytes only).
void DTExpressionComp::copyFieldsFrom(const DTExpressionComp& other) {
    // Reads this token's own type_, which the callers have already set to the other's. Assigning
    // to a text member instead of constructing it would be undefined, as no string exists there
    // yet.
    switch (type_) {
    case DTExpressionCompTypeString:
        new (&storage_.string) DTExpressionStringComp(other.storage_.string);
        break;
    case DTExpressionCompTypeVariable:
        new (&storage_.variable) DTExpressionVariableComp(other.storage_.variable);
        break;
    case DTExpressionCompTypeUnaryOperator:
        new (&storage_.unaryOperator) DTExpressionUnaryOperatorComp(other.storage_.unaryOperator);
        break;
    case DTExpressionCompTypeBinaryOperator:
        new (&storage_.binaryOperator)
            DTExpressionBinaryOperatorComp(other.storage_.binaryOperator);
        break;
    case DTExpressionCompTypeFunction:
        new (&storage_.function) DTExpressionFunctionComp(other.storage_.function);
        break;
    case DTExpressionCompTypeComments:
        new (&storage_.comments) DTExpressionCommentsComp(other.storage_.comments);
        break;
    default:
        // One assignment serves numbers, booleans, times, braces and separators, since each of
        // them fits in the bytes of a double.
        storage_.number = other.storage_.number; // the plain kinds' bytes
        break;
    }
}

// The source keeps its type_ and a live, moved-from member, so its own destructor still has to run
// destroyFields. Being noexcept lets a std::vector of tokens move them when it grows instead of
// copying each text.
void DTExpressionComp::moveFieldsFrom(DTExpressionComp& other) noexcept {
    switch (type_) {
    case DTExpressionCompTypeString:
        new (&storage_.string) DTExpressionStringComp(std::move(other.storage_.string));
        break;
    case DTExpressionCompTypeVariable:
        new (&storage_.variable) DTExpressionVariableComp(std::move(other.storage_.variable));
        break;
    case DTExpressionCompTypeUnaryOperator:
        new (&storage_.unaryOperator)
            DTExpressionUnaryOperatorComp(std::move(other.storage_.unaryOperator));
        break;
    case DTExpressionCompTypeBinaryOperator:
        new (&storage_.binaryOperator)
            DTExpressionBinaryOperatorComp(std::move(other.storage_.binaryOperator));
        break;
    case DTExpressionCompTypeFunction:
        new (&storage_.function) DTExpressionFunctionComp(std::move(other.storage_.function));
        break;
    case DTExpressionCompTypeComments:
        new (&storage_.comments) DTExpressionCommentsComp(std::move(other.storage_.comments));
        break;
    default:
        storage_.number = other.storage_.number;
        break;
    }
}

// The union's destructor is empty, so this is the only place where a token's text is freed. type_
// is left as it was: the caller must construct new fields or let the token end, or the same member
// would be destroyed twice.
void DTExpressionComp::destroyFields() noexcept {
    switch (type_) {
    case DTExpressionCompTypeString:
        storage_.string.~DTExpressionStringComp();
        break;
    case DTExpressionCompTypeVariable:
        storage_.variable.~DTExpressionVariableComp();
        break;
    case DTExpressionCompTypeUnaryOperator:
        storage_.unaryOperator.~DTExpressionUnaryOperatorComp();
        break;
    case DTExpressionCompTypeBinaryOperator:
        storage_.binaryOperator.~DTExpressionBinaryOperatorComp();
        break;
    case DTExpressionCompTypeFunction:
        storage_.function.~DTExpressionFunctionComp();
        break;
    case DTExpressionCompTypeComments:
        storage_.comments.~DTExpressionCommentsComp();
        break;
    default:
        break;
    }
}

// A missing string is kept as missing and not turned into an empty one; stringValue later gives
// nothing for it. The constructor leaves only the number member alive, hence the placement new
// here and in the other factories of text kinds.
DTExpressionComp DTExpressionComp::componetWithString(std::optional<std::string> string) {
    DTExpressionComp comp(DTExpressionCompTypeString);
    new (&comp.storage_.string) DTExpressionStringComp{std::move(string)};
    return comp;
}

// Plain assignment is enough here because the time fields own nothing and need no destructor.
DTExpressionComp DTExpressionComp::componetWithTimeSince1970(double seconds) {
    DTExpressionComp comp(DTExpressionCompTypeTimestamp);
    comp.storage_.timestamp.timeSince1970 = seconds;
    return comp;
}

DTExpressionComp DTExpressionComp::componetWithName(std::string name) {
    DTExpressionComp comp(DTExpressionCompTypeVariable);
    new (&comp.storage_.variable) DTExpressionVariableComp{std::move(name)};
    return comp;
}

DTExpressionComp DTExpressionComp::componetWithTextTag(std::string text, int64_t tag) {
    DTExpressionComp comp(DTExpressionCompTypeUnaryOperator);
    new (&comp.storage_.unaryOperator) DTExpressionUnaryOperatorComp{std::move(text), tag};
    return comp;
}

// The tag comes last among the parameters but second in the struct, and the braces below follow
// the struct's order. Swapping the two integers there could pass unnoticed for constant values.
DTExpressionComp DTExpressionComp::componetWithTextPrecedenceAssociativityTag(std::string text,
                                                                              int32_t precedence,
                                                                              uint8_t associativity,
                                                                              int64_t tag) {
    DTExpressionComp comp(DTExpressionCompTypeBinaryOperator);
    new (&comp.storage_.binaryOperator)
        DTExpressionBinaryOperatorComp{std::move(text), tag, precedence, associativity};
    return comp;
}

// The parameter count starts at 0 and can be filled in afterwards through the non-const function()
// accessor.
DTExpressionComp DTExpressionComp::functionWithNameIsGlobalTag(std::string name, bool isGlobal,
                                                               int64_t tag) {
    DTExpressionComp comp(DTExpressionCompTypeFunction);
    new (&comp.storage_.function) DTExpressionFunctionComp{std::move(name), isGlobal, tag, 0};
    return comp;
}

DTExpressionComp DTExpressionComp::commentsWithContent(std::string content) {
    DTExpressionComp comp(DTExpressionCompTypeComments);
    new (&comp.storage_.comments) DTExpressionCommentsComp{std::move(content)};
    return comp;
}

// Start and end are the same because ends are inclusive and these tokens are one unit long. The
// type is stored twice, in type_ and in the fields, and setType keeps both in step.
DTExpressionComp DTExpressionComp::simple(DTExpressionCompType type, uint64_t position,
                                          uint64_t scanOrder) {
    DTExpressionComp comp(type);
    comp.storage_.simple.type = type;
    comp.start_ = position;
    comp.end_ = position;
    comp.scanOrder_ = scanOrder;
    return comp;
}

DTExpressionComp DTExpressionComp::componentOfBraceOpenAtScanOrder(uint64_t position,
                                                                   uint64_t scanOrder) {
    return simple(DTExpressionCompTypeBraceOpen, position, scanOrder);
}

DTExpressionComp DTExpressionComp::componentOfBraceCloseAtScanOrder(uint64_t position,
                                                                    uint64_t scanOrder) {
    return simple(DTExpressionCompTypeBraceClose, position, scanOrder);
}

DTExpressionComp
DTExpressionComp::componentOfFunctionParamSeparatorAtScanOrder(uint64_t position,
                                                               uint64_t scanOrder) {
    return simple(DTExpressionCompTypeFunctionParamSeparator, position, scanOrder);
}

DTExpressionComp
DTExpressionComp::componentOfMemberFunctionCallerSeparatorAtScanOrder(uint64_t position,
                                                                      uint64_t scanOrder) {
    return simple(DTExpressionCompTypeMemberFunctionCallerSeparator, position, scanOrder);
}

// Changes the type only when the old and the new one both lie in 9 to 12; other requests are
// silently ignored. Within that range the fields have one layout, so nothing is constructed or
// destroyed. A brace of type 9 may become 12, but a number of type 2 stays a number.
void DTExpressionComp::setType(DTExpressionCompType type) {
    bool simple = type_ >= DTExpressionCompTypeBraceOpen &&
                  type_ <= DTExpressionCompTypeMemberFunctionCallerSeparator;
    if (simple && type >= DTExpressionCompTypeBraceOpen &&
        type <= DTExpressionCompTypeMemberFunctionCallerSeparator) {
        storage_.simple.type = type;
        type_ = type;
    }
}

// Reads the string member without a type check, so it may be called for string tokens only;
// hasNumberValue tests that first.
bool DTExpressionComp::stringHasNumberValue() const {
    const auto& text = storage_.string.string;
    return text && DTExpressionIsPlainNumberText(*text);
}

// Handles what the inline numberValue does not answer itself. Booleans, missing strings and tokens
// that are not values give 0, so a caller that must tell these from a real zero has to ask
// hasNumberValue.
double DTExpressionComp::slowNumberValue() const {
    switch (type_) {
    case DTExpressionCompTypeNumber:
        return storage_.number.value;
    case DTExpressionCompTypeString: {
        const auto& text = storage_.string.string;
        return text ? KSString::doubleValue(*text) : 0;
    }
    case DTExpressionCompTypeTimestamp:
        return storage_.timestamp.timeSince1970;
    default:
        return 0;
    }
}

// Booleans have no text form and give nothing. A string token without a string also gives nothing,
// even though hasStringValue is true for it, so the result must be tested.
std::optional<std::string> DTExpressionComp::stringValue() const {
    switch (type_) {
    case DTExpressionCompTypeNumber:
        return DTExpressionNumberText(storage_.number.value);
    case DTExpressionCompTypeString:
        return storage_.string.string;
    case DTExpressionCompTypeTimestamp:
        return DTExpressionTimestampText(storage_.timestamp.timeSince1970);
    default:
        return std::nullopt;
    }
}

// The view points into this token for strings and into scratch for numbers and times. It is valid
// only while that owner is alive and unchanged, and reusing scratch for a second token can
// invalidate the first view.
std::optional<std::string_view> DTExpressionComp::stringValueView(std::string& scratch) const {
    if (const auto* s = string()) {
        if (!s->string)
            return std::nullopt;
        return std::string_view(*s->string);
    }
    auto text = stringValue();
    if (!text)
        return std::nullopt;
    scratch = std::move(*text);
    return std::string_view(scratch);
}

// Only string tokens qualify; a number token gives nothing here. "42" becomes the number 42, "4x"
// gives nothing. The new token does not take over the position or scan order, which start at 0.
std::optional<DTExpressionComp> DTExpressionComp::numberComp() const {
    const auto* s = string();
    if (!s || !s->string || !DTExpressionIsPlainNumberText(*s->string))
        return std::nullopt;
    return componetWithValue(KSString::doubleValue(*s->string));
}

// Numbers keep all six decimals here, unlike in DTExpressionNumberText. A missing string looks the
// same as an empty one, and a function shows its parameter count, so max with two parameters reads
// [max:func(2p)].
std::string DTExpressionComp::description() const {
    switch (type_) {
    case DTExpressionCompTypeBoolean:
        return KSFormat("[%@:bool]", storage_.boolean.isTrue ? "true" : "false");
    case DTExpressionCompTypeNumber:
        return KSFormat("[%f:num]", storage_.number.value);
    case DTExpressionCompTypeString:
        return "[\"" + storage_.string.string.value_or("") + "\":str]";
    case DTExpressionCompTypeTimestamp:
        return "[\"" + KSFormat("%.1f", storage_.timestamp.timeSince1970) + "\":time]";
    case DTExpressionCompTypeVariable:
        return "[\"" + storage_.variable.name + "\":var]";
    case DTExpressionCompTypeUnaryOperator:
        return KSFormat("[%@]", storage_.unaryOperator.text);
    case DTExpressionCompTypeBinaryOperator:
        return KSFormat("[%@]", storage_.binaryOperator.text);
    case DTExpressionCompTypeFunction:
        return KSFormat("[%@:func(%lup)]", storage_.function.name, storage_.function.paramNum);
    case DTExpressionCompTypeBraceOpen:
        return "[\"(\"]";
    case DTExpressionCompTypeBraceClose:
        return "[\")\"]";
    case DTExpressionCompTypeFunctionParamSeparator:
        return "[\",\"]";
    case DTExpressionCompTypeMemberFunctionCallerSeparator:
        return "[\".\"]";
    case DTExpressionCompTypeComments:
        return KSFormat("[%@:cmt]", storage_.comments.content);
    // Reached only by type values outside 1 to 13.
    default:
        return KSFormat("[type:%d]", int(type_));
    }
}
