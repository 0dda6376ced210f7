#include "detail/model/TRStyleSupportInfo.h"

uint32_t TRStyleEditingModeOfItem(const TRItem* item, bool inGISLayer) {
    (void)item;
    (void)inGISLayer;
    return 0;
}
