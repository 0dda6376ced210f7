#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/main/TRMainScreenProtocols.h"
#include "app/measure/TREditingBannerView.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

// The editing banner shown as a top-banner snap panel; its events go to the
// main screen (TREditingInfoPanelViewControllerDelegate), which also
// changes its texts as the editing step changes.
// Made with std::make_shared.
class TREditingInfoPanelViewController : public TRBasicSnapPanelViewController,
                                         public TREditingBannerViewwDelegate {
public:
    TREditingInfoPanelViewController(const std::string& title, const std::string& message);

    // Not retained.
    void setDelegate(const std::shared_ptr<TREditingInfoPanelViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    // Forwarded to the banner once it exists; before that, nothing changes.
    void setTitleMessage(const std::string& title, const std::string& message);
    // The banner, made on first request.
    std::shared_ptr<TREditingBannerView> infoView();

    std::shared_ptr<platform::View> panelContentView() override;
    int32_t defaultSnapPanelViewMode() const override { return TRSnapPanelViewModeTopBanner; }
    double statusBarHeight() override;

    void editingBannerDidClickCloseButton(TREditingBannerView& view) override;
    void editingBannerDidChangeContentSize(TREditingBannerView& view) override;

    std::string className() const override { return "TREditingInfoPanelViewController"; }

private:
    std::weak_ptr<TREditingInfoPanelViewControllerDelegate> delegate_;
    std::optional<std::string> initTitle_;
    std::optional<std::string> initMessage_;
    std::shared_ptr<TREditingBannerView> infoView_;
};
