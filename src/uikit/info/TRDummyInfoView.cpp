/*
 * An empty row whose height comes from the device kind or from setRowHeight, which asks for layout
 * but does not notify the delegate.
 */
#include "uikit/info/TRDummyInfoView.h"

#include "foundation/runtime/KSDevice.h"

void TRDummyInfoView::defaultInit() {
    TRInfoView::defaultInit();
    setMargin(platform::EdgeInsets{});
    rowHeight_ = KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ? 18 : 0;
}

void TRDummyInfoView::setRowHeight(double height) {
    rowHeight_ = height;
    setNeedsLayout();
}

double TRDummyInfoView::heightThatFitsRowWidth(double width) {
    return width <= 0 ? 0 : rowHeight_;
}
