/*
 * Cuts an expression's UTF-16 text into tokens, one scan call at a time; the caller picks which
 * kinds to try and in what order. A scan works on a local index and hands its token to placed()
 * only after the whole match has succeeded, so after a failed scan another kind can be tried at
 * the same place. placed() stamps the position and scan order and moves scanPos_ on. Operators,
 * functions and tags come from the grammar, converted to UTF-16 once at construction. No scan
 * skips blanks itself, so skipSpace() has to run between tokens.
 */
#include "model/expression/DTExpressionScanner.h"

#include <cmath>

#include "foundation/text/KSStringCore.h"

namespace {

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Takes both letter cases, as hexadecimal number literals need; -1 marks a unit that is no digit
// and ends the loops that call this.
int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Escapes take only upper-case hexadecimal digits.
int upperHexDigit(char16_t c) {
    return (c >= u'a' && c <= u'f') ? -1 : hexDigit(c);
}

// Letters outside A-Z come back unchanged. Folding maps one unit to one unit, so two texts can be
// compared index by index.
char16_t foldASCII(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// These are the pairs the decoder's switch resolves. The two sets must agree, since scanString()
// asks for decoding only when it has met a pair from this one.
bool isEscapable(char16_t c) {
    return c == u'"' || c == u'\'' || c == u'\\' || c == u'n' || c == u'r' || c == u't' ||
           c == u'u' || c == u'U';
}

// Exponents beyond this give 0 or infinity anyway; capping keeps the digit
// count of a long exponent from overflowing.
constexpr int64_t kExponentCap = 100000;

// The value of up to `maxDigits` escape digits at `i`; moves `i` past them.
uint32_t escapeValue(const char16_t* s, uint64_t length, uint64_t& i, int maxDigits, int& read) {
    // At most 8 digits are asked for, and 8 hexadecimal digits just fill 32 bits, so the value
    // cannot overflow.
    uint32_t value = 0;
    read = 0;
    while (read < maxDigits && i < length) {
        int d = upperHexDigit(s[i]);
        if (d < 0)
            break;
        value = value * 16 + uint32_t(d);
        ++i;
        ++read;
    }
    return value;
}

void appendEscape(std::u16string& out, char16_t kind, const char16_t* s, uint64_t length,
                  uint64_t& i) {
    int read = 0;
    uint32_t value = escapeValue(s, length, i, kind == u'u' ? 4 : 8, read);
    if (read == 0 || value == 0)
        return;
    if (kind == u'u') {
        out.push_back(char16_t(value));
    } else if (value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        // Splits a code point beyond 16 bits into a surrogate pair: for 0x1F600 the rest is
        // 0xF600, its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        if (value >= 0x10000) {
            value -= 0x10000;
            out.push_back(char16_t(0xD800 + (value >> 10)));
            out.push_back(char16_t(0xDC00 + (value & 0x3FF)));
        } else {
            out.push_back(char16_t(value));
        }
    }
}

} // namespace

std::string DTExpressionStringWithCharactersLengthHandleDashEscape(const char16_t* s,
                                                                   uint64_t length,
                                                                   bool handleDashEscape) {
    if (!handleDashEscape)
        return KSString::fromUTF16(std::u16string_view(s, length));
    std::u16string out;
    // No escape yields more units than it takes up in the source, so this capacity is enough.
    out.reserve(length);
    uint64_t i = 0;
    while (i < length) {
        char16_t c = s[i++];
        // A backslash as the very last unit has nothing to escape and is kept.
        if (c != u'\\' || i >= length) {
            out.push_back(c);
            continue;
        }
        char16_t next = s[i];
        switch (next) {
        case u'"':
        case u'\'':
        case u'\\':
            out.push_back(next);
            ++i;
            break;
        case u'n':
            out.push_back(u'\n');
            ++i;
            break;
        case u'r':
            out.push_back(u'\r');
            ++i;
            break;
        case u't':
            out.push_back(u'\t');
            ++i;
            break;
        case u'u':
        case u'U':
            ++i;
            appendEscape(out, next, s, length, i);
            break;
        default:
            // Keeps the backslash and leaves i on the next unit, which the following round
            // appends: \q stays \q.
            out.push_back(c);
            break;
        }
    }
    return KSString::fromUTF16(out);
}

std::vector<DTExpressionScanner::Prototype>
DTExpressionScanner::prototypesOf(const std::vector<DTExpressionComp>& list) {
    std::vector<Prototype> out;
    out.reserve(list.size());
    for (const auto& comp : list) {
        // Each prototype points into the list, so the list's elements must stay alive and in place
        // as long as the prototypes are used. List order is kept, because it decides which text
        // matches first.
        std::u16string text = KSString::utf16(comp.text());
        if (!text.empty())
            out.push_back({std::move(text), &comp});
    }
    return out;
}

