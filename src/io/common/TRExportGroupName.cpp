/*
 * Works out the name for a selection of items from their trimmed titles. One item gives its own
 * title, several go through a search for two different titles, and an empty outcome of either way
 * falls back to the localised default. Nothing is kept between calls but the set of blanks to
 * trim.
 */
#include "io/common/TRExportGroupName.h"

#include <optional>

#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "model/item/TRItem.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

std::string groupNameLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Blanks and tabs only: a title's line ends are kept.
std::optional<std::string> groupNameTrimmedTitle(const std::shared_ptr<TRItem>& item) {
    if (!item)
        return std::nullopt;
    auto title = item->title();
    if (!title)
        return std::nullopt;
    static const auto& blanks =
        *new KSCharacterSet(KSCharacterSet::characterSetWithCharactersInString(" \t"));
    return KSString::stringByTrimmingCharactersInSet(*title, blanks);
}

// For "Lake", "" and "Hill" the empty title is passed over and the three-item format gets "Lake"
// and "Hill". The format follows the number of items, not of titles, and the search stops at the
// first title that differs.
std::optional<std::string> groupNameOfSeveral(const std::vector<std::shared_ptr<TRItem>>& items) {
    std::optional<std::string> first;
    for (const auto& item : items) {
        auto title = groupNameTrimmedTitle(item);
        if (!title || title->empty())
            continue;
        if (!first) {
            first = title;
            continue;
        }
        if (*title != *first) {
            const char* key =
                items.size() == 2 ? "Export_2Item_Group_Name" : "Export_3Item_Group_Name";
            return KSFormat(groupNameLocalized(key), *first, *title);
        }
    }
    // Reached when no second title differed: "Lake" twice gives the one-item format.
    if (first)
        return KSFormat(groupNameLocalized("Export_1Item_Group_Name"), *first);
    return std::nullopt;
}

} // namespace

std::string TRExportGroupNameOfItems(const std::vector<std::shared_ptr<TRItem>>& items) {
    std::optional<std::string> name;
    if (items.size() == 1)
        name = groupNameTrimmedTitle(items.front());
    else if (items.size() > 1)
        name = groupNameOfSeveral(items);
    if (!name || name->empty())
        return groupNameLocalized("Export");
    return *name;
}
