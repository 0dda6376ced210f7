#pragma once

#include <cstdint>

class TRItem;

// Whether an item's style editor, only its icon chooser or nothing opens,
// and in which edit mode.
struct TRStyleSupportInfo {
    uint8_t mode = 0;
    uint8_t editMode = 0;
};

// The style editing mode of an item, `mode` in the low byte and `editMode`
// in the next: 3 the style editor, 2 only the icon chooser, 1 the item draws
// its own thumbnail, 0 nothing; edit mode 0 stored, 1 read-only, 2 the
// current-position marker. `inGISLayer`: the item's parent is a GIS layer.
// Reads the item and the track recorder only.
uint32_t TRStyleEditingModeOfItem(const TRItem* item, bool inGISLayer);
