/*
 * Exercises a one-slot undo record for placemark moves and a small file summary. The undo tests
 * store a coordinate together with an item id, then ask whether a given id can be undone; both the
 * stored id and the validity of the coordinate decide the answer. Each test works on its own
 * manager, so no record passes between them. The summary test stands apart and checks only that a
 * reset returns to the initial values.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "store/undo/TRStaticFileInfo.h"
#include "store/undo/TRUndoManager.h"

namespace {

TRCoordinate2D coordinate(double latitude, double longitude,
                          TRCoordinateType type = TRCoordinateTypeReal) {
    return TRCoordinate2D{TRLocationCoordinate{latitude, longitude}, type};
}

TEST(UndoManager, StartsEmptyAndIsShared) {
    TRUndoManager undo;
    EXPECT_EQ(undo.lastMovePlacemarkItemID(), 0u);
    EXPECT_EQ(undo.lastCoordinate(), coordinate(0, 0));
    // An empty record reports id 0 as well, so a bare comparison of ids would answer yes here.
    EXPECT_FALSE(undo.canUndoMovePlacemarkOfItemID(0));
    EXPECT_EQ(&TRUndoManager::manager(), &TRUndoManager::manager());
}

TEST(UndoManager, UndoesOnlyTheLastMovedPlacemark) {
    TRUndoManager undo;
    undo.addLastCoordinate2DForMovePlacemarkOfItemID(coordinate(48.1, 11.5), 10001);
    EXPECT_TRUE(undo.canUndoMovePlacemarkOfItemID(10001));
    EXPECT_FALSE(undo.canUndoMovePlacemarkOfItemID(10002));
    EXPECT_EQ(undo.lastCoordinate2DForMovePlace(), coordinate(48.1, 11.5));

    // The new move replaces the record, so 10001 can no longer be undone although its move was
    // never taken back.
    undo.addLastCoordinate2DForMovePlacemarkOfItemID(coordinate(-33.9, 151.2, 1), 10002);
    EXPECT_FALSE(undo.canUndoMovePlacemarkOfItemID(10001));
    EXPECT_TRUE(undo.canUndoMovePlacemarkOfItemID(10002));
}

TEST(UndoManager, ItemZeroKeepsThePreviousRecord) {
    TRUndoManager undo;
    undo.addLastCoordinate2DForMovePlacemarkOfItemID(coordinate(1, 2), 10001);
    // A call with id 0 is ignored as a whole: neither the id nor the coordinate (3, 4) may reach
    // the record.
    undo.addLastCoordinate2DForMovePlacemarkOfItemID(coordinate(3, 4), 0);
    EXPECT_EQ(undo.lastMovePlacemarkItemID(), 10001u);
    EXPECT_EQ(undo.lastCoordinate2DForMovePlace(), coordinate(1, 2));
    EXPECT_TRUE(undo.canUndoMovePlacemarkOfItemID(10001));
    EXPECT_FALSE(undo.canUndoMovePlacemarkOfItemID(0));
}

TEST(UndoManager, AfterClearAllNothingCanBeUndone) {
    TRUndoManager undo;
    undo.addLastCoordinate2DForMovePlacemarkOfItemID(coordinate(1, 2), 10001);
    undo.clearAll();
    for (uint64_t id : {uint64_t(0), uint64_t(10001), uint64_t(10002)})
        EXPECT_FALSE(undo.canUndoMovePlacemarkOfItemID(id)) << id;
    // The coordinate stays until the next move.
    EXPECT_EQ(undo.lastCoordinate2DForMovePlace(), coordinate(1, 2));
}

TEST(UndoManager, InvalidCoordinatesCannotBeUndone) {
    struct Case {
        TRCoordinate2D coordinate;
        bool undoable;
    };
    // The limits are inclusive: 90 and 180 pass, while 90.0001 and 180.0001 fail. NaN needs its
    // own case because each ordered comparison with it is false, so a test for "outside the range"
    // alone would accept it.
    const Case cases[] = {
        {coordinate(10, 20, TRCoordinateTypeInvalid), false},
        {coordinate(90.0001, 0), false},
        {coordinate(-90.0001, 0), false},
        {coordinate(0, 180.0001), false},
        {coordinate(0, -180.0001), false},
        {coordinate(NAN, 0), false},
        {TRCoordinate2DInvalid, false},
        {coordinate(90, 180), true},
        {coordinate(-90, -180, TRCoordinateTypeGCJ02), true},
    };
    for (const auto& c : cases) {
        // A fresh manager for each case keeps an earlier valid record from answering for a refused
        // one.
        TRUndoManager undo;
        undo.addLastCoordinate2DForMovePlacemarkOfItemID(c.coordinate, 10001);
        EXPECT_EQ(undo.canUndoMovePlacemarkOfItemID(10001), c.undoable)
            << c.coordinate.latlng.latitude << "," << c.coordinate.latlng.longitude << " type "
            << int(c.coordinate.type);
    }
}

TEST(StaticFileInfo, ResetsEveryField) {
    TRStaticFileInfo info;
    EXPECT_EQ(info.fileCount(), 0u);
    EXPECT_EQ(info.firstFileID(), 0u);
    EXPECT_FALSE(info.firstFileName());
    info.setFileCount(3);
    info.setFirstFileID(10001);
    info.setFirstFileName("photo.jpg");
    EXPECT_EQ(*info.firstFileName(), "photo.jpg");
    // The name must become absent again, not merely empty, as it was before the first set.
    info.reset();
    EXPECT_EQ(info.fileCount(), 0u);
    EXPECT_EQ(info.firstFileID(), 0u);
    EXPECT_FALSE(info.firstFileName());
}

} // namespace
