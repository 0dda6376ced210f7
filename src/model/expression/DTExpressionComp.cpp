#include "model/expression/DTExpressionComp.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

namespace {

// ICU's \s: tab, line feed, form feed, carriage return and the separators.
bool isRegexSpace(UChar32 c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r')
        return true;
    int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR ||
           type == U_PARAGRAPH_SEPARATOR;
}

bool isRegexDigit(UChar32 c) {
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

} // namespace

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
    int32_t length = int32_t(std::min<size_t>(text.size(), INT32_MAX));
    int32_t i = 0;
    UChar32 c = 0;
    auto peek = [&](int32_t& next) {
        next = i;
        if (next >= length)
            return UChar32(-1);
        UChar32 ch;
        U8_NEXT(s, next, length, ch);
        return ch;
    };
    int32_t next = 0;
    while ((c = peek(next)) >= 0 && isRegexSpace(c))
        i = next;
    if (c == '-' || c == '+') {
        i = next;
        c = peek(next);
    }
    auto digits = [&] {
        int count = 0;
        while ((c = peek(next)) >= 0 && isRegexDigit(c)) {
            i = next;
            ++count;
        }
        return count;
    };
    if (digits() == 0)
        return false;
    if (c == '.') {
        i = next;
        if (digits() == 0)
            return false;
    }
    while ((c = peek(next)) >= 0 && isRegexSpace(c))
        i = next;
    return i == length;
}

std::optional<std::string> DTExpressionTimestampText(double seconds) {
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        seconds, std::nullopt, KSMeasurementFormatter::KSDateFormatXMLZone);
}

DTExpressionComp DTExpressionComp::componetWithValue(double value) {
    return DTExpressionComp(DTExpressionNumberComp{value});
}

DTExpressionComp DTExpressionComp::componetWithBoolean(bool isTrue) {
    return DTExpressionComp(DTExpressionBooleanComp{isTrue});
}

DTExpressionComp DTExpressionComp::componetWithString(std::optional<std::string> string) {
    return DTExpressionComp(DTExpressionStringComp{std::move(string)});
}

DTExpressionComp DTExpressionComp::componetWithTimeSince1970(double seconds) {
    return DTExpressionComp(DTExpressionTimestampComp{seconds});
}

DTExpressionComp DTExpressionComp::componetWithName(std::string name) {
    return DTExpressionComp(DTExpressionVariableComp{std::move(name)});
}

DTExpressionComp DTExpressionComp::componetWithTextTag(std::string text, int64_t tag) {
    return DTExpressionComp(DTExpressionUnaryOperatorComp{std::move(text), tag});
}

DTExpressionComp DTExpressionComp::componetWithTextPrecedenceAssociativityTag(
    std::string text, int32_t precedence, uint8_t associativity, int64_t tag) {
    return DTExpressionComp(
        DTExpressionBinaryOperatorComp{std::move(text), tag, precedence, associativity});
}

DTExpressionComp DTExpressionComp::functionWithNameIsGlobalTag(std::string name, bool isGlobal,
                                                               int64_t tag) {
    return DTExpressionComp(DTExpressionFunctionComp{std::move(name), isGlobal, tag, 0});
}

DTExpressionComp DTExpressionComp::commentsWithContent(std::string content) {
    return DTExpressionComp(DTExpressionCommentsComp{std::move(content)});
}

