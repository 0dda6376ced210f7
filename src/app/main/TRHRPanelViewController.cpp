/*
 * Hosts the web map picker and turns its answers into changes of one map item. The map view is
 * built on first request, starting from the item's recorded coordinate, with this controller as
 * its delegate. A close only hides the panel; a usable pick is written to the item and reported
 * first.
 */
#include "app/main/TRHRPanelViewController.h"

#include <utility>

#include "model/item/TRMapAnnotation.h"

TRHRPanelViewController::TRHRPanelViewController(std::shared_ptr<TRMapItem> item, int32_t zoom)
    : zoom_(zoom), mapItem_(std::move(item)) {}

std::shared_ptr<TRHRMapContainerView> TRHRPanelViewController::mapContainerView() {
    if (!mapContainerView_) {
        TRCoordinate2D coordinate = TRCoordinate2DInvalid;
        // An item that is not a TRMapAnnotation leaves the coordinate invalid, and the map view is
        // still made.
        if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(mapItem_))
            coordinate = annotation->recordCoordinate2D();
        mapContainerView_ = std::make_shared<TRHRMapContainerView>(platform::Rect{0, 0, 320, 480},
                                                                   coordinate, float(zoom_));
        mapContainerView_->setDelegate(std::static_pointer_cast<TRHRMapContainerViewDelegate>(
            selfAs<TRHRPanelViewController>()));
    }
    return mapContainerView_;
}

void TRHRPanelViewController::mapContainerDidClickCloseButton(TRHRMapContainerView&) {
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

void TRHRPanelViewController::mapContainerDidPickCoordinate(const TRCoordinate2D& coordinate) {
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(mapItem_);
    // An invalid pick changes and reports nothing, yet the panel still hides.
    if (annotation && coordinate.type != TRCoordinateTypeInvalid &&
        TRLocationCoordinateIsValid(coordinate.latlng)) {
        // Written before the report, so the delegate finds the new coordinate in the item.
        annotation->setRecordCoordinateRecordType(coordinate.latlng, coordinate.type);
        if (auto delegate = delegate_.lock())
            delegate->hrPanelVCDidEditItem(selfAs<TRHRPanelViewController>(), mapItem_);
    }
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}
