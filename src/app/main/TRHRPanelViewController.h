#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/main/TRHRMapContainerView.h"
#include "app/main/TRMainScreenProtocols.h"
#include "model/item/TRMapItem.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

// The accurate coordinate panel: the web map picker over the main screen's
// viewport; a picked coordinate moves the point item and is reported to
// the delegate, then the panel hides.
// Made with std::make_shared.
class TRHRPanelViewController : public TRBasicSnapPanelViewController,
                                public TRHRMapContainerViewDelegate {
public:
    TRHRPanelViewController(std::shared_ptr<TRMapItem> item, int32_t zoom);

    int32_t zoom() const { return zoom_; }
    const std::shared_ptr<TRMapItem>& mapItem() const { return mapItem_; }
    // Not retained.
    void setDelegate(const std::shared_ptr<TRHRPanelViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // Made on first call.
    std::shared_ptr<TRHRMapContainerView> mapContainerView();

    std::shared_ptr<platform::View> panelContentView() override { return mapContainerView(); }
    int32_t defaultSnapPanelViewMode() const override { return TRSnapPanelViewModeViewport; }
    bool needLayoutWithKeyboard() const override { return false; }
    void handleDidShowInParentViewController() override {}

    void mapContainerDidClickCloseButton(TRHRMapContainerView& container) override;
    void mapContainerDidPickCoordinate(const TRCoordinate2D& coordinate) override;

    std::string className() const override { return "TRHRPanelViewController"; }

private:
    int32_t zoom_ = 0;
    std::weak_ptr<TRHRPanelViewControllerDelegate> delegate_;
    std::shared_ptr<TRHRMapContainerView> mapContainerView_;
    std::shared_ptr<TRMapItem> mapItem_;
};
