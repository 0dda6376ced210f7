/*
 * Holds an expression's text as UTF-16, has it compiled on creation and turns failures into errors
 * that quote and locate the offending text. Component positions, scan positions and error ranges
 * are all indexes of UTF-16 units in that stored text, not bytes of the original string. The error
 * builders share one excerpt routine, and the range they store is read back by errorRange. The
 * last compile error is guarded by a mutex and mirrored in an atomic flag, so readers can test for
 * failure without locking.
 */
#include "model/expression/DTExpression.h"

#include "model/expression/DTExpressionPlan.h"

#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

namespace {

// Combining low line: it underlines the character before it, so it has to be appended after that
// character.
constexpr char16_t kLowLine = 0x0332;

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The two keys and the int64 representation must match what errorRange reads back.
platform::Value rangeValue(KSRange range) {
    platform::Dictionary d;
    d["location"] = platform::Value(int64_t(range.location));
    d["length"] = platform::Value(int64_t(range.length));
    return platform::Value(std::move(d));
}

std::optional<std::string> descriptionOf(const KSError& error) {
    if (!error.userInfo())
        return std::nullopt;
    auto it = error.userInfo()->find(KSLocalizedDescriptionKey);
    if (it == error.userInfo()->end())
        return std::nullopt;
    return it->second.stringValue();
}

} // namespace

// Null means only that the grammar is absent or the text absent or empty. A text that fails to
// compile still yields an object, so callers have to look at lastCompileError.
std::shared_ptr<DTExpression>
DTExpression::expressionWithStringGramma(std::optional<std::string_view> text,
                                         std::shared_ptr<const DTExpressionGramma> gramma) {
    if (!gramma || !text || text->empty())
        return nullptr;
    std::shared_ptr<DTExpression> expression(
        new DTExpression(KSString::utf16(*text), std::move(gramma)));
    expression->compileToRPN();
    return expression;
}

DTExpression::DTExpression(std::u16string text, std::shared_ptr<const DTExpressionGramma> gramma)
    : utf16_(std::move(text)), gramma_(std::move(gramma)) {}

DTExpression::~DTExpression() = default;

std::optional<std::string> DTExpression::originalString() const {
    return KSString::fromUTF16(utf16_);
}

KSError DTExpression::lastCompileError() const {
    if (!hasCompileError_.load(std::memory_order_acquire))
        return KSError();
    std::lock_guard<std::mutex> lock(errorLock_);
    return lastCompileError_;
}

// The flag is stored last, with release order, and inside the lock, so flag and error change
// together for writers. Storing an empty error clears the flag.
void DTExpression::setLastCompileError(KSError error) const {
    std::lock_guard<std::mutex> lock(errorLock_);
    bool set = bool(error);
    lastCompileError_ = std::move(error);
    hasCompileError_.store(set, std::memory_order_release);
}

// Nullopt means there is no usable compilation; an empty set means the expression compiled but
// names no variables.
std::optional<std::set<std::string>> DTExpression::allReferredVariableNames() const {
    if (hasCompileError_.load(std::memory_order_acquire) || !RPNComponents_)
        return std::nullopt;
    std::set<std::string> names;
    for (const auto& comp : *RPNComponents_) {
        const auto* variable = comp.variable();
        if (variable && !variable->name.empty())
            names.insert(variable->name);
    }
    return names;
}

// Quotes units a to b, both inclusive, underlined and with up to 6 units of context on each side.
// With 20 units and a = b = 10, it shows 4 to 16 with "..." at both ends.
std::string DTExpression::substringForErrorDescriptionFromPosToPos(uint64_t a, uint64_t b) const {
    const uint64_t length = utf16_.size();
    // Also rejects every position in an empty text, which keeps length - 1 below from wrapping
    // around.
    if (a > b || b >= length)
        return "";
    uint64_t first = a >= 6 ? a - 6 : 0;
    uint64_t last = std::min(length - 1, b + 6);
    // Happens only for a text of a single unit, which is bracketed instead of underlined.
    if (first == last)
        return "<" + KSString::fromUTF16(utf16_.substr(first, 1)) + ">";
    std::u16string out;
    if (first > 0)
        out += u"...";
    out.append(utf16_, first, a - first);
    for (uint64_t i = a; i <= b; ++i) {
        out.push_back(utf16_[i]);
        // The mark goes after a whole surrogate pair, not between its halves.
        if (isHighSurrogate(utf16_[i]) && i < b && isLowSurrogate(utf16_[i + 1]))
            out.push_back(utf16_[++i]);
        out.push_back(kLowLine);
    }
    // If b is the last unit, this starts at the end of the text with a count of 0, which append
    // accepts.
    out.append(utf16_, b + 1, last - b);
    if (last + 1 < length)
        out += u"...";
    return KSString::fromUTF16(out);
}

// A component takes precedence over scanPos. Without a component or a message the error carries no
// user info, so the range is dropped too.
KSError DTExpression::errorAtScanPos(int64_t code, const DTExpressionComp* component,
                                     const std::optional<std::string>& message,
                                     uint64_t scanPos) const {
    const uint64_t length = utf16_.size();
    KSRange range;
    std::optional<std::string> description = message;
    if (component) {
        uint64_t start = component->startCharIndex();
        uint64_t end = component->endCharIndex();
        std::string context = "\"" + substringForErrorDescriptionFromPosToPos(start, end) + "\"";
        description = message ? *message + " " + context : context;
        // The end is inclusive, hence the + 1: a component from 3 to 5 gives location 3, length 3.
        if (length > 0 && start <= end && end < length)
            range = KSRange{start, end - start + 1};
    } else if (scanPos < length) {
        range = KSRange{scanPos, 1};
    }
    if (!description)
        return KSError(DTExpressionErrorDomain, code);
    platform::Dictionary info;
    info[KSLocalizedDescriptionKey] = platform::Value(*description);
    info[DTExpressionErrorRangeKey] = rangeValue(range);
    return KSError(DTExpressionErrorDomain, code, std::move(info));
}

KSError
DTExpression::errorWithCodeComponentMessage(int64_t code, const DTExpressionComp* component,
                                            const std::optional<std::string>& message) const {
    // A compiled expression has scanned its whole text.
    return errorAtScanPos(code, component, message, utf16_.size());
}

// Keeps the domain and code but builds fresh user info holding just the description, so other
// entries of the given error, a range included, are not carried over.
KSError DTExpression::errorWithErrorComponent(const KSError& error,
                                              const DTExpressionComp* component) const {
    std::optional<std::string> description = descriptionOf(error);
    if (component) {
        std::string context = "\"" +
                              substringForErrorDescriptionFromPosToPos(component->startCharIndex(),
                                                                       component->endCharIndex()) +
                              "\"";
        description = description ? *description + " " + context : context;
    }
    if (!description)
        return KSError(error.domain(), error.code());
    platform::Dictionary info;
    info[KSLocalizedDescriptionKey] = platform::Value(*description);
    return KSError(error.domain(), error.code(), std::move(info));
}

KSRange DTExpression::errorRange(const KSError& error) {
    if (!error.userInfo())
        return {};
    auto it = error.userInfo()->find(DTExpressionErrorRangeKey);
    if (it == error.userInfo()->end() || !it->second.isDictionary())
        return {};
    const auto& d = it->second.dictionary();
    auto location = d.find("location");
    auto length = d.find("length");
    if (location == d.end() || length == d.end())
        return {};
    return KSRange{uint64_t(location->second.int64Value()), uint64_t(length->second.int64Value())};
}
