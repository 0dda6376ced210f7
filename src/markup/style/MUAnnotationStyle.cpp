/*
 * Stores a style as a map from id to a variant value and converts numbers on the way out. Setters
 * end in setValueForStyleOfID or removeStyleOfID, which ignore id 0, and an absent value acts as a
 * removal. Typed readers look the entry up and fall back to the caller's default both when it is
 * missing and when it holds another type; a stored number can be read as boolean, integer or
 * double whatever its kind.
 */
#include "markup/style/MUAnnotationStyle.h"

#include <cmath>

// Booleans and integers share the integer field; integers beyond 2^53 in size may be rounded here.
double MUStyleNumber::asDouble() const {
    return kind == Kind::Double ? real : double(integer);
}

int64_t MUStyleNumber::asInteger() const {
    if (kind != Kind::Double)
        return integer;
    // Out-of-range and non-finite values have no integer; they read as 0
    // or the nearest end instead of being undefined.
    if (!std::isfinite(real))
        return 0;
    // The limit is 2^63, which a double holds exactly while INT64_MAX does not, so the test must
    // include equality to keep the cast below in range. Values inside the limits are cut toward
    // zero: -2.7 gives -2.
    if (real >= 9.2233720368547758e18)
        return INT64_MAX;
    if (real <= -9.2233720368547758e18)
        return INT64_MIN;
    return int64_t(real);
}

// Tests the stored field itself rather than going through asInteger, so 0.3 is true although its
// integer is 0.
bool MUStyleNumber::asBoolean() const {
    return kind == Kind::Double ? real != 0 : integer != 0;
}

MUAnnotationStyle::MUAnnotationStyle(const MUAnnotationStyle* other) {
    if (other)
        styles_ = other->styles_;
}

std::optional<MUStyleValue> MUAnnotationStyle::valueForStyleOfID(uint64_t styleID) const {
    if (styleID == 0)
        return std::nullopt;
    auto it = styles_.find(styleID);
    if (it == styles_.end())
        return std::nullopt;
    return it->second;
}

void MUAnnotationStyle::setValueForStyleOfID(const std::optional<MUStyleValue>& value,
                                             uint64_t styleID) {
    if (styleID == 0)
        return;
    if (!value)
        styles_.erase(styleID);
    else
        styles_[styleID] = *value;
}

void MUAnnotationStyle::removeStyleOfID(uint64_t styleID) {
    if (styleID != 0)
        styles_.erase(styleID);
}

// Makes this entry match the other style's, so an id missing there is removed here too.
void MUAnnotationStyle::setStyleOfIDFromStyle(uint64_t styleID, const MUAnnotationStyle* other) {
    if (styleID == 0 || !other)
        return;
    setValueForStyleOfID(other->valueForStyleOfID(styleID), styleID);
}

// The pointer reaches into the map, so it holds only until that entry is changed or erased; the
// readers use it at once.
const MUStyleNumber* MUAnnotationStyle::numberOf(uint64_t styleID) const {
    auto it = styles_.find(styleID);
    if (it == styles_.end())
        return nullptr;
    return std::get_if<MUStyleNumber>(&it->second);
}

std::optional<platform::Color> MUAnnotationStyle::colorForStyleOfIDDefaultValue(
    uint64_t styleID, std::optional<platform::Color> defaultValue) const {
    auto it = styles_.find(styleID);
    if (it != styles_.end())
        if (auto c = std::get_if<platform::Color>(&it->second))
            return *c;
    return defaultValue;
}

std::shared_ptr<const KSImage> MUAnnotationStyle::imageForStyleOfIDDefaultValue(
    uint64_t styleID, std::shared_ptr<const KSImage> defaultValue) const {
    auto it = styles_.find(styleID);
    // A null image stored through setValueForStyleOfID still counts as an image and is returned in
    // place of the default; setImageForStyleOfID removes the entry for null instead.
    if (it != styles_.end())
        if (auto i = std::get_if<std::shared_ptr<const KSImage>>(&it->second))
            return *i;
    return defaultValue;
}

std::optional<std::string>
MUAnnotationStyle::textForStyleOfIDDefaultValue(uint64_t styleID,
                                                std::optional<std::string> defaultValue) const {
    auto it = styles_.find(styleID);
    if (it != styles_.end())
        if (auto t = std::get_if<std::string>(&it->second))
            return *t;
    return defaultValue;
}

double MUAnnotationStyle::doubleForStyleOfIDDefaultValue(uint64_t styleID,
                                                         double defaultValue) const {
    const MUStyleNumber* n = numberOf(styleID);
    return n ? n->asDouble() : defaultValue;
}

int64_t MUAnnotationStyle::integerForStyleOfIDDefaultValue(uint64_t styleID,
                                                           int64_t defaultValue) const {
    const MUStyleNumber* n = numberOf(styleID);
    return n ? n->asInteger() : defaultValue;
}

bool MUAnnotationStyle::booleanForStyleOfIDDefaultValue(uint64_t styleID, bool defaultValue) const {
    const MUStyleNumber* n = numberOf(styleID);
    return n ? n->asBoolean() : defaultValue;
}

void MUAnnotationStyle::setColorForStyleOfID(std::optional<platform::Color> color,
                                             uint64_t styleID) {
    if (color)
        setValueForStyleOfID(MUStyleValue(*color), styleID);
    else
        removeStyleOfID(styleID);
}

void MUAnnotationStyle::setImageForStyleOfID(std::shared_ptr<const KSImage> image,
                                             uint64_t styleID) {
    if (image)
        setValueForStyleOfID(MUStyleValue(std::move(image)), styleID);
    else
        removeStyleOfID(styleID);
}

// An empty string is a value and is stored; only an absent text removes the entry.
void MUAnnotationStyle::setTextForStyleOfID(std::optional<std::string> text, uint64_t styleID) {
    if (text)
        setValueForStyleOfID(MUStyleValue(std::move(*text)), styleID);
    else
        removeStyleOfID(styleID);
}

void MUAnnotationStyle::setDoubleForStyleOfID(double value, uint64_t styleID) {
    setValueForStyleOfID(MUStyleValue(MUStyleNumber{MUStyleNumber::Kind::Double, 0, value}),
                         styleID);
}

void MUAnnotationStyle::setIntegerForStyleOfID(int64_t value, uint64_t styleID) {
    setValueForStyleOfID(MUStyleValue(MUStyleNumber{MUStyleNumber::Kind::Integer, value, 0}),
                         styleID);
}

// Kept as 1 or 0 under its own kind. Equality compares the kind too, so a stored true differs from
// an integer 1.
void MUAnnotationStyle::setBooleanForStyleOfID(bool value, uint64_t styleID) {
    setValueForStyleOfID(
        MUStyleValue(MUStyleNumber{MUStyleNumber::Kind::Boolean, value ? 1 : 0, 0}), styleID);
}
