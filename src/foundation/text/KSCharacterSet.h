#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// A set of characters for the string functions and the text scanner, like
// the platform's character sets. Membership is tested one UTF-16 unit at a
// time, as the platform's scanner does; a set built from a text holds the
// units of that text.
class KSCharacterSet {
public:
    KSCharacterSet() = default;

    static KSCharacterSet characterSetWithCharactersInString(std::string_view utf8);
    static KSCharacterSet characterSetWithRange(char16_t first, char16_t last);
    // Blanks and tabs: the space separators and U+0009.
    static const KSCharacterSet& whitespaceCharacterSet();
    // Blanks, tabs and line breaks (U+000A-U+000D, U+0085, U+2028, U+2029).
    static const KSCharacterSet& whitespaceAndNewlineCharacterSet();
    static const KSCharacterSet& newlineCharacterSet();
    // The ASCII digits 0-9.
    static const KSCharacterSet& asciiDigitCharacterSet();

    bool characterIsMember(char16_t unit) const;
    KSCharacterSet invertedSet() const;
    KSCharacterSet unionWith(const KSCharacterSet& other) const;

private:
    void add(char16_t first, char16_t last);
    void normalize();

    std::vector<std::pair<char16_t, char16_t>> ranges_; // sorted, disjoint
    bool inverted_ = false;
};
