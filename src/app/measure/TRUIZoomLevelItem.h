#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/item/TRUIItem.h"

// A zoom level as an in-memory list item, so that pickers list levels with
// the same machinery as other items. Equal by level, never to another kind
// (also through a TRItem, in hashed containers of items).
class TRUIZoomLevelItem : public TRUIItem {
public:
    static std::shared_ptr<TRUIZoomLevelItem> itemOfZoomLevel(int32_t zoomLevel);

    int32_t zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(int32_t zoomLevel) { zoomLevel_ = zoomLevel; }

    std::optional<std::string> title() const override;
    std::shared_ptr<KSImage> iconImageForList() const override { return nullptr; }
    std::shared_ptr<KSImage> iconImageForGrid() const override { return nullptr; }

    uint64_t hash() const override {
        return static_cast<uint64_t>(static_cast<int64_t>(zoomLevel_));
    }
    using TRItem::isEqual;
    bool isEqual(const TRItem& other) const override;
    std::string debugDescription() const override;

private:
    int32_t zoomLevel_ = 0;
};