DTExpressionComp DTExpressionComp::simple(DTExpressionCompType type, uint64_t position,
                                          uint64_t scanOrder) {
    DTExpressionComp comp{DTExpressionSimpleComp{type}};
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

DTExpressionComp DTExpressionComp::componentOfFunctionParamSeparatorAtScanOrder(
    uint64_t position, uint64_t scanOrder) {
    return simple(DTExpressionCompTypeFunctionParamSeparator, position, scanOrder);
}

DTExpressionComp DTExpressionComp::componentOfMemberFunctionCallerSeparatorAtScanOrder(
    uint64_t position, uint64_t scanOrder) {
    return simple(DTExpressionCompTypeMemberFunctionCallerSeparator, position, scanOrder);
}

DTExpressionCompType DTExpressionComp::type() const {
    switch (fields_.index()) {
    case 0:
        return DTExpressionCompTypeBoolean;
    case 1:
        return DTExpressionCompTypeNumber;
    case 2:
        return DTExpressionCompTypeString;
    case 3:
        return DTExpressionCompTypeTimestamp;
    case 4:
        return DTExpressionCompTypeVariable;
    case 5:
        return DTExpressionCompTypeUnaryOperator;
    case 6:
        return DTExpressionCompTypeBinaryOperator;
    case 7:
        return DTExpressionCompTypeFunction;
    case 8:
        return std::get<8>(fields_).type;
    default:
        return DTExpressionCompTypeComments;
    }
}

void DTExpressionComp::setType(DTExpressionCompType type) {
    if (auto* simple = std::get_if<8>(&fields_))
        simple->type = type;
}

bool DTExpressionComp::hasNumberValue() const {
    switch (fields_.index()) {
    case 1:
    case 3:
        return true;
    case 2: {
        const auto& text = std::get<2>(fields_).string;
        return text && DTExpressionIsPlainNumberText(*text);
    }
    default:
        return false;
    }
}

double DTExpressionComp::numberValue() const {
    switch (fields_.index()) {
    case 1:
        return std::get<1>(fields_).value;
    case 2: {
        const auto& text = std::get<2>(fields_).string;
        return text ? KSString::doubleValue(*text) : 0;
    }
    case 3:
        return std::get<3>(fields_).timeSince1970;
    default:
        return 0;
    }
}

bool DTExpressionComp::hasStringValue() const {
    size_t index = fields_.index();
    return index >= 1 && index <= 3;
}

std::optional<std::string> DTExpressionComp::stringValue() const {
    switch (fields_.index()) {
    case 1:
        return DTExpressionNumberText(std::get<1>(fields_).value);
    case 2:
        return std::get<2>(fields_).string;
    case 3:
        return DTExpressionTimestampText(std::get<3>(fields_).timeSince1970);
    default:
        return std::nullopt;
    }
}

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

std::optional<DTExpressionComp> DTExpressionComp::numberComp() const {
    const auto* s = string();
    if (!s || !s->string || !DTExpressionIsPlainNumberText(*s->string))
        return std::nullopt;
    return componetWithValue(KSString::doubleValue(*s->string));
}

int64_t DTExpressionComp::tag() const {
    if (const auto* op = unaryOperator())
        return op->tag;
    if (const auto* op = binaryOperator())
        return op->tag;
    if (const auto* f = function())
        return f->tag;
    return 0;
}

std::string_view DTExpressionComp::text() const {
    if (const auto* op = unaryOperator())
        return op->text;
    if (const auto* op = binaryOperator())
        return op->text;
    if (const auto* f = function())
        return f->name;
    return {};
}

std::string DTExpressionComp::description() const {
    switch (fields_.index()) {
    case 0:
        return KSFormat("[%@:bool]", std::get<0>(fields_).isTrue ? "true" : "false");
    case 1:
        return KSFormat("[%f:num]", std::get<1>(fields_).value);
    case 2:
        return "[\"" + std::get<2>(fields_).string.value_or("") + "\":str]";
    case 3:
        return "[\"" + KSFormat("%.1f", std::get<3>(fields_).timeSince1970) + "\":time]";
    case 4:
        return "[\"" + std::get<4>(fields_).name + "\":var]";
    case 5:
        return KSFormat("[%@]", std::get<5>(fields_).text);
    case 6:
        return KSFormat("[%@]", std::get<6>(fields_).text);
    case 7: {
        const auto& f = std::get<7>(fields_);
        return KSFormat("[%@:func(%lup)]", f.name, f.paramNum);
    }
    case 8:
        switch (std::get<8>(fields_).type) {
        case DTExpressionCompTypeBraceOpen:
            return "[\"(\"]";
        case DTExpressionCompTypeBraceClose:
            return "[\")\"]";
        case DTExpressionCompTypeFunctionParamSeparator:
            return "[\",\"]";
        case DTExpressionCompTypeMemberFunctionCallerSeparator:
            return "[\".\"]";
        default:
            return KSFormat("[type:%d]", int(std::get<8>(fields_).type));
        }
    default:
        return KSFormat("[%@:cmt]", std::get<9>(fields_).content);
    }
}
