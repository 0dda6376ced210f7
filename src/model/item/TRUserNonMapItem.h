#pragma once

#include "model/item/TRItem.h"

// A stored item that is never drawn on the map (categories, shortcuts,
// screenshots, data items, feature classes).
class TRUserNonMapItem : public TRItem, public TRUserItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
};
