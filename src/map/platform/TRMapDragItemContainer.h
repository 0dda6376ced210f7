#pragma once

#include <memory>

#include "platform/graphics/GraphicsTypes.h"

class KSImage;

// The drag item of the map's container view: the picture that follows the
// finger while a view is dragged, and the snap point under it. The
// container view adopts it; a view whose container does not cannot be
// dragged.
class TRMapDragItemContainer {
public:
    virtual ~TRMapDragItemContainer() = default;
    virtual void startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
        platform::Point from, const std::shared_ptr<KSImage>& image, platform::Point anchor,
        double scale, double rotate, platform::Point touch) = 0;
    virtual void moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(platform::Point touch,
                                                                      double flyUpOffsetY,
                                                                      bool moveTargetPoint) = 0;
    virtual platform::Point targetPointForDragItemMoveTouchTo(platform::Point touch) = 0;
    // A coordinate of 0 or less: no snap point.
    virtual platform::Point currentSnapPoint() = 0;
    virtual void moveDragItemToDropPoint(platform::Point point) = 0;
    virtual void moveDragItemToStartPoint() = 0;
    virtual void clearDragItem() = 0;
    virtual void clearSnapPoint() = 0;
};
