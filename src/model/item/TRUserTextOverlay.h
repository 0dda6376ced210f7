#pragma once

#include <atomic>

#include "model/item/TRMapTextOverlay.h"

// The stored text overlay: the text overlay with the row role and the
// show-on-map flag.
class TRUserTextOverlay : public TRMapTextOverlay,
                          public TRUserItem,
                          public TRShowOnMapSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    using TRMapTextOverlay::TRMapTextOverlay;
    TRUserTextOverlay() = default;

    bool isShowOnMap() const override { return showOnMap_.load(std::memory_order_relaxed); }
    void setShowOnMap(bool show) override { showOnMap_.store(show, std::memory_order_relaxed); }

private:
    std::atomic<bool> showOnMap_{false};
};
