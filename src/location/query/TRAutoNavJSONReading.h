#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// What the AutoNavi back end and its route readers share to read the
// service's JSON answers.
namespace TRAutoNavJSON {

// An answer as bytes: failed (transport or JSON error, perhaps none), JSON
// of another kind than an object, or an object.
enum class AnswerKind { Failed, NotObject, Object };
struct Answer {
    AnswerKind kind = AnswerKind::Failed;
    KSError error;
    platform::Value json;
    const platform::Dictionary& object() const { return json.dictionary(); }
};
Answer readAnswer(const std::shared_ptr<const platform::Bytes>& data,
                  const KSError& transportError);

// "status" (missing counts as "0") is 1.
bool statusIsSuccess(const platform::Dictionary& answer);
// "count" as an integer (missing counts as 0).
int64_t countOf(const platform::Dictionary& answer);

// A text member holding a number, as a double: 0 when missing or not a
// number. A JSON number member as a double: 0 when missing.
double numberOfText(const platform::Dictionary& d, const std::string& key);
double numberOfJSON(const platform::Dictionary& d, const std::string& key);
// A count truncated to whole units within 32 bits (0 for NaN).
int32_t truncatedInt32(double value);

// Reads a number, "," and a number from the start of the text (blanks
// before each number skipped): longitude, then latitude. Nothing when the
// text does not read so; `used` gets the characters read.
std::optional<TRLocationCoordinate> readLongitudeLatitude(std::string_view text,
                                                          size_t* used = nullptr);

std::string localized(const std::string& key);
bool hasText(const std::optional<std::string>& text);

} // namespace TRAutoNavJSON
