/*
 * Turns a typed word into the place type codes of a search service. The "@" synonyms are first
 * swapped for their localised text; the lookup then compares plain strings, so it needs rows that
 * have already been through that step.
 */
#include "location/query/TRGeoQueryPlaceTypes.h"

#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "platform/Bundle.h"

TRGeoQueryPlaceTypeRows TRGeoQueryResolvePlaceTypeRows(const TRGeoQueryPlaceTypeRows& written) {
    TRGeoQueryPlaceTypeRows rows;
    rows.reserve(written.size());
    auto bundle = platform::Bundle::main();
    for (const auto& [key, synonyms] : written) {
        std::vector<std::string> resolved;
        resolved.reserve(synonyms.size());
        for (const auto& synonym : synonyms) {
            // "@Cafe_Word" asks the string table for "Cafe_Word"; the mark itself is cut off.
            if (!synonym.empty() && synonym[0] == '@')
                resolved.push_back(
                    bundle->localizedStringForKeyValueTable(synonym.substr(1), std::nullopt));
            else
                resolved.push_back(synonym);
        }
        rows.emplace_back(key, std::move(resolved));
    }
    return rows;
}

std::optional<std::string> TRGeoQueryPlaceTypesOfInputString(const TRGeoQueryPlaceTypeRows& rows,
                                                             const std::string& text,
                                                             bool onlyOneType) {
    std::string trimmed = KSString::stringByTrimmingCharactersInSet(
        text, KSCharacterSet::whitespaceAndNewlineCharacterSet());
    if (trimmed.empty())
        return std::nullopt;
    std::optional<std::string> found;
    for (const auto& [key, synonyms] : rows) {
        bool listed = false;
        for (const auto& synonym : synonyms) {
            // Only the typed text is trimmed, so a synonym with outer blanks would never match.
            if (KSString::caseInsensitiveEqualToString(synonym, trimmed)) {
                listed = true;
                break;
            }
        }
        if (!listed)
            continue;
        // Matching rows "bar" and "cafe" give "bar|cafe", the first key going in without a
        // separator.
        if (found)
            *found += "|" + key;
        else
            found = key;
        if (onlyOneType)
            break;
    }
    return found;
}