// The text is held as a view, so the caller must keep its characters alive while the scanner is in
// use.
DTExpressionScanner::DTExpressionScanner(std::u16string_view text, const DTExpressionGramma& gramma)
    : text_(text), caseSensitive_(gramma.isCaseSensitive()),
      doubleQuote_(gramma.supportDoubleQuote()), singleQuote_(gramma.supportSingleQuote()),
      commentTag_(KSString::utf16(gramma.commentsStartTag())),
      variableBegin_(KSString::utf16(gramma.variableBeginTag())),
      variableEnd_(KSString::utf16(gramma.variableEndTag())),
      unary_(prototypesOf(gramma.unaryOperartors())),
      binary_(prototypesOf(gramma.binaryOperartors())),
      global_(prototypesOf(gramma.globalFunctions())),
      member_(prototypesOf(gramma.memberFunctions())) {}

bool DTExpressionScanner::skipSpaceFromPos(uint64_t& pos) const {
    uint64_t start = pos;
    while (pos < text_.size()) {
        char16_t c = text_[pos];
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            break;
        ++pos;
    }
    return pos != start;
}

bool DTExpressionScanner::scanStringEqualsToCaseSensitiveScanPos(std::u16string_view needle,
                                                                 bool caseSensitive,
                                                                 uint64_t& pos) const {
    // Checking pos against the size first keeps the unsigned subtraction from wrapping. An empty
    // needle counts as no match, so an empty comment or variable tag in the grammar turns that
    // scan off.
    if (needle.empty() || pos > text_.size() || text_.size() - pos < needle.size())
        return false;
    for (size_t i = 0; i < needle.size(); ++i) {
        char16_t a = text_[pos + i];
        char16_t b = needle[i];
        if (a != b && (caseSensitive || foldASCII(a) != foldASCII(b)))
            return false;
    }
    // Reached only after a full match; a partial one leaves pos as it was.
    pos += needle.size();
    return true;
}

// Commits a successful scan. The end index is inclusive, so a token over units 3 to 5 leaves
// scanPos_ at 6. Call it once per token, as every call uses up a scan order.
DTExpressionComp DTExpressionScanner::placed(DTExpressionComp comp, uint64_t start, uint64_t end) {
    comp.setStartCharIndex(start);
    comp.setEndCharIndex(end);
    comp.setScanOrder(++scanOrder_);
    scanPos_ = end + 1;
    return comp;
}

std::optional<DTExpressionComp> DTExpressionScanner::scanComments() {
    uint64_t pos = scanPos_;
    if (!scanStringEqualsToCaseSensitiveScanPos(commentTag_, true, pos))
        return std::nullopt;
    // Stops in front of the line break, which is left for skipSpace(). The content includes the
    // start tag itself.
    while (pos < text_.size() && text_[pos] != u'\n' && text_[pos] != u'\r')
        ++pos;
    std::string content = KSString::fromUTF16(text_.substr(scanPos_, pos - scanPos_));
    return placed(DTExpressionComp::commentsWithContent(std::move(content)), scanPos_, pos - 1);
}

