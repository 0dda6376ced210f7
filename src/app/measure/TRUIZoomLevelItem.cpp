/*
 * Makes zoom level items and gives them a decimal title, equality by level and a debug text.
 */
#include "app/measure/TRUIZoomLevelItem.h"

#include <cstdio>

#include "platform/Format.h"

std::shared_ptr<TRUIZoomLevelItem> TRUIZoomLevelItem::itemOfZoomLevel(int32_t zoomLevel) {
    auto item = std::make_shared<TRUIZoomLevelItem>();
    item->setZoomLevel(zoomLevel);
    return item;
}

std::optional<std::string> TRUIZoomLevelItem::title() const {
    return KSFormat("%i", zoomLevel_);
}

bool TRUIZoomLevelItem::isEqual(const TRItem& other) const {
    // The cast gives null for another kind of item, which makes the two unequal. Comparing the
    // level alone agrees with hash(), so equal items hash alike.
    auto level = dynamic_cast<const TRUIZoomLevelItem*>(&other);
    return level && level->zoomLevel_ == zoomLevel_;
}

std::string TRUIZoomLevelItem::debugDescription() const {
    char text[96];
    std::snprintf(text, sizeof text, "<<TRUIZoomLevelItem: %p>> {\n    zoomLevel: %d\n}",
                  static_cast<const void*>(this), zoomLevel_);
    return text;
}
