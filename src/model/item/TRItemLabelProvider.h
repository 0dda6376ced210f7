#pragma once

#include <memory>
#include <optional>
#include <string>

class TRItem;

// Gives the text drawn beside an item on the map. The label expression
// manager installs itself once it is built; until then the label of an
// item is its title.
class TRItemLabelProvider {
public:
    virtual ~TRItemLabelProvider() = default;

    // The installed provider, else the one answering titles.
    static std::shared_ptr<TRItemLabelProvider> sharedManager();
    // Null restores the title provider.
    static void setSharedManager(std::shared_ptr<TRItemLabelProvider> provider);

    // Results may be cached per item when asked.
    virtual std::optional<std::string> onMapLabelForItemUseCache(const TRItem& item, bool useCache);
};
