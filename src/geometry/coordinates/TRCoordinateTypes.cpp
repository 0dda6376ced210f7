/*
 * Holds the projection the map shows, Web Mercator at the start, and answers three lookups by
 * index or projection id that read no shared state.
 */
#include "geometry/coordinates/TRCoordinateTypes.h"

std::atomic<TRMapProjectionID> TRCurrentMapProjectionID{TRMapProjectionIDWebMercator};

TRMapProjectionID TRProjectionIDAtIndex(uint64_t index) {
    static constexpr TRMapProjectionID table[] = {
        TRMapProjectionIDWebMercator, TRMapProjectionIDWebMercatorGrandChina,
        TRMapProjectionIDWebMercatorChina, TRMapProjectionIDEPSG4326};
    return index < 4 ? table[index] : TRMapProjectionIDWebMercatorChina;
}

TRMapRect TRProjectionWorldRect(TRMapProjectionID projectionID) {
    switch (projectionID) {
    case TRMapProjectionIDEPSG4326:
        return TRMapRectMake(-180, 90, 360, -180);
    case TRMapProjectionIDUndefined:
        return TRMapRectNull;
    default:
        return TRMapRectWorld;
    }
}

TRMapRect TRProjectionWorldMapRect(TRMapProjectionID projectionID) {
    switch (projectionID) {
    case TRMapProjectionIDEPSG4326:
        // A world of 360 by 180 degrees is twice as wide as it is high, so y runs from a quarter
        // to three quarters of the square, 67108864 to 201326592.
        return TRMapRectMake(0, TRMapWorldLength / 4, TRMapWorldLength, TRMapWorldLength / 2);
    case TRMapProjectionIDUndefined:
        return TRMapRectNull;
    default:
        return TRMapRectWorld;
    }
}
