#pragma once

#include <memory>
#include <string>

#include "model/item/TRItem.h"

// An in-memory item that only shows something in a list or an item slot
// (never stored): its list title is its title as it is.
class TRUIItem : public TRItem {
public:
    std::string titleForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override { return iconImageForList(); }
};
