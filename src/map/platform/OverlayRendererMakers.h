#pragma once

#include <functional>
#include <memory>

#include "map/platform/OverlayRenderer.h"

class TRMapOverlay;
struct TRItemClass;

namespace platform {

// Renderers of overlay classes that live in libraries above the map, which
// the map's renderer factory cannot name: such a library registers a maker
// for its overlay class when it starts, and the factory asks here for
// overlays it does not know itself.
using OverlayRendererMaker =
    std::function<std::shared_ptr<OverlayRenderer>(const std::shared_ptr<TRMapOverlay>& overlay)>;

// Replaces the maker of the class; an empty maker removes it. Any thread.
void registerOverlayRendererMakerForClass(const TRItemClass& overlayClass,
                                          OverlayRendererMaker maker);
// The renderer of the maker registered for the overlay's class or its
// nearest superclass that has one; nil when none is, or the maker answers
// nil. Any thread.
std::shared_ptr<OverlayRenderer>
makeRegisteredRendererForOverlay(const std::shared_ptr<TRMapOverlay>& overlay);

} // namespace platform
