#pragma once

#include <memory>
#include <string>

#include "ui/Button.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/shadow/KSShadowPanel.h"

// A screen whose whole view is a dimmed backdrop with one basic panel
// centred on it. The screen is the panel's layouter: it answers the panel's
// content size and lays out the content inside it. Shown as a child screen
// over another; it hides itself when its close button or the backdrop is
// tapped. Made with std::make_shared. Main thread only.
class TRBasicPanelController : public TRBasicViewController, public TRBasicPanelLayouter {
public:
    static constexpr double kCloseButtonSide = 48;

    TRBasicPanelController();
    ~TRBasicPanelController() override;

    const std::shared_ptr<TRBasicPanel>& panelView() const { return panelView_; }
    void setPanelView(const std::shared_ptr<TRBasicPanel>& panel) { panelView_ = panel; }
    // A content view a subclass brings along; it fills the panel's content.
    const std::shared_ptr<platform::View>& panelContentFromNIB() const { return nibContent_; }
    void setPanelContentFromNIB(const std::shared_ptr<platform::View>& view) { nibContent_ = view; }
    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }
    void setCloseButton(const std::shared_ptr<platform::Button>& button) { closeButton_ = button; }

    void loadView() override;
    // Makes a panel screen's root view clear, sized with its parent, and
    // hidden until the child-screen show animation fades it in.
    static void prepareRootView(platform::View& root);
    void viewDidLoad() override;
    // A panel has neither header nor tool bar.
    bool willLoadFooterViewWhenInit() const override { return false; }
    bool willLoadHeaderViewWhenInit() const override { return false; }
    // Room under the content for the close button.
    virtual double bottomPadding() const;
    virtual void loadPanelView();
    void loadContentView() override;
    virtual bool willLoadCloseButtonWhenInit() const { return false; }
    virtual void clickCloseButton();
    // The backdrop (the content view) centres the panel in itself.
    bool layoutSubviewsOfView(platform::View& view) override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;
    void panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                const platform::Rect& bounds) override;
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    virtual void clickBackground();

    std::string className() const override { return "TRBasicPanelController"; }

private:
    void loadCloseButton();

    std::shared_ptr<TRBasicPanel> panelView_;
    std::shared_ptr<platform::View> nibContent_;
    std::shared_ptr<platform::Button> closeButton_;
};
