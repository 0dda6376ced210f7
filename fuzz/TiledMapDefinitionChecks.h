/*
 * Reads a finished map through its accessors and aborts at the first property out of bounds.
 */
#pragma once

// What every online map built from a definition text must hold.

#include "FuzzSupport.h"
#include "map/tiled/TRMapOnlineTiledMap.h"

namespace tervio::fuzz {

inline void checkDefinedMap(const TRMapOnlineTiledMap& map, bool opacityWithinOne) {
    FUZZ_CHECK(map.tiledMapType() == TRTiledMapTypeOnlineURL);
    // Without the flag the opacity is not looked at, so a map with alpha 5 passes.
    if (opacityWithinOne)
        FUZZ_CHECK(map.alpha() > 0 && map.alpha() <= 1);
    TRMapProjectionID projection = map.projectionID();
    FUZZ_CHECK(projection == 2 || projection == 3 || projection == 13857 || projection == 14326);
    TRCoordinateRegionWithType bounds = map.recordBoundingRegionWithType();
    const TRLocationCoordinate& sw = bounds.region.southwest;
    const TRLocationCoordinate& ne = bounds.region.northeast;
    FUZZ_CHECK(bounds.type != TRCoordinateTypeInvalid);
    // The strict comparison demands some height, so south 10 and north 10 fails.
    FUZZ_CHECK(sw.latitude >= -90 && sw.latitude < ne.latitude && ne.latitude <= 90);
    // West may exceed east: 170 to -170 passes as a box across the date line, while equal
    // longitudes fail.
    FUZZ_CHECK(sw.longitude >= -180 && sw.longitude <= 180 && ne.longitude >= -180 &&
               ne.longitude <= 180 && sw.longitude != ne.longitude);
    FUZZ_CHECK(map.url() && !map.url()->empty());
}

} // namespace tervio::fuzz
