/*
 * Supplies the one class record that links the stored text overlay to its parent class and its
 * maker.
 */
#include "model/item/TRUserTextOverlay.h"

const TRItemClass& TRUserTextOverlay::classObject() {
    static const TRItemClass cls{"TRUserTextOverlay", &TRMapTextOverlay::classObject(),
                                 &TRItemClassMake<TRUserTextOverlay>};
    return cls;
}
