/*
 * Turns reply bytes into a parsed answer and pulls typed values out of its dictionaries.
 * readAnswer runs first; the field readers then work on the dictionary of an answer whose kind is
 * Object. Numbers sent as text go through one of two parsers: one accepts only a text that is a
 * number from end to end, the other takes a number off the front and reports where it stopped, so
 * that a caller can walk a list of coordinates. Missing or malformed fields become 0 or nothing
 * instead of an error.
 */
#include "location/query/TRAutoNavJSONReading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/collections/KSDictionary.h"
#include "platform/Bundle.h"

namespace TRAutoNavJSON {

namespace {

// The platform's JSON reader reports unreadable data with this error.
KSError autoNavJSONError(const std::string& message) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        "NSCocoaErrorDomain", 3840,
        "The data couldn't be read because it isn't in the correct format.", message);
}

// A whole text read as a number; nothing when it is not one.
std::optional<double> autoNavWholeNumber(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    size_t end = text.size();
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    if (start == end)
        return std::nullopt;
    double value = 0;
    // from_chars skips no blanks, hence the trimming above. It also stops quietly at the first
    // foreign character, so "12abc" is rejected only by the ptr check below.
    auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
    if (ec != std::errc() || ptr != text.data() + end)
        return std::nullopt;
    return value;
}

// One number at the start of the text after blanks; a leading "+" is
// allowed, as a scanner allows it.
std::optional<double> autoNavLeadingNumber(std::string_view text, size_t* used) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // A "+" right before "-" is left in place, so "+-5" fails to parse instead of reading as -5.
    if (at < text.size() && text[at] == '+' && (at + 1 >= text.size() || text[at + 1] != '-'))
        ++at;
    double value = 0;
    // The fixed format takes no exponent: "1e5" reads as 1 and stops at the "e".
    auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value,
                                     std::chars_format::fixed);
    if (ec != std::errc())
        return std::nullopt;
    *used = size_t(ptr - text.data());
    return value;
}

} // namespace

Answer readAnswer(const std::shared_ptr<const platform::Bytes>& data,
                  const KSError& transportError) {
    Answer answer;
    // The kind stays Failed here, even when there are no data and no transport error to pass on.
    if (!data || transportError) {
        answer.error = transportError;
        return answer;
    }
    std::string message;
    auto json = platform::Value::fromJSON(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), &message);
    if (!json) {
        answer.error = autoNavJSONError(message);
        return answer;
    }
    // The kind must be taken before the value is moved out on the next line.
    answer.kind = json->isDictionary() ? AnswerKind::Object : AnswerKind::NotObject;
    answer.json = std::move(*json);
    return answer;
}

bool statusIsSuccess(const platform::Dictionary& answer) {
    auto status = KSDictionary::textValueForKey(answer, "status").value_or("0");
    auto value = autoNavWholeNumber(status);
    return value && *value == 1;
}

int64_t countOf(const platform::Dictionary& answer) {
    auto value = autoNavWholeNumber(KSDictionary::textValueForKey(answer, "count").value_or("0"));
    if (!value || !std::isfinite(*value))
        return 0;
    // Converting a double beyond the int64_t range is undefined, so the value is clamped first;
    // "2.9" gives 2.
    return int64_t(std::clamp(*value, -1e15, 1e15));
}

double numberOfText(const platform::Dictionary& d, const std::string& key) {
    auto text = KSDictionary::textValueForKey(d, key);
    if (!text)
        return 0;
    auto value = autoNavWholeNumber(*text);
    return value && std::isfinite(*value) ? *value : 0;
}

double numberOfJSON(const platform::Dictionary& d, const std::string& key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isNumber())
        return 0;
    double value = it->second.doubleValue();
    return std::isfinite(value) ? value : 0;
}

int32_t truncatedInt32(double value) {
    if (!(value == value))
        return 0;
    value = std::trunc(value);
    // The limits are tested before the cast, which is undefined out of range: 3e9 gives
    // 2147483647, and -3.7 gives -3.
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

std::optional<TRLocationCoordinate> readLongitudeLatitude(std::string_view text, size_t* used) {
    size_t first = 0;
    auto longitude = autoNavLeadingNumber(text, &first);
    if (!longitude || first >= text.size() || text[first] != ',')
        return std::nullopt;
    size_t second = 0;
    auto latitude = autoNavLeadingNumber(text.substr(first + 1), &second);
    if (!latitude)
        return std::nullopt;
    // For "116.48,39.99;" the first number ends at 6 and the second takes 5, so used is 6 + 1 + 5
    // = 12, the place of the ";".
    if (used)
        *used = first + 1 + second;
    return TRLocationCoordinate{*latitude, *longitude};
}

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

bool hasText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

} // namespace TRAutoNavJSON
