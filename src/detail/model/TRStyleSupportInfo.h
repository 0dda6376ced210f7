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
// in the next. The style editor is not built yet: every item answers 0
// (nothing opens).
uint32_t TRStyleEditingModeOfItem(const TRItem* item, bool inGISLayer);
