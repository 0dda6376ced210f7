/*
 * Hosts an editing banner in a snap panel and passes its events to a weakly held delegate, with
 * the controller as sender. The banner is made on the first request for it or for the panel's
 * content, from the texts given to the constructor.
 */
#include "app/measure/TREditingInfoPanelViewController.h"

TREditingInfoPanelViewController::TREditingInfoPanelViewController(const std::string& title,
                                                                   const std::string& message)
    : initTitle_(title), initMessage_(message) {}

void TREditingInfoPanelViewController::setTitleMessage(const std::string& title,
                                                       const std::string& message) {
    if (infoView_)
        infoView_->setTitleMessage(title, message);
}

std::shared_ptr<TREditingBannerView> TREditingInfoPanelViewController::infoView() {
    if (!infoView_) {
        infoView_ = std::make_shared<TREditingBannerView>(
            platform::Rect{0, 0, 0, 0}, initTitle_.value_or(""), initMessage_.value_or(""));
        infoView_->setDelegate(this);
        // Kept only until the banner exists.
        initTitle_.reset();
        initMessage_.reset();
    }
    return infoView_;
}

std::shared_ptr<platform::View> TREditingInfoPanelViewController::panelContentView() {
    return infoView();
}

// Gives 0 only when a live delegate declines the space; without a delegate, or after it is
// destroyed, the base class's height applies.
double TREditingInfoPanelViewController::statusBarHeight() {
    auto delegate = delegate_.lock();
    if (delegate && !delegate->reserveStatusBarSpaceForEditingInfoPanel(selfAs<TREditingInfoPanelViewController>()))
        return 0;
    return TRBasicSnapPanelViewController::statusBarHeight();
}

void TREditingInfoPanelViewController::editingBannerDidClickCloseButton(TREditingBannerView&) {
    if (auto delegate = delegate_.lock())
        delegate->editingInfoPanelDidClickCloseButton(selfAs<TREditingInfoPanelViewController>());
}

// Locking gives null once the delegate is destroyed, and the event is then dropped; otherwise the
// local pointer keeps it alive during the call.
void TREditingInfoPanelViewController::editingBannerDidChangeContentSize(TREditingBannerView&) {
    if (auto delegate = delegate_.lock())
        delegate->editingInfoPanelDidChangeHeight(selfAs<TREditingInfoPanelViewController>());
}
