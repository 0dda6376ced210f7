#pragma once

#include <cstdint>
#include <memory>

#include "uikit/screen/TRBasicViewController.h"
#include "uikit/snap/TRBasicSnapPanelView.h"

// A child screen whose content is a snap panel: the base builds the panel
// view around the subclass's panelContentView() in the mode the subclass
// chooses, feeds it the screen's paddings and moves it between its out and
// in states when the screen is shown or hidden as a child. Subclasses are
// made with std::make_shared; main thread only.
class TRBasicSnapPanelViewController : public TRBasicViewController,
                                       public TRBasicSnapPanelViewDelegate {
public:
    TRBasicSnapPanelViewController();
    ~TRBasicSnapPanelViewController() override;

    // Not retained through here: the screen holds it as its content view.
    std::shared_ptr<TRBasicSnapPanelView> snapPanelView() const { return snapPanelView_.lock(); }

    // The view (adopting KSContentView) the panel shows; the base has none.
    virtual std::shared_ptr<platform::View> panelContentView() { return nullptr; }
    virtual int32_t defaultSnapPanelViewMode() const { return TRSnapPanelViewModeFullView; }
    // Subclasses call it after their content changed size: the screen's
    // layout runs again, inside an animation of `duration` when animated.
    virtual void handlePanelContentViewSizeChangeAnimatedWithDuration(bool animated,
                                                                      double duration);
    // Hook: the show transition has ended.
    virtual void handleDidShowInParentViewController() {}

    void loadContentView() override;
    void loadView() override;
    bool willLoadHeaderViewWhenInit() const override { return false; }
    bool willLoadFooterViewWhenInit() const override { return false; }
    int32_t layoutPosition() const override;
    platform::Size sizeToFitViewport(const platform::Rect& viewport) override;
    void handleLayoutContentAtScrollable(const platform::Rect& rect, bool scrollable) override;
    void handleShowViewInSuperViewAnimationForScene(int32_t scene) override;
    void handleHideViewFromSuperViewAnimationForScene(int32_t scene) override;
    platform::StatusBarStyle preferredStatusBarStyle() const override;

    platform::EdgeInsets viewportPaddingForSnapPanelView(TRBasicSnapPanelView& view) override;
    std::shared_ptr<KSImage> fullscreenImageForSnapPanelView(TRBasicSnapPanelView& view) override;

    std::string className() const override { return "TRBasicSnapPanelViewController"; }

private:
    void relayoutForContentSizeChange();

    std::weak_ptr<TRBasicSnapPanelView> snapPanelView_;
};
