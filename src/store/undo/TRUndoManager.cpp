/*
 * Keeps one placemark move, its item id and former coordinate, and decides whether it can be
 * undone.
 */
#include "store/undo/TRUndoManager.h"

TRUndoManager& TRUndoManager::manager() {
    // Never destroyed: no order of destruction to get wrong at exit.
    static TRUndoManager* shared = new TRUndoManager();
    return *shared;
}

void TRUndoManager::addLastCoordinate2DForMovePlacemarkOfItemID(const TRCoordinate2D& coordinate,
                                                                uint64_t itemID) {
    if (itemID == 0)
        return;
    lastCoordinate_ = coordinate;
    lastMovePlacemarkItemID_ = itemID;
}

bool TRUndoManager::canUndoMovePlacemarkOfItemID(uint64_t itemID) const {
    // The test for 0 is needed because clearAll() sets the recorded id to 0, which an unstored
    // item would otherwise match.
    return itemID != 0 && itemID == lastMovePlacemarkItemID_ &&
           lastCoordinate_.type != TRCoordinateTypeInvalid &&
           TRLocationCoordinateIsValid(lastCoordinate_.latlng);
}
