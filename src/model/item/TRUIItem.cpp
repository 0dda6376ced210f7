/*
 * Turns an item's optional title into list text, empty when unset.
 */
#include "model/item/TRUIItem.h"

std::string TRUIItem::titleForList() const {
    return title().value_or("");
}
