#pragma once

#include <cstdint>

#include "geometry/coordinates/TRCoordinateTypes.h"

// The record of the last placemark move, so that one move can be taken
// back. It holds at most one move and nothing of it is stored on disk; the
// map empties it whenever the user starts dragging, so an undo never
// outlives the next drag. Used on the main thread only.
class TRUndoManager {
public:
    TRUndoManager() = default;
    TRUndoManager(const TRUndoManager&) = delete;
    TRUndoManager& operator=(const TRUndoManager&) = delete;

    // The process's record, made on first use.
    static TRUndoManager& manager();

    // Remembers the placemark's coordinate before its move; id 0 (an item
    // not stored) keeps the previous record.
    void addLastCoordinate2DForMovePlacemarkOfItemID(const TRCoordinate2D& coordinate,
                                                     uint64_t itemID);
    // True for the placemark moved last when its remembered coordinate is a
    // valid one.
    bool canUndoMovePlacemarkOfItemID(uint64_t itemID) const;
    TRCoordinate2D lastCoordinate2DForMovePlace() const { return lastCoordinate_; }
    // Forgets the move; the coordinate stays until the next one.
    void clearAll() { lastMovePlacemarkItemID_ = 0; }

    uint64_t lastMovePlacemarkItemID() const { return lastMovePlacemarkItemID_; }
    void setLastMovePlacemarkItemID(uint64_t itemID) { lastMovePlacemarkItemID_ = itemID; }
    TRCoordinate2D lastCoordinate() const { return lastCoordinate_; }
    void setLastCoordinate(const TRCoordinate2D& coordinate) { lastCoordinate_ = coordinate; }

private:
    uint64_t lastMovePlacemarkItemID_ = 0;
    TRCoordinate2D lastCoordinate_{};
};
