/*
 * Builds the shared class record, linked to TRItem, without a maker function.
 */
#include "model/item/TRUserNonMapItem.h"

const TRItemClass& TRUserNonMapItem::classObject() {
    static const TRItemClass cls{"TRUserNonMapItem", &TRItem::classObject(), nullptr};
    return cls;
}
