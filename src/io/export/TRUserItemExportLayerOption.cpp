/*
 * Orders the layers of a GIS export and tells whether two layers are the same. Both comparators
 * draw a series of sort keys from the two layer items and let the first key that differs decide; a
 * null option or item simply has no keys. They differ in the keys they use: one sorts for a list,
 * the other matches by identity.
 */
#include "io/export/TRUserItemExportLayerOption.h"

#include <optional>
#include <string>
#include <variant>

#include "foundation/text/KSStringCore.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"

namespace {

// One sort key of a layer item: nothing, a number or a text.
using SortKey = std::variant<std::monostate, uint64_t, std::string>;

int64_t compareKeys(const SortKey& a, const SortKey& b) {
    bool hasA = !std::holds_alternative<std::monostate>(a);
    bool hasB = !std::holds_alternative<std::monostate>(b);
    if (hasA != hasB)
        return hasA ? -1 : 1; // the side with a value comes first
    if (!hasA)
        return 0;
    // Each key function below yields a single kind of value, so a number meets a text only if a
    // new key function mixes them.
    if (const auto* numberA = std::get_if<uint64_t>(&a)) {
        const auto* numberB = std::get_if<uint64_t>(&b);
        if (!numberB)
            return 0; // not comparable: the key counts as equal
        return *numberA < *numberB ? -1 : (*numberA > *numberB ? 1 : 0);
    }
    const auto* textB = std::get_if<std::string>(&b);
    if (!textB)
        return 0;
    int64_t order = KSString::localizedStandardCompare(std::get<std::string>(a), *textB);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Only presence counts here: a GIS layer has a value, anything else has none, and compareKeys puts
// the side with a value first.
SortKey gisLayerKey(const TRItem* item) {
    if (dynamic_cast<const TRUserGISLayer*>(item))
        return uint64_t(1);
    return {};
}

// The constant 1 makes all saved items tie, so ids 7 and 9 are ordered by the later keys and not
// by their ids.
SortKey itemIDKey(const TRItem* item) {
    if (item && item->itemID() != 0)
        return uint64_t(1);
    return {};
}

SortKey featureClassKey(const TRItem* item) {
    if (const auto* featureClass = dynamic_cast<const TRUserFeatureClass*>(item))
        return uint64_t(featureClass->preferType());
    return {};
}

// Here the id itself is the key, so ids 7 and 9 differ and give -1.
SortKey itemIDValueKey(const TRItem* item) {
    if (item && item->itemID() != 0)
        return uint64_t(item->itemID());
    return {};
}

SortKey titleKey(const TRItem* item) {
    // An item without a title sorts after those with one; an empty title still counts as a value.
    std::optional<std::string> title = item ? item->title() : std::nullopt;
    if (title)
        return *title;
    return {};
}

} // namespace

TRUserItemExportLayerOption::TRUserItemExportLayerOption(std::shared_ptr<TRItem> layerItem)
    : layerItem_(std::move(layerItem)) {}

TRUserItemExportLayerOption::Comparator TRUserItemExportLayerOption::comparator() {
    return [](const std::shared_ptr<TRUserItemExportLayerOption>& a,
              const std::shared_ptr<TRUserItemExportLayerOption>& b) -> int64_t {
        const TRItem* itemA = a ? a->layerItem().get() : nullptr;
        const TRItem* itemB = b ? b->layerItem().get() : nullptr;
        // The order of this list is the order of precedence: the title is compared only when the
        // three keys before it tie.
        for (SortKey (*key)(const TRItem*) : {gisLayerKey, itemIDKey, featureClassKey, titleKey}) {
            if (int64_t order = compareKeys(key(itemA), key(itemB)))
                return order;
        }
        return 0;
    };
}

TRUserItemExportLayerOption::Comparator TRUserItemExportLayerOption::equalComparator() {
    return [](const std::shared_ptr<TRUserItemExportLayerOption>& a,
              const std::shared_ptr<TRUserItemExportLayerOption>& b) -> int64_t {
        const TRItem* itemA = a ? a->layerItem().get() : nullptr;
        const TRItem* itemB = b ? b->layerItem().get() : nullptr;
        // Two unsaved items both lack the id key, so the preferred type alone decides; if neither
        // is a feature class they count as equal.
        for (SortKey (*key)(const TRItem*) : {itemIDValueKey, featureClassKey}) {
            if (int64_t order = compareKeys(key(itemA), key(itemB)))
                return order;
        }
        return 0;
    };
}
