#pragma once

#include <memory>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/platform/TRMapDragItemContainer.h"
#include "map/platform/TRMapDragItemViews.h"
#include "ui/View.h"

class KSError;
class KSImage;
class TRMapContainerView;
class TROnMapEditView;

namespace platform {
class ImageView;
}

// What the container asks its owner, the map view manager. Not retained.
class TRMapContainerViewDelegate {
public:
    virtual ~TRMapContainerViewDelegate() = default;
    // YES lets the container lay out its subviews the ordinary way; NO says
    // the delegate has laid them out itself.
    virtual bool mapContainerWillLayoutSubviews(TRMapContainerView& container) = 0;
    // The point of a coordinate on the map, in the view's space.
    virtual platform::Point convertCoordinateToPointToView(TRLocationCoordinate coordinate,
                                                           const platform::View* view) = 0;
};

// The view that carries the map on screen: the map view at the bottom, the
// manager's on-map controls above it, then the picture of an item being
// dragged with the pulsing shadow at its target, the snap marker, and at
// most one on-map editor, kept over its item. Its delegate lays it out.
// Main thread only.
class TRMapContainerView : public platform::View, public TRMapDragItemContainer {
public:
    explicit TRMapContainerView(const platform::Rect& frame = {});
    ~TRMapContainerView() override;

    TRMapContainerViewDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(TRMapContainerViewDelegate* delegate) { delegate_ = delegate; }

    // The editor first follows its item; the subviews are laid out the
    // ordinary way only when a delegate exists and answers YES.
    void layoutSubviews() override;

    // ---- Drag item ----
    // Starts a new drag picture with its layer anchored at `anchor` (unit
    // point) on `from`; scale and rotation within single precision of none
    // leave the picture untransformed. The target stays 50 points above the
    // finger and keeps the start's horizontal offset from it.
    void startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
        platform::Point from, const std::shared_ptr<KSImage>& image, platform::Point anchor,
        double scale, double rotate, platform::Point touch) override;
    // The picture's bottom edge floats `flyUpOffsetY` above the target.
    void moveDragItemWithTouchPointFlyUpOffsetYMoveTargetPoint(platform::Point touch,
                                                               double flyUpOffsetY,
                                                               bool moveTargetPoint) override;
    platform::Point targetPointForDragItemMoveTouchTo(platform::Point touch) override;
    void moveDragItemToDropPoint(platform::Point point) override;
    void moveDragItemToStartPoint() override;
    void clearDragItem() override;
    const std::shared_ptr<platform::ImageView>& dragImageView() const {
        return dragItem_.imageView();
    }
    const std::shared_ptr<platform::ImageView>& dragTargetView() const {
        return dragItem_.targetView();
    }

    // ---- Snap marker ----
    void showSnapPointAt(platform::Point point);
    // Hidden, though it keeps its place.
    void hideSnapPoint();
    void clearSnapPoint() override;
    // (0, 0) while the marker is hidden or not on the container.
    platform::Point currentSnapPoint() override;
    const std::shared_ptr<platform::ImageView>& snapMarkerView() const { return snapMarkerView_; }

    // ---- On-map editor ----
    const std::shared_ptr<TROnMapEditView>& onmapEditor() const { return onmapEditor_; }
    // The editor shown already: nothing. Otherwise a shown one fades out
    // and the new one (nil: none) fades in over its item.
    void showOnMapEditor(const std::shared_ptr<TROnMapEditView>& editor);
    void hideOnMapEditor();
    // Centres the editor on its target item's point.
    void layoutOnMapEditor();

    // A touch while an editor is shown goes to the editor when it takes
    // it; any other touch closes the editor and goes on to the views below.
    platform::View* hitTest(platform::Point point, const platform::Event* event) override;

    // The whole container (map, controls, drag item, editor) as a PNG at
    // the scale, written atomically.
    bool writeSnapshotPNGToPath(const std::string& path, double scale, KSError* error);

    std::string className() const override { return "TRMapContainerView"; }

private:
    void fadeOutEditor(const std::shared_ptr<TROnMapEditView>& editor);

    TRMapContainerViewDelegate* delegate_ = nullptr;
    TRMapDragItemViews dragItem_;
    std::shared_ptr<platform::ImageView> snapMarkerView_;
    std::shared_ptr<TROnMapEditView> onmapEditor_;
};
