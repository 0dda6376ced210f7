#pragma once

#include <cstdint>
#include <memory>

#include "app/main/TRMainScreenProtocols.h"

// The main screen's part in the gallery's overlay pictures: every tap is
// taken and nothing happens; the top and bottom margins keep a form's
// content clear of the status and home bars where a picture needs it.
class TRScreenGalleryOverlayOwner : public TROnMapOverlayViewControllerDelegate {
public:
    TRScreenGalleryOverlayOwner(double marginTop = 0, double marginBottom = 0)
        : marginTop_(marginTop), marginBottom_(marginBottom) {}

    void controllerDidSelectToShowDetailOfItem(const Controller&, const Item&) override {}
    bool controllerEnableShowStyleOfItem(const Controller&, const Item&) override { return true; }
    void controllerDidSelectToShowStyleOfItem(const Controller&, const Item&) override {}
    void controllerDidDidTapPhotoOfItem(const Controller&, const Item&) override {}
    void controllerDidSelectedOperationOfIDOnItem(const Controller&, int64_t,
                                                  const Item&) override {}
    void controllerDidClickBelongsToOnItemWithParentItem(const Controller&, const Item&,
                                                         const Item&) override {}
    void controllerDidClickFeatureClassOnItemWithFeatureClass(
        const Controller&, const Item&, const std::shared_ptr<TRUserFeatureClass>&) override {}
    void controllerDidDismiss(const Controller&) override {}
    void controllerDidAppear(const Controller&) override {}
    void controllerWillChangeOccupySize(const Controller&) override {}
    bool controllerHeadingInfoIsValid(const Controller&) override { return true; }
    double contentMarginTopForController(const Controller&) override { return marginTop_; }
    double contentMarginBottomForController(const Controller&) override { return marginBottom_; }
    double contentMarginLeftForController(const Controller&) override { return 0; }
    double contentMarginRightForController(const Controller&) override { return 0; }

private:
    double marginTop_;
    double marginBottom_;
};
