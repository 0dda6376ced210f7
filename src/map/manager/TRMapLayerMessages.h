#pragma once

#include <memory>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"

class TRBasicViewController;
class TRItem;
class TRMapViewManager;

// The install message a tile source carries, shown once: the first tiled
// map of the list (or layer of a multi-layer map) with a message has it
// taken off the map object and shown in an alert, with a button opening its
// link when it has a button title and an http link the platform can open.
// YES when an alert was shown; a null list shows nothing.
bool TRShowInstallMessageOfTiledMaps(const std::vector<std::shared_ptr<TRItem>>* items);

// Moves the map to the projection: first the tiled maps that cannot be
// shown in it are hidden (TRHideTiledMapsMismatchingProjection), then the
// manager takes the projection when it differs. A null manager or
// projection 0 does nothing.
void TRSwitchMapProjection(TRMapViewManager* manager, TRMapProjectionID projection,
                           TRBasicViewController* screen);

// Hides each tiled map on the map whose projection does not fit the new one
// in its region (image overlays always fit): its stored show-on-map flag is
// written NO, then it leaves the map. A base map of another projection is
// switched off. With a screen, the hidden maps are posted as edited and an
// alert tells how many maps were hidden (the base map counting as one).
void TRHideTiledMapsMismatchingProjection(TRMapViewManager* manager, TRMapProjectionID projection,
                                          TRBasicViewController* screen);
