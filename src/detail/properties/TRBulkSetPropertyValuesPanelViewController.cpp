#include "detail/properties/TRBulkSetPropertyValuesPanelViewController.h"

TRBulkSetPropertyValuesPanelViewController::TRBulkSetPropertyValuesPanelViewController(
    TRBulkSetPropertyValuesView::Items items)
    : items_(std::move(items)) {}

TRBulkSetPropertyValuesPanelViewController::~TRBulkSetPropertyValuesPanelViewController() = default;

std::shared_ptr<platform::View> TRBulkSetPropertyValuesPanelViewController::panelContentView() {
    // The form is made when the panel's view loads: it needs this screen
    // as its delegate.
    if (!bulkView_)
        bulkView_ = TRBulkSetPropertyValuesView::viewWithItemsDelegate(
            items_, selfAs<TRBasicViewController>());
    return bulkView_;
}
