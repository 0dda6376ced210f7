#pragma once

#include "model/shape/TRMapShape.h"
#include "model/shape/TRShapeSupport.h"

// What the circle, the ellipse and the rectangle have in common: closed
// shapes that render threads draw while the main thread edits them through
// handles that move (read-only handles too). Geometry changes hold the
// write lock, path building the read lock. Not a class of the item class
// tree: each shape's class object names the plain shape as its parent.
class TRMapAreaShapeBase : public TRMapShape {
public:
    void lockForReading() const override { lock_.lockForReading(); }
    void lockForWriting() override { lock_.lockForWriting(); }
    void unlock() const override { lock_.unlock(); }

    bool isClosedShape() const override { return true; }

    bool supportEditing() const override { return true; }
    bool supportReadonlyEditing() const override { return true; }
    bool supportMovePointInEditing() const override { return true; }
    bool isEditing() const override { return editing_; }
    void setEditing(bool editing) override { editing_ = editing; }

private:
    TRShapeRWLock lock_;
    bool editing_ = false;
};
