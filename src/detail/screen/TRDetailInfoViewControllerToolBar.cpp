#include "detail/screen/TRDetailInfoViewController.h"

// The footer tool bar: which buttons the item and the editing state give,
// and the item operations only the bar starts.

void TRDetailInfoViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
}

void TRDetailInfoViewController::didSelectToolView(TRToolView& toolView) {
    TRBasicTableViewController::didSelectToolView(toolView);
}

void TRDetailInfoViewController::handleClickDeleteButton() {}

void TRDetailInfoViewController::handleClickSelectOnMapButton() {}
