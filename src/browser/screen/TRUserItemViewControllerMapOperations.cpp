#include "browser/screen/TRUserItemViewController.h"

void TRUserItemViewController::performShowOnMapOnItemsShowShowProgressOnCompletion(
    const Items& items, bool show, bool showProgress, ShowOnMapCompletion completion) {
    (void)items;
    (void)show;
    (void)showProgress;
    if (completion)
        completion(false, std::nullopt);
}

void TRUserItemViewController::performFocusOnMapOnItemsShowProgress(const Items& items,
                                                                    bool showProgress) {
    (void)items;
    (void)showProgress;
}

void TRUserItemViewController::performPanToItem(const std::shared_ptr<TRItem>& item) {
    (void)item;
}

void TRUserItemViewController::performSelectOnMapForItem(const std::shared_ptr<TRItem>& item) {
    (void)item;
}