// The number at the scan position and the index of its last character.
std::optional<DTExpressionComp> DTExpressionScanner::scanNumberValue(uint64_t& end) const {
    const uint64_t length = text_.size();
    uint64_t i = scanPos_;
    double value = 0;
    bool anyDigit = false;
    // With 0x1F the value goes from 1 to 1 * 16 + 15 = 31. A 0x without a digit after it is no
    // number at all, rather than a 0 followed by a name.
    if (i + 1 < length && text_[i] == u'0' && (text_[i + 1] == u'x' || text_[i + 1] == u'X')) {
        i += 2;
        while (i < length && hexDigit(text_[i]) >= 0)
            value = value * 16 + hexDigit(text_[i++]);
        if (i == scanPos_ + 2)
            return std::nullopt;
        end = i - 1;
        return DTExpressionComp::componetWithValue(value);
    }
    // Reads 12.34 as 12, then adds 3 * 10^-1 and 4 * 10^-2. A second point ends the number, and a
    // leading sign is not part of it.
    bool inFraction = false;
    int fractionDigits = 0;
    for (; i < length; ++i) {
        char16_t c = text_[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (inFraction)
                value += (c - u'0') * std::pow(10.0, -double(++fractionDigits));
            else
                value = value * 10 + (c - u'0');
        } else if (c == u'.' && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    // A lone point gets here without a digit and is refused, which leaves it free to be scanned as
    // the member function separator.
    if (!anyDigit)
        return std::nullopt;
    if (i < length && (text_[i] == u'e' || text_[i] == u'E')) {
        ++i;
        bool negative = false;
        bool signSeen = false;
        int64_t exponent = 0;
        int exponentDigits = 0;
        for (; i < length; ++i) {
            char16_t c = text_[i];
            // A sign counts only once and before the first exponent digit, so 2e-3+1 ends at the
            // plus and gives 2 * 10^-3, leaving the addition to the operator scan.
            if ((c == u'+' || c == u'-') && !signSeen && exponentDigits == 0) {
                signSeen = true;
                negative = c == u'-';
            } else if (isDigit(c)) {
                exponent = std::min(kExponentCap, exponent * 10 + (c - u'0'));
                ++exponentDigits;
            } else {
                break;
            }
        }
        if (exponentDigits > 0)
            value *= std::pow(10.0, double(negative ? -exponent : exponent));
    }
    end = i - 1;
    return DTExpressionComp::componetWithValue(value);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanNumber() {
    if (isAtEnd())
        return std::nullopt;
    uint64_t end = 0;
    auto number = scanNumberValue(end);
    if (!number)
        return std::nullopt;
    return placed(std::move(*number), scanPos_, end);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanString() {
    // Has to come before the read of text_[scanPos_], which would otherwise lie outside the view.
    if (isAtEnd())
        return std::nullopt;
    char16_t quote = text_[scanPos_];
    if (!((quote == u'"' && doubleQuote_) || (quote == u'\'' && singleQuote_)))
        return std::nullopt;
    bool escaped = false;
    for (uint64_t i = scanPos_ + 1; i < text_.size(); ++i) {
        char16_t c = text_[i];
        if (c == u'\\' && i + 1 < text_.size() && isEscapable(text_[i + 1])) {
            escaped = true;
            ++i;
        } else if (c == quote) {
            // Passes the units between the quotes: for "ab" at 0 the closing quote is at 3, which
            // gives 2 units from index 1. Without an escape the text is converted directly,
            // skipping the decoding pass.
            std::string content = DTExpressionStringWithCharactersLengthHandleDashEscape(
                text_.data() + scanPos_ + 1, i - scanPos_ - 1, escaped);
            return placed(DTExpressionComp::componetWithString(std::move(content)), scanPos_, i);
        }
    }
    // A literal without its closing quote is no token, and the position stays on the opening
    // quote.
    return std::nullopt;
}

std::optional<DTExpressionComp> DTExpressionScanner::scanVariable() {
    uint64_t pos = scanPos_;
    // An empty end tag must be refused here, because find() would match it at once and give every
    // variable an empty name.
    if (!scanStringEqualsToCaseSensitiveScanPos(variableBegin_, true, pos) || variableEnd_.empty())
        return std::nullopt;
    // The first end tag closes the variable; names have no escapes, and one directly after the
    // begin tag gives an empty name.
    size_t close = text_.find(variableEnd_, pos);
    if (close == std::u16string_view::npos)
        return std::nullopt;
    std::string name = KSString::fromUTF16(text_.substr(pos, close - pos));
    DTExpressionComp comp =
        placed(DTExpressionComp::componetWithName(std::move(name)), scanPos_, close);
    // placed() moved just one unit past the start of the end tag; this skips all of it. With a
    // two-unit tag at 5 the token's end index is 5 and scanning goes on at 7.
    scanPos_ = close + variableEnd_.size();
    return comp;
}

std::optional<DTExpressionComp>
DTExpressionScanner::scanFunctionInArray(const std::vector<Prototype>& list) {
    return scanOperatorInArray(list);
}

std::optional<DTExpressionComp>
DTExpressionScanner::scanOperatorInArray(const std::vector<Prototype>& list) {
    // The first match wins, not the longest, so a text that begins another must come after it in
    // the grammar's list: with > ahead of >=, the input >= would give > and leave the = behind.
    // What follows the match is not checked, so a name also matches at the start of a longer word.
    for (const auto& prototype : list) {
        uint64_t pos = scanPos_;
        // The grammar's token is copied, so position and order are set on the copy and the
        // prototype can match again.
        if (scanStringEqualsToCaseSensitiveScanPos(prototype.text, caseSensitive_, pos))
            return placed(*prototype.comp, scanPos_, pos - 1);
    }
    return std::nullopt;
}

std::optional<DTExpressionComp> DTExpressionScanner::scanGlobalFunctions() {
    return scanFunctionInArray(global_);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanMemberFunctions() {
    return scanFunctionInArray(member_);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanUnaryOperator() {
    return scanOperatorInArray(unary_);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanBinaryOperator() {
    return scanOperatorInArray(binary_);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanCharacter(char16_t c,
                                                                   DTExpressionCompType type) {
    if (isAtEnd() || text_[scanPos_] != c)
        return std::nullopt;
    // Serves as a template for all four single-character tokens: the type is replaced next, and
    // placed() sets the indexes and the scan order.
    auto comp = DTExpressionComp::componentOfBraceOpenAtScanOrder(scanPos_, 0);
    comp.setType(type);
    return placed(std::move(comp), scanPos_, scanPos_);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanLeftBrace() {
    return scanCharacter(u'(', DTExpressionCompTypeBraceOpen);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanRightBrace() {
    return scanCharacter(u')', DTExpressionCompTypeBraceClose);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanFunctionParamSeperator() {
    return scanCharacter(u',', DTExpressionCompTypeFunctionParamSeparator);
}

std::optional<DTExpressionComp> DTExpressionScanner::scanMemberFunctionCallerSeperator() {
    return scanCharacter(u'.', DTExpressionCompTypeMemberFunctionCallerSeparator);
}
