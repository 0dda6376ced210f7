#include "browser/screen/TRUserItemViewController.h"

void TRUserItemViewController::onClickStyleButton(TRToolView&) {}

void TRUserItemViewController::performTappableOnMapOnItems(bool, const Items&) {}

void TRUserItemViewController::performChangeDisplayModeOnItemsDisplayModeMaskEnable(const Items&,
                                                                                    uint32_t,
                                                                                    bool) {}

void TRUserItemViewController::performChangeIconOnItems(const Items&) {}

void TRUserItemViewController::performChangeStrokeAndFillOnItemsCanBeFilled(const Items&, bool) {}

void TRUserItemViewController::performChangeLineWidthOnItems(const Items&) {}

void TRUserItemViewController::performChangeLineColorOnItems(const Items&) {}

void TRUserItemViewController::performChangeFillColorOnItems(const Items&) {}
