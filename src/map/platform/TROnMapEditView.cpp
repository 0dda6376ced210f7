/*
 * Passes the start, each step and the end of an edit on to the delegate, along with the target
 * item. Without a delegate nothing is sent.
 */
#include "map/platform/TROnMapEditView.h"

#include "model/item/TRMapAnnotation.h"

// Clear and not opaque, so the map underneath stays visible.
TROnMapEditView::TROnMapEditView() : platform::View(platform::Rect{}) {
    setBackgroundColor(platform::Color{0, 0, 0, 0});
    setOpaque(false);
}

TROnMapEditView::~TROnMapEditView() = default;

void TROnMapEditView::initializeBoundsAndSubviews() {
    setBounds(platform::Rect{});
}

void TROnMapEditView::handleDidStartEdit() {
    if (delegate_)
        delegate_->onmapEditorDidStartEditForItem(*this, targetItem_);
}

void TROnMapEditView::handleDidUpdateEdit() {
    if (delegate_)
        delegate_->onmapEditorDidUpdateEditForItem(*this, targetItem_);
}

void TROnMapEditView::handleDidEndEdit() {
    if (delegate_)
        delegate_->onmapEditorDidEndEditForItem(*this, targetItem_);
}
