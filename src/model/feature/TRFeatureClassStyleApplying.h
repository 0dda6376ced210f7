#pragma once

#include <cstdint>
#include <memory>

#include "foundation/values/KSColor.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Value.h"

class TRCoordinateList;
class TRItem;

// What the conditions of a class's rules may see besides the item's stored
// values.
struct TRStyleSetExtraParam {
    // The current map zoom; anything but a number leaves ":zoom" unset.
    platform::Value zoom;
    // The item's coordinates as drawn; null reads the stored ones.
    std::shared_ptr<TRCoordinateList> coordinateList;
};

// The feature class the item is bound to; 0 for none and for items that
// cannot be bound.
uint64_t TRAssociatedClassIDOfItem(const TRItem* item);

// Writes the style values into the item's own style fields and display
// mode, in ascending style id; ids that do not fit the item are skipped.
void TRApplyStyleValuesToItem(const TRStyleDictionary& styleValues, TRItem* item);

// The colour a colour style leaves on an item: the new hue with the alpha
// the item already has, so opacity stays with the alpha styles.
KSColor TRStyleColorKeepingAlpha(KSColor newColor, KSColor currentColor);
