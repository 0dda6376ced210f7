/*
 * Keeps one process-wide table from overlay class to maker and builds renderers from it.
 * Registration and lookup go through the same mutex, and a lookup copies the maker out before
 * running it.
 */
#include "map/platform/OverlayRendererMakers.h"

#include <map>
#include <mutex>

#include "model/item/TRItemClass.h"
#include "model/item/TRMapOverlay.h"

namespace {

struct OverlayMakersTable {
    std::mutex mutex;
    std::map<const TRItemClass*, platform::OverlayRendererMaker> makers;
};

OverlayMakersTable& overlayMakersTable() {
    static auto* table = new OverlayMakersTable(); // read by render tasks up to exit
    return *table;
}

} // namespace

namespace platform {

void registerOverlayRendererMakerForClass(const TRItemClass& overlayClass,
                                          OverlayRendererMaker maker) {
    auto& table = overlayMakersTable();
    std::lock_guard lock(table.mutex);
    // The key is the address of the class object, which therefore has to outlive its entry. Empty
    // makers are never stored.
    if (maker)
        table.makers[&overlayClass] = std::move(maker);
    else
        table.makers.erase(&overlayClass);
}

std::shared_ptr<OverlayRenderer>
makeRegisteredRendererForOverlay(const std::shared_ptr<TRMapOverlay>& overlay) {
    if (!overlay)
        return nullptr;
    OverlayRendererMaker maker;
    {
        auto& table = overlayMakersTable();
        std::lock_guard lock(table.mutex);
        // Starts at the overlay's own class and climbs; the first maker found ends the loop, so a
        // subclass's maker wins over its superclass's.
        for (const TRItemClass* c = &overlay->itemClass(); c && !maker; c = c->superclass) {
            auto it = table.makers.find(c);
            if (it != table.makers.end())
                maker = it->second;
        }
    }
    // Made outside the lock: a maker may register others.
    return maker ? maker(overlay) : nullptr;
}

} // namespace platform
