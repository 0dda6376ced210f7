#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Value.h"

class TRItem;

// Keys of the import options dictionary (the text of the number).
enum TRImportOptionKey : uint32_t {
    TRImportOptionKeyVisibility = 0,
    TRImportOptionKeyMapProjectionID = 11,
    TRImportOptionKeyIgnoreOriginalBounding = 12,
    TRImportOptionKeyRemoveOriginalFile = 21,
};

// Keys of the import results.
enum TRImportResultKey : uint16_t {
    TRImportResultKeyShowOnMapItems = 4,
    TRImportResultKeyAppendedRootItems = 5,
};

// The dictionary key of an option.
std::string TRImportOptionKeyString(uint32_t key);

// Typed readers and writers of import options. A reader answers the default
// when the key is absent; a value of another kind logs the failed
// expectation and counts as absent.
namespace KSDictionary {
// Key 0: whether imported items are shown on the map; default 1.
bool hasVisibilityData(const platform::Dictionary& options);
uint16_t visibility(const platform::Dictionary& options);
void setVisibility(platform::Dictionary& options, uint16_t visibility);
// Key 11: a stored 0 counts as absent; then the main map's road-map
// projection, and 13857 when that is 0.
TRMapProjectionID mapProjectionID(const platform::Dictionary& options);
void setMapProjectionID(platform::Dictionary& options, TRMapProjectionID projection);
// Key 12; default NO.
bool ignoreOriginalBounding(const platform::Dictionary& options);
void setIgnoreOriginalBounding(platform::Dictionary& options, bool ignore);
// Key 21; default NO.
bool removeOriginalFile(const platform::Dictionary& options);
void setRemoveOriginalFile(platform::Dictionary& options, bool remove);
} // namespace KSDictionary

// The projection of the main map's road-map layer, which the map display
// answers once it exists; until then (and for an empty hook) 13857.
void TRSetMapProjectionForTileLayerTypeRoadMapHook(std::function<TRMapProjectionID()> hook);
TRMapProjectionID TRMapProjectionForTileLayerTypeRoadMap();

// What an import changed. Each container exists only when the caller put
// one there (a missing one means the caller does not want that part), and
// importers only add to them. Item lists hold objects, which the dynamic
// value cannot, so they are members; results of value kinds sit in
// `values` under their keys.
class TRUserItemImportResults {
public:
    using ItemList = std::vector<std::shared_ptr<TRItem>>;

    // Key 4: new items to show on the map.
    ItemList* showOnMapItems() { return showOnMapItems_ ? &*showOnMapItems_ : nullptr; }
    void setShowOnMapItems(std::optional<ItemList> items) { showOnMapItems_ = std::move(items); }
    // Key 5: top-level items added under the target category.
    ItemList* appendedRootItems() { return appendedRootItems_ ? &*appendedRootItems_ : nullptr; }
    void setAppendedRootItems(std::optional<ItemList> items) {
        appendedRootItems_ = std::move(items);
    }

    platform::Dictionary& values() { return values_; }
    const platform::Dictionary& values() const { return values_; }

private:
    std::optional<ItemList> showOnMapItems_;
    std::optional<ItemList> appendedRootItems_;
    platform::Dictionary values_;
};
