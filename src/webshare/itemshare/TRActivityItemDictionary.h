#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/share/KSActivityItems.h"
#include "platform/Value.h"

class TRItem;

// The first item of an item share: the shared items themselves, which only
// the program's own activities understand.
inline constexpr const char* TRActivityItemDictionaryKeyItems = "TRActivityItemDictionaryKeyItems";
// An array of exactly one text; present only when the description is not empty.
inline constexpr const char* TRActivityItemDictionaryKeyDescription =
    "TRActivityItemDictionaryKeyDescription";

platform::Dictionary
TRActivityItemDictionaryWithItemsDescription(const std::vector<std::shared_ptr<TRItem>>& items,
                                             const std::optional<std::string>& description);

// The first dictionary among the sheet's items that holds the items key;
// nil when there is none.
std::optional<platform::Dictionary> TRActivityItemDictionaryInItems(const KSActivityItems& items);

namespace KSDictionary {

// The items array when every element is an item; else logged and nil.
std::optional<std::vector<std::shared_ptr<TRItem>>> items(const platform::Dictionary& dictionary);
// The one text when the value is an array of exactly one text; else logged
// and nil.
std::optional<std::string> itemsDescription(const platform::Dictionary& dictionary);

} // namespace KSDictionary
