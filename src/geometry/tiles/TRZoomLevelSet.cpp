/*
 * Turns a set of integers into comma-joined text and back; reading ends quietly at the first piece
 * that is no integer.
 */
#include "geometry/tiles/TRZoomLevelSet.h"

#include "foundation/text/KSTextScanner.h"
#include "platform/Format.h"

std::optional<std::string> TRZoomLevelSetToString(const KSIntegerSet* set) {
    if (!set)
        return std::nullopt;
    std::string text;
    int64_t last = set->lastInteger();
    set->enumerateIntegersUsingBlock([&](int64_t level, bool*) {
        // Only the largest level goes without a comma: for 3, 5 and 7 the text ends in "7".
        text += level == last ? KSFormat("%ld", level) : KSFormat("%ld,", level);
    });
    return text;
}

std::shared_ptr<KSIntegerSet> TRZoomLevelSetFromString(const std::optional<std::string>& text) {
    if (!text)
        return nullptr;
    auto set = KSIntegerSet::integerSet();
    KSTextScanner scanner(*text);
    int64_t level = 0;
    while (scanner.scanLongLong(&level)) {
        set->addInteger(level);
        // The result is ignored because the comma is optional.
        scanner.scanString(",");
    }
    return set;
}
