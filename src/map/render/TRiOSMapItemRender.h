#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "map/platform/OverlayRenderer.h"

// Answers the renderers' questions about highlight state; asked from the
// render threads, so an answer must be safe to give there.
class TRiOSMapEffectManager {
public:
    virtual ~TRiOSMapEffectManager() = default;
    virtual bool isItemOfIDHighlighted(uint64_t itemID) const = 0;
    virtual uint64_t countOfHighlightedItems() const = 0;
};

// The base of the renderers that need to know which items are highlighted.
// The effect manager is not retained (the map view manager that owns the
// renderers); without one every item counts as not highlighted.
class TRiOSMapItemRender : public platform::OverlayRenderer {
public:
    TRiOSMapItemRender(std::shared_ptr<TRMapOverlay> overlay,
                       const TRiOSMapEffectManager* effectManager);

    const TRiOSMapEffectManager* effectManager() const {
        return effectManager_.load(std::memory_order_acquire);
    }
    void setEffectManager(const TRiOSMapEffectManager* manager) {
        effectManager_.store(manager, std::memory_order_release);
    }
    // NO without an effect manager.
    bool isItemOfIDHighlighted(uint64_t itemID) const;

private:
    std::atomic<const TRiOSMapEffectManager*> effectManager_;
};
