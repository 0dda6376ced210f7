#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/KSCharacterSet.h"

// A cursor over a text for reading tokens, like the platform's scanner: each
// scan first skips the characters to be skipped (by default blanks, tabs and
// line breaks), then either reads its token and moves past it or answers false
// and leaves the location where it was (before the skipped characters too).
// Locations count UTF-16 units. String matching ignores case unless the
// scanner is made case-sensitive (the platform's default); character sets
// match exactly.
class KSTextScanner {
public:
    explicit KSTextScanner(std::string_view text);

    uint64_t scanLocation() const { return location_; }
    void setScanLocation(uint64_t location);
    // Null: nothing is skipped.
    void setCharactersToBeSkipped(std::optional<KSCharacterSet> set) { skipped_ = std::move(set); }
    void setCaseSensitive(bool caseSensitive) { caseSensitive_ = caseSensitive; }
    bool isCaseSensitive() const { return caseSensitive_; }

    // True when only characters to be skipped remain.
    bool isAtEnd() const;

    bool scanString(std::string_view s, std::string* into = nullptr);
    bool scanUpToString(std::string_view s, std::string* into = nullptr);
    bool scanCharactersFromSet(const KSCharacterSet& set, std::string* into = nullptr);
    bool scanUpToCharactersFromSet(const KSCharacterSet& set, std::string* into = nullptr);
    // Decimal numbers: optional sign, digits, optional point and digits,
    // optional exponent; at least one digit.
    bool scanDouble(double* into = nullptr);
    bool scanInt(int32_t* into = nullptr);
    bool scanLongLong(int64_t* into = nullptr);

    const std::u16string& units() const { return text_; }

private:
    size_t skip(size_t from) const;
    bool matchesAt(size_t at, const std::u16string& s) const;
    bool scanIntegerText(std::string& digits);

    std::u16string text_;
    size_t location_ = 0;
    std::optional<KSCharacterSet> skipped_;
    bool caseSensitive_ = false;
};
