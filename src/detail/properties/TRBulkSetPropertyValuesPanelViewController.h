#pragma once

#include <memory>
#include <vector>

#include "detail/properties/TRBulkSetPropertyValuesView.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

// The bottom panel that writes one property value to the items it is
// given (the main screen's rectangle hands in the items inside it). Made
// with std::make_shared; main thread only.
class TRBulkSetPropertyValuesPanelViewController : public TRBasicSnapPanelViewController,
                                                   public TRBulkSetPropertyValuesViewDelegate {
public:
    explicit TRBulkSetPropertyValuesPanelViewController(TRBulkSetPropertyValuesView::Items items);
    ~TRBulkSetPropertyValuesPanelViewController() override;

    // Made with the panel's view.
    const std::shared_ptr<TRBulkSetPropertyValuesView>& bulkView() const { return bulkView_; }

    std::shared_ptr<platform::View> panelContentView() override;
    bool needLayoutWithKeyboard() const override { return true; }
    int32_t defaultSnapPanelViewMode() const override { return TRSnapPanelViewModeBottomSheetDim; }

    std::string className() const override { return "TRBulkSetPropertyValuesPanelViewController"; }

private:
    TRBulkSetPropertyValuesView::Items items_;
    std::shared_ptr<TRBulkSetPropertyValuesView> bulkView_;
};
